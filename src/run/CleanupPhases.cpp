#include "CleanupPhases.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <utility>
#include <vector>

#include "Common.h"
#include "OrderedWork.h"
#include "RunHistory.h"
#include "RunReporter.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

using Kind = FolderListing::Kind;

// Whether the source still has an entry that keeps the destination entry of kind `wanted`: a
// file (or a link, or anything else that is not a folder) for a file, a folder for a folder.
bool Keeps(Kind source, Kind wanted) { return (source == Kind::Folder) == (wanted == Kind::Folder); }

}  // namespace

Step CleanupPhases::SurplusFiles() {
  BackupWindow& window = m_context.reporter.Window();
  m_context.reporter.ShowStatus(kDeletingFiles);
  window.FlushScreen();
  const MirrorPlan& plan = m_context.plan;
  for (const MirrorPlan::Entry& entry : plan.surplusFiles) {
    const Surplus done = RemoveSurplus(entry, Kind::File, plan.LogPath(entry.folder, plan.NameOf(entry)));
    if (done == Surplus::Abort) return Step::Abort;
    if (done == Surplus::SourceUnreadable) break;
  }
  return Step::Continue;
}

Step CleanupPhases::SurplusFolders() {
  BackupWindow& window = m_context.reporter.Window();
  m_context.reporter.ShowStatus(kDeletingFolders);
  window.FlushScreen();
  // Deepest first: a folder's path begins with its parent's, so in descending order of the
  // upper-cased paths every folder comes before the folders that hold it. The separator sorts
  // after the capital letters, as the backslash of the paths the order was made for does.
  const MirrorPlan& plan = m_context.plan;
  const std::vector<MirrorPlan::Entry>& surplus = plan.surplusFolders;
  std::vector<QString> paths;
  paths.reserve(surplus.size());
  for (const MirrorPlan::Entry& entry : surplus) paths.push_back(plan.LogPath(entry.folder, plan.NameOf(entry)));
  std::vector<std::size_t> order(surplus.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&paths](std::size_t a, std::size_t b) { return Common::CompareUpperPaths(paths[a], paths[b]) > 0; });

  for (const std::size_t at : order) {
    const Surplus done = RemoveSurplus(surplus[at], Kind::Folder, paths[at]);
    if (done == Surplus::Abort) return Step::Abort;
    if (done == Surplus::SourceUnreadable) break;
  }
  return Step::Continue;
}

CleanupPhases::Surplus CleanupPhases::RemoveSurplus(const MirrorPlan::Entry& entry, Kind kind, const QString& path) {
  RunReporter& reporter = m_context.reporter;
  if (reporter.StopNow()) return Surplus::Abort;
  DRAVU_FileSystem& fs = m_context.fs;
  const FolderTree& destination = m_context.destination;
  const std::string_view folder = m_context.plan.folders[entry.folder];
  const std::string_view name = m_context.plan.NameOf(entry);
  Kind sourceKind = Kind::Other;
  switch (fs.TestEntryIn(m_context.source, folder, name, &sourceKind)) {
    case DRAVU_FileSystem::PathState::Exists:
      if (Keeps(sourceKind, kind)) return Surplus::Done;
      break;
    case DRAVU_FileSystem::PathState::Unknown:
      reporter.Unreadable(m_context.source.FullPath(folder));
      m_context.pattern.sourceReadable = false;
      return Surplus::SourceUnreadable;
    case DRAVU_FileSystem::PathState::Missing:
      break;
  }
  const bool isFolder = kind == Kind::Folder;
  if (m_context.history.On()) {
    bool moved = false;
    const QString& movedText = isFolder ? kFolderMovedToHistory : kMovedToHistory;
    return m_context.history.Move(destination, m_context.written, folder, name, movedText + path, moved) ==
                   Step::Continue
               ? Surplus::Done
               : Surplus::Abort;
  }
  BackupWindow& window = reporter.Window();
  const QString line = (isFolder ? kFolderDeleted : kDeleted) + path;
  if (m_context.options.dryRun) {
    window.AppendLog(line);
    reporter.Deleted();  // what a run would delete
    return Surplus::Done;
  }
  m_context.written.MarkChanged(destination);
  if (isFolder) window.FlushScreen();
  // The line comes once the entry is gone: a deletion that fails is said by its failure's line
  // alone; one already gone is said on the line after. A stop is honoured within a folder too,
  // before each entry of it goes: the folder then stays, with what is left of it, unlogged.
  bool stopped = false;
  const DRAVU_FileSystem::DeleteResult result =
      isFolder ? fs.DeleteFolderIn(
                     destination, folder, name, [&reporter] { return reporter.StopNow(); }, stopped)
               : fs.DeleteFileIn(destination, folder, name);
  if (stopped) return Surplus::Abort;
  switch (result) {
    case DRAVU_FileSystem::DeleteResult::Deleted:
      window.AppendLog(line);
      reporter.Deleted();
      break;
    case DRAVU_FileSystem::DeleteResult::Gone:
      window.AppendLog(line);
      window.AppendLog((isFolder ? kFolderAlreadyGone : kFileAlreadyGone) + path);
      break;
    case DRAVU_FileSystem::DeleteResult::Failed:
      if (!reporter.AskToContinue(RunReporter::Failure::Delete, kDeleteFailed, fs.ErrDescription(), path)) {
        return Surplus::Abort;
      }
      break;
  }
  return Surplus::Done;
}

