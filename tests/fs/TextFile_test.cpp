// The record files of a history on real temporary trees: lines appended one write at a time
// reach the file at once and read back line by line, from the start or from the end, whatever
// their lengths and wherever they cross the blocks read; a link, a folder or a FIFO in the file's
// place is never followed or waited on.
#include "TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "FolderTree.h"
#include "FsTestUtil.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fstest::N;
using fstest::Q;

// Keeps `line` in `lines`; true, to go on reading.
bool Keep(std::vector<std::string>& lines, std::string_view line) {
  lines.emplace_back(line);
  return true;
}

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
  std::vector<std::string> lines;
  std::string rest = "stale";
  EXPECT_EQ(ReadLinesIn(
                tree, "", "run.1.txt", false, [&](std::string_view line) { return Keep(lines, line); }, rest),
            0);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(rest, "");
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
    for (const bool backward : {false, true}) {
      std::vector<std::string> lines;
      std::string rest = "stale";
      const int err = ReadLinesIn(
          tree, c.folder, c.name, backward, [&](std::string_view line) { return Keep(lines, line); }, rest);
      if (c.readError != 0) {
        EXPECT_EQ(err, c.readError);
      }
      EXPECT_NE(err, 0);
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(rest, "");
    }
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

TEST(TextFile, LinesReadBackTheSameFromTheStartAndFromTheEndWhereverTheBlocksEnd) {
  // The reads go in blocks of 64 KiB: lines that end just before, on and after a block's end,
  // lines longer than two blocks, empty lines, and files that end with a line cut short.
  constexpr std::size_t kBlock = 65536;
  const std::string longest(2 * kBlock + 17, 'L');
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string rest;
  } cases[] = {
      {"empty", {}, ""},
      {"no line feed", {}, "cut"},
      {"one empty line", {""}, ""},
      {"short lines", {"a", "", "bc", "", ""}, "d"},
      {"a line feed as a block's last byte", {std::string(kBlock - 1, 'x'), "y"}, ""},
      {"a line feed as the next block's first byte", {std::string(kBlock, 'x'), "y"}, "z"},
      {"a line across a block's end", {"a", std::string(kBlock, 'x'), "b"}, ""},
      // From the end the blocks end elsewhere: a line feed as the last byte of the block before
      // the last, and as the last block's first byte.
      {"from the end, a line feed as a block's last byte", {"a", std::string(kBlock - 1, 'x')}, ""},
      {"from the end, a line feed as a block's first byte", {"a", std::string(kBlock - 2, 'x')}, ""},
      {"from the end, a line feed before the rest", {"a"}, std::string(kBlock, 'r')},
      {"a line longer than two blocks", {"a", longest, "", longest}, longest},
      {"many lines", std::vector<std::string>(20000, "履歴へ移動\tdocs/report.odt"), ""},
  };
  fixture::TempDir dir;
  FolderTree tree;
  ASSERT_EQ(tree.Open(Q(dir.path())), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";
    fixture::WriteFile(dir / "record.txt", text + c.rest);
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(backward ? "from the end" : "from the start");
      std::vector<std::string> lines;
      std::string rest = "stale";
      ASSERT_EQ(ReadLinesIn(
                    tree, "", "record.txt", backward,
                    [&](std::string_view line) { return Keep(lines, line); }, rest),
                0);
      if (backward) std::reverse(lines.begin(), lines.end());
      EXPECT_TRUE(lines == c.lines) << lines.size() << " lines";
      EXPECT_TRUE(rest == c.rest) << rest.size() << " bytes left";
    }
  }
  // A reader that has what it wants stops the reading there.
  fixture::WriteFile(dir / "record.txt", "1\n2\n3\n4\n");
  for (const bool backward : {false, true}) {
    std::vector<std::string> lines;
    std::string rest;
    EXPECT_EQ(ReadLinesIn(
                  tree, "", "record.txt", backward,
                  [&](std::string_view line) { return Keep(lines, line) && lines.size() < 2; }, rest),
              0);
    EXPECT_EQ(lines, backward ? (std::vector<std::string>{"4", "3"}) : (std::vector<std::string>{"1", "2"}));
  }
}

}  // namespace
