/*
 * Maps the settings of a backup pattern to the keys of one INI section and works out which
 * settings file to use. Readers of several settings take one reading of the file, pick their
 * sections from it and pass each to the helpers of the unnamed namespace, which the getters for
 * history days, exclusions, automatic runs and drive use as well, so both ways give the same
 * result. The remaining getters and the setters go straight to the file object, the only state a
 * store has. Section names double as pattern keys, and a new key is computed from the names
 * already there.
 */
#include "DRAVU_IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "Common.h"
#include "NativeText.h"

namespace {

// These spellings are the file format. Getters, setters and the whole-pattern reader share them,
// so changing one makes the entries in existing files read as missing, which silently gives their
// defaults.
const QString kName = QStringLiteral("Name");
const QString kFrom = QStringLiteral("From");
const QString kTo = QStringLiteral("To");
const QString kSubFolder = QStringLiteral("SubFolder");
const QString kOverWrite = QStringLiteral("OverWrite");
const QString kFileDelete = QStringLiteral("FileDelete");
const QString kHistoryFolder = QStringLiteral("HistoryFolder");
const QString kHistoryDays = QStringLiteral("HistoryDays");
const QString kExclude = QStringLiteral("Exclude");
const QString kSchedule = QStringLiteral("Schedule");
const QString kCatchUp = QStringLiteral("CatchUp");
const QString kDriveUuid = QStringLiteral("DriveUuid");
const QString kDriveLabel = QStringLiteral("DriveLabel");
const QString kDrivePath = QStringLiteral("DrivePath");

// The top of the signed 16-bit range that SectionNumber accepts; a key above it would not be
// counted by the next search for a free key.
constexpr int kLargestKey = 32767;

// The value of a section name that is a decimal 16-bit integer (optional sign, blanks around it);
// nullopt for any other name, other numeric forms (fractions, exponents, hexadecimal, grouped
// digits) included.
std::optional<int> SectionNumber(const QString& name) {
  const QString text = name.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Nothing is left after the optional sign: an empty name, one of blanks only, or a lone "+" or
  // "-".
  if (i == text.size()) return std::nullopt;
  int value = 0;
  for (; i < text.size(); ++i) {
    // Only the ASCII digits pass, so full-width digits make the name a non-number, and so does a
    // blank between sign and digits.
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    value = value * 10 + (text[i].unicode() - u'0');
    // Checked at each digit so that a long name cannot overflow: value is at most 32768 before a
    // digit is added, hence at most 327689 after it. 32768 itself must pass here because the sign
    // is applied only after the loop.
    if (value > 32768) return std::nullopt;  // outside the 16-bit range whatever follows
  }
  if (negative) value = -value;
  // Separates the two cases the loop let through: "-32768" is accepted, "32768" is not.
  if (value < -32768 || value > 32767) return std::nullopt;
  return value;
}

// The days of history that `section` keeps, as GetHistoryDays.
int HistoryDaysOf(const IniSection& section) {
  const int days = section.GetProfileInt(kHistoryDays, DRAVU_IniFile::kDefaultHistoryDays);
  // A negative count reads as the default, not as 0, because 0 has a meaning of its own: keep
  // everything.
  return days < 0 ? DRAVU_IniFile::kDefaultHistoryDays : days;
}

// The exclusion patterns of `section`, as GetExcludePatterns: the value read whole.
QStringList ExcludePatternsOf(const IniSection& section) {
  // A missing key becomes the empty text, which splits into an empty list.
  return DRAVU_IniFile::SplitExcludeValue(section.GetProfileWholeString(kExclude).value_or(QString()));
}

// Why the entry `key` of `section` in the file `path` cannot be read: the file, the line and the
// entry as written.
QString UnreadableEntry(const QString& path, const IniSection& section, const QString& key) {
  // Quotes the value as plain text, not as parsed, so that the user can find the entry by its line
  // number and recognise it.
  return QCoreApplication::translate("Settings", "設定ファイル %1 の %2 行目を読み取れません: %3")
      .arg(path)
      .arg(section.LineOf(key))
      .arg(key + u'=' + section.GetProfileString(key, QString()));
}

// The automatic runs of `section` of the file `path`, as GetAutomation.
DRAVU_IniFile::Automation AutomationOf(const QString& path, const IniSection& section) {
  DRAVU_IniFile::Automation automation;
  // Tells that a line is there, whatever it holds: an empty Schedule line counts as written
  // although it sets no run.
  automation.written = section.LineOf(kSchedule) > 0 || section.LineOf(kCatchUp) > 0;
  if (section.LineOf(kSchedule) > 0) {
    if (const std::optional<PatternSchedule> schedule =
            PatternSchedule::Parse(section.GetProfileString(kSchedule, QString()))) {
      automation.schedule = *schedule;
    } else {
      automation.error = UnreadableEntry(path, section, kSchedule);
    }
  }
  // A switch of its own kind: a text that is no switch is not taken as off, since it decides
  // whether a backup is made; an empty value is a missing one.
  if (section.LineOf(kCatchUp) > 0 && !section.GetProfileString(kCatchUp, QString()).trimmed().isEmpty()) {
    // Reads the switch twice with opposite defaults, since an unreadable text gives back the
    // default. Readings that agree come from the text itself; a text that is no switch gives true
    // here and false in the next line, and so is reported as an error.
    const bool on = section.GetProfileBool(kCatchUp, true);
    if (on == section.GetProfileBool(kCatchUp, false)) {
      automation.catchUp = on;
    } else if (automation.error.isEmpty()) {
      // Reached only when Schedule gave no error, so the message names the first unreadable entry,
      // with Schedule before CatchUp.
      automation.error = UnreadableEntry(path, section, kCatchUp);
    }
  }
  // One unreadable entry voids both: a valid Schedule beside a bad CatchUp is dropped too, so no
  // caller can start a run from half of the settings.
  if (!automation.error.isEmpty()) return {PatternSchedule(), false, true, automation.error};
  return automation;
}

DRAVU_IniFile::Drive DriveOf(const IniSection& section) {
  // Only the UUID is trimmed: Drive::Known tests it for emptiness, and blanks alone must not count
  // as a known drive. Label and path stay as read, since blanks can belong to them.
  return {section.GetProfileString(kDriveUuid, QString()).trimmed(), section.GetProfileString(kDriveLabel, QString()),
          section.GetProfileString(kDrivePath, QString())};
}

// The pattern `section` of the file `path`, as GetPattern.
DRAVU_IniFile::Pattern PatternOf(const QString& path, const IniSection& section) {
  DRAVU_IniFile::Pattern pattern;
  pattern.name = section.GetProfileString(kName, QString());
  // The three folder paths are read with GetProfileText, which also tells whether the text was cut
  // or could not be decoded. Verdict needs those flags; a plain string would lose them.
  pattern.from = section.GetProfileText(kFrom, QString());
  pattern.to = section.GetProfileText(kTo, QString());
  pattern.subFolder = section.GetProfileBool(kSubFolder, false);
  pattern.overWrite = section.GetProfileBool(kOverWrite, false);
  pattern.fileDelete = section.GetProfileBool(kFileDelete, false);
  pattern.historyFolder = section.GetProfileText(kHistoryFolder, QString());
  pattern.historyDays = HistoryDaysOf(section);
  pattern.exclude = ExcludePatternsOf(section);
  // The file's path serves only for the message about an unreadable entry.
  pattern.automation = AutomationOf(path, section);
  pattern.drive = DriveOf(section);
  return pattern;
}

}  // namespace

