// The backup run's window on a terminal or a log file: the patterns of the settings file as rows
// (those named on the command line selected), run log lines on standard output, messages on
// standard error on one line each, and the progress (the pattern's name and the status) on
// standard error when that is a terminal that can redraw a line. Single-threaded.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

#include "BackupWindow.h"
#include "Version.h"

class ConsoleWindow final : public BackupWindow {
 public:
  // `keys` and `names` are the rows in list order; `selected` holds one flag per row. Failure
  // questions are answered Yes when `continueOnError`, No otherwise.
  ConsoleWindow(const QStringList& keys, const QStringList& names, std::vector<bool> selected,
                bool continueOnError);
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // From now on, SIGINT, SIGTERM and SIGHUP ask the run to stop after the file in hand; a second
  // signal ends the program at once.
  static void StopOnSignals();
  // The signal that asked the run to stop, or 0.
  static int StopSignal();
  // A descriptor that becomes readable once a stop signal has come (StopOnSignals made it), for a
  // program that waits in an event loop between runs; -1 before StopOnSignals.
  static int StopSignalFd();

  // Unattended (the monitor's runs): the question before a pattern deletes most of its destination
  // is answered No, so that a source that came up empty never empties the backup unseen.
  void SetUnattended(bool unattended) { m_unattended = unattended; }

  // Quiet: whatever a clean run would write is held back until the run's end decides
  // (ReleaseHeldOutput writes it, DiscardHeldOutput forgets it): the run log, the information
  // messages (完了しました) and the runner's notes. Warnings, questions and lists, which only a run
  // that is not clean shows, still go to standard error as they come, after the notes held before
  // them. No progress is drawn.
  void SetQuiet(bool quiet);
  void ReleaseHeldOutput();
  void DiscardHeldOutput() { m_held.clear(); }
  // A line of the runner's own on standard error (a dry run's frame), held back as above.
  void Note(const QString& text);
  // Stats: each pattern's summary goes to standard error at its end, as a note (held back as
  // above when quiet). Without, it goes only to the kept journal.
  void SetStats(bool stats) { m_stats = stats; }
  // The latest message shown, as written to standard error; empty before the first.
  const QString& LastMessage() const { return m_lastMessage; }
  // The warnings shown (a missing folder, a refusal, the deletion limit), as written to standard
  // error, in order.
  const QStringList& Warnings() const { return m_warnings; }
  // The latest question answered No (the failure that ended the run), as written; empty if none.
  const QString& RefusedQuestion() const { return m_refusedQuestion; }

  int PatternRowCount() const override { return static_cast<int>(m_names.size()); }
  bool IsPatternRowSelected(int row) const override;
  QString PatternRowText(int row) const override;
  const std::optional<QStringList>& SectionKeys() const override { return m_keys; }
  QString Caption() const override { return QString::fromLatin1(Version::kAppTitle); }
  void FocusPatternList() override {}
  void PatternStarting(int row) override;
  void ShowStatus(const QString& text) override;
  void AppendLog(const QString& text) override;
  void FlushScreen() override;
  Answer ShowMessage(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
  // The sentence on one line, then each item on a line of its own, all escaped.
  void ShowList(const QString& sentence, const QStringList& items, const QString& title) override;
  Answer ConfirmDeletion(const QString& text, const QString& title) override;
  void ShowSummary(const QString& summary) override {
    if (m_stats) Note(summary);
  }
  void ProcessPendingEvents() override {}
  bool StopRequested() const override;

  // The run has ended: takes the progress line off the terminal and writes out the buffered log.
  void Finish();

 private:
  // Writes one log line to standard output: control characters escaped, buffered unless it is a
  // terminal.
  void WriteLog(const QString& text);
  // Writes the line (escaped already) of a message to standard error, or holds it back when quiet
  // and `mayHold`. One that is written goes after the messages held so far.
  void WriteMessage(const QString& line, bool mayHold);
  void PaintProgress();
  void ClearProgress();
  void PaintProgressWhenDue();

  std::optional<QStringList> m_keys;
  QStringList m_names;
  std::vector<bool> m_selected;
  bool m_continueOnError;
  // Log lines to a terminal go out one by one; to a file or a pipe they collect in the stream's
  // buffer, which is written out a few times a second, before every message on standard error
  // and at the end, so that a log and its messages written to one file keep their order.
  bool m_logIsTerminal;
  std::chrono::steady_clock::time_point m_lastLogFlush{};
  // Progress is shown only when standard error is a terminal and TERM names one that can redraw
  // a line (not "dumb"), as one line that overwrites itself. It is painted at most four times a
  // second; a new phase's text (not a counter) is painted at once before the step that may take
  // long, so that a long scan never shows the previous pattern's counter.
  bool m_showProgress;
  bool m_progressOnScreen = false;
  QString m_pattern;
  QString m_status;
  bool m_quiet = false;
  bool m_stats = false;
  bool m_unattended = false;
  // What quiet holds back, in the order it came: log lines for standard output, message lines
  // for standard error.
  struct HeldLine {
    bool message;
    QString text;
  };
  std::vector<HeldLine> m_held;
  QString m_lastMessage;
  QStringList m_warnings;
  QString m_refusedQuestion;
  QString m_painted;
  std::chrono::steady_clock::time_point m_lastPaint{};
};

// Writes `text` and a line feed to `stream` as native bytes (UTF-8, names that are not UTF-8 byte
// for byte) and flushes it.
void WriteLine(std::FILE* stream, const QString& text);
