// Entry point: the main window without arguments or with `--settings FILE` alone, the
// command-line runner with any other flags.
#include <sys/resource.h>

#include "CommandLine.h"
#include "UiMain.h"

namespace {

// A run keeps a few hundred files open at once (copies made ahead of their turn, files let go of
// on threads of their own); the soft limit on open files, often 1024, is raised to the hard one,
// which the run then divides up.
void AllowOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  AllowOpenFiles();
  if (argc == 1) return RunWindowApp(argc, argv);
  if (const std::optional<QString> settingsFile = WindowSettingsFile(argc, argv)) {
    return RunWindowApp(argc, argv, *settingsFile);
  }
  return RunCommandLine(argc, argv);
}
