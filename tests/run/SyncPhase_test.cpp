// When a pattern brings its changes to the disk: before its end line, with the status saying so,
// whenever it changed anything (a copy, a deletion, a folder time, a leftover removed, the history
// folder made), and never for a run with nothing to do or a preview, which must not wait for
// other programs' data. What the sync puts on the disk is tested on real devices (tests/fs and
// tests/app).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::TempDir;
using runtest::PatternSpec;
using runtest::Recorder;

const std::string kWritingToDisk = "status: ディスクへ書き込み中";

// The folders of a case, for the changes it makes between its two runs.
struct Trees {
  std::string src;
  std::string dst;
  std::string history;
};

class SyncPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }

  // Runs the one pattern, with the history folder `historyFolder` when not empty.
  RunResult Run(bool fileDelete, const std::string& historyFolder, RunOptions options = {}) {
    const PatternSpec pattern{"1", "P", src, dst, true, true, fileDelete};
    runtest::WriteSettings(ini, {pattern});
    if (!historyFolder.empty())
      DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(historyFolder));
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    options.settingsFile = QString::fromStdString(ini);
    return RunBackup(*recorder, options);
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  const std::string ini = tmp / "wexan.ini";
  std::unique_ptr<Recorder> recorder;
};

TEST_F(SyncPhaseTest, APatternSyncsBeforeItsEndLineExactlyWhenItChangedSomething) {
  struct Case {
    const char* name;
    bool mirrorFirst;                          // a first run makes the mirror (not looked at)
    std::function<void(const Trees&)> change;  // then this changes the trees
    bool fileDelete = true;
    bool withHistory = false;  // the run looked at has a history folder
    bool dryRun = false;
    bool syncs = true;
  };
  const auto nothing = [](const Trees&) {};
  const Case cases[] = {
      {"a first mirror", false, nothing},
      {"a preview of a first mirror", false, nothing, true, false, true, false},
      {"nothing to do", true, nothing, true, false, false, false},
      {"a changed file", true,
       [](const Trees& t) { MakeTree(t.src, {Entry::File("a.txt", "changed", kT0 + 9)}); }},
      {"a surplus file deleted", true,
       [](const Trees& t) { MakeTree(t.dst, {Entry::File("extra.txt", "x", kT0)}); }},
      {"a surplus file kept, deletions off", true,
       [](const Trees& t) { MakeTree(t.dst, {Entry::File("extra.txt", "x", kT0)}); }, false, false, false,
       false},
      {"a folder's time alone", true, [](const Trees& t) { fixture::SetMTime(t.dst + "/sub", kT0 + 50); }},
      {"a leftover of an interrupted copy alone", true,
       [](const Trees& t) { MakeTree(t.dst, {Entry::File(".wexan.a.txt.0a1b2c3d", "half", kT0)}); }},
      {"the history folder made, nothing else to do", true, nothing, true, true},
      {"the history folder there, nothing to do", true,
       [](const Trees& t) { ::mkdir(t.history.c_str(), 0755); }, true, true, false, false},
      {"a surplus file moved into the history", true,
       [](const Trees& t) {
         ::mkdir(t.history.c_str(), 0755);
         MakeTree(t.dst, {Entry::File("extra.txt", "x", kT0)});
       },
       true, true},
      {"a changed file moved into the history", true,
       [](const Trees& t) {
         ::mkdir(t.history.c_str(), 0755);
         MakeTree(t.src, {Entry::File("a.txt", "changed", kT0 + 9)});
       },
       true, true},
  };
  for (const Case& c : cases) {
    for (const int jobs : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (jobs == 1 ? ", --jobs=1" : ", default jobs"));
      std::filesystem::remove_all(src);
      std::filesystem::remove_all(dst);
      std::filesystem::remove_all(history);
      ::mkdir(src.c_str(), 0755);
      ::mkdir(dst.c_str(), 0755);
      MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("sub/b.txt", "b", kT0),
                     Entry::Folder("sub", kT0)});
      if (c.mirrorFirst) {
        ASSERT_EQ(Run(true, "").outcome, RunOutcome::Completed);
      }
      c.change(Trees{src, dst, history});
      RunOptions options;
      options.dryRun = c.dryRun;
      options.jobs = jobs;
      const RunResult result = Run(c.fileDelete, c.withHistory ? history : "", options);
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_FALSE(result.HasFailures());
      const std::vector<std::string>& events = recorder->Events();
      const auto synced = std::find(events.begin(), events.end(), kWritingToDisk);
      const auto ended = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.starts_with("log: ◆◆◆ P ◆◆◆ End : ");
      });
      ASSERT_NE(ended, events.end());
      EXPECT_EQ(synced != events.end(), c.syncs);
      if (synced != events.end()) {
        EXPECT_EQ(std::count(events.begin(), events.end(), kWritingToDisk), 1);
        // The last thing the pattern does: after its other statuses, before its end line.
        EXPECT_LT(synced, ended);
        EXPECT_TRUE(
            std::none_of(synced + 1, ended, [](const std::string& e) { return e.starts_with("status: "); }));
      }
    }
  }
}

}  // namespace
