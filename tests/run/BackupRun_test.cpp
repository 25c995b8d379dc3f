// The backup run over real temporary trees, with a recorder in place of the main window.
#include "BackupRun.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::SameTree;
using fixture::TakeSnapshot;
using fixture::TempDir;
using runtest::Framed;
using runtest::PatternSpec;
using runtest::Recorder;
using ::testing::_;
using ::testing::FieldsAre;
using ::testing::StartsWith;
using Answer = BackupWindow::Answer;
using Buttons = BackupWindow::Buttons;
using Icon = BackupWindow::Icon;
using Message = Recorder::Message;
using Strings = std::vector<std::string>;

// Both prompts end in a carriage return, after which the run puts the reason of the failure. The
// tests match the prompt as a prefix and then ask for a text longer than it, so a question without
// a reason fails them.
const std::string kCopyFailed = "コピーに失敗しました。処理を継続しますか？\r";
const std::string kDeleteFailed = "削除に失敗しました。処理を継続しますか？\r";

// Joins the expected logs of several patterns in the order given. As the result is compared as one
// list, it also proves that one pattern's end line comes before the next one's start line.
Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The log lines between the start and end lines, sorted: for files of one folder, whose order
// is the file system's.
Strings SortedBody(Strings logs) {
  // Cuts off the first and the last line whatever they say, so it suits a run that reached its end
  // line; in the log of a stopped run the cut would take a real entry. With fewer than two lines
  // the range between them would be invalid, so such a log stays whole.
  if (logs.size() >= 2) logs = Strings(logs.begin() + 1, logs.end() - 1);
  std::sort(logs.begin(), logs.end());
  return logs;
}

using BackupRunTest = runtest::RunTreeTest;

// With no row chosen the run has to end before it touches either folder. The event list is
// compared whole, so a status text or a second message would fail the test just as a missing focus
// would.
TEST_F(BackupRunTest, NoSelectedRowShowsOnlyTheSelectionMessageAndFocusesTheList) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  // The three switches are, in this order, copying of subfolders, overwriting of changed files and
  // deletion of what the source no longer has. The second argument of RunRows holds the selected
  // rows, counted from 0; here it is empty.
  const RunResult result = RunRows({Pattern(true, true, true)}, {});

  EXPECT_EQ(result.outcome, RunOutcome::NothingSelected);
  EXPECT_EQ(recorder->Events(), (Strings{"message: 実行するパターンを選択して下さい", "focus"}));
  ASSERT_EQ(recorder->Messages().size(), 1u);
  EXPECT_EQ(recorder->Messages()[0], (Message{"実行するパターンを選択して下さい", "Wexan File Backup",
                                              Icon::Exclamation, Buttons::Ok, Answer::Ok}));
  EXPECT_TRUE(SameTree(TakeSnapshot(dst), {}));
}

TEST_F(BackupRunTest, EmptyPatternListCountsAsNoSelection) {
  const RunResult result = RunRows({}, {});
  EXPECT_EQ(result.outcome, RunOutcome::NothingSelected);
  EXPECT_EQ(recorder->Events(), (Strings{"message: 実行するパターンを選択して下さい", "focus"}));
}

// Five patterns with a folder pair each, of which three are selected. The untouched folders dst1
// and dst4 show that an unselected row is not run, and the single message shows that completion is
// told once for the whole run, not once for a pattern.
TEST_F(BackupRunTest, ThreeOfFiveSelectedRowsRunInListOrderWithOneCompletionMessage) {
  std::vector<PatternSpec> patterns;
  for (const char* n : {"1", "2", "3", "4", "5"}) {
    const std::string from = tmp / (std::string("src") += n);
    const std::string to = tmp / (std::string("dst") += n);
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    MakeTree(from, {Entry::File((std::string("f") += n) += ".txt", "x")});
    // Keys unlike the row numbers: the run must take them from the table.
    patterns.push_back({std::string(n) += "0", std::string("P") += n, from, to, false, false, false});
  }
  // The rows count from 0 and are given out of order: 4, 1 and 2 stand for P5, P2 and P3. The log
  // has to show P2, P3, P5, the order of the list and not that of the selection.
  const RunResult result = RunRows(patterns, {4, 1, 2});

  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(recorder->Logs(), Concat({Framed("P2", {"追加: f2.txt"}), Framed("P3", {"追加: f3.txt"}),
                                      Framed("P5", {"追加: f5.txt"})}));
  ASSERT_EQ(recorder->Messages().size(), 1u);
  EXPECT_THAT(recorder->Messages()[0],
              FieldsAre("完了しました", "Wexan File Backup", Icon::Information, _, _));
  EXPECT_EQ(recorder->Events().back(), "status: ");
  EXPECT_TRUE(SameTree(TakeSnapshot(tmp / "dst1"), {}));
  EXPECT_TRUE(SameTree(TakeSnapshot(tmp / "dst4"), {}));
  EXPECT_EQ(ReadFile(tmp / "dst5/f5.txt"), "x");
}

// The row is renamed while the pattern runs, so the start line still says P and the end line
// already has the new name. A run that kept the name it read at the start would fail here.
TEST_F(BackupRunTest, StartAndEndLinesCarryTheRowTextAsReadAtEachLine) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  RunOne(Pattern(false, false, false), [](Recorder& r) {
    // The hook runs inside the run, at the line of the copied file, which lies between the start
    // and the end line. That makes the moment of the renaming certain without any timing.
    r.OnLog([&r](const QString& line) {
      if (line.startsWith(QStringLiteral("追加: "))) r.SetRowText(0, QStringLiteral("改名"));
    });
  });
  EXPECT_EQ(recorder->Logs(), (Strings{"◆◆◆ P ◆◆◆ Start : <t>", "追加: a.txt", "◆◆◆ 改名 ◆◆◆ End : <t>"}));
}

TEST_F(BackupRunTest, ProgressCountsFromZeroToTheTotalThenShowsEachCleanUpPhase) {
  MakeTree(src, {Entry::File("a", "1"), Entry::File("b", "2"), Entry::File("s/c", "3")});
  RunOne(Pattern(true, true, true));
  // Three files give four counter texts, 0/3 to 3/3, before the phases that the switches ask for.
  // Of the two empty texts at the end, one clears the line before the completion message and the
  // other after it.
  EXPECT_EQ(recorder->Statuses(),
            (Strings{"コピー元情報取得中", "0/3", "1/3", "2/3", "3/3", "不要ファイル削除中",
                     "不要フォルダ削除中", "サブフォルダ タイムスタンプ整合中", "ディスクへ書き込み中", "", ""}));
  EXPECT_EQ(recorder->Yields(), 3);
}

