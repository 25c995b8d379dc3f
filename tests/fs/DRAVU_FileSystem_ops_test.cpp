// Tests for, copies, creation, deletion and folder times on real temporary trees, races with
// another process included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "FolderTree.h"
#include "FsTestUtil.h"
#include "MountFixture.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fstest::N;
using fstest::Q;

// Each test gets a temporary folder and a file system object of its own, so neither files nor
// failure texts pass from one test to the next. The order of the members matters: root reads the
// path of dir while it is constructed, and fs, declared last, is destroyed before the folder is.
class Ops : public ::testing::Test {
 protected:
  fixture::TempDir dir;
  QString root = Q(dir.path());
  DRAVU_FileSystem fs;

  QString P(const std::string& relative) const { return Q(dir / relative); }
  // The text of the last failure in native bytes, so that it can be compared with a message put
  // together from std::string paths.
  std::string Err() const { return N(fs.ErrDescription()); }
};

// Both times in whole nanoseconds since the epoch, so that one comparison covers the seconds and
// the fraction.
struct Timespec {
  std::int64_t atimeNs;
  std::int64_t mtimeNs;
};

// Uses lstat, so a link reports its own times and not those of its target.
Timespec Times(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec,
          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// UTIME_OMIT leaves the modification time alone, so this can follow SetMTime without undoing it.
// The assertion sits in a helper: when it fails, it ends the helper but not the test that called
// it.
void SetATime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// ---- tests for files and folders

TEST_F(Ops, ExistenceTestsTellFilesFromFolders) {
  fixture::MakeTree(dir.path(), {Entry::File("file"), Entry::Folder("folder"), Entry::Link("to-file", "file"),
                                 Entry::Link("to-folder", "folder"), Entry::Link("dangling", "nowhere"),
                                 Entry::Fifo("pipe")});
  struct Case {
    const char* path;
    bool file;
    bool folder;
  };
  // FileExists says yes to a link wherever it points, a dangling one included, and to a pipe.
  // FolderExists follows the link, which is why "to-folder" is true for both. "file/below" has a
  // file where a folder is due and simply counts as missing.
  const Case cases[] = {
      {"file", true, false},        {"folder", false, true},   {"to-file", true, false},
      {"to-folder", true, true},    {"dangling", true, false}, {"missing", false, false},
      {"file/below", false, false}, {"pipe", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.FileExists(P(c.path)), c.file);
    EXPECT_EQ(fs.FolderExists(P(c.path)), c.folder);
  }
  EXPECT_FALSE(fs.FileExists(QString()));
  EXPECT_FALSE(fs.FolderExists(QString()));
  EXPECT_TRUE(fs.FolderExists(u"/"_qs));
  // Finding nothing is an answer and not an error, so none of the questions above may leave a
  // failure text.
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

TEST_F(Ops, ATestThatCannotLookSaysNothingIsThere) {
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to test as an unprivileged user";
  fixture::MakeTree(dir.path(), {Entry::File("closed/a.txt"), Entry::Folder("closed/sub")});
  ::chmod((dir / "closed").c_str(), 0700);  // root's, not searchable for others
  const std::string closed = dir / "closed";
  ::chmod(dir.path().c_str(), 0755);
  // The lambda runs as the unprivileged user, because root passes over permission bits. With the
  // temporary folder at 0755, the level that blocks the look-up is "closed" itself. The answers
  // come back as one letter per question and are judged out here.
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    return std::string(fs.FileExists(Q(closed + "/a.txt")) ? "T" : "F") +
           (fs.FolderExists(Q(closed + "/sub")) ? "T" : "F");
  });
  EXPECT_EQ(out, "FF");
}

// ---- copying

TEST_F(Ops, CopyCreatesMissingNestedFoldersAndKeepsTimeAndMode) {
  fixture::MakeTree(dir.path(), {Entry::File("src/a.txt", "content", 0, 0640), Entry::Folder("dst")});
  fixture::SetMTime(dir / "src/a.txt", 1234567890, 123456789);
  SetATime(dir / "src/a.txt", 1234000000, 987654321);
  // Neither "dst/x" nor "dst/x/y" exists yet; the copy has to make both levels before it can place
  // the file.
  ASSERT_TRUE(fs.CopyFile(P("src"), u"a.txt"_qs, P("dst/x/y"))) << Err();
  const Timespec copied = Times(dir / "dst/x/y/a.txt");  // before the snapshot reads the copy
  EXPECT_TRUE(fixture::SameTree(fixture::TakeSnapshot(dir / "src"), fixture::TakeSnapshot(dir / "dst/x/y")));
  // The nanoseconds have to match in full. A copy that kept only microseconds would end in 456000
  // here.
  EXPECT_EQ(copied.mtimeNs, 1234567890123456789LL);
  EXPECT_EQ(copied.atimeNs, 1234000000987654321LL);
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

TEST_F(Ops, CopyCarriesPermissionBitsButNotSpecialBits) {
  struct Case {
    unsigned source;
    unsigned copy;
  };
  // The expected mode is the source mode cut to 0777: 04755 loses its set-user-ID bit and comes
  // out as 0755. The umask must not show either, since with a common umask of 022 the rows 0775
  // and 0777 would lose their write bits for group and others.
  const Case cases[] = {{0644, 0644}, {0600, 0600},  {0755, 0755},  {0444, 0444},
                        {0000, 0000}, {04755, 0755}, {02775, 0775}, {01777, 0777}};
  for (const Case& c : cases) {
    // The name carries the mode in decimal, so 0644 is copied as "m420", and each case has a file
    // of its own.
    std::string name = "m";
    name += std::to_string(c.source);
    fixture::WriteFile(dir / name, "x");
    ::chmod((dir / name).c_str(), c.source);
    ASSERT_TRUE(fs.CopyFile(root, Q(name), P("dst"))) << Err();
    struct stat st {};
    ::lstat((dir / ("dst/" + name)).c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.copy) << "source mode 0" << std::oct << c.source;
  }
}

TEST_F(Ops, CopyReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  // The old file is read-only, yet it gets replaced: putting another file under a name takes
  // rights on the folder, not on the file that bears the name.
  fixture::MakeTree(dir.path(),
                    {Entry::File("src/a.txt", "new content", 1600000000),
                     Entry::File("dst/a.txt", "old", 1500000000, 0444), Entry::File("dst/other", "o")});
  ASSERT_TRUE(fs.CopyFile(P("src"), u"a.txt"_qs, P("dst"))) << Err();
  const fixture::Snapshot after = fixture::TakeSnapshot(dir / "dst");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("a.txt").content, "new content");
  EXPECT_EQ(after.at("a.txt").mtimeNs, 1600000000LL * 1000000000);
  EXPECT_EQ(after.at("other").content, "o");
}

TEST_F(Ops, CopyOfAnEmptyAndOfALargeFileIsExact) {
  // The 17 bytes beyond 5 MiB keep the length off any multiple of a usual buffer size, so the last
  // piece copied is a short one.
  std::string large(5 * 1024 * 1024 + 17, '\0');
  // The value moves on by about 247 per index, so neighbouring bytes differ, and a shift by a few
  // bytes or a stretch of zeros shows in the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 5);
  fixture::MakeTree(dir.path(), {Entry::File("src/empty"), Entry::File("src/large", large)});
  ASSERT_TRUE(fs.CopyFile(P("src"), u"empty"_qs, P("dst"))) << Err();
  ASSERT_TRUE(fs.CopyFile(P("src"), u"large"_qs, P("dst"))) << Err();
  EXPECT_TRUE(fixture::SameTree(dir / "src", dir / "dst"));
}

