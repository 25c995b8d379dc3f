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
  if (m_thread.joinable()) m_thread.join();
}

void LateRemoval::Add(int folder, std::string name) {
  Entry entry;
  entry.share = DescriptorBudget::Process().TryTake(1);
  if (entry.share) entry.folder.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  std::unique_lock lock(m_mutex);
  if (!entry.folder.Valid() || m_waiting.size() >= kMostWaiting) {
    lock.unlock();
    ::unlinkat(folder, name.c_str(), 0);
    return;
  }
  entry.name = std::move(name);
  m_waiting.push_back(std::move(entry));
  if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
  lock.unlock();
  m_work.notify_one();
}

void LateRemoval::Settle() {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
}

void LateRemoval::Work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_work.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
    if (m_waiting.empty()) return;  // ending, nothing left
    {
      Entry entry = std::move(m_waiting.front());
      m_waiting.pop_front();
      m_busy = true;
      lock.unlock();
      ::unlinkat(entry.folder.Get(), entry.name.c_str(), 0);
    }
    lock.lock();
    m_busy = false;
    if (m_waiting.empty()) m_settled.notify_all();
  }
}
