// Starts the program's window: the application object, Japanese translations and fonts, the main
// window; returns the exit code when the window has closed.
#pragma once

int RunWindowApp(int argc, char** argv);