TEST_F(Ops, CopyIntoAFolderPathThatIsAFileFailsWithoutCopying) {
  fixture::MakeTree(dir.path(), {Entry::File("src/a.txt", "a"), Entry::File("dst/x", "a file")});
  // Compared after both attempts: neither may leave a folder or a temporary file behind or touch
  // the file "dst/x".
  const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
  EXPECT_FALSE(fs.CopyFile(P("src"), u"a.txt"_qs, P("dst/x")));
  EXPECT_EQ(Err(), "File exists: " + dir / "dst/x");
  EXPECT_FALSE(fs.CopyFile(P("src"), u"a.txt"_qs, P("dst/x/y")));
  // The message again names "dst/x" and not the folder asked for, since that is the level that
  // stands in the way.
  EXPECT_EQ(Err(), "File exists: " + dir / "dst/x");
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
}

TEST_F(Ops, FailedCopyLeavesThePreviousCopyAsItWas) {
  fixture::MakeTree(dir.path(), {Entry::File("src/folder/inner"), Entry::File("dst/a.txt", "old", 1500000000),
                                 Entry::Folder("dst/folder"), Entry::Fifo("src/pipe")});
  const fixture::Snapshot before = fixture::TakeSnapshot(dir / "dst");
  struct Case {
    const char* name;
    std::string error;
  };
  // A failure text is the system's wording of the error, a colon, a blank and the path at fault,
  // here always on the source side. The pipe has to be turned down without waiting on it: opening
  // a FIFO for reading blocks until a writer comes, and this test has none.
  const Case cases[] = {
      {"a.txt", "No such file or directory: " + dir / "src/a.txt"},  // the source went away
      {"folder", "Is a directory: " + dir / "src/folder"},
      {"pipe", "Operation not supported: " + dir / "src/pipe"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(fs.CopyFile(P("src"), Q(c.name), P("dst"))) << c.name;
    EXPECT_EQ(Err(), c.error);
  }
  // Here the target is at fault, so the message names the path in "dst": a file cannot take the
  // name of a folder. "dst/folder2" was made after the snapshot, so it has to go again before the
  // trees are compared.
  fixture::WriteFile(dir / "src/folder2", "file over a folder");
  fixture::MakeTree(dir.path(), {Entry::Folder("dst/folder2")});
  EXPECT_FALSE(fs.CopyFile(P("src"), u"folder2"_qs, P("dst")));
  EXPECT_EQ(Err(), "Is a directory: " + dir / "dst/folder2");
  ::rmdir((dir / "dst/folder2").c_str());
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir / "dst")));
}

TEST_F(Ops, CopyThatCannotReadOrWriteLeavesTheOldFileForAnUnprivilegedUser) {
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to copy as an unprivileged user";
  fixture::MakeTree(dir.path(), {Entry::File("src/secret", "new", 1600000000),
                                 Entry::File("src/a.txt", "new", 1600000000),
                                 Entry::File("dst/secret", "old secret", 1500000000),
                                 Entry::File("locked/a.txt", "old a", 1500000000)});
  // The whole tree is handed to the user who will copy, so that nothing but the modes set next
  // refuses him: 0 on "src/secret" denies reading, and 0555 on "locked" denies making or replacing
  // an entry in it.
  fixture::ChownTree(dir.path());
  ::chmod((dir / "src/secret").c_str(), 0);
  ::chmod((dir / "locked").c_str(), 0555);
  const fixture::Snapshot dstBefore = fixture::TakeSnapshot(dir / "dst");
  const fixture::Snapshot lockedBefore = fixture::TakeSnapshot(dir / "locked");
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    std::string result;
    result += fs.CopyFile(Q(dir / "src"), u"secret"_qs, Q(dir / "dst")) ? "copied" : N(fs.ErrDescription());
    result += "\n";
    result += fs.CopyFile(Q(dir / "src"), u"a.txt"_qs, Q(dir / "locked")) ? "copied" : N(fs.ErrDescription());
    return result;
  });
  // The path tells the two causes apart. The first copy fails at the source that cannot be opened,
  // the second at the destination, which is named by its final name and not by that of any
  // temporary file.
  EXPECT_EQ(out, "Permission denied: " + dir / "src/secret" + "\nPermission denied: " + dir / "locked/a.txt");
  EXPECT_TRUE(fixture::SameTree(dstBefore, fixture::TakeSnapshot(dir / "dst")));
  EXPECT_TRUE(fixture::SameTree(lockedBefore, fixture::TakeSnapshot(dir / "locked")));
}

TEST_F(Ops, LinkIsCopiedAsALinkWithItsOwnTime) {
  // A second temporary folder lets the link lead out of the copied tree. Were the link followed,
  // "big/data" would turn up in "dst" and the comparison of the two trees would fail.
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::File("big/data", "not to be copied")});
  fixture::MakeTree(dir.path(),
                    {Entry::Link("src/to-folder", outside.path() + "/big"),
                     Entry::Link("src/relative", "../elsewhere"), Entry::File("dst/relative", "file")});
  // Five nanoseconds past a full second is a time that neither the copying nor the folder behind
  // the link would have by chance, so finding it on the copy shows that the time of the link was
  // carried over.
  fixture::SetMTime(dir / "src/to-folder", 1400000000, 5);
  ASSERT_TRUE(fs.CopyFile(P("src"), u"to-folder"_qs, P("dst"))) << Err();
  ASSERT_TRUE(fs.CopyFile(P("src"), u"relative"_qs, P("dst"))) << Err();
  EXPECT_TRUE(fixture::SameTree(dir / "src", dir / "dst"));
  EXPECT_EQ(fixture::MTimeNs(dir / "dst/to-folder"), 1400000000LL * 1000000000 + 5);
}

TEST_F(Ops, LinkAtTheTargetIsReplacedNotFollowed) {
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::File("victim", "keep me")});
  fixture::MakeTree(dir.path(),
                    {Entry::File("src/a.txt", "new"), Entry::Link("dst/a.txt", outside.path() + "/victim")});
  // The copy has to put a new file under the name. Writing through the link would leave the link
  // in place and overwrite "victim" in the other folder; the two checks below cover one half of
  // this each.
  ASSERT_TRUE(fs.CopyFile(P("src"), u"a.txt"_qs, P("dst"))) << Err();
  EXPECT_EQ(fixture::TakeSnapshot(dir / "dst").at("a.txt").kind, 'f');
  EXPECT_EQ(fixture::ReadFile(outside.path() + "/victim"), "keep me");
}

