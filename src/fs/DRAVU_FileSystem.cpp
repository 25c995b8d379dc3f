#include "DRAVU_FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FailureText.h"
#include "FileCopy.h"
#include "FolderListing.h"
#include "NativeText.h"
#include "UniqueFd.h"

namespace {

constexpr PathStyle kStyle = PathStyle::Native;

// The failure texts of a deletion or a move into the history refused because another file system
// is mounted at (or below) the folder: followed by the path of the mount point.
const QString kMountedNotDeleted =
    QStringLiteral("別のファイルシステムがマウントされているため削除しません: ");
const QString kMountedNotMoved =
    QStringLiteral("別のファイルシステムがマウントされているため履歴へ移動しません: ");

int OpenRootFolder(const QString& path) {
  return ::open(NativeText::ToNative(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

// State of one scan; lives for one GetAllFiles, GetAllFileNames or GetAllFolders call.
struct DRAVU_FileSystem::Scan {
  Scan(const QString& rootFolder, FileInfoList& records, QStringList& unreadableFolders)
      : root(rootFolder), list(records), unreadable(unreadableFolders) {}

  QString root;
  FileInfoList& list;
  QStringList& unreadable;
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  // False for a names-only scan: files whose type the listing tells are not looked at.
  bool details = true;

  void Unreadable(const QString& path) {
    if (unreadable.isEmpty() || unreadable.back() != path) unreadable.append(path);
  }

  // Reads the folder open at `fd` (spelled `path`), noting it as unreadable when that fails.
  void Read(int fd, const QString& path, bool withDetails, FolderListing& listing) {
    if (ReadFolder(fd, withDetails, buffer, listing) != 0 || listing.statError != 0) Unreadable(path);
  }

  // Appends the files of the folder open at `fd` (spelled `path`), then, on request, of every
  // folder below it, depth first. True when at least one record was appended.
  bool Files(int fd, const QString& path, bool subFolders) {
    FolderListing listing;
    Read(fd, path, details, listing);

    std::vector<const FolderListing::Entry*> files;
    for (const FolderListing::Entry& e : listing.entries) {
      if (e.kind == FolderListing::Kind::File || e.kind == FolderListing::Kind::Link) files.push_back(&e);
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
      for (const FolderListing::Entry* e : files) {
        DRAVU_FileInfo& record = list[last++];
        if (&record != &list[first]) record.ShareFolderOf(list[first]);
        record.SetFileName(NativeText::FromNative(listing.Name(*e), e->length));
        if (details) {
          record.SetLastUpdate(DateTimes::FromUnixSeconds(e->mtimeSeconds));
          record.SetSize(e->size);
        }
      }
      found = true;
    }

    if (subFolders) {
      for (const FolderListing::Entry& e : listing.entries) {
        if (e.kind != FolderListing::Kind::Folder) continue;
        const QString childPath =
            Common::JoinPath(path, NativeText::FromNative(listing.Name(e), e.length), kStyle);
        UniqueFd child(OpenSubfolder(fd, listing.Name(e)));
        if (!child.Valid()) {
          if (errno != ENOENT) Unreadable(childPath);
          continue;
        }
        if (Files(child.Get(), childPath, true)) found = true;
      }
    }
    return found;
  }

  // Appends every subfolder of the folder open at `fd`, then, folder by folder, what lies below
  // each. True when the folder has at least one subfolder.
  bool Folders(int fd, const QString& path) {
    FolderListing listing;
    Read(fd, path, false, listing);

    std::vector<const FolderListing::Entry*> folders;
    for (const FolderListing::Entry& e : listing.entries) {
      if (e.kind == FolderListing::Kind::Folder) folders.push_back(&e);
    }
    if (folders.empty()) return false;

    std::size_t last = list.size();
    list.resize(last + folders.size());
    std::vector<QString> paths;
    paths.reserve(folders.size());
    for (const FolderListing::Entry* e : folders) {
      paths.push_back(Common::JoinPath(path, NativeText::FromNative(listing.Name(*e), e->length), kStyle));
      DRAVU_FileInfo& record = list[last++];
      record.SetFullPath(paths.back());
      record.SetRelativePath(Common::ToRelativePath(paths.back(), root, kStyle));
    }
    for (std::size_t k = 0; k < folders.size(); ++k) {
      UniqueFd child(OpenSubfolder(fd, listing.Name(*folders[k])));
      if (!child.Valid()) {
        if (errno != ENOENT) Unreadable(paths[k]);
        continue;
      }
      Folders(child.Get(), paths[k]);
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
  UniqueFd root(BeginScan(SearchFolder));
  if (!root.Valid()) return false;
  Scan scan{m_rootFolder, arrFile, m_unreadable};
  scan.details = details;
  return scan.Files(root.Get(), SearchFolder, NeedsSubFolder);
}

bool DRAVU_FileSystem::GetAllFolders(const QString& SearchFolder, FileInfoList& arrFolder) {
  UniqueFd root(BeginScan(SearchFolder));
  if (!root.Valid()) return false;
  Scan scan{m_rootFolder, arrFolder, m_unreadable};
  return scan.Folders(root.Get(), SearchFolder);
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

bool DRAVU_FileSystem::FileExists(const QString& FileName) const {
  return TestFile(FileName) == PathState::Exists;
}

bool DRAVU_FileSystem::FolderExists(const QString& Path) const {
  return TestFolder(Path) == PathState::Exists;
}

// ---------------------------------------------------------------------------------------------
// Deleting

namespace {

// The folder that holds `path` (opened by path) and the last name of `path`, for the operations
// that work on an entry of an open folder; an invalid descriptor with errno when the folder
// cannot be opened.
struct ParentAndName {
  UniqueFd parent;
  std::string name;
};
ParentAndName SplitPath(const QString& path) {
  QByteArray native = NativeText::ToNative(path);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  const qsizetype slash = native.lastIndexOf('/');
  ParentAndName result;
  result.name = native.mid(slash + 1).toStdString();
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
  result.parent.Reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return result;
}

// unlinkat(folder, name, 0), the file held open (O_PATH) across its removal and handed to `late`
// when given, so that its blocks are freed there rather than here. 0 or the errno.
int UnlinkFile(int folder, const char* name, LateClose* late) {
  filecopy::HeldFile held;
  if (late != nullptr) held = filecopy::HoldAcrossRemoval(folder, name);
  if (::unlinkat(folder, name, 0) != 0) return errno;
  if (late != nullptr) late->Add(std::move(held));
  return 0;
}

// unlinkat(folder, name, flags), a file as UnlinkFile removes it. When that is refused for want of
// write permission on a folder the user owns (a read-only folder, as earlier copies with cp -a
// leave them), the folder is opened up for the one removal and given its mode back. 0 or the
// errno.
int RemoveEntry(int folder, const char* name, int flags, LateClose* late = nullptr) {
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
                    MountsLeft& mounts) {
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
    if (!RemoveContents(child.Get(), childPath, buffer, err, late, mounts)) return false;
    child.Reset();
    if (mounts.count != mountsBefore) continue;  // it holds a mount point: it stays
    if (::unlinkat(fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      err = ErrorText(errno, childPath);
      return false;
    }
  }
  return true;
}

// Removes the folder `name` of the folder open at `parent` with everything in it (spelled `path`
// in failure texts). ENOENT in `*gone` tells that there was nothing to remove. Files are freed as
// UnlinkFile frees them. A folder that is, or holds, a mount point of another file system is not
// removed (what lies around the mount point is): that fails, the text naming the mount point.
bool RemoveFolder(int parent, const char* name, const QString& path, QString& err, bool* gone = nullptr,
                  LateClose* late = nullptr) {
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
  if (!RemoveContents(folder.Get(), path, buffer, err, late, mounts)) return false;
  folder.Reset();
  if (mounts.count > 0) {
    err = kMountedNotDeleted + mounts.first;
    return false;
  }
  if (const int rc = RemoveEntry(parent, name, AT_REMOVEDIR); rc != 0) {
    if (gone != nullptr) *gone = rc == ENOENT;
    err = ErrorText(rc, path);
    return false;
  }
  return true;
}

// True, with the path of the first one in `found`, when another file system is mounted on the
// folder `name` of the folder open at `parent` (spelled `path`) or on a folder at any depth below
// it. A folder that cannot be opened or read is taken as holding none.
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

}  // namespace

bool DRAVU_FileSystem::DeleteFile(const QString& FileName) {
  // unlink removes a link itself and ignores the file's own permission bits, as a forced delete
  // must; a read-only folder of the user's own is opened up for it.
  ParentAndName entry = SplitPath(FileName);
  const int rc = entry.parent.Valid() ? RemoveEntry(entry.parent.Get(), entry.name.c_str(), 0) : errno;
  if (rc == 0) return true;
  m_errDescription = ErrorText(rc, FileName);
  return false;
}

bool DRAVU_FileSystem::DeleteFolder(const QString& Path) {
  ParentAndName entry = SplitPath(Path);
  if (!entry.parent.Valid()) {
    m_errDescription = ErrorText(errno, Path);
    return false;
  }
  QString err;
  if (RemoveFolder(entry.parent.Get(), entry.name.c_str(), Path, err)) return true;
  m_errDescription = err;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Copying and creating

bool DRAVU_FileSystem::CopyFile(const QString& FullPath, const QString& FileName, const QString& CopyPath) {
  // Opening the destination folder is also the test whether it exists: only when it is missing is
  // it created. The folder and the source's folder are opened by path, links followed.
  const QByteArray folderNative = NativeText::ToNative(CopyPath);
  UniqueFd folder(::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int folderErr = folder.Valid() ? 0 : errno;
  if (!folder.Valid() && !FolderExists(CopyPath)) {
    if (!CreateFolder(CopyPath)) return false;
    folder.Reset(::open(folderNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folderErr = folder.Valid() ? 0 : errno;
  }

  const QString source = Common::JoinPath(FullPath, FileName, kStyle);
  const QString target = Common::JoinPath(CopyPath, FileName, kStyle);
  const std::string name = NativeText::ToNative(FileName).toStdString();
  UniqueFd sourceFolder(
      ::open(NativeText::ToNative(FullPath.isEmpty() ? QStringLiteral(".") : FullPath).constData(),
             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!sourceFolder.Valid()) {
    m_errDescription = ErrorText(errno, source);
    return false;
  }
  filecopy::OpenedSource opened;
  filecopy::Outcome outcome = filecopy::OpenSource(sourceFolder.Get(), name.c_str(), opened);
  if (outcome.err == 0 && !folder.Valid()) outcome = {folderErr};
  if (outcome.err == 0) {
    outcome = filecopy::Place(sourceFolder.Get(), name.c_str(), opened, folder.Get(), name.c_str(),
                              filecopy::Naming::Replace);
  }
  if (outcome.err == 0) return true;
  m_errDescription = ErrorText(outcome.err, outcome.sourceSide ? source : target);
  return false;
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

// ---------------------------------------------------------------------------------------------
// Operations inside open folder trees

namespace {

// True for the errors that say a level of a path is not a real folder (missing, a file, a link).
bool NotAFolderOnTheWay(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

}  // namespace

QString DRAVU_FileSystem::FolderFailure(const FolderTree& tree, std::string_view folder, int err) {
  const std::string level = tree.FailingLevel(folder, err);
  m_errDescription = ErrorText(err, tree.FullPath(level));
  return m_errDescription;
}

bool DRAVU_FileSystem::OpenTree(FolderTree& tree, const QString& root) {
  const int err = tree.Open(root);
  if (err == 0) return true;
  m_errDescription = ErrorText(err, root);
  return false;
}

bool DRAVU_FileSystem::SameEntryIn(const FolderTree& tree, std::string_view folder, std::string_view a,
                                   std::string_view b) const {
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) return false;
  const std::string first(a);
  const std::string second(b);
  struct stat one;
  struct stat two;
  return ::fstatat(dir.Get(), first.c_str(), &one, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstatat(dir.Get(), second.c_str(), &two, AT_SYMLINK_NOFOLLOW) == 0 && IsSameEntry(one, two);
}

DRAVU_FileSystem::PathState DRAVU_FileSystem::TestEntryIn(const FolderTree& tree, std::string_view folder,
                                                          std::string_view name, FolderListing::Kind* kind,
                                                          QString* why) const {
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) {
    if (NotAFolderOnTheWay(errno)) return PathState::Missing;
    if (why != nullptr) *why = ErrorText(errno, tree.FullPath(folder));
    return PathState::Unknown;
  }
  struct stat st;
  const std::string entry(name);
  if (::fstatat(dir.Get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
    if (why != nullptr) *why = ErrorText(errno, tree.FullPath(FolderTree::Join(folder, name)));
    return PathState::Unknown;
  }
  if (kind != nullptr) *kind = KindOfMode(st.st_mode);
  return PathState::Exists;
}

namespace {

// Makes `open` hold `folder`: what it held of another folder goes.
void Hold(DRAVU_FileSystem::OpenFolders& open, std::string_view folder) {
  if (open.path == folder) return;
  open.path.assign(folder);
  open.source.Reset();
  open.destination.Reset();
}

}  // namespace

int DRAVU_FileSystem::SourceFolderOf(const FolderTree& source, std::string_view folder, OpenFolders* open,
                                     UniqueFd& own) {
  if (open == nullptr) {
    own = source.OpenFolder(folder);
    return own.Get();
  }
  Hold(*open, folder);
  if (!open->source.Valid()) open->source = source.OpenFolder(folder);
  return open->source.Get();
}

int DRAVU_FileSystem::DestinationFolderOf(const FolderTree& destination, std::string_view folder,
                                          OpenFolders* open, UniqueFd& own, std::string& failedLevel) {
  if (open == nullptr) {
    own = destination.OpenOrCreateFolder(folder, failedLevel);
    return own.Get();
  }
  Hold(*open, folder);
  if (!open->destination.Valid()) open->destination = destination.OpenOrCreateFolder(folder, failedLevel);
  return open->destination.Get();
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::CopyBetween(const FolderTree& source, std::string_view folder,
                                                           std::string_view name, const FolderTree& destination,
                                                           filecopy::Naming naming, OpenFolders* open) {
  const std::string entry(name);
  UniqueFd ownSource;
  const int sourceFolder = SourceFolderOf(source, folder, open, ownSource);
  if (sourceFolder < 0) {
    // A source folder that went away, or that a link replaced, no longer holds the file listed.
    if (NotAFolderOnTheWay(errno)) return CopyResult::SourceGone;
    m_errDescription = ErrorText(errno, source.FullPath(folder));
    return CopyResult::Failed;
  }
  filecopy::OpenedSource opened;
  filecopy::Outcome outcome = filecopy::OpenSource(sourceFolder, entry.c_str(), opened);
  if (outcome.sourceGone) return CopyResult::SourceGone;
  if (outcome.err != 0) {
    m_errDescription = ErrorText(outcome.err, source.FullPath(FolderTree::Join(folder, name)));
    return CopyResult::Failed;
  }
  std::string failedLevel;
  UniqueFd ownDestination;
  const int destFolder = DestinationFolderOf(destination, folder, open, ownDestination, failedLevel);
  if (destFolder < 0) {
    m_errDescription = ErrorText(errno, destination.FullPath(failedLevel));
    return CopyResult::Failed;
  }
  filecopy::HeldFile replaced;
  outcome = filecopy::Place(sourceFolder, entry.c_str(), opened, destFolder, entry.c_str(), naming,
                            destination.SyncEachFile(), &replaced);
  m_late.Add(std::move(replaced));
  return Named(outcome, naming, source, destination, FolderTree::Join(folder, name));
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::Named(const filecopy::Outcome& outcome, filecopy::Naming naming,
                                                     const FolderTree& source, const FolderTree& destination,
                                                     std::string_view path) {
  if (outcome.err == 0) return CopyResult::Copied;
  if (outcome.err == EEXIST && !outcome.sourceSide && naming == filecopy::Naming::NeverReplace) {
    m_errDescription = ErrorText(EEXIST, destination.FullPath(path));
    return CopyResult::Exists;
  }
  m_errDescription = ErrorText(outcome.err, outcome.sourceSide ? source.FullPath(path) : destination.FullPath(path));
  return CopyResult::Failed;
}

bool DRAVU_FileSystem::PrepareCopy(const FolderTree& source, std::string_view folder, std::string_view name,
                                   const FolderTree& destination, std::string_view madeIn, PreparedCopy& copy,
                                   bool replaces) {
  // Three descriptors wait with the copy for its turn: the copy, its source and its folder.
  DescriptorShare share = DescriptorBudget::Process().TryTake(3);
  if (!share) return false;
  UniqueFd sourceFolder = source.OpenFolder(folder);
  if (!sourceFolder.Valid()) return false;
  const std::string entry(name);
  filecopy::OpenedSource opened;
  if (filecopy::OpenSource(sourceFolder.Get(), entry.c_str(), opened).err != 0) return false;
  sourceFolder.Reset();
  UniqueFd destFolder = destination.OpenFolder(madeIn);
  if (!destFolder.Valid()) return false;
  filecopy::UnnamedCopy made;
  bool offered = false;
  if (filecopy::PrepareUnnamed(opened, destFolder.Get(), made, offered).err != 0 || !offered) return false;
  // Only started, not waited for: where the data do not make it, the write-back reports it as it
  // would have without this.
  if (replaces) (void)::sync_file_range(made.fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  copy.m_share = std::move(share);
  copy.m_fd = std::move(made.fd);
  copy.m_source = std::move(opened.fd);
  copy.m_size = opened.st.st_size;
  copy.m_time = opened.st.st_mtim;
  if (madeIn == folder) copy.m_folder = std::move(destFolder);
  return true;
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::PlacePrepared(PreparedCopy& copy, const FolderTree& source,
                                                             std::string_view folder, std::string_view name,
                                                             const FolderTree& destination, filecopy::Naming naming,
                                                             OpenFolders* open) {
  PreparedCopy spent = std::move(copy);
  filecopy::UnnamedCopy made{std::move(spent.m_fd)};
  // Deleted, or replaced by a rename, the source file has no name left; changed in place, it has
  // another size or time. (Moved elsewhere it is taken as it was.)
  struct stat now {};
  const bool same = ::fstat(spent.m_source.Get(), &now) == 0 && now.st_nlink > 0 &&
                    now.st_size == spent.m_size && now.st_mtim.tv_sec == spent.m_time.tv_sec &&
                    now.st_mtim.tv_nsec == spent.m_time.tv_nsec;
  spent.m_source.Reset();
  if (!same) {
    made.fd.Reset();
    return CopyBetween(source, folder, name, destination, naming, open);
  }
  // The folder the copy was made in, when that is its own, serves the callers that hold none.
  if (open != nullptr && spent.m_folder.Valid()) {
    Hold(*open, folder);
    if (!open->destination.Valid()) open->destination = std::move(spent.m_folder);
  }
  UniqueFd ownDestination = std::move(spent.m_folder);
  int destFolder = ownDestination.Get();
  if (destFolder < 0 || open != nullptr) {
    std::string failedLevel;
    destFolder = DestinationFolderOf(destination, folder, open, ownDestination, failedLevel);
    if (destFolder < 0) {
      m_errDescription = ErrorText(errno, destination.FullPath(failedLevel));
      return CopyResult::Failed;
    }
  }
  const std::string entry(name);
  filecopy::HeldFile replaced;
  const filecopy::Outcome outcome = filecopy::NameUnnamed(made, destFolder, entry.c_str(), naming, &replaced);
  m_late.Add(std::move(replaced));
  if (outcome.err == EXDEV) return CopyBetween(source, folder, name, destination, naming, open);
  return Named(outcome, naming, source, destination, FolderTree::Join(folder, name));
}

UniqueFd DRAVU_FileSystem::OpenForDeletion(const FolderTree& tree, std::string_view folder, DeleteResult& failure) {
  UniqueFd dir = tree.OpenFolder(folder);
  if (dir.Valid()) return dir;
  if (errno == ENOENT) {
    failure = DeleteResult::Gone;
  } else {
    FolderFailure(tree, folder, errno);
    failure = DeleteResult::Failed;
  }
  return dir;
}

DRAVU_FileSystem::DeleteResult DRAVU_FileSystem::DeleteFileIn(const FolderTree& tree, std::string_view folder,
                                                              std::string_view name) {
  DeleteResult failure = DeleteResult::Failed;
  const UniqueFd dir = OpenForDeletion(tree, folder, failure);
  if (!dir.Valid()) return failure;
  const std::string entry(name);
  const int rc = RemoveEntry(dir.Get(), entry.c_str(), 0, &m_late);
  if (rc == 0) return DeleteResult::Deleted;
  if (rc == ENOENT) return DeleteResult::Gone;
  m_errDescription = ErrorText(rc, tree.FullPath(FolderTree::Join(folder, name)));
  return DeleteResult::Failed;
}

DRAVU_FileSystem::DeleteResult DRAVU_FileSystem::DeleteFolderIn(const FolderTree& tree,
                                                                std::string_view folder,
                                                                std::string_view name) {
  DeleteResult failure = DeleteResult::Failed;
  const UniqueFd dir = OpenForDeletion(tree, folder, failure);
  if (!dir.Valid()) return failure;
  const std::string entry(name);
  QString err;
  bool gone = false;
  if (RemoveFolder(dir.Get(), entry.c_str(), tree.FullPath(FolderTree::Join(folder, name)), err, &gone, &m_late)) {
    return DeleteResult::Deleted;
  }
  if (gone) return DeleteResult::Gone;
  m_errDescription = err;
  return DeleteResult::Failed;
}

bool DRAVU_FileSystem::RenameIn(const FolderTree& tree, std::string_view folder, std::string_view from,
                                std::string_view to) {
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) {
    FolderFailure(tree, folder, errno);
    return false;
  }
  const std::string oldName(from);
  const std::string newName(to);
  if (::renameat(dir.Get(), oldName.c_str(), dir.Get(), newName.c_str()) == 0) return true;
  m_errDescription = ErrorText(errno, tree.FullPath(FolderTree::Join(folder, from)));
  return false;
}

bool DRAVU_FileSystem::RemoveLeftoverIn(int folderFd, std::string_view name) {
  if (!filecopy::IsTemporaryName(name)) return false;
  const std::string entry(name);
  struct stat st;
  if (::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  return ::unlinkat(folderFd, entry.c_str(), 0) == 0;
}

bool DRAVU_FileSystem::IsLeftoverName(std::string_view name) { return filecopy::IsTemporaryName(name); }

DRAVU_FileSystem::TimeResult DRAVU_FileSystem::CopyFolderTimeIn(const FolderTree& destination,
                                                                const FolderTree& source, std::string_view folder,
                                                                QString& failure) {
  // A folder that is no longer a real folder on either side has no time to take or give; any
  // other reason the time cannot be set (no descriptor left, no permission) is a failure.
  UniqueFd dest = destination.OpenFolder(folder);
  if (!dest.Valid()) {
    if (NotAFolderOnTheWay(errno)) return TimeResult::Gone;
    failure = ErrorText(errno, destination.FullPath(folder));
    return TimeResult::Failed;
  }
  // The source folder's time is read without reading the folder: it may have become unreadable
  // since the walk, which reported that already.
  UniqueFd from = source.OpenFolderPath(folder);
  if (!from.Valid()) {
    if (NotAFolderOnTheWay(errno)) return TimeResult::Gone;
    failure = ErrorText(errno, source.FullPath(folder));
    return TimeResult::Failed;
  }
  struct stat sourceStat;
  struct stat destStat;
  if (::fstat(from.Get(), &sourceStat) != 0) {
    failure = ErrorText(errno, source.FullPath(folder));
    return TimeResult::Failed;
  }
  if (::fstat(dest.Get(), &destStat) != 0) {
    failure = ErrorText(errno, destination.FullPath(folder));
    return TimeResult::Failed;
  }
  // As CopyFolderTime: the modification time only, to the nanosecond, and only when it differs.
  if (destStat.st_mtim.tv_sec == sourceStat.st_mtim.tv_sec &&
      destStat.st_mtim.tv_nsec == sourceStat.st_mtim.tv_nsec) {
    return TimeResult::Unchanged;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
  if (::futimens(dest.Get(), times) == 0) return TimeResult::Set;
  failure = ErrorText(errno, destination.FullPath(folder));
  return TimeResult::Failed;
}

DRAVU_FileSystem::MoveResult DRAVU_FileSystem::MoveToHistoryIn(const FolderTree& tree,
                                                               std::string_view folder, std::string_view name,
                                                               const FolderTree& history,
                                                               std::string_view into) {
  UniqueFd from = tree.OpenFolder(folder);
  if (!from.Valid()) {
    if (errno == ENOENT) return MoveResult::Gone;
    FolderFailure(tree, folder, errno);
    return MoveResult::Failed;
  }
  const std::string entry(name);
  const QString sourcePath = tree.FullPath(FolderTree::Join(folder, name));
  struct stat st;
  if (::fstatat(from.Get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return MoveResult::Gone;
    m_errDescription = ErrorText(errno, sourcePath);
    return MoveResult::Failed;
  }
  // A folder is moved whole (a rename carries whatever is mounted below it along) or copied:
  // either way another file system's files would go into the history, so neither is done.
  if (S_ISDIR(st.st_mode)) {
    FolderReadBuffer buffer = MakeFolderReadBuffer();
    QString mountPoint;
    if (HoldsMountPoint(from.Get(), entry.c_str(), sourcePath, buffer, mountPoint)) {
      m_errDescription = kMountedNotMoved + mountPoint;
      return MoveResult::Failed;
    }
  }
  const std::string targetFolder = FolderTree::Join(into, folder);
  std::string failedLevel;
  UniqueFd to = history.OpenOrCreateFolder(targetFolder, failedLevel);
  if (!to.Valid()) {
    m_errDescription = ErrorText(errno, history.FullPath(failedLevel));
    return MoveResult::Failed;
  }
  const QString targetPath = history.FullPath(FolderTree::Join(targetFolder, name));
  struct stat existing;
  if (::fstatat(to.Get(), entry.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // A folder whose entries went first (each on its own) is there already: the rest joins it.
    if (S_ISDIR(st.st_mode) && S_ISDIR(existing.st_mode)) {
      return MergeIntoHistory(tree, folder, name, st, history, into, to.Get());
    }
    m_errDescription = ErrorText(EEXIST, targetPath);
    return MoveResult::Failed;
  }
  if (::renameat2(from.Get(), entry.c_str(), to.Get(), entry.c_str(), RENAME_NOREPLACE) == 0) {
    return MoveResult::Moved;
  }
  if (errno == ENOENT) return MoveResult::Gone;
  if (errno != EXDEV) {
    m_errDescription = ErrorText(errno, errno == EEXIST ? targetPath : sourcePath);
    return MoveResult::Failed;
  }
  // Another file system: the copy is made whole and synced first, the folder entry that names it
  // too, and only then is the original removed.
  if (!CopyForMove(from.Get(), entry.c_str(), st, to.Get(), sourcePath, targetPath)) {
    return MoveResult::Failed;
  }
  if (::fsync(to.Get()) != 0) {
    m_errDescription = ErrorText(errno, history.FullPath(targetFolder));
    return MoveResult::Failed;
  }
  const DeleteResult removed =
      S_ISDIR(st.st_mode) ? DeleteFolderIn(tree, folder, name) : DeleteFileIn(tree, folder, name);
  return removed == DeleteResult::Failed ? MoveResult::Failed : MoveResult::Moved;
}

DRAVU_FileSystem::MoveResult DRAVU_FileSystem::MergeIntoHistory(const FolderTree& tree,
                                                                std::string_view folder,
                                                                std::string_view name, const struct stat& st,
                                                                const FolderTree& history,
                                                                std::string_view into, int targetParent) {
  const std::string inner = FolderTree::Join(folder, name);
  UniqueFd source = tree.OpenFolder(inner);
  if (!source.Valid()) {
    m_errDescription = ErrorText(errno, tree.FullPath(inner));
    return MoveResult::Failed;
  }
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  if (const int err = ReadFolder(source.Get(), false, buffer, listing); err != 0) {
    m_errDescription = ErrorText(err, tree.FullPath(inner));
    return MoveResult::Failed;
  }
  for (const FolderListing::Entry& e : listing.entries) {
    if (MoveToHistoryIn(tree, inner, listing.View(e), history, into) == MoveResult::Failed) {
      return MoveResult::Failed;
    }
  }
  const std::string entry(name);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(targetParent, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return DeleteFolderIn(tree, folder, name) == DeleteResult::Failed ? MoveResult::Failed : MoveResult::Moved;
}

bool DRAVU_FileSystem::CopyForMove(int from, const char* name, const struct stat& st, int to,
                                   const QString& sourcePath, const QString& targetPath) {
  if (!S_ISDIR(st.st_mode)) {
    filecopy::OpenedSource opened;
    filecopy::Outcome outcome = filecopy::OpenSource(from, name, opened);
    if (outcome.err == 0) {
      outcome = filecopy::Place(from, name, opened, to, name, filecopy::Naming::NeverReplace, /*sync=*/true);
    }
    if (outcome.err == 0) return true;
    // What the program never copies stays out of the history, as it stays out of the mirror.
    if (outcome.err == EOPNOTSUPP && outcome.sourceSide) return true;
    m_errDescription = ErrorText(outcome.err, outcome.sourceSide ? sourcePath : targetPath);
    return false;
  }
  UniqueFd source(OpenSubfolder(from, name));
  if (!source.Valid()) {
    m_errDescription = ErrorText(errno, sourcePath);
    return false;
  }
  if (IsMountPoint(from, source.Get())) {
    m_errDescription = kMountedNotMoved + sourcePath;
    return false;
  }
  if (::mkdirat(to, name, 0700) != 0) {
    m_errDescription = ErrorText(errno, targetPath);
    return false;
  }
  UniqueFd target(OpenSubfolder(to, name));
  if (!target.Valid()) {
    m_errDescription = ErrorText(errno, targetPath);
    return false;
  }
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  if (const int err = ReadFolder(source.Get(), false, buffer, listing); err != 0) {
    m_errDescription = ErrorText(err, sourcePath);
    return false;
  }
  for (const FolderListing::Entry& e : listing.entries) {
    struct stat child;
    if (::fstatat(source.Get(), listing.Name(e), &child, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      m_errDescription = ErrorText(
          errno, Common::JoinPath(sourcePath, NativeText::FromNative(listing.View(e).data(), e.length)));
      return false;
    }
    const QString childName = NativeText::FromNative(listing.View(e).data(), e.length);
    if (!CopyForMove(source.Get(), listing.Name(e), child, target.Get(),
                     Common::JoinPath(sourcePath, childName), Common::JoinPath(targetPath, childName))) {
      return false;
    }
  }
  // The folder gets the original's permission bits and times once its entries are in it.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(target.Get(), st.st_mode & 0777) != 0 || ::futimens(target.Get(), times) != 0 ||
      ::fsync(target.Get()) != 0) {
    m_errDescription = ErrorText(errno, targetPath);
    return false;
  }
  return true;
}
