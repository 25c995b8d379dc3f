// The destination's drive found by its file system, on labelled ext4 images on loop devices: a
// scheduled pattern remembers its drive at its first run; the drive unmounted and mounted again
// under another name is followed there (said once in the log); another drive with another UUID
// mounted at the old place is never written to, nor a bare folder there; and how each pattern came
// out is kept in its run state. Needs root (losetup, mount).
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BackupRun.h"
#include "DRAVU_IniFile.h"
#include "MountFixture.h"
#include "PatternDrive.h"
#include "RunRecorder.h"
#include "RunState.h"
#include "TreeFixture.h"

namespace {

using fixture::DiskFormat;
using fixture::Entry;
using fixture::LoopMount;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::TakeSnapshot;
using runtest::PatternSpec;
using runtest::Recorder;
using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::HasSubstr;
using ::testing::_;
using Icon = BackupWindow::Icon;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "loop devices need root";
    ::mkdir(src.c_str(), 0755);
    MakeTree(src, {Entry::File("a.txt", "alpha"), Entry::Folder("sub"), Entry::File("sub/b.txt", "beta")});
  }

  // Writes the settings of `spec`, with a schedule when `scheduled`.
  void WriteSettings(const PatternSpec& spec, bool scheduled = true) {
    fixture::WriteSettings(ini, {spec});
    if (scheduled) DRAVU_IniFile(Q(ini)).SetSchedule("1", *PatternSchedule::Parse(u"drive"));
  }
  // Runs pattern 1 with a fresh recorder over the settings file as it is.
  RunResult Run() {
    recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
    RunOptions options;
    options.settingsFile = Q(ini);
    options.skipMissingFolders = true;
    options.stateFolder = Q(tmp / "state");
    return RunBackup(*recorder, options);
  }
  DRAVU_IniFile::Drive Remembered() const { return DRAVU_IniFile(Q(ini)).GetDrive("1"); }
  RunState::Pattern State() const { return RunState(Q(ini), Q(tmp / "state")).Get(QStringLiteral("1")); }

  fixture::TempDir tmp;
  const std::string log = tmp / "tools.log";
  const std::string src = tmp / "src";
  const std::string ini = tmp / "wexan.ini";
  PatternSpec pattern{"1", "P", src, tmp / "BACKUP/docs", true, true, true};
  std::unique_ptr<Recorder> recorder;
};

TEST_F(DriveTest, TheRunFollowsItsDriveWhereverItIsMountedAndNeverWritesAnother) {
  LoopMount backup(DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  WriteSettings(pattern);

  // The first run finds the drive and remembers it.
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(backup.Uuid()), "BACKUP", "/docs"}));
  EXPECT_EQ(ReadFile(tmp / "BACKUP/docs/a.txt"), "alpha");
  EXPECT_EQ(State().lastResult, RunState::Result::Completed);

  // Mounted again as BACKUP1: the run goes there and says so once.
  ASSERT_TRUE(backup.Unmount()) << ReadFile(log);
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP1")) << ReadFile(log);
  fixture::WriteFile(src + "/c.txt", "gamma");
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  const std::string moved = tmp / "BACKUP/docs" + " は " + tmp / "BACKUP1/docs" + " にあります";
  const runtest::Strings logs = recorder->Logs();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), moved), 1) << ::testing::PrintToString(logs);
  EXPECT_EQ(ReadFile(tmp / "BACKUP1/docs/c.txt"), "gamma");

  // Another drive at the old place, a folder docs on it: never written to, the pattern waits.
  LoopMount other(DiskFormat::Ext4, log);
  ASSERT_TRUE(other.Make(tmp / "other.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  ASSERT_TRUE(backup.Unmount()) << ReadFile(log);
  const auto before = TakeSnapshot(tmp / "BACKUP");
  const RunResult waiting = Run();
  EXPECT_EQ(waiting.outcome, RunOutcome::Completed);
  EXPECT_EQ(waiting.driveAbsent, 1);
  EXPECT_FALSE(waiting.HasFailures());
  EXPECT_EQ(waiting.skipped, 0);
  EXPECT_THAT(recorder->Messages(),
              ElementsAre(FieldsAre(tmp / "BACKUP/docs" + " にあるのはコピー先のドライブ BACKUP ではないため、"
                                                         "書き込みません。このパターンを飛ばします",
                                    _, Icon::Information, _, _),
                          FieldsAre("完了しました", _, _, _, _)));
  EXPECT_EQ(TakeSnapshot(tmp / "BACKUP"), before);
  EXPECT_EQ(State().lastResult, RunState::Result::DriveAbsent);
  EXPECT_EQ(Remembered().uuid, Q(backup.Uuid())) << "the drive stays the one remembered";

  // Nothing at the old place either: the drive is said to be missing.
  ASSERT_TRUE(other.Unmount()) << ReadFile(log);
  EXPECT_EQ(Run().driveAbsent, 1);
  EXPECT_THAT(recorder->Messages().front().text,
              HasSubstr("コピー先のドライブ BACKUP が接続されていません (" + tmp / "BACKUP/docs" + ")"));

  // Plugged in again under a third name while the other is back at the old place: it is found.
  ASSERT_TRUE(other.MountAt(tmp / "BACKUP")) << ReadFile(log);
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP2")) << ReadFile(log);
  fixture::WriteFile(src + "/d.txt", "delta");
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadFile(tmp / "BACKUP2/docs/d.txt"), "delta");
  EXPECT_EQ(TakeSnapshot(tmp / "BACKUP"), before);
}

