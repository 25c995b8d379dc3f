/*
 * Appends a run's log lines and answered messages to one text file per day, and clears out expired
 * ones. JournaledWindow passes such a call to the real window first and to the journal after it;
 * the text is escaped, then goes through WriteLine, which opens the file on first use. An opening
 * that fails is remembered, so later lines are dropped without another try. Answered messages are
 * flushed at once, while plain log lines may sit in the file's buffer until the next flush or the
 * file's closing.
 */
#include "RunJournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTime>

#include "Common.h"
#include "RunState.h"
#include "UiText.h"

namespace {

constexpr char kDayFormat[] = "yyyy-MM-dd";
const QString kSuffix = QStringLiteral(".log");

QString AnswerText(BackupWindow::Answer answer) {
  switch (answer) {
    case BackupWindow::Answer::Yes:
      return QCoreApplication::translate("RunJournal", "はい");
    case BackupWindow::Answer::No:
      return QCoreApplication::translate("RunJournal", "いいえ");
    case BackupWindow::Answer::Ok:
      break;
  }
  return QStringLiteral("OK");
}

}  // namespace

QString RunJournal::Folder() { return QDir(RunState::Folder()).filePath(QStringLiteral("log")); }

QString RunJournal::FileNameOf(QDate day) { return day.toString(QLatin1String(kDayFormat)) + kSuffix; }

int RunJournal::RemoveOld(const QString& folder, QDate today) {
  const QDate oldestKept = today.addDays(-kKeptDays);
  QDir dir(folder);
  int removed = 0;
  const QStringList names = dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    const QDate day = QDate::fromString(name.chopped(kSuffix.size()), QLatin1String(kDayFormat));
    // The name built again from the parsed day must match exactly: the filter ignores letter case,
    // so a name ending in .LOG gets this far and is left alone. A file exactly 90 days old stays,
    // one of 91 days goes.
    if (!day.isValid() || FileNameOf(day) != name || day >= oldestKept) continue;
    if (dir.remove(name)) ++removed;
  }
  return removed;
}

RunJournal::RunJournal(const QString& folder) : m_folder(folder.isEmpty() ? Folder() : folder) {}

bool RunJournal::EnsureOpen() {
  if (m_file.isOpen()) return true;
  if (m_failed) return false;
  // Taken once, so a run that goes past midnight keeps writing to the file it began.
  m_day = QDate::currentDate();
  // Set before the steps that can fail, so that each early return leaves the journal failed for
  // good.
  m_failed = true;
  if (!QDir().mkpath(m_folder)) return false;
  RemoveOld(m_folder, m_day);
  m_file.setFileName(QDir(m_folder).filePath(FileNameOf(m_day)));
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  m_failed = false;
  return true;
}

void RunJournal::Write(const QString& text) { WriteLine(Common::EscapeControls(text)); }

void RunJournal::WriteMessage(const QString& text, BackupWindow::Answer answer) {
  // The breaks between the parts of a question (a carriage return) or of a list become " / ".
  WriteMessage(text.split(QRegularExpression(QStringLiteral("[\r\n]"))), answer);
}

void RunJournal::WriteMessage(const QStringList& parts, BackupWindow::Answer answer) {
  QStringList escaped;
  escaped.reserve(parts.size());
  // Escaped part by part, after the splitting: escaping the whole text first would hide the breaks
  // to split at.
  for (const QString& part : parts) escaped.append(Common::EscapeControls(part));
  WriteLine(QCoreApplication::translate("RunJournal", "[メッセージ] ") + escaped.join(QStringLiteral(" / ")) +
            QStringLiteral(" → ") + AnswerText(answer));
  Flush();
}

void RunJournal::WriteLine(const QString& escaped) {
  if (!EnsureOpen()) return;
  // The local time of day is worked out once a second: each working-out looks the time zone up
  // on disk again.
  const qint64 second = QDateTime::currentSecsSinceEpoch();
  if (second != m_stampSecond) {
    m_stampSecond = second;
    m_stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss "));
  }
  m_file.write((m_stamp + escaped + u'\n').toUtf8());
}

void RunJournal::Flush() {
  if (m_file.isOpen()) m_file.flush();
}

void JournaledWindow::AppendLog(const QString& text) {
  m_inner.AppendLog(text);
  m_journal.Write(text);
}

void JournaledWindow::ShowList(const QString& sentence, const QStringList& items, const QString& title) {
  m_inner.ShowList(sentence, items, title);
  m_journal.WriteMessage(QStringList{sentence} + items, Answer::Ok);
}

BackupWindow::Answer JournaledWindow::ShowMessage(const QString& text, const QString& title, Icon icon,
                                                  Buttons buttons) {
  const Answer answer = m_inner.ShowMessage(text, title, icon, buttons);
  // The answer exists only once the window returns, so a run killed during the question leaves no
  // line of it.
  m_journal.WriteMessage(text, answer);
  return answer;
}

BackupWindow::Answer JournaledWindow::AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) {
  const Answer answer = m_inner.AskAboutFailure(text, title, sameForRest);
  // RunReporter reuses an answer kept for the rest of the run without calling the window, so only
  // questions really shown are journaled here.
  m_journal.WriteMessage(text, answer);
  return answer;
}

BackupWindow::Answer JournaledWindow::ConfirmDeletion(const QString& text, const QString& title) {
  const Answer answer = m_inner.ConfirmDeletion(text, title);
  m_journal.WriteMessage(text, answer);
  return answer;
}

void JournaledWindow::ShowSummary(const QString& summary) {
  m_inner.ShowSummary(summary);
  m_journal.Write(summary);
}
