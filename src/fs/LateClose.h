// Closes descriptors on threads of its own. The last reference to a file that was just deleted or
// replaced is where the file system frees its blocks and its cached pages, which for a large file
// takes longer than the removal itself; a caller that keeps such a reference open across the
// removal and hands it here has the freeing done beside it instead of in its way. What is handed
// over is closed before the object goes.
//
// A bounded number of descriptors waits at any time, each counted against the process's
// descriptor budget by whoever opened it; beyond the bound, Add closes on the caller's thread, so
// a caller faster than the closing never holds more descriptors than the bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "DescriptorBudget.h"
#include "FileCopy.h"
#include "UniqueFd.h"

class LateClose {
 public:
  LateClose() = default;
  LateClose(const LateClose&) = delete;
  LateClose& operator=(const LateClose&) = delete;
  // Closes what still waits, then ends the threads.
  ~LateClose();

  // Closes `held` soon, on another thread (at once on this one when too many wait already), and
  // gives its share of the budget back then. Safe on any thread.
  void Add(filecopy::HeldFile held);
  // Closes `copy` and `source`, a copy just named and the file it was made from, later on another
  // thread, and gives `share` back then: their closing costs more than handing them over, and a
  // thread is woken only once a batch of them waits, not for each. Only for files on a file system
  // that reports nothing on a close (FreesAtLastClose). Safe on any thread.
  void AddNamed(DescriptorShare share, UniqueFd copy, UniqueFd source);

 private:
  // What one entry lets go of: its descriptors first, then its share of the budget.
  struct Entry {
    DescriptorShare share;
    UniqueFd first;
    UniqueFd second;
  };
  // Queues `entry`, waking a thread at once with `wake`, otherwise once a batch waits.
  void Queue(Entry entry, bool wake);
  void Work();

  static constexpr std::size_t kMostWaiting = 256;
  static constexpr std::size_t kMostThreads = 4;
  static constexpr std::size_t kBatch = 32;

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::deque<Entry> m_waiting;
  std::size_t m_unannounced = 0;  // queued since a thread was last woken
  std::size_t m_idle = 0;
  bool m_ending = false;
  std::vector<std::thread> m_threads;
};
