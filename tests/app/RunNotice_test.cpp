// The command-line runner's end of a run: --quiet holds the log back for a clean run and writes it
// for any other, and a desktop notification goes to the session bus's notification service (a
// private bus with a recording service of the test's own) when a run fails, aborts or is refused,
// while without a session bus the run says and does exactly what it does with one.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QObject>
#include <QProcess>
#include <QVariantMap>
#include <csignal>
#include <optional>
#include <string>

#include "NoticeService.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using noticetest::NotificationService;
using noticetest::PrivateBus;
using fixture::TempDir;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the real executable (or `program`) with `arguments` in `environment`, taking in the test's
// own events meanwhile (so that a service of the test can answer the program).
Outcome RunExe(const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& program = QStringLiteral(WEXAN_BACKUP_EXE)) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForStarted()) {
    ADD_FAILURE() << "cannot start the program";
    return outcome;
  }
  process.closeWriteChannel();
  while (process.state() != QProcess::NotRunning) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process.waitForFinished(10);
  }
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

class RunNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::MakeTree(tmp.path(), {Entry::File("src/a.txt", "a"), Entry::Folder("dst")});
    runtest::WriteSettings(ini, {{"1", "良い", src, dst, true, true, true},
                                 {"2", "無い", tmp / "missing", dst, true, true, true}});
    environment.remove(QStringLiteral("DISPLAY"));
  }
  QStringList Args(const char* key, bool quiet) const {
    QStringList args{"--run", key, "--settings", QString::fromStdString(ini)};
    if (quiet) args << "--quiet";
    return args;
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(RunNoticeTest, QuietWritesNothingForACleanRunAndTheWholeLogForAnyOther) {
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString(tmp / "no-bus"));
  struct Case {
    const char* key;
    QStringList more;
    int exitCode;
  };
  // A clean run (and its preview), a refused one, and one that completes but skips a pattern
  // whose folder is missing (and its preview).
  const Case cases[] = {
      {"1", {}, 0},
      {"1", {"--dry-run"}, 0},
      {"2", {}, 1},
      {"2", {"--on-error=continue"}, 4},
      {"2", {"--on-error=continue", "--dry-run"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.more.join(u' ').toStdString());
    const Outcome loud = RunExe(Args(c.key, false) << c.more, environment);
    const Outcome quiet = RunExe(Args(c.key, true) << c.more, environment);
    EXPECT_EQ(loud.exitCode, c.exitCode) << loud.err;
    EXPECT_EQ(quiet.exitCode, c.exitCode) << quiet.err;
    EXPECT_FALSE(loud.out.empty());
    EXPECT_FALSE(loud.err.empty());
    if (c.exitCode == 0) {
      // Nothing on either stream: cron mails whatever a job writes.
      EXPECT_EQ(quiet.out, "");
      EXPECT_EQ(quiet.err, "");
    } else {
      EXPECT_EQ(quiet.err, loud.err);
      EXPECT_EQ(quiet.out.substr(0, 20), loud.out.substr(0, 20));
      EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'),
                std::count(loud.out.begin(), loud.out.end(), '\n'));
    }
  }
}

TEST_F(RunNoticeTest, QuietOnATerminalDrawsNoProgressForACleanRun) {
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString(tmp / "no-bus"));
  environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
  const std::string command =
      std::string("'") + WEXAN_BACKUP_EXE + "' " + Args("1", true).join(u' ').toStdString();
  const Outcome terminal =
      RunExe({"-qec", QString::fromStdString(command), "/dev/null"}, environment, "script");
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_EQ(terminal.out, "");
}

