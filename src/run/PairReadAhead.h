// The listings of folder pairs (a source folder and the destination folder in its place) read
// ahead of the plan's walk on a few threads, in the order the walk comes to them, so that the walk
// mostly finds a pair read when it gets there. Internal to the run layer: the walk in
// MirrorPlan.cpp is its only user.
//
// Threads: the walk's thread makes a PairReadAhead, asks for pairs (through SubfolderReads), waits
// for them and closes it; its threads read the pairs queued and go on to queue the subfolder pairs
// of what they read. What a PairListing is to read is written once, by the thread that makes it,
// before the pair is queued or handed out; what was read is written by the one thread that takes
// the pair (a reader, or the walk's own thread when no reader has started on it) and read by the
// walk's thread only after `ready`, which orders the two. `taken` is the one field threads race
// for. A pair may go on any thread.
//
// Ownership: the PairReadAhead owns its threads and everything they touch besides the two trees
// and the `leftAlone` test it is given, which must outlive it; its destructor ends the threads, so
// nothing else needs to happen first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FolderListing.h"

class FolderTree;

// The listings of one folder pair. The reader opens both folders from their trees' roots by their
// relative paths (never through a link), reads them and closes them again, so that no descriptor
// is held for a pair waiting its turn.
struct PairListing {
  // What to read: the relative paths of the two folders; the destination's only with `hasDest`.
  std::string sourcePath;
  std::string destPath;
  std::string name;      // the source folder's own name
  std::string destName;  // the destination folder's own name
  bool hasDest = false;
  // What was read.
  int sourceOpenError = 0;
  int sourceReadError = 0;
  bool destOpened = false;
  int destOpenError = 0;
  bool destRead = false;  // opened and read to the end, every entry looked at
  FolderListing source;
  FolderListing dest;
  // The subfolder pairs the reader went on to read ahead, in source name order.
  std::vector<std::shared_ptr<PairListing>> children;
  // Taken by whoever reads the pair: a reader, or the walk itself when it comes to a pair that no
  // reader has started yet (it never waits behind pairs queued after the one it needs).
  std::atomic<bool> taken{false};
  std::promise<void> done;
  std::future<void> ready = done.get_future();
  // The count of pairs read ahead beyond the walk's own asking, given back when the pair goes.
  std::shared_ptr<std::atomic<int>> counted;

  PairListing() = default;
  PairListing(const PairListing&) = delete;
  PairListing& operator=(const PairListing&) = delete;
  ~PairListing() {
    if (counted) counted->fetch_sub(1, std::memory_order_relaxed);
  }
  // Makes sure no reader starts on the pair any more; true when nobody had.
  bool Cancel() {
    if (taken.exchange(true)) return false;
    done.set_value();
    return true;
  }
};

// How many subfolder pairs of one folder the walk asks to be read ahead of the one being planned,
// and how many pairs the readers may read ahead on their own beyond that.
inline constexpr std::size_t kReadAhead = 32;
inline constexpr int kReadOnTheirOwn = 4096;

// Whether the walk comes to the folder at the relative path `a` before the one at `b`: it takes
// subfolders in the order of their name bytes, each with everything below it before the next, so
// paths compare folder by folder, a separator before any byte of a name.
bool WalkedBefore(std::string_view a, std::string_view b);

// The folder pairs waiting to be read ahead, and the threads that read them: the pair the walk
// will come to first is always read first, so the readers work in the walk's own order, just
// ahead of it, wherever the pairs came from. A reader that has read a pair goes on to queue the
// subfolder pairs it finds there, as far as kReadOnTheirOwn allows, so that the readers keep ahead
// of the walk in trees of any shape.
class PairReadAhead {
 public:
  // Whether the walk leaves alone the source folder at this relative path (it is never read
  // ahead). Called on the readers' threads.
  using LeftAlone = std::function<bool(const std::string& path)>;

