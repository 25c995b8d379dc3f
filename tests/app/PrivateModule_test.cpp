// What the real wexan-backup executable loads as it starts: a headless start maps Qt Core and
// none of the window's libraries (Qt Gui, Widgets) nor Qt DBus unless a notification is due; the
// window opens from its module beside the executable; and a copy without a usable window module
// says so and exits 1 instead of crashing.
#include <sys/stat.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "Version.h"

namespace {

using fixture::PatternSpec;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;
using fixture::WriteSettings;

struct Start {
  int exitCode = -1;
  std::string err;
  std::set<std::string> loaded;  // the file names of every shared object the loader mapped
};

// The file names the dynamic loader reports as mapped ("file=NAME [0];  needed by ..." and
// "... dynamically loaded by ...") in the LD_DEBUG=files output files whose names start with
// `prefix`.
std::set<std::string> LoadedObjects(const std::string& prefix) {
  std::set<std::string> names;
  const std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
  const std::string stem = std::filesystem::path(prefix).filename().string();
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().filename().string().rfind(stem, 0) != 0) continue;
    std::istringstream lines(ReadFile(file.path().string()));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t start = line.find("file=");
      const std::size_t end = line.find(" [", start);
      if (start == std::string::npos || end == std::string::npos) continue;
      names.insert(std::filesystem::path(line.substr(start + 5, end - start - 5)).filename().string());
    }
  }
  return names;
}

// Runs `exe` with `arguments` to its end with a session bus that is not there, the loader's
// report of the objects it maps written below `work`. A run still going after `bound` milliseconds
// (a window that opened) is a failure.
Start RunWithLoaderReport(const std::string& exe, const QStringList& arguments, const TempDir& work,
                          int bound = 60000) {
  static int runs = 0;
  const std::string prefix = work / ("ld-" + std::to_string(++runs));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
  environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), QString::fromStdString(prefix));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + QString::fromStdString(work / "no-bus"));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QString::fromStdString(exe), arguments);
  Start start;
  if (!process.waitForStarted() || !process.waitForFinished(bound)) {
    ADD_FAILURE() << exe << " did not run to its end";
    process.kill();
    process.waitForFinished();
    return start;
  }
  start.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  start.err = process.readAllStandardError().toStdString();
  start.loaded = LoadedObjects(prefix);
  return start;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ' ';
  return text;
}

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// A portable copy of the program in `folder`: the executable and the modules named in `modules`.
std::string CopyProgram(const std::string& folder, const std::vector<std::string>& modules) {
  const std::string exe = folder + "/wexan-backup";
  std::filesystem::copy_file(WEXAN_BACKUP_EXE, exe);
  for (const std::string& module : modules) {
    std::filesystem::copy_file(Folder(WEXAN_BACKUP_EXE) + "/" + module, folder + "/" + module);
  }
  return exe;
}

class PrivateModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSettings(m_dir / "wexan.ini",
                  {PatternSpec{"1", "present", m_dir / "src", m_dir / "dst", true, true, true},
                   PatternSpec{"2", "missing", m_dir / "nowhere", m_dir / "dst", true, true, true}});
    std::filesystem::create_directories(m_dir / "src");
    std::filesystem::create_directories(m_dir / "dst");
    WriteFile(m_dir / "src/a.txt", "alpha");
  }
  QString Ini() const { return QString::fromStdString(m_dir / "wexan.ini"); }

  TempDir m_dir;
};

