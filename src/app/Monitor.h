// The monitor, `wexan-backup --monitor`: runs each pattern of the settings file when its schedule
// says so, headless, one pattern at a time, as the command line runs it (the journal, a desktop
// notification that offers the log), and `--schedule`, the list of the schedules and next runs.
//
// It sleeps until there is a reason to wake: the next due time (a timer on the wall clock, which a
// machine that slept through it fires at once on waking), a change of the mounts (poll() of
// /proc/self/mountinfo), a change of the settings file (inotify, through QFileSystemWatcher) or a
// stop signal. One monitor runs for a settings file at a time (a lock in the state folder); it ends
// by itself when no pattern has a schedule any more, and after SIGTERM, SIGINT or SIGHUP (a run in
// progress stops as a stop from the window does). Main thread only; needs a QCoreApplication.
#pragma once

#include <QString>

namespace Monitor {

// Writes one line per pattern, in list order: the key, the name, the schedule ("-" for none), "catch-up"
// or "-", and the next run ("yyyy-MM-dd HH:mm", "drive" while a due run waits for the drive, "-"
// when the schedule has no time), separated by tabs. A schedule that cannot be read is written as
// "?" and said on standard error; the exit status is then 2, else 0.
int ListSchedules(const QString& settingsFile);

// Watches `settingsFile` until stopped; `atLogin`: the session has just started, so patterns that
// run at login run now. The exit status: 0 (also after a stop signal and when another monitor
// watches the file already), 1 when the event sources cannot be set up.
int Run(const QString& settingsFile, bool atLogin);

}  // namespace Monitor