TEST_F(DriveTest, APatternWithoutAScheduleRemembersNoDriveAndAPreviewWritesNothing) {
  LoopMount backup(DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  WriteSettings(pattern, false);
  const std::string settings = ReadFile(ini);
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadFile(ini), settings) << "a pattern without a schedule keeps its settings as they are";
  const QDateTime lastRun = State().lastRun;
  EXPECT_TRUE(lastRun.isValid());

  WriteSettings(pattern);
  recorder = std::make_unique<Recorder>(std::vector<PatternSpec>{pattern}, std::vector<int>{0});
  RunOptions preview;
  preview.settingsFile = Q(ini);
  preview.dryRun = true;
  preview.stateFolder = Q(tmp / "state");
  EXPECT_EQ(RunBackup(*recorder, preview).outcome, RunOutcome::Completed);
  EXPECT_FALSE(Remembered().Known());
  EXPECT_EQ(State().lastRun, lastRun) << "a preview is no run";
}

TEST_F(DriveTest, ADestinationChangedInTheWindowTakesTheDriveOfItsNewFolder) {
  LoopMount first(DiskFormat::Ext4, log);
  LoopMount second(DiskFormat::Ext4, log);
  ASSERT_TRUE(first.Make(tmp / "first.img", 8, tmp / "FIRST", "-L FIRST")) << ReadFile(log);
  ASSERT_TRUE(second.Make(tmp / "second.img", 8, tmp / "SECOND")) << ReadFile(log);
  pattern.to = tmp / "FIRST";
  WriteSettings(pattern);
  DRAVU_IniFile store(Q(ini));
  EXPECT_EQ(PatternDrive::Remember(store, "1"), "");
  EXPECT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(first.Uuid()), "FIRST", "/"}));
  store.SetBackupTo("1", Q(tmp / "SECOND"));
  EXPECT_EQ(PatternDrive::Remember(store, "1"), "");
  EXPECT_EQ(Remembered().uuid, Q(first.Uuid())) << "only a change made in the window replaces it";
  EXPECT_EQ(PatternDrive::Remember(store, "1", true), "");
  EXPECT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(second.Uuid()), "", "/"}));
  store.SetBackupTo("1", Q(tmp.path()));
  EXPECT_EQ(PatternDrive::Remember(store, "1", true), "");
  EXPECT_FALSE(Remembered().Known()) << "a folder on the root's file system has no drive";
}

// A destination that a script or an editor changed in the settings file: the drive remembered for
// the old one no longer tells where it is (the new folder is not that drive's folder), so the run
// goes to the folder the settings name and never to the old drive's folder, and the first run that
// finds the new folder remembers its drive instead.
TEST_F(DriveTest, ADestinationChangedInTheSettingsFileIsWhereTheRunGoes) {
  LoopMount backup(DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  WriteSettings(pattern);
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  ASSERT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(backup.Uuid()), "BACKUP", "/docs"}));
  // The drive under another name, the destination now a folder of the root's file system.
  ASSERT_TRUE(backup.Unmount()) << ReadFile(log);
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP1")) << ReadFile(log);
  const auto onDrive = TakeSnapshot(tmp / "BACKUP1");
  ASSERT_EQ(::mkdir((tmp / "plain").c_str(), 0755), 0);
  DRAVU_IniFile(Q(ini)).SetBackupTo("1", Q(tmp / "plain"));
  fixture::WriteFile(src + "/c.txt", "gamma");
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadFile(tmp / "plain/c.txt"), "gamma");
  EXPECT_EQ(TakeSnapshot(tmp / "BACKUP1"), onDrive) << "the old drive's folder is not the destination any more";
  for (const std::string& line : recorder->Logs()) EXPECT_THAT(line, ::testing::Not(HasSubstr(" にあります")));
  EXPECT_FALSE(Remembered().Known()) << "a folder on the root's file system has no drive";

  // Changed again, to a folder of another drive: the run goes there and remembers that drive.
  LoopMount second(DiskFormat::Ext4, log);
  ASSERT_TRUE(second.Make(tmp / "second.img", 8, tmp / "SECOND", "-L SECOND")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "SECOND/copies").c_str(), 0755), 0);
  DRAVU_IniFile(Q(ini)).SetDrive("1", {Q(backup.Uuid()), "BACKUP", "/docs"});
  DRAVU_IniFile(Q(ini)).SetBackupTo("1", Q(tmp / "SECOND/copies"));
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadFile(tmp / "SECOND/copies/c.txt"), "gamma");
  EXPECT_EQ(TakeSnapshot(tmp / "BACKUP1"), onDrive);
  EXPECT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(second.Uuid()), "SECOND", "/copies"}));
}

// A destination named through a link of another name (the folder picker followed it): the drive is
// remembered by the folder the link leads to, and followed when it is mounted elsewhere, though the
// link then leads nowhere.
TEST_F(DriveTest, ADestinationNamedThroughALinkFollowsItsDrive) {
  LoopMount backup(DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "BACKUP/docs").c_str(), (tmp / "backup-link").c_str()), 0);
  pattern.to = tmp / "backup-link";
  WriteSettings(pattern);
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  ASSERT_EQ(Remembered(), (DRAVU_IniFile::Drive{Q(backup.Uuid()), "BACKUP", "/docs"}));
  ASSERT_TRUE(backup.Unmount()) << ReadFile(log);
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP1")) << ReadFile(log);
  fixture::WriteFile(src + "/c.txt", "gamma");
  EXPECT_EQ(Run().outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadFile(tmp / "BACKUP1/docs/c.txt"), "gamma");
  EXPECT_EQ(Remembered().uuid, Q(backup.Uuid()));
}

}  // namespace
