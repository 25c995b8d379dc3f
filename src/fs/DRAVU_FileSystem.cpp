#include "DRAVU_FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "NativeText.h"

namespace {

constexpr PathStyle kStyle = PathStyle::Native;
constexpr std::size_t kDirBufferSize = 64 * 1024;

// "<the OS's description of err>: <path>", the description in the user's locale.
QString ErrorText(int err, const QString& path) {
  return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + path;
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes now; 0 or the errno of close.
  int Close() {
    const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
    m_fd = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// The entries of one folder, names as raw bytes, sorted by those bytes (unsigned, the shorter of
// a prefix pair first), "." and ".." left out.
struct Listing {
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    unsigned char type;  // d_type: DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
  };
  std::string names;  // every name followed by a NUL, so each can be passed to the *at calls
  std::vector<Entry> entries;

  const char* Name(const Entry& e) const { return names.data() + e.offset; }
  std::string_view View(const Entry& e) const { return {names.data() + e.offset, e.length}; }
};

// Reads the whole folder open at `fd` into `out` with `buffer` as the kernel's transfer space.
// Returns 0, or the errno that stopped the reading (what was read before stays in `out`).
int ReadFolder(int fd, std::vector<char>& buffer, Listing& out) {
  out.names.clear();
  out.entries.clear();
  int err = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const std::size_t length = std::strlen(name);
      out.entries.push_back(
          {static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint32_t>(length), d->d_type});
      out.names.append(name, length + 1);
    }
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [&out](const Listing::Entry& a, const Listing::Entry& b) { return out.View(a) < out.View(b); });
  return err;
}

int OpenRootFolder(const QString& path) {
  return ::open(NativeText::ToNative(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A subfolder of the folder open at `parent`; a link in its place is not followed.
int OpenSubFolder(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

// State of one scan; lives for one GetAllFiles, GetAllFileNames or GetAllFolders call.
struct DRAVU_FileSystem::Scan {
  Scan(const QString& rootFolder, FileInfoList& records, QStringList& unreadableFolders)
      : root(rootFolder), list(records), unreadable(unreadableFolders) {}

  QString root;
  FileInfoList& list;
  QStringList& unreadable;
  std::vector<char> buffer = std::vector<char>(kDirBufferSize);
  // False for a names-only scan: files whose type the listing tells are not looked at.
  bool details = true;

  // A file of the folder being listed: its place in the listing and what fstatat told of it.
  struct FoundFile {
    std::uint32_t entry;
    std::uint64_t size;
    std::int64_t mtime;
  };
  std::vector<FoundFile> files;  // reused from folder to folder

  void Unreadable(const QString& path) {
    if (unreadable.isEmpty() || unreadable.back() != path) unreadable.append(path);
  }

  // Appends the files of the folder open at `fd` (spelled `path`), then, on request, of every
  // folder below it, depth first. True when at least one record was appended.
  bool Files(int fd, const QString& path, bool subFolders) {
    Listing listing;
    if (ReadFolder(fd, buffer, listing) != 0) Unreadable(path);

    std::vector<std::uint32_t> folders;
    files.clear();
    for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
      const Listing::Entry& e = listing.entries[i];
      if (e.type == DT_DIR) {
        folders.push_back(i);
        continue;
      }
      if (e.type != DT_REG && e.type != DT_LNK && e.type != DT_UNKNOWN) continue;  // FIFOs, sockets, devices
      if (!details && e.type != DT_UNKNOWN) {
        files.push_back({i, 0, 0});
        continue;
      }
      struct stat st;
      if (::fstatat(fd, listing.Name(e), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Unreadable(path);  // ENOENT: it went away meanwhile
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(i);
      } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        files.push_back(
            {i, static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec)});
      }
    }

    bool found = false;
    if (!files.empty()) {
      // One growth of the list for the whole folder; the folder texts are built once and shared.
      const QString relative = Common::ToRelativePath(path, root, kStyle);
      std::size_t last = list.size();
      list.resize(last + files.size());
      const std::size_t first = last;
      list[first].SetFullPath(path);
      list[first].SetRelativePath(relative);
      for (const FoundFile& f : files) {
        const Listing::Entry& e = listing.entries[f.entry];
        DRAVU_FileInfo& record = list[last++];
        if (&record != &list[first]) record.ShareFolderOf(list[first]);
        record.SetFileName(NativeText::FromNative(listing.Name(e), e.length));
        if (details) {
          record.SetLastUpdate(DateTimes::FromUnixSeconds(f.mtime));
          record.SetSize(f.size);
        }
      }
      found = true;
    }

    if (subFolders) {
      for (std::uint32_t i : folders) {
        const Listing::Entry& e = listing.entries[i];
        const QString childPath =
            Common::JoinPath(path, NativeText::FromNative(listing.Name(e), e.length), kStyle);
        Fd child(OpenSubFolder(fd, listing.Name(e)));
        if (!child.valid()) {
          if (errno != ENOENT) Unreadable(childPath);
          continue;
        }
        if (Files(child.get(), childPath, true)) found = true;
      }
    }
    return found;
  }

  // Appends every subfolder of the folder open at `fd`, then, folder by folder, what lies below
  // each. True when the folder has at least one subfolder.
  bool Folders(int fd, const QString& path) {
    Listing listing;
    if (ReadFolder(fd, buffer, listing) != 0) Unreadable(path);

    std::vector<std::uint32_t> folders;
    for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
      const Listing::Entry& e = listing.entries[i];
      bool isFolder = e.type == DT_DIR;
      if (e.type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, listing.Name(e), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) Unreadable(path);
          continue;
        }
        isFolder = S_ISDIR(st.st_mode);
      }
      if (isFolder) folders.push_back(i);
    }
    if (folders.empty()) return false;

    std::size_t last = list.size();
    list.resize(last + folders.size());
    std::vector<QString> paths;
    paths.reserve(folders.size());
    for (std::uint32_t i : folders) {
      const Listing::Entry& e = listing.entries[i];
      paths.push_back(Common::JoinPath(path, NativeText::FromNative(listing.Name(e), e.length), kStyle));
      DRAVU_FileInfo& record = list[last++];
      record.SetFullPath(paths.back());
      record.SetRelativePath(Common::ToRelativePath(paths.back(), root, kStyle));
    }
    for (std::size_t k = 0; k < folders.size(); ++k) {
      Fd child(OpenSubFolder(fd, listing.Name(listing.entries[folders[k]])));
      if (!child.valid()) {
        if (errno != ENOENT) Unreadable(paths[k]);
        continue;
      }
      Folders(child.get(), paths[k]);
    }
    return true;
  }
};

