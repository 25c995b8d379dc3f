// The monitor, `wexan-backup --monitor`, as a real process over a settings file written by the
// test: a timed run due within seconds (its clock set by libfaketime), edits of the settings file
// followed without a restart, a missed run made up once, the destination's lock against a run
// started by hand, SIGTERM in the middle of a run, the drive found by its UUID when it is mounted
// (loop images, root only), the notification of a failed run offering the log, and `--schedule`.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "CommandLineSupport.h"
#include "DRAVU_IniFile.h"
#include "MountFixture.h"
#include "NoticeService.h"
#include "RunRecorder.h"
#include "RunState.h"
#include "TreeFixture.h"

namespace {

using cltest::Outcome;
using fixture::Entry;
using fixture::ReadFile;
using fixture::TempDir;

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Takes in the test's own events (a notification service of the test's) until `done` or a minute.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::MakeTree(tmp.path(), {Entry::File("src/a.txt", "alpha"), Entry::Folder("dst")});
    environment.insert("XDG_STATE_HOME", Q(tmp / "state"));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Q(tmp / "no-bus"));
    environment.insert("TZ", "UTC");
    environment.remove("DISPLAY");
  }
  void TearDown() override {
    if (monitor.state() != QProcess::NotRunning) {
      monitor.kill();
      monitor.waitForFinished();
    }
  }

  // Pattern `key` from src to `to` (dst), with the lines `more` after its six keys.
  void WritePatterns(const std::vector<std::pair<fixture::PatternSpec, std::string>>& patterns) {
    std::vector<fixture::PatternSpec> specs;
    for (const auto& pattern : patterns) specs.push_back(pattern.first);
    runtest::WriteSettings(ini, specs);
    std::string text = ReadFile(ini);
    for (const auto& [spec, more] : patterns) {
      const std::string section = "[" + spec.key + "]\n";
      const std::size_t next = text.find("\n[", text.find(section) + 1);
      text.insert(next == std::string::npos ? text.size() : next + 1, more);
    }
    fixture::WriteFile(ini, text);
  }
  fixture::PatternSpec Pattern(const std::string& key, const std::string& to) const {
    return {key, "P" + key, src, to, true, true, true};
  }
  // Starts the monitor; with `fakeStart` ("2026-06-10 02:29:57") its clock starts then.
  void Start(const char* fakeStart = nullptr, const QStringList& more = {}) {
    QProcessEnvironment env = environment;
    if (fakeStart != nullptr) {
      ASSERT_TRUE(Exists(kFakeTimeLibrary)) << "libfaketime is missing (scripts/setup.sh installs it)";
      env.insert("LD_PRELOAD", kFakeTimeLibrary);
      env.insert("FAKETIME", QStringLiteral("@") + QString::fromLatin1(fakeStart));
      env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
      // In an AddressSanitizer build the preloaded library comes before the sanitizer's runtime,
      // which refuses to start so unless told that this order is meant.
      env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    }
    monitor.setProcessEnvironment(env);
    monitor.start(QStringLiteral(WEXAN_BACKUP_EXE), QStringList{"--monitor", "--settings", Q(ini)} + more);
    ASSERT_TRUE(monitor.waitForStarted());
  }
  // What the monitor has written to standard error so far.
  const std::string& Err() {
    if (monitor.state() == QProcess::Running) monitor.waitForReadyRead(10);
    err += monitor.readAllStandardError().toStdString();
    return err;
  }
  bool Said(const std::string& text) { return Err().find(text) != std::string::npos; }
  // Sends SIGTERM and waits for the monitor's end; its exit status.
  int Stop() {
    ::kill(static_cast<pid_t>(monitor.processId()), SIGTERM);
    EXPECT_TRUE(monitor.waitForFinished(60000));
    Err();
    return monitor.exitStatus() == QProcess::NormalExit ? monitor.exitCode() : -1;
  }
  RunState State() const { return RunState(Q(ini), Q(tmp / "state/wexan-backup")); }
  std::string Journal(const QDate& day) const {
    return ReadFile(tmp / ("state/wexan-backup/log/" + day.toString("yyyy-MM-dd").toStdString() + ".log"));
  }
  // The pattern's state as if the monitor had last dealt with `schedule` at `handled`.
  void Handled(const QString& key, const QString& schedule, const QDateTime& handled) {
    RunState::Pattern plan;
    plan.schedule = schedule;
    plan.handled = handled;
    State().SetPlan(key, plan);
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QProcess monitor;
  std::string err;
};

