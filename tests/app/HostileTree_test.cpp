// The wexan-backup executable against a destination that another process changes while it runs,
// and stopped by a signal in the middle of its clean-up, taken on its main thread or on another.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QProcess>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::Snapshot;
using fixture::TakeSnapshot;
using fixture::TempDir;

QStringList RunArguments(const std::string& ini, QStringList extra = {}) {
  return QStringList{"--run", "1", "--settings", QString::fromStdString(ini)} + extra;
}

// A child process that swaps the folder `a` and the entry `b` (a link) with each other, again and
// again, until it is killed or has made `rounds` swaps.
pid_t StartSwapping(const std::string& a, const std::string& b, int rounds) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int i = 0; i < rounds; ++i) {
    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    if (i % 64 == 0) ::usleep(50);
  }
  ::_exit(0);
}

void StopChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(HostileTree, AFolderSwappedWithALinkDuringRunsNeverLetsAnythingOutsideTheDestinationChange) {
  constexpr int kFiles = 150;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    TempDir tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    const std::string outside = tmp / "outside";
    std::vector<Entry> source;
    std::vector<Entry> destination;
    std::vector<Entry> elsewhere;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d", i);
      // Same names in all three trees: a copy or deletion that went through the link would land
      // on a file outside.
      source.push_back(Entry::File(std::string("sub/") + name, "new source bytes " + std::to_string(i), kT0 + 100));
      source.push_back(Entry::File(std::string("sub/deep/") + name, "deep " + std::to_string(i), kT0 + 100));
      destination.push_back(Entry::File(std::string("sub/") + name, "old", kT0));
      destination.push_back(Entry::File(std::string("sub/s") + name, "surplus", kT0));
      destination.push_back(Entry::File(std::string("sub/junk/") + name, "surplus", kT0));
      elsewhere.push_back(Entry::File(name, "outside, keep me", kT0));
      elsewhere.push_back(Entry::File(std::string("s") + name, "outside, keep me", kT0));
      elsewhere.push_back(Entry::File(std::string("junk/") + name, "outside, keep me", kT0));
      elsewhere.push_back(Entry::File(std::string("deep/") + name, "outside, keep me", kT0));
    }
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    MakeTree(src, source);
    MakeTree(dst, destination);
    MakeTree(outside, elsewhere);
    MakeTree(outside, {Entry::Folder("junk", kT0), Entry::Folder("deep", kT0)});
    MakeTree(dst, {Entry::Link("swap", outside)});
    const Snapshot before = TakeSnapshot(outside);
    fixture::WriteSettings(tmp / "wexan.ini", {{"1", "P", src, dst, true, true, true}});

    const pid_t swapper = StartSwapping(dst + "/sub", dst + "/swap", 2000000);
    QProcess run;
    run.start(QStringLiteral(WEXAN_BACKUP_EXE), RunArguments(tmp / "wexan.ini", {"--on-error=continue"}));
    ASSERT_TRUE(run.waitForFinished(120000));
    StopChild(swapper);

    EXPECT_TRUE(run.exitStatus() == QProcess::NormalExit && (run.exitCode() == 0 || run.exitCode() == 3))
        << run.exitCode() << run.readAllStandardError().toStdString();
    EXPECT_TRUE(fixture::SameTree(before, TakeSnapshot(outside))) << "nothing outside changed, byte or time";
  }
}

TEST(HostileTree, AFolderSwappedWithALinkDuringRunsWithAHistoryLosesNoOldVersion) {
  // Each old version in the destination is unique; with OverWrite and a history folder, a run may
  // replace it only after moving it into the history. Whatever the swapper does to the folder
  // holding them (a link to outside in its place for a moment, the folder under the link's name),
  // every old version is still somewhere afterwards, in the destination or in the history.
  constexpr int kFiles = 150;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    TempDir tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    const std::string history = tmp / "history";
    const std::string outside = tmp / "outside";
    std::vector<Entry> source;
    std::vector<Entry> destination;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d", i);
      source.push_back(Entry::File(std::string("sub/") + name, "new " + std::to_string(i), kT0 + 100));
      destination.push_back(Entry::File(std::string("sub/") + name, "old version " + std::to_string(i), kT0));
    }
    for (const std::string& folder : {src, dst, outside}) ::mkdir(folder.c_str(), 0755);
    MakeTree(src, source);
    MakeTree(dst, destination);
    MakeTree(dst, {Entry::Link("swap", outside)});
    const std::string ini = tmp / "wexan.ini";
    fixture::WriteSettings(ini, {{"1", "P", src, dst, true, true, false}});
    {
      std::FILE* file = std::fopen(ini.c_str(), "a");
      ASSERT_NE(file, nullptr);
      std::fprintf(file, "HistoryFolder=%s\n", history.c_str());
      std::fclose(file);
    }

    const pid_t swapper = StartSwapping(dst + "/sub", dst + "/swap", 2000000);
    QProcess run;
    run.start(QStringLiteral(WEXAN_BACKUP_EXE), RunArguments(ini, {"--on-error=continue"}));
    ASSERT_TRUE(run.waitForFinished(120000));
    StopChild(swapper);
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);

    std::set<std::string> found;
    for (const std::string& root : {dst, history}) {
      for (const auto& [path, node] : TakeSnapshot(root)) {
        if (node.kind == 'f' && node.content.rfind("old version ", 0) == 0) found.insert(node.content);
      }
    }
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(found.count("old version " + std::to_string(i)), 1u) << "lost: old version " << i;
    }
    EXPECT_TRUE(TakeSnapshot(outside).empty()) << "nothing outside changed";
  }
}