TEST_F(PrivateModuleTest, HeadlessStartsMapQtCoreAndNoneOfTheWindowsLibraries) {
  struct Case {
    const char* what;
    QStringList arguments;
    int exitCode;
    bool notifies;  // a notification is due: Qt DBus, and nothing of the window, may be loaded
  };
  const Case cases[] = {
      {"the list", {"--list", "--settings", Ini()}, 0, false},
      {"the version", {"--version"}, 0, false},
      {"the help", {"--help", "--settings", Ini()}, 0, false},
      {"a usage error", {"--list", "--max-delete=3"}, 2, false},
      {"a run that completes", {"--run", "1", "--settings", Ini()}, 0, false},
      {"a run stopped by a missing folder", {"--run", "2", "--settings", Ini()}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Start start = RunWithLoaderReport(WEXAN_BACKUP_EXE, c.arguments, m_dir);
    EXPECT_EQ(start.exitCode, c.exitCode) << start.err;
    EXPECT_TRUE(start.loaded.count("libQt6Core.so.6")) << Joined(start.loaded);
    for (const char* windowOnly : {"libQt6Gui.so.6", "libQt6Widgets.so.6", "wexan-backup-window.so",
                                   "libX11.so.6", "libfontconfig.so.1", "libEGL.so.1"}) {
      EXPECT_FALSE(start.loaded.count(windowOnly)) << windowOnly << " in " << Joined(start.loaded);
    }
    EXPECT_EQ(start.loaded.count("libQt6DBus.so.6") == 1, c.notifies) << Joined(start.loaded);
    EXPECT_EQ(start.loaded.count("wexan-backup-notice.so") == 1, c.notifies) << Joined(start.loaded);
  }
}

// Starts `exe` with `arguments` (offscreen) and waits until it has mapped Qt Widgets, which it
// does only when it opens the window; true when it did before it ended. Ends it either way.
bool OpensTheWindow(const std::string& exe, const QStringList& arguments, std::string& err) {
  QProcess process;
  process.start(QString::fromStdString(exe), arguments);
  if (!process.waitForStarted()) return false;
  const std::string maps = "/proc/" + std::to_string(process.processId()) + "/maps";
  bool widgets = false;
  for (int i = 0; i < 600 && !widgets && process.state() == QProcess::Running; ++i) {
    widgets = ReadFile(maps).find("/libQt6Widgets.so.6") != std::string::npos;
    if (!widgets) process.waitForFinished(100);
  }
  process.kill();
  process.waitForFinished();
  err = process.readAllStandardError().toStdString();
  return widgets;
}

TEST_F(PrivateModuleTest, TheWindowOpensFromTheModuleBesideTheExecutable) {
  std::string err;
  EXPECT_TRUE(OpensTheWindow(WEXAN_BACKUP_EXE, {"--settings", Ini()}, err)) << err;
  // A portable copy: the executable and its modules in a folder of their own, no argument.
  TempDir copy;
  const std::string exe = CopyProgram(copy.path(), {"wexan-backup-window.so", "wexan-backup-notice.so"});
  EXPECT_TRUE(OpensTheWindow(exe, {}, err)) << err;
}

TEST_F(PrivateModuleTest, ACopyWithoutAUsableWindowModuleSaysSoAndExits1) {
  // The window module with another program version in its entry: every "1.2.0" of it made "9.9.9".
  std::string otherVersion = ReadFile(Folder(WEXAN_BACKUP_EXE) + "/wexan-backup-window.so");
  const std::string version = std::string(Version::kText) + '\0';
  const std::string forged = std::string(version.size() - 1, '9') + '\0';
  for (std::size_t at = otherVersion.find(version); at != std::string::npos;
       at = otherVersion.find(version, at)) {
    otherVersion.replace(at, version.size(), forged);
  }
  struct Case {
    const char* what;
    std::function<void(const std::string& module)> make;  // puts the module file in place, or none
    std::string said;  // what follows the module's path in the message; empty: no module was found
  };
  const Case cases[] = {
      {"no module", [](const std::string&) {}, ""},
      {"not a shared object", [](const std::string& module) { WriteFile(module, "not a module"); },
       " を読み込めません: "},
      {"another module",
       [](const std::string& module) {
         std::filesystem::copy_file(Folder(WEXAN_BACKUP_EXE) + "/wexan-backup-notice.so", module);
       },
       " は wexan-backup のモジュールではありません"},
      {"another version", [&](const std::string& module) { WriteFile(module, otherVersion); },
       " は wexan-backup " + forged.substr(0, forged.size() - 1) + " のモジュールです (この実行ファイルは " +
           Version::kText + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir copy;
    const std::string exe = CopyProgram(copy.path(), {});
    // As the executable names it: its folder as the kernel resolves it.
    const std::string module = std::filesystem::canonical(copy.path()).string() + "/wexan-backup-window.so";
    c.make(module);
    for (const QStringList& arguments : {QStringList{}, QStringList{"--settings", Ini()}}) {
      const Start start = RunWithLoaderReport(exe, arguments, m_dir, 20000);
      EXPECT_EQ(start.exitCode, 1) << start.err;
      const std::string prefix = "wexan-backup: ウィンドウを開けません: ";
      const std::string said =
          prefix +
          (c.said.empty() ? "wexan-backup-window.so が見つかりません (" + module + "、" : module + c.said);
      EXPECT_EQ(start.err.rfind(said, 0), 0u) << start.err;
      EXPECT_EQ(std::count(start.err.begin(), start.err.end(), '\n'), 1) << start.err;
      EXPECT_EQ(start.err.back(), '\n');
    }
    // The command line needs no module: it lists and runs as before.
    const Start list = RunWithLoaderReport(exe, {"--list", "--settings", Ini()}, m_dir);
    EXPECT_EQ(list.exitCode, 0) << list.err;
  }
}

TEST_F(PrivateModuleTest, ARunWithoutTheNotificationModuleSaysSoAndKeepsItsStatus) {
  TempDir copy;
  const std::string exe = CopyProgram(copy.path(), {"wexan-backup-window.so"});
  const Start start = RunWithLoaderReport(exe, {"--run", "2", "--settings", Ini()}, m_dir);
  EXPECT_EQ(start.exitCode, 1) << start.err;
  const std::string said =
      "wexan-backup: デスクトップに通知できません: wexan-backup-notice.so が見つかりません (" +
      std::filesystem::canonical(copy.path()).string() + "/wexan-backup-notice.so、";
  EXPECT_NE(start.err.find(said), std::string::npos) << start.err;
  EXPECT_FALSE(start.loaded.count("libQt6DBus.so.6")) << Joined(start.loaded);
}

}  // namespace
