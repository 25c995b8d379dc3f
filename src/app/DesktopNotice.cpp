// The notification module (wexan-backup-notice.so): a freedesktop notification over the session
// bus. Qt DBus and the libraries below it (libdbus, libsystemd) are loaded only when a run has
// something to tell the desktop, not at every start of the command line.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include "PrivateModule.h"
#include "Version.h"

namespace {

// How long the notification service is waited for, in milliseconds: a cron run never hangs on it.
constexpr int kBusTimeout = 5000;

bool NotifyDesktop(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QString::fromLatin1(Version::kAppTitle) << 0u << QStringLiteral("wexan-backup") << summary << body
       << QStringList() << QVariantMap() << -1;
  return bus.call(call, QDBus::Block, kBusTimeout).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

extern "C" Q_DECL_EXPORT const NoticeModuleEntry WexanNoticeModuleEntry = {Version::kText, &NotifyDesktop};
