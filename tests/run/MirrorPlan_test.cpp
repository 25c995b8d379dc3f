// The plan of one walk over a real tree pair: a table of literal trees, switches and the plan
// each gives, the same on one thread and on several; a destination folder where a name cannot be
// looked up; the same plan whether folders are read ahead on worker threads or all on the walk's
// own thread, with exclusions or without; a source folder gone during the walk.
#include "MirrorPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "ExcludeRules.h"
#include "FolderTree.h"
#include "MountFixture.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::TempDir;

using fixture::kT0;

// `prefix` followed by the number `n`.
std::string Numbered(std::string prefix, int n) {
  prefix.append(std::to_string(n));
  return prefix;
}

// `full` below `root`, as the plan's relative paths read ("." for the root itself).
std::string Below(const QString& full, const std::string& root) {
  const std::string path = full.toStdString();
  if (path == root) return ".";
  return path.starts_with(root + "/") ? path.substr(root.size() + 1) : path;
}

// A copy of the plan as one line: "add a/x @2" (the file counter at which it is carried out),
// "update a/x @2", "rename a/X → a/x @2" (the destination's spelling to the source's), "collision
// a/X with a/x @2" (the name already holding the place); "(fold check a/X)" when an add first
// checks that the destination does not hold the file under that spelling, "(large)".
std::string ItemLine(const MirrorPlan& plan, const MirrorPlan::Item& item) {
  const std::string path = plan.LogPath(item.folder, plan.NameOf(item)).toStdString();
  const std::string other = plan.LogPath(item.folder, plan.Name(item.other, item.otherLength)).toStdString();
  std::string line;
  switch (item.action) {
    case MirrorPlan::Action::Add:
      line = "add " + path;
      break;
    case MirrorPlan::Action::Update:
      line = "update " + path;
      break;
    case MirrorPlan::Action::Rename:
      line = "rename " + other + " → " + path;
      break;
    case MirrorPlan::Action::Collision:
      line = "collision " + path + " with " + other;
      break;
  }
  if (item.foldCheck) line += " (fold check " + other + ")";
  if (item.large) line += " (large)";
  return line + " @" + std::to_string(item.ordinal);
}

// Everything the plan says, one line each, in the plan's order: the copies, the deferred copies
// ("deferred add a/x @2"), "surplus file a/s", "surplus folder g", "timed folder a", the folders
// that could not be read ("unreadable source a", "unreadable destination b", below the roots
// given), then "files N" (the source files counted) and the other counts where not 0.
std::vector<std::string> PlanLines(const MirrorPlan& plan, const std::string& sourceRoot = {},
                                   const std::string& destRoot = {}) {
  std::vector<std::string> lines;
  for (const MirrorPlan::Item& item : plan.copies) lines.push_back(ItemLine(plan, item));
  for (const MirrorPlan::Item& item : plan.deferred) lines.push_back("deferred " + ItemLine(plan, item));
  for (const MirrorPlan::Entry& e : plan.surplusFiles) {
    lines.push_back("surplus file " + plan.LogPath(e.folder, plan.NameOf(e)).toStdString());
  }
  for (const MirrorPlan::Entry& e : plan.surplusFolders) {
    lines.push_back("surplus folder " + plan.LogPath(e.folder, plan.NameOf(e)).toStdString());
  }
  for (const std::uint32_t folder : plan.timedFolders)
    lines.push_back("timed folder " + plan.folders[folder]);
  for (const QString& path : plan.unreadable) lines.push_back("unreadable source " + Below(path, sourceRoot));
  for (const QString& path : plan.destinationUnreadable) {
    lines.push_back("unreadable destination " + Below(path, destRoot));
  }
  lines.push_back("files " + std::to_string(plan.sourceFiles));
  if (plan.filesInSurplusFolders != 0) {
    lines.push_back("files in surplus folders " + std::to_string(plan.filesInSurplusFolders));
  }
  if (plan.removedLeftovers != 0)
    lines.push_back("removed leftovers " + std::to_string(plan.removedLeftovers));
  return lines;
}

// Everything the plan says, one item per line.
std::string Describe(const MirrorPlan& plan) {
  std::ostringstream out;
  for (const std::string& line : PlanLines(plan)) out << line << '\n';
  return out.str();
}

enum Switch : unsigned { kSubFolder = 1, kOverWrite = 2, kFileDelete = 4 };

struct PlanCase {
  const char* what;
  unsigned switches;
  std::vector<Entry> source;
  std::vector<Entry> destination;
  std::vector<std::string> expected;
  QStringList exclude = {};
  std::string keptPath = {};
  bool dryRun = true;
  bool ignoresCase = false;  // the destination on a file system that ignores letter case (exFAT)
};

