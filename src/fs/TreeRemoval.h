// How the file system layer removes entries: one file or link (a read-only folder of the user's
// own opened up for it), a folder with everything in it (read-only parts opened up, links removed
// and never followed, never into another file system mounted below, as `rm --one-file-system`),
// the same inside an open tree, and the test whether a folder holds a mount point. Files removed
// may be held open across their removal and let go of on LateClose's threads, so that freeing
// their blocks is not in the caller's way. Free functions, safe on any thread; failures are
// errno values or the layer's failure texts. Internal to the file system layer.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

#include "FolderListing.h"
#include "FolderTree.h"
#include "LateClose.h"
#include "UiText.h"

namespace removal {

enum class [[nodiscard]] DeleteResult {
  Deleted,
  Gone,    // nothing was there any more: nothing was changed
  Failed,  // the failure text tells why
};

// The failure texts of a deletion or a move into the history refused because another file system
// is mounted at (or below) the folder: followed by the path of the mount point.
extern const UiText kMountedNotDeleted;
extern const UiText kMountedNotMoved;

// Removes the entry `name` of the folder open at `folder` with unlinkat(`flags`); a file is held
// across its removal and handed to `late` when given. When that is refused for want of write
// permission on a folder the user owns (a read-only folder, as earlier copies with cp -a leave
// them), the folder is opened up for the one removal and given its mode back. 0 or the errno.
int RemoveEntry(int folder, const char* name, int flags, LateClose* late = nullptr);
// Asked before each removal inside a folder being removed: true ends the removal there.
using StopCheck = std::function<bool()>;

// Removes the folder `name` of the folder open at `parent` with everything in it (spelled `path`
// in failure texts); true on success, else false with the failure text in `err` and, in `*gone`,
// whether nothing was there to remove. A folder that is, or holds, a mount point of another file
// system is not removed (what lies around the mount point is): that fails, naming the mount point.
// `stop`, when given, is asked before each entry is removed and before the folder itself: once it
// answers true nothing more is removed, and false comes back with `*stopped` set and `err` empty.
bool RemoveFolder(int parent, const char* name, const QString& path, QString& err, bool* gone = nullptr,
                  LateClose* late = nullptr, const StopCheck& stop = {}, bool* stopped = nullptr);
// True, with the path of the first one in `found`, when another file system is mounted on the
// folder `name` of the folder open at `parent` (spelled `path`) or on a folder at any depth below
// it. A folder that cannot be opened or read is taken as holding none.
bool HoldsMountPoint(int parent, const char* name, const QString& path, FolderReadBuffer& buffer, QString& found);

// Deletes the file (or link) `name`, or the folder `name` with everything in it, of `folder` of
// `tree`, as RemoveEntry and RemoveFolder do; `failure` receives the failure text.
DeleteResult DeleteFileIn(const FolderTree& tree, std::string_view folder, std::string_view name, LateClose* late,
                          QString& failure);
DeleteResult DeleteFolderIn(const FolderTree& tree, std::string_view folder, std::string_view name,
                            LateClose* late, QString& failure, const StopCheck& stop = {},
                            bool* stopped = nullptr);

}  // namespace removal
