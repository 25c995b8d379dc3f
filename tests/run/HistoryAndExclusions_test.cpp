// The backup run with the advanced settings of a pattern, over real temporary trees: the history
// folder receiving what is replaced or deleted (with its old bytes and times, so that copying it
// back gives the old tree), a history folder inside the destination left alone, one inside the
// source refused, old run folders removed, the preview and the deletion guard; the exclusion
// patterns in each of their forms; and a pattern whose keys are empty running as one without them.
#include <sys/stat.h>

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fixture::TempDir;
using runtest::PatternSpec;
using runtest::Recorder;
using Strings = std::vector<std::string>;

// The log lines between the start and end lines of a one-pattern run.
Strings Body(Strings logs) {
  // Fewer than two lines are returned as they are: with one line, begin() + 1 would already lie
  // past end() - 1. A line logged after the pattern's end line would take the place of the end
  // line here, so the tests of the removal of old runs read Logs() itself.
  if (logs.size() >= 2) logs = Strings(logs.begin() + 1, logs.end() - 1);
  return logs;
}

std::string ReadText(const std::string& path) { return ReadFile(path); }

// lstat does not follow a link, so a link whose target is gone still counts as existing. Every
// failure of the call reads as absent, a missing permission on a parent folder too.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The folders directly in `path`.
Strings FoldersIn(const std::string& path) {
  Strings names;
  // The snapshot covers the whole tree with paths relative to `path`; a path without a slash is an
  // entry of the top level.
  for (const auto& [relative, node] : TakeSnapshot(path, {false, false})) {
    if (node.kind == 'd' && relative.find('/') == std::string::npos) names.push_back(relative);
  }
  return names;
}

// Every entry directly in `path`, files and folders.
Strings NamesIn(const std::string& path) {
  Strings names;
  // Callers compare the result with a sorted list, so the names must come out of the snapshot in
  // ascending order; nothing is sorted here.
  for (const auto& [relative, node] : TakeSnapshot(path, {false, false})) {
    if (relative.find('/') == std::string::npos) names.push_back(relative);
  }
  return names;
}

// Each test gets its own temporary tree with an empty source and destination. The history folder
// is deliberately not made by SetUp: a test makes it itself or leaves that to the run. Run writes
// the settings, runs the backup and leaves what was logged and asked in `recorder`, where the
// checks look for it.
class AdvancedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }

  // Runs the one pattern with the advanced settings given (none written when `keys` is false).
  RunResult Run(const QString& history, int days, const QStringList& exclude, bool keys = true,
                RunOptions options = {}, bool subFolder = true, bool fileDelete = true,
                const std::function<void(Recorder&)>& script = {}) {
    const PatternSpec pattern{"1", "P", src, dst, subFolder, true, fileDelete};
    runtest::WriteSettings(ini, {pattern});
    // Without `keys` the section has no advanced key at all. With it, a null history and an empty
    // list are still written, as empty keys; the last test of the file depends on that difference.
    if (keys) {
      DRAVU_IniFile store(QString::fromStdString(ini));
      store.SetExcludePatterns("1", exclude);
      store.SetHistoryFolder("1", history);
      store.SetHistoryDays("1", days);
    }
    // Every call replaces the recorder, so logs and messages are those of the latest run. A test
    // that compares two runs has to copy the first one's logs before it calls Run again.
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    // Answers and log hooks have to be in place before RunBackup starts, as it asks its questions
    // while it runs.
    if (script) script(*recorder);
    options.settingsFile = QString::fromStdString(ini);
    return RunBackup(*recorder, options);
  }
  QString History() const { return QString::fromStdString(history); }
  // The one run folder of the history (fails when there is not exactly one).
  std::string RunFolder(const std::string& root) const {
    const Strings runs = FoldersIn(root);
    // A fatal assertion cannot be used in a function that returns a value, so the count is only
    // expected and an empty history gives an empty string instead of a call of front() on nothing.
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? std::string() : root + "/" + runs.front();
  }

  // `tmp` has to stay the first member: members are initialised in the order of their declaration,
  // and the paths below are built from it.
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  const std::string ini = tmp / "wexan.ini";
  std::unique_ptr<Recorder> recorder;
};

