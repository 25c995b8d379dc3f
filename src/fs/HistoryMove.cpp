#include "HistoryMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Common.h"
#include "FailureText.h"
#include "FileCopy.h"
#include "FolderListing.h"
#include "NativeText.h"
#include "TreeRemoval.h"
#include "UniqueFd.h"

namespace historymove {

namespace {

// A folder whose place in the history (in the folder open at `targetParent`) holds a folder
// already: its entries are moved one by one into that one, then it goes.
MoveResult MergeInto(const FolderTree& tree, std::string_view folder, std::string_view name, const struct stat& st,
                     const FolderTree& history, std::string_view into, int targetParent, LateClose* late,
                     QString& failure);
// The copy of a move across file systems: the entry `name` (of kind `st`) of the folder open at
// `from` into the folder open at `to`, synced; `sourcePath` and `targetPath` name it in failures.
bool CopyForMove(int from, const char* name, const struct stat& st, int to, const QString& sourcePath,
                 const QString& targetPath, QString& failure);

MoveResult MergeInto(const FolderTree& tree, std::string_view folder, std::string_view name, const struct stat& st,
                     const FolderTree& history, std::string_view into, int targetParent, LateClose* late,
                     QString& failure) {
  const std::string inner = FolderTree::Join(folder, name);
  UniqueFd source = tree.OpenFolder(inner);
  if (!source.Valid()) {
    failure = ErrorText(errno, tree.FullPath(inner));
    return MoveResult::Failed;
  }
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  if (const int err = ReadFolder(source.Get(), false, buffer, listing); err != 0) {
    failure = ErrorText(err, tree.FullPath(inner));
    return MoveResult::Failed;
  }
  for (const FolderListing::Entry& e : listing.entries) {
    if (MoveIn(tree, inner, listing.View(e), history, into, late, failure) == MoveResult::Failed) {
      return MoveResult::Failed;
    }
  }
  // The folder made for the entries that went first takes the permission bits and times of the
  // one it stands for, as a folder moved whole keeps them.
  const std::string entry(name);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmodat(targetParent, entry.c_str(), st.st_mode & 0777, 0) != 0) {
    failure = ErrorText(errno, history.FullPath(FolderTree::Join(FolderTree::Join(into, folder), name)));
    return MoveResult::Failed;
  }
  ::utimensat(targetParent, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return removal::DeleteFolderIn(tree, folder, name, late, failure) == removal::DeleteResult::Failed
             ? MoveResult::Failed
             : MoveResult::Moved;
}

bool CopyForMove(int from, const char* name, const struct stat& st, int to, const QString& sourcePath,
                 const QString& targetPath, QString& failure) {
  if (!S_ISDIR(st.st_mode)) {
    filecopy::OpenedSource opened;
    filecopy::Outcome outcome = filecopy::OpenSource(from, name, opened);
    if (outcome.err == 0) {
      outcome = filecopy::Place(from, name, opened, to, name, filecopy::Naming::NeverReplace, /*sync=*/true);
    }
    if (outcome.err == 0) return true;
    // What the program never copies stays out of the history, as it stays out of the mirror.
    if (outcome.err == EOPNOTSUPP && outcome.sourceSide) return true;
    failure = ErrorText(outcome.err, outcome.sourceSide ? sourcePath : targetPath);
    return false;
  }
  UniqueFd source(OpenSubfolder(from, name));
  if (!source.Valid()) {
    failure = ErrorText(errno, sourcePath);
    return false;
  }
  if (IsMountPoint(from, source.Get())) {
    failure = removal::kMountedNotMoved + sourcePath;
    return false;
  }
  if (::mkdirat(to, name, 0700) != 0) {
    failure = ErrorText(errno, targetPath);
    return false;
  }
  UniqueFd target(OpenSubfolder(to, name));
  if (!target.Valid()) {
    failure = ErrorText(errno, targetPath);
    return false;
  }
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  if (const int err = ReadFolder(source.Get(), false, buffer, listing); err != 0) {
    failure = ErrorText(err, sourcePath);
    return false;
  }
  for (const FolderListing::Entry& e : listing.entries) {
    struct stat child;
    if (::fstatat(source.Get(), listing.Name(e), &child, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      failure = ErrorText(errno, Common::JoinPath(sourcePath, NativeText::FromNative(listing.View(e))));
      return false;
    }
    const QString childName = NativeText::FromNative(listing.View(e));
    if (!CopyForMove(source.Get(), listing.Name(e), child, target.Get(), Common::JoinPath(sourcePath, childName),
                     Common::JoinPath(targetPath, childName), failure)) {
      return false;
    }
  }
  // The folder gets the original's permission bits and times once its entries are in it.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(target.Get(), st.st_mode & 0777) != 0 || ::futimens(target.Get(), times) != 0 ||
      ::fsync(target.Get()) != 0) {
    failure = ErrorText(errno, targetPath);
    return false;
  }
  return true;
}

// A folder is moved whole (a rename carries whatever is mounted below it along) or copied: either
// way another file system's files would go into the history, so neither is done. True, with the
// failure text, when the entry `name` (of kind `st`) of the folder open at `from` is or holds such
// a mount point.
bool HoldsAMount(int from, const char* name, const struct stat& st, const QString& sourcePath, QString& failure) {
  if (!S_ISDIR(st.st_mode)) return false;
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  QString mountPoint;
  if (!removal::HoldsMountPoint(from, name, sourcePath, buffer, mountPoint)) return false;
  failure = removal::kMountedNotMoved + mountPoint;
  return true;
}

// The move of the entry `name` (of kind `st`) of `folder` of `tree`, open at `from`, into the
// history's folder open at `to` (spelled `targetFolder`) when that is another file system: the
// copy is made whole and synced first, the folder entry that names it too, and only then is the
// original removed.
MoveResult MoveAcross(const FolderTree& tree, std::string_view folder, std::string_view name, const struct stat& st,
                      int from, int to, const QString& targetFolder, const QString& sourcePath,
                      const QString& targetPath, LateClose* late, QString& failure) {
  const std::string entry(name);
  if (!CopyForMove(from, entry.c_str(), st, to, sourcePath, targetPath, failure)) return MoveResult::Failed;
  if (::fsync(to) != 0) {
    failure = ErrorText(errno, targetFolder);
    return MoveResult::Failed;
  }
  const removal::DeleteResult removed = S_ISDIR(st.st_mode)
                                            ? removal::DeleteFolderIn(tree, folder, name, late, failure)
                                            : removal::DeleteFileIn(tree, folder, name, late, failure);
  return removed == removal::DeleteResult::Failed ? MoveResult::Failed : MoveResult::Moved;
}

}  // namespace

MoveResult MoveIn(const FolderTree& tree, std::string_view folder, std::string_view name, const FolderTree& history,
                  std::string_view into, LateClose* late, QString& failure) {
  UniqueFd from = tree.OpenFolder(folder);
  if (!from.Valid()) {
    if (errno == ENOENT) return MoveResult::Gone;
    failure = FolderFailureText(tree, folder, errno);
    return MoveResult::Failed;
  }
  const std::string entry(name);
  const QString sourcePath = tree.FullPath(FolderTree::Join(folder, name));
  struct stat st;
  if (::fstatat(from.Get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return MoveResult::Gone;
    failure = ErrorText(errno, sourcePath);
    return MoveResult::Failed;
  }
  if (HoldsAMount(from.Get(), entry.c_str(), st, sourcePath, failure)) return MoveResult::Failed;
  const std::string targetFolder = FolderTree::Join(into, folder);
  std::string failedLevel;
  UniqueFd to = history.OpenOrCreateFolder(targetFolder, failedLevel);
  if (!to.Valid()) {
    failure = ErrorText(errno, history.FullPath(failedLevel));
    return MoveResult::Failed;
  }
  const QString targetPath = history.FullPath(FolderTree::Join(targetFolder, name));
  struct stat existing;
  if (::fstatat(to.Get(), entry.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // A folder whose entries went first (each on its own) is there already: the rest joins it.
    if (S_ISDIR(st.st_mode) && S_ISDIR(existing.st_mode)) {
      return MergeInto(tree, folder, name, st, history, into, to.Get(), late, failure);
    }
    failure = ErrorText(EEXIST, targetPath);
    return MoveResult::Failed;
  }
  if (::renameat2(from.Get(), entry.c_str(), to.Get(), entry.c_str(), RENAME_NOREPLACE) == 0) {
    return MoveResult::Moved;
  }
  if (errno == ENOENT) return MoveResult::Gone;
  if (errno != EXDEV) {
    failure = ErrorText(errno, errno == EEXIST ? targetPath : sourcePath);
    return MoveResult::Failed;
  }
  return MoveAcross(tree, folder, name, st, from.Get(), to.Get(), history.FullPath(targetFolder), sourcePath,
                    targetPath, late, failure);
}

}  // namespace historymove
