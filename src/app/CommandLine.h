// The command-line runner: lists the patterns of the settings file, or runs some or all of them
// without a window, writing the run log to standard output and the messages to standard error.
// Only a QCoreApplication exists in this mode, no widget, so it works without a display.
#pragma once

// Runs the command line `argv` (at least one argument after the program's name) and returns the
// exit status: 0 completed, 1 stopped or aborted, 2 a usage error, an unknown or repeated key or
// an unreadable settings file (nothing run), 3 completed with failed copies or deletions.
int RunCommandLine(int argc, char** argv);
