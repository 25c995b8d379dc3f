#include "RunReporter.h"

#include <chrono>
#include <future>
#include <system_error>

#include "Common.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

// How many of the failures the summary before the completion message names.
constexpr int kFailuresNamed = 20;
// How often the window takes in what the user does while the run's thread waits for a sync.
constexpr std::chrono::milliseconds kResponsiveEvery(50);

const QString& NotDoneText(RunReporter::Failure kind) {
  switch (kind) {
    case RunReporter::Failure::Copy:
      return kCopyNotDone;
    case RunReporter::Failure::Rename:
      return kRenameNotDone;
    case RunReporter::Failure::Delete:
      return kDeleteNotDone;
    case RunReporter::Failure::Move:
      return kMoveNotDone;
    case RunReporter::Failure::FolderTime:
      return kTimeNotSet;
    case RunReporter::Failure::Record:
      return kRecordNotWritten;
    case RunReporter::Failure::DiskWrite:
      break;
  }
  return kDiskNotWritten;
}

// "1:05" or "2:01:05": a time taken, to the second.
QString Duration(qint64 milliseconds) {
  // Rounded to the nearest second: 59,600 ms gives 1:00. For 3,665,000 ms the minutes wrap to
  // 1:05, are padded to 01:05 and give 1:01:05.
  const qint64 seconds = (milliseconds + 500) / 1000;
  const QString minutesAndSeconds =
      QStringLiteral("%1:%2").arg((seconds / 60) % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (seconds < 3600) return minutesAndSeconds;
  return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, u'0'));
}

}  // namespace

bool RunReporter::AskToContinue(Failure kind, const QString& sentence, const QString& failure, const QString& item) {
  BackupWindow::Answer answer;
  if (m_sameAnswer) {
    answer = *m_sameAnswer;
  } else {
    const QString text = sentence + QChar(u'\r') + failure;
    // No further work starts while the question is open: after No, nothing later is changed.
    if (m_hold) m_hold(true);
    bool sameForRest = false;
    answer = m_window.AskAboutFailure(text, m_window.Caption(), sameForRest);
    if (sameForRest) m_sameAnswer = answer;
    if (m_hold && answer == BackupWindow::Answer::Yes) m_hold(false);
  }
  m_refused = answer != BackupWindow::Answer::Yes;
  Keep(kind, item);
  // A failure answered No is one of the pattern's failures all the same; the run's count is of
  // those passed over, which a run that went on leaves undone.
  ++m_patternFailures;
  if (answer != BackupWindow::Answer::Yes) return false;
  ++m_failures;
  return true;
}

// For a failure that is not asked about: it counts like one passed over with Yes.
void RunReporter::NotDone(Failure kind, const QString& item) {
  Keep(kind, item);
  ++m_failures;
  ++m_patternFailures;
}

void RunReporter::Keep(Failure kind, const QString& item) {
  const QString line = NotDoneText(kind) + item;
  m_window.AppendLog(line);
  // The list stops at 20 lines while the counts go on, which lets Completed work out how many it
  // leaves unnamed.
  if (m_failedItems.size() < kFailuresNamed) m_failedItems.append(line);
  ++m_failedByKind[static_cast<std::size_t>(kind)];
}

bool RunReporter::ConfirmDeletion(const QString& text) {
  m_refused = m_window.ConfirmDeletion(text, m_window.Caption()) != BackupWindow::Answer::Yes;
  return !m_refused;
}

bool RunReporter::SyncToDisk(DiskSync& written) {
  if (!written.AnyChanged()) return true;
  ShowStatus(kWritingToDisk);
  m_window.FlushScreen();
  QStringList failures;
  std::future<QStringList> synced;
  try {
    synced = std::async(std::launch::async, [&written] { return written.Sync(); });
  } catch (const std::system_error&) {
    // No thread to be had: the window waits with the run.
    failures = written.Sync();
  }
  if (synced.valid()) {
    while (synced.wait_for(kResponsiveEvery) != std::future_status::ready) m_window.KeepResponsive();
    failures = synced.get();
  }
  for (const QString& failure : failures) {
    if (!AskToContinue(Failure::DiskWrite, kDiskWriteFailed, failure, failure)) return false;
  }
  return true;
}

