// The wexan-backup executable's way back from a history, run headless over real trees: --history
// lists the runs oldest first with the files each holds; --restore gives back the destination
// before each run, or the paths chosen of it, into a missing or empty folder only, changing
// nothing it reads; what a pruned history or a run without a record cannot give is said, with
// exit status 3; the usage errors run nothing; the progress on a terminal. Crafted record lines
// that would lead out of the target or round one folder, a record of 64 MiB in a small address
// space, a record without its run folder, runs killed with SIGKILL at moves and at record lines,
// and SIGINT while old history is removed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "CommandLineSupport.h"
#include "Common.h"
#include "DRAVU_IniFile.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using cltest::CommandLineTest;
using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;
using cltest::RunProgram;
using cltest::Settings;
using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using runtest::Strings;

// Snapshots of a destination before a run and of the tree restored from it are both taken with
// these options. The two sides of a comparison have to share them, or SameTree would compare
// unlike details.
constexpr fixture::SnapshotOptions kCompared{false, true};

// Counts back from the local clock in the form of a run folder's name: at 12:00:00, RunName(30)
// ends in " 113000". The date comes first and the fields have fixed widths, so the names sort by
// age.
std::string RunName(int minutes) {
  return QDateTime::currentDateTime().addSecs(-60 * minutes).toString("yyyy-MM-dd HHmmss").toStdString();
}

class HistoryCommandTest : public CommandLineTest {
 protected:
  // Writes the pattern with its history kept for `days` (none when `withHistory` is false).
  void WritePattern(int days = 0, bool withHistory = true) {
    runtest::WriteSettings(ini, {Pattern("1", "書類")});
    DRAVU_IniFile store(QString::fromStdString(ini));
    if (withHistory) store.SetHistoryFolder("1", QString::fromStdString(history));
    store.SetHistoryDays("1", days);
  }
  // Runs the pattern through the executable and names the run folder it made `name`.
  void RunAs(const std::string& name, int days = 0) {
    WritePattern(days);
    // The names present before the run; the folder absent from this set afterwards is the one the
    // run made. history does not exist before the first run, and a directory_iterator over a
    // missing folder throws.
    std::set<std::string> known;
    if (std::filesystem::exists(history)) {
      for (const auto& entry : std::filesystem::directory_iterator(history)) known.insert(entry.path().filename());
    }
    const Outcome run = RunBackupExe(Settings(ini, {"--run", "1"}));
    // ASSERT returns from RunAs alone, not from the calling test, which goes on without the
    // renamed folder.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
      const std::string made = entry.path().filename();
      if (known.count(made) != 0 || !entry.is_directory()) continue;
      std::filesystem::rename(entry.path(), history + "/" + name);
      // The record is found by the folder's name plus ".1.txt", 1 being the pattern's key, so both
      // are renamed alike; a folder parted from its record counts as a run without one. If the
      // iteration meets the folder again under its new name, both renames lead from a path to
      // itself and change nothing.
      std::filesystem::rename(history + "/" + made + ".1.txt", history + "/" + name + ".1.txt");
    }
  }
  // Three runs over a changing tree; the destination before each.
  std::vector<Snapshot> ThreeRuns() {
    std::vector<Snapshot> before;
    MakeTree(dst, {Entry::File("a.txt", "a0", kT0 - 100), Entry::File("gone/x.txt", "x", kT0)});
    MakeTree(src, {Entry::File("a.txt", "a1", kT0), Entry::File("docs/r.odt", "r1", kT0, 0640),
                   Entry::File("docs/old.txt", "o", kT0), Entry::Link("link", "a.txt")});
    // The snapshot has to come before RunAs: before[i] is what a restore before runs[i] must give
    // back. This first run replaces a0 and deletes gone/x.txt, and those two go into its history.
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[0]);
    fixture::WriteFile(src + "/a.txt", "a2", kT0 + 100);
    std::filesystem::remove(src + "/docs/old.txt");
    MakeTree(src, {Entry::File("new/b.txt", "b", kT0)});
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[1]);
    std::filesystem::remove_all(src + "/docs");
    fixture::WriteFile(src + "/new/b.txt", "b3", kT0 + 300);
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[2]);
    return before;
  }
  Outcome Restore(const std::string& run, const std::string& target, QStringList paths = {}) {
    return RunBackupExe(
        Settings(ini, QStringList{"--restore", "1", "--before", QString::fromStdString(run), "--to",
                                  QString::fromStdString(target)} +
                          paths));
  }

  // Runs the executable with `arguments` (shell words) and --settings within an address space of
  // `kib` KiB, and ends it after five minutes. A sanitizer build (AddressSanitizer's,
  // ThreadSanitizer's) reserves terabytes of address space for its own bookkeeping at the start:
  // there the bound is left off.
  Outcome RunBounded(const std::string& arguments, int kib) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string bound = "true " + std::to_string(kib);