TEST_F(Ops, CopyToAnotherPlaceKeepsTimeModeAndLinksAndReplacesOnlyWhenAsked) {
  fixture::MakeTree(dir.path(), {Entry::File("history/run/docs/a.txt", "old", 0, 0640),
                                 Entry::Link("history/run/docs/link", "../elsewhere"), Entry::Folder("target"),
                                 Entry::File("target/taken.txt", "there")});
  fixture::SetMTime(dir / "history/run/docs/a.txt", 1234567890, 123456789);
  fixture::SetMTime(dir / "history/run/docs/link", 1300000000, 5);
  FolderTree history;
  FolderTree target;
  // Open answers 0 on success. The calls below then name folders relative to the two opened roots,
  // and failure texts still show the full path.
  ASSERT_EQ(history.Open(P("history")), 0);
  ASSERT_EQ(target.Open(P("target")), 0);
  using Result = DRAVU_FileSystem::CopyResult;
  using filecopy::Naming;
  // "deep/docs" does not exist below the target and is made on the way.
  EXPECT_EQ(fs.CopyEntryTo(history, "run/docs", "a.txt", target, "deep/docs", "a.txt", Naming::NeverReplace),
            Result::Copied)
      << Err();
  EXPECT_EQ(fs.CopyEntryTo(history, "run/docs", "link", target, "deep/docs", "link", Naming::NeverReplace),
            Result::Copied)
      << Err();
  EXPECT_TRUE(fixture::SameTree(fixture::TakeSnapshot(dir / "history/run/docs"),
                                fixture::TakeSnapshot(dir / "target/deep/docs")));
  // A taken name has a result of its own, Exists, so a caller can tell it from a real failure. The
  // text is set all the same, and the file that was there keeps its content.
  EXPECT_EQ(fs.CopyEntryTo(history, "run/docs", "a.txt", target, "", "taken.txt", Naming::NeverReplace),
            Result::Exists);
  EXPECT_EQ(Err(), "File exists: " + dir / "target/taken.txt");
  EXPECT_EQ(fixture::ReadFile(dir / "target/taken.txt"), "there");
  EXPECT_EQ(fs.CopyEntryTo(history, "run/docs", "a.txt", target, "", "taken.txt", Naming::Replace), Result::Copied);
  EXPECT_EQ(fixture::ReadFile(dir / "target/taken.txt"), "old");
  // A source that has vanished is SourceGone, whether the file itself is missing or, as in the
  // next call, a folder on the way to it. A source that exists but is a folder is Failed and
  // leaves a text.
  EXPECT_EQ(fs.CopyEntryTo(history, "run/docs", "gone.txt", target, "", "gone.txt", Naming::Replace),
            Result::SourceGone);
  EXPECT_EQ(fs.CopyEntryTo(history, "run/none", "a.txt", target, "", "a.txt", Naming::Replace), Result::SourceGone);
  EXPECT_EQ(fs.CopyEntryTo(history, "run", "docs", target, "", "docs", Naming::Replace), Result::Failed);
  EXPECT_EQ(Err(), "Is a directory: " + dir / "history/run/docs");
}

TEST_F(Ops, AFolderGetsTheTimeAndModeAskedForAndAMissingOneIsGone) {
  fixture::MakeTree(dir.path(), {Entry::Folder("tree/a/b"), Entry::File("tree/file", "")});
  FolderTree tree;
  ASSERT_EQ(tree.Open(P("tree")), 0);
  using Time = DRAVU_FileSystem::TimeResult;
  QString failure;
  // The braces give seconds and nanoseconds, followed by the mode. Passing nullopt, as the next
  // call does for "a", leaves the mode alone: "a" still has 0755 below, while "a/b" has gone to
  // 0750.
  EXPECT_EQ(DRAVU_FileSystem::SetFolderTimeIn(tree, "a/b", {1200000000, 424242}, 0750, failure), Time::Set);
  EXPECT_EQ(DRAVU_FileSystem::SetFolderTimeIn(tree, "a", {1100000000, 0}, std::nullopt, failure), Time::Set);
  EXPECT_EQ(fixture::MTimeNs(dir / "tree/a/b"), 1200000000LL * 1000000000 + 424242);
  EXPECT_EQ(fixture::MTimeNs(dir / "tree/a"), 1100000000LL * 1000000000);
  const fixture::Snapshot tree0 = fixture::TakeSnapshot(dir / "tree");
  EXPECT_EQ(tree0.at("a/b").mode, 0750u);
  EXPECT_EQ(tree0.at("a").mode, 0755u);
  // A missing folder and a name that belongs to a file both count as Gone, which is no failure:
  // the text stays empty, and the file keeps its time and its mode.
  EXPECT_EQ(DRAVU_FileSystem::SetFolderTimeIn(tree, "missing", {1, 0}, 0700, failure), Time::Gone);
  EXPECT_EQ(DRAVU_FileSystem::SetFolderTimeIn(tree, "file", {1, 0}, 0700, failure), Time::Gone);
  EXPECT_TRUE(failure.isEmpty());
  EXPECT_TRUE(fixture::SameTree(tree0, fixture::TakeSnapshot(dir / "tree")));
}

// ---- creating folders

TEST_F(Ops, CreateFolderMakesEveryMissingLevel) {
  ASSERT_TRUE(fs.CreateFolder(P("a/b/c"))) << Err();
  EXPECT_TRUE(fs.FolderExists(P("a/b/c")));
  ASSERT_TRUE(fs.CreateFolder(P("a/x/")));  // a trailing separator changes nothing
  EXPECT_TRUE(fs.FolderExists(P("a/x")));
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

TEST_F(Ops, CreateFolderOfAnExistingFolderOrAPathWithoutRootDoesNothing) {
  fixture::MakeTree(dir.path(), {Entry::Folder("there", 1500000000)});
  EXPECT_FALSE(fs.DeleteFile(P("missing")));  // leaves a failure text to keep
  const QString before = fs.ErrDescription();
  EXPECT_TRUE(fs.CreateFolder(P("there")));
  // The time of the folder would move if an entry were made or removed in it, so an unchanged time
  // shows that it was left alone.
  EXPECT_EQ(fixture::MTimeNs(dir / "there"), 1500000000LL * 1000000000);
  EXPECT_TRUE(fs.CreateFolder(u"/"_qs));
  // A path without a root yields true although nothing is created, so true does not mean that the
  // folder exists. The check on "relative" looks in the current folder of the process, where such
  // a path would have ended up.
  EXPECT_TRUE(fs.CreateFolder(u"relative/path"_qs));
  EXPECT_TRUE(fs.CreateFolder(QString()));
  EXPECT_FALSE(fs.FolderExists(u"relative"_qs));
  EXPECT_EQ(fs.ErrDescription(), before);
}

TEST_F(Ops, CreateFolderStopsAtALevelThatCannotBeMade) {
  fixture::MakeTree(dir.path(), {Entry::File("file")});
  EXPECT_FALSE(fs.CreateFolder(P("file/sub/deeper")));
  // The message names the first level that could not serve as a folder, "file", and not the full
  // path that was asked for.
  EXPECT_EQ(Err(), "File exists: " + dir / "file");
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to create folders as an unprivileged user";
  fixture::MakeTree(dir.path(), {Entry::Folder("ro")});
  fixture::ChownTree(dir.path());
  ::chmod((dir / "ro").c_str(), 0555);
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    return (fs.CreateFolder(Q(dir / "ro/a/b")) ? std::string("created") : N(fs.ErrDescription()));
  });
  // "ro" exists and needs no making, so "ro/a" is the first level to be tried. The walk ends
  // there, and "ro/a/b" is not mentioned.
  EXPECT_EQ(out, "Permission denied: " + dir / "ro/a");
}

