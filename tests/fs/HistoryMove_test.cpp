// Moves into the history folder on real trees: a rename within one file system, a synced copy
// and then the removal of the original across two (a tmpfs mounted in a mount namespace of the
// test's own), nothing replaced in the history, nothing of another file system mounted in a
// folder taken along, and a child process killed with SIGKILL in the middle of a move across
// file systems leaving every file whole in at least one of the places.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "FsTestUtil.h"
#include "MountFixture.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fstest::Q;
using MoveResult = DRAVU_FileSystem::MoveResult;

constexpr char kRun[] = "2026-12-24 031500";

ino_t Inode(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A tmpfs mounted at `path` in a mount namespace of this process alone, unmounted when it goes.
class OtherFileSystem {
 public:
  explicit OtherFileSystem(const std::string& path) : m_path(path) {
    if (::geteuid() != 0) {
      m_why = "mounting a tmpfs needs root";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      m_why = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    ::mkdir(path.c_str(), 0755);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256m") != 0) {
      m_why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    m_mounted = true;
  }
  ~OtherFileSystem() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  const std::string& Why() const { return m_why; }

 private:
  std::string m_path;
  std::string m_why;
  bool m_mounted = false;
};

class HistoryMove : public ::testing::Test {
 protected:
  void OpenTrees(const std::string& historyRoot) {
    ::mkdir((dir / "dst").c_str(), 0755);
    ::mkdir(historyRoot.c_str(), 0755);
    ASSERT_EQ(tree.Open(Q(dir / "dst")), 0);
    ASSERT_EQ(history.Open(Q(historyRoot)), 0);
  }
  MoveResult Move(const std::string& folder, const std::string& name) {
    return fs.MoveToHistoryIn(tree, folder, name, history, kRun);
  }

  fixture::TempDir dir;
  DRAVU_FileSystem fs;
  FolderTree tree;
  FolderTree history;
};

const std::vector<Entry> kTree = {
    Entry::File("dst/docs/report.odt", "old report", kT0, 0640),
    Entry::Link("dst/docs/link", "report.odt"),
    Entry::File("dst/old/a.txt", "a", kT0 + 10, 0600),
    Entry::File("dst/old/deep/b.txt", "bb", kT0 + 20),
    Entry::Folder("dst/old/deep", kT0 + 30),
    Entry::Folder("dst/old", kT0 + 40),
};

TEST_F(HistoryMove, WithinOneFileSystemARenameKeepsTheEntryItself) {
  fixture::MakeTree(dir.path(), kTree);
  OpenTrees(dir / "history");
  const Snapshot before = TakeSnapshot(dir / "dst");
  const ino_t reportInode = Inode(dir / "dst/docs/report.odt");
  const std::string into = dir / (std::string("history/") + kRun);

  struct Case {
    std::string folder, name;
  };
  for (const Case& c : {Case{"docs", "report.odt"}, Case{"docs", "link"}, Case{"", "old"}}) {
    SCOPED_TRACE(c.folder + "/" + c.name);
    EXPECT_EQ(Move(c.folder, c.name), MoveResult::Moved) << fs.ErrDescription().toStdString();
    EXPECT_FALSE(Exists(dir / ("dst/" + (c.folder.empty() ? c.name : c.folder + "/" + c.name))));
  }
  Snapshot moved = TakeSnapshot(into);
  moved.erase("docs");  // made by the move, with a time of its own
  Snapshot expected = before;
  expected.erase("docs");
  EXPECT_TRUE(fixture::SameTree(expected, moved));
  EXPECT_EQ(Inode(into + "/docs/report.odt"), reportInode) << "a rename copies no data";
}

TEST_F(HistoryMove, AFolderWhoseEntriesWentFirstTakesThemInWithItsMode) {
  fixture::MakeTree(dir.path(), kTree);
  ::chmod((dir / "dst/old").c_str(), 0750);
  ::chmod((dir / "dst/old/deep").c_str(), 0700);
  OpenTrees(dir / "history");
  // The folders' times are those they have when they go, after their entries went.
  const fixture::SnapshotOptions modes{false, true};
  const Snapshot before = TakeSnapshot(dir / "dst/old", modes);
  const fixture::Snapshot rootBefore = TakeSnapshot(dir / "dst", modes);
  // As the surplus phases go: the files first, each into folders made for it, then the folders.
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
           {"old", "a.txt"}, {"old/deep", "b.txt"}, {"old", "deep"}, {"", "old"}}) {
    EXPECT_EQ(Move(folder, name), MoveResult::Moved) << fs.ErrDescription().toStdString();
  }
  EXPECT_FALSE(Exists(dir / "dst/old"));
  EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dir / (std::string("history/") + kRun + "/old"), modes)));
  EXPECT_EQ(TakeSnapshot(dir / (std::string("history/") + kRun), modes).at("old"), rootBefore.at("old"));
}