DRAVU_IniFile::DRAVU_IniFile() : DRAVU_IniFile(DefaultSettingsPath()) {}

DRAVU_IniFile::DRAVU_IniFile(const QString& settingsFile) {
  m_ini.SetIniFileName(settingsFile);
  // Nothing creates the user's configuration folders before the program's first save.
  m_ini.SetCreatesFolders(settingsFile == UserSettingsPath());
}

QString DRAVU_IniFile::DefaultSettingsPath() {
  return SettingsPathFor(QCoreApplication::applicationFilePath(),
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                         QStringLiteral(WEXAN_INSTALL_BINDIR));
}

QString DRAVU_IniFile::SettingsPathFor(const QString& executableFile, const QString& configFolder,
                                       const QString& installFolder) {
  const QString folder = QFileInfo(executableFile).path();
  // The slash in "/usr/" keeps a folder such as "/usrlocal" from counting as installed.
  // installFolder is matched exactly, so a folder below it does not count unless it lies under
  // /usr.
  const bool installed = folder == u"/usr" || folder.startsWith(u"/usr/") || folder == installFolder;
  const QString beside = SettingsPathBeside(executableFile);
  // Decided before the file system is asked, so neither a settings file beside an installed copy
  // nor write access to its folder changes the answer.
  if (installed) return UserSettingsPath(configFolder);
  struct stat status {};
  // lstat does not follow a symbolic link, so a link beside the program counts as existing even
  // when its target is missing.
  const bool besideExists = ::lstat(NativeText::ToNative(beside).constData(), &status) == 0;
  // Creating a file in a folder takes both write and search permission. AT_EACCESS tests the
  // effective user, whereas the default would test the real one.
  const bool folderWritable =
      ::faccessat(AT_FDCWD, NativeText::ToNative(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
  // A settings file beside the program is chosen even when the folder is not writable; write
  // access matters only while no such file exists.
  return besideExists || folderWritable ? beside : UserSettingsPath(configFolder);
}

QString DRAVU_IniFile::SettingsPathBeside(const QString& executableFile) {
  const QFileInfo info(executableFile);
  return Common::JoinPath(info.path(), info.completeBaseName() + QStringLiteral(".ini"));
}

QString DRAVU_IniFile::UserSettingsPath(const QString& configFolder) {
  return Common::JoinPath(configFolder, QStringLiteral("wexan-backup/wexan-backup.ini"));
}

QString DRAVU_IniFile::UserSettingsPath() {
  return UserSettingsPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

std::optional<QStringList> DRAVU_IniFile::GetProfileSectionNames() const {
  return m_ini.GetProfileSectionNames();
}

DRAVU_IniFile::PatternList DRAVU_IniFile::GetPatternList() const {
  const IniReading reading = m_ini.Read();
  PatternList list;
  list.keys = reading.GetProfileSectionNames();
  // The optional must hold a list before it is dereferenced below; without sections, names stays
  // empty as well.
  if (!list.keys) return list;
  for (const IniSection& section : reading.GetSections(*list.keys)) {
    list.names.append(section.GetProfileString(kName, QString()));
  }
  return list;
}

DRAVU_IniFile::PatternList DRAVU_IniFile::GetPatternList(std::vector<Pattern>& patterns) const {
  const IniReading reading = m_ini.Read();
  PatternList list;
  // Cleared before the early return, so that a caller reusing its vector does not keep the
  // patterns of an earlier reading when the file has no section.
  patterns.clear();
  list.keys = reading.GetProfileSectionNames();
  if (!list.keys) return list;
  for (const IniSection& section : reading.GetSections(*list.keys)) {
    patterns.push_back(PatternOf(SettingsFilePath(), section));
    list.names.append(patterns.back().name);
  }
  return list;
}

DRAVU_IniFile::Pattern DRAVU_IniFile::GetPattern(const QString& strSectionName) const {
  // Without a stored value the defaults apply: for instance, the switches read false and the
  // history days 30.
  return PatternOf(SettingsFilePath(), m_ini.Read().GetSection(strSectionName));
}

std::vector<DRAVU_IniFile::Pattern> DRAVU_IniFile::GetPatterns(const QStringList& keys) const {
  std::vector<Pattern> patterns;
  patterns.reserve(static_cast<std::size_t>(keys.size()));
  for (const IniSection& section : m_ini.Read().GetSections(keys)) {
    patterns.push_back(PatternOf(SettingsFilePath(), section));
  }
  return patterns;
}

DRAVU_IniFile::PathVerdict DRAVU_IniFile::Verdict(const ProfileText& path) {
  // The flags come before the text: a cut or undecodable path is not what the file holds, so
  // whether it looks absolute or empty proves nothing. A cut path whose text is empty is thus Cut,
  // not Usable.
  if (path.cut) return PathVerdict::Cut;
  if (path.undecodable) return PathVerdict::Undecodable;
  // The empty path names no folder at all; the run reports it as missing.
  if (!path.text.isEmpty() && !Common::IsAbsolutePath(path.text)) return PathVerdict::Relative;
  return PathVerdict::Usable;
}

QString DRAVU_IniFile::GetBackupName(const QString& strSectionName) const {
  return m_ini.GetProfileString(strSectionName, kName, QString());
}
void DRAVU_IniFile::SetBackupName(const QString& strSectionName, const QString& strValue) {
  m_ini.SetProfileString(strSectionName, kName, strValue);
}
// Gives the text alone, without the flags that Verdict needs; code that is to act on the folder
// has to take the path from GetPattern.
QString DRAVU_IniFile::GetBackupFrom(const QString& strSectionName) const {
  return m_ini.GetProfileString(strSectionName, kFrom, QString());
}
void DRAVU_IniFile::SetBackupFrom(const QString& strSectionName, const QString& strValue) {
  m_ini.SetProfileString(strSectionName, kFrom, strValue);
}
QString DRAVU_IniFile::GetBackupTo(const QString& strSectionName) const {
  return m_ini.GetProfileString(strSectionName, kTo, QString());
}
void DRAVU_IniFile::SetBackupTo(const QString& strSectionName, const QString& strValue) {
  m_ini.SetProfileString(strSectionName, kTo, strValue);
}
// The default for a missing key is stated here and again in PatternOf, as it is for OverWrite and
// FileDelete; both places must change together.
bool DRAVU_IniFile::GetNeedsSubFolder(const QString& strSectionName) const {
  return m_ini.GetProfileBool(strSectionName, kSubFolder, false);
}
void DRAVU_IniFile::SetNeedsSubFolder(const QString& strSectionName, bool blnValue) {
  m_ini.SetProfileBool(strSectionName, kSubFolder, blnValue);
}
bool DRAVU_IniFile::GetNeedsOverWrite(const QString& strSectionName) const {
  return m_ini.GetProfileBool(strSectionName, kOverWrite, false);
}
void DRAVU_IniFile::SetNeedsOverWrite(const QString& strSectionName, bool blnValue) {
  m_ini.SetProfileBool(strSectionName, kOverWrite, blnValue);
}
bool DRAVU_IniFile::GetNeedsDelete(const QString& strSectionName) const {
  return m_ini.GetProfileBool(strSectionName, kFileDelete, false);
}
void DRAVU_IniFile::SetNeedsDelete(const QString& strSectionName, bool blnValue) {
  m_ini.SetProfileBool(strSectionName, kFileDelete, blnValue);
}

QString DRAVU_IniFile::GetHistoryFolder(const QString& strSectionName) const {
  return m_ini.GetProfileString(strSectionName, kHistoryFolder, QString());
}
void DRAVU_IniFile::SetHistoryFolder(const QString& strSectionName, const QString& strValue) {
  m_ini.SetProfileString(strSectionName, kHistoryFolder, strValue);
}
int DRAVU_IniFile::GetHistoryDays(const QString& strSectionName) const {
  return HistoryDaysOf(m_ini.Read().GetSection(strSectionName));
}
void DRAVU_IniFile::SetHistoryDays(const QString& strSectionName, int intValue) {
  // The number is handed on unchecked: a negative one reads back as kDefaultHistoryDays.
  m_ini.SetProfileInt(strSectionName, kHistoryDays, intValue);
}
QStringList DRAVU_IniFile::GetExcludePatterns(const QString& strSectionName) const {
  return ExcludePatternsOf(m_ini.Read().GetSection(strSectionName));
}
void DRAVU_IniFile::SetExcludePatterns(const QString& strSectionName, const QStringList& patterns) {
  m_ini.SetProfileWholeString(strSectionName, kExclude, JoinExcludeValue(patterns));
}

// Walks the value once, collecting a pattern until a bare bar ends it. "*.tmp|a[|]b||c" gives
// "*.tmp", "a|b" and "c": the escaped bar joins the second pattern, and the doubled one yields an
// empty pattern that is dropped.
QStringList DRAVU_IniFile::SplitExcludeValue(const QString& value) {
  static const QString kEscapedBar = QStringLiteral("[|]");
  QStringList patterns;
  QString current;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // The escape is tested before the bare bar, or its middle character would end the pattern. mid
    // stops at the end of the text, so a "[" among the last characters is compared short and taken
    // as an ordinary one.
    if (value.at(i) == u'[' && QStringView(value).mid(i, 3) == kEscapedBar) {
      current += u'|';
      // Skips two of the escape's three characters; the loop's own step skips the third.
      i += 2;
    } else if (value.at(i) == u'|') {
      if (!current.isEmpty()) patterns.append(current);
      current.clear();
    } else {
      current += value.at(i);
    }
  }
  // The last pattern has no bar after it and would otherwise be lost.
  if (!current.isEmpty()) patterns.append(current);
  return patterns;
}

QString DRAVU_IniFile::JoinExcludeValue(const QStringList& patterns) {
  QStringList escaped;
  // Taken by value because replace changes the string in place, and the caller's list is constant.
  for (QString pattern : patterns) {
    if (pattern.isEmpty()) continue;
    // A pattern that is itself "[|]" is stored as "[[|]]": when split, its first "[" is ordinary,
    // the next three characters give the bar, and the closing "]" follows, which restores "[|]".
    escaped.append(pattern.replace(u'|', QStringLiteral("[|]")));
  }
  return escaped.join(u'|');
}

DRAVU_IniFile::Automation DRAVU_IniFile::GetAutomation(const QString& strSectionName) const {
  return AutomationOf(SettingsFilePath(), m_ini.Read().GetSection(strSectionName));
}
void DRAVU_IniFile::SetSchedule(const QString& strSectionName, const PatternSchedule& schedule) {
  m_ini.SetProfileString(strSectionName, kSchedule, schedule.Text());
}
void DRAVU_IniFile::SetCatchUp(const QString& strSectionName, bool blnValue) {
  m_ini.SetProfileBool(strSectionName, kCatchUp, blnValue);
}
DRAVU_IniFile::Drive DRAVU_IniFile::GetDrive(const QString& strSectionName) const {
  return DriveOf(m_ini.Read().GetSection(strSectionName));
}
void DRAVU_IniFile::SetDrive(const QString& strSectionName, const Drive& drive) {
  // All three keys go in one call, since UUID, label and path describe the same drive and mean
  // little apart.
  m_ini.SetProfileStrings(strSectionName,
                          {{kDriveUuid, drive.uuid}, {kDriveLabel, drive.label}, {kDrivePath, drive.path}});
}

void DRAVU_IniFile::RemoveSection(const QString& strSectionName) { m_ini.RemoveSection(strSectionName); }

// With sections "3", "-7" and "docs" the result is "8". Gaps below the largest number are not
// filled, and nothing is reserved: until a section is written under the key, another call returns
// the same one.
std::optional<QString> DRAVU_IniFile::NewSectionName() const {
  int largest = 0;
  // When the file has no section, largest stays 0 and the first key is "1".
  if (const std::optional<QStringList> names = GetProfileSectionNames()) {
    for (const QString& name : *names) {
      const std::optional<int> number = SectionNumber(name);
      // -32768 has no 16-bit absolute value and is skipped like a name that is no number.
      if (!number || *number == -32768) continue;
      largest = qMax(largest, qAbs(*number));
    }
  }
  // Tested before adding one: 32768 would be a name that SectionNumber refuses, so the next search
  // would overlook it.
  if (largest >= kLargestKey) return std::nullopt;
  return QString::number(largest + 1);
}
