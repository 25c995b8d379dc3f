// A run of patterns without a window: the rows of the settings file's list run in a console window
// (the log on standard output, the messages on standard error), as the command line's --run and the
// monitor's scheduled runs make them. Main thread; needs a QCoreApplication.
#pragma once

#include <vector>

#include "DRAVU_IniFile.h"
#include "RunOptions.h"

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
// there is something to say; the exit status (ExitStatus, as RunCommandLine's), the run's result in
// `*result` when given. Stop signals are honoured from the start (ConsoleWindow::StopOnSignals).
int RunHeadless(const HeadlessRun& run, const DRAVU_IniFile::PatternList& list, std::vector<bool> selected,
                RunResult* result = nullptr);
