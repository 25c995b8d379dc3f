// Bringing a pattern's changes to the disk, on real file systems in image files on loop devices:
// what DiskSync syncs is read back from a copy of the image taken at once, as a device reads
// after a power cut; a write-back error comes from a loop device whose backing tmpfs is full; a
// FUSE file system without a device is served by the test (FuseFolder); a tree watched when no
// descriptor is left. Needs root (losetup, mount).
#include "DiskSync.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <vector>

#include "FailureText.h"
#include "FolderTree.h"
#include "FsTestUtil.h"
#include "FuseFolder.h"
#include "MountFixture.h"
#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using fixture::DiskFormat;
using fixture::LoopMount;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;
using fstest::Q;

// `size` bytes that differ from file to file.
std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class DiskSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::geteuid(), 0u) << "loop devices need root"; }

  TempDir tmp;
  const std::string log = tmp / "tools.log";
};

TEST_F(DiskSyncTest, SyncsEveryFileSystemMarkedChangedAndNoOther) {
  // Two file systems: a folder of the first and its root watched apart (they share one entry),
  // and the second. A file is written into each, and only what is marked may reach the disk.
  struct Case {
    const char* name;
    bool markFolderOfFirst;
    bool markSecond;
  };
  const Case cases[] = {
      {"nothing marked", false, false},
      {"a folder of the first marked", true, false},
      {"both marked", true, true},
  };
  const std::string first = Bytes(64 * 1024, 1);
  const std::string second = Bytes(64 * 1024, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir disks;
    {
      LoopMount a(DiskFormat::Ext4, log);
      LoopMount b(DiskFormat::Ext4, log);
      ASSERT_TRUE(a.Make(disks / "a.img", 64, disks / "a")) << ReadFile(log);
      ASSERT_TRUE(b.Make(disks / "b.img", 64, disks / "b")) << ReadFile(log);
      ASSERT_EQ(::mkdir((disks / "a/sub").c_str(), 0755), 0);
      FolderTree rootOfFirst;
      FolderTree folderOfFirst;
      FolderTree rootOfSecond;
      ASSERT_EQ(rootOfFirst.Open(Q(disks / "a")), 0);
      ASSERT_EQ(folderOfFirst.Open(Q(disks / "a/sub")), 0);
      ASSERT_EQ(rootOfSecond.Open(Q(disks / "b")), 0);
      DiskSync sync;
      for (const FolderTree* tree : {&rootOfFirst, &folderOfFirst, &rootOfSecond}) sync.Watch(*tree);
      WriteFile(disks / "a/sub/file", first);
      WriteFile(disks / "b/file", second);
      if (c.markFolderOfFirst) sync.MarkChanged(folderOfFirst);
      if (c.markSecond) sync.MarkChanged(rootOfSecond);
      EXPECT_EQ(sync.AnyChanged(), c.markFolderOfFirst || c.markSecond);
      EXPECT_TRUE(sync.Sync().isEmpty());
      EXPECT_FALSE(sync.AnyChanged());
      ASSERT_TRUE(fixture::CopyImage(disks / "a.img", disks / "a.copy", log)) << ReadFile(log);
      ASSERT_TRUE(fixture::CopyImage(disks / "b.img", disks / "b.copy", log)) << ReadFile(log);
    }
    LoopMount a(DiskFormat::Ext4, log);
    LoopMount b(DiskFormat::Ext4, log);
    ASSERT_TRUE(a.MountRepaired(disks / "a.copy", disks / "a-copy")) << ReadFile(log);
    ASSERT_TRUE(b.MountRepaired(disks / "b.copy", disks / "b-copy")) << ReadFile(log);
    EXPECT_EQ(ReadFile(disks / "a-copy/sub/file") == first, c.markFolderOfFirst);
    EXPECT_EQ(ReadFile(disks / "b-copy/file") == second, c.markSecond);
  }
}

// Writes `bytes` to the new file `path` as far as the file system takes them; false once it refuses
// (a write-back error met meanwhile may have made it read-only).
bool WriteAsFarAsTaken(const std::string& path, const std::string& bytes) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TEST_F(DiskSyncTest, AWriteBackErrorIsAFailureNamingTheRoot) {
  // The loop device's backing file lies on a tmpfs smaller than what is written: the file system
  // takes the data, and its write-back to the device fails. Another program may sync that file
  // system first and be told of the error; a descriptor opened after that would hear nothing
  // more, the one the tree was opened with still does. The write-back may begin before the
  // sync, while the data are still being written (anyone's sync(1) starts it): the writes then end
  // where the file system refuses them, the error already met.
  struct Case {
    const char* name;
    bool syncedByAnotherFirst;
  };
  const Case cases[] = {{"met by the sync", false}, {"met by another program's sync first", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir disks;
    const fixture::TmpfsMount backing(disks / "backing", "mode=0755", 16);
    ASSERT_TRUE(backing.Mounted()) << backing.Error();
    LoopMount disk(DiskFormat::Ext4, log);
    ASSERT_TRUE(disk.Make(disks / "backing/disk.img", 128, disks / "disk")) << ReadFile(log);
    const std::string root = disks / "disk/dst";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    FolderTree tree;
    ASSERT_EQ(tree.Open(Q(root)), 0);
    DiskSync sync;
    sync.Watch(tree);
    // The other program has the file system open from before the first write, as the tree has.
    const UniqueFd other(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(other.Valid());
    for (unsigned i = 0; i < 8; ++i) {
      if (!WriteAsFarAsTaken(root + "/file" + std::to_string(i), Bytes(4 << 20, i))) break;
    }
    if (c.syncedByAnotherFirst) {
      ASSERT_NE(::syncfs(other.Get()), 0) << "the device took everything";
    }
    sync.MarkChanged(tree);
    // The device fails the writes for want of room (ENOSPC), or the file system's own journal
    // cannot be written (EIO), or, having met that already during the writes, the file system has
    // made itself read-only (EROFS): each is the write-back error of this file system.
    const QStringList failures = sync.Sync();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0] == ErrorText(ENOSPC, Q(root)) || failures[0] == ErrorText(EIO, Q(root)) ||
                failures[0] == ErrorText(EROFS, Q(root)))
        << failures[0].toStdString();
    EXPECT_TRUE(sync.Sync().isEmpty()) << "a file system synced is unmarked, its failure told once";
  }
}

