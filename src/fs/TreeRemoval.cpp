#include "TreeRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <string>

#include "Common.h"
#include "FailureText.h"
#include "FileCopy.h"
#include "NativeText.h"
#include "UiText.h"
#include "UniqueFd.h"

namespace removal {

const UiText kMountedNotDeleted{
    "FileSystem",
    QT_TRANSLATE_NOOP("FileSystem", "別のファイルシステムがマウントされているため削除しません: ")};
const UiText kMountedNotMoved{
    "FileSystem",
    QT_TRANSLATE_NOOP("FileSystem", "別のファイルシステムがマウントされているため履歴へ移動しません: ")};

namespace {

constexpr PathStyle kStyle = PathStyle::Native;

// unlinkat(folder, name, 0), the file held open (O_PATH) across its removal and handed to `late`
// when given, so that its blocks are freed there rather than here. 0 or the errno.
int UnlinkFile(int folder, const char* name, LateClose* late) {
  filecopy::HeldFile held;
  if (late != nullptr) held = filecopy::HoldAcrossRemoval(folder, name);
  if (::unlinkat(folder, name, 0) != 0) return errno;
  if (late != nullptr) late->Add(std::move(held));
  return 0;
}

// Gives the owner full access to the folder `name` of the folder open at `parent`; false when
// that cannot be done (not ours, say), or, with `mounted` set, when another file system is mounted
// on it: that is never changed. The folder is held open without following a link from the look
// at its mode to the change, so that a link put in its place meanwhile is never followed.
bool MakeAccessible(int parent, const char* name, bool& mounted) {
  const UniqueFd folder(::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  mounted = IsMountPoint(parent, folder.Get());
  if (mounted) return false;
  // A descriptor opened with O_PATH takes no fchmod; its entry in /proc/self/fd names the very
  // folder it holds, whatever its path names by now.
  const std::string held = "/proc/self/fd/" + std::to_string(folder.Get());
  return ::chmod(held.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0;
}

// The subfolder `name` of the folder open at `parent`, opened for the removal of what it holds
// (opened up first when its owner lacks access to it); invalid with errno otherwise. A folder on
// which another file system is mounted is neither opened up nor opened: `mounted` tells it.
UniqueFd OpenForRemoval(int parent, const char* name, bool& mounted) {
  mounted = false;
  UniqueFd folder(OpenSubfolder(parent, name));
  if (!folder.Valid() && errno == EACCES) {
    if (!MakeAccessible(parent, name, mounted)) {
      errno = EACCES;
      return folder;
    }
    folder.Reset(OpenSubfolder(parent, name));
  }
  if (folder.Valid() && IsMountPoint(parent, folder.Get())) {
    mounted = true;
    folder.Reset();
  }
  return folder;
}

// The mount points a removal left in place: how many, and the path of the first.
struct MountsLeft {
  int count = 0;
  QString first;
};

// Empties the folder open at `fd` (spelled `path` in failure texts), read-only parts included;
// links are removed, never followed. Another file system mounted below is never entered, as `rm
// --one-file-system` does: each mount point stays, with the folders that hold it, and is counted
// in `mounts`, while everything around it goes. On failure stores the failure text and returns
// false; what was removed before stays removed.
bool RemoveContents(int fd, const QString& path, FolderReadBuffer& buffer, QString& err, LateClose* late,
                    MountsLeft& mounts, const StopCheck& stop, bool& stopped) {
  // A folder without write or search permission for its owner (a read-only folder) is opened up
  // first, so that its entries can go.
  struct stat self;
  if (::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(fd, (self.st_mode & 07777) | S_IRWXU);
  }
  FolderListing listing;
  if (const int rc = ReadFolder(fd, false, buffer, listing); rc != 0) {
    err = ErrorText(rc, path);
    return false;
  }
  for (const FolderListing::Entry& e : listing.entries) {
    if (stop && stop()) {
      stopped = true;
      return false;
    }
    const char* name = listing.Name(e);
    const QString childPath = Common::JoinPath(path, NativeText::FromNative(name, e.length), kStyle);
    if (e.kind != FolderListing::Kind::Folder) {
      if (const int rc = UnlinkFile(fd, name, late); rc != 0 && rc != ENOENT) {
        err = ErrorText(rc, childPath);
        return false;
      }
      continue;
    }
    bool mounted = false;
    UniqueFd child = OpenForRemoval(fd, name, mounted);
    if (mounted) {
      if (mounts.count++ == 0) mounts.first = childPath;
      continue;
    }
    if (!child.Valid()) {
      if (errno == ENOENT) continue;  // gone meanwhile
      err = ErrorText(errno, childPath);
      return false;
    }
    const int mountsBefore = mounts.count;
    if (!RemoveContents(child.Get(), childPath, buffer, err, late, mounts, stop, stopped)) return false;
    child.Reset();
    if (mounts.count != mountsBefore) continue;  // it holds a mount point: it stays
    if (stop && stop()) {
      stopped = true;
      return false;
    }
    if (::unlinkat(fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      err = ErrorText(errno, childPath);
      return false;
    }
  }
  return true;
}

}  // namespace

int RemoveEntry(int folder, const char* name, int flags, LateClose* late) {

  const auto remove = [&] {
    if (flags == 0) return UnlinkFile(folder, name, late);
    return ::unlinkat(folder, name, flags) == 0 ? 0 : errno;
  };
  const int err = remove();
  if (err == 0) return 0;
  struct stat st;
  if ((err != EACCES && err != EPERM) || ::fstat(folder, &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR) ||
      ::fchmod(folder, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0) {
    return err;
  }
  const int rc = remove();
  ::fchmod(folder, st.st_mode & 07777);
  return rc;
}

namespace {
// RemoveFolder, `stopped` set when `stop` ended it.
bool RemoveFolderAsked(int parent, const char* name, const QString& path, QString& err, bool* gone,
                       LateClose* late, const StopCheck& stop, bool& stopped);
}  // namespace

bool RemoveFolder(int parent, const char* name, const QString& path, QString& err, bool* gone,
                  LateClose* late, const StopCheck& stop, bool* stopped) {
  bool stoppedHere = false;
  const bool removed = RemoveFolderAsked(parent, name, path, err, gone, late, stop, stoppedHere);
  if (stopped != nullptr) *stopped = stoppedHere;
  return removed;
}

namespace {

bool RemoveFolderAsked(int parent, const char* name, const QString& path, QString& err, bool* gone,
                       LateClose* late, const StopCheck& stop, bool& stopped) {
  bool mounted = false;
  UniqueFd folder = OpenForRemoval(parent, name, mounted);
  if (mounted) {
    err = kMountedNotDeleted + path;
    return false;
  }
  if (!folder.Valid()) {
    // A link or a file in the folder's place: never followed, not a folder to delete.
    const int openErr = errno == ELOOP ? ENOTDIR : errno;
    if (gone != nullptr) *gone = openErr == ENOENT;
    err = ErrorText(openErr, path);
    return false;
  }
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  MountsLeft mounts;
  if (!RemoveContents(folder.Get(), path, buffer, err, late, mounts, stop, stopped)) return false;
  folder.Reset();
  if (mounts.count > 0) {
    err = kMountedNotDeleted + mounts.first;
    return false;
  }
  if (stop && stop()) {
    stopped = true;
    return false;
  }
  if (const int rc = RemoveEntry(parent, name, AT_REMOVEDIR); rc != 0) {
    if (gone != nullptr) *gone = rc == ENOENT;
    err = ErrorText(rc, path);
    return false;
  }
  return true;
}

}  // namespace

bool HoldsMountPoint(int parent, const char* name, const QString& path, FolderReadBuffer& buffer,
                     QString& found) {
  const UniqueFd folder(::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return false;
  if (IsMountPoint(parent, folder.Get())) {
    found = path;
    return true;
  }
  // Listed through the folder held, not by its name again, which may be another entry by now.
  const UniqueFd listed(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FolderListing listing;
  if (!listed.Valid() || ReadFolder(listed.Get(), false, buffer, listing) != 0) return false;
  for (const FolderListing::Entry& e : listing.entries) {
    if (e.kind != FolderListing::Kind::Folder) continue;
    const QString childPath =
        Common::JoinPath(path, NativeText::FromNative(listing.Name(e), e.length), kStyle);
    if (HoldsMountPoint(listed.Get(), listing.Name(e), childPath, buffer, found)) return true;
  }
  return false;
}


namespace {

// The folder `folder` of `tree`, opened for a deletion in it; when it cannot be opened, `failure`
// tells whether nothing is there any more (Gone) or why not (Failed, with `text`).
UniqueFd OpenForDeletion(const FolderTree& tree, std::string_view folder, DeleteResult& failure, QString& text) {
  UniqueFd dir = tree.OpenFolder(folder);
  if (dir.Valid()) return dir;
  if (errno == ENOENT) {
    failure = DeleteResult::Gone;
  } else {
    text = FolderFailureText(tree, folder, errno);
    failure = DeleteResult::Failed;
  }
  return dir;
}

}  // namespace

DeleteResult DeleteFileIn(const FolderTree& tree, std::string_view folder, std::string_view name, LateClose* late,
                          QString& failure) {
  DeleteResult result = DeleteResult::Failed;
  const UniqueFd dir = OpenForDeletion(tree, folder, result, failure);
  if (!dir.Valid()) return result;
  const std::string entry(name);
  const int rc = RemoveEntry(dir.Get(), entry.c_str(), 0, late);
  if (rc == 0) return DeleteResult::Deleted;
  if (rc == ENOENT) return DeleteResult::Gone;
  failure = ErrorText(rc, tree.FullPath(FolderTree::Join(folder, name)));
  return DeleteResult::Failed;
}

DeleteResult DeleteFolderIn(const FolderTree& tree, std::string_view folder, std::string_view name,
                            LateClose* late, QString& failure, const StopCheck& stop, bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  DeleteResult result = DeleteResult::Failed;
  const UniqueFd dir = OpenForDeletion(tree, folder, result, failure);
  if (!dir.Valid()) return result;
  const std::string entry(name);
  QString err;
  bool gone = false;
  bool stoppedHere = false;
  if (RemoveFolder(dir.Get(), entry.c_str(), tree.FullPath(FolderTree::Join(folder, name)), err, &gone, late,
                   stop, &stoppedHere)) {
    return DeleteResult::Deleted;
  }
  if (stoppedHere) {
    if (stopped != nullptr) *stopped = true;
    return DeleteResult::Failed;
  }
  if (gone) return DeleteResult::Gone;
  failure = err;
  return DeleteResult::Failed;
}

}  // namespace removal