TEST_F(MonitorTest, ARunDueInSecondsStartsAtItsTimeAndSigtermEndsTheMonitorCleanly) {
  WritePatterns({{Pattern("1", dst), "Schedule=daily 02:30\n"}});
  Start("2026-06-10 02:29:57");
  ASSERT_TRUE(WaitFor([&] { return Said("を監視します"); })) << Err();
  EXPECT_FALSE(Exists(dst + "/a.txt")) << "not before its time";
  ASSERT_TRUE(WaitFor([&] { return Exists(dst + "/a.txt") && State().Get("1").lastRun.isValid(); })) << Err();
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha");
  const RunState::Pattern state = State().Get("1");
  EXPECT_EQ(state.lastResult, RunState::Result::Completed);
  EXPECT_TRUE(state.lastScheduled);
  EXPECT_EQ(state.lastRun.toUTC().date(), QDate(2026, 6, 10));
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").nextRun.isValid(); }));
  EXPECT_EQ(State().Get("1").nextRun, QDateTime(QDate(2026, 6, 11), QTime(2, 30), Qt::UTC));
  EXPECT_TRUE(Said("パターン 1 (P1) を実行します (予定の時刻)")) << Err();
  // The run is kept in the day's run log, as a run from the command line is.
  EXPECT_NE(Journal(QDate(2026, 6, 10)).find(" 追加: a.txt\n"), std::string::npos);
  EXPECT_EQ(monitor.readAllStandardOutput().toStdString(), "") << "a clean run prints nothing";

  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(Said("シグナル SIGTERM を受けたため、監視を終わります")) << Err();
}

TEST_F(MonitorTest, EditsOfTheSettingsFileAreFollowedAndTheLastScheduleGoneEndsTheMonitor) {
  WritePatterns({{Pattern("1", dst), "Schedule=daily 04:00\n"}});
  Start("2026-06-10 02:29:45");
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").nextRun.isValid(); })) << Err();
  EXPECT_EQ(State().Get("1").nextRun, QDateTime(QDate(2026, 6, 10), QTime(4, 0), Qt::UTC));
  // Saved as the window saves it (a new file renamed over the old): the next run is at 02:30.
  DRAVU_IniFile(Q(ini)).SetSchedule("1", *PatternSchedule::Parse(u"daily 02:30"));
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").schedule == "daily 02:30"; })) << Err();
  EXPECT_FALSE(Exists(dst + "/a.txt"));
  ASSERT_TRUE(WaitFor([&] { return Exists(dst + "/a.txt"); })) << Err();

  DRAVU_IniFile(Q(ini)).SetSchedule("1", PatternSchedule());
  ASSERT_TRUE(monitor.waitForFinished(60000)) << "no schedule is left: the monitor ends";
  EXPECT_EQ(monitor.exitCode(), 0);
  EXPECT_TRUE(Said("自動実行するパターンがないため、監視を終わります")) << Err();
}

