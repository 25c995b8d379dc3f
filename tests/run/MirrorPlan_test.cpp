// The plan of one walk over a real tree pair: the same plan whether folders are read ahead on
// worker threads or all on the walk's own thread, with exclusions or without; a source folder
// gone during the walk.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "ExcludeRules.h"
#include "FolderTree.h"
#include "MirrorPlan.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::TempDir;

// `prefix` followed by the number `n`.
std::string Numbered(std::string prefix, int n) {
  prefix.append(std::to_string(n));
  return prefix;
}

// Everything the plan says, one item per line.
std::string Describe(const MirrorPlan& plan) {
  std::ostringstream out;
  for (const MirrorPlan::Item& item : plan.copies) {
    out << "copy " << static_cast<int>(item.action) << ' ' << item.ordinal << ' '
        << plan.LogPath(item.folder, plan.NameOf(item)).toStdString() << '\n';
  }
  for (const MirrorPlan::Item& item : plan.deferred) {
    out << "deferred " << plan.LogPath(item.folder, plan.NameOf(item)).toStdString() << '\n';
  }
  for (const MirrorPlan::Entry& e : plan.surplusFiles) {
    out << "surplus file " << plan.LogPath(e.folder, plan.NameOf(e)).toStdString() << '\n';
  }
  for (const MirrorPlan::Entry& e : plan.surplusFolders) {
    out << "surplus folder " << plan.LogPath(e.folder, plan.NameOf(e)).toStdString() << '\n';
  }
  for (const std::uint32_t folder : plan.timedFolders) out << "timed " << plan.folders[folder] << '\n';
  out << "files " << plan.sourceFiles << " in surplus folders " << plan.filesInSurplusFolders << '\n';
  return out.str();
}

TEST(MirrorPlan, FoldersReadAheadOnWorkerThreadsGiveTheSamePlan) {
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  ::mkdir(src.c_str(), 0755);
  ::mkdir(dst.c_str(), 0755);
  // A wide and deep tree: shared, changed, new and surplus files and folders at every level, and a
  // file and a folder that trade places.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  for (int a = 0; a < 40; ++a) {
    const std::string top = Numbered("t", a);
    for (int b = 0; b < 6; ++b) {
      const std::string mid = Numbered(top + "/m", b);
      for (int f = 0; f < 5; ++f) {
        const std::string file = Numbered(mid + "/f", f);
        source.push_back(Entry::File(file, "s", 1700000000));
        if ((a + b + f) % 3 != 0) destination.push_back(Entry::File(file, (a + f) % 4 == 0 ? "changed" : "s", 1700000000));
      }
      if (b % 2 == 0) destination.push_back(Entry::File(mid + "/surplus", "x"));
      if (b == 5) destination.push_back(Entry::File(Numbered(top + "/gone", b) + "/deep/x", "x"));
    }
  }
  source.push_back(Entry::File("swap", "now a file"));
  destination.push_back(Entry::File("swap/was-a-folder", "x"));
  fixture::MakeTree(src, source);
  fixture::MakeTree(dst, destination);

  // The walk alone, and the walk with exclusions (a folder at any depth, a name pattern, a folder
  // from the root) and a kept path of the destination left out of both listings.
  const ExcludeRules none;
  const ExcludeRules some(QStringList{"m3/", "*f2", "/t7/"});
  std::map<std::pair<bool, bool>, std::string> expected;  // by subFolder and exclusions: one thread
  for (const int threads : {1, 2, 8}) {
    for (const bool subFolder : {true, false}) {
      for (const bool excluding : {false, true}) {
        SCOPED_TRACE(Numbered(std::string(subFolder ? "subfolders, " : "") + (excluding ? "exclusions, " : "") +
                                  "threads ",
                              threads));
        FolderTree from;
        FolderTree to;
        ASSERT_EQ(from.Open(QString::fromStdString(src)), 0);
        ASSERT_EQ(to.Open(QString::fromStdString(dst)), 0);
        WalkOptions options;
        options.subFolder = subFolder;
        options.overWrite = true;
        options.fileDelete = true;
        options.dryRun = true;
        options.threads = threads;
        options.exclude = excluding ? &some : &none;
        if (excluding) options.keptPath = "t9";
        MirrorPlan plan;
        ASSERT_TRUE(BuildMirrorPlan(from, to, options, plan, [] { return true; }));
        const std::string described = Describe(plan);
        const std::pair<bool, bool> kind(subFolder, excluding);
        if (threads == 1) expected[kind] = described;
        EXPECT_EQ(described, expected[kind]);
        EXPECT_GT(plan.surplusFolders.size(), 0u);
        // What is left out appears nowhere in the plan; with subfolders the full walk has it all.
        for (const char* left : {"/m3", "/f2", " t7/", " t9/"}) {
          const bool found = described.find(left) != std::string::npos;
          if (excluding) {
            EXPECT_FALSE(found) << left;
          } else if (subFolder) {
            EXPECT_TRUE(found) << left;
          }
        }
      }
    }
  }
}

