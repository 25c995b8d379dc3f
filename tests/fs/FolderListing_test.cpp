// Reading one folder: a folder large enough to be looked at on several threads lists exactly what
// it holds, as one thread lists it, with every entry's kind, size and time to the nanosecond; an
// entry gone between the listing and its look-up is left out, and is no failure to look.
#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FuseFolder.h"
#include "TreeFixture.h"
#include "UniqueFd.h"

namespace {

using Kind = FolderListing::Kind;

struct Seen {
  std::string name;
  Kind kind;
  bool detailed;
  std::uint64_t size;
  std::int64_t seconds;
  std::uint32_t nanoseconds;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Entries(const FolderListing& listing) {
  std::vector<Seen> seen;
  for (const FolderListing::Entry& e : listing.entries) {
    seen.push_back(
        {std::string(listing.View(e)), e.kind, e.detailed, e.size, e.mtimeSeconds, e.mtimeNanoseconds});
  }
  return seen;
}

std::vector<Seen> Read(const std::string& folder, bool details, int lookers) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd.Valid());
  FolderReadBuffer buffer = MakeFolderReadBuffer();
  FolderListing listing;
  EXPECT_EQ(ReadFolder(fd.Get(), details, buffer, listing, lookers), 0);
  EXPECT_EQ(listing.statError, 0);
  return Entries(listing);
}

TEST(FolderListingTest, ALargeFolderListsTheSameOnAnyNumberOfThreads) {
  fixture::TempDir dir;
  // 9,000 entries, more than one thread looks at: files of many sizes and times, links, folders
  // and FIFOs, in no order of their names.
  std::vector<Seen> expected;
  for (int i = 0; i < 9000; ++i) {
    std::string name(1, 'e');
    name += std::to_string((i * 7919) % 9000);
    const std::string path = dir / name;
    switch (i % 9) {
      case 0:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        expected.push_back({name, Kind::Folder, false, 0, 0, 0});
        continue;
      case 1:
        ASSERT_EQ(::symlink("target", path.c_str()), 0);
        break;
      case 2:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        expected.push_back({name, Kind::Other, false, 0, 0, 0});
        continue;
      default: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, i % 5000), 0);
        ::close(fd);
      }
    }
    const timespec times[2] = {{fixture::kT0, 0}, {fixture::kT0 + i, (i * 104729L) % 1000000000L}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    expected.push_back({name, i % 9 == 1 ? Kind::Link : Kind::File, true,
                        static_cast<std::uint64_t>(st.st_size), fixture::kT0 + i,
                        static_cast<std::uint32_t>((i * 104729L) % 1000000000L)});
  }
  std::sort(expected.begin(), expected.end(), [](const Seen& a, const Seen& b) { return a.name < b.name; });

  for (const int lookers : {1, 2, 3, 8, 64}) {
    SCOPED_TRACE(lookers);
    EXPECT_TRUE(Read(dir.path(), true, lookers) == expected);
  }
  // Without details the files and links keep only their kinds.
  std::vector<Seen> kinds = expected;
  for (Seen& s : kinds) {
    if (s.kind == Kind::File || s.kind == Kind::Link) s = {s.name, s.kind, false, 0, 0, 0};
  }
  EXPECT_TRUE(Read(dir.path(), false, 8) == kinds);
}

TEST(FolderListingTest, AnEntryGoneBeforeItIsLookedAtIsLeftOutAndIsNoFailure) {
  // The folder lists the entries; by the time each is looked at (for its kind, or with details
  // for its size and time) no such name is there, as when another program removes the files of a
  // folder being read. Where the listing told the kind and no details are asked, the entry is
  // not looked at and stays.
  ASSERT_EQ(::geteuid(), 0u) << "the FUSE mount needs root";
  fixture::TempDir dir;
  const std::string root = dir / "fuse";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FuseFolder fuse;
  fuse.ListGone({{"gone-file", DT_REG}, {"gone-unknown", DT_UNKNOWN}});
  ASSERT_TRUE(fuse.Mount(root));
  EXPECT_TRUE(Read(root, true, 1).empty());
  EXPECT_TRUE(Read(root, false, 1) == (std::vector<Seen>{{"gone-file", Kind::File, false, 0, 0, 0}}));
}

}  // namespace
