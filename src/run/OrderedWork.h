// Runs jobs on a few worker threads and hands their results back in the order the jobs were
// submitted: a result is delivered only once every earlier one has been. The copy phase uses it
// to copy files concurrently while its log, its questions and its decisions stay in the order of
// the plan.
//
// One thread owns an OrderedWork: it submits the jobs, and the results are delivered on it (in
// Submit and Finish), never on a worker; the jobs themselves run on the workers and
// must not touch what the owning thread uses without their own synchronisation. Jobs must not
// throw. At most `maxInFlight` jobs are submitted and not yet delivered at any time, which bounds
// the memory their results hold.
//
// Stopping: once the owner stops the work (RequestStop, or a delivery that answers false), no job
// that has not started yet will start; jobs already running are finished, and their results, like
// every other result not yet delivered, go to the discard callback instead, in order, so that the
// owner can clean up what they made. While the owner holds the work (Hold, say while a question
// about a failed result is on screen), running jobs finish but no new job starts.
//
// With zero workers every job runs on the owning thread inside Submit, one after the other: the
// same deliveries in the same order, with no thread at all.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

template <typename Result>
class OrderedWork {
 public:
  using Job = std::function<Result()>;
  // Gets each result in submission order with its ordinal (0 for the first job submitted);
  // returns false to stop the work.
  using Deliver = std::function<bool(std::size_t ordinal, Result& result)>;
  // Gets each result of a job that ran but was not delivered because the work had stopped.
  using Discard = std::function<void(std::size_t ordinal, Result& result)>;

  // `workers` threads (0: run every job in Submit); `maxInFlight` at least 1.
  OrderedWork(int workers, std::size_t maxInFlight, Deliver deliver, Discard discard)
      : m_maxInFlight(std::max<std::size_t>(1, maxInFlight)),
        m_wakeBatch(std::max<std::size_t>(1, m_maxInFlight / 4)),
        m_deliver(std::move(deliver)),
        m_discard(std::move(discard)) {
    for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;
  // Finishes as Finish does, then ends the workers.
  ~OrderedWork() {
    Finish();
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  // Queues `job` behind every job submitted before it, first delivering the results that are
  // ready; when `maxInFlight` jobs are still undelivered, waits for the oldest and delivers it.
  // Returns false, queuing nothing, once the work has stopped.
  [[nodiscard]] bool Submit(Job job) {
    std::unique_lock lock(m_mutex);
    while (true) {
      if (m_stopped) return false;
      const bool full = m_slots.size() >= m_maxInFlight;
      if (!full && (m_slots.empty() || m_slots.front().state != State::Done)) break;
      if (!DeliverFront(lock, full)) return false;
      lock.lock();
    }
    if (m_threads.empty()) {
      // No workers: the job runs here, and its result is delivered at once (nothing is before it).
      lock.unlock();
      Slot slot;
      slot.result.emplace(job());
      slot.state = State::Done;
      lock.lock();
      m_slots.push_back(std::move(slot));
      return DeliverFront(lock, false);
    }
    Slot slot;
    slot.job = std::move(job);
    m_slots.push_back(std::move(slot));
    ++m_queued;
    // A worker that is busy takes the job when it is done, and waking one costs a system call:
    // a sleeping worker is woken once a few jobs wait (and all of them when the owner is about
    // to wait), so that workers faster than the owner take jobs in batches.
    const bool wake = m_idleWorkers > 0 && m_queued >= m_wakeBatch;
    lock.unlock();
    if (wake) m_workAvailable.notify_one();
    return true;
  }

  // Waits for every submitted job and delivers the results in order; after a stop, discards the
  // results of the jobs that ran and forgets those that never started. Returns true when every
  // result was delivered and the work was not stopped.
  bool Finish() {
    std::unique_lock lock(m_mutex);
    // Once stopped, DeliverFront discards what is left instead of delivering it.
    while (!m_slots.empty()) {
      (void)DeliverFront(lock, true);
      lock.lock();
    }
    return !m_stopped;
  }

  // No job starts after this; running ones finish, and every result not yet delivered is
  // discarded. May be called from a delivery.
  void RequestStop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopped = true;
    }
    m_resultReady.notify_all();
  }
  // No job starts until Resume; running jobs finish, and their results wait. May be called from
  // a delivery (before a question about its result, say).
  void Hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void Resume() {
    {
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_workAvailable.notify_all();
  }

  // While the owner waits for the oldest result, `idle` is called on it every `period` until the
  // result is there, without the work's lock: the owner may show progress, keep its window
  // responsive, and Hold or stop the work from it. Set before the first Submit.
  void WhileWaiting(std::chrono::milliseconds period, std::function<void()> idle) {
    m_idlePeriod = period;
    m_idle = std::move(idle);
  }

  [[nodiscard]] bool Stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
  }

