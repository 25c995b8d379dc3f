// The way back from a history over real trees: three runs over a changing tree, and the tree
// given back before each run compared whole with the destination as it was then; a part chosen
// by paths; runs without a record, damaged and cut records, a renamed entry; a history pruned by
// its days; runs that start in one second; a history inside the destination; the folders' times;
// the target folder's rules; a restore into the source; the destination in use; a stop. Nothing
// the restores read changes.
#include "HistoryRestore.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "HistoryManifest.h"
#include "NativeText.h"
#include "RunRecorder.h"
#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using runtest::PatternSpec;
using runtest::Recorder;
using runtest::Strings;

// Folder times follow the source in a run, so the destination's are not those it had before:
// the trees are compared by everything else.
constexpr fixture::SnapshotOptions kCompared{false, true};

std::string N(const QString& text) { return NativeText::ToNative(text).toStdString(); }
QString Q(const std::string& text) { return NativeText::FromNative(text); }

// The name of a run folder `minutes` before now (older than any run made by the test).
std::string RunName(int minutes) {
  return QDateTime::currentDateTime().addSecs(-60 * minutes).toString("yyyy-MM-dd HHmmss").toStdString();
}

// The entries of `snapshot` at or below one of `paths`, with the folders that hold them.
Snapshot Part(const Snapshot& snapshot, const Strings& paths) {
  Snapshot part;
  for (const auto& [path, node] : snapshot) {
    for (const std::string& chosen : paths) {
      if (path == chosen || path.starts_with(chosen + "/") || chosen.starts_with(path + "/")) part[path] = node;
    }
  }
  return part;
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
  }

  // Runs the pattern with the history kept for `days`, then gives the run folder it made (and its
  // records) the name `name`, so that the runs of a test are apart in time.
  void RunAs(const std::string& name, int days = 0) {
    const PatternSpec pattern{"1", "P", src, dst, true, true, true};
    runtest::WriteSettings(ini, {pattern});
    DRAVU_IniFile store(Q(ini));
    store.SetHistoryFolder("1", Q(history));
    store.SetHistoryDays("1", days);
    std::set<std::string> known;
    if (std::filesystem::exists(history)) {
      for (const auto& entry : std::filesystem::directory_iterator(history)) known.insert(entry.path().filename());
    }
    Recorder recorder({pattern}, {0});
    RunOptions options;
    options.settingsFile = Q(ini);
    ASSERT_EQ(RunBackup(recorder, options).outcome, RunOutcome::Completed);
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
      const std::string made = entry.path().filename();
      if (known.count(made) != 0 || !entry.is_directory()) continue;
      std::filesystem::rename(entry.path(), history + "/" + name);
      std::filesystem::rename(history + "/" + made + ".1.txt", history + "/" + name + ".1.txt");
    }
  }

  HistoryRestore Restorer() {
    QString refusal;
    const std::optional<RestorePattern> pattern = HistoryRestore::ReadPattern(DRAVU_IniFile(Q(ini)), "1", refusal);
    EXPECT_TRUE(pattern) << N(refusal);
    return HistoryRestore(pattern.value_or(RestorePattern()));
  }

  // Restores the point before `run` into `target`; the notes of the point and the result.
  RestoreResult Restore(const std::string& run, const std::string& target, QStringList* notes = nullptr,
                        const std::vector<std::string>& paths = {}) {
    HistoryRestore restore = Restorer();
    PointInTime point;
    QString failure;
    EXPECT_EQ(restore.Read(Q(run), point, failure), HistoryRestore::ReadResult::Read) << N(failure);
    if (notes != nullptr) *notes = point.notes;
    const RestoreResult result = restore.CopyInto(point, paths, Q(target), false, {});
    EXPECT_TRUE(result.refusal.isEmpty()) << N(result.refusal);
    EXPECT_TRUE(result.failures.isEmpty()) << N(result.failures.join(u'\n'));
    return result;
  }

  // Every folder the restore of the point before `run` made in `target` has the time of the
  // folder the point took it from, the destination's or the history's as they are now, and a
  // folder whose time the point does not know keeps the time it was made at (not 1970).
  void ExpectFolderTimesOfTheirOrigins(const std::string& run, const std::string& target) {
    HistoryRestore restore = Restorer();
    PointInTime point;
    QString failure;
    ASSERT_EQ(restore.Read(Q(run), point, failure), HistoryRestore::ReadResult::Read) << N(failure);
    restore.Release();
    const Snapshot restored = TakeSnapshot(target);
    const Snapshot destination = TakeSnapshot(dst);
    const Snapshot kept = TakeSnapshot(history);
    for (const auto& [path, entry] : point.entries) {
      if (entry.kind != PointEntry::Kind::Folder) continue;
      SCOPED_TRACE(path);
      ASSERT_EQ(restored.count(path), 1u);
      const std::int64_t time = restored.at(path).mtimeNs;
      switch (entry.origin) {
        case PointEntry::Origin::Destination:
          EXPECT_EQ(time, destination.at(entry.from).mtimeNs);
          break;
        case PointEntry::Origin::History:
          EXPECT_EQ(time, kept.at(entry.from).mtimeNs);
          break;
        case PointEntry::Origin::Unknown:
          EXPECT_GT(time, kT0 * 1000000000LL);
          break;
      }
    }
  }

  // Three runs over a changing tree; the destination before each run.
  std::vector<Snapshot> ThreeRuns() {
    std::vector<Snapshot> before;
    // An empty folder in a folder: made by the restore after the files, inside a folder whose
    // time is set after it.
    MakeTree(dst, {Entry::File("a.txt", "a0", kT0 - 100), Entry::File("stale.txt", "s", kT0),
                   Entry::File("stale-folder/x.txt", "x", kT0), Entry::File("keep/k.txt", "k", kT0),
                   Entry::Folder("keep/empty", kT0 + 3)});
    ::chmod((dst + "/stale-folder").c_str(), 0750);
    MakeTree(src, {Entry::File("a.txt", "a1", kT0), Entry::File("docs/report.odt", "r1", kT0, 0640),
                   Entry::File("docs/old.txt", "o", kT0), Entry::File("photos/2024/1.jpg", "j1", kT0),
                   Entry::File("photos/2024/2.jpg", "j2", kT0, 0600), Entry::Link("link", "a.txt"),
                   Entry::File("keep/k.txt", "k", kT0)});
    fixture::SetMTime(src + "/link", kT0);
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[0]);

    // Updated, deleted (a file and a folder with its files), added into new folders, a link
    // pointed elsewhere.
    fixture::WriteFile(src + "/a.txt", "a2 longer", kT0 + 100);
    std::filesystem::remove(src + "/docs/old.txt");
    std::filesystem::remove_all(src + "/photos/2024");
    MakeTree(src, {Entry::File("new/sub/b.txt", "b", kT0)});
    std::filesystem::remove(src + "/link");
    MakeTree(src, {Entry::Link("link", "docs")});
    fixture::SetMTime(src + "/link", kT0 + 200);
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[1]);

    // A file added by the run before updated, a file deleted, a file added, a file that becomes
    // a folder.
    fixture::WriteFile(src + "/new/sub/b.txt", "b3", kT0 + 300);
    std::filesystem::remove(src + "/a.txt");
    std::filesystem::remove(src + "/docs/report.odt");
    MakeTree(src, {Entry::File("photos/2025/x.jpg", "x", kT0), Entry::File("docs/report.odt/inner.txt", "i", kT0)});
    before.push_back(TakeSnapshot(dst, kCompared));
    RunAs(runs[2]);
    return before;
  }

  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  const std::string ini = tmp / "wexan.ini";
  const Strings runs = {RunName(30), RunName(20), RunName(10)};
};

