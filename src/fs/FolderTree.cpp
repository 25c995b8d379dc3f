#include "FolderTree.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Common.h"
#include "NativeText.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFolderPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether the kernel offers openat2; cleared at the first ENOSYS.
std::atomic<bool> g_haveOpenat2{true};

// openat2 below `root` without following any link and without leaving the tree; -1 with errno,
// ENOSYS when the kernel lacks the call.
int OpenBeneath(int root, const char* relative, int flags) {
#ifdef SYS_openat2
  if (g_haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, root, relative, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced with the lookup; the kernel asks for a retry.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno == ENOSYS || errno == EPERM) {
        // EPERM: a seccomp filter that does not know the call.
        g_haveOpenat2.store(false, std::memory_order_relaxed);
        break;
      }
      return -1;
    }
  }
#endif
  errno = ENOSYS;
  return -1;
}

// The answer to a path that names nothing of a tree.
UniqueFd Refused() {
  errno = EINVAL;
  return UniqueFd();
}

}  // namespace

int FolderTree::Open(const QString& root) {
  m_path = root;
  m_root.Reset(::open(NativeText::ToNative(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!m_root.Valid()) return errno;
  m_syncEachFile = !SyncfsReachesStorage(m_root.Get());
  m_quietClose = FreesAtLastClose(m_root.Get());
  m_renamesNoReplace.store(true, std::memory_order_relaxed);
  return 0;
}

bool FolderTree::IsRelativePath(std::string_view relative) {
  if (relative.empty()) return true;
  if (relative.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view level = relative.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return false;
    if (end == relative.size()) return true;
    start = end + 1;
  }
}

std::string FolderTree::Join(std::string_view relative, std::string_view name) {
  std::string path(relative);
  if (!path.empty() && !name.empty()) path += '/';
  path.append(name);
  return path;
}

QString FolderTree::FullPath(std::string_view relative) const {
  if (relative.empty()) return m_path;
  return Common::JoinPath(m_path, NativeText::FromNative(relative));
}

UniqueFd FolderTree::OpenFolder(std::string_view relative) const { return Open(relative, false); }

UniqueFd FolderTree::OpenFolderPath(std::string_view relative) const { return Open(relative, true); }

UniqueFd FolderTree::Open(std::string_view relative, bool pathOnly) const {
  const int flags = pathOnly ? kFolderPathFlags : kFolderFlags;
  if (relative.empty()) return UniqueFd(::openat(m_root.Get(), ".", flags));
  if (!IsRelativePath(relative)) return Refused();
  const std::string path(relative);
  const int fd = OpenBeneath(m_root.Get(), path.c_str(), flags);
  if (fd >= 0 || errno != ENOSYS) return UniqueFd(fd);
  return WalkLevels(relative, false, nullptr, pathOnly);
}

UniqueFd FolderTree::OpenOrCreateFolder(std::string_view relative, std::string& failedLevel,
                                        std::vector<std::string>* made) const {
  if (!IsRelativePath(relative)) {
    failedLevel = std::string(relative);
    return Refused();
  }
  UniqueFd fd = OpenFolder(relative);
  if (fd.Valid() || errno != ENOENT) {
    if (!fd.Valid()) {
      int err = errno;
      failedLevel = FailingLevel(relative, err);
      errno = err;
    }
    return fd;
  }
  // Folders are mostly made one below another that is there (the copies come folder by folder):
  // the last level is made in its parent, reached as any folder is; only when the parent is
  // missing too are the levels walked and made one by one from the root.
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string_view::npos) {
    UniqueFd parent = OpenFolder(relative.substr(0, slash));
    if (parent.Valid()) {
      const std::string last(relative.substr(slash + 1));
      const bool madeHere = ::mkdirat(parent.Get(), last.c_str(), 0777) == 0;
      if (madeHere || errno == EEXIST) {
        if (madeHere && made != nullptr) made->emplace_back(relative);
        fd.Reset(::openat(parent.Get(), last.c_str(), kFolderFlags));
        if (fd.Valid()) return fd;
      }
    }
  }
  return WalkLevels(relative, true, &failedLevel, false, made);
}

bool FolderTree::RemoveEmptyFolder(std::string_view relative) const {
  if (relative.empty() || !IsRelativePath(relative)) {
    errno = EINVAL;
    return false;
  }
  const std::size_t slash = relative.rfind('/');
  UniqueFd parent;
  if (slash != std::string_view::npos) {
    parent = OpenFolderPath(relative.substr(0, slash));
    if (!parent.Valid()) return false;
  }
  const std::string last(relative.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return ::unlinkat(parent.Valid() ? parent.Get() : m_root.Get(), last.c_str(), AT_REMOVEDIR) == 0;
}

std::string FolderTree::FailingLevel(std::string_view relative, int& err) const {
  std::string failed;
  const int keep = err;
  if (WalkLevels(relative, false, &failed).Valid()) {
    err = keep;
    return std::string(relative);
  }
  err = errno;
  return failed;
}

UniqueFd FolderTree::WalkLevels(std::string_view relative, bool create, std::string* failedLevel,
                                bool pathOnly, std::vector<std::string>* made) const {
  if (!IsRelativePath(relative)) {
    if (failedLevel != nullptr) *failedLevel = std::string(relative);
    return Refused();
  }
  // Every level but the last only has to be passed through; the last is opened as asked.
  UniqueFd current(::openat(m_root.Get(), ".", pathOnly ? kFolderPathFlags : kFolderFlags));
  if (!current.Valid()) {
    if (failedLevel != nullptr) failedLevel->clear();
    return current;
  }
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string piece(relative.substr(start, end - start));
    const int flags = pathOnly ? kFolderPathFlags : kFolderFlags;
    int fd = ::openat(current.Get(), piece.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      const bool madeHere = ::mkdirat(current.Get(), piece.c_str(), 0777) == 0;
      if (madeHere || errno == EEXIST) {
        if (madeHere && made != nullptr) made->emplace_back(relative.substr(0, end));
        fd = ::openat(current.Get(), piece.c_str(), flags);
      }
    }
    if (fd < 0) {
      int err = errno;
      // Opening a link without following it says "not a directory"; name it for what it is.
      struct stat st;
      if (err == ENOTDIR && ::fstatat(current.Get(), piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        err = ELOOP;
      }
      if (failedLevel != nullptr) *failedLevel = std::string(relative.substr(0, end));
      errno = err;
      return UniqueFd();
    }
    current.Reset(fd);
    start = end + 1;
  }
  return current;
}

FolderTree::LockResult FolderTree::Lock(bool exclusive) {
  while (::flock(m_root.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
  }
  return LockResult::Locked;
}

bool SyncfsReachesStorage(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type == CIFS_SUPER_MAGIC || type == SMB2_SUPER_MAGIC) return false;
  if (type != FUSE_SUPER_MAGIC) return true;
  // A FUSE file system on a block device (fuseblk) bears that device's number; one without a
  // device bears an anonymous one, whose major number is 0.
  struct stat st {};
  return ::fstat(fd, &st) == 0 && ::major(st.st_dev) != 0;
}

bool FreesAtLastClose(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}
