// How the monitor (`wexan-backup --monitor`) comes to run: an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart) that starts it with every desktop session,
// written when the first pattern of a settings file gets a schedule and removed when the last one
// loses it, and the monitor started at once when the entry is written. One entry for each settings
// file. Free functions; any thread.
#pragma once

#include <QString>

namespace MonitorAutostart {

// The folder of the user's autostart entries: $XDG_CONFIG_HOME/autostart, ~/.config/autostart.
QString Folder();
// The entry of the monitor of `settingsFile` in `folder` (Folder() when empty):
// wexan-backup-monitor-<16 hexadecimal digits of a hash of the settings file's path>.desktop.
QString EntryFile(const QString& settingsFile, const QString& folder = QString());
// The entry's text: the monitor of `settingsFile` started by the executable `program` at login.
QString EntryText(const QString& program, const QString& settingsFile);

struct [[nodiscard]] Outcome {
  // Some pattern of the settings file has a schedule (the entry is there now, or should be).
  bool scheduled = false;
  // The entry was written (it was missing or said something else) or removed.
  bool changed = false;
  // Why the entry could not be written or removed (the system's reason and the path); empty when
  // it could.
  QString error;
};
// Writes or removes the entry of `settingsFile` in `folder` (Folder() when empty) as its patterns'
// schedules ask; `program` is the executable the entry starts.
Outcome Update(const QString& program, const QString& settingsFile, const QString& folder = QString());

// Starts the monitor of `settingsFile` apart from this program (`program` --monitor --settings
// FILE); a monitor that already watches the file makes the new one end at once. False when it
// could not be started.
bool StartMonitor(const QString& program, const QString& settingsFile);

}  // namespace MonitorAutostart
