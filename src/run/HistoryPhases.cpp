// The history of a pattern: the checks of its folder against the pattern's folders, the moves of
// what the run replaces or deletes into the run's own folder of it, the deletion guard counting
// those moves, and the removal of old run folders at the end of a completed run.
#include <QDateTime>
#include <algorithm>

#include "BackupRunImpl.h"
#include "FolderListing.h"
#include "NativeText.h"
#include "RunTexts.h"

using namespace RunTexts;
using RunPaths::LiesInside;
using RunPaths::RealFolderPath;

namespace {

// The name of a run's folder in the history: its start, local time (as BackupRun::Run names it).
const QString kRunFolderFormat = QStringLiteral("yyyy-MM-dd HHmmss");

}  // namespace

// Refuses a history that is the source or the destination, lies inside the source, or holds the
// destination. Real paths are compared, so a link cannot hide such an overlap.
BackupRun::Step BackupRun::CheckHistory(Pattern& pattern) {
  if (pattern.history.isEmpty()) return Step::Continue;
  const QString history = RealFolderPath(pattern.history);
  const QString from = RealFolderPath(pattern.from);
  const QString to = RealFolderPath(pattern.to);
  if (history == from || LiesInside(history, from)) {
    ShowWarning(kHistoryInsideSource.arg(pattern.history, pattern.from));
    return Step::Stop;
  }
  if (history == to || LiesInside(to, history)) {
    ShowWarning(kHistoryHoldsDestination.arg(pattern.history, pattern.to));
    return Step::Stop;
  }
  if (LiesInside(history, to)) {
    // A history inside the destination is allowed, but its place there is kept as a relative path:
    // destination "/b" with history "/b/old/h" gives "old/h".
    pattern.historyInDestination =
        NativeText::ToNative(history.mid(Common::AddBackslash(to).size())).toStdString();
  }
  return Step::Continue;
}

// Sets the history state anew for each pattern; CheckMovesAgainstLimit relies on m_historyOn from
// here.
BackupRun::Step BackupRun::OpenHistory(const Pattern& pattern) {
  m_historyOn = !pattern.history.isEmpty();
  m_historyMade = false;
  if (!m_historyOn) return Step::Continue;
  DRAVU_FileSystem& fs = FileSystem();
  const bool exists = fs.FolderExists(pattern.history);
  // m_historyOn stays true, so the limit is still checked; MoveToHistory returns before it needs
  // the tree in a preview. The folder is not entered in m_histories either.
  if (!exists && m_options.dryRun) return Step::Continue;  // a preview makes nothing
  if ((!exists && !fs.CreateFolder(pattern.history)) || !fs.OpenTree(m_historyTree, pattern.history)) {
    ShowWarning(kCannotOpenFolder.arg(pattern.history, fs.ErrDescription()));
    return Step::Stop;
  }
  m_historyMade = !exists;
  // Patterns that name the same history path share one entry, with the larger number of days: 7
  // and 30 give 30.
  const auto known = std::find_if(m_histories.begin(), m_histories.end(),
                                  [&](const auto& used) { return used.first == pattern.history; });
  if (known == m_histories.end()) {
    m_histories.emplace_back(pattern.history, pattern.historyDays);
  } else {
    known->second = std::max(known->second, pattern.historyDays);
  }
  return Step::Continue;
}

