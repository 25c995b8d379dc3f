#include "RunNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "ConsoleWindow.h"

namespace RunNotice {

namespace {

// How long the notification service is waited for, in milliseconds: a cron run never hangs on it.
constexpr int kBusTimeout = 5000;

}  // namespace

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
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Wexan File Backup") << 0u << QStringLiteral("wexan-backup") << summary << body
       << QStringList() << QVariantMap() << -1;
  return bus.call(call, QDBus::Block, kBusTimeout).type() == QDBusMessage::ReplyMessage;
}

void AfterRun(ConsoleWindow& window, const RunResult& result) {
  const QString summary = Summary(result);
  if (summary.isEmpty()) {
    window.DiscardHeldOutput();
    return;
  }
  window.ReleaseHeldOutput();
  // The log is out before the notification service is waited for.
  window.Finish();
  NotifyDesktop(summary, window.LastMessage());
}

}  // namespace RunNotice