TEST_F(HistoryMove, NothingInTheHistoryIsReplacedAndAMissingEntryIsGone) {
  fixture::MakeTree(dir.path(), {Entry::File("dst/a.txt", "new"),
                                 Entry::File(std::string("history/") + kRun + "/a.txt", "kept")});
  OpenTrees(dir / "history");
  EXPECT_EQ(Move("", "a.txt"), MoveResult::Failed);
  EXPECT_NE(fs.ErrDescription().indexOf(Q(dir / (std::string("history/") + kRun + "/a.txt"))), -1)
      << fs.ErrDescription().toStdString();
  EXPECT_EQ(fixture::ReadFile(dir / "dst/a.txt"), "new");
  EXPECT_EQ(fixture::ReadFile(dir / (std::string("history/") + kRun + "/a.txt")), "kept");
  EXPECT_EQ(Move("", "missing"), MoveResult::Gone);
  EXPECT_EQ(Move("no/such", "x"), MoveResult::Gone);
}

TEST_F(HistoryMove, AcrossFileSystemsTheCopyKeepsBytesTimesAndModesAndTheOriginalGoes) {
  OtherFileSystem other(dir / "other");
  if (!other.Mounted()) GTEST_SKIP() << other.Why();
  fixture::MakeTree(dir.path(), kTree);
  OpenTrees(dir / "other/history");
  const Snapshot before = TakeSnapshot(dir / "dst");
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
           {"docs", "report.odt"}, {"docs", "link"}, {"", "old"}}) {
    EXPECT_EQ(Move(folder, name), MoveResult::Moved) << fs.ErrDescription().toStdString();
  }
  EXPECT_FALSE(Exists(dir / "dst/old"));
  EXPECT_FALSE(Exists(dir / "dst/docs/report.odt"));
  Snapshot moved = TakeSnapshot(dir / "other/history" + "/" + kRun);
  moved.erase("docs");
  Snapshot expected = before;
  expected.erase("docs");
  EXPECT_TRUE(fixture::SameTree(expected, moved));
}

TEST_F(HistoryMove, KilledDuringAMoveAcrossFileSystemsEveryFileIsWholeInOnePlaceAtLeast) {
  OtherFileSystem other(dir / "other");
  if (!other.Mounted()) GTEST_SKIP() << other.Why();
  // Many files of some size: the copy takes a while, and the kill comes while it is under way.
  constexpr int kFiles = 120;
  const std::string block(512 * 1024, 'x');
  std::vector<Entry> entries;
  for (int i = 0; i < kFiles; ++i) {
    entries.push_back(Entry::File("dst/big/f" + std::to_string(i), std::to_string(i) + block, kT0 + i));
  }
  fixture::MakeTree(dir.path(), entries);
  OpenTrees(dir / "other/history");
  const std::string moved = dir / "other/history" + "/" + kRun + "/big";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    DRAVU_FileSystem childFs;
    const char go = 'g';
    if (::write(ready[1], &go, 1) != 1) ::_exit(2);
    const MoveResult result = childFs.MoveToHistoryIn(tree, "", "big", history, kRun);
    ::_exit(result == MoveResult::Moved ? 0 : 1);
  }
  ::close(ready[1]);
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  // Waits until the copy has begun (its first file is in the history), then kills the child.
  for (int i = 0; i < 1000000 && !Exists(moved + "/f0"); ++i) ::sched_yield();
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  int inSource = 0;
  int inHistory = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(i);
    const std::string content = std::to_string(i) + block;
    const bool source =
        Exists(dir / "dst/big" + name) && fixture::ReadFile(dir / "dst/big" + name) == content;
    const bool kept = Exists(moved + name) && fixture::ReadFile(moved + name) == content;
    EXPECT_TRUE(source || kept) << "f" << i << " is whole nowhere";
    if (Exists(moved + name)) {
      EXPECT_TRUE(kept) << "f" << i << " is in the history but not whole";
    }
    inSource += source;
    inHistory += kept;
  }
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(inSource, kFiles) << "the original goes only after the whole copy";
  }
  RecordProperty("files_in_history_at_kill", inHistory);
}

TEST_F(HistoryMove, AFolderWithAnotherFileSystemMountedInItStaysWhereItIs) {
  ASSERT_EQ(::geteuid(), 0u) << "mounting a tmpfs needs root";
  fixture::MakeTree(dir.path(), {Entry::File("dst/old/a.txt", "a"), Entry::Folder("dst/old/deep/m")});
  const fixture::TmpfsMount mounted(dir / "dst/old/deep/m");
  ASSERT_TRUE(mounted.Mounted()) << mounted.Error();
  fixture::MakeTree(dir.path(), {Entry::File("dst/old/deep/m/m.txt", "m")});
  OpenTrees(dir / "history");
  const Snapshot before = TakeSnapshot(dir / "dst");
  const std::string refused =
      "別のファイルシステムがマウントされているため履歴へ移動しません: " + dir / "dst/old/deep/m";
  // Neither the folder that holds the mount point nor the mount point itself is moved.
  EXPECT_EQ(Move("", "old"), MoveResult::Failed);
  EXPECT_EQ(fs.ErrDescription().toStdString(), refused);
  EXPECT_EQ(Move("old/deep", "m"), MoveResult::Failed);
  EXPECT_EQ(fs.ErrDescription().toStdString(), refused);
  EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(dir / "dst")));
  EXPECT_TRUE(TakeSnapshot(dir / "history").empty());
  // Beside it, the rest moves.
  EXPECT_EQ(Move("old", "a.txt"), MoveResult::Moved) << fs.ErrDescription().toStdString();
}

}  // namespace