// The thread of the process `pid` with the highest id other than its main thread; 0 when it has
// none.
pid_t AnyOtherThread(pid_t pid) {
  pid_t found = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (tid != pid && tid > found) found = tid;
  }
  return found;
}

TEST(HostileTree, ASignalDuringTheCleanUpStopsTheDeletionsAndEndsWithItsOwnStatus) {
  // Whichever thread takes the signal: the kernel gives a signal to the process's main thread
  // mostly, but to any of its threads that does not block it when the main thread cannot take it
  // at once; a signal sent to one thread is taken by that thread.
  struct Case {
    const char* what;
    bool toWorker;
  };
  for (const Case c : {Case{"the main thread", false}, Case{"a worker thread", true}}) {
    SCOPED_TRACE(c.what);
    constexpr int kSurplus = 60000;
    TempDir tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
    MakeTree(src, {Entry::File("keep", "k", kT0)});
    for (int i = 0; i < kSurplus; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "s%05d", i);
      const int fd = ::open((dst + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    fixture::WriteSettings(tmp / "wexan.ini", {{"1", "P", src, dst, true, true, true}});

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(tmp / "state"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(WEXAN_BACKUP_EXE), RunArguments(tmp / "wexan.ini", {"--stats"}));
    ASSERT_TRUE(run.waitForStarted());
    const auto pid = static_cast<pid_t>(run.processId());
    // The first surplus file is gone: the clean-up has begun (and with it the threads that let go
    // of the files removed).
    const std::string first = dst + "/s00000";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::access(first.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (c.toWorker) {
      pid_t worker = 0;
      while ((worker = AnyOtherThread(pid)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ASSERT_NE(worker, 0) << "the run has a thread besides its main thread";
      ASSERT_EQ(::syscall(SYS_tgkill, pid, worker, SIGTERM), 0) << std::strerror(errno);
    } else {
      ::kill(pid, SIGTERM);
    }
    ASSERT_TRUE(run.waitForFinished(60000));

    const std::string out = run.readAllStandardOutput().toStdString();
    const std::string err = run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 128 + SIGTERM) << err;
    EXPECT_NE(err.find("シグナル SIGTERM を受けたため中断しました"), std::string::npos) << err;
    EXPECT_EQ(err.find("完了しました"), std::string::npos);
    EXPECT_EQ(out.find(" ◆◆◆ End : "), std::string::npos) << "the pattern did not end";
    // The summary, on standard error with --stats and in the kept log, says that the run was
    // stopped and where.
    const std::string stopped = "実行を中止しました (不要ファイル削除中): 失敗 0 件、コピー 1 件 (1 バイト)、削除 ";
    EXPECT_NE(err.find(stopped), std::string::npos) << err;
    const std::string kept = fixture::ReadFile(
        tmp / ("state/wexan-backup/log/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".log"));
    EXPECT_NE(kept.find(" " + stopped), std::string::npos) << kept.substr(kept.size() > 2000 ? kept.size() - 2000 : 0);
    const std::size_t left = TakeSnapshot(dst).size();
    EXPECT_GT(left, 1u) << "the deletions stopped";
    // Every deletion the log names was made, and no other.
    std::size_t logged = 0;
    for (std::size_t at = out.find("削除: "); at != std::string::npos; at = out.find("削除: ", at + 1)) ++logged;
    EXPECT_EQ(logged, static_cast<std::size_t>(kSurplus) + 1 - left);
  }
}

}  // namespace
