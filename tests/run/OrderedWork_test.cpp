// The ordered worker pool: results in submission order whatever order the jobs end in, failures
// answered in order while later jobs are running, stops with jobs running. Jobs are made to end
// out of order with gates, never with sleeps, so every case runs the same way each time.
#include "OrderedWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A count that one thread can wait for.
class Counter {
 public:
  void Add() {
    {
      std::lock_guard lock(m_mutex);
      ++m_value;
    }
    m_changed.notify_all();
  }
  void WaitFor(int value) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_value >= value; });
  }
  int Value() {
    std::lock_guard lock(m_mutex);
    return m_value;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_value = 0;
};

// Closed until opened; waiting on it blocks until then.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_opened.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [&] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_open = false;
};

struct Outcome {
  int job = 0;
  bool ok = true;
};
using Work = OrderedWork<Outcome>;

// What a serial loop over `jobs` jobs writes when every `failEvery`-th job fails and each failure
// is answered Yes: one line per job, and a question after the line of each failed one.
std::vector<std::string> SerialLog(int jobs, int failEvery) {
  std::vector<std::string> log;
  for (int i = 0; i < jobs; ++i) {
    log.push_back("line " + std::to_string(i));
    if (i % failEvery == failEvery - 1) log.push_back("question " + std::to_string(i));
  }
  return log;
}

struct OrderCase {
  int workers;
  std::size_t maxInFlight;
};

class OrderedWorkOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Each even job waits until the job after it has ended, so with two workers or more the jobs end
// out of order; every fifth fails. The deliveries, the questions among them, must come exactly as
// a serial loop would write them, with no more than maxInFlight jobs undelivered.
TEST_P(OrderedWorkOrderTest, DeliversInSubmissionOrderWithFailuresAnsweredInOrder) {
  const OrderCase c = GetParam();
  constexpr int kJobs = 60;
  constexpr int kFailEvery = 5;
  std::vector<Gate> ended(kJobs);
  std::mutex endOrderMutex;
  std::vector<int> endOrder;
  std::vector<std::string> log;
  std::size_t queued = 0;
  std::size_t mostUndelivered = 0;
  Work* self = nullptr;

  Work work(
      c.workers, c.maxInFlight,
      [&](std::size_t ordinal, Outcome& outcome) {
        EXPECT_EQ(static_cast<std::size_t>(outcome.job), ordinal);
        mostUndelivered = std::max(mostUndelivered, queued - ordinal);
        log.push_back("line " + std::to_string(outcome.job));
        if (!outcome.ok) {
          self->Hold();
          log.push_back("question " + std::to_string(outcome.job));
          self->Resume();
        }
        return true;
      },
      [&](std::size_t, Outcome& outcome) { ADD_FAILURE() << "discarded job " << outcome.job; });
  self = &work;

  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(work.Submit([&, i] {
      if (c.workers >= 2 && i % 2 == 0 && i + 1 < kJobs) ended[i + 1].Wait();
      {
        std::lock_guard lock(endOrderMutex);
        endOrder.push_back(i);
      }
      ended[i].Open();
      return Outcome{i, i % kFailEvery != kFailEvery - 1};
    }));
    ++queued;
  }
  EXPECT_TRUE(work.Finish());

  EXPECT_EQ(log, SerialLog(kJobs, kFailEvery));
  EXPECT_LE(mostUndelivered, c.maxInFlight);
  ASSERT_EQ(endOrder.size(), static_cast<std::size_t>(kJobs));
  // With workers, job 1 ends before job 0: later results were held back for earlier ones.
  if (c.workers >= 2) {
    EXPECT_FALSE(std::is_sorted(endOrder.begin(), endOrder.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderedWorkOrderTest,
                         ::testing::Values(OrderCase{0, 1}, OrderCase{0, 16}, OrderCase{1, 1},
                                           OrderCase{1, 4}, OrderCase{2, 2}, OrderCase{2, 3}, OrderCase{4, 8},
                                           OrderCase{8, 16}, OrderCase{8, 64}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return "Workers" + std::to_string(info.param.workers) + "InFlight" +
                                  std::to_string(info.param.maxInFlight);
                         });

// Job 0 fails while jobs 1 to 4 run on the other workers and jobs 5 to 7 wait for a worker. The
// question holds the work, the running jobs end, the answer is No: nothing after job 0 is
// delivered, the running jobs are discarded in order, and the waiting ones never start.
TEST(OrderedWorkTest, NoToAFailureDiscardsTheRunningJobsAndStartsNoOther) {
  constexpr int kWorkers = 4;
  Gate firstEnds;
  Gate release;
  Counter started;
  std::vector<int> delivered;
  std::vector<int> discarded;
  Work* self = nullptr;

  Work work(
      kWorkers, 8,
      [&](std::size_t, Outcome& outcome) {
        delivered.push_back(outcome.job);
        if (outcome.ok) return true;
        // Jobs 1 to 4 are running when the failure is seen.
        started.WaitFor(kWorkers + 1);
        self->Hold();
        release.Open();
        return false;  // No
      },
      [&](std::size_t ordinal, Outcome& outcome) {
        EXPECT_EQ(static_cast<std::size_t>(outcome.job), ordinal);
        discarded.push_back(outcome.job);
      });
  self = &work;

  int submitted = 0;
  for (int i = 0; i < 20; ++i) {
    const bool queued = work.Submit([&, i] {
      started.Add();
      if (i == 0) firstEnds.Wait();
      if (i > 0) release.Wait();
      return Outcome{i, i != 0};
    });
    if (!queued) break;
    ++submitted;
    // Job 0 ends once eight jobs are in: four running, four waiting for a worker.
    if (submitted == 8) firstEnds.Open();
  }
  EXPECT_FALSE(work.Finish());

  EXPECT_EQ(submitted, 8);  // the ninth Submit delivered job 0 and was refused
  EXPECT_EQ(delivered, std::vector<int>{0});
  EXPECT_EQ(discarded, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(started.Value(), kWorkers + 1);
  EXPECT_TRUE(work.Stopped());
  EXPECT_FALSE(work.Submit([] { return Outcome{}; }));
}

// A stop asked for from outside (the window closing) while three jobs run and three wait: the
// running ones end and are discarded, the waiting ones never start, nothing more is delivered.
TEST(OrderedWorkTest, StopWithJobsRunningFinishesThemAndStartsNoOther) {
  constexpr int kWorkers = 3;
  Gate release;
  Counter started;
  std::vector<int> delivered;
  std::vector<int> discarded;

  Work work(
      kWorkers, 6,
      [&](std::size_t, Outcome& outcome) {
        delivered.push_back(outcome.job);
        return true;
      },
      [&](std::size_t, Outcome& outcome) { discarded.push_back(outcome.job); });
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(work.Submit([&, i] {
      started.Add();
      release.Wait();
      return Outcome{i, true};
    }));
  }
  started.WaitFor(kWorkers);
  work.RequestStop();
  release.Open();
  EXPECT_FALSE(work.Finish());

  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(discarded, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(started.Value(), kWorkers);
  EXPECT_FALSE(work.Submit([] { return Outcome{}; }));
}

// After a Yes the held work goes on: every job runs and is delivered, in order.
TEST(OrderedWorkTest, ResumeAfterAHoldStartsTheWaitingJobs) {
  std::vector<int> delivered;
  Work* self = nullptr;
  Work work(
      2, 4,
      [&](std::size_t, Outcome& outcome) {
        delivered.push_back(outcome.job);
        if (!outcome.ok) {
          self->Hold();
          self->Resume();
        }
        return true;
      },
      nullptr);
  self = &work;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(work.Submit([i] { return Outcome{i, i != 3}; }));
  EXPECT_TRUE(work.Finish());
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Destroying the pool without Finish still delivers what was submitted.
TEST(OrderedWorkTest, DestructionFinishesTheSubmittedJobs) {
  std::vector<int> delivered;
  {
    Work work(
        3, 5,
        [&](std::size_t, Outcome& outcome) {
          delivered.push_back(outcome.job);
          return true;
        },
        nullptr);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(work.Submit([i] { return Outcome{i, true}; }));
  }
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// While the owner waits for a result that takes its time, it is called every period: it can look
// at its window, and a stop from there ends the work, the awaited result discarded.
TEST(OrderedWorkTest, TheOwnerIsCalledWhileItWaitsAndMayStopTheWorkFromThere) {
  for (const bool stopFromThere : {false, true}) {
    SCOPED_TRACE(stopFromThere ? "stopped while waiting" : "waited for");
    std::atomic<int> looks{0};
    std::atomic<bool> released{false};
    std::vector<int> delivered, discarded;
    std::atomic<int> started{0};
    Work work(
        1, 4,
        [&](std::size_t, Outcome& outcome) {
          delivered.push_back(outcome.job);
          return true;
        },
        [&](std::size_t, Outcome& outcome) { discarded.push_back(outcome.job); });
    work.WhileWaiting(std::chrono::milliseconds(5), [&] {
      if (++looks < 3) return;
      if (stopFromThere) work.RequestStop();
      released = true;
    });
    // The first job ends only once the owner has looked three times while waiting for it.
    ASSERT_TRUE(work.Submit([&] {
      ++started;
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return Outcome{0, true};
    }));
    ASSERT_TRUE(work.Submit([&] {
      ++started;
      return Outcome{1, true};
    }));
    EXPECT_EQ(work.Finish(), !stopFromThere);
    EXPECT_GE(looks.load(), 3);
    if (stopFromThere) {
      EXPECT_EQ(delivered, std::vector<int>{});
      EXPECT_EQ(discarded, std::vector<int>{0});
      EXPECT_EQ(started.load(), 1) << "no job starts after the stop";
    } else {
      EXPECT_EQ(delivered, (std::vector<int>{0, 1}));
    }
  }
}

}  // namespace
