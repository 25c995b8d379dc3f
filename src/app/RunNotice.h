// What the command-line runner does once a run has ended, beyond its exit status: a desktop
// notification (freedesktop notifications over the session bus) when the run ended with failures,
// skipped patterns, an abort or a refusal, silently nothing without a session bus; and, for a
// quiet run, the log held back is written out only when the run did not complete cleanly.
#pragma once

#include <QString>

#include "BackupRun.h"

class ConsoleWindow;

namespace RunNotice {

// The summary a notification gives for `result`; empty when the run completed without failures
// and without skipped patterns.
QString Summary(const RunResult& result);

// Sends a notification titled `summary` with `body` to the desktop's notification service; false
// when there is no session bus or no service answered (nothing is said then), and when the
// notification module cannot be loaded (said on standard error).
bool NotifyDesktop(const QString& summary, const QString& body);

// After a run shown in `window`: releases a quiet run's log unless the run completed without
// failures, and notifies the desktop when Summary has something to say.
void AfterRun(ConsoleWindow& window, const RunResult& result);

}  // namespace RunNotice