// Against kDestination this gives one case of each kind: the report is to be updated (same length,
// other bytes, 100 seconds newer), same.txt is to be left alone, and added.txt is to be added.
const std::vector<Entry> kSource = {
    Entry::File("docs/report.odt", "new report", kT0 + 100),
    Entry::File("same.txt", "same", kT0),
    Entry::File("added.txt", "added", kT0),
};
// The folders come after their contents, the inner one before the outer one, because making an
// entry in a folder changes that folder's time. The differing times and the mode 0640 would show
// an item that reached the history with the wrong ones.
const std::vector<Entry> kDestination = {
    Entry::File("docs/report.odt", "old report", kT0, 0640),
    Entry::File("same.txt", "same", kT0),
    Entry::File("deleted.txt", "deleted", kT0 + 5),
    Entry::File("old/inner/x.txt", "x", kT0 + 7),
    Entry::Folder("old/inner", kT0 + 8),
    Entry::Folder("old", kT0 + 9),
};

TEST_F(AdvancedRunTest, AReplacedFileThatCannotGoIntoTheHistoryStaysAndIsNoUpdateAfterYes) {
  // The history is a file system of its own with no room left: the record cannot take the line
  // that names the move, and the old version of f cannot be copied there. Yes goes on without the
  // update, which would replace what the history lacks.
  ASSERT_EQ(::geteuid(), 0u) << "mounting a tmpfs needs root";
  const fixture::TmpfsMount full(history, "mode=0755", 1);
  ASSERT_TRUE(full.Mounted()) << full.Error();
  {
    std::FILE* filler = std::fopen((history + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(64 * 1024, 'x');
    // fwrite alone may report success while the bytes are still in the stdio buffer, so each block
    // is flushed at once. The loop ends at the first block the full file system does not take.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  // The source version is 100 seconds newer and has other bytes, so f is due for an update, and
  // its old version of 100000 bytes would have to fit into the full history first.
  MakeTree(src, {Entry::File("f", std::string(100000, 'n'), kT0 + 100)});
  MakeTree(dst, {Entry::File("f", std::string(100000, 'o'), kT0)});
  const RunResult result =
      Run(History(), 30, {}, true, {}, true, false, [](Recorder& r) {
        // One answer for each question expected: the first for the record, the second for the
        // move.
        r.Answer(BackupWindow::Answer::Yes);
        r.Answer(BackupWindow::Answer::Yes);
      });
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  // The record and the move are the two failures. The update that is not tried after them is not a
  // third one.
  EXPECT_EQ(result.failures, 2);
  std::size_t questions = 0;
  // The comparison adds 1 for each message with the Yes and No buttons. Other messages are passed
  // over, which is why the total number of messages is checked only from below.
  for (const Recorder::Message& m : recorder->Messages()) questions += m.buttons == BackupWindow::Buttons::YesNo;
  EXPECT_EQ(questions, 2u);
  ASSERT_GE(recorder->Messages().size(), 2u);
  // rfind with position 0 can match only at the start, so this is a test of the prefix. The text
  // after the carriage return, which tells of the error, is left open.
  EXPECT_EQ(recorder->Messages()[0].text.rfind("履歴の記録の書き込みに失敗しました。処理を継続しますか？\r", 0), 0u)
      << recorder->Messages()[0].text;
  EXPECT_EQ(recorder->Messages()[1].text.rfind("履歴への移動に失敗しました。処理を継続しますか？\r", 0), 0u)
      << recorder->Messages()[1].text;
  const Strings body = Body(recorder->Logs());
  ASSERT_EQ(body.size(), 2u);
  EXPECT_TRUE(body[0].starts_with("履歴の記録を書き込めませんでした: " + history + "/")) << body[0];
  EXPECT_EQ(body[1], "履歴へ移動できませんでした: f");
  EXPECT_EQ(recorder->Summaries(),
            (Strings{"失敗 2 件、コピー 0 件 (0 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 <d>"}));
  EXPECT_EQ(ReadFile(dst + "/f"), std::string(100000, 'o'));
}

TEST_F(AdvancedRunTest, ReplacedAndDeletedItemsAreInTheHistoryAndCopyingThemBackGivesTheOldTree) {
  MakeTree(src, kSource);
  MakeTree(dst, kDestination);
  const Snapshot before = TakeSnapshot(dst, {false, true});
  // A second of slack is taken off here and another one in the comparison below, as the folder
  // name holds whole seconds: a run started at 03:15:00.900 is named 031500, which reads back as
  // 0.9 seconds before its real start.
  const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
  const RunResult result = Run(History(), 30, {});
  ASSERT_EQ(result.outcome, RunOutcome::Completed);

  // No run folder is old enough to go: nothing is said of them after the pattern's end line.
  const Strings logs = recorder->Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(logs.back().starts_with("◆◆◆ ")) << logs.back();
  // The order is part of what is checked. The move of the old report comes before the update that
  // replaces it, deletions come after the additions and updates, and a folder goes after its
  // contents: x.txt, then old/inner, then old. same.txt gives no line.
  EXPECT_EQ(Body(logs), (Strings{"追加: added.txt", "履歴へ移動: docs/report.odt", "更新: docs/report.odt",
                                 "履歴へ移動: deleted.txt", "履歴へ移動: old/inner/x.txt",
                                 "Folder履歴へ移動: old/inner", "Folder履歴へ移動: old"}));
  // The run folder is named after the run's start.
  const std::string run = RunFolder(history);
  // The length of the history path plus one for the slash is cut off, which leaves the bare folder
  // name to be parsed.
  const QDateTime named =
      QDateTime::fromString(QString::fromStdString(run.substr(history.size() + 1)), "yyyy-MM-dd HHmmss");
  EXPECT_TRUE(named.isValid());
  EXPECT_GE(named, start.addSecs(-1));
  EXPECT_LE(named, QDateTime::currentDateTime());

  const Snapshot kept = TakeSnapshot(run, {false, true});
  // Whole nodes are compared, not just the bytes, so a move that lost the mode or the time of a
  // file would fail here.
  EXPECT_EQ(kept.at("docs/report.odt"), before.at("docs/report.odt"));
  EXPECT_EQ(kept.at("deleted.txt"), before.at("deleted.txt"));
  EXPECT_EQ(kept.at("old/inner/x.txt"), before.at("old/inner/x.txt"));
  EXPECT_EQ(kept.count("same.txt"), 0u);

  // A restore: what the run added removed, what the history holds copied back over the mirror.
  ASSERT_EQ(::unlink((dst + "/added.txt").c_str()), 0);
  // Files alone are put back; the folders they need are made along with them. The time given to
  // Entry::File is a placeholder, because the exact one is set right after, split into seconds and
  // nanoseconds: 5000000007 ns becomes 5 s and 7 ns.
  for (const auto& [path, node] : kept) {
    if (node.kind != 'f') continue;
    MakeTree(dst, {Entry::File(path, node.content, 0, node.mode)});
    fixture::SetMTime(dst + "/" + path, node.mtimeNs / 1000000000, node.mtimeNs % 1000000000);
  }
  EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst, {false, true})));
}

