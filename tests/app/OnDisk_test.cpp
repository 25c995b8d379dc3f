// The wexan-backup executable into a destination on a real device: a file system in an image file
// on a loop device (ext4, exFAT through FUSE, and ext4 as the disk of a server reached through
// sshfs). The moment the program has exited, the image
// file is copied as it is, which is what the device holds if the power goes or the medium is
// pulled right at 完了しました; the copy is repaired as after a power cut and mounted read-only,
// and everything the log says was done must be there (and every file a restore says it wrote). A device whose
// write-back fails (its backing tmpfs full) makes the pattern fail, asked about like a failed copy. The
// old history a run removes at its end is gone from the disk as well. Needs root.
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <filesystem>
#include <optional>
#include <random>
#include <set>

#include "CommandLineSupport.h"
#include "DRAVU_IniFile.h"
#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using cltest::Outcome;
using fixture::DiskFormat;
using fixture::Entry;
using fixture::kT0;
using fixture::LoopMount;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;
using runtest::PatternSpec;

Outcome RunBackupExe(const std::string& ini, const QStringList& extra = {}) {
  return cltest::RunBackupExe(QStringList{"--run", "1", "--settings", QString::fromStdString(ini)} + extra);
}

// The paths of the log lines that start with `prefix` ("追加: ", say), in log order.
std::vector<std::string> Logged(const std::string& out, const std::string& prefix) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.starts_with(prefix)) paths.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return paths;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// `count` files of 1 to 16 KiB in 30 folders of two levels, each with bytes of its own.
std::vector<Entry> ManyFiles(int count) {
  std::mt19937 random(7);
  std::vector<Entry> files;
  for (int i = 0; i < count; ++i) {
    std::string bytes(1024 + random() % (15 * 1024), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    files.push_back(Entry::File(QStringLiteral("d%1/e%2/f%3.bin").arg(i % 30).arg(i % 4).arg(i).toStdString(),
                                std::move(bytes), kT0));
  }
  return files;
}

struct Format {
  const char* name;
  DiskFormat format;
  bool overSsh;  // the device is the server's disk, its folder mounted through sshfs
};
const Format kFormats[] = {{"ext4", DiskFormat::Ext4, false},
                           {"exFAT through FUSE", DiskFormat::ExFat, false},
                           {"sshfs, the server's disk ext4", DiskFormat::Ext4, true}};

// The device of `f` made in the folder `disk` and mounted, the destination's file system at
// `disk`/mnt: the device itself, or through sshfs from its mount at `disk`/remote.
class Device {
 public:
  Device(const Format& f, const TempDir& disk, const std::string& log) : m_device(f.format, log) {
    m_ready = m_device.Make(disk / "disk.img", 128, f.overSsh ? disk / "remote" : disk / "mnt");
    if (m_ready && f.overSsh) {
      m_network.emplace(disk / "ssh", disk / "remote", disk / "mnt", log);
      m_ready = m_network->Mounted();
    }
  }
  bool Ready() const { return m_ready; }

 private:
  LoopMount m_device;
  std::optional<fixture::SshfsMount> m_network;  // goes first, before the device
  bool m_ready = false;
};

class OnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "loop devices need root";
    ::mkdir(src.c_str(), 0755);
  }

  // Mirrors the source into the destination folder `dst` of the device, every switch on.
  Outcome Mirror(const std::string& dst, const QStringList& extra = {}) {
    runtest::WriteSettings(ini, {PatternSpec{"1", "P", src, dst, true, true, true}});
    return RunBackupExe(ini, extra);
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string ini = tmp / "wexan.ini";
  const std::string log = tmp / "tools.log";
};

TEST_F(OnDiskTest, EveryCopyOfACompletedFirstMirrorIsOnTheDiskTheMomentTheRunEnds) {
  const std::vector<Entry> files = ManyFiles(1500);
  MakeTree(src, files);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir disk;
    {
      const Device device(f, disk, log);
      ASSERT_TRUE(device.Ready()) << ReadFile(log);
      ASSERT_EQ(::mkdir((disk / "mnt/backup").c_str(), 0755), 0);
      const Outcome run = Mirror(disk / "mnt/backup");
      ASSERT_TRUE(fixture::CopyImage(disk / "disk.img", disk / "copy.img", log)) << ReadFile(log);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ASSERT_EQ(Logged(run.out, "追加: ").size(), files.size());
    }
    LoopMount copy(f.format, log);
    ASSERT_TRUE(copy.MountRepaired(disk / "copy.img", disk / "copy")) << ReadFile(log);
    int whole = 0;
    for (const Entry& e : files) {
      if (ReadFile(disk / "copy/backup/" + e.path) == e.content) ++whole;
    }
    EXPECT_EQ(whole, static_cast<int>(files.size()));
  }
}

