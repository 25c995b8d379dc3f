// Entry point: the main window without arguments, the command-line runner with flags.
#include "UiMain.h"

int main(int argc, char** argv) { return RunWindowApp(argc, argv); }