int DRAVU_FileSystem::BeginScan(const QString& SearchFolder) {
  m_rootFolder = SearchFolder;
  m_unreadable.clear();
  const int fd = OpenRootFolder(SearchFolder);
  if (fd < 0) m_unreadable.append(SearchFolder);
  return fd;
}

bool DRAVU_FileSystem::GetAllFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile) {
  return ScanFiles(SearchFolder, NeedsSubFolder, arrFile, true);
}

bool DRAVU_FileSystem::GetAllFileNames(const QString& SearchFolder, bool NeedsSubFolder,
                                       FileInfoList& arrFile) {
  return ScanFiles(SearchFolder, NeedsSubFolder, arrFile, false);
}

bool DRAVU_FileSystem::ScanFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile,
                                 bool details) {
  Fd root(BeginScan(SearchFolder));
  if (!root.valid()) return false;
  Scan scan{m_rootFolder, arrFile, m_unreadable};
  scan.details = details;
  return scan.Files(root.get(), SearchFolder, NeedsSubFolder);
}

bool DRAVU_FileSystem::GetAllFolders(const QString& SearchFolder, FileInfoList& arrFolder) {
  Fd root(BeginScan(SearchFolder));
  if (!root.valid()) return false;
  Scan scan{m_rootFolder, arrFolder, m_unreadable};
  return scan.Folders(root.get(), SearchFolder);
}

