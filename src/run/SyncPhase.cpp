// The last step of a pattern before its end line: what the pattern changed is brought to the
// disk, one syncfs a file system written, so that the end line and 完了しました tell the truth
// even when the power goes or the medium is pulled the moment after. A file system that meets a
// write-back error is a failure of the pattern, asked about as a failed copy is.
//
// Which file systems the pattern changed is marked as each change is set about: the destination
// for a surplus entry deleted or moved into the history, a folder given a new time, a leftover
// of an interrupted copy removed, and, since the copies are made on the workers, for any copy or
// rename the plan holds; the history for an entry moved into it and for the history folder made.
// So a run with nothing to do syncs nothing and never waits for other programs' data, and a
// failed change, which may have changed part of what it meant to, is synced like a successful
// one.
#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include "BackupRunImpl.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

// How often the window takes in what the user does while the run's thread waits for the sync.
constexpr std::chrono::milliseconds kResponsiveEvery(50);

bool AnyChange(const std::vector<MirrorPlan::Item>& items) {
  return std::any_of(items.begin(), items.end(), [](const MirrorPlan::Item& item) {
    return item.action != MirrorPlan::Action::Collision;
  });
}

}  // namespace

void BackupRun::WatchWrites() {
  m_written = DiskSync();
  // A preview changes nothing: with nothing watched, nothing is marked or synced.
  if (m_options.dryRun) return;
  m_written.Watch(m_destTree);
  if (!m_historyTree.IsOpen()) return;
  m_written.Watch(m_historyTree);
  if (m_historyMade) m_written.MarkChanged(m_historyTree);
}

void BackupRun::MarkPlannedChanges() {
  if (AnyChange(m_plan.copies) || AnyChange(m_plan.deferred) || m_plan.removedLeftovers > 0) {
    m_written.MarkChanged(m_destTree);
  }
}

BackupRun::Step BackupRun::SyncChanges() {
  MarkPlannedChanges();
  if (!m_written.AnyChanged()) return Step::Continue;
  m_window.ShowStatus(kWritingToDisk);
  m_window.FlushScreen();
  for (const QString& failure : SyncKeepingResponsive()) {
    if (!AskToContinue(kDiskWriteFailed, failure)) return Step::Abort;
  }
  return Step::Continue;
}

QStringList BackupRun::SyncKeepingResponsive() {
  std::future<QStringList> synced;
  try {
    synced = std::async(std::launch::async, [this] { return m_written.Sync(); });
  } catch (const std::system_error&) {
    // No thread to be had: the window waits with the run.
    return m_written.Sync();
  }
  while (synced.wait_for(kResponsiveEvery) != std::future_status::ready) m_window.KeepResponsive();
  return synced.get();
}