TEST_F(RestoreTest, EachPointInTimeIsTheDestinationAsItWasBeforeThatRun) {
  const std::vector<Snapshot> before = ThreeRuns();
  ASSERT_EQ(before.size(), 3u);
  const Snapshot source = TakeSnapshot(src);
  const Snapshot destination = TakeSnapshot(dst);
  const Snapshot kept = TakeSnapshot(history);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i]);
    const std::string target = tmp / ("restored-" + std::to_string(i) + "/deep");
    QStringList notes{"not read"};
    const RestoreResult result = Restore(runs[i], target, &notes);
    EXPECT_TRUE(notes.isEmpty()) << N(notes.join(u'\n'));
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(SameTree(before[i], TakeSnapshot(target, kCompared)));
    ExpectFolderTimesOfTheirOrigins(runs[i], target);
  }
  // Nothing that was read changed.
  EXPECT_TRUE(SameTree(source, TakeSnapshot(src)));
  EXPECT_TRUE(SameTree(destination, TakeSnapshot(dst)));
  EXPECT_TRUE(SameTree(kept, TakeSnapshot(history)));
}

TEST_F(RestoreTest, TheRunsAreListedOldestFirstWithTheFilesTheyHold) {
  ThreeRuns();
  std::vector<HistoryRun> listed;
  QString failure;
  ASSERT_TRUE(Restorer().ListRuns(listed, failure)) << N(failure);
  ASSERT_EQ(listed.size(), 3u);
  // The first took the old a.txt, stale.txt and the folder with x.txt; the second the older
  // a.txt, docs/old.txt, the two photos and the link; the third b.txt, a.txt and report.odt.
  const std::uint64_t files[] = {3, 5, 3};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(N(listed[i].name), runs[i]);
    EXPECT_TRUE(listed[i].recorded);
    EXPECT_EQ(listed[i].files, files[i]) << runs[i];
  }
}

