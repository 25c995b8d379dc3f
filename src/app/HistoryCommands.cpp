#include "HistoryCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Common.h"
#include "ConsoleWindow.h"
#include "DRAVU_IniFile.h"
#include "HistoryManifest.h"
#include "HistoryRestore.h"
#include "NativeText.h"
#include "UiText.h"

namespace {

const UiText kUnrecorded{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands",
                      "記録のない実行 (以前の版の実行。追加されたファイルを区別できません): %1")};
const UiText kBadPath{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands", "PATH はパターンのフォルダからの相対パスで指定して下さい: %1")};
const UiText kNotThen{"HistoryCommands", QT_TRANSLATE_NOOP("HistoryCommands", "その時点にはありません: %1")};
const UiText kReading{"HistoryCommands",
                      QT_TRANSLATE_NOOP("HistoryCommands", "その時点のファイルを調べています")};
const UiText kRestoring{"HistoryCommands", QT_TRANSLATE_NOOP("HistoryCommands", "復元中 %1/%2 (%3/%4)")};
const UiText kNotRestored{"HistoryCommands",
                          QT_TRANSLATE_NOOP("HistoryCommands", "次のファイルは復元できませんでした")};
const UiText kRestored{"HistoryCommands",
                       QT_TRANSLATE_NOOP("HistoryCommands", "%1 個のファイル (%2) を %3 に復元しました")};
const UiText kNotExact{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands", "。上の理由により、その時点のとおりとは限りません")};
const UiText kInterrupted{
    "HistoryCommands",
    QT_TRANSLATE_NOOP("HistoryCommands",
                      "シグナル SIG%1 を受けたため中断しました。%2 には途中までしか復元していません")};

void Say(const QString& text) { WriteLine(stderr, QStringLiteral("wexan-backup: ") + Common::EscapeControls(text)); }

// The paths of the command line as the tree has them: a trailing "/" left off; nullopt with the
// usage error's reason for one that is not relative to the pattern's folders.
std::optional<std::vector<std::string>> TreePaths(const QStringList& paths, QString& reason) {
  std::vector<std::string> tree;
  for (const QString& given : paths) {
    QString path = given;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!HistoryManifest::IsTreePath(path)) {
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
  const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
  HistoryRestore restore(*pattern);
  if (const QString refusal = restore.TargetRefusal(target, false); !refusal.isEmpty()) return UsageError(refusal);

  // The console shows the progress and the messages as it does a run's.
  ConsoleWindow window({key}, {pattern->name}, {true}, false);
  ConsoleWindow::StopOnSignals();
  window.PatternStarting(0);
  window.ShowStatus(kReading);
  window.FlushScreen();
  PointInTime point;
  QString failure;
  switch (restore.Read(run, point, failure)) {
    case HistoryRestore::ReadResult::Read:
      break;
    case HistoryRestore::ReadResult::NotThere:
      window.Finish();
      return UsageError(failure);
    case HistoryRestore::ReadResult::Failed:
      window.Finish();
      Say(failure);
      return kStopped;
  }
  if (const QStringList missing = HistoryRestore::Missing(point, *chosen); !missing.isEmpty()) {
    window.Finish();
    return UsageError(kNotThen.arg(missing.first()));
  }
  for (const QString& note : point.notes) {
    window.ShowMessage(note, window.Caption(), BackupWindow::Icon::Exclamation, BackupWindow::Buttons::Ok);
  }
  const RestoreResult result = restore.CopyInto(point, *chosen, target, false, [&window](const RestoreProgress& p) {
    window.ShowStatus(kRestoring.arg(QString::number(p.files), QString::number(p.totalFiles), Common::DataSizeText(p.bytes),
                                     Common::DataSizeText(p.totalBytes)));
    return !window.StopRequested();
  });
  restore.Release();
  window.ShowStatus(QString());
  if (!result.refusal.isEmpty()) {
    window.Finish();
    Say(result.refusal);
    return kStopped;
  }
  if (!result.failures.isEmpty()) window.ShowList(kNotRestored, result.failures, window.Caption());
  window.Finish();
  if (const int signal = ConsoleWindow::StopSignal(); result.stopped && signal != 0) {
    WriteLine(stderr, Common::EscapeControls(kInterrupted.arg(QString::fromLatin1(sigabbrev_np(signal)), target)));
    return kInterruptedBySignal + signal;
  }
  const bool exact = point.notes.isEmpty() && result.failures.isEmpty();
  WriteLine(stderr, Common::EscapeControls(kRestored.arg(QString::number(result.files), Common::DataSizeText(result.bytes), target) +
                                           (point.notes.isEmpty() ? QString() : kNotExact)));
  return exact ? kCompleted : kCompletedWithFailures;
}
