// The copy phase on any number of threads: what a No or a stop leaves, a name taken by another
// program between the walk and the copy, and the owner, group, mode and inherited access rules of
// the copies, each compared with the run on one thread.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using runtest::Framed;
using runtest::PatternSpec;
using runtest::Recorder;
using runtest::Strings;
using Answer = BackupWindow::Answer;

void Empty(const std::string& path) {
  std::filesystem::remove_all(path);
  ::mkdir(path.c_str(), 0755);
}

RunOptions Jobs(int jobs) {
  RunOptions options;
  options.jobs = jobs;
  return options;
}

using CopyWorkersTest = runtest::RunTreeTest;

TEST_F(CopyWorkersTest, NoToAFailedCopyLeavesTheTreeAndTheLogOfOneThread) {
  // Files before and after a folder whose place the destination holds with a file: the first copy
  // into it fails. With workers, the later files were copied ahead while the question waited.
  std::vector<Entry> source;
  for (int i = 0; i < 150; ++i) source.push_back(Entry::File("a/f" + std::to_string(1000 + i), "a", kT0));
  source.push_back(Entry::File("m/x", "x", kT0));
  // A folder the destination has, with a new one below it that the workers make ahead.
  for (int i = 0; i < 3; ++i) source.push_back(Entry::File("n/deep/f" + std::to_string(i), "n", kT0));
  for (int i = 0; i < 400; ++i) source.push_back(Entry::File("z/f" + std::to_string(1000 + i), "z", kT0));
  for (const char* folder : {"a", "m", "n", "n/deep", "z"}) source.push_back(Entry::Folder(folder, kT0));
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    std::optional<Strings> oneThreadLog;
    std::optional<Snapshot> oneThreadTree;
    for (const int jobs : {1, 2, 8}) {
      SCOPED_TRACE(jobs);
      Empty(src);
      Empty(dst);
      MakeTree(src, source);
      MakeTree(dst, {Entry::File("m", "a file", kT0), Entry::Folder("n", kT0 + 5)});
      const RunResult result =
          RunOne(Pattern(true, true, false), [answer](Recorder& r) { r.Answer(answer); }, Jobs(jobs));
      EXPECT_EQ(result.outcome, answer == Answer::Yes ? RunOutcome::Completed : RunOutcome::Aborted);
      ASSERT_GE(recorder->Messages().size(), 1u);
      EXPECT_EQ(recorder->Messages()[0].text.rfind("コピーに失敗しました。処理を継続しますか？\r", 0), 0u);
      // After a No the run ends before the folder times: the folders keep the times of their making.
      const Snapshot tree = TakeSnapshot(dst, {answer == Answer::Yes, true});
      // The folder n, which no copy came to after a No, has nothing new and its own time.
      if (answer == Answer::No) {
        EXPECT_FALSE(std::filesystem::exists(dst + "/n/deep"));
        struct stat folder {};
        ASSERT_EQ(::stat((dst + "/n").c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mtim.tv_sec, kT0 + 5);
      }
      if (!oneThreadLog) {
        oneThreadLog = recorder->Logs();
        oneThreadTree = tree;
        // The file m, the folder a with its files, the folder n and, after Yes, n/deep and the
        // folder z with their files.
        EXPECT_EQ(tree.size(), answer == Answer::Yes ? 558u : 153u);
        EXPECT_EQ(oneThreadLog->back(), answer == Answer::Yes ? "◆◆◆ P ◆◆◆ End : <t>" : "コピーできませんでした: m/x");
        continue;
      }
      EXPECT_EQ(recorder->Logs(), *oneThreadLog);
      EXPECT_TRUE(fixture::SameTree(*oneThreadTree, tree));
    }
  }
}

