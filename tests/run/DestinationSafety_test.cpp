// The backup run against trees that change under it or hold what a plain mirror would get wrong:
// entries that vanish, a stop in the clean-up, leftovers of interrupted copies, a second run of
// the same destination, a source folder replaced by a link, read-only surplus trees, read-only
// folders that keep their mode, a source that becomes unreadable between the walk and a deletion,
// and another file system mounted in a surplus folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fixture::TempDir;
using runtest::Framed;
using runtest::PatternSpec;
using runtest::Recorder;
using Answer = BackupWindow::Answer;
using runtest::Strings;

// Makes `path` an empty folder.
void Empty(const std::string& path) {
  // Clearing and recreating gives the same result whether the path was missing, full or already
  // empty, because remove_all accepts a path that does not exist. Read-only modes set by an
  // earlier round go with the old folder.
  std::filesystem::remove_all(path);
  ::mkdir(path.c_str(), 0755);
}

// Each line gets its own newline, the last one too, so text appended to the result starts on a
// fresh line. An empty list gives an empty string.
std::string Joined(const Strings& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Adds to the common run fixture a way to run under an ordinary user. Root passes over permission
// bits, so a test about read-only or unreadable folders would prove nothing if the backup ran as
// root.
class DestinationSafetyTest : public runtest::RunTreeTest {
 protected:
  // Runs the pattern in a child process as the user nobody, the trees given to nobody first;
  // `script` may set up the recorder. The child's log lines, one per line, then "outcome N".
  std::string RunOneAsNobody(const PatternSpec& pattern, const std::function<void(Recorder&)>& script = {}) {
    // The parent writes the settings before the child starts, since the child's run reads them
    // from this file.
    runtest::WriteSettings(ini, {pattern});
    fixture::ChownTree(tmp.path());
    // The recorder is a local of the child, so the string returned here is all that the parent
    // sees of the run. Tests that use this helper check that string and the trees on disk, not the
    // fixture's `recorder`.
    return fixture::RunAsUser([&] {
      Recorder r(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
      // The script has to install its callbacks before RunBackup starts, or the first log lines
      // would pass unseen.
      if (script) script(r);
      RunOptions options;
      options.settingsFile = QString::fromStdString(ini);
      const RunResult result = RunBackup(r, options);
      // The outcome crosses the process boundary as its enum number, so the callers compare it
      // with static_cast<int> of the value they expect.
      return Joined(r.Logs()) + "outcome " + std::to_string(static_cast<int>(result.outcome));
    });
  }

};

// Each case removes one entry from inside a status callback, after the walk has found it and
// before the run acts on it. The run must report the loss right after the line that announced the
// step, then go on with the remaining steps.
TEST_F(DestinationSafetyTest, WhatVanishesMeanwhileIsSaidOnALineOfItsOwnAndIsNoFailure) {
  struct Case {
    const char* name;
    const char* trigger;  // the status after which the entry vanishes: its file's counter, or its phase
    std::string vanishing;
    Strings body;
  };
  // In the first case the status "1/1" belongs to a.txt, the only file to copy. Its source is
  // unlinked there, so the log has the line announcing the copy, then the line saying that the
  // file vanished, and the clean-up of x.txt and g still follows.
  const Case cases[] = {
      {"source file", "1/1", src + "/a.txt", {"追加: a.txt", "コピー元から消えたファイル: a.txt", "削除: x.txt", "Folder削除: g"}},
      {"surplus file", "不要ファイル削除中", dst + "/x.txt", {"追加: a.txt", "削除: x.txt", "既に無いファイル: x.txt", "Folder削除: g"}},
      {"surplus folder", "不要フォルダ削除中", dst + "/g", {"追加: a.txt", "削除: x.txt", "Folder削除: g", "既に無いフォルダ: g"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run changes the destination and the callback may change the source, so both trees are
    // built anew for each case.
    Empty(src);
    Empty(dst);
    MakeTree(src, {Entry::File("a.txt", "a")});
    MakeTree(dst, {Entry::File("x.txt", "x"), Entry::Folder("g")});
    // On one thread, where each copy is made in its turn (workers make theirs ahead).
    RunOptions oneThread;
    oneThread.jobs = 1;
    const RunResult result = RunOne(
        Pattern(false, true, true),
        [&](Recorder& r) {
          r.OnStatus([&](const QString& status) {
            if (status.toStdString() != c.trigger) return;
            // unlink refuses a folder, so for `g` the rmdir does the work; it succeeds because `g`
            // is empty. Should the same status come again, both calls just fail and nothing more
            // is removed.
            if (::unlink(c.vanishing.c_str()) != 0) ::rmdir(c.vanishing.c_str());
          });
        },
        oneThread);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_FALSE(result.HasFailures());
    EXPECT_EQ(recorder->Logs(), Framed("P", c.body));
    // An assertion that ends the test here, because the next line reads the first message.
    ASSERT_EQ(recorder->Messages().size(), 1u) << "no question was asked";
    EXPECT_EQ(recorder->Messages()[0].text, "完了しました");
  }
}

// The stop is requested from the callback of a log line. That line is written before its deletion
// is made, so the announced deletion still happens and the stop takes effect at the next step.
TEST_F(DestinationSafetyTest, AStopDuringTheCleanUpEndsTheRunBeforeTheNextDeletionOrTimeChange) {
  struct Case {
    const char* name;
    const char* trigger;
    Strings body;
    bool secondFileKept;
    bool folderKept;
  };
  // With the stop at x1, x2 and g both stay. With the stop at g, the files x1 and x2 are already
  // gone and g goes too, but the folder times that would be set next are left alone.
  const Case cases[] = {
      {"during the file deletions", "削除: x1", {"削除: x1"}, true, true},
      {"during the folder deletions", "Folder削除: g", {"削除: x1", "削除: x2", "Folder削除: g"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty(src);
    Empty(dst);
    // `keep` and `sub/s` are equal on both sides, so no copy appears in the log. Only the source
    // gives `sub` the time kT0; in the destination `sub` has no time set, which leaves a
    // difference that a later step would have to align.
    MakeTree(src, {Entry::File("keep", "k", kT0), Entry::File("sub/s", "s", kT0), Entry::Folder("sub", kT0)});
    MakeTree(dst, {Entry::File("keep", "k", kT0), Entry::File("sub/s", "s", kT0), Entry::File("x1", "1"),
                   Entry::File("x2", "2"), Entry::Folder("g")});
    const RunResult result = RunOne(Pattern(true, true, true), [&](Recorder& r) {
      r.OnLog([&r, &c](const QString& line) {
        if (line.toStdString() == c.trigger) r.RequestStop();
      });
    });
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    // The false argument is for a run that did not reach its end; the tests of aborted and refused
    // runs pass it, those of completed runs leave it out.
    EXPECT_EQ(recorder->Logs(), Framed("P", c.body, false));
    EXPECT_TRUE(recorder->Messages().empty()) << "no completion message";
    const Snapshot after = TakeSnapshot(dst);
    EXPECT_EQ(after.count("x1"), 0u) << "the deletion under way when the stop came is made";
    EXPECT_EQ(after.count("x2"), c.secondFileKept ? 1u : 0u);
    EXPECT_EQ(after.count("g"), c.folderKept ? 1u : 0u);
    // kT0 is in seconds and MTimeNs gives nanoseconds, hence the factor. Equality would mean that
    // the run went on to the folder times after the stop.
    EXPECT_NE(fixture::MTimeNs(dst + "/sub"), kT0 * 1000000000LL) << "no folder time was changed";
  }
}

TEST_F(DestinationSafetyTest, AStopBeforeOrAmongTheCopiesThatWaitedForTheSurplusFoldersEndsTheRunThere) {
  // The source has the files X and Y where the destination has folders: they go first, and the
  // copies of X and Y wait for them. A stop after the last deletion, or after the first of those
  // copies, ends the run before the next copy.
  struct Case {
    const char* name;
    const char* trigger;
    Strings body;
    bool xCopied;
  };
  // The folders go in descending path order, Y before X, after the file inside X. A stop at
  // "Folder削除: X" therefore comes when both names are about to be free and no copy has been made;
  // a stop at "追加: X" lets that one copy finish and leaves Y out.
  const Case cases[] = {
      {"after the last deletion", "Folder削除: X", {"削除: X/inner", "Folder削除: Y", "Folder削除: X"}, false},
      {"after the first copy", "追加: X", {"削除: X/inner", "Folder削除: Y", "Folder削除: X", "追加: X"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty(src);
    Empty(dst);
    MakeTree(src, {Entry::File("X", "x", kT0), Entry::File("Y", "y", kT0)});
    MakeTree(dst, {Entry::File("X/inner", "i", kT0), Entry::Folder("Y")});
    const RunResult result = RunOne(Pattern(true, true, true), [&](Recorder& r) {
      r.OnLog([&r, &c](const QString& line) {
        if (line.toStdString() == c.trigger) r.RequestStop();
      });
    });
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(recorder->Logs(), Framed("P", c.body, false));
    // The folder X has been deleted by now in both cases, so anything found under that name is the
    // copied file.
    EXPECT_EQ(std::filesystem::exists(dst + "/X"), c.xCopied);
    // Y must be absent altogether: its folder was removed and its copy was never reached.
    EXPECT_FALSE(std::filesystem::exists(dst + "/Y"));
  }
}

TEST_F(DestinationSafetyTest, FolderTimesOnWorkersAllFollowTheSourceAndAStopEndsTheirChanges) {
  // Enough folders for many batches of work: a stop seen early leaves most of them as they were.
  constexpr int kFolders = 3000;
  const auto folderName = [](int i) {
    std::string name = std::to_string(i);
    name += ".d";
    return name;
  };
  // a.txt is the same in both trees, so the only work left for the run is the folder times.
  std::vector<Entry> folders{Entry::File("a.txt", "a", kT0)};
  for (int i = 0; i < kFolders; ++i) folders.push_back(Entry::Folder(folderName(i), kT0));
  // Counts the destination folders that have exactly the source's time. They are all set 100
  // seconds later before the run, so each one counted was changed by the run itself.
  const auto alignedCount = [&] {
    int aligned = 0;
    for (int i = 0; i < kFolders; ++i) {
      if (fixture::MTimeNs(dst + "/" + folderName(i)) == kT0 * 1000000000LL) ++aligned;
    }
    return aligned;
  };
  struct Case {
    const char* name;
    int jobs;
    int stopAtCheck;  // 0: no stop
    int mostAligned;
  };
  // `mostAligned` is an upper bound for the stopped runs: at most 1 folder for one thread stopped
  // at its second check, at most 1500 of 3000 for four workers, and none when the first check
  // already says stop. The case without a stop is compared with kFolders directly.
  const Case cases[] = {
      {"no stop, 4 workers", 4, 0, kFolders},
      {"stop at the second check, one thread", 1, 2, 1},
      {"stop at the second check, 4 workers", 4, 2, kFolders / 2},
      {"stop at the first check, 4 workers", 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty(src);
    Empty(dst);
    MakeTree(src, folders);
    MakeTree(dst, folders);
    // Moves every destination folder off the source's time, after MakeTree has given both sides
    // the same one. Without this there would be nothing to align and the counts would show
    // nothing.
    for (int i = 0; i < kFolders; ++i) fixture::SetMTime(dst + "/" + folderName(i), kT0 + 100);
    RunOptions options;
    options.jobs = c.jobs;
    const RunResult result = RunOne(
        Pattern(true, true, true),
        [&](Recorder& r) {
          if (c.stopAtCheck > 0) r.StopAfterChecksFrom("サブフォルダ タイムスタンプ整合中", c.stopAtCheck);
        },
        options);
    if (c.stopAtCheck == 0) {
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_EQ(alignedCount(), kFolders);
    } else {
      EXPECT_EQ(result.outcome, RunOutcome::Aborted);
      EXPECT_TRUE(recorder->Messages().empty()) << "no completion message";
      // Only a bound can be checked, since how many folders the workers finish before they see the
      // stop depends on timing.
      EXPECT_LE(alignedCount(), c.mostAligned);
    }
  }
}

// The log shows which entries were judged surplus, and the comparison of the trees shows that
// nothing else went. In the second case both sides have an x.txt, under `ab` in the source and
// also under `a` in the destination; a lookup that took `a` for the start of `ab` would wrongly
// keep a/x.txt.
TEST_F(DestinationSafetyTest, TheSourceCheckOfADeletionMatchesNamesExactly) {
  struct Case {
    const char* name;
    std::vector<Entry> source;
    std::vector<Entry> destination;
    Strings body;
  };
  const Case cases[] = {
      // On a file system that tells letter case apart, another spelling is another file.
      {"letter case", {Entry::File("a.txt", "a", kT0)},
       {Entry::File("a.txt", "a", kT0), Entry::File("A.txt", "A")}, {"削除: A.txt"}},
      // A folder is not the source folder whose name begins with it.
      {"folder name as a prefix", {Entry::File("ab/x.txt", "x", kT0), Entry::Folder("ab", kT0)},
       {Entry::File("ab/x.txt", "x", kT0), Entry::Folder("ab", kT0), Entry::File("a/x.txt", "x", kT0)},
       {"削除: a/x.txt", "Folder削除: a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty(src);
    Empty(dst);
    MakeTree(src, c.source);
    MakeTree(dst, c.destination);
    RunOne(Pattern(true, true, true));
    EXPECT_EQ(recorder->Logs(), Framed("P", c.body));
    EXPECT_TRUE(fixture::SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
  }
}

TEST_F(DestinationSafetyTest, LeftoversOfInterruptedCopiesGoSilentlyAndLookalikesStay) {
  // The user's own files that end like a leftover's name, without its ".wexan." in front, or
  // with it but not the rest of the form.
  const char* const lookalikes[] = {".wexan.notes", "report.20240131",           "quarterly-report.20240131",
                                    "x.abcdefgh",   "sub/.wexan.b.txt.ABCDEFGH", "sub/wexan.b.txt.k3x9a0qz"};
  // The source is not emptied between the rounds, so the deleting round starts from the plain
  // source and adds the lookalikes to it.
  for (const bool fileDelete : {false, true}) {
    SCOPED_TRACE(fileDelete ? "deleting" : "not deleting");
    Empty(dst);
    MakeTree(src, {Entry::File("a.txt", "a", kT0), Entry::File("sub/b.txt", "b", kT0)});
    // Both leftovers have the full form: ".wexan.", the file's name, a dot and eight characters,
    // here "k3x9a0qz" and "00000000". Among the lookalikes, "sub/.wexan.b.txt.ABCDEFGH" differs
    // from that form only by its capitals, and "sub/wexan.b.txt.k3x9a0qz" only by the missing
    // first dot.
    MakeTree(dst, {Entry::File("a.txt", "a", kT0), Entry::File(".wexan.a.txt.k3x9a0qz", "half a copy"),
                   Entry::File("sub/b.txt", "b", kT0), Entry::File("sub/.wexan.b.txt.00000000", "")});
    for (const char* own : lookalikes) {
      MakeTree(dst, {Entry::File(own, "the user's own", kT0)});
      // With deletion on, a lookalike missing from the source would be removed as ordinary
      // surplus. Having it in the source too means that only a mistaken match as a leftover could
      // remove it.
      if (fileDelete) MakeTree(src, {Entry::File(own, "the user's own", kT0)});
    }
    RunOne(Pattern(true, true, fileDelete));
    // An empty body also shows that no lookalike was copied again, which would happen if it had
    // been cleared away first.
    EXPECT_EQ(recorder->Logs(), Framed("P", {}));
    const Snapshot after = TakeSnapshot(dst);
    EXPECT_EQ(after.count(".wexan.a.txt.k3x9a0qz"), 0u);
    EXPECT_EQ(after.count("sub/.wexan.b.txt.00000000"), 0u);
    for (const char* own : lookalikes) {
      EXPECT_EQ(after.count(own), 1u) << own;
    }
  }
}

TEST_F(DestinationSafetyTest, ASourceFileNamedLikeALeftoverIsMirroredLikeAnyOther) {
  // Someone backs up a folder that holds another destination, leftovers and all: what the source
  // holds is the user's, however it is named.
  MakeTree(src, {Entry::File(".wexan.a.txt.k3x9a0qz", "in the source", kT0),
                 Entry::File("sub/.wexan.b.txt.00000000", "in the source too", kT0)});
  // Older by 100 seconds and with other content, so this file must be logged as an update, while
  // the one missing from the destination is logged as an addition.
  MakeTree(dst, {Entry::File("sub/.wexan.b.txt.00000000", "older", kT0 - 100)});
  for (const bool fileDelete : {false, true}) {
    SCOPED_TRACE(fileDelete ? "deleting" : "not deleting");
    RunOne(Pattern(true, true, fileDelete));
    EXPECT_EQ(recorder->Logs(),
              Framed("P", {"追加: .wexan.a.txt.k3x9a0qz", "更新: sub/.wexan.b.txt.00000000"}));
    EXPECT_TRUE(fixture::SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
    // If the clearing of leftovers took these files for its own, they would vanish from the
    // destination and show up as copies again in this second run.
    RunOne(Pattern(true, true, fileDelete));
    EXPECT_EQ(recorder->Logs(), Framed("P", {})) << "a second run is quiet";
    EXPECT_TRUE(fixture::SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
    // Restores the starting state for the next round; otherwise the destination would already
    // match and the expected addition and update would not occur.
    Empty(dst);
    MakeTree(dst, {Entry::File("sub/.wexan.b.txt.00000000", "older", kT0 - 100)});
  }
}

TEST_F(DestinationSafetyTest, ASecondRunOfTheSameDestinationStopsWithoutTouchingIt) {
  struct Case {
    const char* name;
    int heldLock;  // what the other run holds on the destination
    bool dryRun;
    bool busy;
  };
  // The table follows the rules of flock: a shared lock goes with another shared lock, an
  // exclusive one with none. So two previews can work side by side, and every pairing that
  // includes a real run is refused.
  const Case cases[] = {
      {"run beside a run", LOCK_EX, false, true},
      {"preview beside a run", LOCK_EX, true, true},
      {"run beside a preview", LOCK_SH, false, true},
      {"preview beside a preview", LOCK_SH, true, false},
  };
  MakeTree(src, {Entry::File("new.txt", "n")});
  MakeTree(dst, {Entry::File("surplus.txt", "s")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // flock belongs to the open file description, so a lock taken through this separate open
    // conflicts with the run's own even within one process. The descriptor is closed at the end of
    // each round, which frees the destination for the next case and for the run after the loop.
    UniqueFd other(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes a lock that is still held fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(other.Get(), c.heldLock | LOCK_NB), 0);
    const Snapshot before = TakeSnapshot(dst);
    RunOptions options;
    options.dryRun = c.dryRun;
    const RunResult result = RunOne(Pattern(true, true, true), {}, options);
    // This holds for the completed preview as well: it logs the addition and the deletion it would
    // make but leaves the tree as it was.
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst)));
    if (c.busy) {
      EXPECT_EQ(result.outcome, RunOutcome::Stopped);
      EXPECT_EQ(recorder->Logs(), Framed("P", {}, false));
      ASSERT_EQ(recorder->Messages().size(), 1u);
      EXPECT_EQ(recorder->Messages()[0].text,
                dst + " は別の実行中のバックアップが使用しています。このパターンは実行できません");
    } else {
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_EQ(recorder->Logs(), Framed("P", {"追加: new.txt", "削除: surplus.txt"}));
    }
  }
  // Once the other run has ended, the destination is free again.
  EXPECT_EQ(RunOne(Pattern(true, true, true)).outcome, RunOutcome::Completed);
  // The cases left new.txt uncopied, so its presence now comes from this last run.
  EXPECT_EQ(ReadFile(dst + "/new.txt"), "n");
}

TEST_F(DestinationSafetyTest, ASourceFolderReplacedByALinkIsMirroredAsTheLinkAndSettles) {
  // In the source, Docs is a link to the folder Docs-moved, while the destination still has a real
  // folder Docs with the file in it.
  MakeTree(src, {Entry::File("Docs-moved/f.txt", "f", kT0), Entry::Link("Docs", "Docs-moved")});
  MakeTree(dst, {Entry::File("Docs/f.txt", "f", kT0)});
  RunOne(Pattern(true, true, true));
  // The link can only be made once the folder of the same name is gone, so "追加: Docs" comes last,
  // after the file and the folder have been removed. Files under Docs are surplus even though the
  // same path could be reached through the link in the source.
  EXPECT_EQ(recorder->Logs(),
            Framed("P", {"追加: Docs-moved/f.txt", "削除: Docs/f.txt", "Folder削除: Docs", "追加: Docs"}));
  ASSERT_EQ(recorder->Messages().size(), 1u) << recorder->Messages()[0].text;
  EXPECT_TRUE(fixture::SameTree(TakeSnapshot(src), TakeSnapshot(dst)));

  RunOne(Pattern(true, true, true));
  EXPECT_EQ(recorder->Logs(), Framed("P", {})) << "a second run is quiet";
}

TEST_F(DestinationSafetyTest, AReadOnlySurplusTreeOfTheUsersOwnGoesWhole) {
  // Root could delete from these folders whatever their mode, so the test is of value only if the
  // run can be made as another user.
  ASSERT_TRUE(fixture::CanSwitchUser());
  MakeTree(src, {Entry::File("keep", "k", kT0)});
  // Removing an entry needs write permission on the folder that holds it, not on the file. The
  // 0555 set on the folders is thus the real obstacle, and it can be set only after the files have
  // been created.
  MakeTree(dst, {Entry::File("keep", "k", kT0), Entry::File("cache/mod/v1/a.go", "a", 0, 0444),
                 Entry::File("cache/mod/b.go", "b", 0, 0444)});
  ::chmod((dst + "/cache/mod/v1").c_str(), 0555);
  ::chmod((dst + "/cache/mod").c_str(), 0555);
  ::chmod((dst + "/cache").c_str(), 0555);
  // The first round deletes the tree, so a smaller read-only one is built at the end of each round
  // for the next.
  for (const bool subFolder : {false, true}) {
    SCOPED_TRACE(subFolder ? "with subfolders" : "without");
    const std::string out = RunOneAsNobody(Pattern(subFolder, true, true));
    // Only the text from the last "outcome" on is compared; the log lines before it may differ
    // with and without subfolders and are printed on failure.
    EXPECT_EQ(out.substr(out.rfind("outcome")), "outcome " + std::to_string(static_cast<int>(RunOutcome::Completed)))
        << out;
    EXPECT_EQ(TakeSnapshot(dst).count("cache"), 0u) << out;
    MakeTree(dst, {Entry::File("cache/mod/v1/a.go", "a", 0, 0444)});
    ::chmod((dst + "/cache/mod/v1").c_str(), 0555);
    ::chmod((dst + "/cache/mod").c_str(), 0555);
  }
}

TEST_F(DestinationSafetyTest, AReadOnlyFolderOfTheUsersOwnKeepsItsModeAfterADeletionInIt) {
  // As earlier copies with cp -a leave them: opened up for each removal, then closed again.
  ASSERT_TRUE(fixture::CanSwitchUser());
  MakeTree(src, {Entry::File("keep", "k", kT0), Entry::File("ro/keep", "k", kT0), Entry::Folder("ro", kT0)});
  // `ro` loses a file directly and also a whole subfolder, and the destination's root loses a
  // file, so a read-only folder has to be opened more than once and at two levels.
  MakeTree(dst, {Entry::File("keep", "k", kT0), Entry::File("surplus", "s"), Entry::File("ro/keep", "k", kT0),
                 Entry::File("ro/surplus", "s"), Entry::File("ro/gone/g", "g"), Entry::Folder("ro", kT0)});
  // The empty name stands for the destination's root itself, which is made read-only along with
  // `ro`.
  for (const char* folder : {"ro", ""}) ::chmod((dst + "/" + folder).c_str(), 0555);
  const std::string out = RunOneAsNobody(Pattern(true, true, true));
  EXPECT_EQ(out, Joined(Framed(
                     "P", {"削除: surplus", "削除: ro/surplus", "削除: ro/gone/g", "Folder削除: ro/gone"})) +
                     "outcome " + std::to_string(static_cast<int>(RunOutcome::Completed)));
  EXPECT_TRUE(fixture::SameTree(TakeSnapshot(src, {true, false}), TakeSnapshot(dst, {true, false})));
  for (const char* folder : {"ro", ""}) {
    struct stat st {};
    ASSERT_EQ(::stat((dst + "/" + folder).c_str(), &st), 0);
    // The mask drops the file type and keeps all the permission bits, so a write bit left behind
    // by a removal would show.
    EXPECT_EQ(st.st_mode & 07777, 0555u) << (*folder != '\0' ? folder : "the root");
  }
}

TEST_F(DestinationSafetyTest, ASourceThatCannotBeReadAtADeletionStopsTheRemainingDeletions) {
  ASSERT_TRUE(fixture::CanSwitchUser());
  MakeTree(src, {Entry::File("A/keep", "k", kT0)});
  MakeTree(dst, {Entry::File("A/keep", "k", kT0), Entry::File("A/x1", "1"), Entry::File("A/x2", "2"),
                 Entry::File("B/y", "y")});
  // Copied by value into both lambdas; the mode is changed in the child but acts on the shared
  // file system, so the parent has to restore it after the run.
  const std::string locked = src + "/A";
  const std::string out = RunOneAsNobody(Pattern(true, true, true), [locked](Recorder& r) {
    // The source folder becomes unreadable once the walk is over and the first deletion is under way.
    r.OnLog([locked](const QString& line) {
      // This works as nobody because the trees were handed to that user, and an owner may change
      // the mode of its own folder.
      if (line == QStringLiteral("削除: A/x1")) ::chmod(locked.c_str(), 0);
    });
  });
  ::chmod(locked.c_str(), 0755);
  // No line names A/x2 or B/y, and the outcome is still Completed: the unreadable folder is
  // reported and the deletions end without aborting the run.
  EXPECT_EQ(out, Joined(Framed("P", {"削除: A/x1", "読み取れないフォルダ: " + src + "/A"})) + "outcome " +
                     std::to_string(static_cast<int>(RunOutcome::Completed)));
  const Snapshot after = TakeSnapshot(dst);
  EXPECT_EQ(after.count("A/x2"), 1u);
  // B lies outside the unreadable folder, yet its file stays too, which shows that the remaining
  // deletions stop as a whole and not just those under A.
  EXPECT_EQ(after.count("B/y"), 1u);
}

}  // namespace

TEST_F(DestinationSafetyTest, AnotherFileSystemMountedInASurplusFolderIsLeftWholeAndReported) {
  // Surplus folders: `top`, on which a tmpfs is mounted, and `sur`, which holds one (`sur/m`)
  // beside entries of the destination's own file system. Those go; the mounts stay as they were.
  ASSERT_EQ(::geteuid(), 0u) << "mounting a tmpfs needs root";
  const std::string history = tmp / "history";
  struct Case {
    const char* name;
    bool subFolder;
    bool history;
    Strings body;
  };
  // The files go first, then the folders in descending order: `top`, `sur/sub`, `sur/m`. `sur`
  // itself gets no line, as it still holds the mount. Without subfolders the walk does not list
  // sur/sub/b.txt, so it goes with its folder and has no line of its own.
  const Case cases[] = {
      {"deleted, with subfolders",
       true,
       false,
       {"削除: sur/a.txt", "削除: sur/sub/b.txt", "削除できませんでした: top", "Folder削除: sur/sub",
        "削除できませんでした: sur/m"}},
      {"deleted, without subfolders",
       false,
       false,
       {"削除: sur/a.txt", "削除できませんでした: top", "Folder削除: sur/sub", "削除できませんでした: sur/m"}},
      {"moved into the history, with subfolders",
       true,
       true,
       {"履歴へ移動: sur/a.txt", "履歴へ移動: sur/sub/b.txt", "履歴へ移動できませんでした: top", "Folder履歴へ移動: sur/sub",
        "履歴へ移動できませんでした: sur/m"}},
      {"moved into the history, without subfolders",
       false,
       true,
       {"履歴へ移動: sur/a.txt", "履歴へ移動できませんでした: top", "Folder履歴へ移動: sur/sub",
        "履歴へ移動できませんでした: sur/m"}},
  };
  MakeTree(src, {Entry::File("keep.txt", "k", kT0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty(dst);
    Empty(history);
    // `sur/m` and `top` are made as plain empty folders first, because a mount needs an existing
    // folder to sit on.
    MakeTree(dst, {Entry::File("keep.txt", "k", kT0), Entry::File("sur/a.txt", "a"),
                   Entry::File("sur/sub/b.txt", "b"), Entry::Folder("sur/m"), Entry::Folder("top")});
    // Unmounted when the case ends, however it ends.
    const fixture::TmpfsMount nested(dst + "/sur/m");
    // Both mounts are released at the end of the round, before the next one empties the
    // destination; a remove_all with them still in place would reach into the mounted file
    // systems.
    const fixture::TmpfsMount top(dst + "/top");
    ASSERT_TRUE(nested.Mounted()) << nested.Error();
    ASSERT_TRUE(top.Mounted()) << top.Error();
    // Made after mounting, so these files are on the tmpfs and not in the folders beneath it.
    MakeTree(dst, {Entry::File("sur/m/m.txt", "m"), Entry::File("sur/m/deep/d.txt", "d"),
                   Entry::File("top/t.txt", "t")});
    const Snapshot nestedBefore = TakeSnapshot(dst + "/sur/m");
    const Snapshot topBefore = TakeSnapshot(dst + "/top");

    const PatternSpec pattern = Pattern(c.subFolder, true, true);
    // The pattern is written first and the history folder is then set in that same file, so the
    // order matters. This is also why the test builds the recorder and options by hand.
    runtest::WriteSettings(ini, {pattern});
    if (c.history)
      DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(history));
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    // One "yes" for each of the two mounts, so that the run goes on past both failures and reaches
    // its end.
    recorder->Answer(Answer::Yes);
    recorder->Answer(Answer::Yes);
    RunOptions options;
    options.settingsFile = QString::fromStdString(ini);
    const RunResult result = RunBackup(*recorder, options);

    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 2);
    EXPECT_EQ(recorder->Logs(), Framed("P", c.body));
    const std::string question = c.history ? "履歴への移動に失敗しました。処理を継続しますか？\r別のファイル"
                                             "システムがマウントされているため履歴へ移動しません: "
                                           : "削除に失敗しました。処理を継続しますか？\r別のファイルシステム"
                                             "がマウントされているため削除しません: ";
    // Two questions, one for each mount, then the summary of the failures and the completion
    // message, in that order.
    ASSERT_EQ(recorder->Messages().size(), 4u);
    EXPECT_EQ(recorder->Messages()[0].text, question + dst + "/top");
    EXPECT_EQ(recorder->Messages()[1].text, question + dst + "/sur/m");
    EXPECT_EQ(recorder->Messages()[2].text,
              c.history ? "次の項目は失敗しました (履歴への移動 2 件)\n履歴へ移動できませんでした: top\n"
                          "履歴へ移動できませんでした: sur/m"
                        : "次の項目は失敗しました (削除 2 件)\n削除できませんでした: top\n削除できませんでした: sur/m");
    EXPECT_EQ(recorder->Messages()[3].text, "完了しました");
    EXPECT_TRUE(fixture::SameTree(nestedBefore, TakeSnapshot(dst + "/sur/m")));
    EXPECT_TRUE(fixture::SameTree(topBefore, TakeSnapshot(dst + "/top")));
    Strings left;
    for (const auto& [path, node] : TakeSnapshot(dst, {false, false})) {
      // What is inside the mounts was compared above; here only the destination's own entries
      // count. `sur` remains because it holds the mount point `sur/m`.
      if (!path.starts_with("sur/m/") && !path.starts_with("top/")) left.push_back(path);
    }
    EXPECT_EQ(left, (Strings{"keep.txt", "sur", "sur/m", "top"}));
    if (c.history) {
      Strings kept;
      for (const auto& [path, node] : TakeSnapshot(history, {false, false})) kept.push_back(path);
      ASSERT_FALSE(kept.empty());
      // The name of the run's folder in the history is not known beforehand, so it is taken from
      // the first path. The ".1.txt" file beside it sorts ahead of the folder's contents, because
      // '.' comes before '/'.
      const std::string run = kept.front() + "/";
      EXPECT_EQ(kept, (Strings{kept.front(), kept.front() + ".1.txt", run + "sur", run + "sur/a.txt", run + "sur/sub",
                               run + "sur/sub/b.txt"}));
    }
  }
}
