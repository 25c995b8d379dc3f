#include "DRAVU_FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FailureText.h"
#include "FileCopy.h"
#include "FolderListing.h"
#include "HistoryMove.h"
#include "TreeRemoval.h"
#include "NativeText.h"
#include "UniqueFd.h"

namespace {

constexpr PathStyle kStyle = PathStyle::Native;

int OpenRootFolder(const QString& path) {
  return ::open(NativeText::ToNative(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

// State of one scan; lives for one GetAllFiles or GetAllFolders call.
struct DRAVU_FileSystem::Scan {
  Scan(const QString& rootFolder, FileInfoList& records) : root(rootFolder), list(records) {}

  QString root;
  FileInfoList& list;
  FolderReadBuffer buffer = MakeFolderReadBuffer();

  // Appends the files of the folder open at `fd` (spelled `path`), then, on request, of every
  // folder below it, depth first. True when at least one record was appended.
  bool Files(int fd, const QString& path, bool subFolders) {
    FolderListing listing;
    ReadFolder(fd, true, buffer, listing);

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
        record.SetLastUpdate(DateTimes::FromUnixSeconds(e->mtimeSeconds));
        record.SetSize(e->size);
      }
      found = true;
    }

    if (subFolders) {
      for (const FolderListing::Entry& e : listing.entries) {
        if (e.kind != FolderListing::Kind::Folder) continue;
        const QString childPath =
            Common::JoinPath(path, NativeText::FromNative(listing.Name(e), e.length), kStyle);
        UniqueFd child(OpenSubfolder(fd, listing.Name(e)));
        if (child.Valid() && Files(child.Get(), childPath, true)) found = true;
      }
    }
    return found;
  }

  // Appends every subfolder of the folder open at `fd`, then, folder by folder, what lies below
  // each. True when the folder has at least one subfolder.
  bool Folders(int fd, const QString& path) {
    FolderListing listing;
    ReadFolder(fd, false, buffer, listing);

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
      if (child.Valid()) Folders(child.Get(), paths[k]);
    }
    return true;
  }
};

int DRAVU_FileSystem::BeginScan(const QString& SearchFolder) {
  m_rootFolder = SearchFolder;
  return OpenRootFolder(SearchFolder);
}

bool DRAVU_FileSystem::GetAllFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile) {
  UniqueFd root(BeginScan(SearchFolder));
  if (!root.Valid()) return false;
  Scan scan{m_rootFolder, arrFile};
  return scan.Files(root.Get(), SearchFolder, NeedsSubFolder);
}

