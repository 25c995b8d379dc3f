#include "RunNotice.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <cstdio>

#include "Common.h"
#include "ConsoleWindow.h"
#include "PrivateModule.h"
#include "RunJournal.h"
#include "UiText.h"

namespace RunNotice {

namespace {

// The line of a notification's text that counts what was left undone.
const UiText kFailedItems{"RunNotice", QT_TRANSLATE_NOOP("RunNotice", "失敗した項目: %1 件")};
// The action a notification of the monitor offers.
const UiText kOpenLog{"RunNotice", QT_TRANSLATE_NOOP("RunNotice", "ログを開く")};

// Opens the day's kept run log in the desktop's program for text files.
void OpenLog(void*) {
  const QString file = QDir(RunJournal::Folder()).filePath(RunJournal::FileNameOf(QDate::currentDate()));
  QProcess::startDetached(QStringLiteral("xdg-open"), {file});
}

}  // namespace

QString Summary(const RunResult& result) {
  switch (result.outcome) {
    case RunOutcome::Completed:
      // Failures come before skipped patterns, so a run with both is announced by its failures.
      if (result.HasFailures())
        return QCoreApplication::translate("RunNotice",
                                           "バックアップは完了しましたが、失敗した項目があります");
      if (result.skipped > 0) {
        return QCoreApplication::translate(
            "RunNotice", "バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります");
      }
      return QString();
    case RunOutcome::Stopped:
      return QCoreApplication::translate("RunNotice", "バックアップを実行できませんでした");
    case RunOutcome::Aborted:
      return QCoreApplication::translate("RunNotice", "バックアップを中止しました");
    case RunOutcome::DeleteLimit:
      return QCoreApplication::translate("RunNotice",
                                         "削除する項目が上限を超えたため、バックアップを中止しました");
    // Ends in the empty summary too, so AfterRun discards the held lines and sends no
    // notification.
    case RunOutcome::NothingSelected:
      break;
  }
  return QString();
}

QString Body(const ConsoleWindow& window, const RunResult& result, const QString& ending) {
  QStringList lines = window.Warnings();
  if (result.outcome == RunOutcome::Aborted && !window.RefusedQuestion().isEmpty()) {
    lines.append(window.RefusedQuestion());
  }
  if (!ending.isEmpty()) lines.append(ending);
  // With 2 failures, 1 unreadable folder and no collisions this is 3.
  const qsizetype failed = result.failures + result.unreadable.size() + result.collisions.size();
  if (failed > 0) lines.append(kFailedItems.arg(failed));
  if (lines.isEmpty()) return window.LastMessage();
  return lines.join(u'\n');
}

bool NotifyDesktop(const QString& summary, const QString& body, bool offerLog) {
  // Qt DBus lives in a module of its own, so that a start of the command line does not load it.
  QString failure;
  const NoticeModuleEntry* notice = PrivateModule::LoadEntry<NoticeModuleEntry>(
      PrivateModule::kNoticeFile, PrivateModule::kNoticeEntry, failure);
  if (notice == nullptr) {
    WriteLine(stderr,
              QCoreApplication::translate("RunNotice", "wexan-backup: デスクトップに通知できません: ") +
                  Common::EscapeControls(failure));
    return false;
  }
  if (offerLog) return notice->notifyWithAction(summary, body, kOpenLog, &OpenLog, nullptr);
  return notice->notifyDesktop(summary, body);
}

void AfterRun(ConsoleWindow& window, const RunResult& result, const QString& ending, bool offerLog) {
  const QString summary = Summary(result);
  if (summary.isEmpty()) {
    window.DiscardHeldOutput();
    return;
  }
  window.ReleaseHeldOutput();
  // The log is out before the notification service is waited for.
  window.Finish();
  NotifyDesktop(summary, Body(window, result, ending), offerLog);
}

}  // namespace RunNotice
