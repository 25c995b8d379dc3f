// What a run tells its window beyond the log and the status line, and what it keeps to tell at
// the end: the failure questions (each followed by a line of what was not done) and warnings, the
// stop checks, each pattern's tally and summary, and the lists of what was not backed up (what
// failed, folders that could not be read, names the destination cannot hold), with the counts of
// failures passed over and of patterns skipped, from which the run's result is made.
// Internal to the run layer. One object per run, on the run's thread.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "BackupWindow.h"
#include "DiskSync.h"
#include "RunOptions.h"

class RunReporter {
 public:
  // What failed: each kind is asked about with its own sentence and followed by its own line.
  enum class Failure { Copy, Rename, Delete, Move, FolderTime, DiskWrite, Record };

  explicit RunReporter(BackupWindow& window) : m_window(window) {}
  RunReporter(const RunReporter&) = delete;
  RunReporter& operator=(const RunReporter&) = delete;

  // The window the run logs to and shows its status on.
  BackupWindow& Window() { return m_window; }

  // Asks whether to go on after a failure of `kind` with `item` (the path as the log names it):
  // `sentence`, a carriage return and `failure`. Once the user has asked for the same answer for
  // the rest of the run, that answer is given without a question. Whatever the answer, the line of
  // what was not done follows, and the failure is kept for the summaries (the pattern's counts it
  // after No too); true for Yes. While the
  // question is open, work held by HoldWhileAsking starts nothing new; after Yes it goes on, after
  // No it stays held.
  bool AskToContinue(Failure kind, const QString& sentence, const QString& failure, const QString& item);
  // `item` was not tried because of a failure asked about already (a file below a destination
  // folder that could not be made): its line, and kept and counted as a failure passed over.
  void NotDone(Failure kind, const QString& item);
  // Brings to the disk what `written` marks changed, "ディスクへ書き込み中" on the status line and
  // the window kept responsive while it waits; each file system that could not be synced, or met a
  // write-back error, is asked about as a failure. True when everything is on the disk or the user
  // went on; false after No.
  bool SyncToDisk(DiskSync& written);
  // A warning with OK only.
  void ShowWarning(const QString& text);
  // A notice with OK only, of what is no fault (the destination's drive is not connected).
  void ShowNotice(const QString& text);
  // The warning question before a pattern deletes much of its destination (No the default); true
  // for Yes.
  bool ConfirmDeletion(const QString& text);
  // True when the run is to stop now; lets the window see a stop request first.
  bool StopNow();
  // Shows `text` on the status line, and keeps it: what a stop's summary tells.
  void ShowStatus(const QString& text);
  // `hold(true)` holds the work that runs beside a question, `hold(false)` lets it go on; empty
  // when no such work runs. The caller clears it before the work goes.
  void HoldWhileAsking(std::function<void(bool hold)> hold) { m_hold = std::move(hold); }

  // Logs that the folder `folder` (full path) could not be read and keeps it for the summary: a
  // source folder (the pattern then deletes nothing more), or a destination folder whose entries
  // are not known (nothing in it is copied, deleted or re-timed).
  void Unreadable(const QString& folder);
  // Logs that the source name `path` cannot be held beside `other` and keeps it for the summary.
  void Collision(const QString& path, const QString& other);
  // A pattern was skipped for a missing folder, or passed over for a drive not connected.
  void PatternSkipped() { ++m_skipped; }
  void PatternWaitsForDrive() { ++m_driveAbsent; }
  // What the run has left undone so far: failures passed over, folders unread, names not held.
  qsizetype FailureCount() const { return m_failures + m_unreadable.size() + m_collisions.size(); }

  // The tally of the pattern being run, from its start: what it copied (with the bytes), deleted
  // and moved into the history. Summarize shows it, with the pattern's failures and its time.
  void BeginPattern();
  void Copied(std::uint64_t bytes) {
    ++m_copied;
    m_copiedBytes += bytes;
  }
  void Deleted() { ++m_deleted; }
  void Moved() { ++m_moved; }
  // `aborted`: the pattern ended early. Where a stop request ended it (rather than a No), the
  // summary says so first, with the status line as the stop found it, and so does the result.
  void Summarize(bool aborted);

  // The end of a completed run: the status line emptied, what failed and what was not backed
  // up, then the completion message, then the status line emptied again.
  void Completed();
  RunResult Result(RunOutcome outcome) const;

 private:
  static constexpr std::size_t kKinds = 7;
  // The failure's line and how it is counted in the summary.
  void Keep(Failure kind, const QString& item);

  BackupWindow& m_window;
  std::function<void(bool)> m_hold;
  QString m_status;        // the status line as last shown
  bool m_refused = false;  // a question was answered No: that ended the run
  bool m_stopped = false;  // a stop request ended the run, as its last summary says
  std::optional<BackupWindow::Answer> m_sameAnswer;  // the answer asked for the rest of the run
  QStringList m_unreadable;
  QStringList m_collisions;
  QStringList m_failedItems;  // the lines of what was not done, the first ones
  std::array<int, kKinds> m_failedByKind{};
  int m_failures = 0;
  int m_skipped = 0;
  int m_driveAbsent = 0;
  // The pattern being run.
  QElapsedTimer m_patternTime;
  int m_patternFailures = 0;
  std::uint64_t m_copied = 0;
  std::uint64_t m_copiedBytes = 0;
  std::uint64_t m_deleted = 0;
  std::uint64_t m_moved = 0;
};
