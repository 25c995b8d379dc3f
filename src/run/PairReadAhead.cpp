/*
 * Readers take folder pairs from a heap kept in walk order, list both folders, queue the subfolder
 * pairs they find and then fulfil the pair's promise. The walk, through `Take`, queues a window of
 * pairs and reads the one it needs itself when no reader has claimed it. The atomic `taken`
 * settles who gets a pair, so one claimed or cancelled elsewhere may stay in the heap until it is
 * popped and dropped. The mutex guards the heap, the idle count and the closing flag; folders are
 * read outside it.
 */
#include "PairReadAhead.h"

#include <algorithm>
#include <cerrno>

#include "FolderTree.h"
#include "UniqueFd.h"

namespace {

// A pair to read: the source folder at `sourcePath`, whose own name is `name`, and, with
// `hasDest`, the destination folder `destName` of the one at `destParent`.
std::shared_ptr<PairListing> NewPair(std::string sourcePath, std::string_view name, bool hasDest,
                                     std::string_view destParent, std::string_view destName) {
  auto pair = std::make_shared<PairListing>();
  pair->sourcePath = std::move(sourcePath);
  pair->name = std::string(name);
  if (hasDest) {
    pair->hasDest = true;
    pair->destName = std::string(destName);
    pair->destPath = FolderTree::Join(destParent, destName);
  }
  return pair;
}

}  // namespace

// Plain byte order would put "a-b" before "a/b", since '-' sorts below '/'; here the separator
// wins, so "a/b" comes first. Equal paths give false, as the heap's comparison requires.
bool WalkedBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

PairReadAhead::PairReadAhead(const FolderTree& source, const FolderTree& destination, bool subFolder,
                             LeftAlone leftAlone, int threads)
    : m_source(source),
      m_destination(destination),
      m_subFolder(subFolder),
      m_lookers(threads),
      m_leftAlone(std::move(leftAlone)) {
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

void PairReadAhead::Close() {
  m_cancel.store(true);
  {
    // Set under the mutex so that a reader between testing its wait condition and falling asleep
    // cannot miss the wake-up. The lock is released before the joins because readers need it to
    // finish.
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  // A reader may still be queuing the subfolder pairs of the one it has read: they land in the
  // queue dropped below.
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
  std::lock_guard lock(m_mutex);
  m_waiting.clear();
}

void PairReadAhead::Add(std::shared_ptr<PairListing> pair) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(std::move(pair));
    std::push_heap(m_waiting.begin(), m_waiting.end(), &Later);
    // With no reader idle no signal is needed: a busy one tests the queue again before it sleeps.
    wake = m_idle > 0;
  }
  if (wake) m_wake.notify_one();
}

void PairReadAhead::Await(const std::shared_ptr<PairListing>& pair) {
  Read(pair);
  pair->ready.wait();
}

void PairReadAhead::Work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    ++m_idle;
    m_wake.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
    --m_idle;
    if (m_closing) return;
    std::pop_heap(m_waiting.begin(), m_waiting.end(), &Later);
    std::shared_ptr<PairListing> pair = std::move(m_waiting.back());
    m_waiting.pop_back();
    lock.unlock();
    // A pair the walk has taken or given up meanwhile is passed over.
    Read(pair);
    // This may be the last reference, so the listings are freed before the mutex is held again.
    pair.reset();
    lock.lock();
  }
}

void PairReadAhead::Read(const std::shared_ptr<PairListing>& pair) {
  if (pair->taken.exchange(true)) return;
  if (!m_cancel.load(std::memory_order_relaxed)) {
    thread_local FolderReadBuffer buffer = MakeFolderReadBuffer();
    UniqueFd s = m_source.OpenFolder(pair->sourcePath);
    if (!s.Valid()) {
      pair->sourceOpenError = errno;
    } else {
      pair->sourceReadError = ReadFolder(s.Get(), m_subFolder, buffer, pair->source, m_lookers);
    }
    if (pair->hasDest && s.Valid()) {
      UniqueFd d = m_destination.OpenFolder(pair->destPath);
      pair->destOpened = d.Valid();
      if (!d.Valid()) pair->destOpenError = errno;
      pair->destRead = d.Valid() && ReadFolder(d.Get(), m_subFolder, buffer, pair->dest, m_lookers) == 0 &&
                       pair->dest.statError == 0;
    }
    // Comes before the promise is fulfilled: once `ready` is set the walk may use `children`, so
    // nothing may be added to it after that.
    if (s.Valid()) ReadChildrenAhead(*pair);
  }
  // Fulfilled even after a failed open or a cancel, or a thread in `Await` would wait forever.
  pair->done.set_value();
}

