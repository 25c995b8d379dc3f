// The data copy of a file: sparse files keep their holes, dense ones are copied whole, and every
// fallback (no kernel copy, no sendfile, no word about holes) gives the same bytes. The hidden
// temporary name of a copy: cut between characters, recognized, taken by an exFAT medium.
#include "FileCopy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "FolderTree.h"
#include "FsTestUtil.h"
#include "MountFixture.h"
#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using fstest::N;
using fstest::Q;

constexpr off_t kMiB = 1024 * 1024;

// One data extent of a test file: `length` bytes of a pattern at `offset`.
struct Extent {
  off_t offset;
  off_t length;
};

// A file layout: its apparent size and where its data lies (everything else is a hole).
struct Layout {
  const char* name;
  off_t size;
  std::vector<Extent> data;
};

const Layout kLayouts[] = {
    {"sparse, trailing hole",
     64 * kMiB,
     {{0, 256 * 1024}, {20 * kMiB, kMiB}, {40 * kMiB + 1000, 512 * 1024}}},
    {"sparse, leading hole", 64 * kMiB, {{64 * kMiB - 300 * 1024, 300 * 1024}}},
    {"sparse, holes only", 64 * kMiB, {}},
    {"dense", 3 * kMiB + 17, {{0, 3 * kMiB + 17}}},
    {"dense, one byte", 1, {{0, 1}}},
    {"empty", 0, {}},
};

// Writes `layout` to a new file at `path`: a hole of the whole size, then the data extents.
void WriteLayout(const std::string& path, const Layout& layout) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.Valid()) << std::strerror(errno);
  ASSERT_EQ(::ftruncate(fd.Get(), layout.size), 0);
  for (const Extent& e : layout.data) {
    std::string bytes(static_cast<std::size_t>(e.length), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (e.offset + i) % 23);
    ASSERT_EQ(::pwrite(fd.Get(), bytes.data(), bytes.size(), e.offset), static_cast<ssize_t>(bytes.size()));
  }
  // The data on disk, so that the allocated size is known and the holes are told apart.
  ASSERT_EQ(::fsync(fd.Get()), 0);
}

struct stat Status(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Success when both files hold the same bytes.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fa.Valid() || !fb.Valid()) return ::testing::AssertionFailure() << "cannot open " << a << " or " << b;
  std::vector<char> ba(kMiB), bb(kMiB);
  for (off_t at = 0;; at += kMiB) {
    const ssize_t na = ::pread(fa.Get(), ba.data(), ba.size(), at);
    const ssize_t nb = ::pread(fb.Get(), bb.data(), bb.size(), at);
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na > 0 ? na : 0)) != 0) {
      return ::testing::AssertionFailure() << "the files differ in the MiB at " << at;
    }
    if (na <= 0) return ::testing::AssertionSuccess();
  }
}

// Room for the file system's own blocks beside the data (extent records), in 512-byte units.
constexpr blkcnt_t kSlackBlocks = 128;

class FileCopy : public ::testing::Test {
 protected:
  fixture::TempDir dir;
  DRAVU_FileSystem fs;
};

TEST_F(FileCopy, CopyKeepsTheBytesAndTheHolesOfEveryLayout) {
  ASSERT_EQ(::mkdir((dir / "src").c_str(), 0755), 0);
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string name = std::string(layout.name).substr(0, 12) + std::to_string(layout.size);
    WriteLayout(dir / ("src/" + name), layout);
    ASSERT_TRUE(fs.CopyFile(Q(dir / "src"), Q(name), Q(dir / "dst"))) << N(fs.ErrDescription());
    const struct stat source = Status(dir / ("src/" + name));
    const struct stat copy = Status(dir / ("dst/" + name));
    EXPECT_EQ(copy.st_size, layout.size);
    EXPECT_TRUE(SameBytes(dir / ("src/" + name), dir / ("dst/" + name)));
    EXPECT_LE(copy.st_blocks, source.st_blocks + kSlackBlocks)
        << "allocated " << copy.st_blocks * 512 << " bytes against the source's " << source.st_blocks * 512;
  }
}

// Each way the data copy can be forced to take, as on file systems that lack the others.
struct WaysCase {
  const char* name;
  filecopy::DataWays ways;
  bool keepsHoles;
};

const WaysCase kWays[] = {
    {"every way", {true, true, true}, true},
    {"holes, no kernel copy", {true, false, true}, true},
    {"holes, reading and writing only", {true, false, false}, true},
    {"no word about holes", {false, true, true}, false},
    {"no word about holes, reading and writing only", {false, false, false}, false},
};

