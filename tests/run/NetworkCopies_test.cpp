// The copy phase into a folder mounted through sshfs (a network file system without unnamed files
// or a rename that never replaces), where the copies made ahead are hidden named files until the
// run's thread names them: on any number of threads the tree is rsync's and the log that of one
// thread, a No leaves nothing of the later files, not even a hidden one, and a name taken meanwhile
// is never replaced by an add. Needs root (the sshd and the mount).
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "BackupRun.h"
#include "MountFixture.h"
#include "RunRecorder.h"
#include "TreeFixture.h"

namespace {

using fixture::Entry;
using fixture::kT0;
using fixture::MakeTree;
using fixture::ReadFile;
using runtest::Framed;
using runtest::Recorder;
using runtest::Strings;
using Answer = BackupWindow::Answer;

RunOptions Jobs(int jobs) {
  RunOptions options;
  options.jobs = jobs;
  return options;
}

// Every entry below `root`, hidden ones included, as relative paths.
std::set<std::string> EntriesBelow(const std::string& root) {
  std::set<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    entries.insert(std::filesystem::relative(e.path(), root).string());
  }
  return entries;
}

// The hidden files of copies made ahead that are created in the folder `folder` (the server's own
// folder, on this machine), counted as the kernel reports each creation there.
class HiddenCreations {
 public:
  explicit HiddenCreations(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(m_fd, 0);
    if (m_fd >= 0) {
      EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE), 0) << folder;
    }
  }
  ~HiddenCreations() {
    if (m_fd >= 0) ::close(m_fd);
  }
  HiddenCreations(const HiddenCreations&) = delete;
  HiddenCreations& operator=(const HiddenCreations&) = delete;

  // How many have been created so far.
  int Count() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name).starts_with(".wexan.")) ++m_count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return m_count;
  }

 private:
  int m_fd;
  int m_count = 0;
};

