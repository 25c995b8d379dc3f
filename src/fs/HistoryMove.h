// How the file system layer moves an entry of a tree into a history folder: within one file
// system a rename, across file systems a copy that is whole and on the disk, the folders holding
// it included, before the original is removed, so that an interruption at any moment leaves the
// entry whole in at least one of the two places. Free functions, safe on any thread; failures are
// the layer's failure texts. Internal to the file system layer.
#pragma once

#include <QString>
#include <string_view>

#include "FolderTree.h"
#include "LateClose.h"

namespace historymove {

enum class [[nodiscard]] MoveResult {
  Moved,
  Gone,    // nothing was there any more: nothing was changed
  Failed,  // the failure text tells why; the entry is still in its place, whole
};

// Moves the entry `name` of `folder` of `tree` (a file, a link, or a folder with everything in
// it) to `into`/`folder`/`name` of `history`, the missing levels made as real folders; an entry
// already there is never replaced (it fails), a folder already there takes in the entries of the
// one moved. Across file systems times and permission bits are kept, as a copy keeps them, and
// FIFOs, sockets and devices inside a folder are not copied. A folder that is, or holds, a mount
// point of another file system is not moved. Removed originals are freed as `late` frees them.
MoveResult MoveIn(const FolderTree& tree, std::string_view folder, std::string_view name, const FolderTree& history,
                  std::string_view into, LateClose* late, QString& failure);

}  // namespace historymove
