// The backup run into a destination that ignores letter case, as removable media do: an exFAT
// image on a loop device, mounted through FUSE, and the way back from its history over an entry
// renamed there. Needs root (losetup, mount).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "HistoryRestore.h"
#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::TempDir;
using runtest::PatternSpec;
using runtest::Recorder;
using runtest::Strings;

// The name "P" has to match the one Run gives its pattern, or the expected logs match no run.
Strings Framed(const Strings& body) { return runtest::Framed("P", body); }

// The names of the folder `path` as the file system spells them, sorted.
Strings Names(const std::string& path) {
  Strings names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order. The sort is by bytes, so capitals come first:
  // "Deeper" before "a.txt".
  std::sort(names.begin(), names.end());
  return names;
}

// Backs up from a source in a temporary folder into a folder on the mounted exFAT image. Run
// writes the settings file afresh and replaces the recorder, so a test reads the logs and messages
// of its latest run, and a test that wants a history sets `history` before calling Run.
class CaseInsensitiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "mounting the exFAT image needs root";
    ::mkdir(src.c_str(), 0755);
    // A fatal failure here makes the test body be skipped, so no test runs against a destination
    // that is not the image.
    ASSERT_TRUE(media.Mounted()) << media.ToolOutput();
    ::mkdir(dst.c_str(), 0755);
  }

  // Runs the pattern with `jobs` workers (0: as many as the run chooses), with the history
  // folder `history` when it is set.
  RunResult Run(int jobs = 0, bool dryRun = false) {
    // The id "1" ties the settings together: the history settings below and the restore test's
    // ReadPattern look the pattern up by it.
    const PatternSpec pattern{"1", "P", src, dst, true, true, true};
    runtest::WriteSettings(ini, {pattern});
    // The history settings go into the file WriteSettings has just written, so they are set again
    // at each run. The block ends the life of `store` before RunBackup is given the same file.
    if (!history.empty()) {
      DRAVU_IniFile store(QString::fromStdString(ini));
      store.SetHistoryFolder("1", QString::fromStdString(history));
      store.SetHistoryDays("1", 0);
    }
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    RunOptions options;
    options.settingsFile = QString::fromStdString(ini);
    options.jobs = jobs;
    options.dryRun = dryRun;
    return RunBackup(*recorder, options);
  }

  TempDir tmp;
  // The declaration order matters: the image is set up from the path of `tmp`, and `dst` below
  // takes the path of the mount. Destruction goes the other way, the image before the temporary
  // folder.
  fixture::ExfatMount media{tmp.path()};
  const std::string src = tmp / "src";
  const std::string dst = media.Path() + "/backup";
  const std::string ini = tmp / "wexan.ini";
  std::string history;
  std::unique_ptr<Recorder> recorder;
};

