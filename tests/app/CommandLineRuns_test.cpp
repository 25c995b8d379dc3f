// The wexan-backup executable run headless, as a subprocess, over real trees and settings files:
// which patterns run, their outcomes and exit statuses, --on-error, folders the source scan cannot
// read, dry runs, the deletion guard, and SIGINT while a large surplus folder is deleted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CommandLineSupport.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using cltest::CommandLineTest;
using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;
using cltest::Settings;
using cltest::UnreadableSourceTest;
using cltest::WithoutDates;
using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fixture::TempDir;
using runtest::PatternSpec;

TEST_F(CommandLineTest, RunsWithoutADisplay) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  // Removing the variables, not just emptying them, leaves the program no platform plugin named by
  // the environment and no X11 or Wayland display to connect to. A run that needed a window system
  // would fail here with a non-zero status.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
    bare.remove(name);
  const Outcome run = RunBackupExe(Settings(ini, {"--run", "1"}), bare);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "完了しました\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "a");
}

// The command line names 3 before 1, yet the expected log has pattern 1 first: the order comes
// from the settings file, not from the arguments. Each pattern has its own folder pair, so a file
// in the wrong place or a pattern run by mistake shows up.
TEST_F(CommandLineTest, RunsTheNamedPatternsInListOrderAndReportsCompletion) {
  std::vector<PatternSpec> patterns;
  for (const char* key : {"1", "2", "3"}) {
    const std::string from = tmp / (std::string("src") += key);
    const std::string to = tmp / (std::string("dst") += key);
    ::mkdir(from.c_str(), 0755);
    ::mkdir(to.c_str(), 0755);
    MakeTree(from, {Entry::File((std::string("file") += key) += ".txt", key)});
    // The three flags at the end of a PatternSpec are SubFolder, OverWrite and FileDelete, in that
    // order; the other tests of this file pass them the same way.
    patterns.push_back({key, std::string("パターン") += key, from, to, true, true, true});
  }
  const Outcome run = Run(patterns, {"--run", "3", "1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutDates(run.out),
            "◆◆◆ パターン1 ◆◆◆ Start : <t>\n追加: file1.txt\n◆◆◆ パターン1 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン3 ◆◆◆ Start : <t>\n追加: file3.txt\n◆◆◆ パターン3 ◆◆◆ End : <t>\n");
  EXPECT_EQ(run.err, "完了しました\n");
  EXPECT_EQ(ReadFile(tmp / "dst3/file3.txt"), "3");
  // Pattern 2 was not named, so its destination must still be empty.
  EXPECT_TRUE(SameTree(TakeSnapshot(tmp / "dst2"), {}));

  // This second run works on the trees the first one left. Patterns 1 and 3 are already in step
  // and log only their Start and End lines, while pattern 2 still has file2.txt to add.
  const Outcome all = Run(patterns, {"--run", "--all"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(WithoutDates(all.out),
            "◆◆◆ パターン1 ◆◆◆ Start : <t>\n◆◆◆ パターン1 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン2 ◆◆◆ Start : <t>\n追加: file2.txt\n◆◆◆ パターン2 ◆◆◆ End : <t>\n"
            "◆◆◆ パターン3 ◆◆◆ Start : <t>\n◆◆◆ パターン3 ◆◆◆ End : <t>\n");
}

TEST_F(CommandLineTest, StatsPutEachPatternsSummaryOnStandardErrorAndTheDefaultOutputStaysAsItIs) {
  const std::string from1 = tmp / "src1", to1 = tmp / "dst1", from2 = tmp / "src2", to2 = tmp / "dst2";
  // Pattern 1 copies 1500 + 1 = 1501 bytes, shown as 1.5 KB, and has gone.txt as its one surplus
  // file. Pattern 2 copies a single byte, which covers the form of the size that has no KB.
  MakeTree(tmp.path(), {Entry::File("src1/a.txt", std::string(1500, 'a')), Entry::File("src1/b.txt", "b"),
                        Entry::File("dst1/gone.txt", "g"), Entry::File("src2/c.txt", "c"), Entry::Folder("dst2")});
  const std::vector<PatternSpec> patterns = {{"1", "一", from1, to1, true, true, true},
                                             {"2", "二", from2, to2, true, true, true}};
  struct Case {
    QStringList flags;
    std::vector<std::string> err;  // the time taken as "<d>"
  };
  // The order of the cases matters, because they share one pair of trees. The two dry runs change
  // nothing, so the third case still finds two copies and one deletion to make. The --quiet case
  // then runs over trees already in step, which gives it no failure to report.
  const Case cases[] = {
      {{"--dry-run"}, {"プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します", "完了しました",
                       "プレビューを終わりました (--dry-run): 何も変更していません"}},
      {{"--dry-run", "--stats"},
       {"プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します",
        "失敗 0 件、コピー 2 件 (1.5 KB)、削除 1 件、履歴へ移動 0 件、所要時間 <d>",
        "失敗 0 件、コピー 1 件 (1 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>", "完了しました",
        "プレビューを終わりました (--dry-run): 何も変更していません"}},
      {{"--stats"},
       {"失敗 0 件、コピー 2 件 (1.5 KB)、削除 1 件、履歴へ移動 0 件、所要時間 <d>",
        "失敗 0 件、コピー 1 件 (1 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>", "完了しました"}},
      // A clean run under --quiet writes nothing, its summaries included.
      {{"--stats", "--quiet"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.join(u' ').toStdString());
    const Outcome run = Run(patterns, QStringList{"--run", "1", "2"} + c.flags);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> err = Lines(run.err);
    for (std::string& line : err) {
      // The time taken differs from run to run, so everything from the last label to the end of
      // the line is replaced by a fixed mark. Lines without the label stay as they are and are
      // compared whole.
      const std::size_t at = line.rfind("所要時間 ");
      if (at != std::string::npos) line = line.substr(0, at) + "所要時間 <d>";
    }
    EXPECT_EQ(err, c.err);
  }
  // Only the third case can have written this file, since the dry runs before it copy nothing.
  EXPECT_EQ(ReadFile(to1 + "/a.txt"), std::string(1500, 'a'));
}

// The Start line is written before the folder is looked for, so it appears even though nothing can
// run. Without --on-error the run ends there, and the absent End line marks the pattern as
// unfinished in the log.
TEST_F(CommandLineTest, MissingFolderStopsWithStatusOneAndNoEndLine) {
  const std::string nowhere = tmp / "nowhere";
  MakeTree(src, {Entry::File("a.txt", "a")});
  const Outcome run = Run({{"1", "壊れた", nowhere, dst, true, true, true}}, {"--run", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutDates(run.out), "◆◆◆ 壊れた ◆◆◆ Start : <t>\n");
  EXPECT_EQ(run.err, nowhere + " が存在しません\n");
}

TEST_F(CommandLineTest, OnErrorContinueSkipsAPatternWithAMissingFolderAndExitsFour) {
  const std::string nowhere = tmp / "nowhere";
  MakeTree(src, {Entry::File("a.txt", "a")});
  // The pattern with the missing source comes first on purpose: only then does the second pattern
  // show whether the run went on or stopped.
  const std::vector<PatternSpec> patterns = {{"1", "外付け", nowhere, dst, true, true, true},
                                             Pattern("2", "書類")};
  const std::string skipped = nowhere + " が存在しません。このパターンを飛ばして次へ進みます\n";
  // With --on-error=continue the message says that the pattern is skipped, pattern 2 runs and the
  // status is 4. Without it the message is the bare one, pattern 2 never writes its Start line and
  // the status is 1. The skipped pattern has no End line in either case.
  const struct {
    QStringList arguments;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--run", "--all", "--on-error=continue"},
       4,
       "◆◆◆ 外付け ◆◆◆ Start : <t>\n◆◆◆ 書類 ◆◆◆ Start : <t>\n追加: a.txt\n◆◆◆ 書類 ◆◆◆ End : <t>\n",
       skipped + "完了しました\n"},
      {{"--run", "--all"}, 1, "◆◆◆ 外付け ◆◆◆ Start : <t>\n", nowhere + " が存在しません\n"},
  };
  // The copy made by an earlier case is removed before each run. Otherwise a.txt would already be
  // in step and its add line would be missing from the log. In the first round there is nothing to
  // remove, and the failed unlink is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    ::unlink((dst + "/a.txt").c_str());
    const Outcome run = Run(patterns, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(WithoutDates(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(CommandLineTest, AFailureOutweighsASkippedPatternInTheExitStatus) {
  // A script that accepts 4 for an unplugged drive must still learn of a failed copy.
  const std::string nowhere = tmp / "nowhere";
  const std::string from = tmp / "from";
  const std::string to = tmp / "to";
  // The destination has a plain file named sub where the copy of sub/b.txt needs a folder, so that
  // copy fails on each run, whatever the user's permissions. The failing pattern has FileDelete
  // off, so deletion plays no part in the status.
  MakeTree(tmp.path(), {Entry::File("from/sub/b.txt", "b"), Entry::File("to/sub", "a file")});
  const PatternSpec missing{"1", "外付け", nowhere, dst, true, true, true};
  const PatternSpec failing{"2", "書類", from, to, true, true, false};
  // Both orders are tried because simpler rules would pass one of them. Taking the last pattern's
  // status would give 4 when the failure comes first, taking the first pattern's would give 4 when
  // the skip comes first, and taking the larger number would give 4 in both.
  const struct {
    const char* name;
    std::vector<PatternSpec> patterns;
    int exitCode;
  } cases[] = {
      {"a skipped pattern", {missing}, 4},
      {"a failed copy", {failing}, 3},
      {"both", {missing, failing}, 3},
      {"both, the failure first", {failing, missing}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Run(c.patterns, {"--run", "--all", "--on-error=continue"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The completion line is searched for, not compared with the whole output, because the text
    // before it differs between a skip and a failed copy. It must be there in all four cases,
    // since --on-error=continue carries the run to its end.
    EXPECT_NE(run.err.find("完了しました\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(to + "/sub"), "a file");
  }
}

// The pattern has src as both source and destination. The refusal comes after the Start line and
// before any copy, so the log holds that line alone.
TEST_F(CommandLineTest, RefusedPatternStopsWithStatusOne) {
  MakeTree(src, {Entry::File("a.txt", "a")});
  const Outcome run = Run({{"1", "P", src, src, true, true, true}}, {"--run", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutDates(run.out), "◆◆◆ P ◆◆◆ Start : <t>\n");
  EXPECT_NE(run.err.find(src + " は " + src + " と同じか"), std::string::npos) << run.err;
}

TEST_F(CommandLineTest, FailedCopyIsAnsweredByOnErrorAndShownOnOneLine) {
  // The answer is the text that must close the question line, and ended tells whether the run goes
  // on to the End line and the completion message. No flag and --on-error=stop must behave alike.
  struct Case {
    QStringList flags;
    int exitCode;
    const char* answer;
    bool ended;
  };
  const Case cases[] = {
      {{}, 1, " → いいえ", false},
      {{"--on-error=stop"}, 1, " → いいえ", false},
      {{"--on-error", "continue"}, 3, " → はい", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.join(u' ').toStdString());
    // New trees for each case keep the cases apart; only the settings file is shared, and it is
    // rewritten to point to them.
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    // The destination holds a file where the copy needs a folder.
    MakeTree(trees.path(), {Entry::File("src/sub/b.txt", "b"), Entry::File("dst/sub", "a file")});
    runtest::WriteSettings(ini, {{"1", "P", from, to, true, true, false}});
    const Outcome run = RunBackupExe(Settings(ini, QStringList{"--run", "1"} + c.flags));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Whatever the answer, the line of what was not done follows the question, in the place of
    // the add that was not made.
    EXPECT_EQ(WithoutDates(run.out), std::string("◆◆◆ P ◆◆◆ Start : <t>\nコピーできませんでした: sub/b.txt\n") +
                                         (c.ended ? "◆◆◆ P ◆◆◆ End : <t>\n" : ""));
    const auto err = Lines(run.err);
    // A run that goes on writes four lines: the question with its answer, the heading with the
    // count, the one failed item and the completion. A run that stops writes the question only.
    // The assertion also guards the indexing below.
    ASSERT_EQ(err.size(), c.ended ? 4u : 1u) << run.err;
    const std::string question = "コピーに失敗しました。処理を継続しますか？ / ";
    EXPECT_EQ(err[0].substr(0, question.size()), question);
    // Strictly longer than question and answer together means that some text about the failure
    // stands between them. Its wording is left open, as it depends on the system's error.
    EXPECT_GT(err[0].size(), question.size() + std::strlen(c.answer));
    EXPECT_EQ(err[0].substr(err[0].size() - std::strlen(c.answer)), c.answer);
    // A carriage return would make a terminal draw the rest of the line over its beginning.
    EXPECT_EQ(err[0].find('\r'), std::string::npos);
    if (c.ended) {
      EXPECT_EQ(err[1], "次の項目は失敗しました (コピー 1 件)");
      EXPECT_EQ(err[2], "コピーできませんでした: sub/b.txt");
      EXPECT_EQ(err[3], "完了しました");
    }
    EXPECT_EQ(ReadFile(to + "/sub"), "a file");
  }
}

// --- As an unprivileged user: a source folder that cannot be read ---

TEST_F(UnreadableSourceTest, AFolderTheSourceScanCannotReadStopsEveryDeletionOfThePattern) {
  // "locked" cannot be opened; "nostat" can be listed, but its entries cannot be looked at. Each
  // at the top and one level down, where the walk reads folders ahead with several jobs.
  const std::vector<std::string> unreadable = {"deep/locked", "deep/nostat", "locked", "nostat"};
  // Read ahead or not, the same.
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    // The destination is built anew for each job count, so that both rounds start from the same
    // state and new.txt is again a file to add. The source stays, as the run does not change it.
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, {Entry::File("new.txt", "n"), Entry::File("open/o.txt", "o"), Entry::Folder("open", kT0)});
    // Both entries have no counterpart in the source and lie outside the unreadable folders. They
    // would be deleted if the stop applied only to the folders that could not be read.
    MakeTree(dst, {Entry::File("surplus.txt", "s"), Entry::Folder("gone")});
    // Each folder is filled on both sides, and only the source one loses its permissions. Mode 0
    // refuses even listing the names; 0600 lets the owner read the names but, without the search
    // bit, not get at the entries behind them.
    for (const std::string& folder : unreadable) {
      MakeTree(src, {Entry::File(folder + "/l.txt", "l")});
      MakeTree(dst, {Entry::File(folder + "/l.txt", "l"), Entry::File(folder + "/surplus.txt", "s")});
      ::chmod((src + "/" + folder).c_str(), folder.ends_with("locked") ? 0 : 0600);
    }
    const Outcome run = RunAsNobody({"1", "P", src, dst, true, true, true}, {jobs});
    // The permissions come back before the next round, which writes into the same source folders
    // again.
    for (const std::string& folder : unreadable) ::chmod((src + "/" + folder).c_str(), 0755);

    EXPECT_EQ(run.exitCode, 3) << "files were left unsaved";
    // The list on standard error is compared in exact order, so the vector of unreadable folders
    // must stay sorted by path, as it is now.
    std::string listed;
    std::vector<std::string> expected = {"追加: new.txt", "追加: open/o.txt"};
    for (const std::string& folder : unreadable) {
      listed += src + "/" + folder + "\n";
      expected.push_back("読み取れないフォルダ: " + src + "/" + folder);
    }
    EXPECT_EQ(run.err, "次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません\n" +
                           listed + "完了しました\n");
    std::vector<std::string> body = Lines(WithoutDates(run.out));
    ASSERT_GE(body.size(), 2u) << run.out;
    // The Start and End lines are cut off and the rest is sorted on both sides, so this test does
    // not fix the order of the log lines. The size check above keeps the two iterators valid when
    // the output is too short.
    body = std::vector<std::string>(body.begin() + 1, body.end() - 1);
    std::sort(body.begin(), body.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(body, expected);
    EXPECT_EQ(ReadFile(dst + "/surplus.txt"), "s");
    for (const std::string& folder : unreadable) {
      // The file exists on both sides but could not be seen in the source. Treating it as surplus
      // would delete a good backup copy, which is what the stop prevents.
      EXPECT_EQ(ReadFile(dst + "/" + folder + "/l.txt"), "l");
      EXPECT_EQ(ReadFile(dst + "/" + folder + "/surplus.txt"), "s");
    }
    EXPECT_EQ(TakeSnapshot(dst).count("gone"), 1u);
    EXPECT_EQ(fixture::MTimeNs(dst + "/open"), kT0 * 1000000000LL) << "the time phase still runs";
  }
}

TEST_F(UnreadableSourceTest, ADestinationFolderThatCannotBeMadeIsOneQuestionAndItsFilesAreListedNotCopied) {
  // The destination cannot take a new entry (no write permission), so its folder docs cannot be
  // made: 51 files below it, one question, and every file counted and listed as not copied.
  std::vector<Entry> files;
  // The numbers run from 10 to 59, so all have two digits and sorting by name gives the same order
  // as sorting by number. That makes file10.bin the first file to fail and the one named in the
  // question.
  for (int i = 0; i < 50; ++i) files.push_back(Entry::File("docs/file" + std::to_string(10 + i) + ".bin", "d"));
  files.push_back(Entry::File("docs/deep/x.bin", "x"));
  MakeTree(src, files);
  ::chmod(dst.c_str(), 0555);
  const Outcome run = RunAsNobody({"1", "P", src, dst, true, true, false}, {"--on-error=continue"});
  ::chmod(dst.c_str(), 0755);

  EXPECT_EQ(run.exitCode, 3);
  const std::vector<std::string> err = Lines(run.err);
  // The 24 lines are one question, one heading, 20 listed items, one line for the rest and the
  // completion. The list stops at 20, so the rest is 51 - 20 = 31.
  ASSERT_EQ(err.size(), 1u + 1 + 20 + 1 + 1) << run.err;
  EXPECT_EQ(err[0], "コピーに失敗しました。処理を継続しますか？ / Permission denied: " + dst + "/docs (" + src +
                        "/docs/file10.bin → " + dst + "/docs/file10.bin) → はい");
  EXPECT_EQ(err[1], "次の項目は失敗しました (コピー 51 件)");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(err[2 + i], "コピーできませんでした: docs/file" + std::to_string(10 + i) + ".bin");
  EXPECT_EQ(err[22], "ほか 31 件");
  EXPECT_EQ(err[23], "完了しました");
  const std::vector<std::string> out = Lines(WithoutDates(run.out));
  // Unlike the summary on standard error, the log names all 51 files, between the Start and End
  // lines. Index 51 is thus the last file, and it shows that the files directly in docs come
  // before those of its subfolder.
  ASSERT_EQ(out.size(), 1u + 51 + 1) << run.out;
  EXPECT_EQ(out[1], "コピーできませんでした: docs/file10.bin");
  EXPECT_EQ(out[51], "コピーできませんでした: docs/deep/x.bin");
  EXPECT_TRUE(TakeSnapshot(dst).empty());
}

// The part of the name after the line break reads like a log entry for a deletion. Written raw, it
// would stand as a line of its own and report something that never happened; the break must come
// out as the four characters \x0a instead.
TEST_F(UnreadableSourceTest, AFolderNameWithALineBreakStaysOnOneLineOfTheWarning) {
  MakeTree(src, {Entry::File("new.txt", "n"), Entry::File("forged\n削除: everything/l.txt", "l")});
  const std::string locked = src + "/forged\n削除: everything";
  ::chmod(locked.c_str(), 0);
  const Outcome run = RunAsNobody({"1", "P", src, dst, true, true, true});
  ::chmod(locked.c_str(), 0755);

  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません\n" + src +
                         "/forged\\x0a削除: everything\n完了しました\n");
  // Index 1 is the line right after Start, so the unreadable folder is logged ahead of the copy of
  // new.txt.
  EXPECT_EQ(Lines(WithoutDates(run.out))[1], "読み取れないフォルダ: " + src + "/forged\\x0a削除: everything");
}

TEST_F(UnreadableSourceTest, AnUnreadableFolderFoundWithoutSubfoldersStopsEveryDeletion) {
  // Without subfolders the walk still opens the folders both trees have, and meets the locked one.
  MakeTree(src, {Entry::File("root.txt", "r"), Entry::File("A/a.txt", "a")});
  // A/B lies below the folder that cannot be read, while 0gone has nothing to do with it; both are
  // surplus folders. root.txt is the same on both sides, so the expected log has no add line.
  MakeTree(dst, {Entry::File("root.txt", "r"), Entry::Folder("A/B"), Entry::Folder("0gone")});
  ::chmod((src + "/A").c_str(), 0);
  const Outcome run = RunAsNobody({"1", "P", src, dst, false, true, true});
  ::chmod((src + "/A").c_str(), 0755);

  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(WithoutDates(run.out),
            "◆◆◆ P ◆◆◆ Start : <t>\n読み取れないフォルダ: " + src + "/A\n◆◆◆ P ◆◆◆ End : <t>\n");
  const Snapshot after = TakeSnapshot(dst);
  EXPECT_EQ(after.count("A/B"), 1u);
  EXPECT_EQ(after.count("0gone"), 1u)
      << "0gone comes after A/B, deepest first: its deletion is skipped as well";
}

// --- Dry run ---

// The standard error of a dry run whose real run writes `err`: a first line and a last line say
// that it was a preview.
std::string Previewed(const std::string& err) {
  // The real run's text goes in between unchanged. A test that uses this therefore demands that
  // the preview report errors and completion word for word like the real run.
  return "プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します\n" + err +
         "プレビューを終わりました (--dry-run): 何も変更していません\n";
}

// A tree pair with changed, unchanged, new and surplus files and folders at several depths.
void MakePreviewCase(const std::string& from, const std::string& to) {
  // The files differ from the destination in distinct ways: changed.txt in size and time,
  // touched.txt in time only (10 seconds), sub/deep/b.txt in size only, with the same time.
  // fresh/x/y/z.txt needs three new folders, and the folder shared has another time on each side.
  MakeTree(from, {
                     Entry::File("keep.txt", "keep", kT0),
                     Entry::File("changed.txt", "changed now", kT0 + 50),
                     Entry::File("touched.txt", "same size", kT0 + 10),
                     Entry::File("new.txt", "new", kT0),
                     Entry::File("sub/a.txt", "a", kT0),
                     Entry::File("sub/deep/b.txt", "b version 2", kT0),
                     Entry::File("shared/s.txt", "s", kT0),
                     Entry::File("fresh/x/y/z.txt", "z", kT0),
                     Entry::Link("link", "keep.txt"),
                     Entry::Folder("sub", kT0 - 100),
                     Entry::Folder("shared", kT0 - 200),
                 });
  // The surplus lies at several depths: a file at the top, one inside a folder both trees have, a
  // folder with a subfolder, and an empty folder. keep.txt and shared/s.txt match the source and
  // so must not appear in the log.
  MakeTree(to, {
                   Entry::File("keep.txt", "keep", kT0),
                   Entry::File("changed.txt", "old", kT0),
                   Entry::File("touched.txt", "same size", kT0),
                   Entry::File("surplus.txt", "s", kT0),
                   Entry::File("sub/deep/b.txt", "b", kT0),
                   Entry::File("shared/s.txt", "s", kT0),
                   Entry::File("shared/extra.txt", "e", kT0),
                   Entry::File("gone/x.txt", "x", kT0),
                   Entry::File("gone/deeper/y.txt", "y", kT0),
                   Entry::Folder("emptygone", kT0),
                   Entry::Folder("shared", kT0 - 5000),
                   Entry::Folder("gone", kT0 - 6000),
               });
}

TEST_F(CommandLineTest, DryRunPrintsWhatTheRealRunThatFollowsDoesAndChangesNothing) {
  // The three lowest bits of the counter are the switches, so 0 to 7 covers every combination. For
  // example 5, binary 101, has SubFolder and FileDelete on and OverWrite off.
  for (int switches = 0; switches < 8; ++switches) {
    const bool subFolder = switches & 1;
    const bool overWrite = switches & 2;
    const bool fileDelete = switches & 4;
    SCOPED_TRACE(testing::Message() << "SubFolder " << subFolder << ", OverWrite " << overWrite
                                    << ", FileDelete " << fileDelete);
    TempDir trees;
    const std::string from1 = trees / "src1";
    const std::string to1 = trees / "dst1";
    const std::string from2 = trees / "src2";
    const std::string to2 = trees / "dst2";
    for (const std::string& folder : {from1, to1, from2, to2}) ::mkdir(folder.c_str(), 0755);
    MakePreviewCase(from1, to1);
    MakeTree(from2, {Entry::File("only.txt", "o", kT0)});
    // The second pattern has a surplus chain of folders and a file whose size differs, 3 bytes
    // against 1, so that it too can have deletions and an overwrite to preview.
    MakeTree(to2, {Entry::File("a/b/c.txt", "c", kT0), Entry::File("only.txt", "old", kT0)});
    runtest::WriteSettings(ini, {{"1", "一", from1, to1, subFolder, overWrite, fileDelete},
                                 {"2", "二", from2, to2, subFolder, overWrite, fileDelete}});
    const Snapshot before = TakeSnapshot(trees.path());

    // The preview has to come first. The real run brings the trees into step, and a preview after
    // it would have nothing left to show. The snapshot check in between proves that the real run
    // starts from the same state the preview saw.
    const Outcome preview = RunBackupExe(Settings(ini, {"--run", "--all", "--dry-run"}));
    EXPECT_TRUE(SameTree(before, TakeSnapshot(trees.path())));
    const Outcome real = RunBackupExe(Settings(ini, {"--run", "--all"}));

    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_EQ(real.exitCode, 0);
    EXPECT_EQ(WithoutDates(preview.out), WithoutDates(real.out));
    EXPECT_EQ(preview.err, Previewed(real.err));
    // Two patterns write two Start and two End lines, 4 in all. More than 4 means that at least
    // one action was logged, so the comparison above is not between two idle runs.
    EXPECT_GT(Lines(real.out).size(), 4u) << "the case has work to do";
  }
}

TEST_F(CommandLineTest, DryRunPreviewsStopsAndRefusalsAlike) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  MakeTree(src, {Entry::File("a.txt", "a"), Entry::File("inner/i.txt", "i")});
  const Case cases[] = {
      {"missing destination", src, tmp / "nowhere"},
      {"destination inside the source", src, src + "/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtest::WriteSettings(ini, {{"1", "P", c.from, c.to, true, true, true}});
    // The snapshot is taken after the settings are written, so that writing them cannot show up as
    // a change made by the preview.
    const Snapshot before = TakeSnapshot(tmp.path());
    const Outcome preview = RunBackupExe(Settings(ini, {"--run", "1", "--dry-run"}));
    EXPECT_TRUE(SameTree(before, TakeSnapshot(tmp.path())));
    const Outcome real = RunBackupExe(Settings(ini, {"--run", "1"}));
    // The preview returns the status of the real run, 1, and does not turn a stop into a success
    // because nothing was going to be changed anyway.
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_EQ(WithoutDates(preview.out), WithoutDates(real.out));
    EXPECT_EQ(preview.err, Previewed(real.err));
  }
}

// --- Deletion guard ---

TEST_F(CommandLineTest, DeletionGuardDeletesNothingOfAPatternThatWouldDeleteMoreThanTheLimit) {
  // The limit itself is still allowed: 8 deletions pass with --max-delete=8 and are refused with
  // 7. A limit of 0 is a real limit that refuses any deletion, not a way to switch the guard off.
  struct Case {
    const char* name;
    bool subFolder;
    int limit;
    bool refused;
  };
  // Surplus: 3 root files, folder X holding 2 files and folder X/Y holding 1: 3 + 2 + 1 files and
  // 2 folders, 8 in all, whatever SubFolder says.
  const Case cases[] = {
      {"with subfolders, over", true, 7, true}, {"with subfolders, at", true, 8, false},
      {"without, over", false, 7, true},        {"without, at", false, 8, false},
      {"nothing allowed", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trees;
    const std::string from = trees / "src";
    const std::string to = trees / "dst";
    MakeTree(trees.path(),
             {Entry::File("src/keep.txt", "k", kT0), Entry::File("src/new.txt", "n", kT0),
              Entry::File("dst/keep.txt", "k", kT0), Entry::File("dst/s1", "1"), Entry::File("dst/s2", "2"),
              Entry::File("dst/s3", "3"), Entry::File("dst/X/x1", "x"), Entry::File("dst/X/x2", "x"),
              Entry::File("dst/X/Y/y", "y")});
    // Q works on the same trees as P and shows what follows a refusal: the run stops, so Q must
    // not even write its Start line. When P is within the limit, Q finds the trees already in
    // step.
    runtest::WriteSettings(
        ini, {{"1", "P", from, to, c.subFolder, true, true}, {"2", "Q", from, to, true, true, true}});
    const Outcome run =
        RunBackupExe(Settings(ini, {"--run", "--all", "--max-delete=" + QString::number(c.limit)}));
    const Snapshot after = TakeSnapshot(to);
    // Copying comes before the guard, so new.txt arrives even when the deletions are refused.
    EXPECT_EQ(after.count("new.txt"), 1u) << "copying has happened";
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(WithoutDates(run.out), "◆◆◆ P ◆◆◆ Start : <t>\n追加: new.txt\n");
      EXPECT_EQ(run.err, "削除する項目が 8 件 (ファイル 6 件、フォルダ 2 件) あり、上限の " +
                             std::to_string(c.limit) + " 件を超えるため、" + to +
                             " からは何も削除しませんでした\n");
      // All 9 entries the destination began with, folders X and X/Y included, plus new.txt. One
      // entry fewer would mean a partial deletion before the refusal.
      EXPECT_EQ(after.size(), 10u);
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // Only keep.txt and new.txt are left, so all 8 surplus items are gone, with or without
      // SubFolder.
      EXPECT_EQ(after.size(), 2u);
      EXPECT_EQ(run.err, "完了しました\n");
    }
  }
}

TEST_F(CommandLineTest, ASignalWhileALargeSurplusFolderIsDeletedStopsTheDeletionThere) {
  // A surplus folder of 60,000 files, deleted as one without subfolders: SIGINT once its first file
  // is gone.
  constexpr int kFiles = 60000;
  // a.txt is the same on both sides, which leaves the surplus folder as the only work of the run.
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  const std::string old = dst + "/old";
  ::mkdir(old.c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    // The slash, the f, five digits and the closing null take 8 of the 16 bytes. The highest
    // number, 59999, still has five digits.
    char name[16];
    std::snprintf(name, sizeof name, "/f%05d", i);
    const int fd = ::open((old + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  runtest::WriteSettings(ini, {Pattern("1", "P", false)});

  // The watch is set before the program starts, so the first deletion cannot be missed: inotify
  // keeps the event queued until it is read, even if it comes before the poll.
  const int notify = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  ASSERT_GE(::inotify_add_watch(notify, old.c_str(), IN_DELETE), 0);
  // The process is started directly because the test has to act while it is still running; it
  // needs the process id to send the signal.
  QProcess run;
  run.start(QStringLiteral(WEXAN_BACKUP_EXE), Settings(ini, {"--run", "1"}));
  ASSERT_TRUE(run.waitForStarted());
  pollfd deleted{notify, POLLIN, 0};
  // The poll returns 1 as soon as a deletion is reported and 0 after 60 seconds without one.
  // Waiting for the event, not for a fixed time, makes sure that the signal arrives after the
  // deletion has begun.
  ASSERT_EQ(::poll(&deleted, 1, 60000), 1) << "no file of the folder was deleted";
  ::kill(static_cast<pid_t>(run.processId()), SIGINT);
  ::close(notify);
  ASSERT_TRUE(run.waitForFinished(60000));

  const std::string out = run.readAllStandardOutput().toStdString();
  const std::string err = run.readAllStandardError().toStdString();
  // QProcess reports a process killed by a signal as CrashExit. NormalExit shows that the program
  // handled SIGINT and ended by itself, with the shell's usual status for it, 128 + 2 = 130.
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 128 + SIGINT) << err;
  EXPECT_NE(err.find("シグナル SIGINT を受けたため中断しました"), std::string::npos) << err;
  EXPECT_EQ(err.find("完了しました"), std::string::npos) << err;
  EXPECT_EQ(out.find("Folder削除: old"), std::string::npos) << "the folder was not deleted whole";
  // The two bounds belong together. Something left shows that the signal cut the deletion short,
  // and fewer than 60,000 shows that it was under way. The exact number depends on timing and is
  // not checked.
  const std::size_t left = TakeSnapshot(old).size();
  EXPECT_GT(left, 0u) << "the deletion stopped";
  EXPECT_LT(left, static_cast<std::size_t>(kFiles));
}

}  // namespace
