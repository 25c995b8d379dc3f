/*
 * Turns the run state of backup patterns into INI text and back, in a file whose name comes from
 * the settings file's path. Reading goes from a section through PatternOf, which parses times and
 * result words; writing goes through MomentText and ResultWord. SetLastRun and SetPlan write
 * separate groups of keys in a pattern's section, so recording a run leaves the plan alone and the
 * reverse. No pattern is cached in the object: a Get reads through m_ini again.
 */
#include "RunState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// PatternOf and the setters share these key names. Renaming one makes values already stored under
// the old name read as absent.
const QString kLastRun = QStringLiteral("LastRun");
const QString kLastResult = QStringLiteral("LastResult");
const QString kLastScheduled = QStringLiteral("LastScheduled");
const QString kSchedule = QStringLiteral("Schedule");
const QString kHandled = QStringLiteral("Handled");
const QString kNextRun = QStringLiteral("NextRun");
const QString kMissed = QStringLiteral("Missed");
const QString kWaiting = QStringLiteral("Waiting");
// The section of what belongs to no pattern: the settings file it is for, and the window's last
// opening. Pattern keys are numbers, so no pattern has this name.
const QString kFileSection = QStringLiteral("file");
const QString kSettingsFile = QStringLiteral("SettingsFile");
const QString kWindowOpened = QStringLiteral("WindowOpened");

// None has no row: ResultWord gives an empty string for it, which ResultOf turns back into None.
const struct {
  RunState::Result result;
  const char* word;
} kResultWords[] = {
    {RunState::Result::Completed, "completed"}, {RunState::Result::Failures, "failures"},
    {RunState::Result::Skipped, "skipped"},     {RunState::Result::DriveAbsent, "drive"},
    {RunState::Result::Stopped, "stopped"},     {RunState::Result::Aborted, "aborted"},
};

// A moment as the file holds it: local time with its offset from UTC, to the second.
QString MomentText(const QDateTime& moment) {
  // Without the conversion, Qt would write a local time with no offset, and it would shift if read
  // in another time zone. Fractions are dropped: 02:30:00.750 comes back as 02:30:00.
  return moment.isValid() ? moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate) : QString();
}
// Empty or unparsable text gives an invalid time, which callers take as "none".
QDateTime MomentOf(const QString& text) {
  const QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODate);
  return moment.isValid() ? moment.toLocalTime() : QDateTime();
}

// Absent keys give the values of a fresh Pattern. An invalid handled then makes SchedulePlan treat
// the schedule as newly seen.
RunState::Pattern PatternOf(const IniSection& section) {
  RunState::Pattern pattern;
  pattern.lastRun = MomentOf(section.GetProfileString(kLastRun, QString()));
  pattern.lastResult = RunState::ResultOf(section.GetProfileString(kLastResult, QString()));
  pattern.lastScheduled = section.GetProfileBool(kLastScheduled, false);
  pattern.schedule = section.GetProfileString(kSchedule, QString());
  pattern.handled = MomentOf(section.GetProfileString(kHandled, QString()));
  pattern.nextRun = MomentOf(section.GetProfileString(kNextRun, QString()));
  pattern.missed = MomentOf(section.GetProfileString(kMissed, QString()));
  pattern.waiting = section.GetProfileBool(kWaiting, false);
  return pattern;
}

}  // namespace

QString RunState::Folder() {
  // The base directories name XDG_STATE_HOME; a relative value is to be ignored.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
    state = QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)).filePath(QStringLiteral(".local/state"));
  }
  return QDir(state).filePath(QStringLiteral("wexan-backup"));
}

QString RunState::FileFor(const QString& settingsFile, const QString& folder) {
  const QByteArray path = QFileInfo(settingsFile).absoluteFilePath().toUtf8();
  // 16 hex digits keep 64 bits of the hash. Changing the hash, its length or the path's form would
  // leave existing state files unfound. Symbolic links are not resolved, so a settings file
  // reached by two paths has two state files.
  const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
  return QDir(folder.isEmpty() ? Folder() : folder).filePath(QStringLiteral("runs-%1.ini").arg(QString::fromLatin1(hash)));
}

QString RunState::ResultWord(Result result) {
  for (const auto& entry : kResultWords) {
    if (entry.result == result) return QString::fromLatin1(entry.word);
  }
  return QString();
}

// The match ignores surrounding spaces but not letter case. An unknown word counts as no run
// known, so EveryAnchor does not count from that run.
RunState::Result RunState::ResultOf(const QString& word) {
  for (const auto& entry : kResultWords) {
    if (word.trimmed() == QLatin1String(entry.word)) return entry.result;
  }
  return Result::None;
}

RunState::RunState(const QString& settingsFile, const QString& folder) {
  m_ini.SetIniFileName(FileFor(settingsFile, folder));
  m_ini.SetCreatesFolders(true);
  // The same absolute form that FileFor hashes, so the path written in the file matches the file's
  // name.
  m_settingsFile = QFileInfo(settingsFile).absoluteFilePath();
}

RunState::Pattern RunState::Get(const QString& key) const { return PatternOf(m_ini.Read().GetSection(key)); }

std::vector<RunState::Pattern> RunState::Get(const QStringList& keys) const {
  std::vector<Pattern> patterns;
  // One reading serves all keys, so a write by another process cannot fall between two patterns.
  for (const IniSection& section : m_ini.Read().GetSections(keys)) patterns.push_back(PatternOf(section));
  return patterns;
}

void RunState::NameSettingsFile() {
  if (m_ini.Read().GetSection(kFileSection).LineOf(kSettingsFile) == 0) {
    m_ini.SetProfileString(kFileSection, kSettingsFile, m_settingsFile);
  }
}

void RunState::SetLastRun(const QString& key, const QDateTime& start, Result result, bool scheduled) {
  NameSettingsFile();
  // Start, result and origin go in one call, so a reader does not meet a new start beside an old
  // result.
  m_ini.SetProfileStrings(key, {{kLastRun, MomentText(start)},
                                {kLastResult, ResultWord(result)},
                                {kLastScheduled, scheduled ? QStringLiteral("True") : QStringLiteral("False")}});
}

// The last-run fields of plan are ignored, so a plan built from an earlier Get cannot overwrite a
// run recorded since.
void RunState::SetPlan(const QString& key, const Pattern& plan) {
  NameSettingsFile();
  m_ini.SetProfileStrings(key, {{kSchedule, plan.schedule},
                                {kHandled, MomentText(plan.handled)},
                                {kNextRun, MomentText(plan.nextRun)},
                                {kMissed, MomentText(plan.missed)},
                                {kWaiting, plan.waiting ? QStringLiteral("True") : QStringLiteral("False")}});
}

void RunState::Forget(const QString& key) {
  if (!QFileInfo::exists(FilePath())) return;
  const std::optional<QStringList> sections = m_ini.GetProfileSectionNames();
  // Without a list of section names nothing is removed.
  if (sections && sections->contains(key)) m_ini.RemoveSection(key);
}

QDateTime RunState::WindowOpened() const {
  return MomentOf(m_ini.GetProfileString(kFileSection, kWindowOpened, QString()));
}

void RunState::SetWindowOpened(const QDateTime& when) {
  NameSettingsFile();
  m_ini.SetProfileString(kFileSection, kWindowOpened, MomentText(when));
}