TEST_F(BackupRunTest, TheStatusLineIsEmptyWhileTheCompletionMessageAndTheWarningsBeforeItAreUp) {
  // The last phase's status (the sync, or the folder times of a preview) is gone before the first
  // box of the run's end, and emptied again after the completion message.
  struct Case {
    const char* name;
    bool dryRun;
    const char* lastPhase;
  };
  // The two cases end in different phases: a real run finishes with the writing to disk, while a
  // preview has nothing to write and stops at the folder times.
  for (const Case& c : {Case{"run", false, "ディスクへ書き込み中"}, Case{"preview", true, "サブフォルダ タイムスタンプ整合中"}}) {
    SCOPED_TRACE(c.name);
    // Both folders are emptied for each case, because the real run of the first case leaves copies
    // behind that would change what the preview finds.
    for (const std::string& folder : {src, dst}) {
      std::filesystem::remove_all(folder);
      ::mkdir(folder.c_str(), 0755);
    }
    // A failed copy, so that a run has a warning before the completion message.
    MakeTree(src, {Entry::File("a", "1"), Entry::File("sub/b", "2")});
    // A plain file stands where the copy of sub/b needs a folder, so this copy has to fail while
    // that of a can succeed. The recorder answers Yes, and the run goes on to its end.
    MakeTree(dst, {Entry::File("sub", "a file")});
    RunOptions options;
    options.dryRun = c.dryRun;
    RunOne(Pattern(true, true, false), [](Recorder& r) { r.Answer(Answer::Yes); }, options);
    const std::vector<std::string>& events = recorder->Events();
    // Looks for the first box that belongs to the end of the run. The question about the failed
    // copy is a message too, but it comes in the middle of the copying, so it is told apart by its
    // wording and passed over.
    const auto firstBox = std::find_if(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("message: ", 0) == 0 && e.find("処理を継続しますか") == std::string::npos;
    });
    ASSERT_NE(firstBox, events.end());
    Strings before;
    // Collects the status texts that came before that box. The prefix "status: " is 8 bytes long,
    // and cutting it off leaves an empty string for a cleared line.
    for (auto e = events.begin(); e != firstBox; ++e) {
      if (e->rfind("status: ", 0) == 0) before.push_back(e->substr(8));
    }
    // The next check takes the last two texts by going back from the end, which is valid only if
    // there are two.
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(Strings(before.end() - 2, before.end()), (Strings{c.lastPhase, ""}));
    EXPECT_EQ(events.back(), "status: ");
    EXPECT_EQ(events[events.size() - 2], "message: 完了しました");
  }
}

// The surplus file and the surplus folder must outlive a run without the deletion switch. The
// status list goes straight from 2/2 to the writing to disk, so a clean-up phase that was shown
// but did nothing would be noticed too.
TEST_F(BackupRunTest, WithoutSwitchesNoCleanUpPhaseIsShown) {
  MakeTree(src, {Entry::File("a", "1"), Entry::File("b", "2")});
  MakeTree(dst, {Entry::File("surplus", "s"), Entry::Folder("only")});
  RunOne(Pattern(false, false, false));
  EXPECT_EQ(recorder->Statuses(), (Strings{"コピー元情報取得中", "0/2", "1/2", "2/2", "ディスクへ書き込み中", "", ""}));
  const auto after = TakeSnapshot(dst);
  EXPECT_EQ(after.count("surplus"), 1u);
  EXPECT_EQ(after.count("only"), 1u);
}

// One file that exists on both sides. A file that is not replaced must keep both its content and
// its own time, which is why the table holds the offset as well as the text.
struct ToleranceCase {
  const char* name;
  const char* destinationContent;  // the source holds "source"
  int destinationOffset;           // seconds from the source's time
  bool replacedWithOverWrite;
};

TEST_F(BackupRunTest, ReplacesOnlyFilesThatDifferInSizeOrByThreeSecondsOrMore) {
  // The time cases stand at 2 and 4 seconds on either side of the source's time: 2 is tolerated, 4
  // is not. A different size counts whatever the time: shorter1.txt is 1 second off, but holds 5
  // bytes against 6. samesize-other.txt has other content of equal length within the tolerance and
  // stays, as contents are not compared.
  const ToleranceCase cases[] = {
      {"same.txt", "source", 0, false},   {"older2.txt", "source", -2, false},
      {"newer2.txt", "source", 2, false}, {"older4.txt", "source", -4, true},
      {"newer4.txt", "source", 4, true},  {"longer.txt", "source+", 0, true},
      {"shorter1.txt", "sourc", 1, true}, {"samesize-other.txt", "SOURCE", 1, false},
  };
  for (const bool overWrite : {true, false}) {
    SCOPED_TRACE(overWrite ? "OverWrite on" : "OverWrite off");
    // A fresh pair of folders for each round, since the round with overwriting replaces files that
    // the round without it expects to find in their old state.
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    // The missing file is expected in both rounds: the overwriting switch governs files that are
    // already there, not the adding of new ones.
    Strings expected{"追加: missing.txt"};
    MakeTree(from, {Entry::File("missing.txt", "new", kT0)});
    for (const ToleranceCase& c : cases) {
      MakeTree(from, {Entry::File(c.name, "source", kT0)});
      MakeTree(to, {Entry::File(c.name, c.destinationContent, kT0 + c.destinationOffset)});
      if (overWrite && c.replacedWithOverWrite) expected.push_back(std::string("更新: ") + c.name);
    }
    // SortedBody sorts the log by its bytes, so the expected lines are put in the same order;
    // otherwise the comparison would depend on the order of the table.
    std::sort(expected.begin(), expected.end());
    RunOne({"1", "P", from, to, false, overWrite, false});

    EXPECT_EQ(SortedBody(recorder->Logs()), expected);
    EXPECT_EQ(ReadFile(to + "/missing.txt"), "new");
    for (const ToleranceCase& c : cases) {
      SCOPED_TRACE(c.name);
      const bool replaced = overWrite && c.replacedWithOverWrite;
      EXPECT_EQ(ReadFile(to + "/" + c.name), replaced ? "source" : c.destinationContent);
      // The times are compared in nanoseconds, hence the factor. With overwriting, older4.txt
      // moves from kT0 - 4 to kT0 exactly, as a copy takes over the source's time; older2.txt
      // stays at kT0 - 2.
      EXPECT_EQ(fixture::MTimeNs(to + "/" + c.name),
                (kT0 + (replaced ? 0 : c.destinationOffset)) * 1000000000LL);
    }
  }
}

TEST_F(BackupRunTest, SubFolderSwitchDecidesWhetherSubfoldersAreCopied) {
  MakeTree(src, {Entry::File("a.txt", "a"), Entry::File("sub/deep/b.txt", "b")});
  {
    SCOPED_TRACE("SubFolder off");
    // Deletion is switched on here as well. The subfolder exists in the source alone, so leaving
    // it out of the copy must not bring up any line about it either.
    RunOne(Pattern(false, true, true));
    EXPECT_EQ(recorder->Logs(), Framed("P", {"追加: a.txt"}));
    EXPECT_EQ(TakeSnapshot(dst).count("sub"), 0u);
  }
  {
    SCOPED_TRACE("SubFolder on");
    RunOne(Pattern(true, true, false));
    // The second run works on the destination that the first one left. a.txt is already there with
    // the same size and time, so the file of the subfolder is the sole entry in the log.
    EXPECT_EQ(recorder->Logs(), Framed("P", {"追加: sub/deep/b.txt"}));
    EXPECT_EQ(ReadFile(dst + "/sub/deep/b.txt"), "b");
  }
}