bool DRAVU_FileSystem::GetFile(const QString& FileName, DRAVU_FileInfo& FileInfo) {
  struct stat st;
  if (::lstat(NativeText::ToNative(FileName).constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  const qsizetype cut = FileName.lastIndexOf(Common::Separator(kStyle));
  DRAVU_FileInfo record;
  if (cut >= 0) {
    record.SetFullPath(cut == 0 ? FileName.left(1) : FileName.left(cut));
    record.SetFileName(FileName.mid(cut + 1));
  } else {
    record.SetFileName(FileName);
  }
  record.SetLastUpdate(DateTimes::FromUnixSeconds(static_cast<std::int64_t>(st.st_mtim.tv_sec)));
  record.SetSize(static_cast<std::uint64_t>(st.st_size));
  FileInfo = record;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tests for files and folders

DRAVU_FileSystem::PathState DRAVU_FileSystem::TestFile(const QString& FileName, QString* why) const {
  struct stat st;
  if (::lstat(NativeText::ToNative(FileName).constData(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? PathState::Missing : PathState::Exists;
  }
  if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
  if (why != nullptr) *why = ErrorText(errno, FileName);
  return PathState::Unknown;
}

DRAVU_FileSystem::PathState DRAVU_FileSystem::TestFolder(const QString& Path, QString* why) const {
  // Follows a link: a pattern's root may be a linked folder. Scans never descend through links.
  struct stat st;
  if (::stat(NativeText::ToNative(Path).constData(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? PathState::Exists : PathState::Missing;
  }
  if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
  if (why != nullptr) *why = ErrorText(errno, Path);
  return PathState::Unknown;
}

bool DRAVU_FileSystem::IsRealFolderBelow(const QString& root, const QString& relative) {
  const QChar sep = Common::Separator(kStyle);
  QString level = root;
  for (const QString& piece : relative.split(sep)) {
    if (piece.isEmpty()) continue;
    level = Common::JoinPath(level, piece, kStyle);
    struct stat st;
    if (::lstat(NativeText::ToNative(level).constData(), &st) != 0) {
      if (errno == ENOENT) return true;  // this level and the deeper ones are still to be made
      m_errDescription = ErrorText(errno, level);
      return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
      m_errDescription = ErrorText(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR, level);
      return false;
    }
  }
  return true;
}

bool DRAVU_FileSystem::FileExists(const QString& FileName) const {
  return TestFile(FileName) == PathState::Exists;
}

bool DRAVU_FileSystem::FolderExists(const QString& Path) const {
  return TestFolder(Path) == PathState::Exists;
}

// ---------------------------------------------------------------------------------------------
// Deleting

bool DRAVU_FileSystem::DeleteFile(const QString& FileName) {
  // unlink removes a link itself and ignores the file's own permission bits, as a forced delete
  // must.
  if (::unlink(NativeText::ToNative(FileName).constData()) == 0) return true;
  m_errDescription = ErrorText(errno, FileName);
  return false;
}

namespace {

// Gives the owner full access to the folder `name` of the folder open at `parent`; false when
// that cannot be done (not ours, say).
bool MakeAccessible(int parent, const char* name) {
  struct stat st;
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0;
}

// Empties the folder open at `fd` (spelled `path` in failure texts), read-only parts included;
// links are removed, never followed. On failure stores the failure text and returns false; what
// was removed before stays removed.
bool RemoveContents(int fd, const QString& path, std::vector<char>& buffer, QString& err) {
  // A folder without write or search permission for its owner (a read-only folder) is opened up
  // first, so that its entries can go.
  struct stat self;
  if (::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(fd, (self.st_mode & 07777) | S_IRWXU);
  }
  Listing listing;
  if (const int rc = ReadFolder(fd, buffer, listing); rc != 0) {
    err = ErrorText(rc, path);
    return false;
  }
  for (const Listing::Entry& e : listing.entries) {
    const char* name = listing.Name(e);
    bool isFolder = e.type == DT_DIR;
    if (e.type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) isFolder = S_ISDIR(st.st_mode);
    }
    if (!isFolder) {
      if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
        err = ErrorText(errno, Common::JoinPath(path, NativeText::FromNative(name, e.length), kStyle));
        return false;
      }
      continue;
    }
    const QString childPath = Common::JoinPath(path, NativeText::FromNative(name, e.length), kStyle);
    Fd child(OpenSubFolder(fd, name));
    if (!child.valid() && errno == EACCES && MakeAccessible(fd, name)) child = Fd(OpenSubFolder(fd, name));
    if (!child.valid()) {
      err = ErrorText(errno, childPath);
      return false;
    }
    if (!RemoveContents(child.get(), childPath, buffer, err)) return false;
    child.Close();
    if (::unlinkat(fd, name, AT_REMOVEDIR) != 0) {
      err = ErrorText(errno, childPath);
      return false;
    }
  }
  return true;
}

}  // namespace

bool DRAVU_FileSystem::DeleteFolder(const QString& Path) {
  const QByteArray native = NativeText::ToNative(Path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0) {
    m_errDescription = ErrorText(errno, Path);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {  // a file, or a link (never followed)
    m_errDescription = ErrorText(ENOTDIR, Path);
    return false;
  }
  Fd folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid() && errno == EACCES &&
      ::chmod(native.constData(), (st.st_mode & 07777) | S_IRWXU) == 0) {
    folder = Fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!folder.valid()) {
    m_errDescription = ErrorText(errno, Path);
    return false;
  }
  std::vector<char> buffer(kDirBufferSize);
  QString err;
  if (!RemoveContents(folder.get(), Path, buffer, err)) {
    m_errDescription = err;
    return false;
  }
  folder.Close();
  if (::rmdir(native.constData()) != 0) {
    m_errDescription = ErrorText(errno, Path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Copying and creating

namespace {

// Copies everything from `in` to `out`, both at offset 0. Returns 0 or the errno of the failure;
// `readFailed` tells whether the failure was on the reading side.
int CopyData(int in, int out, std::uint64_t size, bool& readFailed) {
  readFailed = false;
  // The kernel's own copy first: it may share the blocks (reflink) or copy inside the kernel.
  bool useCopyRange = true;
  std::uint64_t done = 0;
  while (useCopyRange) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      // The size seen at open is copied: a file that grew meanwhile has a new time and size
      // now, so the next run copies it again. This saves the call that would answer 0.
      if (size > 0 && done >= size) return 0;
      continue;
    }
    if (n == 0) {
      // Some file systems answer 0 instead of an error for files they cannot copy this way.
      if (done == 0 && size > 0) break;
      return 0;
    }
    if (errno == EINTR) continue;
    if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      break;  // not offered between these file systems: fall back
    }
    readFailed = errno == EIO;
    return errno;
  }
  bool useSendFile = true;
  while (useSendFile) {
    const ssize_t n = ::sendfile(out, in, nullptr, 1u << 30);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (done == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    return errno;
  }
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return errno;
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += w;
    }
  }
}

// The process's file mode creation mask, read once: umask() can only be read by setting it, so
// it is set back at once, before any file is created.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Whether an unnamed file can be given a name: that goes through /proc/self/fd, which a
// chroot or a container may lack.
bool UnnamedFilesNameable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A hidden name, unique for the moment, for the temporary copy of `name` in its folder.
std::string TemporaryName(const QByteArray& name) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string temp = ".wexan.";
  temp.append(name.constData(), std::min<std::size_t>(static_cast<std::size_t>(name.size()), 200));
  temp += '.';
  for (int i = 0; i < 8; ++i) temp += kDigits[QRandomGenerator::global()->bounded(36)];
  return temp;
}

}  // namespace

bool DRAVU_FileSystem::CopyFile(const QString& FullPath, const QString& FileName, const QString& CopyPath) {
  // The temporary copy is made in the target's own folder, so that the rename stays on one file
  // system and replaces the target in one step. Opening that folder is also the test whether it
  // exists: only when it is missing is it created.
  const QByteArray folderNative = NativeText::ToNative(CopyPath);
  Fd folder(::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int folderErr = folder.valid() ? 0 : errno;
  if (!folder.valid() && !FolderExists(CopyPath)) {
    if (!CreateFolder(CopyPath)) return false;
    folder = Fd(::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folderErr = folder.valid() ? 0 : errno;
  }

  const QString source = Common::JoinPath(FullPath, FileName, kStyle);
  const QString target = Common::JoinPath(CopyPath, FileName, kStyle);
  const QByteArray sourceNative = NativeText::ToNative(source);
  const QByteArray name = NativeText::ToNative(FileName);
  auto fail = [this](int err, const QString& path) {
    m_errDescription = ErrorText(err, path);
    return false;
  };

  // The source is opened without following a link (a link answers ELOOP and is copied as a
  // link below) and without blocking (a FIFO would otherwise wait for a writer); what it is
  // comes from the open descriptor, so one query serves for the test and the copy.
  struct stat st;
  Fd in(::open(sourceNative.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.valid()) {
    if (::fstat(in.get(), &st) != 0) return fail(errno, source);
  } else {
    const int openErr = errno;
    if (::lstat(sourceNative.constData(), &st) != 0) return fail(errno, source);
    if (!S_ISLNK(st.st_mode)) return fail(openErr, source);
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR, source);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(EOPNOTSUPP, source);  // FIFOs would hang

  if (!folder.valid()) return fail(folderErr, target);
  const timespec times[2] = {st.st_atim, st.st_mtim};

  if (S_ISLNK(st.st_mode)) {
    // A link is copied as a link: its target text, never what it points to.
    std::vector<char> linkTarget(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n;
    for (;;) {
      n = ::readlink(sourceNative.constData(), linkTarget.data(), linkTarget.size());
      if (n < 0) return fail(errno, source);
      if (static_cast<std::size_t>(n) < linkTarget.size()) break;
      linkTarget.resize(linkTarget.size() * 2);
    }
    linkTarget[static_cast<std::size_t>(n)] = '\0';
    std::string temp;
    for (int attempt = 0;; ++attempt) {
      temp = TemporaryName(name);
      if (::symlinkat(linkTarget.data(), folder.get(), temp.c_str()) == 0) break;
      if (errno != EEXIST || attempt >= 100) return fail(errno, target);
    }
    if (::utimensat(folder.get(), temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::renameat(folder.get(), temp.c_str(), folder.get(), name.constData()) != 0) {
      const int err = errno;
      ::unlinkat(folder.get(), temp.c_str(), 0);
      return fail(err, target);
    }
    return true;
  }

  // Created with the source's permission bits where the umask leaves them whole, so that no
  // separate change of mode is needed; otherwise private first and set below.
  const mode_t mode = st.st_mode & 0777;
  const bool modeAtCreation = (mode & ProcessUmask()) == 0;
  const mode_t createMode = modeAtCreation ? mode : 0600;

  // The copy is written into an unnamed file of the target's folder (O_TMPFILE) and given a name
  // only when it is complete, so an interrupted copy leaves nothing behind at all. A file system
  // without unnamed files gets a hidden named temporary file instead.
  std::string temp;
  Fd out(UnnamedFilesNameable() ? ::openat(folder.get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, createMode)
                                : -1);
  const bool unnamed = out.valid();
  if (!unnamed) {
    for (int attempt = 0;; ++attempt) {
      temp = TemporaryName(name);
      out = Fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
      if (out.valid()) break;
      if (errno != EEXIST || attempt >= 100) return fail(errno, target);
    }
  }

  // Any failure from here on removes the temporary file; the previous target stays as it was.
  // No fsync: like rsync and cp, the copy relies on the file system's own write-back.
  bool readFailed = false;
  int err = CopyData(in.get(), out.get(), static_cast<std::uint64_t>(st.st_size), readFailed);
  QString errPath = readFailed ? source : target;
  // Permission bits only: set-user-ID, set-group-ID and sticky bits are not carried over, since
  // the copy belongs to whoever runs the backup.
  if (err == 0 && !modeAtCreation && ::fchmod(out.get(), mode) != 0) err = errno;
  if (err == 0 && ::futimens(out.get(), times) != 0) err = errno;
  if (err != 0) {
    out.Close();
    if (!unnamed) ::unlinkat(folder.get(), temp.c_str(), 0);
    return fail(err, errPath);
  }

  if (!unnamed) {
    err = out.Close();
    if (err == 0 && ::renameat(folder.get(), temp.c_str(), folder.get(), name.constData()) != 0) err = errno;
    if (err != 0) {
      ::unlinkat(folder.get(), temp.c_str(), 0);
      return fail(err, target);
    }
    return true;
  }

  // An unnamed file is named through its /proc link. Where the target does not exist yet it takes
  // the target's name directly; otherwise a hidden name first, which is then renamed over the
  // target in one step. The descriptor is closed after the naming, since closing it would free an
  // unnamed file: file systems that report write errors only on close (network ones) do not offer
  // unnamed files and take the named way above.
  char procPath[40];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", out.get());
  if (::linkat(AT_FDCWD, procPath, folder.get(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
    if (const int closeErr = out.Close(); closeErr != 0) return fail(closeErr, target);
    return true;
  }
  err = errno;
  if (err == EEXIST) {
    err = 0;
    for (int attempt = 0;; ++attempt) {
      temp = TemporaryName(name);
      if (::linkat(AT_FDCWD, procPath, folder.get(), temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || attempt >= 100) {
        err = errno;
        break;
      }
    }
    if (err == 0 && ::renameat(folder.get(), temp.c_str(), folder.get(), name.constData()) != 0) {
      err = errno;
      ::unlinkat(folder.get(), temp.c_str(), 0);
    }
  }
  const int closeErr = out.Close();
  if (err == 0) err = closeErr;
  if (err != 0) return fail(err, target);
  return true;
}

bool DRAVU_FileSystem::CreateFolder(const QString& strPath) {
  const std::optional<QStringList> levels = GetPathLevels(strPath, kStyle);
  if (!levels) return true;
  if (FolderExists(levels->back())) return true;
  qsizetype first = levels->size() - 1;  // the shallowest level to create
  while (first > 0 && !FolderExists(levels->at(first - 1))) --first;
  for (qsizetype i = first; i < levels->size(); ++i) {
    const QString& level = levels->at(i);
    if (::mkdir(NativeText::ToNative(level).constData(), 0777) != 0) {
      const int err = errno;
      if (err == EEXIST && FolderExists(level)) continue;  // made meanwhile by someone else
      m_errDescription = ErrorText(err, level);
      return false;
    }
  }
  return true;
}

std::optional<QStringList> DRAVU_FileSystem::GetPathLevels(const QString& path, PathStyle style) {
  const bool windows = Common::Resolve(style) == PathStyle::Windows;
  const QChar sep = Common::Separator(style);
  qsizetype n = 0;
  if (windows) {
    if (path.size() < 3) return std::nullopt;
    if (path.startsWith(QStringLiteral("\\\\"))) {
      const qsizetype at = path.indexOf(sep, 2);  // the backslash that ends the server name
      n = at < 0 ? 0 : at + 1;
    } else if (path.at(1) == u':' && path.at(2) == sep) {
      n = 3;
    } else {
      return std::nullopt;
    }
  } else {
    if (!path.startsWith(sep)) return std::nullopt;
    n = 1;
  }
  const QString root = path.left(n);
  QString rest = path.mid(n);
  if (rest.isEmpty()) return std::nullopt;
  if (rest.endsWith(sep)) rest.chop(1);

  QStringList levels;
  QString level = root;
  const QStringList pieces = rest.split(sep, Qt::KeepEmptyParts);
  levels.reserve(pieces.size());
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (i > 0) level += sep;
    level += pieces.at(i);
    levels.append(level);
  }
  return levels;
}

// ---------------------------------------------------------------------------------------------
// Folder times

void DRAVU_FileSystem::CopyFolderTime(const QString& strPath, const QString& strOrgPath) {
  const QByteArray target = NativeText::ToNative(strPath);
  struct stat source;
  struct stat dest;
  if (::lstat(NativeText::ToNative(strOrgPath).constData(), &source) != 0 || !S_ISDIR(source.st_mode)) return;
  if (::lstat(target.constData(), &dest) != 0 || !S_ISDIR(dest.st_mode)) return;
  // Linux offers no way to set a folder's creation (birth) time, so only the modification time
  // is transferred, to the nanosecond; the access time is left as it is. AT_SYMLINK_NOFOLLOW keeps
  // a link that took the folder's place meanwhile from being followed. The outcome is ignored.
  // A folder that already has the time is left alone: no write, no new change time.
  if (dest.st_mtim.tv_sec == source.st_mtim.tv_sec && dest.st_mtim.tv_nsec == source.st_mtim.tv_nsec) return;
  const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
  ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
}
