// The window module (wexan-backup-window.so): the main window and everything only it needs (Qt
// Widgets and Gui, the program's resources, its fonts, Qt's Japanese translations), loaded by
// main() when it opens the window.
#include <QtGlobal>

#include "PrivateModule.h"
#include "UiMain.h"
#include "Version.h"

extern "C" Q_DECL_EXPORT const WindowModuleEntry WexanWindowModuleEntry = {Version::kText, &RunWindowApp};
