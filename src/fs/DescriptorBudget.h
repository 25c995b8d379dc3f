// The one budget of file descriptors of the process: its limit on open files, less a reserve for
// what a run needs open at any moment on its own thread (the standard streams, the journal, the
// roots of the trees, the folders being walked or removed, the copy in hand). Everything that
// keeps descriptors open beyond that asks the budget first: the threads of a run for what each
// holds at once, copies made ahead of their turn, files held across their removal. When the
// budget has no room they do without (fewer threads, a copy made in its turn, a file freed at
// once), so a low limit makes a run slower, never wrong.
//
// Safe on any thread: shares are taken and given back under the budget's own lock.
#pragma once

#include <cstddef>
#include <mutex>

class DescriptorShare;

class DescriptorBudget {
 public:
  // Kept out of the budget for the run's own thread and the process (see above).
  static constexpr std::size_t kReserve = 64;
  // What one worker or reader thread may have open at once (a source folder, a source file, a
  // destination folder and the copy being written).
  static constexpr std::size_t kPerThread = 4;

  // The process's budget, read from its soft limit on open files at the first call (main raises
  // that limit before anything runs): the limit less kReserve, nothing when the limit is lower.
  static DescriptorBudget& Process();

  explicit DescriptorBudget(std::size_t total) : m_total(total), m_free(total) {}
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;

  std::size_t Total() const { return m_total; }
  std::size_t Available() const;

  // A share of `count` descriptors; an empty share (Count() 0) when the budget has no such room.
  [[nodiscard]] DescriptorShare TryTake(std::size_t count);
  // How many of `wanted` threads fit, each with kPerThread descriptors of its own and room left
  // for as many again to keep open (copies made ahead, files held). More than 1: `share` receives
  // the threads' descriptors, to be kept as long as they run. 1 when no more than one fits: the
  // caller then works on its own thread alone, from the reserve, and `share` stays empty.
  [[nodiscard]] int Threads(int wanted, DescriptorShare& share);

 private:
  friend class DescriptorShare;
  void Give(std::size_t count);

  const std::size_t m_total;
  mutable std::mutex m_mutex;
  std::size_t m_free;
};

// Descriptors taken from a budget, given back when the share goes. Movable, not copyable.
class DescriptorShare {
 public:
  DescriptorShare() = default;
  ~DescriptorShare() { Reset(); }
  DescriptorShare(const DescriptorShare&) = delete;
  DescriptorShare& operator=(const DescriptorShare&) = delete;
  DescriptorShare(DescriptorShare&& other) noexcept : m_budget(other.m_budget), m_count(other.m_count) {
    other.m_budget = nullptr;
    other.m_count = 0;
  }
  DescriptorShare& operator=(DescriptorShare&& other) noexcept {
    if (this != &other) {
      Reset();
      m_budget = other.m_budget;
      m_count = other.m_count;
      other.m_budget = nullptr;
      other.m_count = 0;
    }
    return *this;
  }

  std::size_t Count() const { return m_count; }
  explicit operator bool() const { return m_count > 0; }
  // Gives the share back now.
  void Reset() {
    if (m_budget != nullptr && m_count > 0) m_budget->Give(m_count);
    m_budget = nullptr;
    m_count = 0;
  }

 private:
  friend class DescriptorBudget;
  DescriptorShare(DescriptorBudget* budget, std::size_t count) : m_budget(budget), m_count(count) {}

  DescriptorBudget* m_budget = nullptr;
  std::size_t m_count = 0;
};