// Waits (10 s at most) until `threads` threads of this process wait for the server of a FUSE file
// system: for its answer, or for the folder that a thread waiting for its answer holds (the kernel
// names where each thread sleeps); false when they do not.
bool ThreadsWaitForTheServer(int threads) {
  for (int wait = 0; wait < 1000; ++wait) {
    int waiting = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream wchan(task.path() / "wchan");
      std::string where;
      waiting += std::getline(wchan, where) && (where == "request_wait_answer" || where == "lookup_open");
    }
    if (waiting >= threads) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Lets a server that a test stopped go on after `seconds` at the latest, should the run wait for
// it where the test did not foresee: the test then fails instead of hanging.
class ResumeAtTheLatest {
 public:
  ResumeAtTheLatest(const fixture::SshfsMount& network, int seconds)
      : m_thread([this, &network, seconds] {
          for (int i = 0; i < seconds * 20 && !m_done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          if (!m_done.load()) {
            ADD_FAILURE() << "the run waited for the stopped server";
            (void)network.ResumeServer();
          }
        }) {}
  ~ResumeAtTheLatest() {
    m_done.store(true);
    m_thread.join();
  }

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class NetworkCopiesTest : public runtest::RunTreeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "the sshd and the mount need root";
    RunTreeTest::SetUp();
    m_network.emplace(tmp / "ssh", remote, dst, log);
    ASSERT_TRUE(m_network->Mounted()) << ReadFile(log);
  }
  void TearDown() override { m_network.reset(); }

  // Empties the destination through the mount, so that the mount's caches know of it.
  void EmptyDestination() {
    for (const auto& e : std::filesystem::directory_iterator(dst)) std::filesystem::remove_all(e.path());
  }
  void EmptySource() {
    std::filesystem::remove_all(src);
    ::mkdir(src.c_str(), 0755);
  }

  // Answers every question No; with workers, waits at the log line `line` (the last before the
  // failing copy) until they have made the folder `folder` of the destination ahead, for at most
  // 10 s, and sets `madeAhead` when they have.
  void NoOnceMadeAhead(Recorder& r, int jobs, const char* line, const std::string& folder, bool& madeAhead) {
    r.Answer(Answer::No);
    r.OnLog([this, jobs, line, folder, &madeAhead](const QString& logged) {
      if (jobs == 1 || logged != QString::fromUtf8(line)) return;
      for (int wait = 0; wait < 1000 && !madeAhead; ++wait) {
        madeAhead = std::filesystem::exists(dst + "/" + folder);
        if (!madeAhead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  const std::string log = tmp / "tools.log";
  const std::string remote = tmp / "remote";
  std::optional<fixture::SshfsMount> m_network;
};

TEST_F(NetworkCopiesTest, OnEveryNumberOfThreadsTheTreeIsRsyncsAndTheLogThatOfOneThread) {
  // New files in new folders two levels deep, a private one, one that replaces an older version,
  // a surplus file, and folders with old times.
  std::vector<Entry> source;
  for (int i = 0; i < 240; ++i) {
    source.push_back(Entry::File(QStringLiteral("d%1/e%2/f%3").arg(i % 6).arg(i % 2).arg(1000 + i).toStdString(),
                                 std::string(100 + i * 37, static_cast<char>('a' + i % 26)), kT0 - i));
  }
  source.push_back(Entry::File("private.txt", "mine", kT0, 0600));
  source.push_back(Entry::File("changed.txt", "the new version", kT0));
  // Whole seconds: the times a network file system of SFTP keeps.
  for (int i = 0; i < 6; ++i) {
    source.push_back(Entry::Folder(QStringLiteral("d%1").arg(i).toStdString(), kT0 - 1000 * i));
    source.push_back(Entry::Folder(QStringLiteral("d%1/e%2").arg(i).arg(i % 2).toStdString(), kT0 - 100 * i));
  }
  const std::vector<Entry> before{Entry::File("changed.txt", "old", kT0 - 5000), Entry::File("surplus.txt", "s")};
  MakeTree(src, source);
  const std::string expected = tmp / "expected";
  ::mkdir(expected.c_str(), 0755);
  MakeTree(expected, before);
  const std::string rsync = "rsync -a --delete '" + src + "/' '" + expected + "/'";
  ASSERT_EQ(std::system(rsync.c_str()), 0) << rsync;
  std::optional<Strings> oneThreadLog;
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    MakeTree(dst, before);
    const RunResult result = RunOne(Pattern(true, true, true), {}, Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 0);
    EXPECT_TRUE(fixture::SameTree(expected, dst));
    EXPECT_EQ(EntriesBelow(dst), EntriesBelow(expected)) << "no hidden name is left";
    if (!oneThreadLog) {
      oneThreadLog = recorder->Logs();
      EXPECT_EQ(oneThreadLog->size(), 2u + 242 + 1);
      continue;
    }
    EXPECT_EQ(recorder->Logs(), *oneThreadLog);
  }
}

TEST_F(NetworkCopiesTest, ANoAfterTheSecondFileLeavesTwoFilesAndNoHiddenOneOnEveryNumberOfThreads) {
  // The third file's folder is a file in the destination: its copy fails and is answered No,
  // while the workers have made the copies of the files after it.
  std::vector<Entry> source{Entry::File("a", "a", kT0), Entry::File("b", "b", kT0), Entry::File("c/x", "x", kT0)};
  for (int i = 0; i < 300; ++i) source.push_back(Entry::File(QStringLiteral("z/f%1").arg(1000 + i).toStdString(), "z", kT0));
  for (int i = 0; i < 50; ++i)
    source.push_back(Entry::File(QStringLiteral("d/f%1").arg(1000 + i).toStdString(), "d", kT0));
  // Below a folder the destination has, a new one that the workers make ahead for its files; and
  // two new levels, p and p/q, made ahead for the files of p/q.
  for (int i = 0; i < 3; ++i) source.push_back(Entry::File("n/deep/f" + std::to_string(i), "n", kT0));
  for (int i = 0; i < 3; ++i) source.push_back(Entry::File("p/q/f" + std::to_string(i), "p", kT0));
  MakeTree(src, source);
  std::optional<Strings> oneThreadLog;
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    MakeTree(dst, {Entry::File("c", "a file", kT0), Entry::Folder("n", kT0 + 5)});
    bool madeAhead = false;
    // Before the failing copy, the workers are given the time to come to p/q (after n/deep).
    const RunResult result = RunOne(
        Pattern(true, true, false),
        [&](Recorder& r) { NoOnceMadeAhead(r, jobs, "追加: b", "p/q", madeAhead); }, Jobs(jobs));
    EXPECT_EQ(madeAhead, jobs > 1);
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(EntriesBelow(dst), (std::set<std::string>{"a", "b", "c", "n"}));
    EXPECT_EQ(ReadFile(dst + "/c"), "a file");
    // The folders made for the later files are gone, and the one they were made in has its time.
    struct stat folder {};
    ASSERT_EQ(::stat((dst + "/n").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mtim.tv_sec, kT0 + 5);
    if (!oneThreadLog) {
      oneThreadLog = recorder->Logs();
      EXPECT_EQ(oneThreadLog->back(), "コピーできませんでした: c/x");
      continue;
    }
    EXPECT_EQ(recorder->Logs(), *oneThreadLog);
  }
}

TEST_F(NetworkCopiesTest, AfterANoAFolderWhoseOwnEntriesNoCopyChangedKeepsItsTime) {
  // n/a/f is copied into the folder n/a the destination has (n's own entries do not change);
  // n/b/x fails, n/b being a file there, and is answered No; the workers have made n/deep ahead
  // for the files after it. On every number of threads n keeps its time, as on one.
  std::vector<Entry> source{Entry::File("n/a/f", "f", kT0), Entry::File("n/b/x", "x", kT0)};
  for (int i = 0; i < 3; ++i) source.push_back(Entry::File("n/deep/f" + std::to_string(i), "d", kT0));
  EmptySource();
  MakeTree(src, source);
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    MakeTree(dst,
             {Entry::Folder("n/a", kT0 + 5), Entry::File("n/b", "a file", kT0), Entry::Folder("n", kT0 + 5)});
    bool madeAhead = false;
    const RunResult result = RunOne(
        Pattern(true, true, false),
        [&](Recorder& r) { NoOnceMadeAhead(r, jobs, "追加: n/a/f", "n/deep", madeAhead); }, Jobs(jobs));
    EXPECT_EQ(madeAhead, jobs > 1);
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(EntriesBelow(dst), (std::set<std::string>{"n", "n/a", "n/a/f", "n/b"}));
    struct stat folder {};
    ASSERT_EQ(::stat((dst + "/n").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mtim.tv_sec, kT0 + 5);
  }
}

TEST_F(NetworkCopiesTest, AFolderWhoseOnlyFileIsGoneBeforeItsCopyIsNotMadeOnAnyNumberOfThreads) {
  // The one file of "gone" is removed from the source once the first copy is named, before any
  // worker comes to it (400 files come first, more than are made ahead): no folder is made for it
  // on any number of threads, as on one, where the copy finds its source gone first.
  std::vector<Entry> source;
  for (int i = 0; i < 400; ++i) source.push_back(Entry::File("a/f" + std::to_string(1000 + i), "a", kT0));
  source.push_back(Entry::File("gone/only", "x", kT0));
  source.push_back(Entry::File("z/z", "z", kT0));
  std::optional<Strings> oneThreadLog;
  std::optional<std::set<std::string>> oneThreadTree;
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    EmptySource();
    MakeTree(src, source);
    EmptyDestination();
    const RunResult result = RunOne(
        Pattern(true, true, false),
        [this](Recorder& r) {
          r.OnLog([this](const QString& line) {
            if (line == QStringLiteral("追加: a/f1000")) ::unlink((src + "/gone/only").c_str());
          });
        },
        Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    const std::set<std::string> tree = EntriesBelow(dst);
    EXPECT_FALSE(tree.contains("gone"));
    EXPECT_TRUE(tree.contains("z/z"));
    if (!oneThreadLog) {
      oneThreadLog = recorder->Logs();
      oneThreadTree = tree;
      continue;
    }
    EXPECT_EQ(recorder->Logs(), *oneThreadLog);
    EXPECT_EQ(tree, *oneThreadTree);
  }
}

TEST_F(NetworkCopiesTest, AnEntryThatAppearsMeanwhileIsNeverReplacedByAnAdd) {
  // Another program makes "b" in the destination after the walk planned b as new; with workers,
  // b's copy is made ahead by then. The later files come after the question.
  std::vector<Entry> source{Entry::File("a", "a"), Entry::File("b", "b from the source")};
  for (int i = 0; i < 100; ++i) source.push_back(Entry::File(QStringLiteral("c%1").arg(1000 + i).toStdString(), "c"));
  MakeTree(src, source);
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    const RunResult result = RunOne(
        Pattern(false, false, false),
        [this](Recorder& r) {
          r.Answer(Answer::Yes);
          r.OnLog([this](const QString& line) {
            if (line == QStringLiteral("追加: a")) fixture::WriteFile(dst + "/b", "intruder");
          });
        },
        Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.failures, 1);
    const Strings logs = recorder->Logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(Strings(logs.begin() + 1, logs.begin() + 3), (Strings{"追加: a", "コピーできませんでした: b"}));
    ASSERT_FALSE(recorder->Messages().empty());
    EXPECT_NE(recorder->Messages()[0].text.find("File exists: " + dst + "/b"), std::string::npos)
        << recorder->Messages()[0].text;
    EXPECT_EQ(ReadFile(dst + "/b"), "intruder");
    EXPECT_EQ(EntriesBelow(dst).size(), 2u + 100);
  }
}

}  // namespace

namespace {

TEST_F(NetworkCopiesTest, AFileWhereTheDestinationKeepsAFolderLeavesNoTraceOnAnyNumberOfThreads) {
  // D/Y is a file in the source and a folder in the destination, which stays (deletions off): no
  // copy of it is made, not even a hidden one ahead, so D keeps its time after the No.
  std::vector<Entry> source{Entry::File("D/Y", "a file", kT0)};
  for (int i = 0; i < 40; ++i) source.push_back(Entry::File(QStringLiteral("z/f%1").arg(1000 + i).toStdString(), "z", kT0));
  MakeTree(src, source);
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    MakeTree(dst, {Entry::File("D/Y/inside", "kept", kT0), Entry::Folder("D/Y", kT0 + 7), Entry::Folder("D", kT0 + 5)});
    HiddenCreations created(remote + "/D");
    const RunResult result =
        RunOne(Pattern(true, true, false), [](Recorder& r) { r.Answer(Answer::No); }, Jobs(jobs));
    EXPECT_EQ(result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(recorder->Logs(), Framed("P", {"コピーできませんでした: D/Y"}, false));
    EXPECT_EQ(EntriesBelow(dst), (std::set<std::string>{"D", "D/Y", "D/Y/inside"}));
    EXPECT_EQ(fixture::MTimeNs(dst + "/D"), (kT0 + 5) * 1000000000LL);
    EXPECT_EQ(created.Count(), 0);
  }
}

TEST_F(NetworkCopiesTest, APreviewOnEveryNumberOfThreadsLeavesTheDestinationAsItWas) {
  // New files two new levels down, a changed file and a surplus one: a preview makes no folder and
  // no hidden copy, on any number of threads.
  std::vector<Entry> source{Entry::File("changed", "the new version", kT0 + 10)};
  for (int i = 0; i < 40; ++i) source.push_back(Entry::File(QStringLiteral("new/deep/f%1").arg(1000 + i).toStdString(), "n", kT0));
  MakeTree(src, source);
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    EmptyDestination();
    MakeTree(dst, {Entry::File("changed", "old", kT0), Entry::File("surplus", "s", kT0)});
    const fixture::Snapshot before = fixture::TakeSnapshot(dst);
    const std::set<std::string> entries = EntriesBelow(dst);
    HiddenCreations created(remote);
    RunOptions options = Jobs(jobs);
    options.dryRun = true;
    const RunResult result = RunOne(Pattern(true, true, true), {}, options);
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(recorder->Logs().size(), 2u + 41 + 1);
    EXPECT_EQ(EntriesBelow(dst), entries);
    EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dst)));
    EXPECT_EQ(created.Count(), 0);
  }
}

