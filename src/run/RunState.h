// What is known of each pattern's runs beyond the settings file: its last run (when it started,
// how it came out, whether the monitor started it) and the monitor's bookkeeping (the latest due
// time it has dealt with, the next run it waits for, a due time it missed, a run waiting for its
// drive), and when the window was last opened. Kept in the user's state folder beside the kept
// run logs, one INI file for each settings file (named after a hash of the settings file's path),
// a section per pattern key, and one named "file" for the settings file's path and the window:
//
//   [1]
//   LastRun=2026-12-24T02:30:00+09:00
//   LastResult=completed
//   LastScheduled=True
//   Schedule=daily 02:30
//   Handled=2026-12-24T02:30:00+09:00
//   NextRun=2026-12-25T02:30:00+09:00
//
// Every read goes to the file and every write replaces it under its lock (IniFile), so the window,
// the monitor and a run from the command line share it. Writing it never disturbs a run: a write
// that fails is passed over. One object on one thread at a time.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "IniFile.h"

class RunState {
 public:
  // How a pattern's run came out.
  enum class Result {
    None,         // no run known
    Completed,    // everything done
    Failures,     // done, but something failed or could not be read
    Skipped,      // passed over: a folder was missing
    DriveAbsent,  // passed over: the destination's drive was not connected
    Stopped,      // refused (a busy destination, a folder missing, the deletion limit)
    Aborted,      // ended by a No to a failure question, or by a stop
  };
  struct Pattern {
    QDateTime lastRun;
    Result lastResult = Result::None;
    bool lastScheduled = false;
    // The monitor's: the schedule's text it was kept for, the latest due time dealt with (run, or
    // missed), the next due time, a due time missed and not made up, and whether a due run waits
    // for the drive.
    QString schedule;
    QDateTime handled;
    QDateTime nextRun;
    QDateTime missed;
    bool waiting = false;
  };

  // $XDG_STATE_HOME/wexan-backup when that variable holds an absolute path, otherwise
  // ~/.local/state/wexan-backup.
  static QString Folder();
  // The state file of the settings file `settingsFile` in `folder` (Folder() when empty).
  static QString FileFor(const QString& settingsFile, const QString& folder = QString());
  // The word the file holds for `result`, and back (None for any other word).
  static QString ResultWord(Result result);
  static Result ResultOf(const QString& word);

  // The state of the patterns of `settingsFile`, in `folder` (Folder() when empty). Nothing is
  // written before the first change.
  explicit RunState(const QString& settingsFile, const QString& folder = QString());

  const QString& FilePath() const { return m_ini.IniFileName(); }

  Pattern Get(const QString& key) const;
  // The patterns `keys`, entry i for keys[i], from one reading of the file.
  std::vector<Pattern> Get(const QStringList& keys) const;

  void SetLastRun(const QString& key, const QDateTime& start, Result result, bool scheduled);
  // The monitor's bookkeeping of `key` (schedule, handled, nextRun, missed, waiting), written
  // together; an invalid time is written as an empty value.
  void SetPlan(const QString& key, const Pattern& plan);
  // Forgets the pattern `key` (deleted from the settings file), so that a pattern given its key
  // later starts with no runs; nothing is written when the file holds nothing of it.
  void Forget(const QString& key);
  // When the window was last opened on the settings file; invalid when never.
  QDateTime WindowOpened() const;
  void SetWindowOpened(const QDateTime& when);

  // Why the latest write failed; empty after one that reached the file.
  const QString& LastWriteError() const { return m_ini.LastWriteError(); }

 private:
  // Names the settings file in the state file, for whoever reads it, at the first write.
  void NameSettingsFile();

  IniFile m_ini;
  QString m_settingsFile;
};