// The levels run from the folder just below the root down to the path itself, each one the path up
// to a further separator, in the order in which folders would have to be created.
struct LevelsCase {
  const char16_t* path;
  PathStyle style;
  std::vector<const char16_t*> levels;  // empty: no list
};

TEST(PathLevels, SplitBelowTheRootInBothStyles) {
  // The path is cut at each separator below the root. One trailing separator adds no level, but a
  // doubled one leaves an empty piece, whose level ends in the separator: "C:\a\\b" gives "C:\a",
  // "C:\a\" and "C:\a\\b". A path without a root, or with nothing behind it, gives no list.
  const LevelsCase cases[] = {
      {u"C:\\a\\b", PathStyle::Windows, {u"C:\\a", u"C:\\a\\b"}},
      {u"C:\\a\\b\\", PathStyle::Windows, {u"C:\\a", u"C:\\a\\b"}},
      {u"C:\\a\\b\\c", PathStyle::Windows, {u"C:\\a", u"C:\\a\\b", u"C:\\a\\b\\c"}},
      {u"\\\\srv\\share\\dir", PathStyle::Windows, {u"\\\\srv\\share", u"\\\\srv\\share\\dir"}},
      {u"\\\\srv", PathStyle::Windows, {u"", u"\\", u"\\\\srv"}},  // no backslash after the server
      {u"C:\\a\\\\b", PathStyle::Windows, {u"C:\\a", u"C:\\a\\", u"C:\\a\\\\b"}},  // empty pieces kept
      {u"C:\\a\\\\", PathStyle::Windows, {u"C:\\a", u"C:\\a\\"}},  // only one trailing "\" dropped
      {u"C:\\", PathStyle::Windows, {}},
      {u"C:", PathStyle::Windows, {}},
      {u"C:x", PathStyle::Windows, {}},
      {u"data\\x", PathStyle::Windows, {}},
      {u"", PathStyle::Windows, {}},
      {u"/a/b", PathStyle::Posix, {u"/a", u"/a/b"}},
      {u"/a/b/", PathStyle::Posix, {u"/a", u"/a/b"}},
      {u"/a", PathStyle::Posix, {u"/a"}},
      {u"/a//b", PathStyle::Posix, {u"/a", u"/a/", u"/a//b"}},
      {u"/", PathStyle::Posix, {}},
      {u"a/b", PathStyle::Posix, {}},
      {u"", PathStyle::Posix, {}},
      {u"/x/y", PathStyle::Native, {u"/x", u"/x/y"}},
  };
  for (const LevelsCase& c : cases) {
    const QString path = QString::fromUtf16(c.path);
    SCOPED_TRACE(path.toStdString());
    const std::optional<QStringList> levels = DRAVU_FileSystem::GetPathLevels(path, c.style);
    // A row without levels expects nullopt and not an empty list, so the two cannot be mixed up
    // unnoticed.
    if (c.levels.empty()) {
      EXPECT_FALSE(levels.has_value());
      continue;
    }
    QStringList expected;
    for (const char16_t* l : c.levels) expected.append(QString::fromUtf16(l));
    ASSERT_TRUE(levels.has_value());
    EXPECT_EQ(*levels, expected);
  }
}

// ---- deleting

TEST_F(Ops, DeleteFileRemovesReadOnlyFilesAndLinksThemselves) {
  // A file without write permission can go, because removing a name is a matter of the folder. For
  // the links the name itself is removed: "target" has to survive with its content, and "dangling"
  // could not be deleted at all if the link were followed.
  fixture::MakeTree(dir.path(), {Entry::File("ro.txt", "r", 0, 0444), Entry::File("target", "t"),
                                 Entry::Link("link", "target"), Entry::Link("dangling", "nowhere")});
  EXPECT_TRUE(fs.DeleteFile(P("ro.txt"))) << Err();
  EXPECT_TRUE(fs.DeleteFile(P("link"))) << Err();
  EXPECT_TRUE(fs.DeleteFile(P("dangling"))) << Err();
  const fixture::Snapshot after = fixture::TakeSnapshot(dir.path());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.at("target").content, "t");
}

TEST_F(Ops, FailureTextStaysUntilTheNextFailure) {
  fixture::MakeTree(dir.path(), {Entry::File("a.txt"), Entry::Folder("folder")});
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
  EXPECT_FALSE(fs.DeleteFile(P("missing.txt")));
  const std::string missing = "No such file or directory: " + dir / "missing.txt";
  EXPECT_EQ(Err(), missing);
  // Success does not clear the text of an earlier failure. Callers therefore have to look at the
  // return value first and may trust the text only after a false.
  EXPECT_TRUE(fs.DeleteFile(P("a.txt")));
  EXPECT_EQ(Err(), missing);
  EXPECT_FALSE(fs.FileExists(P("a.txt")));
  EXPECT_TRUE(fs.CreateFolder(P("new")));
  EXPECT_EQ(Err(), missing);
  EXPECT_FALSE(fs.DeleteFile(P("folder")));
  EXPECT_EQ(Err(), "Is a directory: " + dir / "folder");
  EXPECT_FALSE(fs.DeleteFolder(P("gone")));
  EXPECT_EQ(Err(), "No such file or directory: " + dir / "gone");
}

TEST_F(Ops, DeleteFolderRemovesTheTreeWithoutFollowingLinks) {
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::File("keep/me.txt", "precious")});
  fixture::MakeTree(dir.path(),
                    {Entry::File("victim/a.txt", "a", 0, 0444), Entry::File("victim/Sub/Deep/b.txt"),
                     Entry::Link("victim/Sub/out", outside.path() + "/keep"),
                     Entry::Link("victim/out-file", outside.path() + "/keep/me.txt"),
                     Entry::Fifo("victim/Sub/pipe"), Entry::Folder("victim/Empty"), Entry::File("other")});
  // Covers what both links lead to, the folder "keep" and the file in it. A deletion that stepped
  // through either link would show here as a missing entry.
  const fixture::Snapshot outsideBefore = fixture::TakeSnapshot(outside.path());
  ASSERT_TRUE(fs.DeleteFolder(P("victim"))) << Err();
  const fixture::Snapshot after = fixture::TakeSnapshot(dir.path());
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(after.count("other"), 1u);
  EXPECT_TRUE(fixture::SameTree(outsideBefore, fixture::TakeSnapshot(outside.path())));
}