// An empty source may well be a wrong or unmounted folder, and mirroring it would clear the
// destination. The run therefore ends after looking for files, even with all switches on: no
// counter, no clean-up phase, and the surplus entries stay.
TEST_F(BackupRunTest, SourceWithoutFilesWritesStartAndEndOnlyAndDeletesNothing) {
  MakeTree(src, {Entry::Folder("empty"), Entry::Folder("a/b")});
  MakeTree(dst, {Entry::File("surplus.txt", "s"), Entry::File("old/x.txt", "x"), Entry::Folder("gone")});
  const auto before = TakeSnapshot(dst);
  const RunResult result = RunOne(Pattern(true, true, true));

  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(recorder->Logs(), Framed("P", {}));
  EXPECT_EQ(recorder->Statuses(), (Strings{"コピー元情報取得中", "", ""}));
  EXPECT_TRUE(SameTree(before, TakeSnapshot(dst)));
}

TEST_F(BackupRunTest, MissingFolderStopsThePatternWithAMessageNamingIt) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string message;
  };
  const std::string nowhere = tmp / "nowhere";
  // The source is looked at first, so with both folders missing the message names the source. A
  // destination that exists but is a plain file gets the same message as one that does not exist.
  const Case cases[] = {
      {"missing source", nowhere, dst, nowhere + " が存在しません"},
      {"missing destination", src, nowhere, nowhere + " が存在しません"},
      {"both missing reports the source", nowhere, tmp / "elsewhere", nowhere + " が存在しません"},
      {"empty source setting", "", dst, " が存在しません"},
      {"empty destination setting", src, "", " が存在しません"},
      {"destination is a file", src, ini, ini + " が存在しません"},
  };
  MakeTree(src, {Entry::File("a.txt", "a")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunOne({"1", "P", c.from, c.to, true, true, true});
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    // With false as the third argument Framed expects the start line without an end line, which is
    // how the log of a pattern that did not reach its end looks.
    EXPECT_EQ(recorder->Logs(), Framed("P", {}, false));
    ASSERT_EQ(recorder->Messages().size(), 1u);
    EXPECT_THAT(recorder->Messages()[0], FieldsAre(c.message, _, Icon::Exclamation, Buttons::Ok, _));
    // The check comes before the first phase is shown, so a pattern that is turned away leaves no
    // status text behind.
    EXPECT_TRUE(recorder->Statuses().empty());
    EXPECT_TRUE(SameTree(TakeSnapshot(dst), {}));
  }
}

// The stop is for the whole run, not for the one pattern: the third pattern has good folders and
// still does not appear in the log. What the first one copied stays logged and closed by its end
// line.
TEST_F(BackupRunTest, MissingFolderInTheSecondPatternKeepsTheFirstAndShowsNoCompletion) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  const std::string nowhere = tmp / "nowhere";
  const RunResult result = RunRows({{"1", "First", src, dst, false, false, false},
                                    {"2", "Second", nowhere, dst, false, false, false},
                                    {"3", "Third", src, dst, false, false, false}},
                                   {0, 1, 2});

  EXPECT_EQ(result.outcome, RunOutcome::Stopped);
  EXPECT_EQ(recorder->Logs(), Concat({Framed("First", {"追加: a.txt"}), Framed("Second", {}, false)}));
  ASSERT_EQ(recorder->Messages().size(), 1u);
  EXPECT_EQ(recorder->Messages()[0].text, nowhere + " が存在しません");
  // A stopped run does not clear the status line. The last text is still that of the first
  // pattern's final phase, because the second one stopped before showing any.
  EXPECT_EQ(recorder->Statuses().back(), "ディスクへ書き込み中");
}

TEST_F(BackupRunTest, SkippingMissingFoldersRunsTheLaterPatternsAndCountsTheSkippedOnes) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  const std::string nowhere = tmp / "nowhere";
  const std::string other = tmp / "other";
  ::mkdir(other.c_str(), 0755);
  RunOptions options;
  options.skipMissingFolders = true;
  // The second pattern lacks its source and the third its destination, so both kinds are covered,
  // and the good fourth one shows that the run goes on after them. Skipped patterns are counted
  // apart from failures, which stay at 0.
  const RunResult result = RunRows({{"1", "First", src, dst, false, false, false},
                                    {"2", "Second", nowhere, dst, false, false, false},
                                    {"3", "Third", src, nowhere, false, false, false},
                                    {"4", "Fourth", src, other, false, false, false}},
                                   {0, 1, 2, 3}, {}, options);

  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.skipped, 2);
  EXPECT_EQ(result.failures, 0);
  EXPECT_EQ(recorder->Logs(), Concat({Framed("First", {"追加: a.txt"}), Framed("Second", {}, false),
                                      Framed("Third", {}, false), Framed("Fourth", {"追加: a.txt"})}));
  std::vector<std::string> texts;
  for (const auto& message : recorder->Messages()) texts.push_back(message.text);
  // The message of a skipped pattern names its missing folder and is shown for each of them,
  // without a question. Both here name the same folder, as it serves once as the source and once
  // as the destination.
  EXPECT_EQ(texts, (Strings{nowhere + " が存在しません。このパターンを飛ばして次へ進みます",
                            nowhere + " が存在しません。このパターンを飛ばして次へ進みます", "完了しました"}));
  EXPECT_EQ(ReadFile(other + "/a.txt"), "a");
}

TEST_F(BackupRunTest, CopyFailureAsksAndYesGoesOnWhileNoEndsTheRun) {
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    MakeTree(from, {Entry::File("a", "1"), Entry::File("b", "2"), Entry::File("c", "3")});
    std::string failed;
    // The source file of the first copy turns into a folder once the counter has come to it:
    // that copy fails. On one thread, where each copy is made in its turn (workers make theirs
    // ahead).
    RunOptions oneThread;
    oneThread.jobs = 1;
    const RunResult result = RunOne(
        {"1", "P", from, to, false, true, false},
        [&](Recorder& r) {
          r.Answer(answer);
          r.OnStatus([&, from](const QString& status) {
            // The text 1/3 marks the turn of the first file, which is a in the order of the
            // source. Once the name is set the hook does nothing more, and the name left empty
            // after the run would mean that this moment never came.
            if (!failed.empty() || status != QStringLiteral("1/3")) return;
            failed = "a";
            ::unlink((from + "/" + failed).c_str());
            ::mkdir((from + "/" + failed).c_str(), 0755);
          });
        },
        oneThread);

    ASSERT_FALSE(failed.empty());
    // After Yes, the failure is listed before the completion message.
    ASSERT_EQ(recorder->Messages().size(), answer == Answer::Yes ? 3u : 1u);
    const auto& question = recorder->Messages()[0];
    // The parts of the message are its text, title, icon, buttons and the answer given. The answer
    // is left open, as both rounds come through here.
    EXPECT_THAT(question,
                FieldsAre(StartsWith(kCopyFailed), "Wexan File Backup", Icon::Stop, Buttons::YesNo, _));
    EXPECT_GT(question.text.size(), kCopyFailed.size()) << "the failure text follows the carriage return";
    EXPECT_EQ(question.text.find('\n'), std::string::npos);
    EXPECT_EQ(TakeSnapshot(to).count(failed), 0u);
    if (answer == Answer::Yes) {
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_EQ(result.failures, 1);
      // The copy that failed is logged by its failure's line alone, never as an add.
      EXPECT_EQ(SortedBody(recorder->Logs()), (Strings{"コピーできませんでした: " + failed, "追加: b", "追加: c"}));
      EXPECT_EQ(TakeSnapshot(to).size(), 2u);
      EXPECT_THAT(recorder->Messages()[1],
                  FieldsAre("次の項目は失敗しました (コピー 1 件)\nコピーできませんでした: " + failed, "Wexan File Backup",
                            Icon::Exclamation, Buttons::Ok, _));
      EXPECT_EQ(recorder->Messages()[2].text, "完了しました");
    } else {
      EXPECT_EQ(result.outcome, RunOutcome::Aborted);
      // The failure is logged even though No ends the run at once. The end line is missing, and b
      // and c are not tried, so the destination stays empty.
      EXPECT_EQ(recorder->Logs(), Framed("P", {"コピーできませんでした: " + failed}, false));
      EXPECT_EQ(recorder->Statuses().back(), "1/3");
      EXPECT_TRUE(SameTree(TakeSnapshot(to), {}));
    }
  }
}

