// Entry point: the main window without arguments or with `--settings FILE` alone, the
// command-line runner with any other flags. The executable links Qt Core alone; the window is a
// module (PrivateModule.h) loaded only when it opens, so that a headless start maps none of the
// window's libraries.
#include <sys/resource.h>

#include <QCoreApplication>
#include <cstdio>

#include "CommandLine.h"
#include "CommandTexts.h"
#include "Common.h"
#include "ConsoleWindow.h"
#include "PrivateModule.h"
#include "Translation.h"

namespace {

// The exit status when the window cannot be opened because its module is missing or unusable.
constexpr int kWindowUnavailable = 1;

// A run keeps a few hundred files open at once (copies made ahead of their turn, files let go of
// on threads of their own); the soft limit on open files, often 1024, is raised to the hard one,
// which the run then divides up.
void AllowOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The main window on `settingsFile` (the program's own settings file when empty), through the
// window module; a module that cannot be loaded is said on standard error.
int OpenWindow(int argc, char** argv, const QString& settingsFile) {
  QString failure;
  const WindowModuleEntry* window = PrivateModule::LoadEntry<WindowModuleEntry>(
      PrivateModule::kWindowFile, PrivateModule::kWindowEntry, failure);
  if (window == nullptr) {
    // Said in the user's language: the loader is asked once more, its translation installed.
    QCoreApplication app(argc, argv);
    Translation::Install(false);
    (void)PrivateModule::LoadEntry<WindowModuleEntry>(PrivateModule::kWindowFile, PrivateModule::kWindowEntry,
                                                      failure);
    WriteLine(stderr, CommandTexts::kCannotOpenWindow + Common::EscapeControls(failure));
    return kWindowUnavailable;
  }
  return window->runWindowApp(argc, argv, settingsFile);
}

}  // namespace

int main(int argc, char** argv) {
  AllowOpenFiles();
  if (argc == 1) return OpenWindow(argc, argv, QString());
  if (const std::optional<QString> settingsFile = WindowSettingsFile(argc, argv)) {
    return OpenWindow(argc, argv, *settingsFile);
  }
  return RunCommandLine(argc, argv);
}
