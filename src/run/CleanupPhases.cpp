// The clean-up phases of one pattern, after its copy phase: surplus files, surplus folders
// (deepest first) and folder times. None of them yields to the window.
#include <QSet>
#include <algorithm>

#include "BackupRunImpl.h"
#include "Common.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

// The folder that holds `relativePath` below `root`.
QString ParentFolder(const QString& root, const QString& relativePath) {
  const qsizetype cut = relativePath.lastIndexOf(Common::Separator());
  return cut < 0 ? root : Common::JoinPath(root, relativePath.left(cut));
}

// Deeper folders ahead of the folders that hold them; equal records keep their scan order.
void SortDeepestFirst(FileInfoList& folders) {
  std::stable_sort(folders.begin(), folders.end(),
                   [](const DRAVU_FileInfo& a, const DRAVU_FileInfo& b) { return a.CompareTo(b) > 0; });
}

// Ordinal comparison that skips the work for the shared folder texts of one folder's records.
int CompareShared(const QString& a, const QString& b) {
  if (a.constData() == b.constData() && a.size() == b.size()) return 0;
  return a.compare(b);
}

bool ListedBefore(const DRAVU_FileInfo& a, const DRAVU_FileInfo& b) {
  const int folders = CompareShared(a.RelativePath(), b.RelativePath());
  return folders != 0 ? folders < 0 : a.FileName() < b.FileName();
}

}  // namespace

BackupRun::Step BackupRun::CleanupPhases(Pattern& pattern) {
  if (pattern.fileDelete && pattern.sourceReadable) {
    IndexSource();
    if (m_options.maxDelete) {
      const long long count = CountSurplus(pattern);
      if (count > *m_options.maxDelete) {
        ShowWarning(kDeleteLimitExceeded.arg(QString::number(count), QString::number(*m_options.maxDelete),
                                             pattern.to));
        return Step::DeleteLimit;
      }
    }
    const Step files = DeleteSurplusFiles(pattern);
    if (files != Step::Continue) return files;
    if (pattern.sourceReadable) {
      const Step folders = DeleteSurplusFolders(pattern);
      if (folders != Step::Continue) return folders;
    }
  }
  if (pattern.subFolder) AlignFolderTimes(pattern);
  return Step::Continue;
}

