// The process's one budget of descriptors: how many threads it allows, and that what keeps
// descriptors open beyond the reserve (copies made ahead, files held across their removal) does
// without when it has no room, while the operations themselves still succeed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "DescriptorBudget.h"
#include "FolderTree.h"
#include "FsTestUtil.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fstest::Q;

TEST(DescriptorBudget, ThreadsFitTheirOwnDescriptorsAndAsManyAgainToKeep) {
  struct Case {
    std::size_t total;
    int wanted;
    int threads;
  };
  const Case cases[] = {
      {0, 8, 1},    {7, 8, 1},    {15, 8, 1},  {16, 8, 2},   {40, 8, 5},
      {64, 8, 8},   {1000, 8, 8}, {1000, 1, 1}, {1000, 0, 1}, {1000, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " for " + std::to_string(c.wanted));
    DescriptorBudget budget(c.total);
    DescriptorShare share;
    EXPECT_EQ(budget.Threads(c.wanted, share), c.threads);
    // One thread is the caller's own, on the reserve; more take what they hold at once.
    const std::size_t taken = c.threads > 1 ? static_cast<std::size_t>(c.threads) * DescriptorBudget::kPerThread : 0;
    EXPECT_EQ(share.Count(), taken);
    EXPECT_EQ(budget.Available(), c.total - taken);
    share.Reset();
    EXPECT_EQ(budget.Available(), c.total);
  }
}

TEST(DescriptorBudget, SharesAreTakenWhileThereIsRoomAndGivenBackWhenTheyGo) {
  DescriptorBudget budget(10);
  DescriptorShare a = budget.TryTake(6);
  EXPECT_EQ(a.Count(), 6u);
  EXPECT_FALSE(budget.TryTake(5)) << "no room: an empty share, nothing taken";
  EXPECT_EQ(budget.Available(), 4u);
  {
    DescriptorShare b = budget.TryTake(4);
    EXPECT_TRUE(b);
    DescriptorShare moved = std::move(b);
    EXPECT_EQ(budget.Available(), 0u);
  }
  EXPECT_EQ(budget.Available(), 4u);
  a = DescriptorShare();
  EXPECT_EQ(budget.Available(), 10u);
}

TEST(DescriptorBudget, TheProcessBudgetIsItsLimitLessTheReserve) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto soft = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20));
  EXPECT_EQ(DescriptorBudget::Process().Total(), soft > DescriptorBudget::kReserve ? soft - DescriptorBudget::kReserve : 0);
}

// The paths of the files this process still holds open although they were removed.
std::vector<std::string> RemovedFilesStillHeld(const std::string& below) {
  std::vector<std::string> held;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(below) && target.ends_with(" (deleted)")) held.push_back(target);
  }
  return held;
}

TEST(DescriptorBudget, WithNoRoomLeftNothingIsHeldOrMadeAheadAndEveryOperationStillWorks) {
  fixture::TempDir dir;
  fixture::MakeTree(dir.path(), {Entry::File("src/new.txt", "new"), Entry::File("dst/new.txt", "old"),
                                 Entry::File("dst/gone.txt", std::string(1 << 20, 'g'))});
  FolderTree source;
  FolderTree destination;
  ASSERT_EQ(source.Open(Q(dir / "src")), 0);
  ASSERT_EQ(destination.Open(Q(dir / "dst")), 0);
  DescriptorBudget& budget = DescriptorBudget::Process();
  DescriptorShare everything = budget.TryTake(budget.Available());
  ASSERT_EQ(budget.Available(), 0u);

  DRAVU_FileSystem fs;
  DRAVU_FileSystem::PreparedCopy ahead;
  EXPECT_FALSE(DRAVU_FileSystem::PrepareCopy(source, "", "new.txt", destination, "", ahead));
  EXPECT_FALSE(ahead.Valid());
  EXPECT_EQ(fs.DeleteFileIn(destination, "", "gone.txt"), DRAVU_FileSystem::DeleteResult::Deleted);
  EXPECT_EQ(fs.CopyBetween(source, "", "new.txt", destination, filecopy::Naming::Replace),
            DRAVU_FileSystem::CopyResult::Copied);
  EXPECT_EQ(RemovedFilesStillHeld(dir.path()), std::vector<std::string>{}) << "freed at once, not held";
  EXPECT_EQ(fixture::ReadFile(dir / "dst/new.txt"), "new");
  everything.Reset();
}

// The descriptors this process holds open on anything below `below`.
std::vector<std::string> OpenBelow(const std::string& below) {
  std::vector<std::string> open;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(below)) open.push_back(target);
  }
  return open;
}

// A worker's copies made ahead hold the folders they come from and go into from one copy to the
// next; a copy of another folder opens that folder instead, and what the copies and the folders
// held are given back, descriptors and budget, once the folders and the file system object go.
TEST(DescriptorBudget, CopiesMadeAheadInHeldFoldersComeFromTheirOwnFoldersAndGiveEverythingBack) {
  fixture::TempDir dir;
  fixture::MakeTree(dir.path(), {Entry::File("src/a/x.txt", "a x"), Entry::File("src/a/y.txt", "a y"),
                                 Entry::File("src/b/x.txt", "b x"), Entry::File("src/a/z.txt", "a z"),
                                 Entry::Folder("dst/a"), Entry::Folder("dst/b")});
  FolderTree source;
  FolderTree destination;
  ASSERT_EQ(source.Open(Q(dir / "src")), 0);
  ASSERT_EQ(destination.Open(Q(dir / "dst")), 0);
  DescriptorBudget& budget = DescriptorBudget::Process();
  const std::size_t available = budget.Available();
  const std::vector<std::pair<std::string, std::string>> files{{"a", "x.txt"}, {"a", "y.txt"}, {"b", "x.txt"},
                                                               {"a", "z.txt"}};
  {
    DRAVU_FileSystem fs;
    std::vector<DRAVU_FileSystem::PreparedCopy> made(files.size());
    {
      DRAVU_FileSystem::AheadFolders held;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [folder, name] = files[i];
        ASSERT_TRUE(DRAVU_FileSystem::PrepareCopy(source, folder, name, destination, folder, made[i], &held))
            << folder << "/" << name;
      }
    }
    DRAVU_FileSystem::OpenFolders open;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [folder, name] = files[i];
      EXPECT_EQ(fs.PlacePrepared(made[i], source, folder, name, destination, filecopy::Naming::NeverReplace, &open),
                DRAVU_FileSystem::CopyResult::Copied)
          << folder << "/" << name;
    }
  }
  source.Close();
  destination.Close();
  EXPECT_EQ(OpenBelow(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(budget.Available(), available);
  for (const auto& [folder, name] : files) {
    EXPECT_EQ(fixture::ReadFile(dir / ("dst/" + folder + "/" + name)), folder + " " + name.substr(0, 1)) << folder << "/" << name;
  }
}

}  // namespace
