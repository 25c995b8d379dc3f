// Folder scans on real temporary trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "FsTestUtil.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fstest::N;
using fstest::Q;

// The relative path and name of every record, "|" between them, in list order.
std::vector<std::string> Names(const FileInfoList& list) {
  // A record of a file in the scanned root gives "|a.txt", one in a subfolder "A|f2", and a folder
  // record, which has no file name, ends in the bar: "A|". One expected list can therefore pin
  // down order, place and kind of record together.
  std::vector<std::string> out;
  for (const DRAVU_FileInfo& r : list) out.push_back(N(r.RelativePath()) + "|" + N(r.FileName()));
  return out;
}

using Strings = std::vector<std::string>;

// The test framework builds a new object for each test, so each one starts with its own temporary
// folder, an unused file system object and an empty list. Tests that scan twice rely on the list
// carrying over between the calls.
class Scan : public ::testing::Test {
 protected:
  fixture::TempDir dir;
  // Members are initialised in the order they are declared, so this has to stay below the folder
  // whose path it reads.
  QString root = Q(dir.path());
  DRAVU_FileSystem fs;
  FileInfoList list;
};

TEST_F(Scan, FilesComeDepthFirstEachFolderInByteOrder) {
  fixture::MakeTree(dir.path(), {
                                    Entry::File("f1"),
                                    Entry::File("A/f2"),
                                    Entry::File("A/A1/f3"),
                                    Entry::File("B/f4"),
                                    Entry::File("b.txt"),
                                    Entry::File("_x"),
                                    Entry::File("C.txt"),
                                    Entry::File("A/A1/Z/f5"),
                                    Entry::File("A/a2/f6"),
                                });
  ASSERT_TRUE(fs.GetAllFiles(root, true, list));
  // A folder's own files come before anything from its subfolders. In the root, C (0x43), _
  // (0x5F), b (0x62) and f (0x66) follow byte values, which neither a locale's order nor one
  // ignoring case would give. Likewise A1 comes before a2, and A1 is walked down to Z before a2 is
  // entered.
  EXPECT_EQ(Names(list),
            (Strings{"|C.txt", "|_x", "|b.txt", "|f1", "A|f2", "A/A1|f3", "A/A1/Z|f5", "A/a2|f6", "B|f4"}));
  // The full path is that of the folder holding the file, without the file name. Index 4 is f2 in
  // A and index 6 is f5 in A/A1/Z.
  EXPECT_EQ(list[0].FullPath(), root);
  EXPECT_EQ(list[4].FullPath(), root + u"/A"_qs);
  EXPECT_EQ(list[6].FullPath(), root + u"/A/A1/Z"_qs);
}

TEST_F(Scan, FilesOfTheRootHaveAnEmptyRelativePath) {
  fixture::MakeTree(dir.path(), {Entry::File("a.txt", "abc", 1600000000), Entry::File("b.txt")});
  ASSERT_TRUE(fs.GetAllFiles(root, false, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].RelativePath().isEmpty());
  EXPECT_EQ(list[0].RelativePathFileName(), u"a.txt"_qs);
  EXPECT_EQ(list[0].FullPathFileName(), root + u"/a.txt"_qs);
  EXPECT_EQ(list[0].Size(), 3u);
  EXPECT_EQ(list[0].LastUpdate(), DateTimes::FromUnixSeconds(1600000000));
}

TEST_F(Scan, RecordTimeIsWholeSecondsOfTheModificationTime) {
  fixture::MakeTree(dir.path(), {Entry::File("a.txt")});
  // One nanosecond short of the next second: rounding would give 1600000001, so only cutting off
  // the fraction passes.
  fixture::SetMTime(dir / "a.txt", 1600000000, 999999999);
  ASSERT_TRUE(fs.GetAllFiles(root, false, list));
  EXPECT_EQ(list[0].LastUpdate(), DateTimes::FromUnixSeconds(1600000000));
}

TEST_F(Scan, RecordsOfOneFolderShareTheirFolderTexts) {
  fixture::MakeTree(dir.path(), {Entry::File("Sub/a"), Entry::File("Sub/b"), Entry::File("Sub/c")});
  ASSERT_TRUE(fs.GetAllFiles(root, true, list));
  ASSERT_EQ(list.size(), 3u);
  // These compare addresses, not characters: the first and third record must point to the same
  // text buffer. Equal strings built separately for each record would fail, and a large folder
  // would then cost one copy of its path per file.
  EXPECT_EQ(list[0].FullPath().constData(), list[2].FullPath().constData());
  EXPECT_EQ(list[0].RelativePath().constData(), list[2].RelativePath().constData());
}

