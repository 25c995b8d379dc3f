// The wexan-backup executable run headless, as a subprocess, under load: a low limit on open files,
// and a large generated tree mirrored with one and with eight workers, against rsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "CommandLineSupport.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using cltest::CommandLineTest;
using cltest::GiveToNobody;
using cltest::Lines;
using cltest::Outcome;
using cltest::RunBackupExe;
using cltest::RunBackupExeAsNobody;
using cltest::RunProgram;
using cltest::Settings;
using cltest::UnreadableSourceTest;
using cltest::WithoutDates;
using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using fixture::SameTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;

// --- A low limit on open files ---

TEST_F(CommandLineTest, ARunWithinALowLimitOnOpenFilesCopiesAndDeletesEverything) {
  // Far more files than the limit allows open at once, large ones among them, with files to
  // replace and to delete, in nested folders whose times must follow the source: the threads, the
  // copies made ahead and the files let go of all stay within the one budget of descriptors.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/e%d/f%04d", i % 30, (i / 30) % 3, i);
    source.push_back(Entry::File(name, i % 100 == 0 ? std::string(1 << 20, 'x') : std::string(name), kT0));
    if (i % 3 == 0) destination.push_back(Entry::File(name, "old", kT0 - 100));
    if (i % 5 == 0) destination.push_back(Entry::File(std::string(name).append(".surplus"), "s", kT0));
  }
  for (int d = 0; d < 30; ++d) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%02d", d);
    source.push_back(Entry::Folder(folder, kT0 - 1000 - d));
    for (int e = 0; e < 3; ++e) {
      char inner[24];
      std::snprintf(inner, sizeof inner, "d%02d/e%d", d, e);
      source.push_back(Entry::Folder(inner, kT0 - 2000 - d));
    }
  }
  MakeTree(src, source);
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  for (const char* limit : {"256", "128", "32"}) {
    for (const char* jobs : {"--jobs=8", "", "--jobs=1"}) {
      SCOPED_TRACE(std::string("ulimit -n ") + limit + " " + jobs);
      std::filesystem::remove_all(dst);
      ::mkdir(dst.c_str(), 0755);
      MakeTree(dst, destination);
      std::string command = std::string("ulimit -n ") + limit + " && exec '";
      command.append(WEXAN_BACKUP_EXE).append("' --run 1 ").append(jobs).append(" --settings '").append(ini).append("'");
      const Outcome run = RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "完了しました\n");
      EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
    }
  }
}

TEST_F(CommandLineTest, ARunWithinALowLimitOnOpenFilesReachesEveryDepthOfADeepTree) {
  // A chain of 100 folders with a file at every level, the deepest ones changed, beside a chain as
  // deep that the source no longer has: however deep the walk goes, it holds as many folders open
  // as at a few levels, so no folder is beyond its reach.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  std::string path;
  std::string gone = "gone";
  for (int level = 1; level <= 100; ++level) {
    path += (path.empty() ? "d" : "/d") + std::to_string(level);
    gone += "/g" + std::to_string(level);
    const std::string file = path + "/f" + std::to_string(level);
    source.push_back(Entry::File(file, "new " + file, kT0 + 100));
    destination.push_back(
        Entry::File(file, level > 90 ? "old" : "new " + file, level > 90 ? kT0 : kT0 + 100));
    destination.push_back(Entry::File(gone + "/s", "surplus"));
  }
  for (std::size_t at = path.size(); at != std::string::npos && at > 0; at = path.rfind('/', at - 1)) {
    source.push_back(Entry::Folder(path.substr(0, at), kT0 - static_cast<std::int64_t>(at)));
  }
  MakeTree(src, source);
  runtest::WriteSettings(ini, {Pattern("1", "P")});
  for (const char* limit : {"64", "32"}) {
    for (const char* jobs : {"--jobs=8", "--jobs=1"}) {
      SCOPED_TRACE(std::string("ulimit -n ") + limit + " " + jobs);
      std::filesystem::remove_all(dst);
      ::mkdir(dst.c_str(), 0755);
      MakeTree(dst, destination);
      std::string command = std::string("ulimit -n ") + limit + " && exec '";
      command.append(WEXAN_BACKUP_EXE)
          .append("' --run 1 ")
          .append(jobs)
          .append(" --settings '")
          .append(ini)
          .append("'");
      const Outcome run = RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "完了しました\n");
      EXPECT_TRUE(SameTree(TakeSnapshot(src), TakeSnapshot(dst)));
    }
  }
}

