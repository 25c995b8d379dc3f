// The kept run logs: every run, from the window or the command line, appends its log lines and its
// messages, each with the answer given, to the file of the day it started in the folder Folder(),
// "yyyy-MM-dd.log"; files of that form older than kKeptDays days are removed when a run first
// writes. Writing the journal never disturbs a run: a file that cannot be written is passed over.
// One object per run, on the run's thread.
#pragma once

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>

#include "BackupWindow.h"

class RunJournal {
 public:
  static constexpr int kKeptDays = 90;

  // $XDG_STATE_HOME/wexan-backup/log when that variable holds an absolute path, otherwise
  // ~/.local/state/wexan-backup/log (the user's state folder of the desktop's base directories).
  static QString Folder();
  // The name of the journal file of `day`.
  static QString FileNameOf(QDate day);
  // Removes the journal files of `folder` whose day is more than kKeptDays days before `today`;
  // other files are left alone. Returns how many were removed.
  static int RemoveOld(const QString& folder, QDate today);

  // A journal in `folder` (Folder() when empty); nothing is written before the first line.
  explicit RunJournal(const QString& folder = QString());
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Appends the log line `text` with the time of day in front, its control characters escaped
  // as on standard output (a line break a name holds included).
  void Write(const QString& text);
  // Appends a message and its answer on one line: the parts of a question (split at its carriage
  // return) or of a list (at its line breaks) joined by " / ".
  void WriteMessage(const QString& text, BackupWindow::Answer answer);
  void WriteMessage(const QStringList& parts, BackupWindow::Answer answer);
  // Hands what is written so far to the file system.
  void Flush();

 private:
  bool EnsureOpen();
  // Appends `escaped` (free of control characters) with the time of day in front.
  void WriteLine(const QString& escaped);

  QString m_folder;
  QDate m_day;
  QFile m_file;
  bool m_failed = false;
  // The time of day written in front of each entry, and the second it was worked out for.
  qint64 m_stampSecond = -1;
  QString m_stamp;
};

// A BackupWindow that passes everything to another one and journals the log lines and the
// messages with their answers on the way: the run talks to it as to its window.
class JournaledWindow : public BackupWindow {
 public:
  JournaledWindow(BackupWindow& inner, RunJournal& journal) : m_inner(inner), m_journal(journal) {}

  int PatternRowCount() const override { return m_inner.PatternRowCount(); }
  bool IsPatternRowSelected(int row) const override { return m_inner.IsPatternRowSelected(row); }
  QString PatternRowText(int row) const override { return m_inner.PatternRowText(row); }
  const std::optional<QStringList>& SectionKeys() const override { return m_inner.SectionKeys(); }
  QString Caption() const override { return m_inner.Caption(); }
  void FocusPatternList() override { m_inner.FocusPatternList(); }
  void PatternStarting(int row) override { m_inner.PatternStarting(row); }
  void ShowStatus(const QString& text) override { m_inner.ShowStatus(text); }
  void AppendLog(const QString& text) override;
  void FlushScreen() override { m_inner.FlushScreen(); }
  Answer ShowMessage(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
  Answer AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) override;
  Answer ConfirmDeletion(const QString& text, const QString& title) override;
  void ShowProgress(const Progress& progress) override { m_inner.ShowProgress(progress); }
  void EndProgress() override { m_inner.EndProgress(); }
  void ShowSummary(const QString& summary) override;
  void ShowList(const QString& sentence, const QStringList& items, const QString& title) override;
  void ProcessPendingEvents() override { m_inner.ProcessPendingEvents(); }
  void KeepResponsive() override { m_inner.KeepResponsive(); }
  bool StopRequested() const override { return m_inner.StopRequested(); }

 private:
  BackupWindow& m_inner;
  RunJournal& m_journal;
};
