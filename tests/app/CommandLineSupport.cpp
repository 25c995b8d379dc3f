/*
 * Runs programs as subprocesses for the command-line tests and prepares what the tests compare.
 * Both ways of starting the backup program go through RunProgram, which blocks until the child
 * ends and reports a failed start or a timeout as a test failure. The run as nobody starts a copy
 * of the program, made on first use and shared by later runs in the same process.
 */
#include "CommandLineSupport.h"

#include <sys/stat.h>

#include <QProcess>
#include <QRegularExpression>
#include <filesystem>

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
  // A child that reads its standard input meets end of file here instead of waiting for an answer
  // until the timeout.
  process.closeWriteChannel();
  // The limit is in milliseconds, ten minutes. After the kill, the second wait lets the process
  // end, so that its exit status and the output so far can still be read below.
  if (!process.waitForFinished(600000)) {
    ADD_FAILURE() << program.toStdString() << " did not end";
    process.kill();
    process.waitForFinished();
  }
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

Outcome RunBackupExe(const QStringList& arguments, const std::optional<QProcessEnvironment>& environment) {
  return RunProgram(QStringLiteral(WEXAN_BACKUP_EXE), arguments, environment);
}

namespace {

// The program with the modules beside it, copied once into a folder of the temporary folder that
// every user may enter: the build folder may lie where only its owner can reach (a clone in a
// folder of mode 0700, a home of mode 0750), where nobody could start the program but not find its
// modules. Removed with its folder when the test program ends.
const std::string& ProgramForNobody() {
  // Declared before `program`, whose initializer copies into it.
  static const fixture::TempDir folder;
  static const std::string program = [] {
    ::chmod(folder.path().c_str(), 0755);
    const std::filesystem::path built(WEXAN_BACKUP_EXE);
    for (const auto& entry : std::filesystem::directory_iterator(built.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (entry.path() != built && !(name.starts_with("wexan-backup-") && name.ends_with(".so"))) continue;
      std::error_code error;
      std::filesystem::copy_file(entry.path(), folder / name, error);
      if (error) ADD_FAILURE() << "cannot copy " << entry.path() << ": " << error.message();
    }
    return folder / built.filename().string();
  }();
  return program;
}

}  // namespace

Outcome RunBackupExeAsNobody(const QStringList& arguments) {
  // setpriv takes its own options first, then the program, then the program's arguments. Changing
  // the user needs root, so callers check geteuid() first.
  return RunProgram(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           QString::fromStdString(ProgramForNobody())} +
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
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", because the loop ends once start
    // reaches the size; empty text gives no lines.
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string WithoutDates(const std::string& out) {
  // Group 1 holds all up to the date and is put back by \1. MultilineOption lets ^ and $ match at
  // every line, not just at the ends of the whole output.
  static const QRegularExpression date(QStringLiteral("^(◆◆◆ .* ◆◆◆ (Start|End) : ).+$"),
                                       QRegularExpression::MultilineOption);
  return QString::fromStdString(out).replace(date, QStringLiteral("\\1<t>")).toStdString();
}

void GiveToNobody(const std::string& path) {
  struct stat st {};
  // lstat and lchown act on a symbolic link itself, so a link's target keeps its owner. A missing
  // path is passed over silently.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "lchown " << path;
  if (!S_ISDIR(st.st_mode)) return;
  for (const auto& [relative, node] : fixture::TakeSnapshot(path)) {
    if (::lchown((path + "/" + relative).c_str(), kNobody, kNobody) != 0)
      ADD_FAILURE() << "lchown " << relative;
  }
}

}  // namespace cltest
