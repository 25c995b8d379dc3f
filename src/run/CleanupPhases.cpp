// The clean-up phases of one pattern, after its copy phase: surplus files, surplus folders
// (deepest first), the copies that waited for a surplus entry to leave their place, and folder
// times, all from the pattern's plan. Every deletion is confirmed against the source at the moment
// it is made, and a stop request is honoured before each deletion and each change of a time.
#include <algorithm>
#include <atomic>
#include <numeric>

#include "BackupRunImpl.h"
#include "Common.h"
#include "OrderedWork.h"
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
  m_window.ShowStatus(kDeletingFiles);
  m_window.FlushScreen();
  for (const MirrorPlan::Entry& entry : m_plan.surplusFiles) {
    const Surplus done = RemoveSurplus(pattern, entry, Kind::File, m_plan.LogPath(entry.folder, m_plan.NameOf(entry)));
    if (done == Surplus::Abort) return Step::Abort;
    if (done == Surplus::SourceUnreadable) break;
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::DeleteSurplusFolders(Pattern& pattern) {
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
    const Surplus done = RemoveSurplus(pattern, surplus[at], Kind::Folder, paths[at]);
    if (done == Surplus::Abort) return Step::Abort;
    if (done == Surplus::SourceUnreadable) break;
  }
  return Step::Continue;
}

BackupRun::Surplus BackupRun::RemoveSurplus(Pattern& pattern, const MirrorPlan::Entry& entry, Kind kind,
                                            const QString& path) {
  if (StopNow()) return Surplus::Abort;
  DRAVU_FileSystem& fs = FileSystem();
  const std::string_view folder = m_plan.folders[entry.folder];
  const std::string_view name = m_plan.NameOf(entry);
  Kind sourceKind = Kind::Other;
  switch (fs.TestEntryIn(m_sourceTree, folder, name, &sourceKind)) {
    case DRAVU_FileSystem::PathState::Exists:
      if (Keeps(sourceKind, kind)) return Surplus::Done;
      break;
    case DRAVU_FileSystem::PathState::Unknown:
      SourceUnreadable(pattern, m_sourceTree.FullPath(folder));
      return Surplus::SourceUnreadable;
    case DRAVU_FileSystem::PathState::Missing:
      break;
  }
  const bool isFolder = kind == Kind::Folder;
  if (HistoryOn()) {
    bool moved = false;
    const QString& movedText = isFolder ? kFolderMovedToHistory : kMovedToHistory;
    return MoveToHistory(folder, name, movedText + path, moved) == Step::Continue ? Surplus::Done : Surplus::Abort;
  }
  m_window.AppendLog((isFolder ? kFolderDeleted : kDeleted) + path);
  if (m_options.dryRun) return Surplus::Done;
  m_written.MarkChanged(m_destTree);
  if (isFolder) m_window.FlushScreen();
  const DRAVU_FileSystem::DeleteResult result =
      isFolder ? fs.DeleteFolderIn(m_destTree, folder, name) : fs.DeleteFileIn(m_destTree, folder, name);
  switch (result) {
    case DRAVU_FileSystem::DeleteResult::Deleted:
      break;
    case DRAVU_FileSystem::DeleteResult::Gone:
      m_window.AppendLog((isFolder ? kFolderAlreadyGone : kFileAlreadyGone) + path);
      break;
    case DRAVU_FileSystem::DeleteResult::Failed:
      if (!AskToContinue(kDeleteFailed)) return Surplus::Abort;
      break;
  }
  return Surplus::Done;
}

BackupRun::Step BackupRun::DeferredCopies() {
  Step step = Step::Continue;
  for (const MirrorPlan::Item& item : m_plan.deferred) {
    if (StopNow()) {
      step = Step::Abort;
      break;
    }
    step = CarryOut(item);
    if (step != Step::Continue) break;
  }
  m_openFolders = DRAVU_FileSystem::OpenFolders();
  return step;
}