BackupRun::Step BackupRun::DeleteSurplusFiles(Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.ShowStatus(kDeletingFiles);
  m_window.FlushScreen();
  m_list.clear();
  if (!fs.GetAllFileNames(pattern.to, pattern.subFolder, m_list)) return Step::Continue;
  for (const DRAVU_FileInfo& record : m_list) {
    switch (TestSourceFile(pattern, record)) {
      case DRAVU_FileSystem::PathState::Exists:
        continue;
      case DRAVU_FileSystem::PathState::Unknown:
        SourceUnreadable(pattern, Common::JoinPath(pattern.from, record.RelativePath()));
        return Step::Continue;
      case DRAVU_FileSystem::PathState::Missing:
        break;
    }
    m_window.AppendLog(kDeleted + record.RelativePathFileName());
    if (m_options.dryRun) continue;
    if (!fs.DeleteFile(record.FullPathFileName()) && !AskToContinue(kDeleteFailed)) return Step::Abort;
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::DeleteSurplusFolders(Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.ShowStatus(kDeletingFolders);
  m_window.FlushScreen();
  m_list.clear();
  if (!fs.GetAllFolders(pattern.to, m_list)) return Step::Continue;
  SortDeepestFirst(m_list);
  for (const DRAVU_FileInfo& record : m_list) {
    const QString& relativePath = record.RelativePath();
    switch (TestSourceFolder(pattern, relativePath)) {
      case DRAVU_FileSystem::PathState::Exists:
        continue;
      case DRAVU_FileSystem::PathState::Unknown:
        SourceUnreadable(pattern, ParentFolder(pattern.from, relativePath));
        return Step::Continue;
      case DRAVU_FileSystem::PathState::Missing:
        break;
    }
    m_window.AppendLog(kFolderDeleted + relativePath);
    if (m_options.dryRun) continue;
    m_window.FlushScreen();
    if (!fs.DeleteFolder(record.FullPath()) && !AskToContinue(kDeleteFailed)) return Step::Abort;
  }
  return Step::Continue;
}

void BackupRun::AlignFolderTimes(const Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.ShowStatus(kAligningFolderTimes);
  m_window.FlushScreen();
  m_list.clear();
  if (!fs.GetAllFolders(pattern.to, m_list) || m_options.dryRun) return;
  for (const DRAVU_FileInfo& record : m_list) {
    fs.CopyFolderTime(Common::JoinPath(pattern.to, record.RelativePath()),
                      Common::JoinPath(pattern.from, record.RelativePath()));
  }
}

long long BackupRun::CountSurplus(const Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.FlushScreen();
  long long count = 0;
  m_list.clear();
  if (fs.GetAllFileNames(pattern.to, pattern.subFolder, m_list)) {
    for (const DRAVU_FileInfo& record : m_list) {
      switch (TestSourceFile(pattern, record)) {
        case DRAVU_FileSystem::PathState::Exists:
          break;
        case DRAVU_FileSystem::PathState::Missing:
          ++count;
          break;
        case DRAVU_FileSystem::PathState::Unknown:
          return count;
      }
    }
  }

  m_list.clear();
  if (!fs.GetAllFolders(pattern.to, m_list)) return count;
  SortDeepestFirst(m_list);
  QSet<QString> surplus;
  FileInfoList outermost;
  for (const DRAVU_FileInfo& record : m_list) {
    const QString& relativePath = record.RelativePath();
    const DRAVU_FileSystem::PathState state = TestSourceFolder(pattern, relativePath);
    if (state == DRAVU_FileSystem::PathState::Unknown) return count;
    if (state == DRAVU_FileSystem::PathState::Exists) continue;
    ++count;
    surplus.insert(relativePath);
  }
  // Without subfolders the file phase saw the root's files only, but a surplus folder goes with
  // everything in it: count the files of each outermost surplus folder as well.
  if (!pattern.subFolder) {
    for (const DRAVU_FileInfo& record : m_list) {
      const QString& relativePath = record.RelativePath();
      if (!surplus.contains(relativePath)) continue;
      const qsizetype cut = relativePath.lastIndexOf(Common::Separator());
      if (cut >= 0 && surplus.contains(relativePath.left(cut))) continue;
      outermost.push_back(record);
    }
    FileInfoList files;
    for (const DRAVU_FileInfo& folder : outermost) {
      files.clear();
      fs.GetAllFiles(folder.FullPath(), true, files);
      count += static_cast<long long>(files.size());
    }
  }
  return count;
}

void BackupRun::SourceUnreadable(Pattern& pattern, const QString& folder) {
  m_window.AppendLog(kUnreadableFolder + folder);
  pattern.sourceReadable = false;
}

void BackupRun::IndexSource() { std::sort(m_source.begin(), m_source.end(), ListedBefore); }

bool BackupRun::SourceListed(const DRAVU_FileInfo& destination) const {
  return std::binary_search(m_source.begin(), m_source.end(), destination, ListedBefore);
}

bool BackupRun::SourceListsFolder(const QString& relativePath) const {
  // The folder holds a listed file itself, or one of its subfolders does.
  const auto byFolder = [](const DRAVU_FileInfo& record, const QString& folder) {
    return CompareShared(record.RelativePath(), folder) < 0;
  };
  auto at = std::lower_bound(m_source.begin(), m_source.end(), relativePath, byFolder);
  if (at != m_source.end() && at->RelativePath() == relativePath) return true;
  const QString below = Common::AddBackslash(relativePath);
  at = std::lower_bound(at, m_source.end(), below, byFolder);
  return at != m_source.end() && at->RelativePath().startsWith(below);
}

DRAVU_FileSystem::PathState BackupRun::TestSourceFile(const Pattern& pattern,
                                                      const DRAVU_FileInfo& destination) {
  if (SourceListed(destination)) return DRAVU_FileSystem::PathState::Exists;
  return FileSystem().TestFile(Common::JoinPath(pattern.from, destination.RelativePathFileName()));
}

DRAVU_FileSystem::PathState BackupRun::TestSourceFolder(const Pattern& pattern, const QString& relativePath) {
  if (SourceListsFolder(relativePath)) return DRAVU_FileSystem::PathState::Exists;
  return FileSystem().TestFolder(Common::JoinPath(pattern.from, relativePath));
}
