// Starts the program's window: the application object, Japanese translations and fonts, the main
// window; returns the exit code when the window has closed.
#pragma once

#include <QString>

class QApplication;

// The main window on the settings file `settingsFile`; on the program's own settings file
// (DRAVU_IniFile::DefaultSettingsPath) when it is empty.
int RunWindowApp(int argc, char** argv, const QString& settingsFile = QString());

// Prepares `app` for the program's windows: Qt's own Japanese texts (message-box buttons, the
// folder chooser), the program's font and icon. Tests call it on their own application object.
void PrepareApplication(QApplication& app);
