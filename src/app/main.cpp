// Entry point: the main window without arguments, the command-line runner with flags.
#include "CommandLine.h"
#include "UiMain.h"

int main(int argc, char** argv) {
  if (argc > 1) return RunCommandLine(argc, argv);
  return RunWindowApp(argc, argv);
}