TEST_F(AdvancedRunTest, AHistoryFolderInsideTheDestinationIsNeverTouchedByTheMirror) {
  MakeTree(src, kSource);
  MakeTree(dst, kDestination);
  // The source has no .history, so for a plain mirror this folder would be surplus and would be
  // deleted, or moved into itself.
  MakeTree(dst, {Entry::File(".history/2000-01-01 000000/kept.txt", "k", kT0),
                 Entry::File(".history/loose", "l")});
  const std::string inside = dst + "/.history";
  const Snapshot before = TakeSnapshot(inside);
  // With 0 days no run folder is removed for its age, so the one of the year 2000 has to survive
  // the run as well.
  ASSERT_EQ(Run(QString::fromStdString(inside), 0, {}).outcome, RunOutcome::Completed);

  for (const std::string& line : recorder->Logs()) {
    EXPECT_EQ(line.find(".history"), std::string::npos) << line;
  }
  Snapshot after = TakeSnapshot(inside);
  // Only the run's own folder and its record came: the old one, and the loose file, are as they
  // were.
  Strings runs = FoldersIn(inside);
  ASSERT_EQ(runs.size(), 2u);
  for (const std::string& name : runs) {
    if (name == "2000-01-01 000000") continue;
    // The record is named after the run folder and the pattern's key, here 1. erase returns the
    // number of entries removed, so this also checks that the record is there.
    EXPECT_EQ(after.erase(name + ".1.txt"), 1u);
    for (auto it = after.begin(); it != after.end();) {
      // erase gives the iterator after the removed entry, so the loop advances only when it keeps
      // one. The slash in the prefix limits the match to what lies inside the run's folder,
      // leaving names that merely begin alike.
      it = it->first == name || it->first.starts_with(name + "/") ? after.erase(it) : std::next(it);
    }
  }
  EXPECT_TRUE(fixture::SameTree(before, after));
  EXPECT_EQ(ReadFile(dst + "/docs/report.odt"), "new report");
}

