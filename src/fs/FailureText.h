// The failure text of the file system layer: "<the OS's description of err>: <path>", the
// description in the user's locale. Every failure this layer reports reads so.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "Common.h"
#include "FolderTree.h"

inline QString ErrorText(int err, const QString& path) {
  return Common::SystemErrorText(err) + QStringLiteral(": ") + path;
}

// The failure to reach the folder `folder` of `tree` (errno `err`), naming the level on the way
// that is not a real folder, or cannot be reached.
inline QString FolderFailureText(const FolderTree& tree, std::string_view folder, int err) {
  const std::string level = tree.FailingLevel(folder, err);
  return ErrorText(err, tree.FullPath(level));
}