TEST_F(RestoreTest, PathsChooseTheFilesAndFoldersRestored) {
  const std::vector<Snapshot> before = ThreeRuns();
  const struct {
    std::size_t run;
    Strings paths;
  } cases[] = {
      {1, {"docs", "a.txt"}},
      {0, {"stale-folder/x.txt"}},
      {2, {"new/sub", "link", "photos"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string target = tmp / ("part-" + std::to_string(n++));
    SCOPED_TRACE(target);
    const std::vector<std::string> paths(c.paths.begin(), c.paths.end());
    Restore(runs[c.run], target, nullptr, paths);
    EXPECT_TRUE(SameTree(Part(before[c.run], c.paths), TakeSnapshot(target, kCompared)));
  }
  HistoryRestore restore = Restorer();
  PointInTime point;
  QString failure;
  ASSERT_EQ(restore.Read(Q(runs[1]), point, failure), HistoryRestore::ReadResult::Read);
  EXPECT_EQ(HistoryRestore::Missing(point, {"docs", "new", "docs/old.txt", "nothing"}), (QStringList{"new", "nothing"}));
}

TEST_F(RestoreTest, ARunWithoutARecordGivesBackAllItsFolderHoldsAndSaysSo) {
  const std::vector<Snapshot> before = ThreeRuns();
  // As an earlier version left its run folders: the second run has no record.
  ASSERT_EQ(std::remove((history + "/" + runs[1] + ".1.txt").c_str()), 0);
  const std::string target = tmp / "restored";
  QStringList notes;
  Restore(runs[1], target, &notes);
  EXPECT_EQ(notes, QStringList{Q(runs[1]) + " の実行には記録がないため (以前の版の実行)、その実行が追加したファイルを"
                                            "区別できません。その実行の履歴はすべて戻しました"});
  // What the run added cannot be told, so it is there; everything else is as it was.
  Snapshot expected = before[1];
  const Snapshot after = before[2];
  for (const char* added : {"new", "new/sub", "new/sub/b.txt"}) expected[added] = after.at(added);
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(target, kCompared)));
}