// Each case runs three times over the same destination: with the old spelling, with the new one,
// and once more with nothing left to do. The log is compared whole, so a deletion or a second copy
// in place of the rename would show.
TEST_F(CaseInsensitiveTest, AnEntryRenamedOnlyInLetterCaseIsRenamedNeverDeleted) {
  struct Case {
    const char* name;
    std::vector<Entry> before;  // the source at an earlier run
    std::vector<Entry> source;
    // The lines expected from the run after the rename, between the start and end lines.
    Strings body;
    const char* folder;  // the folder whose names are checked afterwards
    Strings names;
  };
  // Size and time decide what follows the rename. Report.odt grows from 3 to 4 bytes and is 100 s
  // newer, so an update comes after it; the photo keeps both and gets the rename alone. The folder
  // takes one line, with none for the a.ogg inside.
  const Case cases[] = {
      {"a file, unchanged",
       {Entry::File("Photo.JPG", "jpeg", kT0)},
       {Entry::File("photo.jpg", "jpeg", kT0)},
       {"名前変更: Photo.JPG → photo.jpg"},
       "",
       {"photo.jpg"}},
      {"a file, changed too",
       {Entry::File("Report.odt", "old", kT0)},
       {Entry::File("report.odt", "new!", kT0 + 100)},
       {"名前変更: Report.odt → report.odt", "更新: report.odt"},
       "",
       {"report.odt"}},
      {"a folder",
       {Entry::File("Music/a.ogg", "a", kT0), Entry::Folder("Music", kT0)},
       {Entry::File("music/a.ogg", "a", kT0), Entry::Folder("music", kT0)},
       {"名前変更: Music → music"},
       "",
       {"music"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dst);
    std::filesystem::remove_all(src);
    ::mkdir(dst.c_str(), 0755);
    ::mkdir(src.c_str(), 0755);
    // An earlier run backed up the source as it was; then the source was renamed.
    MakeTree(src, c.before);
    ASSERT_EQ(Run().outcome, RunOutcome::Completed);
    // The source is built anew instead of renamed, so the files are new ones that share content
    // and time with those backed up.
    std::filesystem::remove_all(src);
    ::mkdir(src.c_str(), 0755);
    MakeTree(src, c.source);
    const RunResult result = Run();
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_FALSE(result.HasFailures());
    EXPECT_EQ(recorder->Logs(), Framed(c.body));
    // The spelling has to be read from the directory listing: the destination opens a file under
    // either spelling, so the content check below would pass without the rename. An empty `folder`
    // gives the destination's root.
    EXPECT_EQ(Names(dst + "/" + c.folder), c.names);
    for (const Entry& e : c.source) {
      if (e.kind == Entry::Kind::File) {
        EXPECT_EQ(ReadFile(dst + "/" + e.path), e.content) << e.path;
      }
    }
    Run();
    EXPECT_EQ(recorder->Logs(), Framed({})) << "a second run is quiet";
  }
}

TEST_F(CaseInsensitiveTest, AFolderSpelledOtherwiseBelowTheTopIsMirroredAlikeWhenReadAhead) {
  // Below the top the folders are read ahead with several jobs, each source folder with the
  // destination folder of exactly its name, which the destination spells otherwise here.
  const std::vector<Entry> before = {
      Entry::File("Top/docs/a.txt", "a", kT0), Entry::File("Top/docs/b.txt", "old", kT0),
      Entry::File("Top/docs/surplus.txt", "s", kT0), Entry::File("Top/docs/Deeper/c.txt", "c", kT0)};
  const std::vector<Entry> source = {Entry::File("Top/Docs/a.txt", "a", kT0),
                                     Entry::File("Top/Docs/b.txt", "new!", kT0 + 100),
                                     Entry::File("Top/Docs/Deeper/c.txt", "c", kT0)};
  // The order counts: the folder is renamed first, so the update and the deletion already name
  // Top/Docs. The unchanged a.txt and Deeper/c.txt get no line.
  const Strings body = {"名前変更: Top/docs → Top/Docs", "更新: Top/Docs/b.txt",
                        "削除: Top/Docs/surplus.txt"};
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    std::filesystem::remove_all(src);
    ::mkdir(dst.c_str(), 0755);
    ::mkdir(src.c_str(), 0755);
    MakeTree(src, before);
    ASSERT_EQ(Run(jobs).outcome, RunOutcome::Completed);
    std::filesystem::remove_all(src);
    ::mkdir(src.c_str(), 0755);
    MakeTree(src, source);
    const RunResult result = Run(jobs);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_FALSE(result.HasFailures());
    EXPECT_EQ(recorder->Logs(), Framed(body));
    EXPECT_EQ(Names(dst + "/Top"), Strings{"Docs"});
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Names(dst + "/Top/Docs"), (Strings{"Deeper", "a.txt", "b.txt"}));
    for (const Entry& e : source) {
      EXPECT_EQ(ReadFile(dst + "/" + e.path), e.content) << e.path;
    }
    Run(jobs);
    EXPECT_EQ(recorder->Logs(), Framed({})) << "a second run is quiet";
  }
}