bool DRAVU_FileSystem::GetAllFolders(const QString& SearchFolder, FileInfoList& arrFolder) {
  UniqueFd root(BeginScan(SearchFolder));
  if (!root.Valid()) return false;
  Scan scan{m_rootFolder, arrFolder};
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

bool DRAVU_FileSystem::FileExists(const QString& FileName) const {
  struct stat st;
  return ::lstat(NativeText::ToNative(FileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DRAVU_FileSystem::FolderExists(const QString& Path) const {
  // Follows a link: a pattern's root may be a linked folder. Scans never descend through links.
  struct stat st;
  return ::stat(NativeText::ToNative(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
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

}  // namespace

bool DRAVU_FileSystem::DeleteFile(const QString& FileName) {
  // unlink removes a link itself and ignores the file's own permission bits, as a forced delete
  // must; a read-only folder of the user's own is opened up for it.
  ParentAndName entry = SplitPath(FileName);
  const int rc = entry.parent.Valid() ? removal::RemoveEntry(entry.parent.Get(), entry.name.c_str(), 0) : errno;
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
  if (removal::RemoveFolder(entry.parent.Get(), entry.name.c_str(), Path, err)) return true;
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
  if (destFolder < 0) return FolderFailure(destination, failedLevel, errno);
  filecopy::HeldFile replaced;
  m_lastCopyBytes = opened.st.st_size > 0 ? static_cast<std::uint64_t>(opened.st.st_size) : 0;
  outcome = filecopy::Place(sourceFolder, entry.c_str(), opened, destFolder, entry.c_str(), naming,
                            destination.SyncEachFile(), &replaced, &destination.RenamesNoReplace());
  m_late.Add(std::move(replaced));
  const std::string path = FolderTree::Join(folder, name);
  return Named(outcome, naming, source, path, destination, path);
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::CopyEntryTo(const FolderTree& source, std::string_view folder,
                                                           std::string_view name, const FolderTree& target,
                                                           std::string_view toFolder, std::string_view toName,
                                                           filecopy::Naming naming) {
  const std::string from = FolderTree::Join(folder, name);
  const std::string to = FolderTree::Join(toFolder, toName);
  // Both ends are entries of their trees, never a folder reached through "..": the names reach
  // the kernel as they are.
  if (name.empty() || toName.empty() || !FolderTree::IsRelativePath(from) ||
      !FolderTree::IsRelativePath(to)) {
    m_errDescription =
        ErrorText(EINVAL, FolderTree::IsRelativePath(from) && !name.empty() ? target.FullPath(to)
                                                                            : source.FullPath(from));
    return CopyResult::Failed;
  }
  UniqueFd sourceFolder = source.OpenFolder(folder);
  if (!sourceFolder.Valid()) {
    if (NotAFolderOnTheWay(errno)) return CopyResult::SourceGone;
    m_errDescription = ErrorText(errno, source.FullPath(folder));
    return CopyResult::Failed;
  }
  const std::string entry(name);
  filecopy::OpenedSource opened;
  filecopy::Outcome outcome = filecopy::OpenSource(sourceFolder.Get(), entry.c_str(), opened);
  if (outcome.sourceGone) return CopyResult::SourceGone;
  if (outcome.err != 0) {
    m_errDescription = ErrorText(outcome.err, source.FullPath(from));
    return CopyResult::Failed;
  }
  std::string failedLevel;
  UniqueFd targetFolder = target.OpenOrCreateFolder(toFolder, failedLevel);
  if (!targetFolder.Valid()) {
    m_errDescription = ErrorText(errno, target.FullPath(failedLevel));
    return CopyResult::Failed;
  }
  const std::string targetName(toName);
  filecopy::HeldFile replaced;
  outcome = filecopy::Place(sourceFolder.Get(), entry.c_str(), opened, targetFolder.Get(), targetName.c_str(), naming,
                            target.SyncEachFile(), &replaced, &target.RenamesNoReplace());
  m_late.Add(std::move(replaced));
  return Named(outcome, naming, source, from, target, to);
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::FolderFailure(const FolderTree& destination,
                                                             const std::string& failedLevel, int err) {
  m_failedFolder = failedLevel;
  m_errDescription = ErrorText(err, destination.FullPath(failedLevel));
  return CopyResult::FolderFailed;
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::Named(const filecopy::Outcome& outcome, filecopy::Naming naming,
                                                     const FolderTree& source, std::string_view sourcePath,
                                                     const FolderTree& destination, std::string_view destPath) {
  if (outcome.err == 0) return CopyResult::Copied;
  if (outcome.err == EEXIST && !outcome.sourceSide && naming == filecopy::Naming::NeverReplace) {
    m_errDescription = ErrorText(EEXIST, destination.FullPath(destPath));
    return CopyResult::Exists;
  }
  m_errDescription =
      ErrorText(outcome.err, outcome.sourceSide ? source.FullPath(sourcePath) : destination.FullPath(destPath));
  return CopyResult::Failed;
}

namespace {

// The folder `path` of `tree`, from `held` when it holds that one (opened into it when it holds
// another), or opened into `own` when nothing is held.
int AheadFolder(const FolderTree& tree, std::string_view path, std::string* heldPath, UniqueFd* held, UniqueFd& own) {
  if (held == nullptr) {
    own = tree.OpenFolder(path);
    return own.Get();
  }
  if (*heldPath != path || !held->Valid()) {
    heldPath->assign(path);
    *held = tree.OpenFolder(path);
  }
  return held->Get();
}

}  // namespace

bool DRAVU_FileSystem::PrepareCopy(const FolderTree& source, std::string_view folder, std::string_view name,
                                   const FolderTree& destination, std::string_view madeIn, PreparedCopy& copy,
                                   AheadFolders* held, bool named,
                                   const std::function<FolderAhead()>& makeFolder) {
  // The folders are held where the budget has room for them.
  if (held != nullptr && !held->share) held->share = DescriptorBudget::Process().TryTake(2);
  if (held != nullptr && !held->share) held = nullptr;
  // Two descriptors wait with the copy for its turn, the copy and its source; a third, its
  // folder, where no folders are held.
  DescriptorShare share = DescriptorBudget::Process().TryTake(held != nullptr ? 2 : 3);
  if (!share) return false;
  UniqueFd ownSource;
  const int sourceFolder = AheadFolder(source, folder, held != nullptr ? &held->sourcePath : nullptr,
                                       held != nullptr ? &held->source : nullptr, ownSource);
  if (sourceFolder < 0) return false;
  const std::string entry(name);
  filecopy::OpenedSource opened;
  if (filecopy::OpenSource(sourceFolder, entry.c_str(), opened).err != 0) return false;
  ownSource.Reset();
  if (madeIn != folder && makeFolder) {
    switch (makeFolder()) {
      case FolderAhead::Deepest:
        break;
      case FolderAhead::Made:
        madeIn = folder;
        break;
      case FolderAhead::Failed:
        return false;
    }
  }
  UniqueFd ownDestination;
  const int destFolder = AheadFolder(destination, madeIn, held != nullptr ? &held->destinationPath : nullptr,
                                     held != nullptr ? &held->destination : nullptr, ownDestination);
  if (destFolder < 0) return false;
  filecopy::UnnamedCopy made;
  bool offered = false;
  if (!destination.UnnamedFilesRefused().load(std::memory_order_relaxed) &&
      filecopy::PrepareUnnamed(opened, destFolder, made, offered).err != 0 && offered) {
    return false;
  }
  copy.m_device = opened.st.st_dev;
  copy.m_inode = opened.st.st_ino;
  copy.m_size = opened.st.st_size;
  copy.m_time = opened.st.st_mtim;
  if (!offered) {
    // Made as a hidden named file and closed: it waits for its turn without a descriptor, and the
    // source is looked at again by its name before the copy is named. Where each wait is a round
    // trip to a server, the workers have many of them in flight at once.
    if (!named || !S_ISREG(opened.st.st_mode)) return false;
    std::string temp;
    if (filecopy::PrepareNamed(opened, destFolder, entry.c_str(), destination.SyncEachFile(), temp).err != 0) {
      return false;
    }
    copy.m_temporary = PreparedCopy::Temporary(destination, madeIn, std::move(temp));
    return true;
  }
  filecopy::StartWriteBack(made.fd.Get(), opened.st);
  copy.m_share = std::move(share);
  copy.m_fd = std::move(made.fd);
  copy.m_source = std::move(opened.fd);
  if (madeIn == folder && ownDestination.Valid()) copy.m_folder = std::move(ownDestination);
  return true;
}

void DRAVU_FileSystem::LearnUnnamedFiles(const FolderTree& destination) {
  if (!filecopy::OffersUnnamedFiles(destination.RootFd())) {
    destination.UnnamedFilesRefused().store(true, std::memory_order_relaxed);
  }
}

DRAVU_FileSystem::PreparedCopy::Temporary& DRAVU_FileSystem::PreparedCopy::Temporary::operator=(
    Temporary&& other) noexcept {
  if (this != &other) {
    Remove();
    m_tree = std::exchange(other.m_tree, nullptr);
    m_folder = std::move(other.m_folder);
    m_name = std::move(other.m_name);
  }
  return *this;
}

void DRAVU_FileSystem::PreparedCopy::Temporary::Remove() {
  if (m_tree == nullptr) return;
  const FolderTree& tree = *std::exchange(m_tree, nullptr);
  UniqueFd own;
  if (!m_folder.empty()) own = tree.OpenFolder(m_folder);
  const int folder = m_folder.empty() ? tree.RootFd() : own.Get();
  if (folder >= 0) ::unlinkat(folder, m_name.c_str(), 0);
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::PlaceTemporary(PreparedCopy& spent, const FolderTree& source,
                                                              std::string_view folder, std::string_view name,
                                                              const FolderTree& destination, filecopy::Naming naming,
                                                              OpenFolders* open) {
  // The source looked at by its name: deleted, replaced or changed since the copy was made, it
  // is copied anew, as it is now.
  const std::string entry(name);
  UniqueFd ownSource;
  const int sourceFolder = SourceFolderOf(source, folder, open, ownSource);
  struct stat now {};
  const bool same = sourceFolder >= 0 && ::fstatat(sourceFolder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    now.st_dev == spent.m_device && now.st_ino == spent.m_inode && now.st_size == spent.m_size &&
                    now.st_mtim.tv_sec == spent.m_time.tv_sec && now.st_mtim.tv_nsec == spent.m_time.tv_nsec;
  if (!same) {
    spent.m_temporary.Remove();
    return CopyBetween(source, folder, name, destination, naming, open);
  }
  std::string failedLevel;
  UniqueFd ownDestination;
  const int destFolder = DestinationFolderOf(destination, folder, open, ownDestination, failedLevel);
  if (destFolder < 0) return FolderFailure(destination, failedLevel, errno);
  // The folder the copy was made in: its own, or the deepest of its levels that existed then.
  const std::string& madeIn = spent.m_temporary.Folder();
  UniqueFd ownMadeIn;
  int tempFolder = destFolder;
  if (madeIn != folder) {
    if (!madeIn.empty()) ownMadeIn = destination.OpenFolder(madeIn);
    tempFolder = madeIn.empty() ? destination.RootFd() : ownMadeIn.Get();
  }
  if (tempFolder < 0) {
    spent.m_temporary.Remove();
    return CopyBetween(source, folder, name, destination, naming, open);
  }
  filecopy::HeldFile replaced;
  m_lastCopyBytes = spent.m_size > 0 ? static_cast<std::uint64_t>(spent.m_size) : 0;
  bool keptLinked = false;
  const filecopy::Outcome outcome =
      filecopy::NameTemporary(tempFolder, spent.m_temporary.Name(), destFolder, entry.c_str(), naming,
                              &destination.RenamesNoReplace(), &replaced, &keptLinked);
  // Named, or removed by the failure; a hidden name the copy keeps goes on another thread.
  if (keptLinked) m_removals.Add(tempFolder, madeIn, spent.m_temporary.Name());
  spent.m_temporary.Release();
  m_late.Add(std::move(replaced));
  if (outcome.err == EXDEV) return CopyBetween(source, folder, name, destination, naming, open);
  const std::string path = FolderTree::Join(folder, name);
  return Named(outcome, naming, source, path, destination, path);
}

DRAVU_FileSystem::CopyResult DRAVU_FileSystem::PlacePrepared(PreparedCopy& copy, const FolderTree& source,
                                                             std::string_view folder, std::string_view name,
                                                             const FolderTree& destination, filecopy::Naming naming,
                                                             OpenFolders* open) {
  PreparedCopy spent = std::move(copy);
  if (spent.m_temporary.Holds()) return PlaceTemporary(spent, source, folder, name, destination, naming, open);
  filecopy::UnnamedCopy made{std::move(spent.m_fd)};
  // Deleted, or replaced by a rename, the source file has no name left; changed in place, it has
  // another size or time. (Moved elsewhere it is taken as it was.)
  struct stat now {};
  const bool same = ::fstat(spent.m_source.Get(), &now) == 0 && now.st_nlink > 0 &&
                    now.st_size == spent.m_size && now.st_mtim.tv_sec == spent.m_time.tv_sec &&
                    now.st_mtim.tv_nsec == spent.m_time.tv_nsec;
  if (!same) {
    spent.m_source.Reset();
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
    if (destFolder < 0) return FolderFailure(destination, failedLevel, errno);
  }
  const std::string entry(name);
  filecopy::HeldFile replaced;
  m_lastCopyBytes = spent.m_size > 0 ? static_cast<std::uint64_t>(spent.m_size) : 0;
  // Where a close reports nothing, the copy and its source are closed on another thread: the
  // closing took about a tenth of this thread's time in a first mirror.
  const bool closeLater = destination.QuietClose();
  const filecopy::Outcome outcome =
      filecopy::NameUnnamed(made, destFolder, entry.c_str(), naming, &replaced, !closeLater);
  m_late.Add(std::move(replaced));
  if (made.fd.Valid()) m_late.AddNamed(std::move(spent.m_share), std::move(made.fd), std::move(spent.m_source));
  if (outcome.err == EXDEV) return CopyBetween(source, folder, name, destination, naming, open);
  const std::string path = FolderTree::Join(folder, name);
  return Named(outcome, naming, source, path, destination, path);
}

DRAVU_FileSystem::DeleteResult DRAVU_FileSystem::DeleteFileIn(const FolderTree& tree, std::string_view folder,
                                                              std::string_view name) {
  return removal::DeleteFileIn(tree, folder, name, &m_late, m_errDescription);
}

DRAVU_FileSystem::DeleteResult DRAVU_FileSystem::DeleteFolderIn(const FolderTree& tree, std::string_view folder,
                                                                std::string_view name) {
  return removal::DeleteFolderIn(tree, folder, name, &m_late, m_errDescription);
}

DRAVU_FileSystem::DeleteResult DRAVU_FileSystem::DeleteFolderIn(const FolderTree& tree,
                                                                std::string_view folder,
                                                                std::string_view name,
                                                                const std::function<bool()>& stop,
                                                                bool& stopped) {
  return removal::DeleteFolderIn(tree, folder, name, &m_late, m_errDescription, stop, &stopped);
}

bool DRAVU_FileSystem::RenameIn(const FolderTree& tree, std::string_view folder, std::string_view from,
                                std::string_view to) {
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) {
    m_errDescription = FolderFailureText(tree, folder, errno);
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

DRAVU_FileSystem::TimeResult DRAVU_FileSystem::SetFolderTimeIn(const FolderTree& tree, std::string_view folder,
                                                               const timespec& mtime, std::optional<mode_t> mode,
                                                               QString& failure) {
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) {
    if (NotAFolderOnTheWay(errno)) return TimeResult::Gone;
    failure = ErrorText(errno, tree.FullPath(folder));
    return TimeResult::Failed;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  if ((mode && ::fchmod(dir.Get(), *mode & 0777) != 0) || ::futimens(dir.Get(), times) != 0) {
    failure = ErrorText(errno, tree.FullPath(folder));
    return TimeResult::Failed;
  }
  return TimeResult::Set;
}

bool DRAVU_FileSystem::FolderTimeIn(const FolderTree& tree, std::string_view folder, timespec& mtime) {
  UniqueFd dir = tree.OpenFolderPath(folder);
  struct stat st;
  if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0) return false;
  mtime = st.st_mtim;
  return true;
}

DRAVU_FileSystem::MoveResult DRAVU_FileSystem::MoveToHistoryIn(const FolderTree& tree, std::string_view folder,
                                                               std::string_view name, const FolderTree& history,
                                                               std::string_view into) {
  return historymove::MoveIn(tree, folder, name, history, into, &m_late, m_errDescription);
}
