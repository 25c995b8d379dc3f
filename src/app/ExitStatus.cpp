#include "ExitStatus.h"

#include <QCoreApplication>
#include <cstdio>

#include "Common.h"
#include "ConsoleWindow.h"

int UsageError(const QString& reason) {
  WriteLine(stderr, QStringLiteral("wexan-backup: ") + Common::EscapeControls(reason));
  WriteLine(stderr,
            QCoreApplication::translate("CommandLine", "詳しくは wexan-backup --help を参照して下さい"));
  return kUsageError;
}
