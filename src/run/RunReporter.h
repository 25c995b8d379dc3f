// What a run tells its window beyond the log and the status line, and what it keeps to tell at
// the end: the failure questions and warnings, the stop checks, and the lists of what was not
// backed up (folders that could not be read, names the destination cannot hold), with the counts
// of failures passed over and of patterns skipped, from which the run's result is made.
// Internal to the run layer. One object per run, on the run's thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "RunOptions.h"
#include "BackupWindow.h"

class RunReporter {
 public:
  explicit RunReporter(BackupWindow& window) : m_window(window) {}
  RunReporter(const RunReporter&) = delete;
  RunReporter& operator=(const RunReporter&) = delete;

  // The window the run logs to and shows its status on.
  BackupWindow& Window() { return m_window; }

  // Shows a failure question: `sentence`, a carriage return and `failure`; true for Yes, which
  // counts the failure as passed over. While the question is open, work held by HoldWhileAsking
  // starts nothing new; after Yes it goes on, after No it stays held.
  bool AskToContinue(const QString& sentence, const QString& failure);
  // A warning with OK only.
  void ShowWarning(const QString& text);
  // True when the run is to stop now; lets the window see a stop request first.
  bool StopNow();
  // `hold(true)` holds the work that runs beside a question, `hold(false)` lets it go on; empty
  // when no such work runs. The caller clears it before the work goes.
  void HoldWhileAsking(std::function<void(bool hold)> hold) { m_hold = std::move(hold); }

  // Logs that the folder `folder` (full path) could not be read and keeps it for the summary: a
  // source folder (the pattern then deletes nothing more), or a destination folder whose entries
  // are not known (nothing in it is copied, deleted or re-timed).
  void Unreadable(const QString& folder);
  // Logs that the source name `path` cannot be held beside `other` and keeps it for the summary.
  void Collision(const QString& path, const QString& other);
  // A pattern was skipped for a missing folder.
  void PatternSkipped() { ++m_skipped; }

  // The end of a completed run: what was not backed up, then the completion message, then the
  // status line emptied.
  void Completed();
  RunResult Result(RunOutcome outcome) const;

 private:
  BackupWindow& m_window;
  std::function<void(bool)> m_hold;
  QStringList m_unreadable;
  QStringList m_collisions;
  int m_failures = 0;
  int m_skipped = 0;
};