TEST_F(RestoreTest, APrunedRunIsNotThereAndTheRunsLeftGiveBackTheirPoints) {
  const std::vector<Snapshot> before = ThreeRuns();
  // The first run is older than the days kept: the next run removes it with its record.
  const std::string old = RunName(60 * 24 * 40);
  std::filesystem::rename(history + "/" + runs[0], history + "/" + old);
  std::filesystem::rename(history + "/" + runs[0] + ".1.txt", history + "/" + old + ".1.txt");
  // A later run of that second, with its own folder and record, goes too.
  MakeTree(history,
           {Entry::File(old + "-2/x.txt", "x"), Entry::File(old + "-2.1.txt", "# record\n追加\tx\n")});
  RunAs(RunName(5), 30);
  for (const std::string& gone : {old, old + ".1.txt", old + "-2", old + "-2.1.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(history + "/" + gone)) << gone;
  }

  HistoryRestore restore = Restorer();
  PointInTime point;
  QString failure;
  EXPECT_EQ(restore.Read(Q(old), point, failure), HistoryRestore::ReadResult::NotThere);
  EXPECT_EQ(N(failure), "履歴にその実行はありません: " + old + "。履歴にある実行: " + runs[1] + "、" + runs[2]);
  restore.Release();
  for (const std::size_t i : {1u, 2u}) {
    const std::string target = tmp / ("left-" + std::to_string(i));
    QStringList notes;
    Restore(runs[i], target, &notes);
    EXPECT_TRUE(notes.isEmpty()) << N(notes.join(u'\n'));
    EXPECT_TRUE(SameTree(before[i], TakeSnapshot(target, kCompared))) << runs[i];
  }
}

TEST_F(RestoreTest, RunsThatStartInOneSecondEachKeepARunFolderOfTheirOwn) {
  // Three runs in a row, each replacing a.txt, as a script's quick reruns: the first takes the
  // second's name, the later ones "-2" and "-3", and each point in time is there to restore.
  const PatternSpec pattern{"1", "P", src, dst, true, true, true};
  for (int attempt = 0; attempt < 10; ++attempt) {
    for (const std::string& folder : {src, dst, history}) std::filesystem::remove_all(folder);
    SetUp();
    MakeTree(dst, {Entry::File("a.txt", "version 0", kT0)});
    runtest::WriteSettings(ini, {pattern});
    DRAVU_IniFile(Q(ini)).SetHistoryFolder("1", Q(history));
    // From the start of a second, so that the three runs mostly fall within it.
    const QDateTime now = QDateTime::currentDateTime();
    while (QDateTime::currentDateTime().toSecsSinceEpoch() == now.toSecsSinceEpoch()) ::usleep(1000);
    const QDateTime first = QDateTime::currentDateTime();
    std::vector<Snapshot> before;
    for (int i = 1; i <= 3; ++i) {
      fixture::WriteFile(src + "/a.txt", "version " + std::to_string(i), kT0 + 10 * i);
      before.push_back(TakeSnapshot(dst, kCompared));
      Recorder recorder({pattern}, {0});
      RunOptions options;
      options.settingsFile = Q(ini);
      const RunResult result = RunBackup(recorder, options);
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_EQ(result.failures, 0) << (recorder.Messages().empty() ? std::string()
                                                                    : recorder.Messages()[0].text);
    }
    if (QDateTime::currentDateTime().toSecsSinceEpoch() != first.toSecsSinceEpoch())
      continue;  // not one second

    const std::string name = N(HistoryManifest::RunFolderName(first));
    const Strings names = {name, name + "-2", name + "-3"};
    Strings top;
    for (const auto& entry : std::filesystem::directory_iterator(history))
      top.push_back(entry.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (Strings{name, name + "-2", name + "-2.1.txt", name + "-3", name + "-3.1.txt",
                            name + ".1.txt"}));
    std::vector<HistoryRun> listed;
    QString failure;
    ASSERT_TRUE(Restorer().ListRuns(listed, failure)) << N(failure);
    ASSERT_EQ(listed.size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(N(listed[i].name), names[i]);
      EXPECT_EQ(listed[i].sequence, static_cast<int>(i) + 1);
      EXPECT_EQ(listed[i].files, 1u);
      EXPECT_EQ(fixture::ReadFile(history + "/" + names[i] + "/a.txt"), "version " + std::to_string(i));
      const std::string target = tmp / ("restored-" + std::to_string(i));
      QStringList notes;
      Restore(names[i], target, &notes);
      EXPECT_TRUE(notes.isEmpty()) << N(notes.join(u'\n'));
      EXPECT_TRUE(SameTree(before[i], TakeSnapshot(target, kCompared)));
    }
    return;
  }
  FAIL() << "three runs never started within one second";
}

TEST_F(RestoreTest, RecordsAreReadBackExactlyAndWhatTheyCannotTellIsSaid) {
  // A destination and a history made by hand: the run renamed Photo.JPG, added new.txt, moved
  // the old version of a name with a tab and a line break into the history, and names a move
  // the history no longer holds; a line is damaged and the last one cut short.
  const std::string run = "2026-01-01 000000";
  const std::string odd = "tab\there\nline.txt";
  MakeTree(dst, {Entry::File("photo.jpg", "jpeg", kT0), Entry::File("new.txt", "n", kT0),
                 Entry::File(odd, "new odd", kT0 + 5), Entry::File("same.txt", "s", kT0)});
  MakeTree(history, {Entry::File(run + "/" + odd, "old odd", kT0), Entry::File(run + "/other-pattern.txt", "o")});
  fixture::WriteFile(history + "/" + run + ".1.txt",
                     "# header\n名前変更\tPhoto.JPG\tphoto.jpg\n追加\tnew.txt\n履歴へ移動\ttab\\x09here\\x0aline.txt\n"
                     "履歴へ移動\tgone.txt\n何か\tx\n追加\tsame");
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, true, true}});
  DRAVU_IniFile(Q(ini)).SetHistoryFolder("1", Q(history));
  const std::string target = tmp / "restored";
  QStringList notes;
  Restore(run, target, &notes);
  EXPECT_EQ(
      notes,
      (QStringList{Q(run) + " の実行で履歴へ移動した gone.txt が履歴にありません",
                   Q(run) + " の実行の記録に読み取れない行があります: 何か\tx",
                   Q(run) + " の実行の記録の最後の行が途中で切れています (その実行は中断されたようです)"}));
  Snapshot expected;
  expected["Photo.JPG"] = TakeSnapshot(dst).at("photo.jpg");
  expected[odd] = TakeSnapshot(history + "/" + run).at(odd);
  expected["same.txt"] = TakeSnapshot(dst).at("same.txt");
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(target)));
}