const PlanCase kPlanCases[] = {
    {"a new tree: every file added in source order, every folder timed",
     kSubFolder,
     {Entry::File("z", "z"), Entry::File("a/x", "x"), Entry::File("a/b/y", "y")},
     {},
     {"add z @1", "add a/x @2", "add a/b/y @3", "timed folder a", "timed folder a/b", "files 3"}},
    {"without subfolders only the top folder's files",
     0,
     {Entry::File("z", "z"), Entry::File("a/x", "x"), Entry::File("a/b/y", "y")},
     {},
     {"add z @1", "files 1"}},
    {"a file the destination has alike is left, and one that differs too without overwriting",
     kSubFolder,
     {Entry::File("changed", "new", kT0), Entry::File("same", "s", kT0)},
     {Entry::File("changed", "older", kT0), Entry::File("same", "s", kT0)},
     {"files 2"}},
    {"with overwriting a file that differs is updated",
     kSubFolder | kOverWrite,
     {Entry::File("changed", "new", kT0), Entry::File("same", "s", kT0)},
     {Entry::File("changed", "older", kT0), Entry::File("same", "s", kT0)},
     {"update changed @1", "files 2"}},
    {"a time less than three seconds off is the same file",
     kOverWrite,
     {Entry::File("far", "x", kT0), Entry::File("near", "x", kT0)},
     {Entry::File("far", "x", kT0 + 3), Entry::File("near", "x", kT0 + 2)},
     {"update far @1", "files 2"}},
    {"a file of a mebibyte or more is marked large",
     kSubFolder,
     {Entry::File("big", std::string(1 << 20, 'b')), Entry::File("small", "s")},
     {},
     {"add big (large) @1", "add small @2", "files 2"}},
    {"surplus files and folders at every depth, with deletions on",
     kSubFolder | kFileDelete,
     {Entry::File("keep", "k", kT0)},
     {Entry::File("keep", "k", kT0), Entry::File("s"), Entry::File("g/j"), Entry::File("g/h/i")},
     {"surplus file s", "surplus file g/j", "surplus file g/h/i", "surplus folder g", "surplus folder g/h",
      "files 1"}},
    {"without subfolders a surplus folder takes its files along, counted; files below the top stay",
     kFileDelete,
     {Entry::File("keep", "k", kT0), Entry::File("k/x")},
     {Entry::File("keep", "k", kT0), Entry::File("s"), Entry::File("g/j"), Entry::File("g/h/i"),
      Entry::File("k/y")},
     {"surplus file s", "surplus folder g", "surplus folder g/h", "files 1", "files in surplus folders 2"}},
    {"nothing is surplus with deletions off",
     kSubFolder,
     {Entry::File("keep", "k", kT0)},
     {Entry::File("keep", "k", kT0), Entry::File("s"), Entry::File("g/j"), Entry::File("g/h/i")},
     {"files 1"}},
    {"a file and a folder that trade places: the copies wait for the surplus phases",
     kSubFolder | kFileDelete,
     {Entry::File("dir/x", "x"), Entry::File("swap", "s")},
     {Entry::File("dir", "d"), Entry::File("swap/old", "o")},
     {"deferred add swap @1", "deferred add dir/x @2", "surplus file dir", "surplus file swap/old",
      "surplus folder swap", "timed folder dir", "files 2"}},
    {"without subfolders a folder in the place of a top file goes whole, and the copy waits",
     kFileDelete,
     {Entry::File("x", "x")},
     {Entry::File("x/inner", "i")},
     {"deferred add x @1", "surplus folder x", "files 1", "files in surplus folders 1"}},
    {"exclusions leave entries alone on both sides",
     kSubFolder | kFileDelete,
     {Entry::File("a.tmp"), Entry::File("b"), Entry::File("logs/x"), Entry::File("deep/m3/z"),
      Entry::File("keep/y")},
     {Entry::File("c.tmp"), Entry::File("logs/old")},
     {"add b @1", "add deep/m3/z @2", "add keep/y @3", "timed folder deep", "timed folder deep/m3",
      "timed folder keep", "files 3"},
     {"*.tmp", "logs/"}},
    {"a surplus folder holding an entry left alone stays; what else it holds is surplus",
     kSubFolder | kFileDelete,
     {},
     {Entry::File("old/a.tmp"), Entry::File("old/b"), Entry::File("old/sub/c")},
     {"surplus file old/b", "surplus file old/sub/c", "surplus folder old/sub", "files 0"},
     {"*.tmp"}},
    {"without subfolders too, naming the files it was to take along",
     kFileDelete,
     {},
     {Entry::File("old/a.tmp"), Entry::File("old/b"), Entry::File("old/sub/c")},
     {"surplus file old/b", "surplus folder old/sub", "files 0", "files in surplus folders 1"},
     {"*.tmp"}},
    {"the kept path is left alone on both sides",
     kSubFolder | kFileDelete,
     {Entry::File("hist/y")},
     {Entry::File("hist/2024/f"), Entry::File("s")},
     {"surplus file s", "files 0"},
     {},
     "hist"},
    {"a leftover of an interrupted copy is never planned, and a dry run leaves it",
     kSubFolder | kFileDelete,
     {Entry::File("f")},
     {Entry::File(".wexan.f.abc12345")},
     {"add f @1", "files 1"}},
    {"a walk that is no dry run removes it",
     kSubFolder | kFileDelete,
     {Entry::File("f")},
     {Entry::File(".wexan.f.abc12345")},
     {"add f @1", "files 1", "removed leftovers 1"},
     {},
     {},
     false},
    {"a link is copied as a file; FIFOs are neither copied nor deleted",
     kSubFolder | kFileDelete,
     {Entry::Link("ln", "target"), Entry::Fifo("p")},
     {Entry::Fifo("q")},
     {"add ln @1", "files 1"}},
    {"names that begin with two dots are names like any other",
     kSubFolder | kFileDelete,
     {Entry::File("..x", "x"), Entry::File("...", "d"), Entry::File("..d/f", "f")},
     {Entry::File("..surplus", "s")},
     {"add ... @1", "add ..x @2", "add ..d/f @3", "surplus file ..surplus", "timed folder ..d", "files 3"}},
    {"names that differ in letter case alone: each add checks the other spelling at copy time",
     kSubFolder,
     {Entry::File("Make", "a"), Entry::File("make", "b")},
     {},
     {"add Make (fold check make) @1", "add make (fold check Make) @2", "files 2"}},
    {"a file the destination spells otherwise is renamed, and updated when it differs",
     kSubFolder | kOverWrite,
     {Entry::File("README", "new", kT0)},
     {Entry::File("readme", "older", kT0)},
     {"rename readme → README @1", "update README @1", "files 1"},
     {},
     {},
     true,
     true},
    {"a folder spelled otherwise is renamed with the next file",
     kSubFolder,
     {Entry::File("Docs/a", "a", kT0)},
     {Entry::File("docs/a", "a", kT0)},
     {"rename docs → Docs @1", "timed folder Docs", "files 1"},
     {},
     {},
     true,
     true},
    {"a folder spelled otherwise below the top, read ahead or not",
     kSubFolder,
     {Entry::File("top/Docs/a", "a", kT0)},
     {Entry::File("top/docs/a", "a", kT0)},
     {"rename top/docs → top/Docs @1", "timed folder top", "timed folder top/Docs", "files 1"},
     {},
     {},
     true,
     true},
    {"a second source name for one destination file collides",
     kSubFolder,
     {Entry::File("Foo", "1", kT0), Entry::File("foo", "2", kT0)},
     {Entry::File("foo", "2", kT0)},
     {"collision Foo with foo @1", "files 2"},
     {},
     {},
     true,
     true},
    {"a folder that collides is reported and not entered",
     kSubFolder,
     {Entry::File("Dir/x", "x", kT0), Entry::File("dir/y", "y", kT0)},
     {Entry::File("dir/y", "y", kT0)},
     {"collision Dir with dir @1", "timed folder dir", "files 1"},
     {},
     {},
     true,
     true},
};