TEST_F(AdvancedRunTest, AHistoryFolderInsideTheSourceOrHoldingTheDestinationIsRefused) {
  MakeTree(src, kSource);
  MakeTree(dst, kDestination);
  const Snapshot before = TakeSnapshot(dst);
  struct Case {
    std::string folder;
    std::string message;
  };
  // The two sides have opposite rules. A history may not be the source or lie inside it, and it
  // may not be the destination or hold it; inside the destination is allowed, as the test above
  // shows. The last folder holds both trees, and the message names the destination.
  const Case cases[] = {
      {src + "/hist", "履歴フォルダ " + src + "/hist は " + src +
                          " と同じか、その中にあるフォルダです。このパターンは実行できません"},
      {src, "履歴フォルダ " + src + " は " + src +
                " と同じか、その中にあるフォルダです。このパターンは実行できません"},
      {dst, "履歴フォルダ " + dst + " は " + dst +
                " と同じか、それを含むフォルダです。このパターンは実行できません"},
      {tmp.path(), "履歴フォルダ " + tmp.path() + " は " + dst +
                       " と同じか、それを含むフォルダです。このパターンは実行できません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(Run(QString::fromStdString(c.folder), 30, {}).outcome, RunOutcome::Stopped);
    ASSERT_EQ(recorder->Messages().size(), 1u);
    EXPECT_EQ(recorder->Messages()[0].text, c.message);
    EXPECT_EQ(recorder->Logs().size(), 1u) << "only the start line";
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst)));
    // Checked for every case, although only the first names this folder: a refused pattern must
    // not have made its history folder before it was refused.
    EXPECT_FALSE(Exists(src + "/hist"));
  }
}

