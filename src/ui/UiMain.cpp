#include "UiMain.h"

#include <QApplication>

int RunWindowApp(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