#else
    const std::string bound = "ulimit -v " + std::to_string(kib);
#endif
    return RunProgram(QStringLiteral("sh"),
                      {"-c", QString::fromStdString(bound + "; exec timeout 300 '" + std::string(WEXAN_BACKUP_EXE) +
                                                    "' " + arguments + " --settings '" + ini + "'")});
  }

  const std::string history = tmp / "history";
  // Worked out once, when the fixture is built, so the names stay the same however long the runs
  // take. Oldest first, the order in which --history lists them.
  const Strings runs = {RunName(30), RunName(20), RunName(10)};
};

TEST_F(HistoryCommandTest, HistoryListsTheRunsOldestFirstWithTheFilesEachHolds) {
  ThreeRuns();
  const Outcome listed = RunBackupExe(Settings(ini, {"--history", "1"}));
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // The first run took the old a.txt and gone/x.txt, the second a1 and docs/old.txt, the third the older
  // b.txt and docs/r.odt.
  EXPECT_EQ(listed.out, runs[0] + "\t2\n" + runs[1] + "\t2\n" + runs[2] + "\t2\n");
  EXPECT_EQ(listed.err, "");

  // A run folder without any record beside it, as an earlier version left them, is listed and
  // named on standard error.
  const std::string old = RunName(40);
  MakeTree(history, {Entry::File(old + "/kept.txt", "k")});
  const Outcome withOld = RunBackupExe(Settings(ini, {"--history", "1"}));
  EXPECT_EQ(withOld.exitCode, 0);
  EXPECT_EQ(Lines(withOld.out).front(), old + "\t1");
  EXPECT_EQ(withOld.err, "記録のない実行 (以前の版の実行。追加されたファイルを区別できません): " + old + "\n");
}

TEST_F(HistoryCommandTest, RestoreGivesBackTheDestinationBeforeEachRunAndChangesNothingItReads) {
  const std::vector<Snapshot> before = ThreeRuns();
  const Snapshot source = TakeSnapshot(src);
  const Snapshot destination = TakeSnapshot(dst);
  const Snapshot kept = TakeSnapshot(history);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i]);
    const std::string target = tmp / ("restored-" + std::to_string(i));
    const Outcome restored = Restore(runs[i], target);
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.out, "");
    std::size_t files = 0;
    // Links count as files and folders do not: 2 before the first run (a.txt, gone/x.txt), 4
    // before the second (a.txt, docs/r.odt, docs/old.txt, link) and 4 before the third (a.txt,
    // docs/r.odt, link, new/b.txt).
    for (const auto& [path, node] : before[i]) files += node.kind != 'd';
    EXPECT_TRUE(restored.err.starts_with(std::to_string(files) + " 個のファイル (")) << restored.err;
    EXPECT_TRUE(restored.err.ends_with(") を " + target + " に復元しました\n")) << restored.err;
    EXPECT_TRUE(SameTree(before[i], TakeSnapshot(target, kCompared)));
  }
  EXPECT_TRUE(SameTree(source, TakeSnapshot(src)));
  EXPECT_TRUE(SameTree(destination, TakeSnapshot(dst)));
  // Unchanged after three restores: files must be copied out of the history, not moved, or the
  // next restore would lack them.
  EXPECT_TRUE(SameTree(kept, TakeSnapshot(history)));
}

