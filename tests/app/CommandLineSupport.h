// Helpers of the tests that run the wexan-backup executable (WEXAN_BACKUP_EXE) headless: the program
// run as a subprocess to its end, its output taken apart, and the fixtures that give each
// command-line test a source, a destination and a settings file in a fresh temporary folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "RunRecorder.h"
#include "TreeFixture.h"

namespace cltest {

// How a program ended: its exit status (-1 when it did not exit normally) and what it wrote.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` to its end, in the test's environment or in `environment`.
Outcome RunProgram(const QString& program, const QStringList& arguments,
                   const std::optional<QProcessEnvironment>& environment = std::nullopt);

Outcome RunBackupExe(const QStringList& arguments,
                     const std::optional<QProcessEnvironment>& environment = std::nullopt);

// The same, as the unprivileged user nobody, so that permission bits bite: a copy of the program
// and its modules in a folder that nobody may enter, wherever the build folder lies.
Outcome RunBackupExeAsNobody(const QStringList& arguments);

// `arguments` followed by --settings `ini`.
QStringList Settings(const std::string& ini, QStringList arguments);

// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);

// Standard output with the date of every start and end line replaced by "<t>".
std::string WithoutDates(const std::string& out);

// Gives the tree below `path` (and `path` itself) to the user nobody.
void GiveToNobody(const std::string& path);

// A temporary folder with the folders src and dst, and runs of the executable over a settings
// file written there.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }
  fixture::PatternSpec Pattern(const std::string& key, const std::string& name, bool subFolder = true,
                               bool overWrite = true, bool fileDelete = true) const {
    return {key, name, src, dst, subFolder, overWrite, fileDelete};
  }
  Outcome Run(const std::vector<fixture::PatternSpec>& patterns, const QStringList& arguments) {
    runtest::WriteSettings(ini, patterns);
    return RunBackupExe(Settings(ini, arguments));
  }

  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
};

// The same folders, for runs as a user whom permission bits stop.
class UnreadableSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tmp.path().c_str(), 0755);
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }
  // Runs the pattern as a user whom permission bits stop: nobody when the tests run as root (the
  // trees are given to nobody first), else the test's own user.
  Outcome RunAsNobody(const fixture::PatternSpec& pattern, const QStringList& flags = {}) {
    runtest::WriteSettings(ini, {pattern});
    const QStringList arguments = Settings(ini, QStringList{"--run", "1"} + flags);
    if (::geteuid() != 0) return RunBackupExe(arguments);
    GiveToNobody(src);
    GiveToNobody(dst);
    return RunBackupExeAsNobody(arguments);
  }

  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
};

}  // namespace cltest