void PairReadAhead::ReadChildrenAhead(PairListing& pair) {
  for (const FolderListing::Entry& e : pair.source.entries) {
    if (e.kind != FolderListing::Kind::Folder) continue;
    if (m_cancel.load(std::memory_order_relaxed)) return;
    // A soft limit: two readers that both see 4095 each add a pair and reach 4097. What is left
    // out here is queued later by `AskUpTo`.
    if (m_outstanding->load(std::memory_order_relaxed) >= kReadOnTheirOwn) return;
    const std::string_view name = pair.source.View(e);
    std::string path = FolderTree::Join(pair.sourcePath, name);
    if (m_leftAlone(path)) continue;
    const FolderListing::Entry* de = pair.destRead ? pair.dest.Find(name) : nullptr;
    const bool hasDest = de != nullptr && de->kind == FolderListing::Kind::Folder;
    if (!m_subFolder && !hasDest) continue;
    std::shared_ptr<PairListing> child = NewPair(std::move(path), name, hasDest, pair.destPath, name);
    m_outstanding->fetch_add(1, std::memory_order_relaxed);
    child->counted = m_outstanding;
    pair.children.push_back(child);
    Add(std::move(child));
  }
}

SubfolderReads::SubfolderReads(PairReadAhead& readAhead, std::string sourcePath, std::string destPath,
                               std::vector<std::shared_ptr<PairListing>> offered,
                               std::vector<Subfolder> subfolders)
    : m_readAhead(readAhead),
      m_sourcePath(std::move(sourcePath)),
      m_destPath(std::move(destPath)),
      m_offered(std::move(offered)),
      m_subfolders(std::move(subfolders)),
      m_ahead(m_subfolders.size()) {}

SubfolderReads::~SubfolderReads() {
  // A stopped walk leaves pairs read ahead unused; no reader starts on them any more.
  for (const std::shared_ptr<PairListing>& pending : m_ahead) {
    if (pending) pending->Cancel();
  }
  for (const std::shared_ptr<PairListing>& pending : m_offered) {
    if (pending) pending->Cancel();
  }
}

std::shared_ptr<PairListing> SubfolderReads::Take(std::size_t k) {
  // The end is exclusive: `Take(0)` asks for subfolders 0 to 31, `Take(1)` adds number 32.
  AskUpTo(k + kReadAhead);
  std::shared_ptr<PairListing> pair = std::move(m_ahead[k]);
  if (pair) m_readAhead.Await(pair);
  return pair;
}

void SubfolderReads::AskUpTo(std::size_t end) {
  // Merges two lists in name order. With a, b and d offered and b and c wanted, a is cancelled, b
  // is reused, c gets a new pair and d stays for later names.
  for (; m_asked < std::min(end, m_subfolders.size()); ++m_asked) {
    const Subfolder& sub = m_subfolders[m_asked];
    if (!sub.wanted) continue;
    // Pairs a reader went on to read that the walk does not want are given up on the way.
    for (; m_nextOffered < m_offered.size() && m_offered[m_nextOffered]->name < sub.name; ++m_nextOffered) {
      m_offered[m_nextOffered]->Cancel();
    }
    // A pair of the right name but another destination is not reused; it is cancelled when a later
    // name passes it or by the destructor.
    if (m_nextOffered < m_offered.size() && m_offered[m_nextOffered]->name == sub.name &&
        m_offered[m_nextOffered]->hasDest == sub.hasDest &&
        m_offered[m_nextOffered]->destName == sub.destName) {
      m_ahead[m_asked] = std::move(m_offered[m_nextOffered++]);
      continue;
    }
    std::shared_ptr<PairListing> pair =
        NewPair(FolderTree::Join(m_sourcePath, sub.name), sub.name, sub.hasDest, m_destPath, sub.destName);
    m_ahead[m_asked] = pair;
    m_readAhead.Add(std::move(pair));
  }
}