TEST_F(RestoreTest, AHistoryInsideTheDestinationIsNoPartOfItsTree) {
  // The history in the destination's .history: two runs, and the tree before each comes back
  // without it.
  const std::string inside = dst + "/.history";
  const PatternSpec pattern{"1", "P", src, dst, true, true, true};
  const auto run = [&] {
    runtest::WriteSettings(ini, {pattern});
    DRAVU_IniFile store(Q(ini));
    store.SetHistoryFolder("1", Q(inside));
    store.SetHistoryDays("1", 0);
    Recorder recorder({pattern}, {0});
    RunOptions options;
    options.settingsFile = Q(ini);
    ASSERT_EQ(RunBackup(recorder, options).outcome, RunOutcome::Completed);
  };
  const auto withoutHistory = [](Snapshot tree) {
    std::erase_if(tree,
                  [](const auto& e) { return e.first == ".history" || e.first.starts_with(".history/"); });
    return tree;
  };
  MakeTree(dst, {Entry::File("a.txt", "a0", kT0), Entry::File("gone.txt", "g", kT0)});
  MakeTree(src, {Entry::File("a.txt", "a1", kT0 + 10)});
  std::vector<Snapshot> before{TakeSnapshot(dst, kCompared)};
  run();
  fixture::WriteFile(src + "/a.txt", "a2", kT0 + 20);
  before.push_back(withoutHistory(TakeSnapshot(dst, kCompared)));
  run();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(inside)) {
    if (entry.is_directory()) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  QString refusal;
  const std::optional<RestorePattern> stored =
      HistoryRestore::ReadPattern(DRAVU_IniFile(Q(ini)), "1", refusal);
  ASSERT_TRUE(stored) << N(refusal);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    HistoryRestore restore(*stored);
    PointInTime point;
    QString failure;
    ASSERT_EQ(restore.Read(Q(names[i]), point, failure), HistoryRestore::ReadResult::Read) << N(failure);
    EXPECT_TRUE(point.notes.isEmpty()) << N(point.notes.join(u'\n'));
    const std::string target = tmp / ("restored-" + std::to_string(i));
    const RestoreResult result = restore.CopyInto(point, {}, Q(target), false, {});
    EXPECT_TRUE(result.failures.isEmpty()) << N(result.failures.join(u'\n'));
    EXPECT_TRUE(SameTree(before[i], TakeSnapshot(target, kCompared)));
  }
}

