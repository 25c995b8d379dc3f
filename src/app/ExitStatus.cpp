/*
 * Escapes control characters in the reason, prints it above the help hint, returns kUsageError.
 */
#include "ExitStatus.h"

#include <cstdio>

#include "CommandTexts.h"
#include "Common.h"
#include "ConsoleWindow.h"

int UsageError(const QString& reason) {
  WriteLine(stderr, QStringLiteral("wexan-backup: ") + Common::EscapeControls(reason));
  WriteLine(stderr, CommandTexts::kSeeHelp);
  return kUsageError;
}
