#include "RunNotice.h"

#include <cstdio>

#include "Common.h"
#include "ConsoleWindow.h"
#include "PrivateModule.h"

namespace RunNotice {

QString Summary(const RunResult& result) {
  switch (result.outcome) {
    case RunOutcome::Completed:
      if (result.HasFailures()) return QStringLiteral("バックアップは完了しましたが、失敗した項目があります");
      if (result.skipped > 0) {
        return QStringLiteral("バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります");
      }
      return QString();
    case RunOutcome::Stopped:
      return QStringLiteral("バックアップを実行できませんでした");
    case RunOutcome::Aborted:
      return QStringLiteral("バックアップを中止しました");
    case RunOutcome::DeleteLimit:
      return QStringLiteral("削除する項目が上限を超えたため、バックアップを中止しました");
    case RunOutcome::NothingSelected:
      break;
  }
  return QString();
}

bool NotifyDesktop(const QString& summary, const QString& body) {
  // Qt DBus lives in a module of its own, so that a start of the command line does not load it.
  QString failure;
  const NoticeModuleEntry* notice = PrivateModule::LoadEntry<NoticeModuleEntry>(
      PrivateModule::kNoticeFile, PrivateModule::kNoticeEntry, failure);
  if (notice == nullptr) {
    WriteLine(stderr, QStringLiteral("wexan-backup: デスクトップに通知できません: ") +
                          Common::EscapeControls(failure));
    return false;
  }
  return notice->notifyDesktop(summary, body);
}

void AfterRun(ConsoleWindow& window, const RunResult& result) {
  const QString summary = Summary(result);
  if (summary.isEmpty()) {
    window.DiscardHeldLog();
    return;
  }
  window.ReleaseHeldLog();
  // The log is out before the notification service is waited for.
  window.Finish();
  NotifyDesktop(summary, window.LastMessage());
}

}  // namespace RunNotice
