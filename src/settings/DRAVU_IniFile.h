// The pattern store: where the settings file lies, which key holds which of a pattern's settings
// (the six of the pattern dialog, the three of the advanced settings) and what a missing one reads
// as. Keeps no values: every read goes to the file, so what one store writes every other store
// sees at its next read. One thread at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "IniFile.h"
#include "PatternSchedule.h"

class DRAVU_IniFile {
 public:
  // The pattern list as one reading of the file gives it: the section keys in file order (as
  // GetProfileSectionNames gives them; nullopt when the file has no section) and, for key i,
  // the pattern's name (as GetBackupName gives it) as names[i].
  struct PatternList {
    std::optional<QStringList> keys;
    QStringList names;
  };
  struct Pattern;

  // When the pattern runs by itself, as the file gives it: Schedule (missing or empty: never) and
  // CatchUp (missing: off).
  struct Automation {
    PatternSchedule schedule;
    bool catchUp = false;
    // The file holds a Schedule or a CatchUp line for the pattern.
    bool written = false;
    // Why a key could not be read, naming the file, its line and the entry as written; empty when
    // both could. A pattern with an error is run by no schedule.
    QString error;
  };
  // The file system that holds the destination, remembered so that a run finds it wherever it is
  // mounted and never writes to another one at the same path: its UUID and label, and the
  // destination's path inside it from its root ("/backup/docs"). All empty when none is known.
  struct Drive {
    QString uuid;
    QString label;
    QString path;
    bool Known() const { return !uuid.isEmpty(); }
    bool operator==(const Drive&) const = default;
  };

  // The settings of one pattern as one reading of the file gives them (the six of the pattern
  // dialog, the three of the advanced settings, its automatic runs and its drive); From, To and
  // HistoryFolder also tell whether they are the whole of what the file holds
  // (ProfileText::IsWhole).
  struct Pattern {
    QString name;
    ProfileText from;
    ProfileText to;
    bool subFolder = false;
    bool overWrite = false;
    bool fileDelete = false;
    ProfileText historyFolder;              // as GetHistoryFolder
    int historyDays = kDefaultHistoryDays;  // as GetHistoryDays
    QStringList exclude;                    // as GetExcludePatterns
    Automation automation;                  // as GetAutomation
    Drive drive;                            // as GetDrive
  };

  // What a stored folder path is worth to a run: only a usable one may be used.
  enum class [[nodiscard]] PathVerdict {
    Usable,       // the whole of what the file holds, from a root (or empty: no folder named)
    Cut,          // the file holds more than a value can bring back (over 1023 bytes, or a NUL)
    Undecodable,  // its line holds bytes that its character set cannot decode
    Relative,     // not from a root: it would name a folder below wherever the program started
  };

  // A store on the program's settings file, DefaultSettingsPath(). Needs a QCoreApplication.
  DRAVU_IniFile();
  // A store on an explicit settings file. A store on UserSettingsPath() creates the missing
  // folders of that path at its first write.
  explicit DRAVU_IniFile(const QString& settingsFile);

  // The settings file the program uses: SettingsPathFor the running executable, the user's
  // configuration folder ($XDG_CONFIG_HOME, ~/.config by default) and the folder the build installs
  // the program into. The window, the command line and its help all take it from here. Needs a
  // QCoreApplication.
  static QString DefaultSettingsPath();
  // Where the executable `executableFile` (a full path) keeps its settings. Beside it
  // (SettingsPathBeside) when it is not an installed copy and that file exists or the effective
  // user may create files in its folder: a portable copy, the build folder. Otherwise, and always
  // for an installed copy, UserSettingsPath(`configFolder`). An installed copy lies below /usr or
  // in `installFolder`; its folder is never written, not even by root, who could.
  static QString SettingsPathFor(const QString& executableFile, const QString& configFolder,
                                 const QString& installFolder);
  // The settings file beside the executable `executableFile` (a full path): its folder joined with
  // its name without the last extension and ".ini" ("/opt/w/wexan-backup" gives
  // "/opt/w/wexan-backup.ini", "/opt/w/mirror.exe" gives "/opt/w/mirror.ini").
  static QString SettingsPathBeside(const QString& executableFile);
  // The user's own settings file in the configuration folder `configFolder`:
  // "wexan-backup/wexan-backup.ini" below it. Without an argument, below the configuration folder
  // Qt's standard paths give ($XDG_CONFIG_HOME, ~/.config by default).
  static QString UserSettingsPath(const QString& configFolder);
  static QString UserSettingsPath();
  const QString& SettingsFilePath() const { return m_ini.IniFileName(); }

