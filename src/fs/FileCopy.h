// How the file system layer copies one entry from one open folder into another: the data copy and
// the three ways a finished copy is put in place. Internal to the file system layer.
//
// A regular file is written into an unnamed file of the destination folder (O_TMPFILE) and named
// only when complete (linkat through /proc/self/fd; a hidden name first and a rename over the
// target when the target exists); where the file system offers no unnamed files, into a hidden
// named temporary file ".wexan.<name>.<8 characters>" that is renamed over the target when
// complete. A link is made under a hidden name and renamed over the target. Either way an
// interrupted or failed copy leaves the previous target as it was, and at most a hidden named
// temporary file behind (a kill between naming and renaming, or on a file system without unnamed
// files), which IsTemporaryName recognizes so that a later run can remove it.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "UniqueFd.h"

namespace filecopy {

// How one copy went: err 0, or the errno of the failure, with the side it concerns.
struct Outcome {
  int err = 0;
  bool sourceSide = false;  // the failure concerns the source (reading it, what it is)
  bool sourceGone = false;  // the source entry no longer exists (err is ENOENT); nothing changed
};

// A source entry opened for copying: a regular file (open) or a link (not opened).
struct OpenedSource {
  UniqueFd fd;
  struct stat st {};
};

// Opens the entry `name` of the folder open at `folder` for copying, without following a link.
// A folder is refused with EISDIR, FIFOs, sockets and devices with EOPNOTSUPP; a missing entry
// gives sourceGone.
Outcome OpenSource(int folder, const char* name, OpenedSource& source);
// Puts a copy of `source` (opened from `sourceName` of the folder open at `sourceFolder`) into
// the folder open at `destFolder` as `destName`, replacing what is there (a folder excepted).
// With `sync`, a file's data reach the disk before the copy is named (fsync), for a caller that
// removes the original next; the folder's own entry is the caller's to sync.
Outcome Place(int sourceFolder, const char* sourceName, const OpenedSource& source, int destFolder,
              const char* destName, bool sync = false);

// OpenSource and Place in one: copies the entry `sourceName` of the folder open at `sourceFolder` into the
// folder open at `destFolder` as `destName`, replacing what is there (a folder excepted). The copy gets the
// source's modification and access times to the nanosecond and its permission bits (set-ID and
// sticky bits excepted: the copy belongs to whoever runs the backup). A link is copied as a link;
// a folder is refused with EISDIR, FIFOs, sockets and devices with EOPNOTSUPP.
Outcome CopyEntry(int sourceFolder, const char* sourceName, int destFolder, const char* destName);

// True when `name` has the form of the hidden temporary names above.
bool IsTemporaryName(std::string_view name);

}  // namespace filecopy