TEST(MirrorPlan, ASourceFolderGoneDuringTheWalkIsNoUnreadableFolder) {
  // More folders than the walk asks to be read ahead at once: the last one, removed while the walk
  // is in the first, is then read only after it is gone, ahead or on the walk's own thread.
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  ::mkdir(dst.c_str(), 0755);
  std::vector<Entry> source;
  for (int a = 10; a < 50; ++a) source.push_back(Entry::File(Numbered("d", a) + "/f", "s"));
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(Numbered("threads ", threads));
    fixture::MakeTree(src, source);
    FolderTree from;
    FolderTree to;
    ASSERT_EQ(from.Open(QString::fromStdString(src)), 0);
    ASSERT_EQ(to.Open(QString::fromStdString(dst)), 0);
    WalkOptions options;
    options.subFolder = true;
    options.fileDelete = true;
    options.dryRun = true;
    options.threads = threads;
    MirrorPlan plan;
    int asked = 0;
    ASSERT_TRUE(BuildMirrorPlan(from, to, options, plan, [&] {
      // Asked at the root, then in d10.
      if (++asked == 2) std::filesystem::remove_all(src + "/d49");
      return true;
    }));
    EXPECT_TRUE(plan.unreadable.isEmpty()) << plan.unreadable.join(u' ').toStdString();
    EXPECT_EQ(plan.copies.size(), 39u);
    EXPECT_EQ(plan.LogPath(plan.copies.back().folder, plan.NameOf(plan.copies.back())), "d48/f");
  }
}

TEST(MirrorPlan, AWalkStoppedWhileFoldersAreReadAheadEndsAtOnceWithWhatItHadPlanned) {
  // Many folders, so that the readers are busy reading ahead, and the subfolder pairs of what they
  // read are being added, when the walk stops; the walk then ends, the readers with it, and what
  // was planned is the start of the whole plan.
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  ::mkdir(dst.c_str(), 0755);
  std::vector<Entry> source;
  for (int a = 0; a < 30; ++a) {
    for (int b = 0; b < 30; ++b) source.push_back(Entry::File(Numbered(Numbered("t", a) + "/m", b) + "/f", "s"));
  }
  fixture::MakeTree(src, source);
  FolderTree from;
  FolderTree to;
  ASSERT_EQ(from.Open(QString::fromStdString(src)), 0);
  ASSERT_EQ(to.Open(QString::fromStdString(dst)), 0);
  WalkOptions options;
  options.subFolder = true;
  options.dryRun = true;
  MirrorPlan whole;
  ASSERT_TRUE(BuildMirrorPlan(from, to, options, whole, [] { return true; }));
  options.threads = 8;
  for (int stopAt = 1; stopAt < 400; stopAt += 7) {
    SCOPED_TRACE(stopAt);
    MirrorPlan plan;
    int asked = 0;
    EXPECT_FALSE(BuildMirrorPlan(from, to, options, plan, [&] { return ++asked < stopAt; }));
    EXPECT_EQ(asked, stopAt) << "not asked again once stopped";
    ASSERT_LE(plan.copies.size(), whole.copies.size());
    for (std::size_t i = 0; i < plan.copies.size(); ++i) {
      EXPECT_EQ(plan.LogPath(plan.copies[i].folder, plan.NameOf(plan.copies[i])),
                whole.LogPath(whole.copies[i].folder, whole.NameOf(whole.copies[i])));
    }
  }
}

}  // namespace