namespace {

// What re-timing some folders came to: whether any time was changed (or may have been, by a change
// that failed), and each failure's text with the folder as the log names it.
struct Retimed {
  bool changed = false;
  std::vector<std::pair<QString, QString>> failures;
};

// Gives the folder `folder` of the plan the time of its source folder, noting what came of it.
void Retime(const FolderTree& destination, const FolderTree& source, const MirrorPlan& plan, std::uint32_t folder,
            Retimed& retimed) {
  QString failure;
  switch (DRAVU_FileSystem::CopyFolderTimeIn(destination, source, plan.folders[folder], failure)) {
    case DRAVU_FileSystem::TimeResult::Set:
      retimed.changed = true;
      break;
    case DRAVU_FileSystem::TimeResult::Failed:
      retimed.changed = true;  // a failed change may have changed what it meant to
      retimed.failures.emplace_back(failure, plan.LogPath(folder, {}));
      break;
    case DRAVU_FileSystem::TimeResult::Unchanged:
    case DRAVU_FileSystem::TimeResult::Gone:
      break;
  }
}

}  // namespace

Step CleanupPhases::FolderTimes() {
  BackupWindow& window = m_context.reporter.Window();
  m_context.reporter.ShowStatus(kAligningFolderTimes);
  window.FlushScreen();
  if (m_context.options.dryRun) return Step::Continue;
  bool changed = false;
  const Step step = m_context.threads <= 1 ? FolderTimesInTurn(changed) : FolderTimesOnWorkers(changed);
  // A folder given a new time is a change the pattern's sync must bring to the disk.
  if (changed) m_context.written.MarkChanged(m_context.destination);
  return step;
}

bool CleanupPhases::GoOnAfter(const std::vector<std::pair<QString, QString>>& failures) {
  // A time that cannot be set is asked about like any other failure, on the run's thread.
  for (const auto& [failure, folder] : failures) {
    if (!m_context.reporter.AskToContinue(RunReporter::Failure::FolderTime, kFolderTimeFailed, failure, folder)) {
      return false;
    }
  }
  return true;
}

Step CleanupPhases::FolderTimesInTurn(bool& changed) {
  const MirrorPlan& plan = m_context.plan;
  for (const std::uint32_t folder : plan.timedFolders) {
    if (m_context.reporter.StopNow()) return Step::Abort;
    Retimed retimed;
    Retime(m_context.destination, m_context.source, plan, folder, retimed);
    changed = changed || retimed.changed;
    if (!GoOnAfter(retimed.failures)) return Step::Abort;
  }
  return Step::Continue;
}

Step CleanupPhases::FolderTimesOnWorkers(bool& changed) {
  // A folder's time depends on nothing but its own entries, all in place by now, so the folders
  // are re-timed on the workers in batches, in any order; each batch tells whether it changed a
  // time and what failed. The run's thread checks for a stop as each batch comes back, and asks
  // about its failures; once it has seen a stop or a No, no worker changes another time.
  if (m_context.reporter.StopNow()) return Step::Abort;
  const MirrorPlan& plan = m_context.plan;
  const std::vector<std::uint32_t>& folders = plan.timedFolders;
  const FolderTree& source = m_context.source;
  const FolderTree& destination = m_context.destination;
  constexpr std::size_t kBatch = 64;
  std::atomic<bool> stop{false};
  bool aborted = false;
  OrderedWork<Retimed> work(
      m_context.threads, static_cast<std::size_t>(m_context.threads) * 2,
      [&](std::size_t, Retimed& batch) {
        changed = changed || batch.changed;
        if (GoOnAfter(batch.failures) && !m_context.reporter.StopNow()) return true;
        aborted = true;
        stop.store(true);
        return false;
      },
      [&](std::size_t, Retimed& batch) { changed = changed || batch.changed; });
  m_context.reporter.HoldWhileAsking([&work](bool hold) { hold ? work.Hold() : work.Resume(); });
  for (std::size_t at = 0; at < folders.size(); at += kBatch) {
    const std::size_t end = std::min(folders.size(), at + kBatch);
    const bool queued = work.Submit([&plan, &folders, &source, &destination, &stop, at, end] {
      Retimed batch;
      for (std::size_t i = at; i < end && !stop.load(std::memory_order_relaxed); ++i) {
        Retime(destination, source, plan, folders[i], batch);
      }
      return batch;
    });
    if (!queued) break;
  }
  work.Finish();
  m_context.reporter.HoldWhileAsking(nullptr);
  return aborted ? Step::Abort : Step::Continue;
}