TEST_F(CopyWorkersTest, AFolderWhoseFilesCannotBeReadIsNotMadeAheadOnAnyNumberOfThreads) {
  // As the user nobody, who cannot read the one file of "locked": its copy fails before its
  // folder is needed, so the folder is made on no number of threads; its neighbours are made.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to run as another user";
  std::optional<std::string> oneThread;
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    Empty(src);
    Empty(dst);
    MakeTree(src, {Entry::File("a/a.txt", "a", kT0), Entry::File("locked/only.bin", "x", kT0),
                   Entry::File("z/z.txt", "z", kT0)});
    runtest::WriteSettings(ini, {Pattern(true, true, false)});
    fixture::ChownTree(tmp.path());
    ASSERT_EQ(::chmod((src + "/locked/only.bin").c_str(), 0), 0);
    const std::string seen = fixture::RunAsUser([&] {
      Recorder r(std::vector<PatternSpec>{Pattern(true, true, false)}, std::vector<int>{0});
      r.Answer(Answer::Yes);
      RunOptions options = Jobs(jobs);
      options.settingsFile = QString::fromStdString(ini);
      const RunResult result = RunBackup(r, options);
      std::set<std::string> entries;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dst)) {
        entries.insert(entry.path().lexically_relative(dst).string());
      }
      std::string out = "failures " + std::to_string(result.failures) + "\n";
      for (const std::string& entry : entries) out += entry + "\n";
      return out;
    });
    EXPECT_EQ(seen.rfind("failures 1\n", 0), 0u) << seen;
    EXPECT_EQ(seen.find("locked"), std::string::npos) << seen;
    EXPECT_NE(seen.find("z/z.txt"), std::string::npos) << seen;
    if (!oneThread) oneThread = seen;
    EXPECT_EQ(seen, *oneThread);
  }
}

TEST_F(CopyWorkersTest, AFolderThatCannotBeMadeIsOneQuestionAndItsFilesAreNotTriedButListed) {
  // 51 files below docs (one of them a level deeper), where the destination holds a file "docs".
  std::vector<Entry> source{Entry::File("a.txt", "a", kT0), Entry::File("z.txt", "z", kT0)};
  for (int i = 0; i < 50; ++i) source.push_back(Entry::File("docs/file" + std::to_string(10 + i) + ".bin", "d", kT0));
  source.push_back(Entry::File("docs/deep/x.bin", "x", kT0));
  std::optional<Strings> oneThreadLog;
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    Empty(src);
    Empty(dst);
    MakeTree(src, source);
    MakeTree(dst, {Entry::File("docs", "a file", kT0)});
    const RunResult result =
        RunOne(Pattern(true, true, false), [](Recorder& r) { r.Answer(Answer::Yes); }, Jobs(jobs));

    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 51);
    ASSERT_EQ(recorder->Messages().size(), 3u);
    EXPECT_THAT(recorder->Messages()[0].text,
                testing::StartsWith("コピーに失敗しました。処理を継続しますか？\rNot a directory: " + dst + "/docs ("));
    // The files of the top folder come first; then one line for each file of docs not copied,
    // the one whose copy failed first (its failure's line alone, no add).
    const Strings logs = recorder->Logs();
    ASSERT_EQ(logs.size(), 2u + 2 + 51);
    EXPECT_EQ(logs[1], "追加: a.txt");
    EXPECT_EQ(logs[2], "追加: z.txt");
    Strings notCopied;
    for (int i = 0; i < 50; ++i) notCopied.push_back("コピーできませんでした: docs/file" + std::to_string(10 + i) + ".bin");
    notCopied.push_back("コピーできませんでした: docs/deep/x.bin");
    EXPECT_EQ(Strings(logs.begin() + 3, logs.end() - 1), notCopied);
    // The warning before the completion message: the count, the first 20 and how many more.
    std::string summary = "次の項目は失敗しました (コピー 51 件)";
    for (std::size_t i = 0; i < 20; ++i) summary += "\n" + notCopied[i];
    EXPECT_EQ(recorder->Messages()[1], (Recorder::Message{summary + "\nほか 31 件", "Wexan File Backup",
                                                          BackupWindow::Icon::Exclamation, BackupWindow::Buttons::Ok,
                                                          Answer::Ok}));
    EXPECT_EQ(recorder->Messages()[2].text, "完了しました");
    EXPECT_EQ(recorder->Summaries(),
              (Strings{"失敗 51 件、コピー 2 件 (2 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"}));
    EXPECT_EQ(ReadFile(dst + "/docs"), "a file");
    EXPECT_EQ(TakeSnapshot(dst).size(), 3u);
    if (!oneThreadLog) oneThreadLog = logs;
    EXPECT_EQ(logs, *oneThreadLog);
  }
}