 private:
  enum class State { Queued, Running, Done };
  struct Slot {
    Job job;
    std::optional<Result> result;
    State state = State::Queued;
  };

  // With `lock` held and a slot submitted: takes the oldest slot when it is done (waiting for it
  // when `wait`), and delivers it, or discards it after a stop, with the lock released. Returns
  // with the lock released: false once the work has stopped, and when not waiting and the oldest
  // slot is not done yet.
  bool DeliverFront(std::unique_lock<std::mutex>& lock, bool wait) {
    auto finished = [this] {
      const State state = m_slots.front().state;
      // After a stop a queued job never starts: it is forgotten at once.
      return state == State::Done || (m_stopped && state == State::Queued);
    };
    if (!finished()) {
      if (!wait) {
        lock.unlock();
        return false;
      }
      // Whatever the owner waits for, no job that could run meanwhile is left waiting.
      if (m_queued > 0 && m_idleWorkers > 0) m_workAvailable.notify_all();
      ++m_ownerWaiting;
      if (m_idle) {
        while (!m_resultReady.wait_for(lock, m_idlePeriod, finished)) {
          lock.unlock();
          m_idle();
          lock.lock();
        }
      } else {
        m_resultReady.wait(lock, finished);
      }
      --m_ownerWaiting;
    }
    Slot slot = std::move(m_slots.front());
    m_slots.pop_front();
    if (slot.state == State::Queued) --m_queued;  // forgotten after a stop
    const std::size_t ordinal = m_delivered++;
    const bool stopped = m_stopped;
    lock.unlock();
    if (slot.state != State::Done) return false;
    if (stopped) {
      if (m_discard) m_discard(ordinal, *slot.result);
      return false;
    }
    if (!m_deliver(ordinal, *slot.result)) {
      RequestStop();
      return false;
    }
    return true;
  }

  void WorkerLoop() {
    std::unique_lock lock(m_mutex);
    while (true) {
      ++m_idleWorkers;
      m_workAvailable.wait(lock, [this] { return m_closing || (!m_held && !m_stopped && NextQueued()); });
      --m_idleWorkers;
      if (m_closing) return;
      Slot* slot = NextQueued();
      slot->state = State::Running;
      --m_queued;
      Job job = std::move(slot->job);
      lock.unlock();
      Result result = job();
      lock.lock();
      // The slot is still there: a running slot is never taken off the queue, and the references
      // into a deque stay valid while elements are added at its end and removed at its front.
      slot->result.emplace(std::move(result));
      slot->state = State::Done;
      // Only the owner waits for results, and only for the oldest.
      if (m_ownerWaiting > 0) m_resultReady.notify_one();
    }
  }

  // The oldest queued slot; the caller holds the lock. Jobs start in submission order.
  Slot* NextQueued() {
    for (; m_firstQueued < m_delivered + m_slots.size(); ++m_firstQueued) {
      if (m_firstQueued < m_delivered) continue;
      Slot& slot = m_slots[m_firstQueued - m_delivered];
      if (slot.state == State::Queued) return &slot;
    }
    return nullptr;
  }

  const std::size_t m_maxInFlight;
  // Jobs waiting to start before a sleeping worker is woken for them.
  const std::size_t m_wakeBatch;
  Deliver m_deliver;
  Discard m_discard;
  std::chrono::milliseconds m_idlePeriod{0};
  std::function<void()> m_idle;
  mutable std::mutex m_mutex;
  std::condition_variable m_workAvailable;
  std::condition_variable m_resultReady;
  // Submitted and not yet delivered or discarded, oldest first; the front's ordinal is
  // m_delivered.
  std::deque<Slot> m_slots;
  std::size_t m_delivered = 0;
  // Ordinal from which the search for the next job to start begins.
  std::size_t m_firstQueued = 0;
  bool m_stopped = false;
  bool m_held = false;
  bool m_closing = false;
  // Who waits now: the workers for a job, the owner for a result; a wake-up only where one waits.
  int m_idleWorkers = 0;
  int m_ownerWaiting = 0;
  // Jobs submitted and not started.
  std::size_t m_queued = 0;
  std::vector<std::thread> m_threads;
};