TEST_F(CommandLineTest, WithTooFewDescriptorsNoExistingFileIsReplacedWithoutOverWrite) {
  // Existing files that differ from the source, OverWrite off: whatever the limit does to the
  // listing of their folders, each keeps its bytes.
  std::vector<Entry> source;
  std::vector<Entry> destination;
  for (int i = 0; i < 400; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "d%d/sub/f%d", i % 20, i);
    const std::string name(path);
    source.push_back(Entry::File(name, "new " + name, kT0 + 100));
    if (i % 2 == 0) destination.push_back(Entry::File(name, "old " + name, kT0));
  }
  MakeTree(src, source);
  runtest::WriteSettings(ini, {{"1", "P", src, dst, true, false, false}});
  for (const char* jobs : {"--jobs=8", ""}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dst);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(dst, destination);
    std::string command = std::string("ulimit -n 32 && exec '") + WEXAN_BACKUP_EXE + "' --run 1 " + jobs +
                          " --on-error=continue --settings '" + ini + "'";
    const Outcome run = RunProgram(QStringLiteral("sh"), {"-c", QString::fromStdString(command)});
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.err;
    for (const Entry& e : destination) EXPECT_EQ(ReadFile(dst + "/" + e.path), e.content) << e.path;
    EXPECT_EQ(run.out.find("更新: "), std::string::npos);
  }
}

// --- Many copies at once ---

// A generated tree: nested folders with Japanese names among them, many small files, a few large
// ones, a sparse one and links. Round 1 writes it; round 2 writes it as a week of work would have
// changed it: new contents, new times alone, deletions, new files, a folder gone. Some new and
// changed files are unreadable to the user who runs the backup, so their copies fail, and every
// tool leaves them as they were. The same round always gives the same tree.
void WriteStressTree(const std::string& root, int round) {
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir '" + root + "'").c_str()), 0);
  std::mt19937 random(20261224u);
  const auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  std::vector<std::string> folders{""};
  for (int i = 1; i < 48; ++i) {
    const std::string& parent =
        folders[static_cast<std::size_t>(below(static_cast<unsigned>(folders.size())))];
    const std::string name = (i % 7 == 0 ? "資料" : "dir") + std::to_string(i);
    folders.push_back(parent.empty() ? name : parent + "/" + name);
  }
  const auto folderOf = [&](int i) { return folders[static_cast<std::size_t>(i) % folders.size()]; };
  std::vector<Entry> entries;
  std::vector<std::string> locked;
  const auto file = [&](const std::string& folder, const std::string& name, std::size_t size,
                        std::int64_t mtime, int version) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>('a' + (i * 7 + name.size() + version) % 26);
    entries.push_back(Entry::File(folder.empty() ? name : folder + "/" + name, content, mtime));
  };
  for (int i = 0; i < 1200; ++i) {
    const std::size_t size = static_cast<std::size_t>(below(6000));
    std::int64_t mtime = kT0 - 86400 + below(86400);
    const std::string name = (i % 9 == 0 ? "ファイル" : "f") + std::to_string(i) + ".txt";
    if (round == 2 && i % 31 == 0) continue;  // deleted
    int version = 1;
    if (round == 2 && i % 17 == 0) {
      version = 2;  // new contents
      mtime += 100;
    } else if (round == 2 && i % 23 == 0) {
      mtime += 5;  // a new time alone
    }
    file(folderOf(i), name, version == 2 ? size + 10 : size, mtime, version);
    if (round == 2 && i % 170 == 0) locked.push_back(entries.back().path);  // changed, unreadable
  }
  for (int i = 0; i < 60 * (round - 1); ++i) file(folderOf(i), "new" + std::to_string(i), 900, kT0, 3);
  for (int i = 0; i < 3; ++i) {
    file(folderOf(5 * i + 1), "large" + std::to_string(i), (2u + i) << 20, kT0 + 10 * round, round);
  }
  for (int i = 0; i < 6; ++i) {
    file(folderOf(7 * i + 2), "new-r" + std::to_string(round) + "-" + std::to_string(i), 3000, kT0, round);
    locked.push_back(entries.back().path);  // new, unreadable
  }
  for (int i = 0; i < 8; ++i) {
    entries.push_back(
        Entry::Link(folderOf(3 * i + 1) + "/link" + std::to_string(i), "../f" + std::to_string(i) + ".txt"));
  }
  if (round == 1) {
    entries.push_back(Entry::File("going/away.txt", "a", kT0));
    entries.push_back(Entry::Folder("going", kT0));
  }
  MakeTree(root, entries);
  for (const Entry& entry : entries) {
    if (entry.kind == Entry::Kind::Link) fixture::SetMTime(root + "/" + entry.path, kT0 - 5000);
  }
  for (const std::string& path : locked) ::chmod((root + "/" + path).c_str(), 0);
  // A sparse file: three extents of data in 64 MiB.
  const std::string sparse = root + "/" + folderOf(9) + "/disk.img";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const off_t offset : {off_t{0}, off_t{20} << 20, (off_t{63} << 20) + round}) {
    const std::string data(65536, static_cast<char>('0' + round));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
  ::close(fd);
  fixture::SetMTime(sparse, kT0 + 10 * round);
}

