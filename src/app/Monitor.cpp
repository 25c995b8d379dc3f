#include "Monitor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <map>

#include "Common.h"
#include "ConsoleWindow.h"
#include "DRAVU_IniFile.h"
#include "ExitStatus.h"
#include "HeadlessRun.h"
#include "MountTable.h"
#include "NativeText.h"
#include "PatternDrive.h"
#include "RunState.h"
#include "SchedulePlan.h"
#include "UiText.h"
#include "UniqueFd.h"

namespace Monitor {

namespace {

// The monitor's own lines on standard error.
const UiText kWatching{"Monitor", QT_TRANSLATE_NOOP("Monitor", "wexan-backup: 設定ファイル %1 の自動実行を監視します")};
const UiText kAlreadyWatched{
    "Monitor", QT_TRANSLATE_NOOP("Monitor", "wexan-backup: 設定ファイル %1 の自動実行は既に監視しています")};
const UiText kNothingScheduled{
    "Monitor", QT_TRANSLATE_NOOP("Monitor", "wexan-backup: 自動実行するパターンがないため、監視を終わります")};
const UiText kNotScheduled{"Monitor",
                           QT_TRANSLATE_NOOP("Monitor", "wexan-backup: %1。このパターンは自動では実行しません")};
const UiText kCannotWatch{"Monitor", QT_TRANSLATE_NOOP("Monitor", "wexan-backup: 監視を始められません: %1")};
const UiText kStopSignal{"Monitor",
                      QT_TRANSLATE_NOOP("Monitor", "wexan-backup: シグナル SIG%1 を受けたため、監視を終わります")};
//: %1 the pattern's key, %2 its name, %3 why it runs now.
const UiText kRunning{"Monitor", QT_TRANSLATE_NOOP("Monitor", "wexan-backup: パターン %1 (%2) を実行します (%3)")};
const UiText kReasonDue{"Monitor", QT_TRANSLATE_NOOP("Monitor", "予定の時刻")};
const UiText kReasonCatchUp{"Monitor", QT_TRANSLATE_NOOP("Monitor", "実行できなかった回")};
const UiText kReasonLogin{"Monitor", QT_TRANSLATE_NOOP("Monitor", "ログイン")};
const UiText kReasonDrive{"Monitor", QT_TRANSLATE_NOOP("Monitor", "ドライブの接続")};
const UiText kReasonWaited{"Monitor", QT_TRANSLATE_NOOP("Monitor", "ドライブの接続を待っていた回")};

// A sleep of the machine shorter than this is not told from the clocks' own drift.
constexpr qint64 kSleepNoticedNs = 2'000'000'000;
// Changes of the settings file that come together (a save writes a file and renames it) are read
// once, this many milliseconds after the first.
constexpr int kSettingsSettleMs = 100;

QString ReasonText(SchedulePlan::Reason reason) {
  switch (reason) {
    case SchedulePlan::Reason::CatchUp:
      return kReasonCatchUp;
    case SchedulePlan::Reason::Login:
      return kReasonLogin;
    case SchedulePlan::Reason::DriveConnected:
      return kReasonDrive;
    case SchedulePlan::Reason::DriveWaited:
      return kReasonWaited;
    case SchedulePlan::Reason::Due:
    case SchedulePlan::Reason::None:
      break;
  }
  return kReasonDue;
}

// The time the machine has slept since it started: CLOCK_BOOTTIME counts it, CLOCK_MONOTONIC not.
qint64 SleptNs() {
  timespec boot{};
  timespec monotonic{};
  ::clock_gettime(CLOCK_BOOTTIME, &boot);
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return (boot.tv_sec - monotonic.tv_sec) * 1'000'000'000LL + (boot.tv_nsec - monotonic.tv_nsec);
}

// A scheduled pattern as the settings file gives it.
struct Scheduled {
  QString key;
  int row = 0;
  DRAVU_IniFile::Pattern pattern;
};

// True when the pattern's remembered drive shows no folder of the destination in `mounts`.
bool DriveAbsent(const DRAVU_IniFile::Pattern& pattern, const MountTable& mounts) {
  return PatternDrive::Describes(pattern.drive, pattern.to.text) &&
         !mounts.FolderOn(pattern.drive.uuid, pattern.drive.path);
}

SchedulePlan::Pattern PlanInput(const DRAVU_IniFile::Pattern& pattern, const RunState::Pattern& state,
                                bool driveAbsent) {
  return {pattern.automation.schedule, pattern.automation.catchUp, state, driveAbsent};
}

class Watcher {
 public:
  Watcher(const QString& settingsFile, bool atLogin)
      : m_settingsFile(QFileInfo(settingsFile).absoluteFilePath()), m_state(m_settingsFile), m_login(atLogin) {}