TEST_F(CopyWorkersTest, AFileWhereTheDestinationKeepsAFolderIsOneFailedAddThatChangesNothingOnAnyNumberOfThreads) {
  // The source has a file D/Y where the destination has a folder, which stays (deletions off):
  // the add fails, never becomes an update, and leaves the folder and the one holding it as they
  // were, whatever the answer and the number of threads.
  std::vector<Entry> source{Entry::File("a", "a", kT0), Entry::File("D/Y", "a file", kT0)};
  for (int i = 0; i < 100; ++i) source.push_back(Entry::File("z/f" + std::to_string(1000 + i), "z", kT0));
  source.push_back(Entry::Folder("D", kT0));
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    for (const int jobs : {1, 2, 8}) {
      SCOPED_TRACE(std::string(answer == Answer::Yes ? "Yes" : "No") + ", jobs " + std::to_string(jobs));
      Empty(src);
      Empty(dst);
      MakeTree(src, source);
      MakeTree(dst, {Entry::File("D/Y/inside", "kept", kT0), Entry::Folder("D/Y", kT0 + 7), Entry::Folder("D", kT0 + 5)});
      const RunResult result =
          RunOne(Pattern(true, true, false), [answer](Recorder& r) { r.Answer(answer); }, Jobs(jobs));
      ASSERT_FALSE(recorder->Messages().empty());
      EXPECT_EQ(recorder->Messages()[0].text, "コピーに失敗しました。処理を継続しますか？\rIs a directory: " + dst +
                                                  "/D/Y (" + src + "/D/Y → " + dst + "/D/Y)");
      Strings body{"追加: a", "コピーできませんでした: D/Y"};
      if (answer == Answer::Yes) {
        for (int i = 0; i < 100; ++i) body.push_back("追加: z/f" + std::to_string(1000 + i));
      }
      EXPECT_EQ(recorder->Logs(), Framed("P", body, answer == Answer::Yes));
      EXPECT_EQ(result.outcome, answer == Answer::Yes ? RunOutcome::Completed : RunOutcome::Aborted);
      EXPECT_EQ(ReadFile(dst + "/D/Y/inside"), "kept");
      EXPECT_EQ(fixture::MTimeNs(dst + "/D/Y"), (kT0 + 7) * 1000000000LL);
      // After Yes the folder times follow the source's; after No, D keeps its own.
      EXPECT_EQ(fixture::MTimeNs(dst + "/D"), (answer == Answer::Yes ? kT0 : kT0 + 5) * 1000000000LL);
    }
  }
}

TEST_F(CopyWorkersTest, AFolderMadeInTheFilesPlaceMeanwhileIsNeverReplacedByTheCopy) {
  // Another program makes a folder "b" in the destination after the walk planned b as new: with
  // OverWrite on, the copy still fails as an add and the folder stays as it is, on any number of
  // threads.
  MakeTree(src, {Entry::File("a", "a"), Entry::File("b", "b from the source")});
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    Empty(dst);
    const RunResult result = RunOne(
        Pattern(false, true, false),
        [this](Recorder& r) {
          r.Answer(Answer::Yes);
          r.OnLog([this](const QString& line) {
            if (line == QStringLiteral("追加: a")) MakeTree(dst, {Entry::File("b/theirs", "theirs")});
          });
        },
        Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 1);
    EXPECT_EQ(recorder->Logs(), Framed("P", {"追加: a", "コピーできませんでした: b"}));
    ASSERT_FALSE(recorder->Messages().empty());
    EXPECT_THAT(recorder->Messages()[0].text, testing::StartsWith("コピーに失敗しました。処理を継続しますか？\rIs a directory: " + dst + "/b ("));
    EXPECT_EQ(ReadFile(dst + "/b/theirs"), "theirs");
  }
}

