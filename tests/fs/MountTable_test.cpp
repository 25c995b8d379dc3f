// The mount table: mountinfo read as the kernel writes it (escaped names, optional fields, bind
// mounts of a folder, mounts stacked on one point), and real labelled ext4 images on loop devices
// mounted, unmounted and mounted again elsewhere, with a second image of another UUID put at the
// old place: the file system is found by its UUID wherever it is, and never taken for the other.
// The images need root (losetup, mount).
#include "MountTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FsTestUtil.h"
#include "MountFixture.h"
#include "TreeFixture.h"

namespace {

using fixture::DiskFormat;
using fixture::LoopMount;
using fixture::TempDir;
using fstest::N;
using fstest::Q;

const char kMountInfo[] =
    "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
    "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "60 32 8:17 / /media/me/BACKUP rw,nosuid shared:301 - ext4 /dev/sdb1 rw\n"
    "61 32 8:33 / /media/me/My\\040Disk rw master:1 shared:2 - vfat /dev/sdc1 rw\n"
    "62 32 8:17 /backup/docs /home/me/docs-mirror rw - ext4 /dev/sdb1 rw\n"
    "63 32 0:51 / /media/me/STICK rw - fuse.exfat /dev/sdd1 rw\n"
    "64 32 0:52 / /tmp rw - tmpfs tmpfs rw\n"
    "65 32 8:49 / /media/me/BACKUP rw - ext4 /dev/sde1 rw\n"
    "broken line\n";

TEST(MountTable, ReadsEveryLineOfMountinfoAsTheKernelWritesIt) {
  const MountTable table = MountTable::Parse(kMountInfo);
  ASSERT_EQ(table.Mounts().size(), 8u);
  const MountTable::Mount& disk = table.Mounts()[3];
  EXPECT_EQ(N(disk.mountPoint), "/media/me/My Disk");
  EXPECT_EQ(N(disk.type), "vfat");
  EXPECT_EQ(N(disk.source), "/dev/sdc1");
  EXPECT_EQ(disk.major, 8u);
  EXPECT_EQ(disk.minor, 33u);
  EXPECT_EQ(N(table.Mounts()[4].root), "/backup/docs");
}

TEST(MountTable, TheDeepestAndLatestMountHoldsAPath) {
  const MountTable table = MountTable::Parse(kMountInfo);
  const struct {
    const char* path;
    const char* mountPoint;
    unsigned minor;
  } cases[] = {
      {"/home/me/docs", "/", 0},
      {"/media/me/BACKUP/docs", "/media/me/BACKUP", 49},  // the later of the two on that point
      {"/media/me/BACKUP", "/media/me/BACKUP", 49},
      {"/media/me/BACKUPS", "/", 0},  // a name that only starts like the mount point
      {"/media/me/My Disk/a", "/media/me/My Disk", 33},
      {"/home/me/docs-mirror/x", "/home/me/docs-mirror", 17},
  };
  for (const auto& c : cases) {
    const MountTable::Mount* mount = table.MountOf(Q(c.path));
    ASSERT_NE(mount, nullptr) << c.path;
    EXPECT_EQ(N(mount->mountPoint), c.mountPoint) << c.path;
    EXPECT_EQ(mount->minor, c.minor) << c.path;
  }
}

class LoopDrives : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::geteuid(), 0u) << "loop devices need root"; }

  TempDir tmp;
  const std::string log = tmp / "tools.log";
};

TEST_F(LoopDrives, ADriveIsFoundByItsUuidWhereverItIsMountedAndNeverTakenForAnother) {
  LoopMount backup(DiskFormat::Ext4, log);
  ASSERT_TRUE(backup.Make(tmp / "backup.img", 8, tmp / "BACKUP", "-L BACKUP")) << fixture::ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  const std::string uuid = backup.Uuid();
  ASSERT_FALSE(uuid.empty()) << fixture::ReadFile(log);

  const std::optional<MountTable::Volume> volume = MountTable::Read().VolumeOf(Q(tmp / "BACKUP/docs"));
  ASSERT_TRUE(volume.has_value());
  EXPECT_EQ(N(volume->uuid), uuid);
  EXPECT_EQ(N(volume->label), "BACKUP");
  EXPECT_EQ(N(volume->mountPoint), tmp / "BACKUP");
  EXPECT_EQ(N(volume->path), "/docs");
  EXPECT_EQ(MountTable::Read().FolderOn(volume->uuid, QStringLiteral("/docs")), Q(tmp / "BACKUP/docs"));

  // Pulled out: nowhere. Plugged in again and mounted as BACKUP1: there.
  ASSERT_TRUE(backup.Unmount()) << fixture::ReadFile(log);
  EXPECT_EQ(MountTable::Read().FolderOn(volume->uuid, QStringLiteral("/docs")), std::nullopt);
  ASSERT_TRUE(backup.MountAt(tmp / "BACKUP1")) << fixture::ReadFile(log);
  EXPECT_EQ(MountTable::Read().FolderOn(volume->uuid, QStringLiteral("/docs")), Q(tmp / "BACKUP1/docs"));

  // Another drive at the old place is another file system: the first stays where it is.
  LoopMount other(DiskFormat::Ext4, log);
  ASSERT_TRUE(other.Make(tmp / "other.img", 8, tmp / "BACKUP", "-L BACKUP")) << fixture::ReadFile(log);
  ASSERT_EQ(::mkdir((tmp / "BACKUP/docs").c_str(), 0755), 0);
  const MountTable now = MountTable::Read();
  EXPECT_EQ(now.FolderOn(volume->uuid, QStringLiteral("/docs"), Q(tmp / "BACKUP/docs")), Q(tmp / "BACKUP1/docs"));
  const std::optional<MountTable::Volume> second = now.VolumeOf(Q(tmp / "BACKUP/docs"));
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->uuid, volume->uuid);
  EXPECT_EQ(N(second->uuid), other.Uuid());

  // A folder of the drive mounted on its own (a bind mount) shows it too.
  ASSERT_EQ(::mkdir((tmp / "mirror").c_str(), 0755), 0);
  ASSERT_TRUE(fixture::Shell("mount --bind '" + tmp / "BACKUP1/docs" + "' '" + tmp / "mirror" + "'", log));
  EXPECT_EQ(MountTable::Read().FolderOn(volume->uuid, QStringLiteral("/docs"), Q(tmp / "mirror")), Q(tmp / "mirror"));
  EXPECT_EQ(MountTable::Read().FolderOn(volume->uuid, QStringLiteral("/docs/a"), Q(tmp / "mirror/a")), Q(tmp / "mirror/a"));
  EXPECT_TRUE(fixture::Shell("umount '" + tmp / "mirror" + "'", log));
}

TEST_F(LoopDrives, TheRootsFileSystemAndMountsWithoutAUuidNameNoDrive) {
  EXPECT_EQ(MountTable::Read().VolumeOf(Q(tmp.path())), std::nullopt) << "below the root's mount, or tmpfs";
  EXPECT_EQ(MountTable::Read().VolumeOf(Q(tmp / "missing")), std::nullopt);
  fixture::TmpfsMount tmpfs(tmp / "ram");
  ASSERT_TRUE(tmpfs.Mounted()) << tmpfs.Error();
  EXPECT_EQ(MountTable::Read().VolumeOf(Q(tmp / "ram")), std::nullopt);
}

}  // namespace