TEST_F(HistoryCommandTest, PathsLimitTheRestoreAndAFolderThatIsNotEmptyIsRefused) {
  const std::vector<Snapshot> before = ThreeRuns();
  const std::string target = tmp / "part";
  // A relative folder is taken from the current folder, and a trailing "/" names the same path.
  const Outcome part = RunProgram(
      QStringLiteral("sh"),
      {"-c", QString::fromStdString("cd '" + tmp.path() + "' && '" + WEXAN_BACKUP_EXE + "' --restore 1 --before '" +
                                    runs[1] + "' --to part --settings '" + ini + "' docs/ a.txt")});
  EXPECT_EQ(part.exitCode, 0) << part.err;
  Snapshot expected;
  for (const auto& [path, node] : before[1]) {
    if (path == "a.txt" || path == "docs" || path.starts_with("docs/")) expected[path] = node;
  }
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(target, kCompared)));

  const Snapshot full = TakeSnapshot(target);
  const Outcome again = Restore(runs[1], target);
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(Lines(again.err).front(), "wexan-backup: " + target + " は空のフォルダではありません");
  EXPECT_TRUE(SameTree(full, TakeSnapshot(target)));
}

TEST_F(HistoryCommandTest, WhatAPrunedHistoryOrARunWithoutARecordCannotGiveIsSaid) {
  const std::vector<Snapshot> before = ThreeRuns();
  // The first run is older than the days kept: the next run prunes it.
  const std::string old = RunName(60 * 24 * 40);
  std::filesystem::rename(history + "/" + runs[0], history + "/" + old);
  std::filesystem::rename(history + "/" + runs[0] + ".1.txt", history + "/" + old + ".1.txt");
  // The source has not changed since the third run, so this run finds nothing to keep and leaves
  // no run folder; it is there for its pruning. That is why the message below names runs[1] and
  // runs[2] and no newer run.
  RunAs(RunName(5), 30);
  const Outcome pruned = Restore(old, tmp / "pruned");
  EXPECT_EQ(pruned.exitCode, 2);
  EXPECT_EQ(Lines(pruned.err).front(),
            "wexan-backup: 履歴にその実行はありません: " + old + "。履歴にある実行: " + runs[1] + "、" + runs[2]);
  EXPECT_FALSE(std::filesystem::exists(tmp / "pruned"));
  // A restore before runs[1] works with that run and those after it, so losing an older one costs
  // it nothing.
  const Outcome left = Restore(runs[1], tmp / "left");
  EXPECT_EQ(left.exitCode, 0) << left.err;
  EXPECT_TRUE(SameTree(before[1], TakeSnapshot(tmp / "left", kCompared)));

  // Without the second run's record, what it added (new/b.txt) cannot be told: it stays.
  std::filesystem::remove(history + "/" + runs[1] + ".1.txt");
  const Outcome uncertain = Restore(runs[1], tmp / "uncertain");
  EXPECT_EQ(uncertain.exitCode, 3);
  const std::vector<std::string> lines = Lines(uncertain.err);
  ASSERT_EQ(lines.size(), 2u) << uncertain.err;
  EXPECT_EQ(lines[0], runs[1] + " の実行には記録がないため (以前の版の実行)、その実行が追加したファイルを区別できません。"
                                "その実行の履歴はすべて戻しました");
  EXPECT_TRUE(lines[1].ends_with(" に復元しました。上の理由により、その時点のとおりとは限りません")) << lines[1];
  Snapshot expected = before[1];
  // new and new/b.txt are taken from before[2], not from the current destination: the third run
  // still has its record, so its b3 goes back to the b it replaced.
  for (const char* added : {"new", "new/b.txt"}) expected[added] = before[2].at(added);
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(tmp / "uncertain", kCompared)));
}