TEST_F(CopyWorkersTest, TheSameAnswerForTheRestOfTheRunAnswersEveryLaterFailureOfEveryPattern) {
  // Three folders of the first pattern and one of the second cannot be made.
  const std::string src2 = tmp / "src2", dst2 = tmp / "dst2";
  const std::vector<PatternSpec> patterns = {Pattern(true, true, false), {"2", "Q", src2, dst2, true, true, false}};
  struct Case {
    const char* name;
    std::function<void(Recorder&)> script;
    std::size_t questions;
    RunOutcome outcome;
    int failures;
  };
  const Case cases[] = {
      {"Yes for the rest", [](Recorder& r) { r.AnswerSameForRest(Answer::Yes); }, 1, RunOutcome::Completed, 4},
      {"No for the rest", [](Recorder& r) { r.AnswerSameForRest(Answer::No); }, 1, RunOutcome::Aborted, 0},
      {"Yes each time",
       [](Recorder& r) {
         for (int i = 0; i < 4; ++i) r.Answer(Answer::Yes);
       },
       4, RunOutcome::Completed, 4},
  };
  for (const Case& c : cases) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      for (const std::string& folder : {src, dst, src2, dst2}) Empty(folder);
      MakeTree(src, {Entry::File("a/1", "1"), Entry::File("b/1", "1"), Entry::File("c/1", "1"), Entry::File("d", "d")});
      MakeTree(dst, {Entry::File("a", "file"), Entry::File("b", "file"), Entry::File("c", "file")});
      MakeTree(src2, {Entry::File("q/1", "1"), Entry::File("r", "r")});
      MakeTree(dst2, {Entry::File("q", "file")});
      const RunResult result = RunRows(patterns, {0, 1}, c.script, Jobs(jobs));

      EXPECT_EQ(result.outcome, c.outcome);
      EXPECT_EQ(result.failures, c.failures);
      std::size_t questions = 0;
      for (const Recorder::Message& m : recorder->Messages()) questions += m.buttons == BackupWindow::Buttons::YesNo;
      EXPECT_EQ(questions, c.questions);
      const Strings logs = recorder->Logs();
      const auto count = [&](const std::string& line) { return std::count(logs.begin(), logs.end(), line); };
      if (c.outcome == RunOutcome::Completed) {
        for (const char* path : {"a/1", "b/1", "c/1"}) EXPECT_EQ(count(std::string("コピーできませんでした: ") + path), 1);
        EXPECT_EQ(count("コピーできませんでした: q/1"), 1);
        EXPECT_EQ(ReadFile(dst + "/d"), "d");
        EXPECT_EQ(ReadFile(dst2 + "/r"), "r");
        EXPECT_THAT(recorder->Messages()[recorder->Messages().size() - 2].text,
                    testing::StartsWith("次の項目は失敗しました (コピー 4 件)\n"));
      } else {
        EXPECT_EQ(count("コピーできませんでした: a/1"), 1);
        EXPECT_EQ(logs.back(), "コピーできませんでした: a/1");
        EXPECT_EQ(count("追加: b/1"), 0);
        EXPECT_FALSE(std::filesystem::exists(dst2 + "/r"));
      }
    }
  }
}