TEST_F(OnDiskTest, EveryReplacementAndDeletionOfACompletedRunIsOnTheDiskTheMomentTheRunEnds) {
  const std::vector<Entry> files = ManyFiles(1500);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove_all(src);
    ::mkdir(src.c_str(), 0755);
    MakeTree(src, files);
    TempDir disk;
    std::set<std::string> replaced;
    std::set<std::string> deleted;
    {
      const Device device(f, disk, log);
      ASSERT_TRUE(device.Ready()) << ReadFile(log);
      const std::string dst = disk / "mnt/backup";
      ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
      ASSERT_EQ(Mirror(dst).exitCode, 0);
      // The first mirror on the disk whatever the program does, so that only the second run counts.
      ASSERT_TRUE(fixture::Shell("sync -f '" + dst + "'", log));
      // 100 files replaced by longer ones, 100 others deleted.
      for (int i = 0; i < 200; ++i) {
        const Entry& e = files[static_cast<std::size_t>(i * 7)];
        if (i < 100) {
          WriteFile(src + "/" + e.path, e.content + "replaced", kT0 + 100);
        } else {
          ASSERT_EQ(::unlink((src + "/" + e.path).c_str()), 0);
        }
      }
      const Outcome run = Mirror(dst);
      ASSERT_TRUE(fixture::CopyImage(disk / "disk.img", disk / "copy.img", log)) << ReadFile(log);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      for (const std::string& path : Logged(run.out, "更新: ")) replaced.insert(path);
      for (const std::string& path : Logged(run.out, "削除: ")) deleted.insert(path);
      ASSERT_EQ(replaced.size(), 100u) << run.out;
      ASSERT_EQ(deleted.size(), 100u) << run.out;
    }
    LoopMount copy(f.format, log);
    ASSERT_TRUE(copy.MountRepaired(disk / "copy.img", disk / "copy")) << ReadFile(log);
    int replacedOnDisk = 0;
    for (const std::string& path : replaced) {
      if (ReadFile(disk / "copy/backup/" + path) == ReadFile(src + "/" + path)) ++replacedOnDisk;
    }
    int deletedOnDisk = 0;
    for (const std::string& path : deleted) {
      if (!Exists(disk / "copy/backup/" + path)) ++deletedOnDisk;
    }
    EXPECT_EQ(replacedOnDisk, 100);
    EXPECT_EQ(deletedOnDisk, 100);
  }
}

TEST_F(OnDiskTest, TheOldHistoryAFinishedRunRemovedIsGoneFromTheDiskTheMomentTheRunEnds) {
  // A history on the device holds a run folder of 1500 files older than the 30 days kept, with
  // its record, on the disk before the run; the run changes nothing else, so that only the
  // removal of the old history has to reach the disk.
  const std::string old = "2000-01-01 000000";
  const std::vector<Entry> files = ManyFiles(1500);
  MakeTree(src, {Entry::File("a.txt", "a", kT0)});
  const std::string dst = tmp / "dst";
  MakeTree(dst, {Entry::File("a.txt", "a", kT0)});
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir disk;
    {
      const Device device(f, disk, log);
      ASSERT_TRUE(device.Ready()) << ReadFile(log);
      const std::string history = disk / "mnt/history";
      MakeTree(history + "/" + old, files);
      WriteFile(history + "/" + old + ".1.txt", "# record\n");
      ASSERT_TRUE(fixture::Shell("sync -f '" + history + "'", log));
      runtest::WriteSettings(ini, {PatternSpec{"1", "P", src, dst, true, true, true}});
      DRAVU_IniFile store(QString::fromStdString(ini));
      store.SetHistoryFolder("1", QString::fromStdString(history));
      store.SetHistoryDays("1", 30);
      const Outcome run = RunBackupExe(ini);
      ASSERT_TRUE(fixture::CopyImage(disk / "disk.img", disk / "copy.img", log)) << ReadFile(log);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ASSERT_NE(run.out.find("古い履歴を削除: 1 件 (" + history + ")"), std::string::npos) << run.out;
    }
    LoopMount copy(f.format, log);
    ASSERT_TRUE(copy.MountRepaired(disk / "copy.img", disk / "copy")) << ReadFile(log);
    EXPECT_FALSE(Exists(disk / "copy/history/" + old));
    EXPECT_FALSE(Exists(disk / "copy/history/" + old + ".1.txt"));
  }
}

