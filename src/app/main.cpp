// Entry point: the main window without arguments or with `--settings FILE` alone, the
// command-line runner with any other flags.
#include "CommandLine.h"
#include "UiMain.h"

int main(int argc, char** argv) {
  if (argc == 1) return RunWindowApp(argc, argv);
  if (const std::optional<QString> settingsFile = WindowSettingsFile(argc, argv)) {
    return RunWindowApp(argc, argv, *settingsFile);
  }
  return RunCommandLine(argc, argv);
}