TEST_F(AdvancedRunTest, RetentionRemovesOnlyRunFoldersOlderThanTheDaysKeptAndTheirRecords) {
  // The runs change nothing, so that they add no run folder of their own.
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  // The names are computed once, before the cases, so that all rounds speak of the same folders.
  // Ages of 2 and 40 days lie well away from the limits of 1 and 30, so the time the test takes
  // cannot tip a case.
  const std::string recent =
      QDateTime::currentDateTime().addDays(-2).toString("yyyy-MM-dd HHmmss").toStdString();
  const std::string old = QDateTime::currentDateTime().addDays(-40).toString("yyyy-MM-dd HHmmss").toStdString();
  struct Case {
    int days;
    Strings left;
    std::string logged;  // empty: no line
  };
  // These have to survive every case. There is no month 13, so the first two do not count as a run
  // folder and its record however much they look like them.
  const Strings others = {"2020-13-01 000000", "2020-13-01 000000.1.txt", "notes", "notes.txt"};
  const auto with = [&others](Strings names) {
    names.insert(names.end(), others.begin(), others.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The number logged counts folders, not records. With 30 days the folders of 2020 and of 40 days
  // ago go, which makes 2; the 2019 record without a folder goes too but is not counted. With 0
  // days nothing goes. With 1 day the folder of 2 days ago goes as well, which makes 3.
  const Case cases[] = {
      {30, with({recent, recent + ".1.txt"}), "古い履歴を削除: 2 件 (" + history + ")"},
      {0,
       with({"2019-06-01 000000.1.txt", "2020-01-01 000000", "2020-01-01 000000.1.txt", old, old + ".1.txt",
             old + ".%E5%86%99.txt", recent, recent + ".1.txt"}),
       ""},
      {1, with({}), "古い履歴を削除: 3 件 (" + history + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    // Run folders with the records of their patterns (one pattern's folder gone already), and what
    // only looks like them.
    MakeTree(history, {Entry::File("2020-01-01 000000/a.txt", "1"), Entry::File("2020-01-01 000000.1.txt", "r"),
                       Entry::File("2019-06-01 000000.1.txt", "r"), Entry::File(old + "/a.txt", "2"),
                       Entry::File(old + ".1.txt", "r"), Entry::File(old + ".%E5%86%99.txt", "r"),
                       Entry::File(recent + "/a.txt", "3"), Entry::File(recent + ".1.txt", "r"),
                       Entry::File("notes/n.txt", "n"), Entry::File("notes.txt", "n"),
                       Entry::Folder("2020-13-01 000000"), Entry::File("2020-13-01 000000.1.txt", "n")});
    // The second run finds nothing old left to remove and says nothing of it.
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      ASSERT_EQ(Run(History(), c.days, {}).outcome, RunOutcome::Completed);
      EXPECT_EQ(NamesIn(history), c.left);
      // The full log is needed here, because the line about old runs comes after the pattern's end
      // line and Body would cut it off.
      const Strings body = recorder->Logs();
      const long lines = std::count_if(body.begin(), body.end(),
                                       [](const std::string& l) { return l.starts_with("古い履歴"); });
      // A run that removes nothing has the pattern's end line as its last one; this holds for 0
      // days and for every second run.
      if (c.logged.empty() || run == 2) {
        EXPECT_EQ(lines, 0);
        EXPECT_TRUE(body.back().starts_with("◆◆◆ ")) << body.back();
      } else {
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(body.back(), c.logged);
      }
    }
  }
}

TEST_F(AdvancedRunTest, AnOldRunFolderThatCannotBeRemovedIsAskedAboutAndCountedAndKeepsItsRecord) {
  // Another file system mounted in the older of two old run folders: it cannot go. はい goes on to
  // the next and counts the failure; いいえ ends the run there.
  ASSERT_EQ(::geteuid(), 0u) << "mounting a tmpfs needs root";
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  const std::string older =
      QDateTime::currentDateTime().addDays(-50).toString("yyyy-MM-dd HHmmss").toStdString();
  const std::string old =
      QDateTime::currentDateTime().addDays(-40).toString("yyyy-MM-dd HHmmss").toStdString();
  const std::string mountPoint = history + "/" + older + "/m";
  // The older folder is tried first. After Yes the run goes on and removes the newer one, so only
  // the older one and its record are left. After No the newer one is never reached, so both
  // folders and both records remain.
  const struct {
    BackupWindow::Answer answer;
    RunOutcome outcome;
    Strings left;
  } cases[] = {
      {BackupWindow::Answer::Yes, RunOutcome::Completed, {older, older + ".1.txt"}},
      {BackupWindow::Answer::No, RunOutcome::Aborted, {old, old + ".1.txt", older, older + ".1.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer == BackupWindow::Answer::Yes ? "はい" : "いいえ");
    MakeTree(history, {Entry::File(older + "/a.txt", "1"), Entry::File(older + ".1.txt", "r"),
                       Entry::Folder(older + "/m"), Entry::File(old + "/a.txt", "2"),
                       Entry::File(old + ".1.txt", "r")});
    // Declared inside the loop, after the tree is made, so that each case mounts its own file
    // system on a folder that already exists.
    const fixture::TmpfsMount mounted(mountPoint);
    ASSERT_TRUE(mounted.Mounted()) << mounted.Error();
    const RunResult result = [&] {
      const PatternSpec pattern{"1", "P", src, dst, true, true, true};
      runtest::WriteSettings(ini, {pattern});
      DRAVU_IniFile store(QString::fromStdString(ini));
      store.SetHistoryFolder("1", History());
      store.SetHistoryDays("1", 30);
      recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
      recorder->Answer(c.answer);
      RunOptions options;
      options.settingsFile = QString::fromStdString(ini);
      return RunBackup(*recorder, options);
    }();
    EXPECT_EQ(result.outcome, c.outcome);
    // The failure that ends the run by No is not counted; it shows in the outcome instead.
    EXPECT_EQ(result.failures, c.outcome == RunOutcome::Completed ? 1 : 0)
        << "a failure passed over is counted";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(history))
      left.push_back(entry.path().filename());
    // A directory iterator gives its entries in no particular order, so both lists are sorted
    // before they are compared.
    std::sort(left.begin(), left.end());
    Strings expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    const std::string refused = "別のファイルシステムがマウントされているため削除しません: " + mountPoint;
    ASSERT_FALSE(recorder->Messages().empty());
    EXPECT_EQ(recorder->Messages()[0].text, "削除に失敗しました。処理を継続しますか？\r" + refused);
    const Strings logs = recorder->Logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "削除できませんでした: " + history + "/" + older),
              logs.end());
    // After Yes three messages follow one another: the question, the list of what failed and the
    // completion. The log counts 1 folder removed, not 2, as the mounted one stayed. An aborted
    // run shows nothing after its question.
    if (c.outcome == RunOutcome::Completed) {
      EXPECT_EQ(logs.back(), "古い履歴を削除: 1 件 (" + history + ")");
      ASSERT_EQ(recorder->Messages().size(), 3u);
      EXPECT_EQ(recorder->Messages()[1].text,
                "次の項目は失敗しました (削除 1 件)\n削除できませんでした: " + history + "/" + older);
      EXPECT_EQ(recorder->Messages()[2].text, "完了しました");
    } else {
      EXPECT_EQ(recorder->Messages().size(), 1u);
    }
  }
}

TEST_F(AdvancedRunTest, AHistoryFolderThatCannotBeReadWhenOldRunsAreRemovedIsSaidAndKeepsThem) {
  // As a user whom permission bits stop: the history folder loses its read permission as the
  // pattern ends, before the old runs are removed.
  ASSERT_TRUE(fixture::CanSwitchUser()) << "needs root to run as an unprivileged user";
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  const std::string old =
      QDateTime::currentDateTime().addDays(-40).toString("yyyy-MM-dd HHmmss").toStdString();
  MakeTree(history, {Entry::File(old + "/a.txt", "1"), Entry::File(old + ".1.txt", "r")});
  const PatternSpec pattern{"1", "P", src, dst, true, true, true};
  runtest::WriteSettings(ini, {pattern});
  DRAVU_IniFile store(QString::fromStdString(ini));
  store.SetHistoryFolder("1", History());
  store.SetHistoryDays("1", 30);
  ::chmod(tmp.path().c_str(), 0755);
  // The user has to own the tree: only an owner or root may change the mode of a folder, and the
  // log hook below does that during the run.
  fixture::ChownTree(tmp.path());
  // What comes back from the other user's run is one string, so the outcome, the unreadable
  // folders and the log are written into a text that is checked afterwards.
  const std::string seen = fixture::RunAsUser([&] {
    Recorder r(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    r.OnLog([&](const QString& line) {
      // 0311 leaves the owner write and search permission but no read permission: the folder
      // cannot be listed, while a path inside it can still be reached. The pattern's own work is
      // over when its end line is logged, so only the removal of old runs meets this.
      if (line.contains(" End : ")) ::chmod(history.c_str(), 0311);
    });
    RunOptions options;
    options.settingsFile = QString::fromStdString(ini);
    const RunResult result = RunBackup(r, options);
    std::string out = "outcome " + std::to_string(static_cast<int>(result.outcome)) + "\n";
    for (const QString& folder : result.unreadable) out += "unreadable " + folder.toStdString() + "\n";
    for (const std::string& line : r.Logs()) out += line + "\n";
    return out;
  });
  ::chmod(history.c_str(), 0755);
  EXPECT_EQ(seen.rfind("outcome " + std::to_string(static_cast<int>(RunOutcome::Completed)) +
                           "\nunreadable " + history + "\n",
                       0),
            0u)
      << seen;
  EXPECT_NE(seen.find("\n読み取れないフォルダ: " + history + "\n"), std::string::npos) << seen;
  EXPECT_TRUE(Exists(history + "/" + old + "/a.txt"));
  EXPECT_TRUE(Exists(history + "/" + old + ".1.txt"));
}

TEST_F(AdvancedRunTest, APreviewShowsTheMovesAndChangesNothing) {
  // Nothing goes: no run folder older than the days kept, no leftover of an interrupted copy.
  const std::string old =
      QDateTime::currentDateTime().addDays(-40).toString("yyyy-MM-dd HHmmss").toStdString();
  const std::vector<Entry> leftovers = {Entry::File(".wexan.same.txt.k3x9a0qz", "half a copy"),
                                        Entry::File("docs/.wexan.report.odt.00000000", "")};
  // The first round shows that a preview does not make the history folder, the second that it
  // leaves existing run folders alone, though both are older than the 30 days kept.
  for (const bool historyExists : {false, true}) {
    SCOPED_TRACE(historyExists ? "history with old runs" : "no history yet");
    std::filesystem::remove_all(dst);
    std::filesystem::remove_all(history);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, kSource);
    MakeTree(dst, kDestination);
    MakeTree(dst, leftovers);
    if (historyExists) {
      ::mkdir(history.c_str(), 0755);
      MakeTree(history, {Entry::File("2020-01-01 000000/a.txt", "1"), Entry::File(old + "/a.txt", "2")});
    }
    const Snapshot before = TakeSnapshot(dst);
    // There is nothing to take a snapshot of while the history folder is missing, so an empty one
    // stands in; it is compared only when the folder exists.
    const Snapshot historyBefore = historyExists ? TakeSnapshot(history) : Snapshot();
    RunOptions preview;
    preview.dryRun = true;
    ASSERT_EQ(Run(History(), 30, {}, true, preview).outcome, RunOutcome::Completed);
    const Strings body = Body(recorder->Logs());
    // The preview has to log a replaced file and a surplus folder in the same words as a real run
    // does.
    EXPECT_NE(std::find(body.begin(), body.end(), "履歴へ移動: docs/report.odt"), body.end());
    EXPECT_NE(std::find(body.begin(), body.end(), "Folder履歴へ移動: old"), body.end());
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst)));
    EXPECT_EQ(Exists(history), historyExists);
    if (historyExists) {
      EXPECT_TRUE(fixture::SameTree(historyBefore, TakeSnapshot(history)));
    }
  }
}

