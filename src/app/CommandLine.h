// The command-line runner: lists the patterns of the settings file, or runs some or all of them
// without a window, writing the run log to standard output and the messages to standard error.
// Only a QCoreApplication exists in this mode, no widget, so it works without a display.
#pragma once

#include <QString>
#include <optional>

// The settings file FILE when the command line `argv` is `--settings FILE` and nothing else: the
// window opens on that file. nullopt for any other command line.
std::optional<QString> WindowSettingsFile(int argc, char** argv);

// Runs the command line `argv` (at least one argument after the program's name) and returns the
// exit status (ExitStatus): 0 completed, 1 stopped or aborted, 2 a usage error, an unknown or
// repeated key or an unreadable settings file (nothing run), 3 completed with failed copies or
// deletions, 4 completed but patterns with a missing folder were skipped (--on-error=continue;
// failed copies or deletions may have come with them), 5 completed, but patterns whose
// destination's drive was not connected were passed over (and nothing else went wrong).
int RunCommandLine(int argc, char** argv);