TEST_F(CopyWorkersTest, TheProgressGoesFromNothingToThePlansCopiesAndTheirBytes) {
  // Two new files, one changed (its old version smaller), one the same, one renamed (exFAT would
  // be needed for that: a rename is no copy either way), and the destination's surplus file.
  struct Case {
    const char* name;
    int jobs;
    bool dryRun;
  };
  for (const Case& c : {Case{"one thread", 1, false}, Case{"workers", 8, false}, Case{"preview", 4, true}}) {
    SCOPED_TRACE(c.name);
    Empty(src);
    Empty(dst);
    MakeTree(src, {Entry::File("new1", std::string(1000, 'a'), kT0), Entry::File("sub/new2", "bb", kT0),
                   Entry::File("changed", std::string(3000, 'c'), kT0 + 10), Entry::File("same", "s", kT0)});
    MakeTree(dst, {Entry::File("changed", "old", kT0), Entry::File("same", "s", kT0), Entry::File("surplus", "x")});
    RunOptions options = Jobs(c.jobs);
    options.dryRun = c.dryRun;
    const RunResult result = RunOne(Pattern(true, true, true), {}, options);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    const std::vector<BackupWindow::Progress>& shown = recorder->ProgressShown();
    ASSERT_GE(shown.size(), 2u);
    for (const BackupWindow::Progress& p : shown) {
      EXPECT_EQ(p.filesTotal, 3u);
      EXPECT_EQ(p.bytesTotal, 4002u);
    }
    EXPECT_EQ(shown.front().filesDone, 0u);
    EXPECT_EQ(shown.front().bytesDone, 0u);
    EXPECT_EQ(shown.back().filesDone, 3u);
    EXPECT_EQ(shown.back().bytesDone, 4002u);
    for (std::size_t i = 1; i < shown.size(); ++i) {
      EXPECT_GE(shown[i].filesDone, shown[i - 1].filesDone);
      EXPECT_GE(shown[i].bytesDone, shown[i - 1].bytesDone);
    }
    // The progress ends before the clean-up phases, and the summary comes at the pattern's end.
    const std::vector<std::string>& events = recorder->Events();
    const auto ended = std::find(events.begin(), events.end(), "end progress");
    ASSERT_NE(ended, events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "end progress"), 1);
    EXPECT_EQ(recorder->Summaries(),
              (Strings{"失敗 0 件、コピー 3 件 (3.9 KB)、削除 1 件、履歴へ移動 0 件、所要時間 <d>"}));
  }
}

// The bytes this process has written so far, by any of its threads and any way (write, sendfile,
// copy_file_range): the kernel's count, unnamed files included.
std::uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  ADD_FAILURE() << "no wchar in /proc/self/io";
  return 0;
}

TEST_F(CopyWorkersTest, APreviewOnAnyNumberOfThreadsWritesNoDataAndLeavesTheDestinationAsItWas) {
  // 8 MiB of new files in new folders, a changed file and a surplus one: a preview copies none of
  // them, not even ahead into unnamed files that would go unseen.
  std::vector<Entry> source{Entry::File("changed", std::string(1 << 20, 'c'), kT0 + 10)};
  for (int i = 0; i < 8; ++i) {
    source.push_back(Entry::File("new/deep/f" + std::to_string(i), std::string(1 << 20, 'n'), kT0));
  }
  MakeTree(src, source);
  MakeTree(dst, {Entry::File("changed", "old", kT0), Entry::File("surplus", "s", kT0), Entry::Folder("gone", kT0)});
  const Snapshot before = TakeSnapshot(dst);
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    RunOptions options = Jobs(jobs);
    options.dryRun = true;
    const std::uint64_t writtenBefore = BytesWritten();
    const RunResult result = RunOne(Pattern(true, true, true), {}, options);
    const std::uint64_t written = BytesWritten() - writtenBefore;
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(recorder->Logs().size(), 2u + 9 + 2);
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst)));
    // The kept run log's lines are all this run writes.
    EXPECT_LT(written, 64u * 1024) << "bytes written by a preview";
  }
}

TEST_F(CopyWorkersTest, AStopEndsTheCopiesWhereTheyAreOnAnyNumberOfThreads) {
  std::vector<Entry> files;
  for (int i = 0; i < 300; ++i) files.push_back(Entry::File(std::to_string(1000 + i), "x"));
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    Empty(src);
    Empty(dst);
    MakeTree(src, files);
    // The stop is asked for once the second file's turn has come, at whatever look the run's
    // thread takes next (the next file's turn, or a look while it waits for a worker's copy).
    const RunResult result =
        RunOne(Pattern(false, false, true), [](Recorder& r) { r.StopAfterChecksFrom("2/300", 1); }, Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(recorder->Logs(), Framed("P", {"追加: 1000", "追加: 1001"}, false));
    Strings there;
    for (const auto& [name, node] : TakeSnapshot(dst)) there.push_back(name);
    EXPECT_EQ(there, (Strings{"1000", "1001"}));
  }
}

