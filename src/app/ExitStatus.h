// How the command line ends: its exit statuses, and the usage error that says why a command line
// cannot be run. Shared by the commands of the executable (the runs, the history's, the monitor's).
#pragma once

#include <QString>

// The exit statuses. A run stopped by a signal ends with 128 and the signal's number, as a shell
// reports a process that the signal ended.
enum ExitStatus {
  kCompleted = 0,
  kStopped = 1,
  kUsageError = 2,
  kCompletedWithFailures = 3,
  kCompletedWithSkips = 4,
  kCompletedWithDriveAbsent = 5,
  kInterruptedBySignal = 128,
};

// Says on standard error that the command line cannot be run, and why; kUsageError.
int UsageError(const QString& reason);