BackupRun::Step BackupRun::AlignFolderTimes() {
  m_window.ShowStatus(kAligningFolderTimes);
  m_window.FlushScreen();
  if (m_options.dryRun) return Step::Continue;
  const std::vector<std::uint32_t>& folders = m_plan.timedFolders;
  // A time that cannot be set is asked about like any other failure, on the run's thread; a folder
  // given a new time is a change the pattern's sync must bring to the disk.
  const auto failed = [this](const QString& failure) { return AskToContinue(kFolderTimeFailed, failure); };
  bool retimed = false;
  if (m_threads <= 1) {
    const auto end = [&](Step step) {
      if (retimed) m_written.MarkChanged(m_destTree);
      return step;
    };
    for (const std::uint32_t folder : folders) {
      if (StopNow()) return end(Step::Abort);
      QString failure;
      switch (DRAVU_FileSystem::CopyFolderTimeIn(m_destTree, m_sourceTree, m_plan.folders[folder], failure)) {
        case DRAVU_FileSystem::TimeResult::Set:
          retimed = true;
          break;
        case DRAVU_FileSystem::TimeResult::Failed:
          retimed = true;  // a failed change may have changed what it meant to
          if (!failed(failure)) return end(Step::Abort);
          break;
        case DRAVU_FileSystem::TimeResult::Unchanged:
        case DRAVU_FileSystem::TimeResult::Gone:
          break;
      }
    }
    return end(Step::Continue);
  }
  // A folder's time depends on nothing but its own entries, all in place by now, so the folders
  // are re-timed on the workers in batches, in any order; each batch tells whether it changed a
  // time and what failed. The run's thread checks for a stop as each batch comes back, and asks
  // about its failures; once it has seen a stop or a No, no worker changes another time.
  if (StopNow()) return Step::Abort;
  struct Batch {
    bool retimed = false;
    QStringList failures;
  };
  constexpr std::size_t kBatch = 64;
  std::atomic<bool> stop{false};
  bool aborted = false;
  OrderedWork<Batch> work(
      m_threads, static_cast<std::size_t>(m_threads) * 2,
      [&](std::size_t, Batch& batch) {
        if (batch.retimed || !batch.failures.isEmpty()) retimed = true;
        for (const QString& failure : batch.failures) {
          if (failed(failure)) continue;
          aborted = true;
          stop.store(true);
          return false;
        }
        if (!StopNow()) return true;
        aborted = true;
        stop.store(true);
        return false;
      },
      [&](std::size_t, Batch& batch) {
        if (batch.retimed || !batch.failures.isEmpty()) retimed = true;
      });
  m_holdCopies = [&work](bool hold) { hold ? work.Hold() : work.Resume(); };
  for (std::size_t at = 0; at < folders.size(); at += kBatch) {
    const std::size_t end = std::min(folders.size(), at + kBatch);
    const bool queued = work.Submit([this, &folders, &stop, at, end] {
      Batch batch;
      for (std::size_t i = at; i < end && !stop.load(std::memory_order_relaxed); ++i) {
        QString failure;
        switch (DRAVU_FileSystem::CopyFolderTimeIn(m_destTree, m_sourceTree, m_plan.folders[folders[i]], failure)) {
          case DRAVU_FileSystem::TimeResult::Set:
            batch.retimed = true;
            break;
          case DRAVU_FileSystem::TimeResult::Failed:
            batch.failures.append(failure);
            break;
          case DRAVU_FileSystem::TimeResult::Unchanged:
          case DRAVU_FileSystem::TimeResult::Gone:
            break;
        }
      }
      return batch;
    });
    if (!queued) break;
  }
  work.Finish();
  m_holdCopies = nullptr;
  if (retimed) m_written.MarkChanged(m_destTree);
  return aborted ? Step::Abort : Step::Continue;
}

void BackupRun::SourceUnreadable(Pattern& pattern, const QString& folder) {
  m_window.AppendLog(kUnreadableFolder + folder);
  if (!m_unreadable.contains(folder)) m_unreadable.append(folder);
  pattern.sourceReadable = false;
}