void RunReporter::ShowWarning(const QString& text) {
  m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Exclamation, BackupWindow::Buttons::Ok);
}

void RunReporter::ShowNotice(const QString& text) {
  m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Information, BackupWindow::Buttons::Ok);
}

bool RunReporter::StopNow() {
  // Gives the window its turn first, so that a stop asked for during it is seen by this very call.
  m_window.KeepResponsive();
  return m_window.StopRequested();
}

void RunReporter::ShowStatus(const QString& text) {
  m_status = text;
  m_window.ShowStatus(text);
}

void RunReporter::Unreadable(const QString& folder) {
  m_window.AppendLog(kUnreadableFolder + folder);
  // Logged at each report but listed once, so a folder reported twice is one entry in the summary
  // and the result.
  if (!m_unreadable.contains(folder)) m_unreadable.append(folder);
}

void RunReporter::Collision(const QString& path, const QString& other) {
  m_window.AppendLog(kCollision.arg(path, other));
  m_collisions.append(path);
}

void RunReporter::BeginPattern() {
  m_patternTime.start();
  m_patternFailures = 0;
  m_copied = 0;
  m_copiedBytes = 0;
  m_deleted = 0;
  m_moved = 0;
}

void RunReporter::Summarize(bool aborted) {
  const QString summary =
      kPatternSummary.arg(QString::number(m_copied), Common::DataSizeText(m_copiedBytes), QString::number(m_deleted),
                          QString::number(m_moved), QString::number(m_patternFailures),
                          Duration(m_patternTime.elapsed()));
  // A run that ends early without a No was stopped: the window's stop or a signal.
  m_stopped = aborted && !m_refused && m_window.StopRequested();
  m_window.ShowSummary(m_stopped ? kStoppedSummary.arg(m_status, summary) : summary);
}

void RunReporter::Completed() {
  // The run's last phase is over: no phase stays on the status line while the boxes are up.
  ShowStatus(QString());
  // What failed and what was not backed up is said before the run calls itself complete.
  if (!m_failedItems.isEmpty()) {
    const RunText* kinds[kKinds] = {&kFailedCopies, &kFailedRenames,    &kFailedDeletions, &kFailedMoves,
                                    &kFailedTimes,  &kFailedDiskWrites, &kFailedRecords};
    QStringList counts;
    int total = 0;
    for (std::size_t k = 0; k < kKinds; ++k) {
      total += m_failedByKind[k];
      if (m_failedByKind[k] > 0) counts.append(kinds[k]->arg(m_failedByKind[k]));
    }
    QStringList items = m_failedItems;
    if (total > items.size()) items.append(kMoreFailures.arg(total - items.size()));
    m_window.ShowList(kFailureSummary.arg(List(counts)), items, m_window.Caption());
  }
  if (!m_unreadable.isEmpty()) m_window.ShowList(kUnreadableSummary, m_unreadable, m_window.Caption());
  if (!m_collisions.isEmpty()) m_window.ShowList(kCollisionSummary, m_collisions, m_window.Caption());
  m_window.ShowMessage(kCompleted, m_window.Caption(), BackupWindow::Icon::Information, BackupWindow::Buttons::Ok);
  // Emptied after the message as well, as a run's end has always done.
  ShowStatus(QString());
}

RunResult RunReporter::Result(RunOutcome outcome) const {
  RunResult result;
  result.outcome = outcome;
  result.failures = m_failures;
  result.unreadable = m_unreadable;
  result.collisions = m_collisions;
  result.skipped = m_skipped;
  result.driveAbsent = m_driveAbsent;
  result.stopped = m_stopped;
  return result;
}