TEST_F(RunNoticeTest, AHeadlessRunIsKeptInTheDaysRunLogQuietOrNot) {
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString(tmp / "no-bus"));
  environment.insert("XDG_STATE_HOME", QString::fromStdString(tmp / "state"));
  const Outcome run = RunExe(Args("1", true), environment);
  EXPECT_EQ(run.out, "");
  const std::string kept = fixture::ReadFile(
      tmp / ("state/wexan-backup/log/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".log"));
  EXPECT_NE(kept.find(" 追加: a.txt\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find(" [メッセージ] 完了しました → OK\n"), std::string::npos) << kept;
}

TEST_F(RunNoticeTest, WithoutASessionBusTheRunIsSilentAboutIt) {
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString(tmp / "no-bus"));
  const Outcome noBus = RunExe(Args("2", false), environment);
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  const Outcome unset = RunExe(Args("2", false), environment);
  EXPECT_EQ(noBus.exitCode, 1);
  EXPECT_EQ(unset.exitCode, 1);
  EXPECT_EQ(noBus.err, unset.err);
  EXPECT_EQ(noBus.err, tmp / "missing" + " が存在しません\n");
}

TEST_F(RunNoticeTest, FailuresAndRefusalsAreNotifiedAndACleanRunIsNot) {
  // The service answers through the event loop of an application of the test's own.
  static int argc = 1;
  static char name[] = "wexan_app_tests";
  static char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> app;
  if (QCoreApplication::instance() == nullptr) app.emplace(argc, argv);
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("test"));
  ASSERT_TRUE(connection.isConnected());
  NotificationService service;
  ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
  environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());

  // A third pattern fails its copy: its destination holds a file where the source has a folder.
  fixture::MakeTree(tmp.path(), {Entry::File("src3/sub/b.txt", "b"), Entry::File("dst3/sub", "a file")});
  runtest::WriteSettings(ini, {{"1", "良い", src, dst, true, true, true},
                               {"2", "無い", tmp / "missing", dst, true, true, true},
                               {"3", "失敗", tmp / "src3", tmp / "dst3", true, true, false}});
  const QString missing = QString::fromStdString(tmp / "missing");
  const QString ini = QString::fromStdString(this->ini);
  struct Case {
    QStringList arguments;
    int exitCode;
    QString summary;  // empty: no notification
    QString body;     // the whole text, or with a trailing "*" its beginning
  };
  const Case cases[] = {
      {{"--run", "1"}, 0, {}, {}},
      {{"--run", "2"}, 1, "バックアップを実行できませんでした", missing + " が存在しません"},
      {{"--run", "1", "2", "--on-error=continue"},
       4,
       "バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります",
       missing + " が存在しません。このパターンを飛ばして次へ進みます"},
      {{"--run", "3", "--on-error=continue"},
       3,
       "バックアップは完了しましたが、失敗した項目があります",
       "失敗した項目: 1 件"},
      {{"--run", "3", "2", "--on-error=continue"},
       3,
       "バックアップは完了しましたが、失敗した項目があります",
       missing + " が存在しません。このパターンを飛ばして次へ進みます\n失敗した項目: 1 件"},
      {{"--run", "3"}, 1, "バックアップを中止しました", "コピーに失敗しました。処理を継続しますか？ / *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const qsizetype before = service.summaries.size();
    const Outcome run = RunExe(c.arguments + QStringList{"--quiet", "--settings", ini}, environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.summary.isEmpty()) {
      EXPECT_EQ(service.summaries.size(), before);
      continue;
    }
    ASSERT_EQ(service.summaries.size(), before + 1);
    EXPECT_EQ(service.summaries.back(), c.summary);
    EXPECT_EQ(service.apps.back(), "Wexan File Backup");
    if (c.body.endsWith(u'*')) {
      EXPECT_TRUE(service.bodies.back().startsWith(c.body.chopped(1))) << service.bodies.back().toStdString();
      EXPECT_TRUE(service.bodies.back().endsWith(" → いいえ")) << service.bodies.back().toStdString();
    } else {
      EXPECT_EQ(service.bodies.back(), c.body);
    }
  }

  // More to delete than allowed: the run ends there.
  fixture::WriteFile(dst + "/surplus.txt", "s");
  const qsizetype before = service.summaries.size();
  const Outcome limited = RunExe(Args("1", true) << "--max-delete=0", environment);
  EXPECT_EQ(limited.exitCode, 1) << limited.err;
  EXPECT_NE(limited.out, "") << "a run that did not complete shows its log";
  ASSERT_EQ(service.summaries.size(), before + 1);
  EXPECT_EQ(service.summaries.back(), "削除する項目が上限を超えたため、バックアップを中止しました");
  EXPECT_EQ(service.bodies.back(),
            QStringLiteral("削除する項目が 1 件 (ファイル 1 件、フォルダ 0 件) あり、上限の 0 件を"
                           "超えるため、%1 からは何も削除しませんでした")
                .arg(QString::fromStdString(dst)));

  // A signal during the clean-up (once the first of many surplus files is gone) stops the run.
  for (int i = 0; i < 50000; ++i) fixture::WriteFile(dst + "/s" + std::to_string(100000 + i), "");
  QProcess stopped;
  stopped.setProcessEnvironment(environment);
  stopped.start(QStringLiteral(WEXAN_BACKUP_EXE), Args("1", true));
  ASSERT_TRUE(stopped.waitForStarted());
  bool signalled = false;
  while (stopped.state() != QProcess::NotRunning) {
    if (!signalled && ::access((dst + "/s100000").c_str(), F_OK) != 0) {
      ::kill(static_cast<pid_t>(stopped.processId()), SIGTERM);
      signalled = true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    stopped.waitForFinished(1);
  }
  EXPECT_EQ(stopped.exitCode(), 128 + SIGTERM) << stopped.readAllStandardError().toStdString();
  ASSERT_EQ(service.summaries.size(), before + 2);
  EXPECT_EQ(service.summaries.back(), "バックアップを中止しました");
  EXPECT_EQ(service.bodies.back(), "シグナル SIGTERM を受けたため中断しました");
}

}  // namespace