TEST_F(FileCopy, EveryFallbackGivesTheSameBytes) {
  for (const Layout& layout : kLayouts) {
    const std::string source = dir / "source";
    WriteLayout(source, layout);
    const struct stat st = Status(source);
    for (const WaysCase& c : kWays) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
      const std::string target = dir / "copy";
      ::unlink(target.c_str());
      UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      ASSERT_TRUE(in.Valid() && out.Valid()) << std::strerror(errno);
      bool readFailed = true;
      ASSERT_EQ(filecopy::CopyData(in.Get(), st, out.Get(), readFailed, c.ways), 0);
      EXPECT_FALSE(readFailed);
      ASSERT_EQ(out.Close(), 0);
      EXPECT_EQ(Status(target).st_size, layout.size);
      EXPECT_TRUE(SameBytes(source, target));
      if (c.keepsHoles) {
        EXPECT_LE(Status(target).st_blocks, st.st_blocks + kSlackBlocks);
      }
    }
  }
}

TEST_F(FileCopy, ACopyTellsItsProgressPieceByPieceOnEveryWayAndOnlyToItsOwnThread) {
  // A large dense file and a sparse one: the bytes told add up to the data written, in pieces of
  // 64 MiB at most, the first of 1 MiB at most, each followed by a tick.
  const Layout layouts[] = {{"dense", 130 * kMiB + 17, {{0, 130 * kMiB + 17}}},
                            {"sparse, data on block boundaries", 64 * kMiB, {{0, 256 * 1024}, {20 * kMiB, kMiB}}}};
  const WaysCase ways[] = {kWays[0], kWays[1], kWays[2]};
  for (const Layout& layout : layouts) {
    const std::string source = dir / "source";
    WriteLayout(source, layout);
    const struct stat st = Status(source);
    std::uint64_t data = 0;
    for (const Extent& e : layout.data) data += static_cast<std::uint64_t>(e.length);
    for (const WaysCase& c : ways) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
      const std::string target = dir / "copy";
      ::unlink(target.c_str());
      UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      ASSERT_TRUE(in.Valid() && out.Valid()) << std::strerror(errno);
      std::atomic<std::uint64_t> outer{0}, bytes{0}, elsewhere{0};
      std::vector<std::uint64_t> told;
      bool readFailed = false;
      {
        const filecopy::CopyProgress outerProgress(outer);
        const filecopy::CopyProgress progress(bytes, [&] { told.push_back(bytes.load()); });
        // Another thread's progress hears nothing of this thread's copy.
        std::thread other([&] { const filecopy::CopyProgress theirs(elsewhere); });
        other.join();
        ASSERT_EQ(filecopy::CopyData(in.Get(), st, out.Get(), readFailed, c.ways), 0);
      }
      EXPECT_EQ(bytes.load(), data);
      EXPECT_EQ(outer.load(), 0u) << "the inner progress counts while it lives";
      EXPECT_EQ(elsewhere.load(), 0u);
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back(), data);
      std::uint64_t before = 0;
      for (const std::uint64_t at : told) {
        EXPECT_GT(at, before);
        EXPECT_LE(at - before, std::uint64_t{64} << 20);
        before = at;
      }
      if (layout.size > 100 * kMiB) {
        EXPECT_GE(told.size(), 3u);
      }
      // The first piece is small, whatever the medium: on a slow one the bytes are seen moving
      // long before a piece of 64 MiB would be written.
      EXPECT_LE(told.front(), std::uint64_t{kMiB});
      // Once the inner one is gone, the outer one counts.
      ::unlink(target.c_str());
      UniqueFd again(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      const filecopy::CopyProgress outerProgress(outer);
      {
        const filecopy::CopyProgress inner(bytes);
      }
      ASSERT_EQ(::lseek(in.Get(), 0, SEEK_SET), 0);
      ASSERT_EQ(filecopy::CopyData(in.Get(), st, again.Get(), readFailed, c.ways), 0);
      EXPECT_EQ(outer.load(), data);
    }
  }
}

TEST_F(FileCopy, FileThatTellsNoSizeIsCopiedToItsEnd) {
  // A file whose status says 0 bytes (as some virtual files do) is read until it ends.
  const std::string source = dir / "source";
  fixture::WriteFile(source, std::string(300000, 'v'));
  struct stat st = Status(source);
  st.st_size = 0;
  st.st_blocks = 0;
  for (const WaysCase& c : kWays) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / "copy";
    ::unlink(target.c_str());
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    bool readFailed = true;
    ASSERT_EQ(filecopy::CopyData(in.Get(), st, out.Get(), readFailed, c.ways), 0);
    ASSERT_EQ(out.Close(), 0);
    EXPECT_TRUE(SameBytes(source, target));
  }
}

}  // namespace

namespace {

// `head`, then `piece` `times` times, then `tail`.
std::string Repeat(const std::string& head, const std::string& piece, int times,
                   const std::string& tail = {}) {
  std::string out = head;
  for (int i = 0; i < times; ++i) out.append(piece);
  out.append(tail);
  return out;
}

// The UTF-16 units of a name whose valid UTF-8 sequences each count as one unit (two above
// U+FFFF) and every other byte as one: as many as a file system that stores UTF-16 needs at most.
std::size_t Utf16Units(const std::string& name) {
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte or a byte of its own
    if (byte >= 0xF0 && byte <= 0xF4) ++units;
  }
  return units;
}

}  // namespace