TEST_F(Scan, SubFolderSwitchDecidesWhetherDeeperFilesCount) {
  fixture::MakeTree(dir.path(), {Entry::File("A/a.txt"), Entry::File("A/B/b.txt")});
  // The result tells whether this scan found a file. The root holds only a folder, so without
  // subfolders the answer is false, although nothing went wrong.
  EXPECT_FALSE(fs.GetAllFiles(root, false, list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(fs.GetAllFiles(root, true, list));
  EXPECT_EQ(Names(list), (Strings{"A|a.txt", "A/B|b.txt"}));
}

TEST_F(Scan, EmptyTreeGivesFalseAndLeavesTheListAlone) {
  fixture::MakeTree(dir.path(), {Entry::Folder("Empty/Deeper")});
  // A record put in beforehand shows that a scan with no finds neither clears the list nor adds to
  // it.
  DRAVU_FileInfo sentinel;
  sentinel.SetFileName(u"kept"_qs);
  list.push_back(sentinel);
  EXPECT_FALSE(fs.GetAllFiles(root, true, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FileName(), u"kept"_qs);

  // The tree above had folders but no files; this one has no entries at all, so the folder scan
  // must come back with false too.
  fixture::TempDir empty;
  EXPECT_FALSE(fs.GetAllFiles(Q(empty.path()), true, list));
  EXPECT_FALSE(fs.GetAllFolders(Q(empty.path()), list));
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(Scan, TrailingSeparatorOnTheRootIsKeptInRootRecordsOnly) {
  fixture::MakeTree(dir.path(), {Entry::File("a.txt"), Entry::File("Sub/b.txt")});
  // The root is recorded exactly as the caller wrote it, but paths below it are joined with a
  // single separator: "/Sub" follows the root, not "//Sub". The relative path must not begin with
  // a separator either.
  const QString slashed = root + u'/';
  ASSERT_TRUE(fs.GetAllFiles(slashed, true, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FullPath(), slashed);
  EXPECT_EQ(list[0].RelativePath(), QString());
  EXPECT_EQ(list[1].FullPath(), root + u"/Sub"_qs);
  EXPECT_EQ(list[1].RelativePath(), u"Sub"_qs);

  FileInfoList folders;
  ASSERT_TRUE(fs.GetAllFolders(slashed, folders));
  EXPECT_EQ(folders[0].FullPath(), root + u"/Sub"_qs);
  EXPECT_EQ(folders[0].RelativePath(), u"Sub"_qs);
}

TEST_F(Scan, SecondScanAppendsAfterTheFirst) {
  fixture::MakeTree(dir.path(), {Entry::File("one/a"), Entry::File("two/b"), Entry::File("two/c")});
  ASSERT_TRUE(fs.GetAllFiles(root + u"/one"_qs, true, list));
  ASSERT_TRUE(fs.GetAllFiles(root + u"/two"_qs, true, list));
  // Relative paths start at the root of their own scan, so records from both folders look alike
  // here and only the full path tells them apart. The order holds within each scan; the list is
  // not sorted again as a whole.
  EXPECT_EQ(Names(list), (Strings{"|a", "|b", "|c"}));
  EXPECT_EQ(list[0].FullPath(), root + u"/one"_qs);
  EXPECT_EQ(list[2].FullPath(), root + u"/two"_qs);
}

TEST_F(Scan, FoldersComeLevelByLevelBelowEachFolder) {
  fixture::MakeTree(dir.path(), {
                                    Entry::Folder("B/B1"),
                                    Entry::Folder("A/A2"),
                                    Entry::Folder("A/A1/X"),
                                    Entry::File("A/file"),
                                });
  ASSERT_TRUE(fs.GetAllFolders(root, list));
  // All direct subfolders of a folder are listed before any of them is entered. This is not
  // breadth first over the whole tree: A/A1/X comes before B/B1, because everything below A is
  // finished before B is entered.
  EXPECT_EQ(Names(list), (Strings{"A|", "B|", "A/A1|", "A/A2|", "A/A1/X|", "B/B1|"}));
  for (const DRAVU_FileInfo& r : list) {
    EXPECT_EQ(r.FullPath(), root + u'/' + r.RelativePath());
    // Folder records carry paths only; time and size stay zero, so callers can't read them as a
    // folder's real values.
    EXPECT_EQ(r.LastUpdate(), 0.0);
    EXPECT_EQ(r.Size(), 0u);
  }
}

TEST_F(Scan, OneSubfolderGivesOneFolderRecord) {
  fixture::MakeTree(dir.path(), {Entry::Folder("Only"), Entry::File("a.txt")});
  ASSERT_TRUE(fs.GetAllFolders(root, list));
  EXPECT_EQ(Names(list), (Strings{"Only|"}));
  FileInfoList none;
  // The scanned root never gets a record of its own, so a folder without subfolders gives false
  // and an empty list.
  EXPECT_FALSE(fs.GetAllFolders(root + u"/Only"_qs, none));
  EXPECT_TRUE(none.empty());
}

TEST_F(Scan, LinksAreFilesAndNeverEnteredOtherSpecialFilesAreLeftOut) {
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::File("far/away.txt", "far")});
  fixture::MakeTree(dir.path(), {
                                    Entry::File("plain.txt", "12345"),
                                    Entry::Link("to-file", "plain.txt"),
                                    Entry::Link("to-folder", outside.path() + "/far"),
                                    Entry::Link("dangling", "nowhere"),
                                    Entry::Fifo("pipe"),
                                    Entry::Folder("Sub"),
                                    Entry::Link("Sub/up", ".."),
                                });
  fixture::SetMTime(dir / "to-file", 1500000000);
  ASSERT_TRUE(fs.GetAllFiles(root, true, list));
  // A link is listed whether it leads to a file, a folder or nowhere, and the pipe is missing.
  // Neither far/away.txt nor a second round of the root appears: "Sub/up" points back to the root,
  // so entering it would go in circles.
  EXPECT_EQ(Names(list), (Strings{"|dangling", "|plain.txt", "|to-file", "|to-folder", "Sub|up"}));
  const DRAVU_FileInfo& link = list[2];
  // The target's name has 9 characters while the file holds 5 bytes, so a scan that followed the
  // link would report 5.
  EXPECT_EQ(link.Size(), std::string("plain.txt").size());  // the link's own size
  EXPECT_EQ(link.LastUpdate(), DateTimes::FromUnixSeconds(1500000000));

  FileInfoList folders;
  ASSERT_TRUE(fs.GetAllFolders(root, folders));
  EXPECT_EQ(Names(folders), (Strings{"Sub|"}));
}

TEST_F(Scan, LinkedRootFolderIsScanned) {
  fixture::MakeTree(dir.path(), {Entry::File("real/a.txt"), Entry::Link("alias", "real")});
  // The rule against entering links applies to entries found on the way, not to the path the
  // caller names.
  ASSERT_TRUE(fs.GetAllFiles(root + u"/alias"_qs, true, list));
  EXPECT_EQ(Names(list), (Strings{"|a.txt"}));
}

TEST_F(Scan, NameThatIsNotUtf8SurvivesScanCopyAndDelete) {
  // 0x93 cannot begin a character in UTF-8, so a plain decoding would replace it and the name
  // could no longer lead back to the file. The record's text has to keep enough to restore the
  // exact bytes.
  const std::string sjis = "\x93\xfa\x96\x7b.txt";  // "日本.txt" in Shift_JIS
  fixture::MakeTree(dir.path(), {Entry::File("src/" + sjis, "shift-jis", 1400000000), Entry::Folder("dst")});
  ASSERT_TRUE(fs.GetAllFiles(root + u"/src"_qs, false, list));
  ASSERT_EQ(list.size(), 1u);
  const DRAVU_FileInfo& r = list[0];
  EXPECT_EQ(N(r.FileName()), sjis);
  EXPECT_TRUE(fs.FileExists(r.FullPathFileName()));

  ASSERT_TRUE(fs.CopyFile(r.FullPath(), r.FileName(), root + u"/dst"_qs))
      << fs.ErrDescription().toStdString();
  // Reading through the raw bytes checks the name on the disk independently of the conversion
  // under test.
  EXPECT_EQ(fixture::ReadFile(dir / ("dst/" + sjis)), "shift-jis");
  DRAVU_FileInfo copy;
  ASSERT_TRUE(fs.GetFile(root + u"/dst/"_qs + r.FileName(), copy));
  EXPECT_EQ(copy.FileName(), r.FileName());
  EXPECT_EQ(copy.LastUpdate(), r.LastUpdate());

  ASSERT_TRUE(fs.DeleteFile(root + u"/dst/"_qs + r.FileName()));
  EXPECT_TRUE(fixture::TakeSnapshot(dir / "dst").empty());
}

TEST_F(Scan, JapaneseNamesAreDecodedAsUtf8) {
  fixture::MakeTree(dir.path(), {Entry::File("写真/日本語.txt")});
  ASSERT_TRUE(fs.GetAllFiles(root, true, list));
  EXPECT_EQ(list[0].RelativePath(), u"写真"_qs);
  EXPECT_EQ(list[0].FileName(), u"日本語.txt"_qs);
}

TEST_F(Scan, MissingRootGivesFalseAndNoFailureText) {
  const QString missing = root + u"/missing"_qs;
  EXPECT_FALSE(fs.GetAllFiles(missing, true, list));
  EXPECT_FALSE(fs.GetAllFolders(missing, list));
  EXPECT_TRUE(list.empty());
  // A root that does not exist gives the same answer as an empty one, and no failure text tells
  // them apart.
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

// What an unprivileged scan of `root` finds: the records' names.
std::string ScanAsNobody(const std::string& root, bool files) {
  // The scan's own result is dropped, since the text shows what was found: each name is followed
  // by a space, and no finds give an empty string.
  return fixture::RunAsUser([&] {
    DRAVU_FileSystem fs;
    FileInfoList list;
    if (files) {
      fs.GetAllFiles(Q(root), true, list);
    } else {
      fs.GetAllFolders(Q(root), list);
    }
    std::string out;
    for (const std::string& name : Names(list)) out += name + " ";
    return out;
  });
}

TEST_F(Scan, UnreadableFolderIsSkipped) {
  // Root passes over permission bits, so scanning as root would read the locked folders and prove
  // nothing.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to run the scan as an unprivileged user";
  fixture::MakeTree(dir.path(), {
                                    Entry::File("a.txt"),
                                    Entry::File("Locked/secret.txt"),
                                    Entry::Folder("Locked/Inner"),
                                    Entry::File("NoSearch/hidden.txt"),
                                    Entry::Folder("NoSearch/Sub"),
                                    Entry::File("Open/b.txt"),
                                });
  fixture::ChownTree(dir.path());
  ::chmod((dir / "Locked").c_str(), 0);
  ::chmod((dir / "NoSearch").c_str(), 0444);  // listable, but its entries cannot be looked at
  // Locked cannot be listed, so its file is missing. NoSearch can be listed, but the size and time
  // of hidden.txt cannot be read, so it gets no record.
  EXPECT_EQ(ScanAsNobody(dir.path(), true), "|a.txt Open|b.txt ");
  // Locked itself is named by its readable parent, while Inner stays unseen. NoSearch/Sub is found
  // because a listing alone can tell that an entry is a folder, and a folder record needs neither
  // size nor time.
  EXPECT_EQ(ScanAsNobody(dir.path(), false), "Locked| NoSearch| Open| NoSearch/Sub| ");
}

TEST_F(Scan, GetFileDescribesFilesAndLinksButNotFolders) {
  fixture::MakeTree(dir.path(), {Entry::File("a.txt", "hello", 1300000000), Entry::Folder("Sub"),
                                 Entry::Link("link", "a.txt")});
  DRAVU_FileInfo r;
  ASSERT_TRUE(fs.GetFile(root + u"/a.txt"_qs, r));
  EXPECT_EQ(r.FileName(), u"a.txt"_qs);
  EXPECT_EQ(r.Size(), 5u);
  EXPECT_EQ(r.LastUpdate(), DateTimes::FromUnixSeconds(1300000000));
  EXPECT_EQ(r.FullPathFileName(), root + u"/a.txt"_qs);

  ASSERT_TRUE(fs.GetFile(root + u"/link"_qs, r));
  EXPECT_EQ(r.Size(), 5u);  // "a.txt", the link's own length

  DRAVU_FileInfo untouched;
  untouched.SetFileName(u"before"_qs);
  EXPECT_FALSE(fs.GetFile(root + u"/Sub"_qs, untouched));
  EXPECT_FALSE(fs.GetFile(root + u"/missing"_qs, untouched));
  // A path leading through a regular file counts as missing, just like a name that isn't there. As
  // with the folder, the record passed in keeps its old content and no failure text is set.
  EXPECT_FALSE(fs.GetFile(root + u"/a.txt/below"_qs, untouched));
  EXPECT_EQ(untouched.FileName(), u"before"_qs);
  EXPECT_TRUE(fs.ErrDescription().isEmpty());
}

}  // namespace