class ManyCopiesTest : public UnreadableSourceTest {
 protected:
  // Runs `command` as the user RunAsNobody runs the program as.
  static int RunShellAsNobody(const std::string& command) {
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return std::system((as + command).c_str());
  }
  // The program's standard output and error, each with dates left out, for `jobs` workers.
  Outcome RunJobs(const std::string& to, const std::string& jobs, const std::string& onError) {
    runtest::WriteSettings(ini, {{"1", "P", src, to, true, true, true}});
    QStringList arguments = Settings(ini, {"--run", "1", QString::fromStdString("--jobs=" + jobs),
                                           QString::fromStdString("--on-error=" + onError)});
    Outcome run = ::geteuid() == 0 ? RunBackupExeAsNobody(arguments) : RunBackupExe(arguments);
    run.out = WithoutDates(run.out);
    return run;
  }
};

// The tree above mirrored with --jobs=1, with --jobs=8 and by `rsync -a --delete`, as the same
// user, first into empty destinations and then again after the source changed: each time both
// runs leave what rsync leaves, and print the same log and the same questions; after a No, both
// stop at the same file with the same log up to it, and what the workers had already put in
// place after it is logged after it, in source order, and is all that differs.
TEST_F(ManyCopiesTest, ParallelCopiesLeaveWhatRsyncLeavesAndLogAsOneAfterTheOther) {
  const std::string serial = tmp / "serial";
  const std::string parallel = tmp / "parallel";
  const std::string expected = tmp / "expected";
  for (const std::string& folder : {serial, parallel, expected}) ::mkdir(folder.c_str(), 0755);
  // The questions name the destination of the failed copy: the parallel run's, as the serial
  // run's would read.
  const auto InSerial = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find(parallel, at)) != std::string::npos; at += serial.size())
      text.replace(at, parallel.size(), serial);
    return text;
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    WriteStressTree(src, round);
    if (::geteuid() == 0) {
      for (const std::string& folder : {src, serial, parallel, expected}) GiveToNobody(folder);
    }
    // rsync ends with 23: the locked files were not transferred.
    EXPECT_EQ(RunShellAsNobody("rsync -a --delete '" + src + "/' '" + expected + "/' 2>/dev/null"), 23 << 8);

    const Outcome one = RunJobs(serial, "1", "continue");
    const Outcome eight = RunJobs(parallel, "8", "continue");
    EXPECT_EQ(one.exitCode, 3) << one.err;
    EXPECT_EQ(eight.exitCode, 3) << eight.err;
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(InSerial(eight.err), one.err);
    EXPECT_NE(one.err.find("コピーに失敗しました"), std::string::npos) << one.err;
    EXPECT_GT(Lines(one.out).size(), round == 1 ? 1200u : 100u);
    // Folder times against rsync's are left out: with files it could not transfer, rsync leaves
    // folders with the time of its own run. The two runs give every folder its source's time.
    EXPECT_TRUE(SameTree(expected, serial, {.folderTimes = false}));
    EXPECT_TRUE(SameTree(serial, parallel));
    EXPECT_EQ(fixture::MTimeNs(serial + "/dir1"), fixture::MTimeNs(src + "/dir1"));
  }

  // No to the first failure: both stop there, and nothing after the failed file has changed.
  ASSERT_EQ(
      std::system(("rm -rf '" + serial + "' '" + parallel + "' && mkdir '" + serial + "' '" + parallel + "'")
                      .c_str()),
      0);
  if (::geteuid() == 0) {
    for (const std::string& folder : {serial, parallel}) GiveToNobody(folder);
  }
  const Outcome one = RunJobs(serial, "1", "stop");
  const Outcome eight = RunJobs(parallel, "8", "stop");
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(eight.exitCode, 1);
  EXPECT_EQ(InSerial(eight.err), one.err);
  const std::vector<std::string> oneLines = Lines(one.out);
  const std::vector<std::string> eightLines = Lines(eight.out);
  ASSERT_GE(eightLines.size(), oneLines.size());
  EXPECT_TRUE(std::equal(oneLines.begin(), oneLines.end(), eightLines.begin())) << "the same log up to the failure";
  const Snapshot serialTree = TakeSnapshot(serial);
  const Snapshot parallelTree = TakeSnapshot(parallel);
  std::set<std::string> later;
  for (std::size_t i = oneLines.size(); i < eightLines.size(); ++i) {
    ASSERT_EQ(eightLines[i].rfind("追加: ", 0), 0u) << eightLines[i];
    later.insert(eightLines[i].substr(std::string("追加: ").size()));
  }
  for (const auto& [path, node] : parallelTree) {
    if (serialTree.count(path) != 0) continue;
    // A file put in place after the failure is logged; a folder holds one.
    if (node.kind != 'd') {
      EXPECT_EQ(later.count(path), 1u) << path << " is there but not logged";
    }
  }
  for (const std::string& path : later) EXPECT_EQ(parallelTree.count(path), 1u) << path << " logged but not there";
  for (const auto& [path, node] : serialTree) EXPECT_EQ(parallelTree.count(path), 1u) << path;
  EXPECT_LT(serialTree.size(), TakeSnapshot(src).size());
}

}  // namespace