TEST_F(AdvancedRunTest, TheDeletionLimitCountsTheMovesOfReplacedFiles) {
  MakeTree(src, {Entry::File("a.txt", "new a", kT0 + 100), Entry::File("b.txt", "new b", kT0 + 100)});
  MakeTree(dst, {Entry::File("a.txt", "old", kT0), Entry::File("b.txt", "old", kT0)});
  const Snapshot before = TakeSnapshot(dst);
  struct Case {
    int limit;
    RunOutcome outcome;
  };
  // Nothing is surplus here, so the 2 items counted are both moves of replaced files. A limit of 1
  // is exceeded and stops the run; a limit of 2 is reached but not exceeded, so the run completes.
  // The preview keeps the trees as they are for the second case.
  for (const Case& c : {Case{1, RunOutcome::DeleteLimit}, Case{2, RunOutcome::Completed}}) {
    SCOPED_TRACE(c.limit);
    RunOptions options;
    options.maxDelete = c.limit;
    options.dryRun = true;
    EXPECT_EQ(Run(History(), 30, {}, true, options).outcome, c.outcome);
    if (c.outcome == RunOutcome::DeleteLimit) {
      ASSERT_FALSE(recorder->Messages().empty());
      EXPECT_EQ(recorder->Messages()[0].text,
                "削除する項目が 2 件 (ファイル 2 件、フォルダ 0 件) あり、上限の 1 件を超えるため、" + dst +
                    " からは何も削除しませんでした");
      EXPECT_EQ(recorder->Logs(), Strings{"◆◆◆ P ◆◆◆ Start : <t>"}) << "nothing was done";
    }
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dst)));
  }
}