TEST_F(RestoreTest, FoldersWhoseTimeIsNotKnownKeepTheTimeTheyWereMadeAt) {
  // The record names a file moved from two folders deep; neither folder is in the destination or
  // the history, so the point knows them only as the file's folders.
  const std::string run = "2026-01-01 000000";
  MakeTree(history, {Entry::File(run + "/deep/sub/f.txt", "f", kT0)});
  fixture::WriteFile(history + "/" + run + ".1.txt", "# record\n履歴へ移動\tdeep/sub/f.txt\n");
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, true, true}});
  DRAVU_IniFile(Q(ini)).SetHistoryFolder("1", Q(history));
  const std::string target = tmp / "restored";
  Restore(run, target);
  ExpectFolderTimesOfTheirOrigins(run, target);
  const Snapshot restored = TakeSnapshot(target);
  for (const char* folder : {"deep", "deep/sub"}) {
    ASSERT_EQ(restored.count(folder), 1u) << folder;
    EXPECT_GT(restored.at(folder).mtimeNs, kT0 * 1000000000LL) << folder;
    EXPECT_EQ(restored.at(folder).mode & 0700u, 0700u) << folder;
  }
}

TEST_F(RestoreTest, APatternSharingItsHistoryGetsBackOnlyWhatItsOwnRecordsName) {
  // Two patterns, one history folder: the first run of both, then one of the second alone.
  const std::string src2 = tmp / "src2";
  const std::string dst2 = tmp / "dst2";
  MakeTree(src, {Entry::File("a.txt", "new a", kT0 + 100)});
  MakeTree(dst, {Entry::File("a.txt", "old a", kT0)});
  MakeTree(src2, {Entry::File("b.txt", "new b", kT0 + 100)});
  MakeTree(dst2, {Entry::File("b.txt", "old b", kT0), Entry::File("c.txt", "the other pattern's", kT0)});
  const Snapshot before = TakeSnapshot(dst, kCompared);
  const std::vector<PatternSpec> patterns = {{"1", "P", src, dst, true, true, true}, {"2", "Q", src2, dst2, true, true, true}};
  const auto run = [&](const std::vector<int>& rows, const std::string& name) {
    runtest::WriteSettings(ini, patterns);
    DRAVU_IniFile store(Q(ini));
    for (const char* key : {"1", "2"}) {
      store.SetHistoryFolder(key, Q(history));
      store.SetHistoryDays(key, 0);
    }
    Recorder recorder(patterns, rows);
    RunOptions options;
    options.settingsFile = Q(ini);
    ASSERT_EQ(RunBackup(recorder, options).outcome, RunOutcome::Completed);
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
      const std::string made = entry.path().filename();
      if (!entry.is_directory() || made.starts_with("2000")) continue;
      std::filesystem::rename(entry.path(), history + "/" + name);
      for (const char* key : {".1.txt", ".2.txt"}) {
        if (std::filesystem::exists(history + "/" + made + key)) {
          std::filesystem::rename(history + "/" + made + key, history + "/" + name + key);
        }
      }
    }
  };
  run({0, 1}, "2000-01-01 000000");
  fixture::WriteFile(src2 + "/b.txt", "newer b", kT0 + 200);
  run({1}, "2000-01-02 000000");
  ASSERT_TRUE(std::filesystem::exists(history + "/2000-01-01 000000/a.txt"));
  ASSERT_TRUE(std::filesystem::exists(history + "/2000-01-01 000000/c.txt"));

  std::vector<HistoryRun> listed;
  QString failure;
  ASSERT_TRUE(Restorer().ListRuns(listed, failure)) << N(failure);
  ASSERT_EQ(listed.size(), 1u) << "the second pattern's own run is not the first's";
  EXPECT_EQ(N(listed[0].name), "2000-01-01 000000");
  EXPECT_EQ(listed[0].files, 1u);
  const std::string target = tmp / "restored";
  QStringList notes;
  Restore("2000-01-01 000000", target, &notes);
  EXPECT_TRUE(notes.isEmpty()) << N(notes.join(u'\n'));
  EXPECT_TRUE(SameTree(before, TakeSnapshot(target, kCompared)));
}