TEST_F(NetworkCopiesTest, AStopWhileTheRunWaitsForACopyMadeAheadStartsNoOtherCopy) {
  // The server stops answering before the first copy: each of the two workers is in the middle of
  // a copy, and the run's thread waits for the first. The stop comes at its first look at the
  // window meanwhile (once both workers wait for the server), the server goes on at its second:
  // the two copies under way are finished and dropped, and no other is started.
  std::vector<Entry> source;
  for (int i = 0; i < 40; ++i) source.push_back(Entry::File(QStringLiteral("g%1").arg(1000 + i).toStdString(), "g", kT0));
  MakeTree(src, source);
  HiddenCreations created(remote);
  bool paused = false;
  bool bothWaiting = false;
  RunResult result;
  {
    const ResumeAtTheLatest guard(*m_network, 30);
    result = RunOne(
        Pattern(false, false, false),
        [&](Recorder& r) {
          r.OnStatus([&](const QString& status) {
            if (status == QStringLiteral("0/40")) paused = m_network->PauseServer();
          });
          r.StopAfterYields(1);
          r.OnYield([&](int yields) {
            if (yields == 1) bothWaiting = ThreadsWaitForTheServer(2);
            if (yields == 2) {
              EXPECT_TRUE(m_network->ResumeServer());
            }
          });
        },
        Jobs(2));
  }
  EXPECT_TRUE(paused);
  EXPECT_TRUE(bothWaiting);
  EXPECT_EQ(result.outcome, RunOutcome::Aborted);
  EXPECT_EQ(recorder->Logs(), Framed("P", {}, false));
  EXPECT_EQ(created.Count(), 2) << "the copies under way when the stop came, and no other";
  EXPECT_TRUE(EntriesBelow(dst).empty()) << "the copies made ahead are dropped";
}