  // The section keys in file order, or nullopt when the file has no section.
  std::optional<QStringList> GetProfileSectionNames() const;
  // The keys and names of every pattern, reading the file once (linear in its size).
  PatternList GetPatternList() const;
  // The same with every pattern's settings in `patterns` (entry i for key i), from that reading.
  PatternList GetPatternList(std::vector<Pattern>& patterns) const;
  // The pattern `strSectionName`, reading the file once; missing settings read as their defaults.
  Pattern GetPattern(const QString& strSectionName) const;
  // The patterns `keys`, entry i for keys[i], all from one reading of the file.
  std::vector<Pattern> GetPatterns(const QStringList& keys) const;

  QString GetBackupName(const QString& strSectionName) const;
  void SetBackupName(const QString& strSectionName, const QString& strValue);
  QString GetBackupFrom(const QString& strSectionName) const;
  void SetBackupFrom(const QString& strSectionName, const QString& strValue);
  QString GetBackupTo(const QString& strSectionName) const;
  void SetBackupTo(const QString& strSectionName, const QString& strValue);
  bool GetNeedsSubFolder(const QString& strSectionName) const;
  void SetNeedsSubFolder(const QString& strSectionName, bool blnValue);
  bool GetNeedsOverWrite(const QString& strSectionName) const;
  void SetNeedsOverWrite(const QString& strSectionName, bool blnValue);
  bool GetNeedsDelete(const QString& strSectionName) const;
  void SetNeedsDelete(const QString& strSectionName, bool blnValue);
  // The folder that receives what a run replaces or deletes in the destination: an absolute path,
  // or empty (also when the key is missing) for none.
  QString GetHistoryFolder(const QString& strSectionName) const;
  void SetHistoryFolder(const QString& strSectionName, const QString& strValue);
  // How many days of that history are kept: kDefaultHistoryDays when the key is missing, empty or
  // negative; 0 keeps all.
  static constexpr int kDefaultHistoryDays = 30;
  int GetHistoryDays(const QString& strSectionName) const;
  void SetHistoryDays(const QString& strSectionName, int intValue);
  // The exclusion patterns in their order; none when the key is missing. The file holds them in
  // one value, separated by "|", a "|" within a pattern written "[|]"; the value is read whole,
  // never cut. Empty patterns are left out both ways.
  QStringList GetExcludePatterns(const QString& strSectionName) const;
  void SetExcludePatterns(const QString& strSectionName, const QStringList& patterns);
  // The patterns of such a value, and the value of patterns (the inverse).
  static QStringList SplitExcludeValue(const QString& value);
  static QString JoinExcludeValue(const QStringList& patterns);

  // The pattern's automatic runs. Set writes Schedule in the words Parse reads (an empty value for
  // none) and CatchUp as a switch.
  Automation GetAutomation(const QString& strSectionName) const;
  void SetSchedule(const QString& strSectionName, const PatternSchedule& schedule);
  void SetCatchUp(const QString& strSectionName, bool blnValue);
  // The destination's remembered drive (DriveUuid, DriveLabel, DrivePath).
  Drive GetDrive(const QString& strSectionName) const;
  void SetDrive(const QString& strSectionName, const Drive& drive);

  // Removes the pattern's section with every key in it.
  void RemoveSection(const QString& strSectionName);

  // The key for a new pattern: one more than the largest absolute value among the section names
  // that are decimal 16-bit integers, "1" when there is none; nullopt when that largest value is
  // 32767 and no key is left.
  std::optional<QString> NewSectionName() const;

  // The verdict on a folder path as GetPattern read it.
  static PathVerdict Verdict(const ProfileText& path);

  // Why the latest write failed; empty after a write that reached the file.
  const QString& LastWriteError() const { return m_ini.LastWriteError(); }
  // Why `strValue` cannot be saved as a setting so that it reads back exactly; empty when it can.
  static QString ValueRefusal(const QString& strValue) { return IniFile::ValueRefusal(strValue); }
  // As ValueRefusal for a value that is read whole (the exclusion patterns): any length.
  static QString WholeValueRefusal(const QString& strValue) { return IniFile::WholeValueRefusal(strValue); }

 private:
  IniFile m_ini;
};