TEST_F(Ops, DeleteFolderAsksItsStopCheckBeforeEachRemovalAndStopsThere) {
  fixture::MakeTree(dir.path(), {Entry::File("tree/old/a", "a"), Entry::File("tree/old/b", "b"),
                                 Entry::File("tree/old/sub/c", "c"), Entry::File("tree/old/sub/d", "d")});
  FolderTree tree;
  ASSERT_EQ(tree.Open(P("tree")), 0);
  // The files a, b, c and d, the folder sub (asked before it is entered and before it goes) and
  // the folder old: each removal is asked about first.
  for (int allowed = 0; allowed <= 7; ++allowed) {
    SCOPED_TRACE(allowed);
    // Each round needs the full tree again, since the round before removed some or all of it.
    fixture::MakeTree(dir.path(), {Entry::File("tree/old/a", "a"), Entry::File("tree/old/b", "b"),
                                   Entry::File("tree/old/sub/c", "c"), Entry::File("tree/old/sub/d", "d")});
    int asked = 0;
    // Starts as true, so that the round which runs to the end proves that the call sets it to
    // false and does not merely leave it alone.
    bool stopped = true;
    // The check says stop from question allowed + 1 on. With allowed at 3, three questions pass,
    // the fourth ends the deletion and asked is 4. With allowed at 7 there is no eighth question,
    // so the deletion completes and asked stays at 7.
    const DRAVU_FileSystem::DeleteResult result = fs.DeleteFolderIn(
        tree, "", "old", [&] { return ++asked > allowed; }, stopped);
    const std::size_t left = fixture::TakeSnapshot(dir / "tree").size();
    if (allowed < 7) {
      EXPECT_EQ(result, DRAVU_FileSystem::DeleteResult::Failed);
      EXPECT_TRUE(stopped);
      // A requested stop is Failed but no error, so there is no text; the flag is what tells it
      // from a real failure.
      EXPECT_EQ(Err(), "");
      EXPECT_GT(left, 0u);
    } else {
      EXPECT_EQ(result, DRAVU_FileSystem::DeleteResult::Deleted);
      EXPECT_FALSE(stopped);
      // Nothing is left below "tree", so the folder "old" went together with its content.
      EXPECT_EQ(left, 0u);
    }
    EXPECT_EQ(asked, std::min(allowed + 1, 7));
  }
}

TEST_F(Ops, DeleteFolderRefusesALinkOrAFile) {
  fixture::MakeTree(dir.path(),
                    {Entry::File("real/a.txt"), Entry::Link("alias", "real"), Entry::File("file")});
  const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
  // A link to a folder is not taken for the folder: it is refused just like a plain file, and
  // neither the link nor "real" changes.
  EXPECT_FALSE(fs.DeleteFolder(P("alias")));
  EXPECT_EQ(Err(), "Not a directory: " + dir / "alias");
  EXPECT_FALSE(fs.DeleteFolder(P("file")));
  EXPECT_EQ(Err(), "Not a directory: " + dir / "file");
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
}

TEST_F(Ops, ForcedDeletesReachReadOnlyFoldersForAnUnprivilegedUser) {
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to delete as an unprivileged user";
  fixture::MakeTree(dir.path(),
                    {Entry::File("tree/ro.txt", "r", 0, 0444), Entry::File("tree/RO/inner.txt", "i", 0, 0444),
                     Entry::File("tree/RO/Closed/deep.txt"), Entry::Folder("tree/RO/Closed/Sub"),
                     Entry::File("ro2.txt", "", 0, 0400), Entry::File("keep")});
  fixture::ChownTree(dir.path());
  ::chmod((dir / "tree/RO/Closed").c_str(), 0);
  ::chmod((dir / "tree/RO").c_str(), 0555);
  ::chmod((dir / "tree").c_str(), 0500);
  // Removing an entry takes write and search rights on the folder that holds it, and "tree" with
  // 0500, "RO" with 0555 and "Closed" with 0 all lack some. The owner has to widen each mode
  // before emptying the folder, which he may do whatever the mode is.
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    std::string result = fs.DeleteFolder(Q(dir / "tree")) ? "deleted" : N(fs.ErrDescription());
    result += fs.DeleteFile(Q(dir / "ro2.txt")) ? " deleted" : " " + N(fs.ErrDescription());
    return result;
  });
  EXPECT_EQ(out, "deleted deleted");
  const fixture::Snapshot after = fixture::TakeSnapshot(dir.path());
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(after.count("keep"), 1u);
}

TEST_F(Ops, DeleteFolderThatCannotRemoveEverythingFails) {
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to delete as an unprivileged user";
  fixture::MakeTree(dir.path(), {Entry::File("tree/a/rootsfile")});
  fixture::ChownTree(dir.path());
  fixture::ChownTree(dir / "tree/a", 0, 0);  // a folder of someone else's that we cannot open up
  ::chmod((dir / "tree/a").c_str(), 0755);
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    return fs.DeleteFolder(Q(dir / "tree")) ? std::string("deleted") : N(fs.ErrDescription());
  });
  // The message names the file that could not be removed, not the folder above it that had to stay
  // as a result.
  EXPECT_EQ(out, "Permission denied: " + dir / "tree/a/rootsfile");
  EXPECT_EQ(fixture::TakeSnapshot(dir / "tree").count("a/rootsfile"), 1u);
}

// ---- inside an open tree

