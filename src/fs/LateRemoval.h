// Removes, on threads of its own, the hidden names that copies keep once named: a copy named as a
// second link of its hidden temporary file (on file systems without a rename that never
// replaces) still has that first name, whose removal is a round trip of its own on a network file
// system, and need not hold up the thread that names the copies. The names of one folder are
// gathered while the owner names copies there and removed once it has gone on to another folder,
// together, on one of the threads: a removal takes its folder's lock, which the owner's next
// naming in that folder would wait for, and the folders left behind are emptied several at once.
// Settle waits until every name handed over is removed; the owner calls it before anything that
// must not see them (the folder times, the end of a phase). A name not yet removed when the
// process is killed is a leftover that the next run removes.
//
// Threads: Add and Settle belong to the owner's thread; the removals run on the object's threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "DescriptorBudget.h"
#include "UniqueFd.h"

class LateRemoval {
 public:
  LateRemoval() = default;
  LateRemoval(const LateRemoval&) = delete;
  LateRemoval& operator=(const LateRemoval&) = delete;
  // Removes what still waits, then ends the threads.
  ~LateRemoval();

  // Removes the entry `name` of the folder open at `folder` soon; `key` tells that folder from
  // others (its relative path: a descriptor's number may be reused for the next folder). The
  // removal runs on one of the object's threads with a descriptor of its own for the folder, or
  // at once on the caller's thread when too many wait or the descriptor budget has no room.
  void Add(int folder, std::string_view key, std::string name);
  // Returns once every name handed over so far has been removed.
  void Settle();

 private:
  struct Batch {
    DescriptorShare share;  // given back after the descriptor (members go in reverse)
    UniqueFd folder;
    std::vector<std::string> names;
  };
  // Hands the batch being gathered to the threads; the lock is held.
  void Release();
  void Work();

  static constexpr std::size_t kMostWaiting = 256;  // names, in every batch
  static constexpr std::size_t kBatch = 64;         // names of one folder removed together, at most
  static constexpr std::size_t kThreads = 4;

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_settled;
  Batch m_gathering;  // the names of the folder the owner names copies in
  std::string m_gatheringKey;
  std::deque<Batch> m_waiting;
  std::size_t m_names = 0;  // names not yet removed, in every batch
  std::size_t m_busy = 0;   // threads removing a batch taken off the queue
  bool m_ending = false;
  std::vector<std::thread> m_threads;
};
