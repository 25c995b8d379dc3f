// The backup run when the destination does not tell what it holds: a folder that cannot be listed
// or entered, a surplus folder of that kind, a folder whose entries cannot be looked at, and a
// folder whose time cannot be set. Run as the user nobody, for whom permission bits bite.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "BackupRun.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using runtest::PatternSpec;
using runtest::Recorder;
using runtest::Strings;
using Answer = BackupWindow::Answer;

class UnknownDestinationTest : public runtest::RunTreeTest {
 protected:
  // Runs `pattern` with `jobs` threads in a child process as nobody, the trees given to nobody
  // first and `prepare` run after that (as root); questions are answered Yes. The log, one line
  // each, then the questions, then "outcome N failures F unreadable U".
  std::string RunAsNobody(const PatternSpec& pattern, int jobs, const std::function<void()>& prepare = {}) {
    runtest::WriteSettings(ini, {pattern});
    fixture::ChownTree(tmp.path());
    if (prepare) prepare();
    return fixture::RunAsUser([&] {
      Recorder r(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
      for (int i = 0; i < 8; ++i) r.Answer(Answer::Yes);
      RunOptions options;
      options.settingsFile = QString::fromStdString(ini);
      options.jobs = jobs;
      const RunResult result = RunBackup(r, options);
      std::string out;
      for (const std::string& line : r.Logs()) out += line + "\n";
      for (const auto& message : r.Messages()) {
        if (message.buttons == BackupWindow::Buttons::YesNo) out += "? " + message.text + "\n";
      }
      return out + "outcome " + std::to_string(static_cast<int>(result.outcome)) + " failures " +
             std::to_string(result.failures) + " unreadable " + std::to_string(result.unreadable.size());
    });
  }
};

TEST_F(UnknownDestinationTest, AFolderWhoseEntriesAreNotKnownIsAFailureAndNothingInItChanges) {
  ASSERT_TRUE(fixture::CanSwitchUser());
  struct Case {
    const char* name;
    const char* folder;  // the destination folder that will not tell what it holds
    unsigned mode;
  };
  const Case cases[] = {
      {"searchable, not listable", "locked", 0311},
      {"listable, not searchable", "locked", 0644},
      {"the destination root itself", "", 0644},
  };
  for (const Case& c : cases) {
    for (const int jobs : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      std::filesystem::remove_all(src);
      std::filesystem::remove_all(dst);
      ::mkdir(src.c_str(), 0755);
      ::mkdir(dst.c_str(), 0755);
      // The destination holds older versions and a surplus file; with OverWrite off, no existing file
      // may be replaced whatever the walk could see.
      MakeTree(src, {Entry::File("locked/keep.txt", "new", kT0 + 100), Entry::File("locked/new.txt", "n", kT0),
                     Entry::File("locked/deep/d.txt", "d", kT0), Entry::File("other/o.txt", "o", kT0),
                     Entry::Folder("locked", kT0 - 50)});
      MakeTree(dst, {Entry::File("locked/keep.txt", "old", kT0), Entry::File("locked/surplus.txt", "s", kT0),
                     Entry::File("locked/deep/d.txt", "old d", kT0 - 10)});
      const std::string locked = c.folder[0] == '\0' ? dst : dst + "/" + c.folder;
      const Snapshot before = TakeSnapshot(dst);
      const std::string out = RunAsNobody({"1", "P", src, dst, true, false, true}, jobs,
                                          [&] { ::chmod(locked.c_str(), c.mode); });
      ::chmod(locked.c_str(), 0755);
      EXPECT_NE(out.find("読み取れないフォルダ: " + locked + "\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("追加: locked/"), std::string::npos) << out;
      EXPECT_EQ(out.find("削除: locked/"), std::string::npos) << out;
      EXPECT_NE(out.find("outcome 1 failures 0 unreadable 1"), std::string::npos) << out;
      const Snapshot after = TakeSnapshot(dst);
      for (const char* kept : {"locked", "locked/keep.txt", "locked/surplus.txt", "locked/deep/d.txt"}) {
        ASSERT_EQ(after.count(kept), 1u) << kept;
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept << " as it was, time included";
      }
      EXPECT_EQ(after.count("locked/new.txt"), 0u);
      EXPECT_EQ(after.count("other/o.txt"), c.folder[0] == '\0' ? 0u : 1u) << "the rest is backed up";
    }
  }
}

TEST_F(UnknownDestinationTest, ASurplusFolderThatCannotBeListedStaysAndIsReported) {
  ASSERT_TRUE(fixture::CanSwitchUser());
  for (const bool subFolder : {true, false}) {
    SCOPED_TRACE(subFolder ? "subfolders" : "no subfolders");
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, {Entry::File("a.txt", "a", kT0)});
    MakeTree(dst, {Entry::File("a.txt", "a", kT0), Entry::File("gone/inner/x", "x"), Entry::File("gone/y", "y"),
                   Entry::File("also-gone/z", "z")});
    const std::string out = RunAsNobody({"1", "P", src, dst, subFolder, false, true}, 1,
                                        [&] { ::chmod((dst + "/gone/inner").c_str(), 0311); });
    ::chmod((dst + "/gone/inner").c_str(), 0755);
    EXPECT_NE(out.find("読み取れないフォルダ: " + dst + "/gone/inner\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Folder削除: also-gone\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Folder削除: gone\n"), std::string::npos) << out;
    const Snapshot after = TakeSnapshot(dst);
    EXPECT_EQ(after.count("gone/inner/x"), 1u);
    EXPECT_EQ(after.count("also-gone"), 0u);
  }
}

TEST_F(UnknownDestinationTest, AFolderTimeThatCannotBeSetIsAskedAboutAndCounted) {
  // The destination folder belongs to root and lets everybody write in it: nobody copies into it
  // but may not give it a time.
  ASSERT_TRUE(fixture::CanSwitchUser());
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, {Entry::File("sub/a.txt", "a", kT0), Entry::Folder("sub", kT0 - 100)});
    const std::string sub = dst + "/sub";
    const std::string out = RunAsNobody({"1", "P", src, dst, true, true, false}, jobs, [&] {
      ::mkdir(sub.c_str(), 0777);
      ASSERT_EQ(::chown(sub.c_str(), 0, 0), 0);
      ::chmod(sub.c_str(), 0777);
    });
    EXPECT_NE(out.find("追加: sub/a.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("? フォルダの日時の設定に失敗しました。処理を継続しますか？\rOperation not permitted: " + sub + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("outcome 1 failures 1 unreadable 0"), std::string::npos) << out;
  }
}

}  // namespace
