/*
 * Names gather in one batch per folder, which Release moves to a queue that up to four threads
 * empty. m_names counts the gathered, queued and currently processed names alike, and both the
 * limit on waiting names and Settle depend on it. Unlinking happens with the mutex released.
 */
#include "LateRemoval.h"

#include <fcntl.h>
#include <unistd.h>

LateRemoval::~LateRemoval() {
  Settle();
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void LateRemoval::Add(int folder, std::string_view key, std::string name) {
  std::unique_lock lock(m_mutex);
  if (!m_gathering.names.empty() && (m_gatheringKey != key || m_gathering.names.size() >= kBatch)) Release();
  if (m_gathering.names.empty() && m_names < kMostWaiting) {
    m_gathering.share = DescriptorBudget::Process().TryTake(1);
    if (m_gathering.share) m_gathering.folder.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    // Without a budget share or a duplicated descriptor the batch is reset, which gives back a
    // share already taken; the invalid folder then sends this name to the direct unlink below.
    if (!m_gathering.folder.Valid()) m_gathering = Batch();
    m_gatheringKey.assign(key);
  }
  if (!m_gathering.folder.Valid() || m_names >= kMostWaiting) {
    lock.unlock();
    ::unlinkat(folder, name.c_str(), 0);
    return;
  }
  m_gathering.names.push_back(std::move(name));
  ++m_names;
}

void LateRemoval::Release() {
  m_waiting.push_back(std::move(m_gathering));
  m_gathering = Batch();
  // With two threads busy and this batch waiting, 2 < 3 starts a third thread; an idle thread
  // makes that unnecessary.
  if (m_threads.size() < kThreads && m_threads.size() < m_waiting.size() + m_busy) {
    m_threads.emplace_back([this] { Work(); });
  }
  m_work.notify_one();
}

void LateRemoval::Settle() {
  std::unique_lock lock(m_mutex);
  if (!m_gathering.names.empty()) Release();
  m_settled.wait(lock, [this] { return m_names == 0; });
}

void LateRemoval::Work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_work.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
    if (m_waiting.empty()) return;  // ending, nothing left
    std::size_t removed = 0;
    {
      Batch batch = std::move(m_waiting.front());
      m_waiting.pop_front();
      ++m_busy;
      lock.unlock();
      for (const std::string& name : batch.names) ::unlinkat(batch.folder.Get(), name.c_str(), 0);
      removed = batch.names.size();
    }
    lock.lock();
    --m_busy;
    // Lowered only after the batch is destroyed, so Settle returns with the folder descriptors
    // closed too.
    m_names -= removed;
    if (m_names == 0) m_settled.notify_all();
  }
}