// Checks that the counters start again with each pattern: the failure of the first must not show
// up in the summary of the second. After No there is one summary, since the second pattern does
// not begin.
TEST_F(BackupRunTest, EachPatternsSummaryCountsItsOwnFailuresWhateverTheAnswer) {
  // The first pattern's copy of sub/b.txt fails (the destination has a file "sub"); the second
  // pattern has nothing that fails. A failure answered No is counted as one all the same.
  const std::string src2 = tmp / "src2", dst2 = tmp / "dst2";
  const std::vector<fixture::PatternSpec> patterns = {Pattern(true, true, false),
                                                      {"2", "Q", src2, dst2, true, true, false}};
  struct Case {
    Answer answer;
    Strings summaries;
  };
  const Case cases[] = {
      {Answer::Yes,
       {"失敗 1 件、コピー 1 件 (1 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>",
        "失敗 0 件、コピー 1 件 (1 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"}},
      {Answer::No, {"失敗 1 件、コピー 1 件 (1 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == Answer::Yes ? "Yes" : "No");
    for (const std::string& folder : {src, dst, src2, dst2}) {
      std::filesystem::remove_all(folder);
      ::mkdir(folder.c_str(), 0755);
    }
    MakeTree(src, {Entry::File("a.txt", "a"), Entry::File("sub/b.txt", "b")});
    // The file named sub blocks the folder that sub/b.txt needs, while a.txt can be copied. That
    // gives one failure and one copy of 1 byte in the first pattern's summary.
    MakeTree(dst, {Entry::File("sub", "a file")});
    MakeTree(src2, {Entry::File("c.txt", "c")});
    const RunResult result = RunRows(patterns, {0, 1}, [&c](Recorder& r) { r.Answer(c.answer); });
    EXPECT_EQ(result.outcome, c.answer == Answer::Yes ? RunOutcome::Completed : RunOutcome::Aborted);
    EXPECT_EQ(recorder->Summaries(), c.summaries);
  }
}

TEST_F(BackupRunTest, AStoppedPatternsSummarySaysSoWithTheStatusLineAsTheStopFoundIt) {
  // A stop ends a pattern during its copies, its deletions, or after a failure answered Yes; a
  // failure answered No ends it too, but is no stop, even with a stop asked for meanwhile.
  struct Case {
    const char* name;
    bool failing;  // the copy of c fails (its source turns into a folder at its counter)
    std::function<void(Recorder&)> script;
    RunOutcome outcome;
    // Tells a stop that was asked for from a run ended by the answer No. Both have the outcome
    // Aborted, so the outcome alone cannot tell them apart.
    bool stopped;
    std::string summary;
  };
  // The numbers come from four files of 1 byte each, a to d, and two surplus files, x1 and x2. A
  // stop at the third yield finds two copies made and the counter at 2/4. With c failing at 3/4, a
  // and b are done, so 2 copies and 1 failure; if the run goes on, d makes it 3 copies, and both
  // surplus files go.
  const Case cases[] = {
      {"during the copies", false, [](Recorder& r) { r.StopAfterYields(3); }, RunOutcome::Aborted, true,
       "実行を中止しました (2/4): 失敗 0 件、コピー 2 件 (2 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"},
      {"during the deletions", false,
       [](Recorder& r) {
         // The stop is asked for at the line of the first deletion, so x2 must remain. The summary
         // then names the phase in place of a counter and counts 1 deletion.
         r.OnLog([&r](const QString& line) {
           if (line == QStringLiteral("削除: x1")) r.RequestStop();
         });
       },
       RunOutcome::Aborted, true,
       "実行を中止しました (不要ファイル削除中): 失敗 0 件、コピー 4 件 (4 バイト)、削除 1 件、履歴へ移動 0 件、所要時間 <d>"},
      {"after a failure answered Yes", true,
       [](Recorder& r) {
         r.Answer(Answer::Yes);
         // The stop is asked for while the question is open. The answer Yes still counts, and the
         // run ends afterwards as stopped, with the failure in its summary.
         r.OnQuestion([&r](const std::string&) { r.RequestStop(); });
       },
       RunOutcome::Aborted, true,
       "実行を中止しました (3/4): 失敗 1 件、コピー 2 件 (2 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"},
      {"a failure answered No, a stop asked for meanwhile", true,
       [](Recorder& r) {
         r.Answer(Answer::No);
         // Here the answer ends the run before the stop can, so the summary has no words about a
         // stop although one was asked for at the same moment.
         r.OnQuestion([&r](const std::string&) { r.RequestStop(); });
       },
       RunOutcome::Aborted, false, "失敗 1 件、コピー 2 件 (2 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"},
      {"completed", true, [](Recorder& r) { r.Answer(Answer::Yes); }, RunOutcome::Completed, false,
       "失敗 1 件、コピー 3 件 (3 バイト)、削除 2 件、履歴へ移動 0 件、所要時間 <d>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {src, dst}) {
      std::filesystem::remove_all(folder);
      ::mkdir(folder.c_str(), 0755);
    }
    MakeTree(src, {Entry::File("a", "a"), Entry::File("b", "b"), Entry::File("c", "c"), Entry::File("d", "d")});
    MakeTree(dst, {Entry::File("x1", "1"), Entry::File("x2", "2")});
    RunOptions oneThread;
    // One thread makes each copy at its own turn, so the numbers of copies and bytes at the moment
    // of the stop are fixed.
    oneThread.jobs = 1;
    const RunResult result = RunOne(
        Pattern(false, true, true),
        [&](Recorder& r) {
          c.script(r);
          if (!c.failing) return;
          r.OnStatus([this](const QString& status) {
            if (status != QStringLiteral("3/4")) return;
            ::unlink((src + "/c").c_str());
            ::mkdir((src + "/c").c_str(), 0755);
          });
        },
        oneThread);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.stopped, c.stopped);
    // The list must hold this one summary and nothing else, so a pattern that is stopped may not
    // write a second one on its way out.
    EXPECT_EQ(recorder->Summaries(), Strings{c.summary});
  }
}

// The destination has an older version of the file, 100 seconds behind and of another size, so an
// update is due. When it fails, the old version must still be whole, and the log must not claim an
// update.
TEST_F(BackupRunTest, AnUpdateThatFailsIsLoggedByItsFailuresLineAloneAndLeavesTheOldVersion) {
  // The source of the changed file turns into a folder when the counter comes to it.
  MakeTree(src, {Entry::File("a", "new version", kT0 + 100)});
  MakeTree(dst, {Entry::File("a", "old", kT0)});
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    RunOptions options;
    options.jobs = jobs;
    const RunResult result = RunOne(
        Pattern(false, true, false),
        [this](Recorder& r) {
          r.Answer(Answer::Yes);
          r.OnStatus([this](const QString& status) {
            if (status != QStringLiteral("1/1")) return;
            ::unlink((src + "/a").c_str());
            ::mkdir((src + "/a").c_str(), 0755);
          });
        },
        options);
    EXPECT_EQ(result.failures, 1);
    EXPECT_EQ(recorder->Logs(), Framed("P", {"コピーできませんでした: a"}));
    EXPECT_EQ(ReadFile(dst + "/a"), "old");
    // The failed copy left a folder in the file's place. It is removed and the file is written
    // again with the same time, so that the round with four jobs starts from the same source as
    // the round with one.
    std::filesystem::remove_all(src + "/a");
    fixture::WriteFile(src + "/a", "new version", kT0 + 100);
  }
}