TEST_F(MonitorTest, AMissedRunIsMadeUpOnceWithCatchUpAndOnlyNotedWithout) {
  fixture::MakeTree(tmp.path(), {Entry::Folder("dst2")});
  WritePatterns({{Pattern("1", dst), "Schedule=daily 02:30\nCatchUp=True\n"},
                 {Pattern("2", tmp / "dst2"), "Schedule=daily 02:30\n"}});
  // The monitor last dealt with these three days ago; the machine was off since.
  const QDateTime threeDaysAgo(QDate::currentDate().addDays(-3), QTime(2, 30));
  Handled("1", "daily 02:30", threeDaysAgo);
  Handled("2", "daily 02:30", threeDaysAgo);
  const QDateTime latest = PatternSchedule::Parse(u"daily 02:30")->LatestDue(QDateTime::currentDateTime());

  Start();
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").lastRun.isValid() && State().Get("2").handled == latest; }))
      << Err();
  EXPECT_TRUE(Said("パターン 1 (P1) を実行します (実行できなかった回)")) << Err();
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha");
  EXPECT_FALSE(State().Get("2").lastRun.isValid());
  EXPECT_EQ(State().Get("2").missed, latest);
  EXPECT_FALSE(Exists(tmp / "dst2/a.txt"));
  EXPECT_EQ(Stop(), 0);

  // Started again: made up already, nothing runs.
  const QDateTime firstRun = State().Get("1").lastRun;
  err.clear();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Said("を監視します"); })) << Err();
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(State().Get("1").lastRun, firstRun);
  EXPECT_FALSE(Said("を実行します")) << Err();
}

// 20,000 files to copy: a run that lasts long enough to be met in its middle.
void ManyFiles(const std::string& folder) {
  for (int i = 0; i < 20000; ++i) fixture::WriteFile(folder + "/f" + std::to_string(100000 + i), "x");
}

TEST_F(MonitorTest, AScheduledRunAndARunStartedByHandNeverRunOnOneDestinationAtOnce) {
  WritePatterns({{Pattern("1", dst), "Schedule=daily 02:30\nCatchUp=True\n"}});
  Handled("1", "daily 02:30", QDateTime(QDate::currentDate().addDays(-3), QTime(2, 30)));
  // A run started by hand holds the destination (its lock, taken by a process of its own).
  QProcess hand;
  hand.start(QStringLiteral("flock"), {"--exclusive", "--no-fork", Q(dst), "sleep", "120"});
  ASSERT_TRUE(hand.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return ::system(("flock --nonblock --shared '" + dst + "' true").c_str()) != 0; }));
  Start();
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").lastRun.isValid(); })) << Err();
  EXPECT_EQ(State().Get("1").lastResult, RunState::Result::Stopped);
  EXPECT_TRUE(Said(dst + " は別の実行中のバックアップが使用しています。このパターンは実行できません")) << Err();
  EXPECT_FALSE(Exists(dst + "/a.txt"));
  hand.kill();
  hand.waitForFinished();
  EXPECT_EQ(Stop(), 0);

  // The other way round: the monitor's run holds the destination, a run by hand is turned away.
  ManyFiles(src);
  Handled("1", "daily 02:30", QDateTime(QDate::currentDate().addDays(-3), QTime(2, 30)));
  err.clear();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Exists(dst + "/f100000"); })) << Err();
  const Outcome byHand = cltest::RunBackupExe(cltest::Settings(ini, {"--run", "1"}), environment);
  EXPECT_EQ(byHand.exitCode, 1) << byHand.err;
  EXPECT_NE(byHand.err.find(dst + " は別の実行中のバックアップが使用しています"), std::string::npos) << byHand.err;
  ASSERT_TRUE(WaitFor([&] {
    return State().Get("1").lastRun.isValid() && State().Get("1").lastResult == RunState::Result::Completed;
  })) << Err();
  EXPECT_EQ(fixture::TakeSnapshot(dst).size(), 20001u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MonitorTest, SigtermInTheMiddleOfARunLeavesWhatAStopLeaves) {
  ManyFiles(src);
  WritePatterns({{Pattern("1", dst), "Schedule=every 6h\nCatchUp=True\n"}});
  Handled("1", "every 6h", QDateTime::currentDateTime().addDays(-1));
  Start();
  ASSERT_TRUE(WaitFor([&] { return Exists(dst + "/f100000"); })) << Err();
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(Said("シグナル SIGTERM を受けたため、監視を終わります")) << Err();

  // Stopped after the file in hand: every file there is whole and named in the log, nothing else
  // is, and the pattern has no end line.
  const std::string journal = Journal(QDate::currentDate());
  EXPECT_EQ(journal.find(" ◆◆◆ End : "), std::string::npos);
  std::size_t logged = 0;
  for (std::size_t at = journal.find(" 追加: "); at != std::string::npos; at = journal.find(" 追加: ", at + 1)) ++logged;
  const fixture::Snapshot copied = fixture::TakeSnapshot(dst);
  EXPECT_LT(copied.size(), 20001u) << "the run stopped";
  EXPECT_EQ(logged, copied.size());
  for (const auto& [path, entry] : copied) EXPECT_EQ(ReadFile(dst + "/" + path), ReadFile(src + "/" + path)) << path;
  EXPECT_EQ(State().Get("1").lastResult, RunState::Result::Aborted);
}

