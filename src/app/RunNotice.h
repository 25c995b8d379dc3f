// What the command-line runner does once a run has ended, beyond its exit status: a desktop
// notification (freedesktop notifications over the session bus) when the run ended with failures,
// skipped patterns, an abort or a refusal, silently nothing without a session bus; and, for a
// quiet run, what was held back (the log, 完了しました) is written out only when the run did not
// complete cleanly.
#pragma once

#include <QString>

#include "BackupRun.h"

class ConsoleWindow;

namespace RunNotice {

// The summary a notification gives for `result`; empty when the run completed without failures
// and without skipped patterns.
QString Summary(const RunResult& result);

// The text a notification gives under `summary`, one line for each of: the warnings `window`
// showed (a missing folder, a refusal, the deletion limit), the failure that ended an aborted run,
// `ending` when given (the signal that stopped it), and "失敗した項目: N 件" when N items were left
// undone (failed copies and deletions, unreadable folders, names the destination cannot hold).
// The last message shown when none of them applies.
QString Body(const ConsoleWindow& window, const RunResult& result, const QString& ending = {});

// Sends a notification titled `summary` with `body` to the desktop's notification service; false
// when there is no session bus or no service answered (nothing is said then), and when the
// notification module cannot be loaded (said on standard error).
bool NotifyDesktop(const QString& summary, const QString& body, bool offerLog = false);

// After a run shown in `window`: releases what a quiet run held back unless the run completed
// without failures and skipped patterns, and notifies the desktop when Summary has something to
// say, with Body (`ending` as there). With `offerLog` (a program that keeps running, the monitor)
// the notification offers to open the day's kept run log, in the desktop's program for it.
void AfterRun(ConsoleWindow& window, const RunResult& result, const QString& ending = {}, bool offerLog = false);

}  // namespace RunNotice
