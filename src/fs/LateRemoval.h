// Removes, on a thread of its own, the hidden names that copies keep once named: a copy named as a
// second link of its hidden temporary file (on file systems without a rename that never
// replaces) still has that first name, whose removal is a round trip of its own on a network file
// system, and need not hold up the thread that names the copies. Settle waits until every name
// handed over is removed; the owner calls it before anything that must not see them (the folder
// times, the end of a phase). A name not yet removed when the process is killed is a leftover
// that the next run removes.
//
// Threads: Add and Settle belong to the owner's thread; the removals run on the object's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "DescriptorBudget.h"
#include "UniqueFd.h"

class LateRemoval {
 public:
  LateRemoval() = default;
  LateRemoval(const LateRemoval&) = delete;
  LateRemoval& operator=(const LateRemoval&) = delete;
  // Removes what still waits, then ends the thread.
  ~LateRemoval();

  // Removes the entry `name` of the folder open at `folder` soon: on the object's thread with a
  // descriptor of its own for the folder, or at once on the caller's thread when too many wait
  // or the descriptor budget has no room.
  void Add(int folder, std::string name);
  // Returns once every name handed over so far has been removed.
  void Settle();

 private:
  struct Entry {
    DescriptorShare share;  // given back after the descriptor (members go in reverse)
    UniqueFd folder;
    std::string name;
  };
  void Work();

  static constexpr std::size_t kMostWaiting = 256;

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_settled;
  std::deque<Entry> m_waiting;
  bool m_busy = false;  // the thread is removing an entry taken off the queue
  bool m_ending = false;
  std::thread m_thread;
};