TEST_F(HistoryCommandTest, TheRunsARefusalNamesAreJoinedInItsLanguage) {
  ThreeRuns();
  QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
  english.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
  const Outcome refused = RunBackupExe(Settings(ini, {"--restore", "1", "--before", "2000-01-01 000000",
                                                      "--to", QString::fromStdString(tmp / "out")}),
                                       english);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(Lines(refused.err).front(),
            "wexan-backup: The history has no such run: 2000-01-01 000000. Runs in the "
            "history: " +
                runs[0] + ", " + runs[1] + ", " + runs[2]);
}

TEST_F(HistoryCommandTest, UsageErrorsRestoreNothingAndSayWhy) {
  ThreeRuns();
  // Pattern 2 has no history folder, which the cases --history 2 and --restore 2 need. The
  // settings are written anew, so pattern 1 gets its folder set again on the next line.
  runtest::WriteSettings(ini, {Pattern("1", "書類"), Pattern("2", "写真")});
  DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(history));
  const QString run = QString::fromStdString(runs[1]);
  const QString to = QString::fromStdString(tmp / "out");
  // docs/../a.txt is refused for its form, though it leads to a.txt, which that state holds;
  // "nothing" has a valid form and fails because it is not there.
  const struct {
    QStringList arguments;
    std::string reason;
  } cases[] = {
      {{"--history"}, "--history にパターンのキーを指定して下さい"},
      {{"--history", "1", "2"}, "--history に指定できるキーは 1 つです: 2"},
      {{"--history", "9"}, "このキーのパターンはありません: 9"},
      {{"--history", "2"}, "このパターンには履歴フォルダがありません: 2"},
      {{"--history", "1", "--dry-run"}, "--dry-run は --history と一緒に指定できません"},
      {{"--history", "1", "--before", run}, "--before は --history と一緒に指定できません"},
      {{"--run", "1", "--to", to}, "--to は --run と一緒に指定できません"},
      {{"--list", "--before", run}, "--before は --list と一緒に指定できません"},
      {{"--restore", "1", "--to", to}, "--restore には --before で実行を指定して下さい"},
      {{"--restore", "1", "--before", run}, "--restore には --to で復元先のフォルダを指定して下さい"},
      {{"--restore", "--before", run, "--to", to}, "--restore にパターンのキーを指定して下さい"},
      {{"--restore", "1", "--before", run, "--before", run, "--to", to}, "--before が 2 回以上指定されています"},
      {{"--restore", "1", "--before=", "--to", to}, "--before に実行 (履歴の実行フォルダの名前) を指定して下さい"},
      {{"--restore", "1", "--before", run, "--to", to, "--jobs=2"}, "--jobs は --restore と一緒に指定できません"},
      {{"--restore", "1", "--run", "--before", run, "--to", to}, "--run と --restore は同時に指定できません"},
      {{"--restore", "2", "--before", run, "--to", to}, "このパターンには履歴フォルダがありません: 2"},
      {{"--restore", "1", "--before", "2000-01-01 000000", "--to", to},
       "履歴にその実行はありません: 2000-01-01 000000。履歴にある実行: " + runs[0] + "、" + runs[1] + "、" + runs[2]},
      {{"--restore", "1", "--before", run, "--to", to, "nothing"}, "その時点にはありません: nothing"},
      {{"--restore", "1", "--before", run, "--to", to, "docs/../a.txt"},
       "PATH はパターンのフォルダからの相対パスで指定して下さい: docs/../a.txt"},
      {{"--restore", "1", "--before", run, "--to", to, "/etc"}, "PATH はパターンのフォルダからの相対パスで指定して下さい: /etc"},
      {{"--restore", "1", "--before", run, "--to", QString::fromStdString(dst + "/x")},
       dst + "/x はコピー先 " + dst + " と同じか、その中にあるフォルダです。そこへは復元できません"},
      {{"--restore", "1", "--before", run, "--to", QString::fromStdString(src)},
       src + " はコピー元です。コピー元へは復元できません"},
  };
  // Covers the settings, both trees and the history at once, and tmp/out as well: a refused
  // restore must not even create its target.
  const Snapshot tree = TakeSnapshot(tmp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const Outcome outcome = RunBackupExe(Settings(ini, c.arguments));
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "wexan-backup: " + c.reason + "\n詳しくは wexan-backup --help を参照して下さい\n");
    EXPECT_TRUE(SameTree(tree, TakeSnapshot(tmp.path())));
  }
}