TEST_F(AdvancedRunTest, ExcludedItemsAreNeitherCopiedNorDeletedNorCountedNorLogged) {
  MakeTree(src, {
                    Entry::File("keep.txt", "k", kT0),
                    Entry::File("a.tmp", "t", kT0),
                    Entry::File("deep/b.tmp", "t", kT0),
                    Entry::File("~$lock.docx", "l", kT0),
                    Entry::File("app/node_modules/m.js", "m", kT0),
                    Entry::File("node_modules", "a file of that name is no folder", kT0),
                    Entry::File("cache/c.bin", "c", kT0),
                    Entry::File("sub/cache/kept.bin", "s", kT0),
                    Entry::File("docs/x/y/z.bak", "z", kT0),
                    Entry::File("docs/z.bak", "z", kT0),
                    Entry::File("other.bak", "o", kT0),
                });
  // Each entry marked protected has no counterpart in the source and would be surplus without the
  // patterns. The folder cache is listed after its file so that its time of kT0 + 50 is not
  // changed again by making that file.
  MakeTree(dst, {
                    Entry::File("surplus.tmp", "protected", kT0),
                    Entry::File("cache/old.bin", "protected", kT0),
                    Entry::Folder("cache", kT0 + 50),
                    Entry::File("gone/keep.tmp", "protected", kT0),
                    Entry::File("gone/drop.txt", "d", kT0),
                    Entry::File("app/node_modules/stale.js", "protected", kT0),
                });
  ::chmod((src + "/cache").c_str(), 0);  // never descended: an unreadable excluded folder is no matter
  const RunResult result = Run(QString(), 30, {"*.tmp", "~$*", "node_modules/", "/cache/", "docs/**/*.bak"});
  ::chmod((src + "/cache").c_str(), 0755);
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_FALSE(result.HasFailures());

  Strings body = Body(recorder->Logs());
  std::sort(body.begin(), body.end());
  EXPECT_EQ(body, (Strings{"削除: gone/drop.txt", "追加: keep.txt", "追加: node_modules", "追加: other.bak",
                           "追加: sub/cache/kept.bin"}));
  const Strings statuses = recorder->Statuses();
  // The four are keep.txt, node_modules, other.bak and sub/cache/kept.bin. The excluded files are
  // not in the total, nor is the deleted gone/drop.txt.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "0/4"), statuses.end())
      << "only what is compared counts";

  EXPECT_EQ(ReadFile(dst + "/surplus.tmp"), "protected");
  EXPECT_EQ(ReadFile(dst + "/cache/old.bin"), "protected");
  EXPECT_EQ(fixture::MTimeNs(dst + "/cache"), (kT0 + 50) * 1000000000LL)
      << "an excluded folder is not re-timed";
  EXPECT_EQ(ReadFile(dst + "/gone/keep.tmp"), "protected")
      << "a surplus folder holding an excluded file stays";
  EXPECT_FALSE(Exists(dst + "/gone/drop.txt"));
  EXPECT_EQ(ReadFile(dst + "/app/node_modules/stale.js"), "protected");
  for (const char* absent : {"a.tmp", "deep/b.tmp", "~$lock.docx", "app/node_modules/m.js", "cache/c.bin",
                             "docs/x/y/z.bak", "docs/z.bak"}) {
    EXPECT_FALSE(Exists(dst + "/" + absent)) << absent;
  }
}

