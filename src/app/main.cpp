// Entry point: the main window without arguments, the command-line runner with flags.
#include <QCoreApplication>
#include <cstdio>

#include "Version.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("wexan-backup %s\n", Version::kText);
  return 0;
}
