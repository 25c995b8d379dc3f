// The record files of a history on real temporary trees: lines appended one write at a time
// reach the file at once and read back whole; a link, a folder or a FIFO in the file's place is
// never followed or waited on.
#include "TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "FolderTree.h"
#include "FsTestUtil.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fstest::N;
using fstest::Q;

TEST(TextFile, LinesAppendedAreInTheFileAtOnceAndAfterAReopening) {
  fixture::TempDir dir;
  FolderTree tree;
  ASSERT_EQ(tree.Open(Q(dir.path())), 0);
  QString failure;
  {
    AppendedFile file;
    ASSERT_TRUE(file.Open(tree, "", "run.1.txt", failure)) << N(failure);
    EXPECT_TRUE(file.WasEmpty());
    ASSERT_TRUE(file.Append("first\n", failure)) << N(failure);
    // Nothing waits in a buffer of the program: a reader sees the line before the file is closed.
    EXPECT_EQ(fixture::ReadFile(dir / "run.1.txt"), "first\n");
    ASSERT_TRUE(file.Append("second\n", failure)) << N(failure);
  }
  AppendedFile again;
  ASSERT_TRUE(again.Open(tree, "", "run.1.txt", failure)) << N(failure);
  EXPECT_FALSE(again.WasEmpty());
  ASSERT_TRUE(again.Append("third\n", failure)) << N(failure);
  QByteArray bytes;
  EXPECT_EQ(ReadFileIn(tree, "", "run.1.txt", bytes), 0);
  EXPECT_EQ(bytes, "first\nsecond\nthird\n");
  EXPECT_EQ(fixture::TakeSnapshot(dir.path()).at("run.1.txt").mode, 0644u);
}

TEST(TextFile, NothingButARegularFileIsWrittenOrRead) {
  fixture::TempDir dir;
  fixture::TempDir outside;
  fixture::MakeTree(outside.path(), {Entry::File("victim", "keep")});
  fixture::MakeTree(dir.path(), {Entry::Link("link", outside.path() + "/victim"),
                                 Entry::Link("dangling", outside.path() + "/none"), Entry::Folder("folder"),
                                 Entry::Fifo("fifo"), Entry::Link("sub", outside.path())});
  FolderTree tree;
  ASSERT_EQ(tree.Open(Q(dir.path())), 0);
  const fixture::Snapshot before = fixture::TakeSnapshot(dir.path());
  const struct {
    std::string folder, name;
    int readError;  // 0: any, as the kernel names a link on the way (ENOTDIR or ELOOP)
  } cases[] = {{"", "link", ELOOP},  {"", "dangling", ELOOP}, {"", "folder", EISDIR},
               {"", "fifo", EINVAL}, {"sub", "victim", 0},    {"", "missing", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.name);
    QByteArray bytes = "stale";
    const int err = ReadFileIn(tree, c.folder, c.name, bytes);
    if (c.readError != 0) {
      EXPECT_EQ(err, c.readError);
    }
    EXPECT_NE(err, 0);
    EXPECT_TRUE(bytes.isEmpty());
    if (c.name == "missing") continue;
    AppendedFile file;
    QString failure;
    EXPECT_FALSE(file.Open(tree, c.folder, c.name, failure));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(failure.endsWith(Q(dir / (c.folder.empty() ? c.name : c.folder)))) << N(failure);
  }
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dir.path())));
  EXPECT_EQ(fixture::ReadFile(outside.path() + "/victim"), "keep");
}

}  // namespace