  // `threads` readers over the two trees. `subFolder` is the pattern's switch: files are listed
  // with their size and time, and source folders the destination lacks are read ahead too.
  PairReadAhead(const FolderTree& source, const FolderTree& destination, bool subFolder, LeftAlone leftAlone,
                int threads);
  PairReadAhead(const PairReadAhead&) = delete;
  PairReadAhead& operator=(const PairReadAhead&) = delete;
  ~PairReadAhead() { Close(); }

  // Queues `pair` behind the pairs the walk comes to before it. Any thread.
  void Add(std::shared_ptr<PairListing> pair);
  // Reads `pair` on the calling thread unless a reader has taken it, then waits until it is read.
  // Walk's thread.
  void Await(const std::shared_ptr<PairListing>& pair);
  // Ends the reading: waits for the pairs being read, reads no other; pairs still waiting, or
  // queued from now on, are dropped unread (nobody waits for them once the walk has ended).
  // Walk's thread; again is harmless.
  void Close();

 private:
  static bool Later(const std::shared_ptr<PairListing>& a, const std::shared_ptr<PairListing>& b) {
    return WalkedBefore(b->sourcePath, a->sourcePath);
  }
  void Work();
  // Reads `pair` unless someone else has taken it, then queues the subfolder pairs it holds; marks
  // it done.
  void Read(const std::shared_ptr<PairListing>& pair);
  // The subfolder pairs of `pair` that the walk will most likely descend into: each source folder
  // the walk does not leave alone, with the destination folder of exactly its name.
  void ReadChildrenAhead(PairListing& pair);

  // Declared before the threads: what the readers use lives until they have ended.
  const FolderTree& m_source;
  const FolderTree& m_destination;
  const bool m_subFolder;
  // Threads that may look at one large folder's entries at once: a folder of many entries is
  // looked at on as many threads as read folders.
  const int m_lookers;
  const LeftAlone m_leftAlone;
  // Pairs the readers read ahead on their own, not yet gone; shared with those pairs.
  const std::shared_ptr<std::atomic<int>> m_outstanding = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> m_cancel{false};  // set at Close: readers read nothing more
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::shared_ptr<PairListing>> m_waiting;  // a heap: the first in walk order on top
  int m_idle = 0;
  bool m_closing = false;
  std::vector<std::thread> m_threads;
};

// The subfolder pairs of one folder pair that the walk will descend into, in source name order,
// asked to be read a few at a time just before the walk comes to them: a pair a reader already
// went on to read ahead when it is the one wanted, a new pair otherwise. Lives on the walk's
// thread for as long as the walk is in that folder pair; what it has not handed out when it goes
// is given up, so no reader starts on it any more.
class SubfolderReads {
 public:
  // One subfolder of the source folder, as the walk will take it: `wanted` when the walk descends
  // into it, with the destination folder in its place (`hasDest`) by that folder's own spelling.
  struct Subfolder {
    bool wanted = false;
    std::string_view name;
    bool hasDest = false;
    std::string_view destName;
  };

  // The subfolders of the pair at `sourcePath` and `destPath`; `offered` are the pairs the reader
  // of this one went on to read, in name order. The views in `subfolders` must outlive the object.
  SubfolderReads(PairReadAhead& readAhead, std::string sourcePath, std::string destPath,
                 std::vector<std::shared_ptr<PairListing>> offered, std::vector<Subfolder> subfolders);
  SubfolderReads(const SubfolderReads&) = delete;
  SubfolderReads& operator=(const SubfolderReads&) = delete;
  ~SubfolderReads();

  // The pair of subfolder `k`, read, after asking for the kReadAhead subfolders after it; nullptr
  // when the walk does not descend into it. Each `k` once, in increasing order.
  std::shared_ptr<PairListing> Take(std::size_t k);

 private:
  void AskUpTo(std::size_t end);

  PairReadAhead& m_readAhead;
  const std::string m_sourcePath;
  const std::string m_destPath;
  std::vector<std::shared_ptr<PairListing>> m_offered;
  std::size_t m_nextOffered = 0;
  const std::vector<Subfolder> m_subfolders;
  std::vector<std::shared_ptr<PairListing>> m_ahead;  // by subfolder, asked for and not yet taken
  std::size_t m_asked = 0;                            // subfolders looked at for asking
};