TEST_F(BackupRunTest, CopyIntoAFolderThatIsAFileFailsWithTheSystemsReason) {
  MakeTree(src, {Entry::File("sub/b.txt", "b")});
  MakeTree(dst, {Entry::File("sub", "I am a file")});
  const RunResult result = RunOne(Pattern(true, true, false), [](Recorder& r) { r.Answer(Answer::Yes); });
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.failures, 1);
  EXPECT_EQ(recorder->Logs(), Framed("P", {"コピーできませんでした: sub/b.txt"}));
  // The three messages are the question, the list of what failed and the completion message; a
  // failure answered Yes does not keep the run from completing.
  ASSERT_EQ(recorder->Messages().size(), 3u);
  EXPECT_GT(recorder->Messages()[0].text.size(), kCopyFailed.size());
  EXPECT_EQ(ReadFile(dst + "/sub"), "I am a file");
}

TEST_F(BackupRunTest, DeletionFailureAsksAndYesGoesOnWhileNoEndsTheRun) {
  struct Case {
    const char* name;
    const char* phase;   // the status of the phase at whose start the target turns into the other kind
    const char* target;  // the surplus entry whose deletion fails
    Answer answer;
    Strings logs;
    const char* lastStatus;
  };
  // A deletion that fails is logged by its failure's line alone, never as a deletion.
  const Case cases[] = {
      {"file, Yes", "不要ファイル削除中", "x.txt", Answer::Yes,
       Framed("P", {"削除できませんでした: x.txt", "Folder削除: gone/sub", "Folder削除: gone"}), ""},
      {"file, No", "不要ファイル削除中", "x.txt", Answer::No, Framed("P", {"削除できませんでした: x.txt"}, false),
       "不要ファイル削除中"},
      {"folder, Yes", "不要フォルダ削除中", "gone/sub", Answer::Yes,
       Framed("P", {"削除: x.txt", "削除できませんでした: gone/sub", "Folder削除: gone"}), ""},
      {"folder, No", "不要フォルダ削除中", "gone/sub", Answer::No,
       Framed("P", {"削除: x.txt", "削除できませんでした: gone/sub"}, false), "不要フォルダ削除中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    MakeTree(from, {Entry::File("keep.txt", "k", kT0)});
    MakeTree(to, {Entry::File("keep.txt", "k", kT0), Entry::File("x.txt", "x"), Entry::Folder("gone/sub")});
    const RunResult result = RunOne({"1", "P", from, to, false, false, true}, [&](Recorder& r) {
      r.Answer(c.answer);
      r.OnStatus([&, to](const QString& status) {
        // The swap waits for the start of the phase, when the surplus entries are already known.
        // Made earlier, the run would list the target as what it has become, and the deletion
        // would not fail.
        if (status.toStdString() != c.phase) return;
        const std::string target = to + "/" + c.target;
        // The first call that succeeds tells what the target was. A file is replaced by a folder;
        // unlink fails on a folder, and then the empty folder is replaced by a file. Either way
        // the run meets the other kind than it listed.
        if (::unlink(target.c_str()) == 0) {
          ::mkdir(target.c_str(), 0755);
        } else if (::rmdir(target.c_str()) == 0) {
          fixture::WriteFile(target, "now a file");
        }
      });
    });

    EXPECT_EQ(result.outcome, c.answer == Answer::Yes ? RunOutcome::Completed : RunOutcome::Aborted);
    // The result counts the failures that were answered Yes. One answered No ends the run and is
    // not in this number, although the pattern's summary line does count it.
    EXPECT_EQ(result.failures, c.answer == Answer::Yes ? 1 : 0);
    EXPECT_EQ(recorder->Logs(), c.logs);
    ASSERT_FALSE(recorder->Messages().empty());
    const auto& question = recorder->Messages()[0];
    EXPECT_THAT(question, FieldsAre(StartsWith(kDeleteFailed), _, Icon::Stop, Buttons::YesNo, _));
    EXPECT_GT(question.text.size(), kDeleteFailed.size());
    // After Yes, the failure is listed before the completion message.
    EXPECT_EQ(recorder->Messages().size(), c.answer == Answer::Yes ? 3u : 1u);
    EXPECT_EQ(recorder->Statuses().back(), c.lastStatus);
  }
}

TEST_F(BackupRunTest, SurplusFoldersComeInDescendingOrderOfUpperCasedPathsTheSeparatorAfterTheCapitals) {
  // At the fourth character: "]" (5D), the separator (as "\\", 5C), "[" (5B), "B" (42), the end.
  MakeTree(src, {Entry::File("keep.txt", "k", kT0)});
  MakeTree(dst, {Entry::File("keep.txt", "k", kT0), Entry::Folder("Sub/B"), Entry::Folder("SubB"),
                 Entry::Folder("Sub["), Entry::Folder("Sub]")});
  RunOne(Pattern(true, true, true));
  // The separator counts as a backslash here. With the slash of the real path, which is 2F and so
  // below the letters, Sub/B would come after SubB. A path that is the beginning of another sorts
  // below it, so in descending order Sub comes last, after its own subfolder.
  EXPECT_EQ(recorder->Logs(), Framed("P", {"Folder削除: Sub]", "Folder削除: Sub/B", "Folder削除: Sub[",
                                           "Folder削除: SubB", "Folder削除: Sub"}));
}

TEST_F(BackupRunTest, SurplusFilesGoFirstThenFoldersDeepestFirst) {
  MakeTree(src, {Entry::File("keep.txt", "k", kT0)});
  MakeTree(dst,
           {Entry::File("keep.txt", "k", kT0), Entry::File("A/a.txt", "a"), Entry::File("A/B/b.txt", "b")});
  RunOne(Pattern(true, true, true));
  // A folder's own files come before those of its subfolders, while the folders go the other way
  // round, A/B before A, so that a folder is already free of subfolders when its turn comes.
  EXPECT_EQ(recorder->Logs(),
            Framed("P", {"削除: A/a.txt", "削除: A/B/b.txt", "Folder削除: A/B", "Folder削除: A"}));
  EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
}

// Guards against a mirror of the wrong source. The question needs three things together: the
// window's run, more than half of the files going, and no fewer than 100 of them.
TEST_F(BackupRunTest, TheWindowAsksBeforeAPatternRemovesMoreThanHalfOfItsDestinationsFiles) {
  struct Case {
    const char* name;
    int kept;             // destination files the source still has (of kept + removed)
    int removed;          // surplus files, at the top or (subfolders off) in a surplus folder
    bool subFolder;
    bool confirm;         // the window's run, not the command line's
    bool dryRun;
    std::optional<Answer> answer;  // the question and its answer; none: no question
  };
  // 140 of 150 files is more than half and brings the question. 100 of 200 is exactly half and
  // does not. 99 of 100 is nearly all, yet it stays below the least number that is asked about.
  const Case cases[] = {
      {"most of it, Yes", 10, 140, true, true, false, Answer::Yes},
      {"most of it, No", 10, 140, true, true, false, Answer::No},
      {"most of it in a surplus folder, subfolders off", 10, 140, false, true, false, Answer::No},
      {"half exactly", 100, 100, true, true, false, std::nullopt},
      {"fewer than 100", 1, 99, true, true, false, std::nullopt},
      {"the command line's run", 10, 140, true, false, false, std::nullopt},
      {"a preview", 10, 140, true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trees;
    const std::string from = trees / "src", to = trees / "dst";
    std::vector<Entry> source, destination;
    for (int i = 0; i < c.kept; ++i) {
      std::string name = "k";
      name += std::to_string(i);
      source.push_back(Entry::File(name, "k", kT0));
      destination.push_back(Entry::File(name, "k", kT0));
    }
    // Without subfolders a surplus folder is still deleted whole, so the files in it have to count
    // too. In that case all 140 lie below old and none at the top.
    const std::string removedAt = c.subFolder ? "r" : "old/r";
    for (int i = 0; i < c.removed; ++i) {
      std::string name = removedAt;
      name += std::to_string(i);
      destination.push_back(Entry::File(name, "r", kT0));
    }
    MakeTree(from, source);
    MakeTree(to, destination);
    const fixture::Snapshot before = TakeSnapshot(to);
    RunOptions options;
    options.confirmMassDeletion = c.confirm;
    options.dryRun = c.dryRun;
    const RunResult result = RunOne({"1", "P", from, to, c.subFolder, true, true}, [&](Recorder& r) {
      if (c.answer) r.Answer(*c.answer);
    }, options);

    // A case without a question is expected to run to its end just as one answered Yes, so both
    // share the checks below.
    const Answer answer = c.answer.value_or(Answer::Yes);
    EXPECT_EQ(result.outcome, answer == Answer::Yes ? RunOutcome::Completed : RunOutcome::Aborted);
    if (c.answer) {
      ASSERT_GE(recorder->Messages().size(), 1u);
      EXPECT_EQ(recorder->Messages()[0],
                (Message{to + " のファイル " + std::to_string(c.kept + c.removed) + " 件のうち " +
                             std::to_string(c.removed) +
                             " 件を削除 (履歴があれば履歴へ移動) します。コピー元のフォルダが正しいか確認して下さい。"
                             "\r続行しますか？",
                         "Wexan File Backup", Icon::Exclamation, Buttons::YesNo, answer}));
    } else {
      // Other messages may come, such as the one about completion; what must not come is any box
      // that offers Yes and No.
      for (const Message& m : recorder->Messages()) EXPECT_NE(m.buttons, Buttons::YesNo) << m.text;
    }
    // After No nothing at all has changed, and the log holds only the start line.
    if (answer == Answer::No) {
      EXPECT_TRUE(SameTree(before, TakeSnapshot(to)));
      EXPECT_EQ(recorder->Logs(), Framed("P", {}, false));
    } else if (!c.dryRun) {
      // A preview is left out, as it removes nothing. In the other completed cases the surplus
      // files lie at the top, so the number of entries left equals the number of kept files.
      EXPECT_EQ(TakeSnapshot(to).size(), static_cast<std::size_t>(c.kept));
    }
  }
}

TEST_F(BackupRunTest, DeletionWithoutSubfoldersDeletesSurplusSubfoldersWholeAndKeepsSharedOnes) {
  MakeTree(src, {Entry::File("root.txt", "r", kT0), Entry::File("S/s.txt", "s", kT0)});
  MakeTree(dst,
           {Entry::File("root.txt", "r", kT0), Entry::File("gone.txt", "g"), Entry::File("S/s.txt", "s", kT0),
            Entry::File("S/extra.txt", "e"), Entry::File("X/x.txt", "x"), Entry::File("X/Y/y.txt", "y")});
  RunOne(Pattern(false, true, true));
  // X goes with its content, so x.txt and y.txt get no lines of their own, while the folders
  // within it are named. S exists on both sides and is not entered with subfolders off, so
  // S/extra.txt stays and goes unmentioned.
  EXPECT_EQ(recorder->Logs(), Framed("P", {"削除: gone.txt", "Folder削除: X/Y", "Folder削除: X"}));
  const auto after = TakeSnapshot(dst);
  Strings names;
  for (const auto& [path, node] : after) names.push_back(path);
  // The snapshot is walked in the order of its paths by their bytes, where capitals come before
  // small letters; that puts S before root.txt.
  EXPECT_EQ(names, (Strings{"S", "S/extra.txt", "S/s.txt", "root.txt"}));
}

TEST_F(BackupRunTest, FolderTimesFollowTheSourceAndLeaveDestinationOnlyFoldersAlone) {
  MakeTree(src, {Entry::File("S/s.txt", "s"), Entry::File("S/T/t.txt", "t"), Entry::Folder("S", kT0),
                 Entry::Folder("S/T", kT0 + 60)});
  MakeTree(dst, {Entry::File("only/o.txt", "o"), Entry::Folder("S"), Entry::Folder("only", kT0 - 3600)});
  RunOne(Pattern(true, true, false));
  // S was there before with a time of its own and S/T is made by the run; both must end with the
  // source's times, which differ by 60 seconds so that a mix-up shows. The folder called only has
  // no counterpart in the source and keeps its time, an hour earlier.
  EXPECT_EQ(fixture::MTimeNs(dst + "/S"), kT0 * 1000000000LL);
  EXPECT_EQ(fixture::MTimeNs(dst + "/S/T"), (kT0 + 60) * 1000000000LL);
  EXPECT_EQ(fixture::MTimeNs(dst + "/only"), (kT0 - 3600) * 1000000000LL);
}

// S exists on both sides an hour apart. With subfolders off the run has no business in it, so its
// time must not be brought in line, even though overwriting is on.
TEST_F(BackupRunTest, WithoutSubFolderFolderTimesAreLeftAsTheyAre) {
  MakeTree(src, {Entry::File("a.txt", "a"), Entry::File("S/s.txt", "s"), Entry::Folder("S", kT0)});
  MakeTree(dst, {Entry::Folder("S", kT0 - 3600)});
  RunOne(Pattern(false, true, false));
  EXPECT_EQ(fixture::MTimeNs(dst + "/S"), (kT0 - 3600) * 1000000000LL);
}

TEST_F(BackupRunTest, RefusesPatternsWhoseFoldersNestDangerously) {
  // Each refusal hangs on one switch. A source within the destination is a danger when surplus
  // entries are deleted, as the source itself could be among them. A destination within the source
  // is one when subfolders are copied, as the copy would then take in itself.
  enum class Refusal { None, SourceInside, DestinationInside };
  struct Case {
    const char* name;
    const char* from;  // below a fresh folder holding outer/o.txt, outer/inner/i.txt, data/d.txt,
    const char* to;    // an empty data2 and link -> outer
    bool subFolder;
    bool fileDelete;
    Refusal refusal;
  };
  // The cases without a refusal have the same nesting as refused ones with the deciding switch
  // off. data and data2 share the beginning of their names without lying in one another, so
  // comparing bare strings would refuse them wrongly.
  const Case cases[] = {
      {"source equals destination", "outer", "outer", false, true, Refusal::SourceInside},
      {"same folder spelled with a trailing separator", "outer", "outer/", true, true, Refusal::SourceInside},
      {"source inside destination", "outer/inner", "outer", false, true, Refusal::SourceInside},
      {"source inside destination reached through a link", "outer/inner", "link", true, true,
       Refusal::SourceInside},
      {"destination inside source", "outer", "outer/inner", true, false, Refusal::DestinationInside},
      {"destination inside source through a link", "link", "outer/inner", true, false,
       Refusal::DestinationInside},
      {"destination inside source without subfolders", "outer", "outer/inner", false, true, Refusal::None},
      {"source inside destination without deletion", "outer/inner", "outer", true, false, Refusal::None},
      {"siblings sharing a name prefix", "data", "data2", true, true, Refusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trees;
    MakeTree(trees.path(),
             {Entry::File("outer/o.txt", "o", kT0), Entry::File("outer/inner/i.txt", "i", kT0),
              Entry::File("data/d.txt", "d", kT0), Entry::Folder("data2"), Entry::Link("link", "outer")});
    const auto before = TakeSnapshot(trees.path());
    const std::string from = trees / c.from;
    const std::string to = trees / c.to;
    const RunResult result = RunOne({"1", "P", from, to, c.subFolder, true, c.fileDelete});
    // For an allowed pattern completion is enough; what it copied is the matter of other tests.
    // The tree has changed by then, so the comparison below would not hold.
    if (c.refusal == Refusal::None) {
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      continue;
    }
    // The message shows the folders as the pattern spells them. In the cases through a link it
    // names the link and not outer, although the nesting is found by where the link leads.
    const std::string message =
        c.refusal == Refusal::SourceInside
            ? from + " は " + to +
                  " と同じか、その中にあるフォルダです。削除されたファイルはコピー先からも削除する場合、"
                  "このパターンは実行できません"
            : to + " は " + from +
                  " のサブフォルダです。サブフォルダもコピーする場合、このパターンは実行できません";
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    EXPECT_EQ(recorder->Logs(), Framed("P", {}, false));
    ASSERT_EQ(recorder->Messages().size(), 1u);
    EXPECT_THAT(recorder->Messages()[0], FieldsAre(message, _, Icon::Exclamation, Buttons::Ok, _));
    EXPECT_TRUE(SameTree(before, TakeSnapshot(trees.path())));
  }
}

TEST_F(BackupRunTest, StopRequestedAfterAYieldEndsTheRunAsAnAbort) {
  // The stop comes before the second copy, with workers too: what they made ahead goes unnamed.
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    std::vector<Entry> files;
    // The names run from 1000 to 1299, all of four digits, so that their order by bytes is also
    // their order by number, which the check of the source order relies on.
    for (int i = 0; i < 300; ++i) files.push_back(Entry::File(std::to_string(1000 + i), "x"));
    MakeTree(src, files);
    RunOptions options;
    options.jobs = jobs;
    // Asked for once the first file's turn has come, the stop is seen at the run's next look,
    // whether that is the next file's turn or a look while it waits for a worker's copy.
    const RunResult result =
        RunOne(Pattern(false, false, true), [](Recorder& r) { r.StopAfterChecksFrom("1/300", 1); }, options);
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    // A stop is the user's own wish, so it brings neither a question nor a completion message.
    EXPECT_TRUE(recorder->Messages().empty());
    EXPECT_EQ(recorder->Statuses().back(), "1/300");
    const Strings logs = recorder->Logs();
    ASSERT_GE(logs.size(), 2u);
    Strings copied;
    // The start line is passed over, and everything after it has to be an added file. As the run
    // was stopped there is no end line to leave out.
    for (std::size_t i = 1; i < logs.size(); ++i) {
      ASSERT_EQ(logs[i].rfind("追加: ", 0), 0u) << logs[i];
      copied.push_back(logs[i].substr(std::string("追加: ").size()));
    }
    EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end())) << "source order";
    Strings there;
    for (const auto& [name, node] : TakeSnapshot(dst)) there.push_back(name);
    EXPECT_EQ(there, copied) << "every copy on disk logged, none logged that is not there";
    // The stop is seen before the second file's turn, so one copy remains. Copies that workers had
    // made ahead of their turn must be gone from the disk, or the names found there would not
    // match the log.
    EXPECT_EQ(copied.size(), 1u);
  }
}