// Waits (a few seconds at most) until this process holds open the source files `first` to `last`
// (excluded) of the folder `folder`, named by their numbers: a copy made ahead keeps its source open.
void WaitUntilOpen(const std::string& folder, int first, int last) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::set<std::string> open;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      open.insert(std::filesystem::read_symlink(fd.path(), error).string());
    }
    int missing = 0;
    for (int i = first; i < last; ++i) missing += open.count(folder + "/" + std::to_string(i)) == 0;
    if (missing == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(CopyWorkersTest, ACopyMadeAheadIsNotNamedWhenItsSourceChangedWithinTheSameSecond) {
  // While a worker copies the large first file, the others make the copies of the files after it;
  // once those are made, when the first comes to its turn, the sources of some of them change:
  // rewritten in place with the same size and a time in the same second, replaced by a rename with
  // the very same size and time, or deleted.
  std::vector<Entry> files{Entry::File("1000", std::string(64 << 20, 'L'), kT0)};
  for (int i = 1; i < 300; ++i) files.push_back(Entry::File(std::to_string(1000 + i), "old " + std::to_string(1000 + i), kT0));
  MakeTree(src, files);
  const auto kindOf = [](int i) { return i % 3; };  // 0 rewritten, 1 renamed over, 2 deleted
  const RunResult result = RunOne(
      Pattern(false, false, false),
      [&](Recorder& r) {
        r.OnLog([&](const QString& line) {
          if (line != QStringLiteral("追加: 1000")) return;
          WaitUntilOpen(src, 1100, 1180);
          for (int i = 1100; i < 1180; ++i) {
            const std::string path = src + "/" + std::to_string(i);
            const std::string fresh = "new " + std::to_string(i);
            switch (kindOf(i)) {
              case 0:
                fixture::WriteFile(path, fresh);
                fixture::SetMTime(path, kT0, 500);
                break;
              case 1:
                fixture::WriteFile(path + ".tmp", fresh, kT0);
                ASSERT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
                break;
              default:
                ASSERT_EQ(::unlink(path.c_str()), 0);
            }
          }
        });
      },
      Jobs(4));
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  const Strings logs = recorder->Logs();
  for (int i = 1100; i < 1180; ++i) {
    SCOPED_TRACE(i);
    const std::string name = std::to_string(i);
    if (kindOf(i) == 2) {
      EXPECT_NE(std::find(logs.begin(), logs.end(), "コピー元から消えたファイル: " + name), logs.end());
      EXPECT_FALSE(std::filesystem::exists(dst + "/" + name));
    } else {
      EXPECT_EQ(ReadFile(dst + "/" + name), "new " + name);
    }
  }
}

TEST_F(CopyWorkersTest, ANameTakenMeanwhileIsNeverReplacedUnlessTheCopyBecomesAnUpdate) {
  // Another program makes "b" in the destination after the walk planned b as new. The log says
  // what became of the copy, the same on any number of threads.
  struct Case {
    bool overWrite;
    bool history;
    Strings logs;  // the log between the start and end lines
    std::string inPlace;   // what "b" holds afterwards
    bool intruderInHistory;
    int failures;
  };
  const Case cases[] = {
      {false, false, {"追加: a", "コピーできませんでした: b"}, "intruder", false, 1},
      {false, true, {"追加: a", "コピーできませんでした: b"}, "intruder", false, 1},
      {true, false, {"追加: a", "更新: b"}, "b from the source", false, 0},
      {true, true, {"追加: a", "履歴へ移動: b", "更新: b"}, "b from the source", true, 0},
  };
  for (const Case& c : cases) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.overWrite ? "overwrite" : "no overwrite") + (c.history ? ", history" : "") +
                   ", jobs " + std::to_string(jobs));
      Empty(src);
      Empty(dst);
      const std::string history = tmp / "history";
      std::filesystem::remove_all(history);
      MakeTree(src, {Entry::File("a", "a"), Entry::File("b", "b from the source")});
      const PatternSpec pattern{"1", "P", src, dst, false, c.overWrite, false};
      runtest::WriteSettings(ini, {pattern});
      if (c.history) DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(history));
      recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
      recorder->Answer(Answer::Yes);
      recorder->OnLog([this](const QString& line) {
        if (line == QStringLiteral("追加: a")) fixture::WriteFile(dst + "/b", "intruder");
      });
      RunOptions options = Jobs(jobs);
      options.settingsFile = QString::fromStdString(ini);
      const RunResult result = RunBackup(*recorder, options);
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_EQ(result.failures, c.failures);
      EXPECT_EQ(recorder->Logs(), Framed("P", c.logs));
      if (c.failures > 0) {
        EXPECT_NE(recorder->Messages()[0].text.find("File exists: " + dst + "/b"), std::string::npos)
            << recorder->Messages()[0].text;
      }
      EXPECT_EQ(ReadFile(dst + "/b"), c.inPlace);
      std::size_t intruders = 0;
      if (std::filesystem::exists(history)) {
        for (const auto& [path, node] : TakeSnapshot(history)) intruders += node.content == "intruder";
      }
      EXPECT_EQ(intruders, c.intruderInHistory ? 1u : 0u);
    }
  }
}

