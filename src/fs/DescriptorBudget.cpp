/*
 * Counts the process's file descriptors against its soft limit, less a reserve, so that callers
 * claim them before opening any. Claims leave as DescriptorShare objects and come back through
 * Give, all under one mutex.
 */
#include "DescriptorBudget.h"

#include <sys/resource.h>

#include <algorithm>

DescriptorBudget& DescriptorBudget::Process() {
  // The limit is read once, at the first call; a later change goes unnoticed. A failed read, or a
  // limit within the reserve, yields zero.
  static DescriptorBudget budget([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t{0};
    // An unlimited or huge limit is not all ours to fill: the kernel's own bound on open files
    // (fs.nr_open) is about a million.
    constexpr rlim_t kMost = rlim_t{1} << 20;
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? kMost : std::min(limit.rlim_cur, kMost);
    return soft > kReserve ? static_cast<std::size_t>(soft - kReserve) : std::size_t{0};
  }());
  return budget;
}

std::size_t DescriptorBudget::Available() const {
  std::lock_guard lock(m_mutex);
  return m_free;
}

DescriptorShare DescriptorBudget::TryTake(std::size_t count) {
  if (count == 0) return {};
  std::lock_guard lock(m_mutex);
  // All or nothing: a shortfall takes nothing and returns an empty share.
  if (m_free < count) return {};
  m_free -= count;
  return DescriptorShare(this, count);
}

int DescriptorBudget::Threads(int wanted, DescriptorShare& share) {
  share.Reset();
  if (wanted <= 1) return 1;
  std::lock_guard lock(m_mutex);
  // Halving leaves at least half of the free descriptors to others: with 10 * kPerThread free and
  // 8 wanted, 5 threads start and 5 * kPerThread stay free.
  const std::size_t fit = m_free / (2 * kPerThread);
  const std::size_t threads = std::min(static_cast<std::size_t>(wanted), fit);
  // A single thread runs without a share, so the answer 1 reserves nothing.
  if (threads <= 1) return 1;
  m_free -= threads * kPerThread;
  share = DescriptorShare(this, threads * kPerThread);
  return static_cast<int>(threads);
}

void DescriptorBudget::Give(std::size_t count) {
  std::lock_guard lock(m_mutex);
  m_free = std::min(m_total, m_free + count);
}