TEST(TemporaryName, CutsTheNameOnACharacterWithinWhatFileSystemsHoldAndIsRecognized) {
  const std::string ja = "あ";    // 3 bytes
  const std::string smile = "😀";  // 4 bytes, 2 UTF-16 units
  struct Case {
    const char* what;
    std::string name;
    std::size_t kept;  // bytes of the name the temporary name begins with
  };
  const Case cases[] = {
      {"short", "report.odt", 10},
      {"ASCII, 255 bytes", std::string(255, 'a'), 200},
      {"80 Japanese characters", Repeat("", ja, 80), 198},
      {"one ASCII byte, then Japanese", Repeat("a", ja, 80), 199},
      {"two ASCII bytes, then Japanese", Repeat("ab", ja, 80), 200},
      {"a character ending at the limit", Repeat("abcde", ja, 70), 200},
      {"four-byte characters", Repeat("", smile, 60), 200},
      {"four-byte characters after one byte", Repeat("a", smile, 60), 197},
      {"two-byte characters after one byte", Repeat("a", "é", 120), 199},
      {"bytes that are not UTF-8 are cut anywhere", Repeat("", "\x82\xa0", 120), 200},
      {"a valid character after bytes that are not", Repeat("", "\xff", 199, ja + "b"), 199},
      {"a broken sequence is bytes of their own", Repeat("", "a", 199, "\xe3\x81-c"), 200},
      {"an overlong form is bytes of its own", Repeat("", "a", 199, "\xe0\x80\x80"), 200},
      {"a surrogate is bytes of its own", Repeat("", "a", 199, "\xed\xa0\x80"), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string temp = filecopy::TemporaryName(c.name);
    EXPECT_EQ(temp.substr(0, 7 + c.kept + 1), Repeat(".wexan.", c.name.substr(0, c.kept), 1, "."));
    EXPECT_EQ(temp.size(), 7 + c.kept + 1 + 8);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_LE(Utf16Units(temp), 255u);
    EXPECT_TRUE(filecopy::IsTemporaryName(temp)) << temp;
    EXPECT_TRUE(DRAVU_FileSystem::IsLeftoverName(temp)) << temp;
    EXPECT_FALSE(filecopy::IsTemporaryName(c.name));
  }
}

TEST(TemporaryName, FilesWithLongJapaneseNamesAreCopiedOntoExfatThroughIt) {
  // exFAT through FUSE has no unnamed files: each copy is written under its hidden temporary name,
  // which the medium refuses when it holds half a character.
  ASSERT_EQ(::geteuid(), 0u) << "mounting the exFAT image needs root";
  fixture::TempDir tmp;
  fixture::ExfatMount media(tmp.path());
  ASSERT_TRUE(media.Mounted()) << media.ToolOutput();
  const std::string src = tmp / "src";
  const std::string dst = media.Path() + "/backup";
  ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
  const std::string names[] = {
      Repeat("", "あ", 80),
      Repeat("a", "写", 80),
      Repeat("ab", "真", 70, ".jpeg"),
      Repeat("", "😀", 60),
  };
  for (const std::string& name : names) fixture::WriteFile(src + "/" + name, "old " + name);

  DRAVU_FileSystem fs;
  FolderTree source;
  FolderTree destination;
  ASSERT_TRUE(fs.OpenTree(source, Q(src)));
  ASSERT_TRUE(fs.OpenTree(destination, Q(dst)));
  // Without unnamed files, a copy made ahead is a hidden named file, removed when dropped unnamed.
  {
    DRAVU_FileSystem::PreparedCopy ahead;
    ASSERT_TRUE(DRAVU_FileSystem::PrepareCopy(source, "", names[0], destination, "", ahead));
    std::vector<std::string> made;
    for (const auto& [path, node] : fixture::TakeSnapshot(dst)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(DRAVU_FileSystem::IsLeftoverName(made[0]))
        << "the medium offers unnamed files: the test would not take the named temporary path";
  }
  EXPECT_TRUE(fixture::TakeSnapshot(dst).empty());
  // A first copy, which takes only a free name, then one over the copy already there.
  for (const char* content : {"old ", "new "}) {
    const filecopy::Naming naming =
        content == std::string("old ") ? filecopy::Naming::NeverReplace : filecopy::Naming::Replace;
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " (" + content + ")");
      fixture::WriteFile(src + "/" + name, content + name);
      EXPECT_EQ(fs.CopyBetween(source, "", name, destination, naming), DRAVU_FileSystem::CopyResult::Copied)
          << N(fs.ErrDescription());
      EXPECT_EQ(fixture::ReadFile(dst + "/" + name), content + name);
    }
  }
  std::vector<std::string> left;
  for (const auto& [path, node] : fixture::TakeSnapshot(dst)) left.push_back(path);
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "no temporary name is left behind";
}