TEST(MirrorPlan, EachCaseIsPlannedAsWrittenOnOneThreadAndOnSeveral) {
  TempDir tmp;
  std::unique_ptr<fixture::ExfatMount> media;  // mounted for the first case that needs it
  int made = 0;
  for (const PlanCase& c : kPlanCases) {
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(Numbered(std::string(c.what) + ", threads ", threads));
      std::string destBase = tmp.path();
      if (c.ignoresCase) {
        if (!media) {
          ::mkdir((tmp / "exfat").c_str(), 0755);
          media = std::make_unique<fixture::ExfatMount>(tmp / "exfat");
        }
        ASSERT_TRUE(media->Mounted()) << media->ToolOutput();
        destBase = media->Path();
      }
      const std::string src = tmp / Numbered("src", made);
      const std::string dst = destBase + Numbered("/dst", made++);
      ::mkdir(src.c_str(), 0755);
      ::mkdir(dst.c_str(), 0755);
      fixture::MakeTree(src, c.source);
      fixture::MakeTree(dst, c.destination);
      FolderTree from;
      FolderTree to;
      ASSERT_EQ(from.Open(QString::fromStdString(src)), 0);
      ASSERT_EQ(to.Open(QString::fromStdString(dst)), 0);
      const ExcludeRules exclude(c.exclude);
      WalkOptions options;
      options.subFolder = (c.switches & kSubFolder) != 0;
      options.overWrite = (c.switches & kOverWrite) != 0;
      options.fileDelete = (c.switches & kFileDelete) != 0;
      options.dryRun = c.dryRun;
      options.exclude = &exclude;
      options.keptPath = c.keptPath;
      options.threads = threads;
      MirrorPlan plan;
      ASSERT_TRUE(BuildMirrorPlan(from, to, options, plan, [] { return true; }));
      EXPECT_EQ(PlanLines(plan, src, dst), c.expected);
    }
  }
}

