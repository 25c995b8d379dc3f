/*
 * Checks the file record as a plain value: what a new one holds, how two of them are ordered, how
 * joined paths are made from folder and name, and whether a change to one record shows in another.
 * Records are filled through their setters and read back through their getters, so no test here
 * needs a file on disk. The two larger tests run over tables of UTF-16 literals, turned into
 * QString inside the loop, with a trace that tells which row failed.
 */
#include "DRAVU_FileInfo.h"

#include <gtest/gtest.h>

namespace {

// Sets the relative path and the name alone. The full path, time and size stay as in a new record,
// so they are equal on both sides of a comparison.
DRAVU_FileInfo Record(const QString& relativePath, const QString& fileName) {
  DRAVU_FileInfo r;
  r.SetRelativePath(relativePath);
  r.SetFileName(fileName);
  return r;
}

TEST(FileInfo, NewRecordIsEmpty) {
  const DRAVU_FileInfo r;
  EXPECT_TRUE(r.FullPath().isEmpty());
  EXPECT_TRUE(r.RelativePath().isEmpty());
  EXPECT_TRUE(r.FileName().isEmpty());
  EXPECT_EQ(r.LastUpdate(), 0.0);
  EXPECT_EQ(r.Size(), 0u);
}

struct OrderCase {
  const char16_t* leftPath;
  const char16_t* leftName;
  const char16_t* rightPath;
  const char16_t* rightName;
  // The result seen from the left record. The loop compares it for equality, so it has to be
  // exactly -1, 0 or 1 and not just have the right sign.
  short expected;
};

TEST(FileInfo, CompareToOrdersByUpperCasedRelativePathThenName) {
  const OrderCase cases[] = {
      {u"Sub", u"a.txt", u"Sub", u"a.txt", 0},
      {u"sub\\deep", u"A.TXT", u"SUB\\Deep", u"a.txt", 0},  // letter case aside
      {u"Sub", u"", u"Sub\\Deep", u"", -1},                 // a parent before its subfolders
      {u"Sub\\Deep", u"", u"Sub", u"", 1},
      {u"Sub\\B", u"", u"SubB", u"", 1},     // "\" sorts after the capital letters
      {u"", u"a_1.txt", u"", u"AB.txt", 1},  // "_" sorts after every letter once upper-cased
      {u"", u"AB.txt", u"", u"a_1.txt", -1},
      {u"Sub", u"", u"Sub", u"", 0},              // two folder records
      {u"", u"z.txt", u"A", u"a.txt", -1},        // the relative path decides first
      {u"a/b", u"", u"a\\b", u"", -1},            // "/" (2F) before "\" (5C)
      {u"", u"stra\u00DFe", u"", u"STRASSE", 1},  // "ß" stays one character: "STRAß" after "STRAS"
      {u"", u"\u00E9t\u00E9", u"", u"\u00C9T\u00C9", 0},
      {u"", u"\uFF41", u"", u"\uFF21", 0},          // full-width letters
      {u"", u"\U00010428", u"", u"\U00010400", 0},  // a letter outside the BMP
      {u"", u"a", u"", u"ab", -1},
      {u"", u"", u"", u"a", -1},
  };
  for (const OrderCase& c : cases) {
    const DRAVU_FileInfo left = Record(QString::fromUtf16(c.leftPath), QString::fromUtf16(c.leftName));
    const DRAVU_FileInfo right = Record(QString::fromUtf16(c.rightPath), QString::fromUtf16(c.rightName));
    SCOPED_TRACE(QStringLiteral("%1|%2 vs %3|%4")
                     .arg(left.RelativePath(), left.FileName(), right.RelativePath(), right.FileName())
                     .toStdString());
    EXPECT_EQ(left.CompareTo(right), c.expected);
    // Swapping the sides must flip the sign: "Sub" against "Sub\Deep" gives -1, the reverse gives
    // 1, and equal records give 0 both ways.
    EXPECT_EQ(right.CompareTo(left), -c.expected);
  }
}

TEST(FileInfo, CompareToWithItselfIsZeroAndChangesNothing) {
  DRAVU_FileInfo r = Record(u"Sub\\Deep"_qs, u"a.txt"_qs);
  r.SetFullPath(u"C:\\src\\Sub\\Deep"_qs);
  EXPECT_EQ(r.CompareTo(r), 0);
  EXPECT_EQ(r.RelativePath(), u"Sub\\Deep"_qs);
  EXPECT_EQ(r.FileName(), u"a.txt"_qs);
}

struct DerivedCase {
  const char16_t* fullPath;
  const char16_t* relativePath;
  const char16_t* fileName;
  PathStyle style;
  const char16_t* fullPathFileName;
  const char16_t* relativePathFileName;
};

TEST(FileInfo, DerivedPathsJoinFolderAndName) {
  // A separator is added only where one is missing: "C:\" and "a.txt" give "C:\a.txt", while
  // "/src/Sub" and "a.txt" get a "/" between them. With an empty name the folder path comes back
  // unchanged, and with an empty relative path the name stands alone.
  const DerivedCase cases[] = {
      {u"C:\\dst", u"", u"", PathStyle::Windows, u"C:\\dst", u""},
      {u"C:\\", u"", u"a.txt", PathStyle::Windows, u"C:\\a.txt", u"a.txt"},
      {u"C:\\src\\Sub\\Deep", u"Sub\\Deep", u"a.txt", PathStyle::Windows, u"C:\\src\\Sub\\Deep\\a.txt",
       u"Sub\\Deep\\a.txt"},
      {u"C:\\src\\Sub", u"Sub", u"", PathStyle::Windows, u"C:\\src\\Sub", u"Sub"},
      {u"/src/Sub", u"Sub", u"a.txt", PathStyle::Posix, u"/src/Sub/a.txt", u"Sub/a.txt"},
      {u"/", u"", u"a.txt", PathStyle::Posix, u"/a.txt", u"a.txt"},
      {u"/src/", u"", u"a.txt", PathStyle::Native, u"/src/a.txt", u"a.txt"},
  };
  for (const DerivedCase& c : cases) {
    DRAVU_FileInfo r;
    r.SetFullPath(QString::fromUtf16(c.fullPath));
    r.SetRelativePath(QString::fromUtf16(c.relativePath));
    r.SetFileName(QString::fromUtf16(c.fileName));
    SCOPED_TRACE(r.FullPath().toStdString() + " | " + r.FileName().toStdString());
    EXPECT_EQ(r.FullPathFileName(c.style), QString::fromUtf16(c.fullPathFileName));
    EXPECT_EQ(r.RelativePathFileName(c.style), QString::fromUtf16(c.relativePathFileName));
  }
}

TEST(FileInfo, DerivedPathsFollowLaterWrites) {
  DRAVU_FileInfo r;
  r.SetFullPath(u"/src"_qs);
  r.SetFileName(u"a.txt"_qs);
  // Reading the joined path once before the writes matters: a result remembered from this call
  // would show up as a wrong value in the second check.
  EXPECT_EQ(r.FullPathFileName(), u"/src/a.txt"_qs);
  r.SetFileName(u"b.txt"_qs);
  r.SetFullPath(u"/other"_qs);
  EXPECT_EQ(r.FullPathFileName(), u"/other/b.txt"_qs);
}

TEST(FileInfo, RecordsSharingAFolderStayIndependentValues) {
  DRAVU_FileInfo first;
  first.SetFullPath(u"/src/Sub"_qs);
  first.SetRelativePath(u"Sub"_qs);
  DRAVU_FileInfo second;
  second.ShareFolderOf(first);
  // Three records now have the same folder, one through sharing and one through copying; both ways
  // have to survive the writes below.
  DRAVU_FileInfo copy = first;
  EXPECT_EQ(second.FullPath(), u"/src/Sub"_qs);
  EXPECT_EQ(second.RelativePath(), u"Sub"_qs);

  // A write to one record changes that record alone.
  second.SetRelativePath(u"Other"_qs);
  copy.SetFullPath(u"/elsewhere"_qs);
  EXPECT_EQ(first.FullPath(), u"/src/Sub"_qs);
  EXPECT_EQ(first.RelativePath(), u"Sub"_qs);
  EXPECT_EQ(second.FullPath(), u"/src/Sub"_qs);
  EXPECT_EQ(second.RelativePath(), u"Other"_qs);
  EXPECT_EQ(copy.FullPath(), u"/elsewhere"_qs);
  EXPECT_EQ(copy.RelativePath(), u"Sub"_qs);
  // A record made after those writes still starts empty, so none of them reached the starting
  // state of new records.
  EXPECT_TRUE(DRAVU_FileInfo().FullPath().isEmpty());
}

}  // namespace
