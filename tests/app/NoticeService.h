// A desktop of the test's own for the programs a test starts: a session bus (dbus-daemon) and a
// notification service on it that records every notification and can say that the user took a
// notification's action.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace noticetest {

// The notification service as far as the program uses it: records every Notify.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList summaries;
  QStringList bodies;
  QStringList apps;
  // The actions offered by each notification (key, label, ...).
  QList<QStringList> actions;

 public slots:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& offered, const QVariantMap&, int) {
    apps << app;
    summaries << summary;
    bodies << body;
    actions << offered;
    return static_cast<uint>(summaries.size());
  }

 signals:
  // The user took the action `key` of the notification `id`.
  void ActionInvoked(uint id, const QString& key);
};

// A session bus of the test's own (dbus-daemon), stopped when the object goes.
class PrivateBus {
 public:
  PrivateBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted()) return;
    while (m_address.isEmpty() && m_daemon.waitForReadyRead(10000)) {
      m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
    m_daemon.terminate();
    m_daemon.waitForFinished();
  }
  const QString& Address() const { return m_address; }

 private:
  QProcess m_daemon;
  QString m_address;
};

}  // namespace noticetest