TEST(MirrorPlan, ADestinationFolderWhereANameCannotBeLookedUpIsUnknownAndNothingInItIsPlanned) {
  // Listed without the files' details (subfolders off), the folder tells its names; looking up the
  // source's name there, which it does not list, fails for want of search permission.
  if (!fixture::CanSwitchUser()) GTEST_SKIP() << "needs root to walk as an unprivileged user";
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  ::chmod(tmp.path().c_str(), 0755);
  ::mkdir(src.c_str(), 0755);
  ::mkdir(dst.c_str(), 0755);
  fixture::MakeTree(src, {Entry::File("k/x", "x")});
  fixture::MakeTree(dst, {Entry::File("k/y", "y"), Entry::File("k/old/z", "z")});
  ::chmod((dst + "/k").c_str(), 0744);  // root's: others may list it, not look names up in it
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(Numbered("threads ", threads));
    const std::string planned = fixture::RunAsUser([&] {
      FolderTree from;
      FolderTree to;
      if (from.Open(QString::fromStdString(src)) != 0 || to.Open(QString::fromStdString(dst)) != 0) {
        return std::string("cannot open the trees");
      }
      WalkOptions options;
      options.fileDelete = true;
      options.dryRun = true;
      options.threads = threads;
      MirrorPlan plan;
      if (!BuildMirrorPlan(from, to, options, plan, [] { return true; })) return std::string("stopped");
      std::string lines;
      for (const std::string& line : PlanLines(plan, src, dst)) lines += line + "\n";
      return lines;
    });
    EXPECT_EQ(planned, "unreadable destination k\nfiles 0\n");
  }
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
        if ((a + b + f) % 3 != 0)
          destination.push_back(Entry::File(file, (a + f) % 4 == 0 ? "changed" : "s", 1700000000));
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
        SCOPED_TRACE(Numbered(
            std::string(subFolder ? "subfolders, " : "") + (excluding ? "exclusions, " : "") + "threads ",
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

// How many descriptors this process has open.
std::size_t OpenDescriptors() {
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  return open;
}

TEST(MirrorPlan, TheWalkHoldsNoMoreFoldersOpenInADeepTreeThanInAShallowOne) {
  // A chain of folders, a file at every level, in both trees, and beside it a chain as deep that
  // only the destination has (walked as surplus): the most descriptors the walk has open at once
  // do not grow with the depth, so a low limit on open files never keeps it from a folder.
  std::map<int, std::size_t> most;
  for (const int depth : {12, 200}) {
    SCOPED_TRACE(Numbered("depth ", depth));
    TempDir tmp;
    std::vector<Entry> source;
    std::vector<Entry> destination;
    std::string path;
    std::string surplus = "surplus";
    for (int level = 1; level <= depth; ++level) {
      path += Numbered(path.empty() ? "d" : "/d", level);
      surplus += Numbered("/s", level);
      source.push_back(Entry::File(path + "/f", "f", kT0));
      destination.push_back(Entry::File(path + "/f", "f", kT0));
      destination.push_back(Entry::File(surplus + "/f", "s", kT0));
    }
    fixture::MakeTree(tmp.path(), {Entry::Folder("src"), Entry::Folder("dst")});
    fixture::MakeTree(tmp / "src", source);
    fixture::MakeTree(tmp / "dst", destination);
    FolderTree from;
    FolderTree to;
    ASSERT_EQ(from.Open(QString::fromStdString(tmp / "src")), 0);
    ASSERT_EQ(to.Open(QString::fromStdString(tmp / "dst")), 0);
    WalkOptions options;
    options.subFolder = true;
    options.fileDelete = true;
    options.dryRun = true;
    MirrorPlan plan;
    const std::size_t before = OpenDescriptors();
    std::size_t held = 0;
    ASSERT_TRUE(BuildMirrorPlan(from, to, options, plan, [&] {
      held = std::max(held, OpenDescriptors() - before);
      return true;
    }));
    EXPECT_TRUE(plan.unreadable.isEmpty());
    EXPECT_TRUE(plan.destinationUnreadable.isEmpty());
    EXPECT_EQ(plan.surplusFolders.size(), static_cast<std::size_t>(depth) + 1);
    EXPECT_EQ(plan.sourceFiles, static_cast<std::uint64_t>(depth));
    most[depth] = held;
  }
  EXPECT_LE(most[200], most[12]) << "at depth 12: " << most[12];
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
    for (int b = 0; b < 30; ++b)
      source.push_back(Entry::File(Numbered(Numbered("t", a) + "/m", b) + "/f", "s"));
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
