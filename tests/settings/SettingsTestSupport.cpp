/*
 * Builds UTF-16 file contents and runs child programs for the settings tests. RunHelper chooses
 * the command line and leaves the running to Run. Run blocks without a time limit and returns the
 * output together with an exit code, which is -1 when the program did not start or crashed.
 */
#include "SettingsTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

namespace settings_test {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Utf16(const std::string& text, bool littleEndian) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  // Iterating a QString yields UTF-16 units, so surrogate pairs need no special care: 𠮷 arrives as
  // D842 and DFB7, written 42 D8 B7 DF in little-endian order.
  for (const QChar c : Q(text)) {
    const char high = static_cast<char>(c.unicode() >> 8);
    const char low = static_cast<char>(c.unicode() & 0xFF);
    out += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

QString HelperPath() { return QStringLiteral(WEXAN_SETTINGS_HELPER); }

ProcessResult Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ProcessResult result;
  if (!process.waitForStarted(-1)) {
    result.err = "cannot start " + S(program) + ": " + S(process.errorString());
    return result;
  }
  process.waitForFinished(-1);
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

ProcessResult RunHelper(const QStringList& arguments, bool unprivileged) {
  // Only root can switch users this way, so other callers run the helper directly.
  if (unprivileged && ::geteuid() == 0) {
    return Run(QStringLiteral("setpriv"),
               QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", HelperPath()} + arguments);
  }
  return Run(HelperPath(), arguments);
}

}  // namespace settings_test