// What a copy's ownership and access look like: owner, group, mode and its access ACL, as bytes.
struct Access {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::string acl;
  bool operator==(const Access&) const = default;
};

Access AccessOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  Access access{st.st_uid, st.st_gid, st.st_mode & 07777, {}};
  char buffer[1024];
  const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
  if (n > 0) access.acl.assign(buffer, static_cast<std::size_t>(n));
  return access;
}

// Gives the folder `path` a default ACL that lets the user nobody read and write what is made in it.
void SetDefaultAcl(const std::string& path) {
  struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kUndefined = static_cast<std::uint32_t>(-1);
  const AclEntry entries[] = {{0x01, 7, kUndefined}, {0x02, 6, fixture::kNobody}, {0x04, 5, kUndefined},
                              {0x10, 7, kUndefined}, {0x20, 5, kUndefined}};
  std::string value(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_default", value.data(), value.size(), 0), 0)
      << std::strerror(errno);
}

TEST_F(CopyWorkersTest, CopiesTakeTheOwnerGroupModeAndAccessRulesOfTheirOwnFolderOnAnyNumberOfThreads) {
  // A setgid folder of another group and a folder with a default ACL, each with a file of its own
  // and one in a new folder below it; the destination root has neither.
  MakeTree(src, {Entry::File("shared/a.txt", "a", kT0, 0644), Entry::File("shared/new/b.txt", "b", kT0, 0640),
                 Entry::File("acl/c.txt", "c", kT0, 0600), Entry::File("acl/new/d.txt", "d", kT0, 0664),
                 Entry::File("top.txt", "t", kT0, 0644)});
  std::map<int, std::map<std::string, Access>> seen;
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    Empty(dst);
    ::mkdir((dst + "/shared").c_str(), 0775);
    ASSERT_EQ(::chown((dst + "/shared").c_str(), 0, fixture::kNobody), 0);
    ASSERT_EQ(::chmod((dst + "/shared").c_str(), 02775), 0);
    ::mkdir((dst + "/acl").c_str(), 0755);
    SetDefaultAcl(dst + "/acl");
    const RunResult result = RunOne(Pattern(true, true, false), {}, Jobs(jobs));
    ASSERT_EQ(result.outcome, RunOutcome::Completed);
    for (const char* copy : {"shared/a.txt", "shared/new/b.txt", "acl/c.txt", "acl/new/d.txt", "top.txt"}) {
      seen[jobs][copy] = AccessOf(dst + "/" + copy);
    }
  }
  EXPECT_EQ(seen[1]["shared/a.txt"].gid, fixture::kNobody) << "the setgid folder's group";
  EXPECT_EQ(seen[1]["shared/new/b.txt"].gid, fixture::kNobody);
  EXPECT_FALSE(seen[1]["acl/c.txt"].acl.empty()) << "the folder's default ACL";
  EXPECT_FALSE(seen[1]["acl/new/d.txt"].acl.empty());
  for (const auto& [copy, access] : seen[1]) {
    SCOPED_TRACE(copy);
    const Access& workers = seen[8][copy];
    EXPECT_EQ(workers.uid, access.uid);
    EXPECT_EQ(workers.gid, access.gid);
    EXPECT_EQ(workers.mode, access.mode);
    EXPECT_EQ(workers.acl, access.acl);
  }
}

}  // namespace
