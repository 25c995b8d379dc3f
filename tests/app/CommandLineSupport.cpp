/*
 * Starts a program as a child process, waits for its end and hands back its exit status and both
 * output streams, with helpers that build its arguments, split and normalise its text and change
 * the owner of a tree. RunBackupExe and RunBackupExeAsNobody both go through RunProgram, so one
 * time limit and one way of reporting cover them. A program that cannot start or does not end is
 * recorded as a test failure, and the caller still receives an Outcome to compare.
 */
#include "CommandLineSupport.h"

#include <QProcess>
#include <QRegularExpression>

namespace cltest {

using fixture::kNobody;

Outcome RunProgram(const QString& program, const QStringList& arguments,
                   const std::optional<QProcessEnvironment>& environment) {
  QProcess process;
  if (environment) process.setProcessEnvironment(*environment);
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForStarted()) {
    ADD_FAILURE() << "cannot start " << program.toStdString();
    return outcome;
  }
  // The child meets end of file on its standard input instead of waiting for text.
  process.closeWriteChannel();
  if (!process.waitForFinished(600000)) {
    ADD_FAILURE() << program.toStdString() << " did not end";
    process.kill();
    process.waitForFinished();
  }
  // After a crash or the kill above, exitCode() has no meaning.
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

Outcome RunBackupExe(const QStringList& arguments, const std::optional<QProcessEnvironment>& environment) {
  return RunProgram(QStringLiteral(WEXAN_BACKUP_EXE), arguments, environment);
}

Outcome RunBackupExeAsNobody(const QStringList& arguments) {
  return RunProgram(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           QStringLiteral(WEXAN_BACKUP_EXE)} +
                                                   arguments);
}

QStringList Settings(const std::string& ini, QStringList arguments) {
  return arguments << QStringLiteral("--settings") << QString::fromStdString(ini);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string WithoutDates(const std::string& out) {
  static const QRegularExpression date(QStringLiteral("^(◆◆◆ .* ◆◆◆ (Start|End) : ).+$"),
                                       QRegularExpression::MultilineOption);
  return QString::fromStdString(out).replace(date, QStringLiteral("\\1<t>")).toStdString();
}

void GiveToNobody(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "lchown " << path;
  // lstat does not follow links, so a link to a folder stops here with only its own owner changed.
  if (!S_ISDIR(st.st_mode)) return;
  for (const auto& [relative, node] : fixture::TakeSnapshot(path)) {
    if (::lchown((path + "/" + relative).c_str(), kNobody, kNobody) != 0)
      ADD_FAILURE() << "lchown " << relative;
  }
}

}  // namespace cltest