// Takes every descriptor the process may still open while it lives: its soft limit on open files
// lowered to a few more than it holds, and those few opened.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_limit), 0);
    rlimit low = m_limit;
    low.rlim_cur = 64;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.Valid()) break;
      m_taken.push_back(std::move(fd));
    }
    EXPECT_EQ(errno, EMFILE);
  }
  ~NoDescriptorLeft() {
    m_taken.clear();
    ::setrlimit(RLIMIT_NOFILE, &m_limit);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit m_limit{};
  std::vector<UniqueFd> m_taken;
};

TEST_F(DiskSyncTest, ATreeWatchedWithNoDescriptorLeftFailsItsSyncOnceChanged) {
  // Nothing could then tell that the changes are on the disk: the sync says so, naming the root,
  // rather than report success.
  const std::string root = tmp / "dst";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FolderTree tree;
  ASSERT_EQ(tree.Open(Q(root)), 0);
  DiskSync sync;
  {
    const NoDescriptorLeft full;
    sync.Watch(tree);
  }
  EXPECT_TRUE(sync.Sync().isEmpty()) << "nothing changed, nothing to tell";
  sync.MarkChanged(tree);
  EXPECT_EQ(sync.Sync(), QStringList{ErrorText(EMFILE, Q(root))});
}

TEST_F(DiskSyncTest, OnFuseTheDaemonIsAskedToSyncTheRootAndItsAnswerIsTold) {
  // A daemon may take the fsync of a folder as the order to write out to its device everything it
  // holds (exFAT's does); one that fails it fails the sync. Without a device of its own, the
  // daemon's server is then asked to commit as well, through a file made and synced in the root.
  FuseFolder fuse;
  const std::string root = tmp / "fuse";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_TRUE(fuse.Mount(root));
  FolderTree tree;
  ASSERT_EQ(tree.Open(Q(root)), 0);
  DiskSync sync;
  sync.Watch(tree);
  EXPECT_TRUE(sync.Sync().isEmpty());
  EXPECT_EQ(fuse.FolderSyncs(), 0) << "nothing marked, nothing asked";
  EXPECT_EQ(fuse.FilesMade(), 0);
  sync.MarkChanged(tree);
  EXPECT_TRUE(sync.Sync().isEmpty());
  EXPECT_EQ(fuse.FolderSyncs(), 1);
  EXPECT_EQ(fuse.FilesMade(), 1);
  EXPECT_EQ(fuse.FileSyncs(), 1);
  fuse.AnswerFolderSyncsWith(EIO);
  sync.MarkChanged(tree);
  EXPECT_EQ(sync.Sync(), QStringList{ErrorText(EIO, Q(root))});
  EXPECT_EQ(fuse.FolderSyncs(), 2);
}

TEST_F(DiskSyncTest, TellsWhereOneSyncfsBringsTheDataToTheStorage) {
  enum class Where { TemporaryFolder, Ext4, ExFat, FuseWithoutDevice };
  struct Case {
    const char* name;
    Where where;
    bool reaches;
  };
  const Case cases[] = {
      {"the temporary folder's file system", Where::TemporaryFolder, true},
      {"ext4 on a loop device", Where::Ext4, true},
      {"exFAT through FUSE on a loop device", Where::ExFat, true},
      {"a FUSE file system without a device", Where::FuseWithoutDevice, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir disks;
    std::optional<LoopMount> disk;
    FuseFolder fuse;
    std::string folder = disks / "mnt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    switch (c.where) {
      case Where::TemporaryFolder:
        break;
      case Where::Ext4:
      case Where::ExFat:
        disk.emplace(c.where == Where::Ext4 ? DiskFormat::Ext4 : DiskFormat::ExFat, log);
        ASSERT_TRUE(disk->Make(disks / "disk.img", 32, folder)) << ReadFile(log);
        break;
      case Where::FuseWithoutDevice:
        ASSERT_TRUE(fuse.Mount(folder));
        break;
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    EXPECT_EQ(SyncfsReachesStorage(fd.Get()), c.reaches);
  }
}

}  // namespace