// A tree with the cases a mirror must get right: nested folders with their own times, changed,
// unchanged and surplus files, surplus folders, links, permission bits and a name that is not
// UTF-8. Every source folder holds a file somewhere below it (the run creates folders only for
// the files it copies).
void MakeMirrorSource(const std::string& from) {
  MakeTree(from, {
                     Entry::File("top.txt", "top", kT0),
                     Entry::File("same.txt", "same", kT0),
                     Entry::File("changed.txt", "new content", kT0 + 100),
                     Entry::File("readonly.txt", "ro", kT0, 0444),
                     Entry::File("run.sh", "#!/bin/sh\n", kT0, 0755),
                     Entry::File("a/b/c/deep.txt", std::string(70000, 'd'), kT0 - 86400),
                     Entry::File("a/mid.txt", "mid", kT0),
                     Entry::File("\x82\xa0\x82\xa2.txt", "sjis", kT0),
                     Entry::File("\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", "utf8", kT0),
                     Entry::Link("a/link", "../top.txt"),
                     Entry::Folder("a", kT0 - 1000),
                     Entry::Folder("a/b", kT0 - 2000),
                     Entry::Folder("a/b/c", kT0 - 3000),
                     Entry::Folder("\xe6\x97\xa5\xe6\x9c\xac", kT0 - 4000),
                 });
  // A link's own time, in the past: rsync leaves a link's time alone when it falls in the second
  // of the link's creation.
  fixture::SetMTime(from + "/a/link", kT0 - 5000);
}