TEST_F(MonitorTest, AScheduledRunThatWouldDeleteMostOfItsDestinationChangesNothing) {
  // The source lost most of its files (another folder mounted in its place, say): the 150 files of
  // the destination are surplus.
  for (int i = 0; i < 150; ++i) fixture::WriteFile(dst + "/old" + std::to_string(i), "o");
  const fixture::Snapshot before = fixture::TakeSnapshot(dst);
  WritePatterns({{Pattern("1", dst), "Schedule=every 6h\nCatchUp=True\n"}});
  Handled("1", "every 6h", QDateTime::currentDateTime().addDays(-1));
  Start();
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").lastRun.isValid(); })) << Err();
  EXPECT_EQ(State().Get("1").lastResult, RunState::Result::Aborted);
  EXPECT_EQ(fixture::TakeSnapshot(dst), before);
  EXPECT_TRUE(Said(dst + " のファイル 150 件のうち 150 件を削除 (履歴があれば履歴へ移動) します。")) << Err();
  EXPECT_TRUE(Said(" / 続行しますか？ → いいえ")) << Err();
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MonitorTest, AFailedScheduledRunIsNotifiedWithAnOfferToOpenTheLog) {
  static int argc = 1;
  static char name[] = "wexan_app_tests";
  static char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> app;
  if (QCoreApplication::instance() == nullptr) app.emplace(argc, argv);
  noticetest::PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("test"));
  noticetest::NotificationService service;
  ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
  environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  // The desktop's opener, as the monitor finds it on its PATH: it says what it was asked to open.
 ::mkdir((tmp / "bin").c_str(), 0755);
  fixture::WriteFile(tmp / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" >'" + tmp / "opened" + "'\n");
  ::chmod((tmp / "bin/xdg-open").c_str(), 0755);
  environment.insert("PATH", Q(tmp / "bin") + ":" + environment.value("PATH"));

  fixture::PatternSpec missing = Pattern("1", dst);
  missing.from = tmp / "missing";
  WritePatterns({{missing, "Schedule=every 6h\nCatchUp=True\n"}});
  Handled("1", "every 6h", QDateTime::currentDateTime().addDays(-1));
  Start();
  ASSERT_TRUE(WaitFor([&] { return !service.summaries.isEmpty(); })) << Err();
  EXPECT_EQ(service.summaries.front(), "バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります");
  EXPECT_EQ(service.actions.front(), (QStringList{"open", "ログを開く"}));
  emit service.ActionInvoked(1, QStringLiteral("open"));
  ASSERT_TRUE(WaitFor([&] { return Exists(tmp / "opened"); })) << Err();
  EXPECT_EQ(ReadFile(tmp / "opened"),
            tmp / ("state/wexan-backup/log/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".log"));
  EXPECT_EQ(State().Get("1").lastResult, RunState::Result::Skipped);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MonitorTest, ScheduleListsEachPatternsScheduleAndNextRunAndNamesALineItCannotRead) {
  WritePatterns({{Pattern("1", dst), "Schedule=weekly Mon,Thu 19:00, drive\nCatchUp=True\n"},
                 {Pattern("2", dst), ""},
                 {Pattern("3", dst), "Schedule=dayly 02:30\n"},
                 {Pattern("4", dst), "Schedule=login\n"}});
  const QDateTime now = QDateTime::currentDateTime();
  const QString next =
      PatternSchedule::Parse(u"weekly Mon,Thu 19:00")->NextDue(now).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const Outcome listed = cltest::RunBackupExe(cltest::Settings(ini, {"--schedule"}), environment);
  EXPECT_EQ(listed.exitCode, 2);
  EXPECT_EQ(listed.out, "1\tP1\tweekly Mon,Thu 19:00, drive\tcatch-up\t" + next.toStdString() +
                            "\n2\tP2\t-\t-\t-\n3\tP3\t?\t-\t-\n4\tP4\tlogin\t-\t-\n");
  EXPECT_EQ(listed.err, "wexan-backup: 設定ファイル " + ini + " の 24 行目を読み取れません: Schedule=dayly 02:30\n");

  // The monitor runs the others and says once why it does not run that one.
  Start();
  ASSERT_TRUE(WaitFor([&] { return Said("を監視します"); })) << Err();
  EXPECT_TRUE(Said("の 24 行目を読み取れません: Schedule=dayly 02:30。このパターンは自動では実行しません")) << Err();
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MonitorTest, OneMonitorWatchesASettingsFile) {
  WritePatterns({{Pattern("1", dst), "Schedule=daily 02:30\n"}});
  Start();
  ASSERT_TRUE(WaitFor([&] { return Said("を監視します"); })) << Err();
  const Outcome second = cltest::RunBackupExe(cltest::Settings(ini, {"--monitor"}), environment);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.err, "wexan-backup: 設定ファイル " + ini + " の自動実行は既に監視しています\n");
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MonitorTest, ADriveConnectedUnderAnotherNameIsRunThereAndAnotherDriveAtTheOldPlaceIsNeverWritten) {
  ASSERT_EQ(::geteuid(), 0u) << "loop devices need root";
  const std::string log = tmp / "tools.log";
  fixture::LoopMount backup(fixture::DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ::mkdir((tmp / "BACKUP/docs").c_str(), 0755);
  WritePatterns({{Pattern("1", tmp / "BACKUP/docs"), "Schedule=drive\n"}});
  // A first run by hand finds the drive and remembers it.
  const Outcome first = cltest::RunBackupExe(cltest::Settings(ini, {"--run", "1"}), environment);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(DRAVU_IniFile(Q(ini)).GetDrive("1").uuid, Q(backup.Uuid()));
  ASSERT_TRUE(backup.Unmount()) << ReadFile(log);

  Start();
  ASSERT_TRUE(WaitFor([&] { return Said("を監視します"); })) << Err();
  // Another drive at the old place is not the one: nothing runs, nothing is written there.
  fixture::LoopMount other(fixture::DiskFormat::Ext4, log);
  ASSERT_TRUE(other.Make(tmp / "other.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ::mkdir((tmp / "BACKUP/docs").c_str(), 0755);
  const fixture::Snapshot untouched = fixture::TakeSnapshot(tmp / "BACKUP");
  fixture::WriteFile(src + "/new.txt", "new");
  // Connected again, mounted as BACKUP1: the monitor runs the pattern there.
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP1")) << ReadFile(log);
  ASSERT_TRUE(WaitFor([&] { return Exists(tmp / "BACKUP1/docs/new.txt"); })) << Err();
  EXPECT_TRUE(Said("パターン 1 (P1) を実行します (ドライブの接続)")) << Err();
  ASSERT_TRUE(WaitFor([&] { return State().Get("1").lastScheduled; })) << Err();
  EXPECT_EQ(State().Get("1").lastResult, RunState::Result::Completed);
  EXPECT_NE(Journal(QDate::currentDate()).find(tmp / "BACKUP/docs" + " は " + tmp / "BACKUP1/docs" + " にあります"),
            std::string::npos);
  EXPECT_EQ(fixture::TakeSnapshot(tmp / "BACKUP"), untouched);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