TEST_F(Ops, NoOperationInATreeGoesThroughALinkToAFolderOfTheSameTree) {
  // "link" points to its sibling "real": staying inside the tree does not make it a folder.
  fixture::MakeTree(dir.path(), {Entry::File("tree/real/x/file.txt", "f", kT0),
                                 Entry::File("tree/real/x/gone.txt", "g", kT0),
                                 Entry::File("tree/real/x/sub/s.txt", "s", kT0),
                                 Entry::Folder("tree/real/x", kT0), Entry::Link("tree/link", "real"),
                                 Entry::File("from/link/x/new.txt", "n"),
                                 Entry::Folder("from/link/x", 1600000000), Entry::Folder("history")});
  // The second tree has real folders at "link/x". A call that reads from it and writes to the
  // first tree therefore finds its source and can only be turned back by the link at the
  // destination.
  FolderTree tree;
  FolderTree from;
  FolderTree history;
  ASSERT_EQ(tree.Open(P("tree")), 0);
  ASSERT_EQ(from.Open(P("from")), 0);
  ASSERT_EQ(history.Open(P("history")), 0);
  using Kind = DRAVU_FileSystem;
  // The measure of "reached" differs by call. For the deletions and the move anything but Failed
  // counts, so these have to report a failure at the link. For copies and folder times only Copied
  // or Set counts, so an answer such as SourceGone or Gone also passes as staying out.
  const struct {
    const char* name;
    std::function<bool()> reachedThrough;  // true when the operation did what it was asked
  } operations[] = {
      {"test", [&] { return fs.TestEntryIn(tree, "link/x", "file.txt") != Kind::PathState::Missing; }},
      {"copy",
       [&] {
         return fs.CopyBetween(from, "link/x", "new.txt", tree, filecopy::Naming::Replace) == Kind::CopyResult::Copied;
       }},
      {"delete a file",
       [&] { return fs.DeleteFileIn(tree, "link/x", "gone.txt") != Kind::DeleteResult::Failed; }},
      {"delete a folder",
       [&] { return fs.DeleteFolderIn(tree, "link/x", "sub") != Kind::DeleteResult::Failed; }},
      {"rename", [&] { return fs.RenameIn(tree, "link/x", "file.txt", "renamed.txt"); }},
      {"move to the history",
       [&] {
         return fs.MoveToHistoryIn(tree, "link/x", "file.txt", history, "run") != Kind::MoveResult::Failed;
       }},
      {"folder time",
       [&] {
         QString failure;
         return DRAVU_FileSystem::CopyFolderTimeIn(tree, from, "link/x", failure) == Kind::TimeResult::Set;
       }},
      {"copy to another place, from the link",
       [&] {
         return fs.CopyEntryTo(tree, "link/x", "file.txt", from, "", "taken.txt", filecopy::Naming::Replace) ==
                Kind::CopyResult::Copied;
       }},
      {"copy to another place, into the link",
       [&] {
         return fs.CopyEntryTo(from, "link/x", "new.txt", tree, "link/x", "new.txt", filecopy::Naming::Replace) ==
                Kind::CopyResult::Copied;
       }},
      {"folder time and mode given",
       [&] {
         QString failure;
         return DRAVU_FileSystem::SetFolderTimeIn(tree, "link/x", {1500000000, 0}, 0700, failure) ==
                Kind::TimeResult::Set;
       }},
      {"open", [&] { return tree.OpenFolder("link/x").Valid(); }},
      {"create",
       [&] {
         std::string failedLevel;
         return tree.OpenOrCreateFolder("link/x/new", failedLevel).Valid();
       }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    // Taken anew for each operation, so that a change is laid to the operation that made it. It
    // covers all three trees, the source and the history included.
    const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
    EXPECT_FALSE(operation.reachedThrough());
    EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
  }
}

TEST_F(Ops, NoOperationInATreeLeavesItThroughADotDotLevelOrANulInAPath) {
  // Each path names, to a kernel that reads up to the first NUL and follows "..", a folder two
  // levels above the tree: the folder that holds the tree, or a folder made there.
  using namespace std::string_literals;
  fixture::MakeTree(dir.path(),
                    {Entry::File("tree/c/file.txt", "f", kT0), Entry::File("from/new.txt", "n", kT0),
                     Entry::File("outside.txt", "mine", kT0), Entry::Folder("tree/empty")});
  FolderTree tree;
  FolderTree from;
  ASSERT_EQ(tree.Open(P("tree")), 0);
  ASSERT_EQ(from.Open(P("from")), 0);
  // The s suffix keeps the NULs in the strings. Split at the slashes, "c/..\0 1/..\0 2" has the
  // pieces "..\0 1" and "..\0 2", which do not equal ".." as strings but are ".." to a kernel that
  // stops at the NUL. Comparing pieces with ".." alone would let them pass.
  const std::string paths[] = {"c/..\0 1/..\0 2"s,      "c/../.."s,   "c/../../made"s,
                               "x/..\0 1/..\0 2/made"s, "c/./../.."s, "c//../.."s};
  using Kind = DRAVU_FileSystem;
  for (const std::string& path : paths) {
    std::string shown;
    // Writes a NUL as a backslash and a 0, so that the trace shows where in the path it stands.
    for (const char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    SCOPED_TRACE(shown);
    // From "tree", the path "c/../.." ends in the folder that holds "outside.txt", so a copy that
    // got out would replace that file and show in the snapshot. Copies have to come back as
    // Failed: any other result, SourceGone and Exists included, counts as having acted on the
    // path.
    const struct {
      const char* name;
      std::function<bool()> done;  // true when the operation did something with the path
    } operations[] = {
        {"open", [&] { return tree.OpenFolder(path).Valid(); }},
        {"open as a place", [&] { return tree.OpenFolderPath(path).Valid(); }},
        {"create",
         [&] {
           std::string failedLevel;
           return tree.OpenOrCreateFolder(path, failedLevel).Valid();
         }},
        {"remove when empty", [&] { return tree.RemoveEmptyFolder(path + "/empty"); }},
        {"copy to another place, into the path",
         [&] {
           return fs.CopyEntryTo(from, "", "new.txt", tree, path, "outside.txt", filecopy::Naming::Replace) !=
                  Kind::CopyResult::Failed;
         }},
        {"copy to another place, named by the path",
         [&] {
           return fs.CopyEntryTo(from, "", "new.txt", tree, "c", path, filecopy::Naming::Replace) !=
                  Kind::CopyResult::Failed;
         }},
        {"copy to another place, from the path",
         [&] {
           return fs.CopyEntryTo(tree, path, "outside.txt", from, "", "taken.txt",
                                 filecopy::Naming::Replace) != Kind::CopyResult::Failed;
         }},
        {"folder time and mode given",
         [&] {
           QString failure;
           return DRAVU_FileSystem::SetFolderTimeIn(tree, path, {1500000000, 0}, 0700, failure) ==
                  Kind::TimeResult::Set;
         }},
    };
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.name);
      const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
      errno = 0;
      EXPECT_FALSE(operation.done());
      EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
    }
  }
}

// ---- folder times

TEST_F(Ops, CopyFolderTimeGivesTheDestinationTheSourceModificationTime) {
  fixture::MakeTree(dir.path(), {Entry::Folder("src/Sub"), Entry::File("dst/Sub/file", "", 1100000000),
                                 Entry::Folder("dst/Sub/Inner", 1000000000)});
  fixture::SetMTime(dir / "src/Sub", 1200000000, 424242);
  // The destination gets an access time of its own, which has to be there after the call: only the
  // modification time is taken from the source.
  SetATime(dir / "dst/Sub", 1300000000, 7);
  fs.CopyFolderTime(P("dst/Sub"), P("src/Sub"));
  const Timespec t = Times(dir / "dst/Sub");
  EXPECT_EQ(t.mtimeNs, 1200000000LL * 1000000000 + 424242);
  EXPECT_EQ(t.atimeNs, 1300000000LL * 1000000000 + 7);
  // The time goes to the folder alone. The file and the folder inside it keep theirs.
  EXPECT_EQ(fixture::MTimeNs(dir / "dst/Sub/file"), 1100000000LL * 1000000000);
  EXPECT_EQ(fixture::MTimeNs(dir / "dst/Sub/Inner"), 1000000000LL * 1000000000);
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

TEST_F(Ops, CopyFolderTimeDoesNothingForMissingFoldersOrLinks) {
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::Folder("far", 1000000000)});
  fixture::MakeTree(dir.path(), {Entry::Folder("src", 1200000000), Entry::Folder("dst", 1100000000),
                                 Entry::Link("dst-link", outside.path() + "/far"),
                                 Entry::Link("src-link", "src"), Entry::File("file", "", 1100000000)});
  // Leaves a failure text behind, so that the last check can show that the calls below neither
  // replace nor clear it.
  EXPECT_FALSE(fs.DeleteFile(P("missing")));
  const QString err = fs.ErrDescription();
  const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
  const fixture::Snapshot outsideBefore = fixture::TakeSnapshot(outside.path());
  // The destination comes first, the source second. A missing folder on either side, a link on
  // either side and a file in place of the destination are each passed over in silence. The links
  // matter most: following "dst-link" would change a folder in the other temporary tree.
  fs.CopyFolderTime(P("missing"), P("src"));
  fs.CopyFolderTime(P("dst"), P("missing"));
  fs.CopyFolderTime(P("dst-link"), P("src"));
  fs.CopyFolderTime(P("dst"), P("src-link"));
  fs.CopyFolderTime(P("file"), P("src"));
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
  EXPECT_TRUE(fixture::SameTree(outsideBefore, fixture::TakeSnapshot(outside.path())));
  EXPECT_EQ(fs.ErrDescription(), err);
}

}  // namespace

// ---- files let go of after a deletion or a replacement

// The paths of the files this process still holds open although they were removed.
std::vector<std::string> RemovedFilesStillHeld(const std::string& below) {
  // /proc/self/fd has one link per open descriptor, and Linux adds " (deleted)" to the target when
  // the file has no name left. The prefix keeps out descriptors that have nothing to do with the
  // tree under test, and a link that cannot be read is skipped.
  std::vector<std::string> held;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(below) && target.ends_with(" (deleted)")) held.push_back(target);
  }
  return held;
}