TEST_F(OnDiskTest, AWriteBackErrorFailsThePatternAndIsAskedAboutLikeAFailedCopy) {
  // The device's backing file lies on a tmpfs smaller than the copies: the file system takes
  // them, and their write-back to the device fails. Yes counts the failure and goes on to the
  // end line (status 3); No ends the run there, without an end line (status 1).
  struct Case {
    const char* onError;
    int exitCode;
    bool ended;
    const char* answer;
  };
  const Case cases[] = {{"--on-error=continue", 3, true, "はい"}, {"--on-error=stop", 1, false, "いいえ"}};
  std::vector<Entry> files;
  for (int i = 0; i < 48; ++i) {
    files.push_back(
        Entry::File(QStringLiteral("f%1").arg(i).toStdString(), std::string(1 << 20, 'a' + i % 26)));
  }
  MakeTree(src, files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onError);
    TempDir disk;
    const fixture::TmpfsMount backing(disk / "backing", "mode=0755", 24);
    ASSERT_TRUE(backing.Mounted()) << backing.Error();
    LoopMount device(DiskFormat::Ext4, log);
    ASSERT_TRUE(device.Make(disk / "backing/disk.img", 128, disk / "mnt")) << ReadFile(log);
    const std::string dst = disk / "mnt/backup";
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    const Outcome run = Mirror(dst, {QString::fromLatin1(c.onError)});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(Logged(run.out, "追加: ").size(), files.size()) << "every copy was made and logged";
    EXPECT_EQ(!Logged(run.out, "◆◆◆ P ◆◆◆ End : ").empty(), c.ended) << run.out;
    // The question, then the system's text and the folder, as a failed copy's reads.
    const QRegularExpression question(
        QStringLiteral("^ディスクへの書き込みに失敗しました。処理を継続しますか？ / .+: ") +
        QRegularExpression::escape(QString::fromStdString(dst)) + QStringLiteral(" → ") +
        QString::fromUtf8(c.answer) + QStringLiteral("$"));
    const QStringList lines = QString::fromStdString(run.err).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.filter(question).size(), 1) << run.err;
    // Never 完了しました alone: after the question at most, and not at all once the run has ended.
    const qsizetype completed = lines.indexOf(QStringLiteral("完了しました"));
    if (c.ended) {
      EXPECT_GT(completed, lines.indexOf(lines.filter(question).front())) << run.err;
    } else {
      EXPECT_EQ(completed, -1) << run.err;
    }
  }
}

TEST_F(OnDiskTest, EveryFileOfACompletedRestoreIsOnTheDiskTheMomentItEnds) {
  // A history of two runs on the machine's own disk, the second replacing 100 files; the tree
  // before the second is restored onto the device.
  const std::vector<Entry> files = ManyFiles(600);
  MakeTree(src, files);
  const std::string dst = tmp / "dst";
  const std::string history = tmp / "history";
  ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
  runtest::WriteSettings(ini, {PatternSpec{"1", "P", src, dst, true, true, true}});
  DRAVU_IniFile(QString::fromStdString(ini)).SetHistoryFolder("1", QString::fromStdString(history));
  ASSERT_EQ(RunBackupExe(ini).exitCode, 0);
  const fixture::Snapshot before = fixture::TakeSnapshot(dst, {false, true});
  for (int i = 0; i < 100; ++i) {
    const Entry& e = files[static_cast<std::size_t>(i * 5)];
    WriteFile(src + "/" + e.path, e.content + "replaced", kT0 + 100);
  }
  ASSERT_EQ(RunBackupExe(ini).exitCode, 0);
  const Outcome listed = cltest::RunBackupExe({"--history", "1", "--settings", QString::fromStdString(ini)});
  const std::vector<std::string> runs = cltest::Lines(listed.out);
  ASSERT_EQ(runs.size(), 2u) << listed.out << listed.err;
  const std::string second = runs[1].substr(0, runs[1].find('\t'));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir disk;
    {
      const Device device(f, disk, log);
      ASSERT_TRUE(device.Ready()) << ReadFile(log);
      const Outcome restored = cltest::RunBackupExe(
          {"--restore", "1", "--before", QString::fromStdString(second), "--to",
           QString::fromStdString(disk / "mnt/restored"), "--settings", QString::fromStdString(ini)});
      ASSERT_TRUE(fixture::CopyImage(disk / "disk.img", disk / "copy.img", log)) << ReadFile(log);
      ASSERT_EQ(restored.exitCode, 0) << restored.err;
    }
    LoopMount copy(f.format, log);
    ASSERT_TRUE(copy.MountRepaired(disk / "copy.img", disk / "copy")) << ReadFile(log);
    int whole = 0;
    for (const auto& [path, node] : before) {
      if (node.kind == 'f' && ReadFile(disk / "copy/restored/" + path) == node.content) ++whole;
    }
    EXPECT_EQ(whole, static_cast<int>(files.size()));
  }
}

}  // namespace