// Counts from the plan what would go to the history. An unset limit allows any number, while a
// limit of 0 stops at the first entry.
BackupRun::Step BackupRun::CheckMovesAgainstLimit(const Pattern& pattern) {
  if (!m_historyOn || !m_options.maxDelete) return Step::Continue;
  long long updates = 0;
  // An update counts because the file it replaces is moved to the history; updates can stand in
  // either list.
  for (const std::vector<MirrorPlan::Item>* items : {&m_plan.copies, &m_plan.deferred}) {
    updates += std::count_if(items->begin(), items->end(), [](const MirrorPlan::Item& item) {
      return item.action == MirrorPlan::Action::Update;
    });
  }
  // Surplus entries count only when the pattern deletes and its source could be read.
  const bool deletes = pattern.fileDelete && pattern.sourceReadable;
  const long long files =
      updates +
      (deletes ? static_cast<long long>(m_plan.surplusFiles.size()) + m_plan.filesInSurplusFolders : 0);
  const long long folders = deletes ? static_cast<long long>(m_plan.surplusFolders.size()) : 0;
  // With 3 updates, 2 surplus files and 1 surplus folder holding 4 files, there are 9 files and 1
  // folder: a limit of 10 lets them pass, 9 does not.
  if (files + folders <= *m_options.maxDelete) return Step::Continue;
  ShowWarning(kDeleteLimitExceeded.arg(QString::number(files + folders), QString::number(files),
                                       QString::number(folders), QString::number(*m_options.maxDelete),
                                       pattern.to));
  return Step::DeleteLimit;
}

// `moved` is also true in a preview, so the caller goes on as if the move had been made. After a
// failure it is false even when the answer is to continue, so Step::Continue alone does not mean
// that the entry was moved.
BackupRun::Step BackupRun::MoveToHistory(std::string_view folder, std::string_view name, const QString& line,
                                         bool& moved) {
  m_window.AppendLog(line);
  moved = true;
  if (m_options.dryRun) return Step::Continue;
  // A move changes both trees, so both are marked, and before the attempt, whatever its result.
  m_written.MarkChanged(m_destTree);
  m_written.MarkChanged(m_historyTree);
  m_window.FlushScreen();
  switch (FileSystem().MoveToHistoryIn(m_destTree, folder, name, m_historyTree, m_runFolder)) {
    case DRAVU_FileSystem::MoveResult::Moved:
    // An entry that has vanished meanwhile is no longer in the way, so it counts as moved.
    case DRAVU_FileSystem::MoveResult::Gone:
      return Step::Continue;
    case DRAVU_FileSystem::MoveResult::Failed:
      break;
  }
  moved = false;
  return AskToContinue(kMoveFailed) ? Step::Continue : Step::Abort;
}

// Goes through the histories that OpenHistory entered in m_histories. One that cannot be opened or
// read is passed over without a message.
void BackupRun::PruneHistories() {
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto& [folder, days] : m_histories) {
    if (days <= 0) continue;
    FolderTree tree;
    DRAVU_FileSystem& fs = FileSystem();
    if (!fs.OpenTree(tree, folder)) continue;
    UniqueFd root = tree.OpenFolder({});
    FolderReadBuffer buffer = MakeFolderReadBuffer();
    FolderListing listing;
    if (!root.Valid() || ReadFolder(root.Get(), false, buffer, listing) != 0) continue;
    const QDateTime oldestKept = now.addDays(-days);
    int removed = 0;
    for (const FolderListing::Entry& e : listing.entries) {
      if (e.kind != FolderListing::Kind::Folder) continue;
      const QString name = NativeText::FromNative(listing.View(e).data(), e.length);
      const QDateTime start = QDateTime::fromString(name, kRunFolderFormat);
      // The name must come out the same when its time is written back, so that only folders in the
      // exact form of a run are deleted. A start right at the limit is kept: with 30 days, at noon
      // on 31 May, a run of 1 May 12:00:00 stays and one of 11:59:59 goes.
      if (!start.isValid() || start.toString(kRunFolderFormat) != name || start >= oldestKept) continue;
      // A preview counts the folder without deleting it, so its log line gives the number a real
      // run would try to remove.
      if (m_options.dryRun ||
          fs.DeleteFolderIn(tree, {}, listing.View(e)) != DRAVU_FileSystem::DeleteResult::Failed) {
        ++removed;
      }
    }
    // Said only when it did something: a run with nothing to prune adds nothing to the log.
    if (removed > 0) m_window.AppendLog(kHistoryPruned.arg(QString::number(removed), folder));
  }
}
