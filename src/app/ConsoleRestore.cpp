/*
 * Turns the callbacks of a restore into console output. PointRead comes before the copy and can
 * end the restore. CopyProgress then redraws one status line and passes on a stop signal, and
 * CopyEnded takes that line away. Refuse and Fail print nothing themselves but keep the text in
 * m_reason, while the closing messages go straight to standard error.
 */
#include "ConsoleRestore.h"

#include <cstdio>
#include <cstring>

#include "Common.h"
#include "UiText.h"

namespace {

const UiText kNotThen{"HistoryCommands", QT_TRANSLATE_NOOP("HistoryCommands", "その時点にはありません: %1")};
const UiText kRestoring{"HistoryCommands", QT_TRANSLATE_NOOP("HistoryCommands", "復元中 %1/%2 (%3/%4)")};
// Starts with the full stop that ends the sentence it is appended to, so it can't stand alone.
const UiText kNotExact{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands", "。上の理由により、その時点のとおりとは限りません")};
const UiText kInterrupted{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands",
                      "シグナル SIG%1 を受けたため中断しました。%2 には途中までしか復元していません")};

}  // namespace

ConsoleRestore::ConsoleRestore(ConsoleWindow& console, const std::vector<std::string>& paths)
    : m_console(console), m_paths(paths) {}

void ConsoleRestore::Refuse(const QString& reason) {
  m_console.Finish();
  m_reason = reason;
}

void ConsoleRestore::Fail(const QString& failure) {
  m_console.Finish();
  m_reason = failure;
}

bool ConsoleRestore::PointRead(const PointInTime& point) {
  // A path of the command line that the point does not hold is the command line's mistake.
  if (const QStringList missing = HistoryRestore::Missing(point, m_paths); !missing.isEmpty()) {
    // Only the first missing path is named, even if several are.
    Refuse(kNotThen.arg(missing.first()));
    return false;
  }
  // As warnings, the notes are written even in quiet mode, and the console also keeps them in its
  // list of warnings.
  for (const QString& note : point.notes) {
    m_console.ShowMessage(note, m_console.Caption(), BackupWindow::Icon::Exclamation,
                          BackupWindow::Buttons::Ok);
  }
  return true;
}

// The command line restores into a folder of its own, never into the source: nothing is asked.
bool ConsoleRestore::Ask(const QString&, const QStringList&) { return false; }

bool ConsoleRestore::CopyProgress(const RestoreProgress& progress) {
  m_console.ShowStatus(kRestoring.arg(QString::number(progress.files), QString::number(progress.totalFiles),
                                      Common::DataSizeText(progress.bytes),
                                      Common::DataSizeText(progress.totalBytes)));
  // The stop signal stays set once received, so every later call returns false too.
  return !m_console.StopRequested();
}

// An empty status clears the line at once, without waiting for the paint interval.
void ConsoleRestore::CopyEnded() { m_console.ShowStatus(QString()); }

void ConsoleRestore::ShowList(const QString& sentence, const QStringList& items) {
  m_console.ShowList(sentence, items, m_console.Caption());
}

void ConsoleRestore::ShowStopped(const QString& target) {
  // Clears the progress line first, or the message would be written onto the end of it.
  m_console.Finish();
  WriteLine(stderr, Common::EscapeControls(kInterrupted.arg(
                        QString::fromLatin1(sigabbrev_np(ConsoleWindow::StopSignal())), target)));
}

void ConsoleRestore::ShowDone(const QString& text) {
  m_console.Finish();
  WriteLine(stderr, Common::EscapeControls(text));
}

QString ConsoleRestore::NotExact() const { return kNotExact; }
