// The command-line runner: lists the patterns of the settings file, or runs some or all of them
// without a window, writing the run log to standard output and the messages to standard error.
// Only a QCoreApplication exists in this mode, no widget, so it works without a display.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "DRAVU_IniFile.h"
#include "RunOptions.h"

// The settings file FILE when the command line `argv` is `--settings FILE` and nothing else: the
// window opens on that file. nullopt for any other command line.
std::optional<QString> WindowSettingsFile(int argc, char** argv);

// Runs the command line `argv` (at least one argument after the program's name) and returns the
// exit status: 0 completed, 1 stopped or aborted, 2 a usage error, an unknown or repeated key or
// an unreadable settings file (nothing run), 3 completed with failed copies or deletions, 4
// completed but patterns with a missing folder were skipped (--on-error=continue; failed copies
// or deletions may have come with them), 5 completed, but patterns whose destination's drive was
// not connected were passed over (and nothing else went wrong).
int RunCommandLine(int argc, char** argv);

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

// How a run without a window answers and what it writes: the command line's choices, or the
// monitor's (continue after a failure, quiet, unattended, a notification that offers the log).
struct HeadlessRun {
  RunOptions options;
  bool continueOnError = false;
  bool quiet = false;
  bool stats = false;
  // The question before most of a destination goes is answered No (ConsoleWindow::SetUnattended).
  bool unattended = false;
  bool offerLog = false;
};

// Runs the rows `selected` of `list` in a console window as `run` asks and tells the desktop where
// there is something to say; the exit status (as RunCommandLine's), the run's result in `*result`
// when given. Stop signals are honoured from the start (ConsoleWindow::StopOnSignals).
int RunHeadless(const HeadlessRun& run, const DRAVU_IniFile::PatternList& list, std::vector<bool> selected,
                RunResult* result = nullptr);
