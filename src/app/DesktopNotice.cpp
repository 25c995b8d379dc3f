// The notification module (wexan-backup-notice.so): a freedesktop notification over the session
// bus. Qt DBus and the libraries below it (libdbus, libsystemd) are loaded only when a run has
// something to tell the desktop, not at every start of the command line.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <map>

#include "PrivateModule.h"
#include "Version.h"

namespace {

// How long the notification service is waited for, in milliseconds: a cron run never hangs on it.
constexpr int kBusTimeout = 5000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The key of the one action a notification offers.
const QString kActionKey = QStringLiteral("open");

// Hears the service say that the user took the action of one of the notifications sent, and calls
// what was asked for it. Lives for the program's life on the main thread.
class ActionListener : public QObject {
  Q_OBJECT

 public:
  struct Call {
    void (*onAction)(void*);
    void* context;
  };
  static ActionListener& Instance() {
    static ActionListener* listener = new ActionListener;
    return *listener;
  }
  // Listens on `bus` from now on; true when it can.
  bool Listen(QDBusConnection& bus) {
    if (m_listening) return true;
    m_listening = bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                              SLOT(ActionInvoked(uint, QString)));
    return m_listening;
  }
  void Expect(uint id, Call call) { m_calls[id] = call; }

 public slots:
  void ActionInvoked(uint id, const QString& key) {
    const auto call = m_calls.find(id);
    if (call == m_calls.end() || key != kActionKey) return;
    const Call what = call->second;
    m_calls.erase(call);
    what.onAction(what.context);
  }

 private:
  bool m_listening = false;
  std::map<uint, Call> m_calls;
};

// Sends the notification; its id, or 0 when no service answered.
uint Notify(QDBusConnection& bus, const QString& summary, const QString& body, const QStringList& actions) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  call << QString::fromLatin1(Version::kAppTitle) << 0u << QStringLiteral("wexan-backup") << summary << body
       << actions << QVariantMap() << -1;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage) return 0;
  const QList<QVariant> arguments = reply.arguments();
  return arguments.isEmpty() ? 1u : qMax(1u, arguments.first().toUInt());
}

bool NotifyDesktop(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  return Notify(bus, summary, body, {}) != 0;
}

bool NotifyWithAction(const QString& summary, const QString& body, const QString& action,
                      void (*onAction)(void*), void* context) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Listening first, so that an action taken at once is not lost.
  const bool listening = ActionListener::Instance().Listen(bus);
  const uint id = Notify(bus, summary, body, listening ? QStringList{kActionKey, action} : QStringList());
  if (id != 0 && listening) ActionListener::Instance().Expect(id, {onAction, context});
  return id != 0;
}

}  // namespace

extern "C" Q_DECL_EXPORT const NoticeModuleEntry WexanNoticeModuleEntry = {Version::kText, &NotifyDesktop,
                                                                         &NotifyWithAction};

#include "DesktopNotice.moc"