TEST_F(Ops, FilesDeletedOrReplacedInATreeAreAllLetGoOfByTheEndOfTheObject) {
  // More files than may wait to be let go of at once, a few large ones, and the ways a file leaves
  // a tree: deleted alone, with its folder, replaced by a copy made in its turn or made ahead.
  const std::string large(1 << 20, 'L');
  // The list serves twice: it builds the destination, and the loop below walks it to delete the
  // files one at a time.
  std::vector<Entry> dest{Entry::File("big-1", large), Entry::File("big-2", large), Entry::File("now.txt", "old"),
                          Entry::File("ahead.txt", "old"), Entry::File("gone/a", large), Entry::File("gone/b", "b")};
  for (int i = 0; i < 600; ++i) dest.push_back(Entry::File("surplus-" + std::to_string(i), "s"));
  fixture::MakeTree(dir / "dst", dest);
  fixture::MakeTree(dir / "src", {Entry::File("now.txt", "new"), Entry::File("ahead.txt", "new ahead")});
  FolderTree source;
  FolderTree destination;
  ASSERT_EQ(source.Open(P("src")), 0);
  ASSERT_EQ(destination.Open(P("dst")), 0);
  {
    // Lives in an inner block, so that its destructor has run before the open descriptors are
    // counted. While it lives it may still hold removed files; afterwards it may not.
    DRAVU_FileSystem tree;
    for (const Entry& e : dest) {
      // Leaves out what goes in another way: the files in "gone" are removed with their folder,
      // and the two .txt files are replaced by copies.
      if (e.path.find('/') != std::string::npos || e.path.ends_with(".txt")) continue;
      ASSERT_EQ(tree.DeleteFileIn(destination, "", e.path), DRAVU_FileSystem::DeleteResult::Deleted) << e.path;
    }
    EXPECT_EQ(tree.DeleteFolderIn(destination, "", "gone"), DRAVU_FileSystem::DeleteResult::Deleted);
    EXPECT_EQ(tree.CopyBetween(source, "", "now.txt", destination, filecopy::Naming::Replace),
              DRAVU_FileSystem::CopyResult::Copied);
    DRAVU_FileSystem::PreparedCopy ahead;
    // The copy is written in advance without an object, and PlacePrepared gives it its name later.
    // The prepared copy is declared after the object in the same block, so it too is destroyed
    // before the count.
    ASSERT_TRUE(DRAVU_FileSystem::PrepareCopy(source, "", "ahead.txt", destination, "", ahead));
    EXPECT_EQ(tree.PlacePrepared(ahead, source, "", "ahead.txt", destination, filecopy::Naming::Replace),
              DRAVU_FileSystem::CopyResult::Copied);
  }
  EXPECT_EQ(RemovedFilesStillHeld(dir.path()), std::vector<std::string>{});
  const fixture::Snapshot after = fixture::TakeSnapshot(dir / "dst");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("now.txt").content, "new");
  EXPECT_EQ(after.at("ahead.txt").content, "new ahead");
}

