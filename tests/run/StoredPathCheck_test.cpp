// A run never uses a stored folder path that the settings file does not give back whole: a path
// that was cut, holds bytes that cannot be decoded or is relative stops the pattern before anything
// is scanned, copied or deleted. Settings files are written here byte for byte, as by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <climits>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::MakeTree;
using fixture::SameTree;
using fixture::TakeSnapshot;
using fixture::TempDir;

QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }

class StoredPathCheckTest : public ::testing::Test {
 protected:
  // Runs the one pattern "1" (named P, all three switches on) of a settings file that holds the
  // entry lines `from` and `to` as given.
  RunResult Run(const std::string& from, const std::string& to) {
    fixture::WriteFile(ini, "[1]\nName=P\n" + from + "\n" + to + "\nSubFolder=True\nOverWrite=True\nFileDelete=True\n");
    recorder = std::make_unique<runtest::Recorder>(std::vector<runtest::PatternSpec>{{"1", "P", "", ""}},
                                                   std::vector<int>{0});
    RunOptions options;
    options.settingsFile = Q(ini);
    return RunBackup(*recorder, options);
  }

  TempDir tmp;
  const std::string ini = tmp / "wexan.ini";
  std::unique_ptr<runtest::Recorder> recorder;
};

// A folder below `base` whose path is exactly `length` bytes long, made of names of at most 200
// bytes.
std::string FolderOfLength(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const std::size_t left = length - path.size() - 1;  // after the "/"
    // Never leave a last name of less than one byte.
    const std::size_t name = left > 200 ? (left - 200 >= 2 ? 200 : left - 2) : left;
    path += '/';
    path.append(name, 'd');
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
  }
  return path;
}

TEST_F(StoredPathCheckTest, PathThatDoesNotReadBackWholeOrIsRelativeStopsThePatternBeforeAnything) {
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  MakeTree(tmp.path(), {Entry::File("src/new.txt", "new"), Entry::File("dst/keep.txt", "keep"),
                        Entry::File("victim/taxes-2023.pdf", "taxes")});
  // A destination 1023 bytes long with one more folder below: reading would cut it to its parent.
  const std::string parent = FolderOfLength(tmp / "victim", 1022) + "/";
  ASSERT_EQ(parent.size(), 1023u);
  MakeTree(parent, {Entry::File("taxes-2024.pdf", "taxes")});
  const std::string longTo = parent + "backup-of-documents";
  // "写真" in code page 932, and bytes that neither character set decodes.
  const std::string sjisFolder = tmp / "\x8e\xca\x90\x5e";
  MakeTree(tmp.path(), {Entry::File("\x8e\xca\x90\x5e/old.txt", "old")});
  const std::string undecodable = tmp / "\xa0\xfd";

  const std::string cut = "設定ファイルの %1 のパスは長すぎるか NUL 文字を含むため、途中までしか読み取れません。"
                          "このパターンは実行できません: ";
  const std::string bad = "設定ファイルの %1 のパスに文字として読み取れないバイトがあります。このパターンは実行できません: ";
  const std::string relative = "設定ファイルの %1 のパスが相対パスです。絶対パスで指定して下さい。このパターンは実行できません: ";
  auto message = [](std::string text, const std::string& setting) {
    return text.replace(text.find("%1"), 2, setting);
  };
  const struct {
    const char* what;
    std::string from, to, message;
  } cases[] = {
      {"a destination longer than 1023 bytes", "From=" + src, "To=" + longTo,
       message(cut, "コピー先") + parent.substr(0, 1023)},
      {"a source longer than 1023 bytes", "From=" + longTo, "To=" + dst, message(cut, "コピー元") + parent},
      {"a destination holding a NUL", "From=" + src, "To=" + tmp.path() + std::string("/victim\0/x", 10),
       message(cut, "コピー先") + tmp / "victim"},
      {"a source with bytes no character set decodes", "From=" + undecodable, "To=" + dst, ""},
      {"a Shift_JIS line the decoder cannot finish", "From=" + src, "To=" + sjisFolder.substr(0, sjisFolder.size() - 1), ""},
      {"a relative source", "From=src", "To=" + dst, message(relative, "コピー元") + "src"},
      {"a relative destination", "From=" + src, "To=victim", message(relative, "コピー先") + "victim"},
      {"a destination in Windows style", "From=" + src, "To=C:\\victim", message(relative, "コピー先") + "C:\\victim"},
      {"a relative history folder", "From=" + src, "To=" + dst + "\nHistoryFolder=history",
       message(relative, "履歴フォルダ") + "history"},
  };
  // Relative paths would name the folders below the folder the program runs in.
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const fixture::Snapshot before = TakeSnapshot(tmp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = Run(c.from, c.to);
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    EXPECT_EQ(recorder->Logs(), std::vector<std::string>{"◆◆◆ P ◆◆◆ Start : <t>"});
    EXPECT_TRUE(recorder->Statuses().empty()) << "nothing is scanned";
    ASSERT_EQ(recorder->Messages().size(), 1u);
    const std::string shown = recorder->Messages()[0].text;
    if (c.message.empty()) {
      const std::string setting = c.from.starts_with("From=" + src) ? "コピー先" : "コピー元";
      EXPECT_TRUE(shown.starts_with(message(bad, setting))) << shown;
    } else {
      EXPECT_EQ(shown, c.message);
    }
    EXPECT_EQ(recorder->Messages()[0].icon, BackupWindow::Icon::Exclamation);
    fixture::Snapshot after = TakeSnapshot(tmp.path());
    after.erase("wexan.ini");
    fixture::Snapshot expected = before;
    expected.erase("wexan.ini");
    EXPECT_TRUE(SameTree(expected, after));
  }
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(StoredPathCheckTest, FolderSavedWithABlankAtTheEndIsTheOneThatIsMirrored) {
  const std::string src = tmp / "src";
  const std::string blank = tmp / "backup ";
  const std::string namesake = tmp / "backup";
  MakeTree(tmp.path(), {Entry::File("src/new.txt", "new"), Entry::Folder("backup "),
                        Entry::File("backup/taxes-2023.pdf", "taxes")});
  {
    DRAVU_IniFile store(Q(ini));
    store.SetBackupName("1", "P");
    store.SetBackupFrom("1", Q(src));
    store.SetBackupTo("1", Q(blank));
    store.SetNeedsSubFolder("1", true);
    store.SetNeedsOverWrite("1", true);
    store.SetNeedsDelete("1", true);
    ASSERT_TRUE(store.LastWriteError().isEmpty());
    EXPECT_EQ(store.GetBackupTo("1"), Q(blank));
  }
  const fixture::Snapshot namesakeBefore = TakeSnapshot(namesake);
  runtest::Recorder window({{"1", "P", "", ""}}, {0});
  RunOptions options;
  options.settingsFile = Q(ini);
  EXPECT_EQ(RunBackup(window, options).outcome, RunOutcome::Completed);
  EXPECT_TRUE(SameTree(src, blank));
  EXPECT_TRUE(SameTree(namesakeBefore, TakeSnapshot(namesake)));
}

}  // namespace