// A destination with something of each kind to do: a file that is up to date, one that is old, and
// surplus files at the top, in a shared folder and in a folder of their own. It is made twice in
// the comparison with rsync, so both tools start from the same state.
void MakeMirrorDestination(const std::string& to) {
  MakeTree(to, {
                   Entry::File("same.txt", "same", kT0),
                   Entry::File("changed.txt", "old", kT0),
                   Entry::File("surplus.txt", "s", kT0),
                   Entry::File("a/b/surplus.txt", "s", kT0),
                   Entry::File("gone/x/y.txt", "y", kT0),
                   Entry::Folder("empty-surplus"),
               });
}

TEST_F(BackupRunTest, FullMirrorLeavesWhatRsyncLeaves) {
  const std::string expected = tmp / "expected";
  ::mkdir(expected.c_str(), 0755);
  MakeMirrorSource(src);
  MakeMirrorDestination(dst);
  MakeMirrorDestination(expected);
  // The slash after the source makes rsync copy what is in the folder and not the folder itself.
  // The option -a keeps times, permission bits and links, and --delete removes the surplus, which
  // matches all three switches on.
  const std::string rsync = "rsync -a --delete '" + src + "/' '" + expected + "/'";
  ASSERT_EQ(std::system(rsync.c_str()), 0) << rsync;

  const RunResult result = RunOne(Pattern(true, true, true));
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_TRUE(SameTree(expected, dst));
  // The list is in the order of bytes, taken as unsigned: the lines that begin with Folder come
  // first, then the three Japanese words. Among the added files the name that is not UTF-8 begins
  // with 82, so it comes after the ASCII names and before the one that begins with E6.
  EXPECT_EQ(
      SortedBody(recorder->Logs()),
      (Strings{"Folder削除: empty-surplus", "Folder削除: gone", "Folder削除: gone/x", "削除: a/b/surplus.txt",
               "削除: gone/x/y.txt", "削除: surplus.txt", "更新: changed.txt", "追加: a/b/c/deep.txt",
               "追加: a/link", "追加: a/mid.txt", "追加: readonly.txt", "追加: run.sh", "追加: top.txt",
               "追加: \x82\xa0\x82\xa2.txt", "追加: \xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt"}));
}