  int Exec();

 private:
  // Reads the settings file; false when no pattern has a schedule.
  bool Load();
  // Decides for every scheduled pattern and runs those that are due, one after the other, until
  // none is; then sets the timer for the next due time. `mountsChanged`: the mounts changed.
  void Check(bool mountsChanged);
  // Runs the pattern; false when a stop signal ended the run.
  bool RunPattern(const Scheduled& pattern, SchedulePlan::Reason reason);
  void Arm(const QDateTime& next);
  void NoteSleep(const QDateTime& now);
  void SettingsChanged();
  void WatchSettings();
  bool Stopped() const { return ConsoleWindow::StopSignal() != 0; }

  QString m_settingsFile;
  RunState m_state;
  bool m_login;
  DRAVU_IniFile::PatternList m_list;
  std::vector<Scheduled> m_scheduled;
  QSet<QString> m_errorsSaid;
  // Whether each pattern's drive was absent at the last look, by key.
  std::map<QString, bool> m_driveWasAbsent;
  QDateTime m_awakeSince;
  QDateTime m_lastLook;
  qint64 m_sleptNs = 0;
  UniqueFd m_timer;
  UniqueFd m_mounts;
  QFileSystemWatcher m_watcher;
  QTimer m_settle;
};

bool Watcher::Load() {
  const DRAVU_IniFile store(m_settingsFile);
  m_list = store.GetPatternList();
  const QStringList keys = m_list.keys.value_or(QStringList());
  const std::vector<DRAVU_IniFile::Pattern> patterns = store.GetPatterns(keys);
  m_scheduled.clear();
  QSet<QString> errors;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const DRAVU_IniFile::Automation& automation = patterns[i].automation;
    if (!automation.error.isEmpty()) {
      // Said once, not at every change of the file.
      errors.insert(automation.error);
      if (!m_errorsSaid.contains(automation.error)) WriteLine(stderr, kNotScheduled.arg(automation.error));
      continue;
    }
    if (automation.schedule.IsNone()) continue;
    m_scheduled.push_back({keys[static_cast<qsizetype>(i)], static_cast<int>(i), patterns[i]});
  }
  m_errorsSaid = errors;
  return !m_scheduled.empty() || !errors.isEmpty();
}

void Watcher::NoteSleep(const QDateTime& now) {
  const qint64 slept = SleptNs();
  if (slept - m_sleptNs > kSleepNoticedNs && m_lastLook.isValid()) {
    // The machine slept since the last look: it is awake again at the latest from the end of that
    // sleep, had the sleep come at once after the look. A due time after that is taken as met.
    m_awakeSince = qMax(m_awakeSince, m_lastLook.addMSecs((slept - m_sleptNs) / 1'000'000));
  }
  m_sleptNs = slept;
  m_lastLook = now;
}

void Watcher::Check(bool mountsChanged) {
  for (bool again = true; again && !Stopped();) {
    again = false;
    const QDateTime now = QDateTime::currentDateTime();
    NoteSleep(now);
    const MountTable mounts = MountTable::Read();
    QStringList keys;
    for (const Scheduled& scheduled : m_scheduled) keys.append(scheduled.key);
    const std::vector<RunState::Pattern> states = m_state.Get(keys);
    QDateTime next;
    for (std::size_t i = 0; i < m_scheduled.size() && !Stopped(); ++i) {
      const Scheduled& scheduled = m_scheduled[i];
      const bool absent = DriveAbsent(scheduled.pattern, mounts);
      const auto was = m_driveWasAbsent.find(scheduled.key);
      const bool connected = mountsChanged && !absent && was != m_driveWasAbsent.end() && was->second;
      m_driveWasAbsent[scheduled.key] = absent;
      const SchedulePlan::Decision decision =
          SchedulePlan::Decide(PlanInput(scheduled.pattern, states[i], absent), {now, m_awakeSince, m_login, connected});
      RunState::Pattern plan = states[i];
      plan.schedule = scheduled.pattern.automation.schedule.Text();
      plan.handled = decision.handled;
      plan.missed = decision.missed;
      plan.waiting = decision.waiting;
      plan.nextRun = decision.next;
      if (plan.schedule != states[i].schedule || plan.handled != states[i].handled ||
          plan.missed != states[i].missed || plan.waiting != states[i].waiting || plan.nextRun != states[i].nextRun) {
        m_state.SetPlan(scheduled.key, plan);
      }
      if (decision.run != SchedulePlan::Reason::None) {
        if (!RunPattern(scheduled, decision.run)) return;
        // The run took time: the due times met meanwhile are looked at again.
        again = true;
      }
      if (decision.next.isValid() && (!next.isValid() || decision.next < next)) next = decision.next;
    }
    mountsChanged = false;
    m_login = false;
    if (!again) Arm(next);
  }
}

bool Watcher::RunPattern(const Scheduled& scheduled, SchedulePlan::Reason reason) {
  WriteLine(stderr, kRunning.arg(Common::EscapeControls(scheduled.key), Common::EscapeControls(scheduled.pattern.name),
                                 ReasonText(reason)));
  HeadlessRun run;
  run.options.settingsFile = m_settingsFile;
  run.options.scheduled = true;
  run.options.skipMissingFolders = true;
  run.options.confirmMassDeletion = true;
  run.continueOnError = true;
  run.quiet = true;
  run.unattended = true;
  run.offerLog = true;
  std::vector<bool> selected(static_cast<std::size_t>(m_list.names.size()), false);
  selected[static_cast<std::size_t>(scheduled.row)] = true;
  RunResult result;
  RunHeadless(run, m_list, std::move(selected), &result);
  if (result.driveAbsent > 0) {
    // The drive went between the look and the run: the run waits for it.
    RunState::Pattern plan = m_state.Get(scheduled.key);
    plan.waiting = true;
    m_state.SetPlan(scheduled.key, plan);
    m_driveWasAbsent[scheduled.key] = true;
  }
  return !Stopped();
}

void Watcher::Arm(const QDateTime& next) {
  itimerspec when{};
  if (next.isValid()) {
    const qint64 ms = qMax<qint64>(next.toMSecsSinceEpoch(), 1);
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
  }
  // On the wall clock: a due time that a sleeping machine passed fires when it wakes; a change of
  // the clock wakes the monitor to look again (TFD_TIMER_CANCEL_ON_SET).
  ::timerfd_settime(m_timer.Get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void Watcher::WatchSettings() {
  // The file is replaced on every save, which ends a watch on it: its folder is watched too, and
  // the file again whenever it is there.
  const QString folder = QFileInfo(m_settingsFile).absolutePath();
  if (!m_watcher.directories().contains(folder)) m_watcher.addPath(folder);
  if (!m_watcher.files().contains(m_settingsFile) && QFileInfo::exists(m_settingsFile)) {
    m_watcher.addPath(m_settingsFile);
  }
}

void Watcher::SettingsChanged() {
  WatchSettings();
  if (!Load()) {
    WriteLine(stderr, kNothingScheduled);
    QCoreApplication::exit(0);
    return;
  }
  Check(false);
}

int Watcher::Exec() {
  // One monitor for a settings file: its lock beside the state file, held for the process's life.
  const QString stateFile = RunState::FileFor(m_settingsFile);
  QDir().mkpath(QFileInfo(stateFile).absolutePath());
  const QString lockFile =
      QFileInfo(stateFile).absoluteDir().filePath(QFileInfo(stateFile).completeBaseName().replace(
                                                      QStringLiteral("runs-"), QStringLiteral("monitor-")) +
                                                  QStringLiteral(".lock"));
  UniqueFd lock(::open(NativeText::ToNative(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Valid()) {
    WriteLine(stderr, kCannotWatch.arg(Common::SystemErrorText(errno) + QStringLiteral(": ") + lockFile));
    return kStopped;
  }
  if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    WriteLine(stderr, kAlreadyWatched.arg(m_settingsFile));
    return kCompleted;
  }

  ConsoleWindow::StopOnSignals();
  m_timer.Reset(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
  m_mounts.Reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (!m_timer.Valid() || !m_mounts.Valid() || ConsoleWindow::StopSignalFd() < 0) {
    WriteLine(stderr, kCannotWatch.arg(Common::SystemErrorText(errno)));
    return kStopped;
  }
  if (!Load()) {
    WriteLine(stderr, kNothingScheduled);
    return kCompleted;
  }
  QSocketNotifier timer(m_timer.Get(), QSocketNotifier::Read);
  QObject::connect(&timer, &QSocketNotifier::activated, [this] {
    // Read to clear it; ECANCELED says the clock was set, which is looked at the same way.
    quint64 expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_timer.Get(), &expirations, sizeof expirations);
    Check(false);
  });
  // mountinfo reports every change of the mount table as an exceptional condition (POLLPRI).
  QSocketNotifier mounts(m_mounts.Get(), QSocketNotifier::Exception);
  QObject::connect(&mounts, &QSocketNotifier::activated, [this] { Check(true); });
  QSocketNotifier stop(ConsoleWindow::StopSignalFd(), QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettingsSettleMs);
  QObject::connect(&m_settle, &QTimer::timeout, [this] { SettingsChanged(); });
  QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, [this] { m_settle.start(); });
  QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, [this] { m_settle.start(); });
  WatchSettings();

  m_awakeSince = QDateTime::currentDateTime();
  m_sleptNs = SleptNs();
  for (const Scheduled& scheduled : m_scheduled) m_driveWasAbsent[scheduled.key] = true;
  {
    // At the start a drive that is there counts as found, not as just connected.
    const MountTable table = MountTable::Read();
    for (const Scheduled& scheduled : m_scheduled) {
      m_driveWasAbsent[scheduled.key] = DriveAbsent(scheduled.pattern, table);
    }
  }
  // Said once everything is watched: a change from now on is seen (a drive there already counts as
  // found, not as connected).
  WriteLine(stderr, kWatching.arg(m_settingsFile));
  // Looked at once the loop runs, so that a stop signal that comes meanwhile is seen.
  QTimer::singleShot(0, [this] { Check(false); });
  const int status = Stopped() ? kCompleted : QCoreApplication::exec();
  if (Stopped()) {
    WriteLine(stderr, kStopSignal.arg(QString::fromLatin1(sigabbrev_np(ConsoleWindow::StopSignal()))));
  }
  return status;
}

}  // namespace

int ListSchedules(const QString& settingsFile) {
  const DRAVU_IniFile store(settingsFile);
  const DRAVU_IniFile::PatternList list = store.GetPatternList();
  const QStringList keys = list.keys.value_or(QStringList());
  const std::vector<DRAVU_IniFile::Pattern> patterns = store.GetPatterns(keys);
  const std::vector<RunState::Pattern> states = RunState(settingsFile).Get(keys);
  const MountTable mounts = MountTable::Read();
  const QDateTime now = QDateTime::currentDateTime();
  int status = kCompleted;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const DRAVU_IniFile::Pattern& pattern = patterns[i];
    const DRAVU_IniFile::Automation& automation = pattern.automation;
    QString schedule = automation.schedule.IsNone() ? QStringLiteral("-") : automation.schedule.Text();
    QString next = QStringLiteral("-");
    if (!automation.error.isEmpty()) {
      WriteLine(stderr, QStringLiteral("wexan-backup: ") + Common::EscapeControls(automation.error));
      schedule = QStringLiteral("?");
      status = kUsageError;
    } else if (!automation.schedule.IsNone()) {
      const SchedulePlan::Pattern input = PlanInput(pattern, states[i], DriveAbsent(pattern, mounts));
      const QDateTime due = SchedulePlan::NextRun(input, now);
      if (states[i].waiting && states[i].schedule == schedule) {
        next = QStringLiteral("drive");
      } else if (due.isValid()) {
        next = due.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
      }
    }
    const QString catchUp = automation.catchUp ? QStringLiteral("catch-up") : QStringLiteral("-");
    WriteLine(stdout, Common::EscapeControls(keys[static_cast<qsizetype>(i)]) + u'\t' +
                          Common::EscapeControls(pattern.name) + u'\t' + schedule + u'\t' + catchUp + u'\t' + next);
  }
  return status;
}

int Run(const QString& settingsFile, bool atLogin) {
  Watcher watcher(settingsFile, atLogin);
  return watcher.Exec();
}

}  // namespace Monitor
