/*
 * Turns the two history commands into calls on HistoryRestore and maps what comes back to an exit
 * status. Both read the pattern first, and a refusal there ends the command as a usage error.
 * Listing keeps standard output to the tab-separated rows and sends remarks to standard error.
 * Restoring checks the paths and the target folder before it sets up the console window, then
 * passes both to RunRestore, with a ConsoleRestore that holds the reason for a refusal or failure.
 */
#include "HistoryCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <vector>

#include "Common.h"
#include "ConsoleRestore.h"
#include "ConsoleWindow.h"
#include "DRAVU_IniFile.h"
#include "ExitStatus.h"
#include "HistoryManifest.h"
#include "HistoryRestore.h"
#include "NativeText.h"
#include "RestoreRun.h"
#include "UiText.h"

namespace {

const UiText kUnrecorded{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands",
                      "記録のない実行 (以前の版の実行。追加されたファイルを区別できません): %1")};
const UiText kBadPath{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands", "PATH はパターンのフォルダからの相対パスで指定して下さい: %1")};
const UiText kReading{"HistoryCommands",
                      QT_TRANSLATE_NOOP("HistoryCommands", "その時点のファイルを調べています")};

void Say(const QString& text) { WriteLine(stderr, QStringLiteral("wexan-backup: ") + Common::EscapeControls(text)); }

// The paths of the command line as the tree has them: a trailing "/" left off; nullopt with the
// usage error's reason for one that is not relative to the pattern's folders.
std::optional<std::vector<std::string>> TreePaths(const QStringList& paths, QString& reason) {
  std::vector<std::string> tree;
  for (const QString& given : paths) {
    // The size test keeps a lone "/" from being trimmed to nothing; "docs//" becomes "docs".
    QString path = given;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!HistoryManifest::IsTreePath(path)) {
      // Quotes the path as typed, not the trimmed copy.
      reason = kBadPath.arg(given);
      return std::nullopt;
    }
    tree.push_back(NativeText::ToNative(path).toStdString());
  }
  return tree;
}

}  // namespace

int ListHistory(const QString& settingsPath, const QString& key) {
  QString refusal;
  const std::optional<RestorePattern> pattern = HistoryRestore::ReadPattern(DRAVU_IniFile(settingsPath), key, refusal);
  if (!pattern) return UsageError(refusal);
  HistoryRestore restore(*pattern);
  std::vector<HistoryRun> runs;
  QString failure;
  if (!restore.ListRuns(runs, failure)) {
    Say(failure);
    return kStopped;
  }
  for (const HistoryRun& run : runs) {
    WriteLine(stdout, run.name + u'\t' + QString::number(run.files));
    // An unrecorded run keeps its row, and the remark does not change the exit status.
    if (!run.recorded) WriteLine(stderr, Common::EscapeControls(kUnrecorded.arg(run.name)));
    for (const QString& note : run.notes) WriteLine(stderr, Common::EscapeControls(note));
  }
  return kCompleted;
}

int RestoreFromHistory(const QString& settingsPath, const QString& key, const QString& run, const QString& folder,
                       const QStringList& paths) {
  QString reason;
  const std::optional<RestorePattern> pattern = HistoryRestore::ReadPattern(DRAVU_IniFile(settingsPath), key, reason);
  if (!pattern) return UsageError(reason);
  const std::optional<std::vector<std::string>> chosen = TreePaths(paths, reason);
  if (!chosen) return UsageError(reason);
  // Made absolute and free of ".." before the check, so the check and the restore see one path:
  // from /home/a, "../b" gives /home/b.
  const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
  HistoryRestore restore(*pattern);
  if (const QString refusal = restore.TargetRefusal(target, false); !refusal.isEmpty()) return UsageError(refusal);

  // The console shows the progress and the messages as it does a run's.
  ConsoleWindow window({key}, {pattern->name}, {true}, false);
  // Comes before the restore, so that a first signal during it is a request to stop.
  ConsoleWindow::StopOnSignals();
  window.PatternStarting(0);
  window.ShowStatus(kReading);
  window.FlushScreen();
  ConsoleRestore answers(window, *chosen);
  switch (RunRestore(restore, {run, *chosen, target, false}, answers)) {
    case RestoreOutcome::Refused:
      return UsageError(answers.Reason());
    case RestoreOutcome::Failed:
      Say(answers.Reason());
      return kStopped;
    case RestoreOutcome::Declined:
      return kStopped;
    case RestoreOutcome::Stopped:
      // SIGINT, signal 2, gives 128 + 2 = 130; a stop without a signal gives 1.
      return ConsoleWindow::StopSignal() != 0 ? kInterruptedBySignal + ConsoleWindow::StopSignal() : kStopped;
    case RestoreOutcome::Restored:
      return kCompleted;
    // Leaves the switch for the status 3 below it.
    case RestoreOutcome::Uncertain:
      break;
  }
  return kCompletedWithFailures;
}
