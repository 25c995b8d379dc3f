#include "RunReporter.h"

#include "Common.h"
#include "RunTexts.h"

using namespace RunTexts;

bool RunReporter::AskToContinue(const QString& sentence, const QString& failure) {
  const QString text = sentence + QChar(u'\r') + failure;
  // No further work starts while the question is open: after No, nothing later is changed.
  if (m_hold) m_hold(true);
  const BackupWindow::Answer answer =
      m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Stop, BackupWindow::Buttons::YesNo);
  if (m_hold && answer == BackupWindow::Answer::Yes) m_hold(false);
  if (answer != BackupWindow::Answer::Yes) return false;
  ++m_failures;
  return true;
}

void RunReporter::ShowWarning(const QString& text) {
  m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Exclamation, BackupWindow::Buttons::Ok);
}

bool RunReporter::StopNow() {
  m_window.KeepResponsive();
  return m_window.StopRequested();
}

void RunReporter::Unreadable(const QString& folder) {
  m_window.AppendLog(kUnreadableFolder + folder);
  if (!m_unreadable.contains(folder)) m_unreadable.append(folder);
}

void RunReporter::Collision(const QString& path, const QString& other) {
  m_window.AppendLog(kCollision.arg(path, other));
  m_collisions.append(path);
}

void RunReporter::Completed() {
  // What was not backed up is said before the run calls itself complete.
  if (!m_unreadable.isEmpty()) m_window.ShowList(kUnreadableSummary, m_unreadable, m_window.Caption());
  if (!m_collisions.isEmpty()) m_window.ShowList(kCollisionSummary, m_collisions, m_window.Caption());
  m_window.ShowMessage(kCompleted, m_window.Caption(), BackupWindow::Icon::Information, BackupWindow::Buttons::Ok);
  m_window.ShowStatus(QString());
}

RunResult RunReporter::Result(RunOutcome outcome) const {
  RunResult result;
  result.outcome = outcome;
  result.failures = m_failures;
  result.unreadable = m_unreadable;
  result.collisions = m_collisions;
  result.skipped = m_skipped;
  return result;
}