TEST_F(Ops, ACopyMadeAheadOfASourceReplacedMeanwhileIsMadeAgainFromTheNewFile) {
  // Between the copy made ahead and its naming, the source is replaced by a rename with a file of
  // the same size and time but other bytes (an editor's save): the copy named holds the new bytes,
  // whether it waited as an unnamed file (a local disk) or as a hidden named one (a network
  // mount, which has no unnamed files).
  ASSERT_EQ(::geteuid(), 0u) << "the sshd and the mount need root";
  // Both turns take the same steps; only the file system under "dst" differs. The path "work"
  // keeps their files apart within one temporary folder.
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "a hidden named copy on a network mount" : "an unnamed copy on a local disk");
    const std::string work = dir / (network ? "network" : "local");
    const std::string src = work + "/src";
    const std::string dst = work + "/dst";
    const std::string log = work + "/tools.log";
    fixture::MakeTree(dir.path(),
                      {Entry::File((network ? "network" : "local") + std::string("/src/f"), "old bytes", kT0),
                       Entry::Folder((network ? "network" : "local") + std::string("/dst"))});
    // Declared before the two trees, so that it is destroyed after them: a file system cannot be
    // unmounted normally while descriptors into it are open. For the same reason the destination
    // is closed at the end of the turn.
    std::optional<fixture::SshfsMount> mount;
    if (network) {
      mount.emplace(work + "/ssh", work + "/remote", dst, log);
      ASSERT_TRUE(mount->Mounted()) << fixture::ReadFile(log);
    }
    FolderTree source;
    FolderTree destination;
    ASSERT_EQ(source.Open(Q(src)), 0);
    ASSERT_EQ(destination.Open(Q(dst)), 0);
    DRAVU_FileSystem::LearnUnnamedFiles(destination);
    // Makes sure that each turn tests the way its trace names: unnamed files have to be accepted
    // on the local disk and refused on the mount. Otherwise both turns could run through the same
    // branch and still pass.
    ASSERT_EQ(destination.UnnamedFilesRefused().load(), network);
    DRAVU_FileSystem::PreparedCopy ahead;
    ASSERT_TRUE(DRAVU_FileSystem::PrepareCopy(source, "", "f", destination, "", ahead));
    // The old file stays open, so that its inode number cannot go to the new one.
    const UniqueFd old(::open((src + "/f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old.Valid());
    // Both texts have nine bytes and both files the time kT0, so size and modification time give
    // no hint of the change. What differs is the inode, as the descriptor held above keeps the old
    // number in use.
    fixture::WriteFile(src + "/.f.new", "new bytes", kT0);
    ASSERT_EQ(::rename((src + "/.f.new").c_str(), (src + "/f").c_str()), 0);
    DRAVU_FileSystem tree;
    // The source is passed again along with the prepared copy, so that the file now under the name
    // can be held against the one that was copied. A change is no failure: the copy is made again
    // and the result is still Copied.
    EXPECT_EQ(tree.PlacePrepared(ahead, source, "", "f", destination, filecopy::Naming::Replace),
              DRAVU_FileSystem::CopyResult::Copied);
    EXPECT_EQ(fixture::ReadFile(dst + "/f"), "new bytes");
    destination.Close();
  }
}

namespace {

// The permission bits of `path`, a link not followed; -1 when it cannot be looked at.
int ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Removes the entry `path` (an empty folder, whatever its mode, or a link); nothing when missing.
void RemoveEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  // For a link lstat reports the link, so it takes the other branch and is unlinked. This matters
  // because chmod follows links: called on one, it would change the very folder outside that the
  // test watches.
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

TEST_F(Ops, OpeningUpAFolderNeverFollowsALinkSwappedIntoItsPlace) {
  // A folder without access for its owner is opened up before it is deleted; meanwhile another
  // process keeps exchanging it with a link to a folder outside, whose mode must never change.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to delete as an unprivileged user";
  // Whether an exchange falls into the gap between looking at the folder and changing its mode is
  // a matter of chance, hence the many trials.
  constexpr int kTrials = 3000;
  fixture::MakeTree(dir.path(), {Entry::File("outside/keep.txt", "k"), Entry::Folder("work")});
  fixture::ChownTree(dir.path());
  ::chmod((dir / "outside").c_str(), 0555);
  const std::string work = dir / "work";
  const std::string locked = work + "/locked";
  const std::string swap = work + "/swap";
  // The exchanges pause while the test sets the two entries up anew for each trial: `pause`
  // asks for the pause numbered so, `paused` says it has begun, `resume` ends it.
  struct Turns {
    std::atomic<int> pause{0};
    std::atomic<int> paused{0};
    std::atomic<int> resume{0};
  };
  // Shared and anonymous, so that processes forked later see the same memory. Ordinary variables
  // would be copied by the fork, and neither side would see the other's numbers.
  void* shared = ::mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // The mapping is raw memory, so the atomics are constructed in place before any process uses
  // them.
  Turns* turns = new (shared) Turns;
  const std::string out = fixture::RunAsUser([&]() -> std::string {
    // The child does nothing but exchange the two entries and never leaves its loop. It is ended
    // with SIGKILL after the last trial, and PR_SET_PDEATHSIG ends it as well should its parent
    // die first.
    const pid_t swapper = ::fork();
    if (swapper == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) {
        // For trial n the test sets pause to n, the child answers by setting paused to n and then
        // yields until resume is n as well. Counting up instead of using flags means that nothing
        // has to be reset between trials. Before the first trial the entries do not exist, and the
        // exchange just fails.
        const int asked = turns->pause.load();
        if (asked != turns->paused.load()) {
          turns->paused.store(asked);
          while (turns->resume.load() != asked) ::sched_yield();
        }
        ::renameat2(AT_FDCWD, locked.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
      }
    }
    std::string result = "unchanged";
    DRAVU_FileSystem fs;
    for (int trial = 1; trial <= kTrials; ++trial) {
      turns->pause.store(trial);
      while (turns->paused.load() != trial) ::sched_yield();
      // The child stands still from here until resume is set, so what RemoveEntry sees with lstat
      // is still there when it acts on it.
      RemoveEntry(locked);
      RemoveEntry(swap);
      // The folder without access starts at "locked" and the link at "swap"; the exchanges then
      // turn them round again and again while the deletion of "locked" runs.
      const bool ready = ::mkdir(locked.c_str(), 0700) == 0 && ::chmod(locked.c_str(), 0) == 0 &&
                         ::symlink((dir / "outside").c_str(), swap.c_str()) == 0;
      turns->resume.store(trial);
      if (!ready) {
        result = std::string("cannot set up: ") + std::strerror(errno);
        break;
      }
      (void)fs.DeleteFolder(Q(locked));
      // The result of the deletion is not looked at, as it depends on what stood at "locked" at
      // each moment. Only the folder outside counts: opened up for its owner, it would gain the
      // write bit and no longer be 0555.
      if (ModeOf(dir / "outside") != 0555) {
        result = "the folder outside was given mode " + std::to_string(ModeOf(dir / "outside")) +
                 " at trial " + std::to_string(trial);
        break;
      }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    return result;
  });
  ::munmap(shared, sizeof(Turns));
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(ModeOf(dir / "outside"), 0555);
  EXPECT_EQ(fixture::ReadFile(dir / "outside/keep.txt"), "k");
}

TEST_F(Ops, DeletingAFolderNeverEntersAnotherFileSystemMountedInIt) {
  ASSERT_EQ(::geteuid(), 0u) << "mounting a tmpfs needs root";
  fixture::MakeTree(dir.path(),
                    {Entry::File("tree/a.txt"), Entry::File("tree/x/y/b.txt"), Entry::Folder("tree/x/m"),
                     Entry::File("tree/z/c.txt"), Entry::Folder("top")});
  // One mount lies two levels below the folder to be deleted, the other is itself the folder to be
  // deleted later on. Both are locals of the test, so they are destroyed before the temporary
  // folder of the fixture.
  const fixture::TmpfsMount nested(dir / "tree/x/m");
  const fixture::TmpfsMount top(dir / "top");
  ASSERT_TRUE(nested.Mounted()) << nested.Error();
  ASSERT_TRUE(top.Mounted()) << top.Error();
  // Has to come after the mounts, so that these files land in the mounted file systems and not in
  // the folders hidden beneath them.
  fixture::MakeTree(dir.path(), {Entry::File("tree/x/m/m.txt", "m"), Entry::File("tree/x/m/deep/d.txt", "d"),
                                 Entry::File("top/t.txt", "t")});
  const fixture::Snapshot nestedBefore = fixture::TakeSnapshot(dir / "tree/x/m");
  const std::string refused = "別のファイルシステムがマウントされているため削除しません: ";

  // What lies around the mount point goes; the mount point and the folders that hold it stay.
  EXPECT_FALSE(fs.DeleteFolder(P("tree")));
  EXPECT_EQ(Err(), refused + dir / "tree/x/m");
  std::vector<std::string> left;
  for (const auto& [path, node] : fixture::TakeSnapshot(dir / "tree")) left.push_back(path);
  // "a.txt", "x/y" and "z" are gone, so the refusal at the mount did not end the deletion of the
  // rest. "x" stays because it still holds the mount point, and the failure text names that point
  // rather than "x".
  EXPECT_EQ(left, (std::vector<std::string>{"x", "x/m", "x/m/deep", "x/m/deep/d.txt", "x/m/m.txt"}));
  EXPECT_TRUE(fixture::SameTree(nestedBefore, fixture::TakeSnapshot(dir / "tree/x/m")));

  // A mount point itself is not entered at all.
  FolderTree tree;
  ASSERT_TRUE(fs.OpenTree(tree, root));
  EXPECT_EQ(fs.DeleteFolderIn(tree, "", "top"), DRAVU_FileSystem::DeleteResult::Failed);
  EXPECT_EQ(Err(), refused + dir / "top");
  EXPECT_EQ(fixture::ReadFile(dir / "top/t.txt"), "t");
}

TEST_F(Ops, AMountPointWithoutAccessForItsOwnerIsNotOpenedUp) {
  // A folder of the user's own without access is opened up before its removal, but not the root of
  // another file system: its mode is that file system's.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to mount and to delete as an unprivileged user";
  fixture::MakeTree(dir.path(), {Entry::File("tree/a.txt"), Entry::Folder("tree/m")});
  fixture::ChownTree(dir.path());
  // The options give the mounted root no permission bits and an owner other than root. To an owner
  // such a folder looks like one he could open up with chmod, so what has to hold the deletion
  // back is that it belongs to another file system.
  const fixture::TmpfsMount locked(dir / "tree/m", "mode=0000,uid=65534,gid=65534");
  ASSERT_TRUE(locked.Mounted()) << locked.Error();
  const std::string out = fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    return fs.DeleteFolder(Q(dir / "tree")) ? std::string("deleted") : N(fs.ErrDescription());
  });
  EXPECT_EQ(out, "別のファイルシステムがマウントされているため削除しません: " + dir / "tree/m");
  // Still 0, so its mode was not widened and then left behind or put back differently.
  EXPECT_EQ(ModeOf(dir / "tree/m"), 0);
  // ModeOf gives -1 when the path cannot be looked at, here because the file has been removed.
  EXPECT_EQ(ModeOf(dir / "tree/a.txt"), -1) << "what lies beside it goes";
}
