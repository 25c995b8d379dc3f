// Starts the program's window: the application object, Japanese translations and fonts, the main
// window; returns the exit code when the window has closed.
#pragma once

class QApplication;

int RunWindowApp(int argc, char** argv);

// Prepares `app` for the program's windows: Qt's own Japanese texts (message-box buttons, the
// folder chooser), the program's font and icon. Tests call it on their own application object.
void PrepareApplication(QApplication& app);