// A history written by hand: the pattern's settings, the run folder `run` with `kept` in it, and
// the record of the run holding `lines` after its first line.
void WriteHistory(const std::string& ini, const std::string& history, const std::string& run,
                  std::initializer_list<Entry> kept, const std::string& lines) {
  ::mkdir(history.c_str(), 0755);
  ::mkdir((history + "/" + run).c_str(), 0755);
  MakeTree(history + "/" + run, kept);
  fixture::WriteFile(history + "/" + run + ".1.txt", "# record\n" + lines);
  DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(history));
}

// Everything below `root` but what lies in its folder `left` (and the folders' times, which
// making `left` changes).
Snapshot Outside(const std::string& root, const std::string& left) {
  Snapshot tree = TakeSnapshot(root, kCompared);
  std::erase_if(
      tree, [&](const auto& entry) { return entry.first == left || entry.first.starts_with(left + "/"); });
  return tree;
}

TEST_F(HistoryCommandTest,
       ARecordLineWithALevelThatHidesADotDotIsDamagedAndNothingIsWrittenOutsideTheTarget) {
  // Each level "..\x00 n" reads back as ".." followed by a NUL, which a file system cannot hold:
  // to the kernel the name ends at the NUL, and two of them lead two levels above the folder.
  const std::string run = "2026-01-01 000000";
  const struct {
    const char* form;
    std::string line;
  } cases[] = {
      {"a move", "履歴へ移動\tc/..\\x00 1/..\\x00 2/evil.txt\n"},
      {"a rename", "名前変更\tc/..\\x00 1/..\\x00 2/evil.txt\tevil.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    std::filesystem::remove_all(dst);
    std::filesystem::remove_all(history);
    MakeTree(dst, {Entry::Folder("c"), Entry::File("evil.txt", "from the destination", kT0)});
    WritePattern();
    WriteHistory(ini, history, run, {Entry::Folder("c"), Entry::File("evil.txt", "from the history", kT0)},
                 c.line);
    const std::string target = tmp / "T/restored";
    ::mkdir((tmp / "T").c_str(), 0755);
    const Snapshot outside = Outside(tmp.path(), "T/restored");
    const Outcome restored = Restore(run, target);
    EXPECT_TRUE(SameTree(outside, Outside(tmp.path(), "T/restored")));
    EXPECT_TRUE(SameTree(TakeSnapshot(dst, kCompared), TakeSnapshot(target, kCompared)));
    std::filesystem::remove_all(tmp / "T");
    EXPECT_EQ(restored.exitCode, 3) << restored.err;
    // The note names the line as it is, and is escaped once as every message is.
    const QString note = QString::fromStdString(run + " の実行の記録に読み取れない行があります: ") +
                         QString::fromStdString(c.line).chopped(1);
    const std::vector<std::string> lines = Lines(restored.err);
    EXPECT_EQ(lines, (std::vector<std::string>{Common::EscapeControls(note).toStdString(),
                                               Lines(restored.err).back()}));
    EXPECT_TRUE(lines.back().ends_with(" に復元しました。上の理由により、その時点のとおりとは限りません"))
        << lines.back();
  }
}

TEST_F(HistoryCommandTest, ARecordLineWhoseFolderHoldsItselfIsDamagedAndListedOnce) {
  // "docs/..\x00/docs" would name the folder docs inside itself, again and again.
  const std::string run = "2026-01-01 000000";
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  WritePattern();
  WriteHistory(ini, history, run, {Entry::File("docs/d.txt", "d", kT0)}, "履歴へ移動\tdocs/..\\x00/docs\n");
  const std::string damaged =
      run + " の実行の記録に読み取れない行があります: 履歴へ移動\\x09docs/..\\\\x00/docs";
  // Within an address space of 1 GiB, so that a walk that does not end fails at once.
  const auto bounded = [&](const std::string& arguments) { return RunBounded(arguments, 1 << 20); };
  const Outcome listed = bounded("--history 1");
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, run + "\t0\n");
  EXPECT_EQ(listed.err, damaged + "\n");
  const std::string target = tmp / "restored";
  const Outcome restored = bounded("--restore 1 --before '" + run + "' --to '" + target + "'");
  EXPECT_EQ(restored.exitCode, 3) << restored.err;
  EXPECT_EQ(Lines(restored.err).front(), damaged);
  EXPECT_TRUE(SameTree(TakeSnapshot(dst, kCompared), TakeSnapshot(target, kCompared)));
}