TEST_F(BackupRunTest, ASourceWhoseFolderEntriesTellNoKindsIsMirroredWhole) {
  // An ext4 made without file types in its folder entries (some network file systems list folders
  // so too): the kind of every entry is learnt by looking at it, on one thread and on several.
  ASSERT_EQ(::geteuid(), 0u) << "the loop device needs root";
  const std::string log = tmp / "tools.log";
  fixture::LoopMount disk(fixture::DiskFormat::Ext4, log);
  ASSERT_TRUE(disk.Make(tmp / "source.img", 32, tmp / "image", "-O ^filetype")) << ReadFile(log);
  const std::string from = tmp / "image/src";
  ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
  MakeMirrorSource(from);
  {
    DIR* folder = ::opendir(from.c_str());
    ASSERT_NE(folder, nullptr);
    // Proves the premise before the test relies on it. If even one entry told its kind, the mirror
    // could succeed without the path for unknown kinds ever being used.
    bool told = false;
    while (const dirent* e = ::readdir(folder)) told = told || e->d_type != DT_UNKNOWN;
    ::closedir(folder);
    ASSERT_FALSE(told) << "the image's folders tell the kinds of their entries";
  }
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    // The destination is built anew for each number of jobs, so that the run with eight has the
    // same copies and deletions to make as the run with one.
    MakeMirrorDestination(dst);
    RunOptions options;
    options.jobs = jobs;
    const RunResult result = RunOne({"1", "P", from, dst, true, true, true}, {}, options);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 0);
    EXPECT_TRUE(SameTree(TakeSnapshot(from), TakeSnapshot(dst)));
  }
}

// A mirror that is up to date must be recognised as such. If a copy did not keep its source's size
// and time, the second run would log it again as an update; if the clean-up left something behind,
// it would be logged as deleted.
TEST_F(BackupRunTest, SecondRunOverAnUnchangedTreeChangesAndLogsNothing) {
  MakeMirrorSource(src);
  MakeMirrorDestination(dst);
  RunOne(Pattern(true, true, true));
  const auto source = TakeSnapshot(src);
  const auto mirrored = TakeSnapshot(dst);

  const RunResult result = RunOne(Pattern(true, true, true));
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(recorder->Logs(), Framed("P", {}));
  EXPECT_TRUE(SameTree(mirrored, TakeSnapshot(dst)));
  // The source is compared as well: neither run may alter it, not even the time of a folder that
  // was merely read.
  EXPECT_TRUE(SameTree(source, TakeSnapshot(src)));
}

TEST_F(BackupRunTest, DeletionNeverReachesThroughALink) {
  const std::string outside = tmp / "outside";
  MakeTree(tmp.path(), {Entry::File("outside/precious.txt", "p"), Entry::File("outside/sub/more.txt", "m")});
  MakeTree(src, {Entry::File("keep.txt", "k", kT0)});
  MakeTree(dst, {Entry::File("keep.txt", "k", kT0), Entry::Link("tofolder", outside),
                 Entry::Link("F/inner", outside + "/sub")});
  const auto outsideBefore = TakeSnapshot(outside);
  RunOne(Pattern(true, true, true));
  // Links to folders are logged and removed like files, without the word Folder. F is a real
  // folder; once its link is gone it is removed as a folder, and the files the links lead to keep
  // their place.
  EXPECT_EQ(recorder->Logs(), Framed("P", {"削除: tofolder", "削除: F/inner", "Folder削除: F"}));
  EXPECT_TRUE(SameTree(outsideBefore, TakeSnapshot(outside)));
  EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
}

TEST(GeneralDateText, MidnightShowsTheDateAlone) {
  const QLocale locale;
  // The expected date is formed by the same locale that is handed to the function, so the test
  // holds whatever the locale of the machine is.
  const QString date = locale.toString(QDate(2024, 1, 2), QLocale::ShortFormat);
  EXPECT_EQ(DateTimes::GeneralText(DateTimes::FromFields({2024, 1, 2, 0, 0, 0}), locale), date);
  const QString oneSecondLater = DateTimes::GeneralText(DateTimes::FromFields({2024, 1, 2, 0, 0, 1}), locale);
  // A single second past midnight is enough to bring the time back, set off from the date by one
  // space. How the time itself is written is left to the locale.
  EXPECT_TRUE(oneSecondLater.startsWith(date + u' ')) << oneSecondLater.toStdString();
}

}  // namespace

namespace {

TEST_F(BackupRunTest, LinkedFolderInsideTheDestinationIsNeverWrittenThrough) {
  const std::string outside = tmp / "outside";
  ::mkdir(outside.c_str(), 0755);
  MakeTree(outside, {Entry::File("a.txt", "keep me", kT0)});
  // The source's file is 100 seconds newer and of another size than the one behind the link, so a
  // run that followed the link would find an update due and overwrite it.
  MakeTree(src, {Entry::File("sub/a.txt", "new content", kT0 + 100), Entry::File("sub/deep/b.txt", "b")});
  MakeTree(dst, {Entry::Link("sub", outside)});
  const auto outsideBefore = TakeSnapshot(outside);

  // The linked folder cannot be entered: one question, and the file below it is not tried.
  const RunResult result = RunOne(Pattern(true, true, false), [](Recorder& r) { r.Answer(Answer::Yes); });

  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  ASSERT_EQ(recorder->Messages().size(), 3u);
  // The question names the folder that could not be entered and, in brackets, the copy that was
  // under way. The reason is the system's text for a link met where none may be followed.
  EXPECT_THAT(recorder->Messages()[0],
              FieldsAre(kCopyFailed + "Too many levels of symbolic links: " + dst + "/sub (" + src + "/sub/a.txt → " +
                            dst + "/sub/a.txt)",
                        _, Icon::Stop, _, _));
  // Although there was one question, both files below the linked folder are listed and counted, so
  // the user learns of sub/deep/b.txt too.
  EXPECT_THAT(recorder->Messages()[1],
              FieldsAre("次の項目は失敗しました (コピー 2 件)\nコピーできませんでした: sub/a.txt\n"
                        "コピーできませんでした: sub/deep/b.txt",
                        _, Icon::Exclamation, _, _));
  EXPECT_TRUE(SameTree(outsideBefore, TakeSnapshot(outside)));
  EXPECT_EQ(fixture::TakeSnapshot(dst).count("sub/deep"), 0u);
}

}  // namespace