TEST_F(AdvancedRunTest, ASurplusFolderKeptForAnExcludedEntryLeavesTheLaterOnesToGo) {
  // Surplus folders go whether or not the pattern includes subfolders, so both settings have to
  // give the same result.
  for (const bool subFolder : {true, false}) {
    SCOPED_TRACE(subFolder ? "with subfolders" : "without");
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, {Entry::File("keep.txt", "k", kT0)});
    // gone/a has to stay for keep.tmp, and gone with it, while drop.txt inside it goes. gone/b,
    // gone/c with its deeper level, and later hold nothing excluded and come after the folder that
    // is kept, so they would be left over if that one ended the deletion.
    MakeTree(dst, {Entry::File("keep.txt", "k", kT0), Entry::File("gone/a/keep.tmp", "protected"),
                   Entry::File("gone/a/drop.txt", "d"), Entry::File("gone/b/drop.txt", "d"),
                   Entry::File("gone/c/deeper/drop.txt", "d"), Entry::File("later/drop.txt", "d")});
    const RunResult result = Run(QString(), 30, {"*.tmp"}, true, {}, subFolder);
    ASSERT_EQ(result.outcome, RunOutcome::Completed);
    // A folder kept for an excluded entry is not a deletion that failed.
    EXPECT_FALSE(result.HasFailures());
    const Snapshot after = TakeSnapshot(dst);
    EXPECT_EQ(ReadFile(dst + "/gone/a/keep.tmp"), "protected");
    for (const char* absent : {"gone/a/drop.txt", "gone/b", "gone/c", "later"}) {
      EXPECT_EQ(after.count(absent), 0u) << absent;
    }
  }
}

TEST_F(AdvancedRunTest, EmptyKeysRunExactlyAsAPatternWithoutThem) {
  // The same trees twice: once with no advanced key in the section, once with all three empty.
  MakeTree(tmp / "src2", kSource);
  MakeTree(tmp / "dst2", kDestination);
  MakeTree(src, kSource);
  MakeTree(dst, kDestination);
  Run(QString(), 30, {}, /*keys=*/false);
  // Copied now, because the next Run replaces the recorder. The second pair of trees is then
  // renamed to the same paths, so that paths in the settings and in the logs cannot make a
  // difference.
  const Strings without = recorder->Logs();
  const Snapshot tree = TakeSnapshot(dst, {false, true});

  ::rename(src.c_str(), (tmp / "src1").c_str());
  ::rename(dst.c_str(), (tmp / "dst1").c_str());
  ::rename((tmp / "src2").c_str(), src.c_str());
  ::rename((tmp / "dst2").c_str(), dst.c_str());
  Run(QString(), 30, {}, /*keys=*/true);
  // Proves that the second run really had the key, written and empty; without this the two runs
  // could agree just because neither had it.
  EXPECT_NE(ReadText(ini).find("HistoryFolder=\n"), std::string::npos);
  EXPECT_EQ(recorder->Logs(), without);
  EXPECT_TRUE(fixture::SameTree(tree, TakeSnapshot(dst, {false, true})));
}

}  // namespace