TEST_F(CaseInsensitiveTest, ARestoreBeforeARenameGivesTheOldSpellingsBack) {
  history = tmp / "history";
  MakeTree(src, {Entry::File("Photo.JPG", "jpeg", kT0), Entry::File("Music/a.ogg", "a", kT0),
                 Entry::Folder("Music", kT0)});
  ASSERT_EQ(Run().outcome, RunOutcome::Completed);
  // The first run's folder takes an earlier name, apart from the second's.
  for (const auto& entry : std::filesystem::directory_iterator(history)) {
    // The record file beside a run's folder bears the folder's name plus ".1.txt", so the two are
    // renamed together. Should the iteration meet the new name as well, it is renamed to itself,
    // which does nothing.
    if (!entry.is_directory()) continue;
    std::filesystem::rename(entry.path(), history + "/2026-01-01 000000");
    std::filesystem::rename(entry.path().string() + ".1.txt", history + "/2026-01-01 000000.1.txt");
  }
  // The false leaves the folders' times out of both snapshots.
  const fixture::SnapshotOptions compared{false, true};
  const fixture::Snapshot before = fixture::TakeSnapshot(dst, compared);
  std::filesystem::remove_all(src);
  ::mkdir(src.c_str(), 0755);
  MakeTree(src, {Entry::File("photo.jpg", "jpeg", kT0), Entry::File("music/a.ogg", "a", kT0),
                 Entry::Folder("music", kT0)});
  // A preview records nothing.
  ASSERT_EQ(Run(0, true).outcome, RunOutcome::Completed);
  EXPECT_EQ(Names(history), (Strings{"2026-01-01 000000", "2026-01-01 000000.1.txt"}));
  ASSERT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(recorder->Logs(), Framed({"名前変更: Photo.JPG → photo.jpg", "名前変更: Music → music"}));
  Strings records;
  for (const std::string& name : Names(history)) {
    // The second run's name comes from its time and is not known here, so its record is found by
    // leaving out the first run's.
    if (name.ends_with(".1.txt") && !name.starts_with("2026-01-01")) records.push_back(ReadFile(history + "/" + name));
  }
  ASSERT_EQ(records.size(), 1u);
  // One line for each rename: the action, the old path and the new path, parted by tabs. Whatever
  // stands before them in the record is not checked.
  EXPECT_TRUE(records[0].ends_with("\n名前変更\tPhoto.JPG\tphoto.jpg\n名前変更\tMusic\tmusic\n")) << records[0];

  QString refusal;
  const std::optional<RestorePattern> pattern =
      HistoryRestore::ReadPattern(DRAVU_IniFile(QString::fromStdString(ini)), "1", refusal);
  ASSERT_TRUE(pattern);
  HistoryRestore restore(*pattern);
  std::vector<HistoryRun> runs;
  QString failure;
  ASSERT_TRUE(restore.ListRuns(runs, failure));
  // Two runs, as the preview added none; the check also guards the index below.
  ASSERT_EQ(runs.size(), 2u);
  PointInTime point;
  ASSERT_EQ(restore.Read(runs[1].name, point, failure), HistoryRestore::ReadResult::Read) << failure.toStdString();
  EXPECT_TRUE(point.notes.isEmpty());
  const std::string target = tmp / "restored";
  const RestoreResult result = restore.CopyInto(point, {}, QString::fromStdString(target), false, {});
  EXPECT_TRUE(result.failures.isEmpty());
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(target, compared)));
  EXPECT_EQ(Names(target), (Strings{"Music", "Photo.JPG"}));
}

// The source folder can hold both names, the destination just one. A.txt comes first and takes the
// place; a.txt is reported and left out, although it is 100 s newer.
TEST_F(CaseInsensitiveTest, TwoSourceNamesDifferingOnlyInCaseAreReportedAndNeitherIsOverwritten) {
  MakeTree(src, {Entry::File("A.txt", "upper", kT0), Entry::File("a.txt", "lower", kT0 + 100),
                 Entry::File("z.txt", "z", kT0)});
  // The trees are not emptied in between: the second run finds A.txt and z.txt in place and logs
  // the collision alone.
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    const RunResult result = Run();
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.collisions, QStringList{QStringLiteral("a.txt")});
    // A collision counts as a failure though the run completes.
    EXPECT_TRUE(result.HasFailures());
    const std::string collision = "名前の衝突: a.txt (A.txt と大文字・小文字だけが違います)";
    EXPECT_EQ(recorder->Logs(), run == 1 ? Framed({"追加: A.txt", collision, "追加: z.txt"}) : Framed({collision}));
    EXPECT_EQ(ReadFile(dst + "/A.txt"), "upper");
    EXPECT_EQ(Names(dst), (Strings{"A.txt", "z.txt"}));
    ASSERT_EQ(recorder->Messages().size(), 2u);
    EXPECT_EQ(recorder->Messages()[0].text,
              "コピー先は大文字と小文字を区別しないため、次のファイルはコピーされていません\na.txt");
    EXPECT_EQ(recorder->Messages()[1].text, "完了しました");
  }
}

}  // namespace