TEST_F(NetworkCopiesTest, WhileAFailedCopyIsAskedAboutNoOtherCopyIsMadeAhead) {
  // The first file turns into a folder before the copies start, and the server stops answering:
  // the workers are each in the middle of a copy of a later file (the run's thread waits for that
  // at its first yield) while the run's thread asks about the first. While the question is open
  // the server goes on: the two copies under way are finished, and no other is started before
  // the answer.
  std::vector<Entry> source{Entry::File("f", "f", kT0)};
  for (int i = 0; i < 40; ++i) source.push_back(Entry::File(QStringLiteral("g%1").arg(1000 + i).toStdString(), "g", kT0));
  MakeTree(src, source);
  HiddenCreations created(remote);
  bool paused = false;
  bool bothWaiting = false;
  int duringQuestion = -1;
  RunResult result;
  {
    const ResumeAtTheLatest guard(*m_network, 30);
    result = RunOne(
        Pattern(false, false, false),
        [&](Recorder& r) {
          r.Answer(Answer::Yes);
          r.OnStatus([&](const QString& status) {
            if (status != QStringLiteral("0/41")) return;
            ::unlink((src + "/f").c_str());
            ::mkdir((src + "/f").c_str(), 0755);
            paused = m_network->PauseServer();
          });
          r.OnYield([&](int yields) {
            if (yields == 1) bothWaiting = ThreadsWaitForTheServer(2);
          });
          r.OnQuestion([&](const std::string&) {
            EXPECT_TRUE(m_network->ResumeServer());
            // The two copies under way come to their end; a third would be made meanwhile within
            // a moment of it.
            for (int wait = 0; wait < 1000 && created.Count() < 2; ++wait) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (int wait = 0; wait < 100 && created.Count() <= 2; ++wait) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            duringQuestion = created.Count();
          });
        },
        Jobs(2));
  }
  EXPECT_TRUE(paused);
  EXPECT_TRUE(bothWaiting);
  EXPECT_EQ(duringQuestion, 2) << "copies made while the question was open";
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.failures, 1);
  EXPECT_EQ(EntriesBelow(dst).size(), 40u);
}

}  // namespace
