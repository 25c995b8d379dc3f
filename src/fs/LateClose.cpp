/*
 * Descriptors pass through one deque guarded by m_mutex: Queue appends and decides whether to wake
 * or start a thread, and Work closes entries with the mutex released. Threads start only from
 * Queue. The destructor joins them once the deque is drained.
 */
#include "LateClose.h"

LateClose::~LateClose() {
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void LateClose::Add(filecopy::HeldFile held) {
  if (!held.fd.Valid()) return;
  Queue(Entry{std::move(held.share), std::move(held.fd), UniqueFd()}, true);
}

void LateClose::AddNamed(DescriptorShare share, UniqueFd copy, UniqueFd source) {
  Queue(Entry{std::move(share), std::move(copy), std::move(source)}, false);
}

void LateClose::Queue(Entry entry, bool wake) {
  std::unique_lock lock(m_mutex);
  if (m_waiting.size() >= kMostWaiting) {
    lock.unlock();
    Entry gone = std::move(entry);  // destroyed here: its descriptors, then its share
    return;
  }
  m_waiting.push_back(std::move(entry));
  // Without `wake`, 31 entries only raise the count; the 32nd resets it and goes on to wake or
  // start a thread.
  if (!wake && ++m_unannounced < kBatch) return;
  m_unannounced = 0;
  if (m_idle > 0) {
    lock.unlock();
    m_work.notify_one();
    return;
  }
  // Every thread is busy: another one, up to the bound, so that large files are freed side by side.
  if (m_threads.size() < kMostThreads) m_threads.emplace_back([this] { Work(); });
}

void LateClose::Work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    if (m_waiting.empty()) {
      if (m_ending) return;
      ++m_idle;
      m_work.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
      --m_idle;
      continue;
    }
    {
      // The inner scope ends the entry's life while the mutex is free, so a slow close blocks no
      // caller.
      Entry entry = std::move(m_waiting.front());
      m_waiting.pop_front();
      lock.unlock();
    }
    lock.lock();
  }
}
