#include "DiskSync.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "FailureText.h"
#include "FileCopy.h"

namespace {

bool IsFuse(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC;
}

// Where syncfs does not reach the storage, the copies were synced one by one before they were
// named; what is left are the names themselves and the deletions, which the server's file system
// keeps in its journal until it commits it. A file made and synced in the folder open at `fd`
// asks the server to commit (ext4 and XFS commit everything before it with the file), and goes
// again; an interruption leaves it under a leftover's name, which a later run removes. 0 or the
// errno of the failure.
int CommitOnServer(int fd) {
  std::string temp;
  UniqueFd file;
  for (int tries = 0; tries < 100 && !file.Valid(); ++tries) {
    temp = filecopy::TemporaryName("sync");
    file.Reset(::openat(fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.Valid() && errno != EEXIST) return errno;
  }
  if (!file.Valid()) return EEXIST;
  const int err = ::fsync(file.Get()) == 0 ? 0 : errno;
  file.Reset();
  ::unlinkat(fd, temp.c_str(), 0);
  return err;
}

// syncfs, then on FUSE an fsync of the folder open at `fd` and, where that still does not reach
// the storage, a commit on the server; 0 or the errno of the failure.
int SyncFileSystem(int fd) {
  if (::syncfs(fd) != 0) return errno;
  if (!IsFuse(fd)) return SyncfsReachesStorage(fd) ? 0 : CommitOnServer(fd);
  // A daemon that does not sync folders says so (the kernel then answers 0 itself); a file
  // system that cannot sync a folder at all is no failure of the data.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS) return errno;
  return SyncfsReachesStorage(fd) ? 0 : CommitOnServer(fd);
}

}  // namespace

void DiskSync::Watch(const FolderTree& tree) {
  FileSystem entry;
  entry.root = tree.Root();
  struct stat st {};
  if (::fstat(tree.RootFd(), &st) != 0) {
    entry.error = errno;
  } else {
    if (Find(st.st_dev) != nullptr) return;
    entry.known = true;
    entry.device = st.st_dev;
    // A duplicate shares the open file of the tree, and with it the point from which syncfs
    // counts write-back errors: the opening of the tree, before any change.
    entry.fd.Reset(::fcntl(tree.RootFd(), F_DUPFD_CLOEXEC, 0));
    if (!entry.fd.Valid()) entry.error = errno;
  }
  m_fileSystems.push_back(std::move(entry));
}

DiskSync::FileSystem* DiskSync::Find(dev_t device) {
  const auto found = std::find_if(m_fileSystems.begin(), m_fileSystems.end(),
                                  [device](const FileSystem& fs) { return fs.known && fs.device == device; });
  return found == m_fileSystems.end() ? nullptr : &*found;
}

void DiskSync::MarkChanged(const FolderTree& tree) {
  struct stat st {};
  if (::fstat(tree.RootFd(), &st) == 0) {
    if (FileSystem* fs = Find(st.st_dev)) {
      fs->changed = true;
      return;
    }
  }
  // A file system that could not be told when it was watched may be this one: its failure is
  // reported rather than a change left out.
  for (FileSystem& fs : m_fileSystems) {
    if (!fs.known) fs.changed = true;
  }
}

bool DiskSync::AnyChanged() const {
  return std::any_of(m_fileSystems.begin(), m_fileSystems.end(),
                     [](const FileSystem& fs) { return fs.changed; });
}

QStringList DiskSync::Sync() {
  QStringList failures;
  for (FileSystem& fs : m_fileSystems) {
    if (!fs.changed) continue;
    fs.changed = false;
    const int err = fs.fd.Valid() ? SyncFileSystem(fs.fd.Get()) : fs.error;
    if (err != 0) failures.append(ErrorText(err, fs.root));
  }
  return failures;
}