TEST_F(HistoryCommandTest, ARecordWhoseRunFolderIsMissingOrNoFolderIsStillUndoneAndSaysWhatItCannotGiveBack) {
  // The first run added b.txt; the second added a.txt and moved the old version of c.txt, but its
  // run folder is gone, or a link (to a folder that holds a c.txt, never followed), or a file.
  const std::string first = "2026-01-01 000000";
  const std::string second = "2026-01-02 000000";
  const struct {
    const char* form;
    std::function<void()> make;  // puts the second run's folder in its form
  } cases[] = {
      {"missing", [] {}},
      {"a link",
       [&] {
         MakeTree(tmp.path(), {Entry::File("elsewhere/c.txt", "not the history's"),
                               Entry::Link("history/" + second, tmp / "elsewhere")});
       }},
      {"a file", [&] { MakeTree(history, {Entry::File(second, "no folder")}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    for (const std::string& folder : {dst, history, tmp / "elsewhere", tmp / "restored"}) {
      std::filesystem::remove_all(folder);
    }
    MakeTree(dst, {Entry::File("a.txt", "a", kT0), Entry::File("b.txt", "b", kT0),
                   Entry::File("c.txt", "new c", kT0)});
    WritePattern();
    WriteHistory(ini, history, first, {}, "追加\tb.txt\n");
    fixture::WriteFile(history + "/" + second + ".1.txt", "# record\n追加\ta.txt\n履歴へ移動\tc.txt\n");
    c.make();
    const std::string note = second + " の実行の記録はありますが、その実行フォルダ " + history + "/" +
                             second +
                             " がないか、フォルダではありません。その実行で履歴へ移動したものは戻せません";

    const Outcome listed = RunBackupExe(Settings(ini, {"--history", "1"}));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, first + "\t0\n" + second + "\t0\n");
    EXPECT_EQ(listed.err, note + "\n");

    // Before the first run: what both runs added is left out; what the second moved cannot be had,
    // and the destination's c.txt stands in for it.
    const Outcome restored = Restore(first, tmp / "restored");
    EXPECT_EQ(restored.exitCode, 3) << restored.err;
    EXPECT_EQ(Lines(restored.err).front(), note);
    EXPECT_TRUE(SameTree(Snapshot{{"c.txt", TakeSnapshot(dst).at("c.txt")}}, TakeSnapshot(tmp / "restored")));
  }
}

// Reads inotify events of `fd` until `seen` says one is what it waits for or `run` ends; false
// when it ended first.
bool WaitForEvent(int fd, QProcess& run, const std::function<bool(const inotify_event&)>& seen) {
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) == 0) {
      if (run.state() == QProcess::NotRunning || run.waitForFinished(0)) return false;
      continue;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (seen(*event)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TEST_F(HistoryCommandTest, ARunKilledAtAnyMomentLeavesARecordThatGivesBackTheTreeBeforeIt) {
  // Runs that replace, add and move surplus files are killed with SIGKILL right after a move
  // into the run folder, or right after a line of the record, at a later one each time. The run
  // folder then holds nothing its record does not name, and the restore before the killed run
  // gives back the destination as it was.
  WritePattern();
  ::mkdir(history.c_str(), 0755);
  int landedBetweenLineAndMove = 0;
  for (int attempt = 0; attempt < 24; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const std::string& folder : {src, dst}) {
      std::filesystem::remove_all(folder);
      ::mkdir(folder.c_str(), 0755);
    }
    std::vector<Entry> source;
    std::vector<Entry> destination;
    for (int i = 0; i < 120; ++i) {
      const std::string n = std::to_string(i);
      source.push_back(Entry::File("u" + n, "new " + n, kT0 + 100));
      destination.push_back(Entry::File("u" + n, "old " + n, kT0));
      source.push_back(Entry::File(i % 2 == 0 ? "a" + n : "new/a" + n, "added " + n, kT0));
      destination.push_back(Entry::File("s" + n, "surplus " + n, kT0));
    }
    MakeTree(src, source);
    MakeTree(dst, destination);
    const Snapshot before = TakeSnapshot(dst, kCompared);
    std::set<std::string> known;
    for (const auto& entry : std::filesystem::directory_iterator(history))
      known.insert(entry.path().filename());

    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(notify, 0);
    const int historyWatch = ::inotify_add_watch(notify, history.c_str(), IN_CREATE | IN_MODIFY);
    ASSERT_GE(historyWatch, 0);
    QProcess run;
    run.start(QStringLiteral(WEXAN_BACKUP_EXE), Settings(ini, {"--run", "1"}));
    ASSERT_TRUE(run.waitForStarted());
    const bool afterAMove = attempt % 2 == 0;
    const int wanted = 1 + attempt / 2 * 19;  // the move or line after which it is killed
    int seen = 0;
    int runWatch = -1;
    std::string runFolder;
    const bool killed = WaitForEvent(notify, run, [&](const inotify_event& event) {
      const std::string name = event.len > 0 ? event.name : "";
      if (event.wd == historyWatch && (event.mask & IN_ISDIR) && (event.mask & IN_CREATE) &&
          known.count(name) == 0) {
        runFolder = name;
        runWatch = ::inotify_add_watch(notify, (history + "/" + name).c_str(), IN_MOVED_TO | IN_CREATE);
        return false;
      }
      const bool counted =
          afterAMove ? event.wd == runWatch && runWatch >= 0
                     : event.wd == historyWatch && (event.mask & IN_MODIFY) && name.ends_with(".1.txt");
      if (!counted || ++seen < wanted) return false;
      ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
      return true;
    });
    ::close(notify);
    ASSERT_TRUE(run.waitForFinished(60000));
    if (!killed) {
      EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    }
    ASSERT_FALSE(runFolder.empty());

    // Every entry of the run folder is named by a line of the record.
    std::set<std::string> named;
    std::string last;
    for (const std::string& line : Lines(fixture::ReadFile(history + "/" + runFolder + ".1.txt"))) {
      if (line.starts_with("履歴へ移動\t")) named.insert(line.substr(line.find('\t') + 1));
      last = line;
    }
    for (const auto& entry : std::filesystem::directory_iterator(history + "/" + runFolder)) {
      EXPECT_EQ(named.count(entry.path().filename()), 1u)
          << entry.path().filename() << " is named by no line";
    }
    if (last.starts_with("履歴へ移動\t") &&
        !std::filesystem::exists(history + "/" + runFolder + "/" + last.substr(last.find('\t') + 1))) {
      ++landedBetweenLineAndMove;
    }

    const std::string target = tmp / ("restored-" + std::to_string(attempt));
    const Outcome restored = Restore(runFolder, target);
    EXPECT_TRUE(restored.exitCode == 0 || restored.exitCode == 3)
        << restored.exitCode << ": " << restored.err;
    EXPECT_TRUE(SameTree(before, TakeSnapshot(target, kCompared)));
    std::filesystem::remove_all(target);
  }
  RecordProperty("kills_between_a_line_and_its_move", landedBetweenLineAndMove);
}

TEST_F(HistoryCommandTest, ASignalWhileOldHistoryIsRemovedStopsTheRemovalThere) {
  // An old run folder of 60,000 files: SIGINT once its first file is gone.
  constexpr int kFiles = 60000;
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  WritePattern(30);
  const std::string old = RunName(60 * 24 * 40);
  ::mkdir(history.c_str(), 0755);
  ::mkdir((history + "/" + old).c_str(), 0755);
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/f%05d", i);
    const int fd = ::open((history + "/" + old + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  fixture::WriteFile(history + "/" + old + ".1.txt", "# record\n");

  QProcess run;
  run.start(QStringLiteral(WEXAN_BACKUP_EXE), Settings(ini, {"--run", "1"}));
  ASSERT_TRUE(run.waitForStarted());
  const std::string first = history + "/" + old + "/f00000";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(first.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(static_cast<pid_t>(run.processId()), SIGINT);
  ASSERT_TRUE(run.waitForFinished(60000));

  const std::string out = run.readAllStandardOutput().toStdString();
  const std::string err = run.readAllStandardError().toStdString();
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 128 + SIGINT) << err;
  EXPECT_NE(err.find("シグナル SIGINT を受けたため中断しました"), std::string::npos) << err;
  EXPECT_EQ(err.find("完了しました"), std::string::npos) << err;
  EXPECT_EQ(out.find("古い履歴を削除"), std::string::npos) << "the run folder was not removed whole";
  const std::size_t left = TakeSnapshot(history + "/" + old).size();
  EXPECT_GT(left, 0u) << "the removal stopped";
  EXPECT_LT(left, static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(std::filesystem::exists(history + "/" + old + ".1.txt"))
      << "the record stays with what is left";
}

TEST_F(HistoryCommandTest, ARecordIsReadAsAStreamWhateverItsSize) {
  // The record of a first mirror of two million files: 64 MiB, read within an address space of
  // 256 MiB (a record read whole takes about ten times its size).
  const std::string run = "2026-01-01 000000";
  MakeTree(dst, {Entry::File("kept.txt", "k", kT0), Entry::File("added.txt", "a", kT0)});
  WritePattern();
  std::string lines;
  lines.reserve(64 << 20);
  char line[64];
  for (int i = 0; lines.size() < (64u << 20); ++i) {
    lines.append(line, static_cast<std::size_t>(
                           std::snprintf(line, sizeof line, "追加\tnew/%03d/f%07d.txt\n", i % 500, i)));
  }
  WriteHistory(ini, history, run, {}, lines + "追加\tadded.txt\n");
  constexpr int kAddressSpace = 256 << 10;
  const Outcome listed = RunBounded("--history 1", kAddressSpace);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, run + "\t0\n");
  const std::string target = tmp / "restored";
  const Outcome restored =
      RunBounded("--restore 1 --before '" + run + "' --to '" + target + "'", kAddressSpace);
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_TRUE(SameTree(Snapshot{{"kept.txt", TakeSnapshot(dst).at("kept.txt")}}, TakeSnapshot(target)));
}

TEST_F(HistoryCommandTest, OnATerminalTheProgressIsDrawnAsARunDrawsIt) {
  ThreeRuns();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
  const std::string target = tmp / "restored";
  const std::string command = std::string("'") + WEXAN_BACKUP_EXE + "' --restore 1 --before '" + runs[1] +
                              "' --to '" + target + "' --settings '" + ini + "'";
  // script runs the command on a pseudo-terminal, which makes the program draw its progress; -e
  // hands back the command's exit status and /dev/null takes the transcript. The terminal merges
  // standard error into the output, so both are searched for in out.
  const Outcome terminal =
      RunProgram(QStringLiteral("script"), {"-qec", QString::fromStdString(command), "/dev/null"}, environment);
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_NE(terminal.out.find("\r書類  その時点のファイルを調べています\x1b[K"), std::string::npos) << terminal.out;
  // The progress line is wiped first, \r and then \x1b[K, and the summary is written in its place;
  // 4 is the number of files before the second run.
  EXPECT_NE(terminal.out.find("\r\x1b[K4 個のファイル ("), std::string::npos)
      << "the progress line is gone before the last line: " << terminal.out;
}

}  // namespace
