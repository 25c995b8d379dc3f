// The drive of a pattern's destination: remembered by its file system's UUID and label and the
// destination's path inside it, and found again wherever it is mounted now, so that a run follows
// a drive mounted under another name and never writes to another drive mounted at the old place.
// Free functions over the mount table of the moment; any thread.
#pragma once

#include <QString>

#include "DRAVU_IniFile.h"
#include "MountTable.h"

namespace PatternDrive {

// The drive that holds the folder `folder` (links resolved), when it lies on another mount than
// the root's and its file system has a UUID; none (Known() false) otherwise.
DRAVU_IniFile::Drive DriveOf(const QString& folder, const MountTable& mounts);

// True when `drive` is known and can be the drive of the destination `to`: `to` (as written, with
// its links resolved, or where it leads as a link that leads nowhere now) ends with the drive's
// path. A drive remembered for a destination that
// was changed since by hand or by a script (another folder) no longer tells where `to` is.
bool Describes(const DRAVU_IniFile::Drive& drive, const QString& to);

// Where a pattern's destination is now.
struct Location {
  enum class Kind {
    Unknown,    // no drive remembered for it (Describes): the destination is the folder the settings name
    Here,       // the drive is mounted where the settings' folder lies
    Elsewhere,  // the drive is mounted elsewhere: `folder` is the destination now
    Absent,     // no mount shows the drive's folder
  };
  Kind kind = Kind::Unknown;
  QString folder;
};
// The destination `to` of a pattern whose drive is `drive`, as the mount table `mounts` shows it.
Location Locate(const DRAVU_IniFile::Drive& drive, const QString& to, const MountTable& mounts);

// The name of `drive` for the user: its label, else its UUID.
QString NameOf(const DRAVU_IniFile::Drive& drive);

// Remembers in `store` the drive of the destination of pattern `key` when the pattern has a
// schedule, its destination is on a drive and no drive is remembered yet, or the one remembered
// is not where the destination lies (`replace`: the destination was changed in the window; also
// when the one remembered does not describe the destination, see Describes).
// Nothing is written otherwise. Returns the store's write error, empty when nothing failed.
QString Remember(DRAVU_IniFile& store, const QString& key, bool replace = false);

}  // namespace PatternDrive