TEST_F(RestoreTest, TheTargetMustBeAMissingOrEmptyFolderOutsideTheFoldersOfThePattern) {
  ThreeRuns();
  MakeTree(tmp.path(), {Entry::Folder("empty"), Entry::File("full/x", "x"), Entry::File("file", "f"),
                        Entry::Link("to-destination", dst), Entry::Folder("src/sub")});
  HistoryRestore restore = Restorer();
  const struct {
    std::string target;
    bool mayBeSource;
    std::string refusal;  // empty: taken
  } cases[] = {
      {tmp / "missing/deeper", false, ""},
      {tmp / "empty", false, ""},
      {src, true, ""},
      {tmp / "full", false, tmp / "full" + " は空のフォルダではありません"},
      {tmp / "file", false, tmp / "file" + " はフォルダではありません"},
      {dst, false, dst + " はコピー先 " + dst + " と同じか、その中にあるフォルダです。そこへは復元できません"},
      {dst + "/new", false, dst + "/new はコピー先 " + dst + " と同じか、その中にあるフォルダです。そこへは復元できません"},
      {tmp / "to-destination/x", false,
       tmp / "to-destination/x" + " はコピー先 " + dst + " と同じか、その中にあるフォルダです。そこへは復元できません"},
      {history + "/x", false,
       history + "/x は履歴フォルダ " + history + " と同じか、その中にあるフォルダです。そこへは復元できません"},
      {src, false, src + " はコピー元です。コピー元へは復元できません"},
      {src + "/sub", true, src + "/sub はコピー元 " + src + " の中にあるフォルダです。そこへは復元できません"},
      {"relative/x", false, "復元先のフォルダは絶対パスで指定して下さい: relative/x"},
      {"", false, "復元先のフォルダを指定して下さい"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(N(restore.TargetRefusal(Q(c.target), c.mayBeSource)), c.refusal);
  }
  // A refused target is left as it is.
  PointInTime point;
  QString failure;
  ASSERT_EQ(restore.Read(Q(runs[1]), point, failure), HistoryRestore::ReadResult::Read);
  const Snapshot full = TakeSnapshot(tmp / "full");
  const RestoreResult result = restore.CopyInto(point, {}, Q(tmp / "full"), false, {});
  EXPECT_EQ(N(result.refusal), tmp / "full" + " は空のフォルダではありません");
  EXPECT_TRUE(SameTree(full, TakeSnapshot(tmp / "full")));
}

TEST_F(RestoreTest, IntoTheSourceOnlyWhatDiffersIsReplacedAndNamedFirst) {
  const std::vector<Snapshot> before = ThreeRuns();
  MakeTree(src, {Entry::File("mine.txt", "only in the source", kT0)});
  // The user's folder keep has a time of its own, which the point's keep (the destination's) has not.
  fixture::SetMTime(src + "/keep", kT0 + 12345);
  const Snapshot sourceBefore = TakeSnapshot(src, kCompared);
  HistoryRestore restore = Restorer();
  PointInTime point;
  QString failure;
  ASSERT_EQ(restore.Read(Q(runs[1]), point, failure), HistoryRestore::ReadResult::Read) << N(failure);
  ASSERT_TRUE(restore.IsSource(Q(src)));
  // Before the second run: a.txt was a1, docs/report.odt a file, the link pointed at a.txt, the
  // photos were there; keep/k.txt is as it was.
  EXPECT_EQ(restore.WouldReplace(point, {}), (QStringList{"docs/report.odt", "link"}));
  EXPECT_EQ(restore.WouldReplace(point, {"docs", "keep"}), QStringList{"docs/report.odt"});
  const RestoreResult result = restore.CopyInto(point, {"a.txt", "keep", "photos"}, Q(src), true, {});
  EXPECT_TRUE(result.refusal.isEmpty()) << N(result.refusal);
  EXPECT_TRUE(result.failures.isEmpty()) << N(result.failures.join(u'\n'));
  EXPECT_EQ(result.files, 3u);
  EXPECT_EQ(result.unchanged, 1u);
  Snapshot expected = sourceBefore;
  for (const char* path : {"a.txt", "photos", "photos/2024", "photos/2024/1.jpg", "photos/2024/2.jpg"}) {
    expected[path] = before[1].at(path);
  }
  EXPECT_TRUE(SameTree(expected, TakeSnapshot(src, kCompared)));
  // The source's own folders keep their times; a folder the restore made takes the point's.
  const Snapshot after = TakeSnapshot(src);
  EXPECT_EQ(after.at("keep").mtimeNs, (kT0 + 12345) * 1000000000LL);
  ASSERT_EQ(point.entries.at("photos/2024").origin, PointEntry::Origin::History);
  EXPECT_EQ(after.at("photos/2024").mtimeNs,
            TakeSnapshot(history).at(point.entries.at("photos/2024").from).mtimeNs);
}

TEST_F(RestoreTest, ADestinationInUseByARunIsNotRead) {
  ThreeRuns();
  UniqueFd held(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  HistoryRestore restore = Restorer();
  PointInTime point;
  QString failure;
  EXPECT_EQ(restore.Read(Q(runs[0]), point, failure), HistoryRestore::ReadResult::Failed);
  EXPECT_EQ(N(failure), dst + " は実行中のバックアップが使用しています。終わってから復元して下さい");
}

TEST_F(RestoreTest, ProgressIsToldBeforeEachFileAndAStopEndsTheCopyThere) {
  ThreeRuns();
  HistoryRestore restore = Restorer();
  PointInTime point;
  QString failure;
  ASSERT_EQ(restore.Read(Q(runs[1]), point, failure), HistoryRestore::ReadResult::Read);
  std::vector<RestoreProgress> told;
  const RestoreResult result = restore.CopyInto(point, {"docs"}, Q(tmp / "stopped"), false, [&](const RestoreProgress& p) {
    told.push_back(p);
    return told.size() < 2;
  });
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.files, 1u);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].totalFiles, 2u);
  EXPECT_EQ(told[0].totalBytes, 3u);  // "o" and "r1"
  EXPECT_EQ(N(told[0].path), "docs/old.txt");
  EXPECT_EQ(told[1].files, 1u);
  EXPECT_EQ(told[1].bytes, 1u);
  EXPECT_EQ(N(told[1].path), "docs/report.odt");
  EXPECT_EQ(TakeSnapshot(tmp / "stopped").count("docs/report.odt"), 0u);
}

}  // namespace
