#include "UiMain.h"

#include <QApplication>

#include "DRAVU_IniFile.h"
#include "MainForm.h"
#include "Translation.h"
#include "Version.h"
#include "WindowServices.h"

static void InitResources() { Q_INIT_RESOURCE(wexan); }

void PrepareApplication(QApplication& /*app*/) {
  InitResources();
  // The program's texts and Qt's own buttons and dialogs in the user's language: Japanese, or
  // English where the user's locale prefers it.
  Translation::Install(true);
  QApplication::setFont(WindowServices::GothicFont());
  QApplication::setWindowIcon(WindowServices::ProgramIcon());
  // The installed desktop entry's name, which the window system hears of the windows (the
  // Wayland app id), so that the desktop shows them under that entry's name and icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(Version::kDesktopId));
}

int RunWindowApp(int argc, char** argv, const QString& settingsFile) {
  QApplication app(argc, argv);
  PrepareApplication(app);
  MainForm form(settingsFile.isEmpty() ? DRAVU_IniFile::DefaultSettingsPath() : settingsFile);
  // The window runs inside wexan-backup, which is also the monitor its schedules start.
  form.SetMonitorProgram(QCoreApplication::applicationFilePath());
  form.show();
  form.activateWindow();
  return app.exec();
}
