// The clean-up phases of one pattern, after its copy phase: surplus files, surplus folders
// (deepest first), the copies that waited for a surplus entry to leave their place, and folder
// times, all from the pattern's plan. Every deletion is confirmed against the source at the moment
// it is made, and a stop request is honoured before each deletion and each change of a time.
#include <algorithm>
#include <numeric>

#include "BackupRunImpl.h"
#include "Common.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

using Kind = FolderListing::Kind;

// Whether the source still has an entry that keeps the destination entry of kind `wanted`: a
// file (or a link, or anything else that is not a folder) for a file, a folder for a folder.
bool Keeps(Kind source, Kind wanted) { return (source == Kind::Folder) == (wanted == Kind::Folder); }

}  // namespace

BackupRun::Step BackupRun::CleanupPhases(Pattern& pattern) {
  if (pattern.fileDelete && pattern.sourceReadable) {
    if (m_options.maxDelete) {
      const long long count = m_plan.DeletionCount();
      if (count > *m_options.maxDelete) {
        const long long files = static_cast<long long>(m_plan.surplusFiles.size()) + m_plan.filesInSurplusFolders;
        ShowWarning(kDeleteLimitExceeded.arg(QString::number(count), QString::number(files),
                                             QString::number(m_plan.surplusFolders.size()),
                                             QString::number(*m_options.maxDelete), pattern.to));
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
  const Step deferred = DeferredCopies();
  if (deferred != Step::Continue) return deferred;
  if (pattern.subFolder) return AlignFolderTimes();
  return Step::Continue;
}

BackupRun::Step BackupRun::DeleteSurplusFiles(Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.ShowStatus(kDeletingFiles);
  m_window.FlushScreen();
  for (const MirrorPlan::Entry& entry : m_plan.surplusFiles) {
    if (StopNow()) return Step::Abort;
    const std::string_view folder = m_plan.folders[entry.folder];
    const std::string_view name = m_plan.NameOf(entry);
    Kind kind = Kind::Other;
    switch (fs.TestEntryIn(m_sourceTree, folder, name, &kind)) {
      case DRAVU_FileSystem::PathState::Exists:
        if (Keeps(kind, Kind::File)) continue;
        break;
      case DRAVU_FileSystem::PathState::Unknown:
        SourceUnreadable(pattern, m_sourceTree.FullPath(folder));
        return Step::Continue;
      case DRAVU_FileSystem::PathState::Missing:
        break;
    }
    const QString path = m_plan.LogPath(entry.folder, name);
    if (HistoryOn()) {
      bool moved = false;
      if (MoveToHistory(folder, name, kMovedToHistory + path, moved) != Step::Continue) return Step::Abort;
      continue;
    }
    m_window.AppendLog(kDeleted + path);
    if (m_options.dryRun) continue;
    switch (fs.DeleteFileIn(m_destTree, folder, name)) {
      case DRAVU_FileSystem::DeleteResult::Deleted:
        break;
      case DRAVU_FileSystem::DeleteResult::Gone:
        m_window.AppendLog(kFileAlreadyGone + path);
        break;
      case DRAVU_FileSystem::DeleteResult::Failed:
        if (!AskToContinue(kDeleteFailed)) return Step::Abort;
        break;
    }
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::DeleteSurplusFolders(Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  m_window.ShowStatus(kDeletingFolders);
  m_window.FlushScreen();
  // Deepest first: a folder's path begins with its parent's, so in descending order of the
  // upper-cased paths every folder comes before the folders that hold it.
  const std::vector<MirrorPlan::Entry>& surplus = m_plan.surplusFolders;
  std::vector<QString> paths;
  paths.reserve(surplus.size());
  for (const MirrorPlan::Entry& entry : surplus) paths.push_back(m_plan.LogPath(entry.folder, m_plan.NameOf(entry)));
  std::vector<std::size_t> order(surplus.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&paths](std::size_t a, std::size_t b) { return Common::CompareUpper(paths[a], paths[b]) > 0; });

  for (const std::size_t at : order) {
    if (StopNow()) return Step::Abort;
    const MirrorPlan::Entry& entry = surplus[at];
    const std::string_view folder = m_plan.folders[entry.folder];
    const std::string_view name = m_plan.NameOf(entry);
    Kind kind = Kind::Other;
    switch (fs.TestEntryIn(m_sourceTree, folder, name, &kind)) {
      case DRAVU_FileSystem::PathState::Exists:
        if (Keeps(kind, Kind::Folder)) continue;
        break;
      case DRAVU_FileSystem::PathState::Unknown:
        SourceUnreadable(pattern, m_sourceTree.FullPath(folder));
        return Step::Continue;
      case DRAVU_FileSystem::PathState::Missing:
        break;
    }
    if (HistoryOn()) {
      bool moved = false;
      if (MoveToHistory(folder, name, kFolderMovedToHistory + paths[at], moved) != Step::Continue) {
        return Step::Abort;
      }
      continue;
    }
    m_window.AppendLog(kFolderDeleted + paths[at]);
    if (m_options.dryRun) continue;
    m_window.FlushScreen();
    switch (fs.DeleteFolderIn(m_destTree, folder, name)) {
      case DRAVU_FileSystem::DeleteResult::Deleted:
        break;
      case DRAVU_FileSystem::DeleteResult::Gone:
        m_window.AppendLog(kFolderAlreadyGone + paths[at]);
        break;
      case DRAVU_FileSystem::DeleteResult::Failed:
        if (!AskToContinue(kDeleteFailed)) return Step::Abort;
        break;
    }
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::DeferredCopies() {
  for (const MirrorPlan::Item& item : m_plan.deferred) {
    if (StopNow()) return Step::Abort;
    const Step step = CarryOut(item);
    if (step != Step::Continue) return step;
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::AlignFolderTimes() {
  m_window.ShowStatus(kAligningFolderTimes);
  m_window.FlushScreen();
  if (m_options.dryRun) return Step::Continue;
  DRAVU_FileSystem& fs = FileSystem();
  for (const std::uint32_t folder : m_plan.timedFolders) {
    if (StopNow()) return Step::Abort;
    fs.CopyFolderTimeIn(m_destTree, m_sourceTree, m_plan.folders[folder]);
  }
  return Step::Continue;
}

void BackupRun::SourceUnreadable(Pattern& pattern, const QString& folder) {
  m_window.AppendLog(kUnreadableFolder + folder);
  if (!m_unreadable.contains(folder)) m_unreadable.append(folder);
  pattern.sourceReadable = false;
}
