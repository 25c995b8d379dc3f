#include "MirrorPlan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Common.h"
#include "DRAVU_FileSystem.h"
#include "DateTime.h"
#include "ExcludeRules.h"
#include "FolderListing.h"
#include "FolderTree.h"
#include "NativeText.h"
#include "UniqueFd.h"

namespace {

using Kind = FolderListing::Kind;

constexpr std::uint64_t kLargeFile = 1 << 20;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsFileKind(Kind kind) { return kind == Kind::File || kind == Kind::Link; }

// True when two names differ in letter case alone.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return NativeText::FromNative(a.data(), a.size())
             .compare(NativeText::FromNative(b.data(), b.size()), Qt::CaseInsensitive) == 0;
}

// The key under which names that differ in letter case alone meet: the name itself when it has
// neither capitals nor bytes beyond ASCII (the usual case costs no conversion).
std::string FoldKey(std::string_view name) {
  bool plain = true;
  for (const char c : name) {
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(name);
  return NativeText::ToNative(NativeText::FromNative(name.data(), name.size()).toCaseFolded()).toStdString();
}

// Size and time decide whether a file changed: the time to within the three seconds the
// comparison allows.
bool SameFile(const FolderListing::Entry& s, const FolderListing::Entry& d) {
  if (s.size != d.size) return false;
  if (s.mtimeSeconds == d.mtimeSeconds) return true;
  return Common::IsSameTime(DateTimes::FromUnixSeconds(s.mtimeSeconds), DateTimes::FromUnixSeconds(d.mtimeSeconds));
}

// A folder of one of the trees as the walk holds it: open already, or known by its relative path
// and opened from the tree's root (never through a link) the first time the walk needs a
// descriptor for it. A folder pair read ahead is mostly never opened on the walk's thread: only a
// probe of a name, a leftover to remove, a surplus folder or a subfolder not read ahead asks for it.
class WalkFolder {
 public:
  WalkFolder() = default;  // no folder
  explicit WalkFolder(UniqueFd fd) : m_fd(std::move(fd)) {}
  WalkFolder(const FolderTree& tree, std::string path) : m_tree(&tree), m_path(std::move(path)), m_opened(false) {}

  // The folder's descriptor; -1 when there is no folder or it cannot be opened.
  int Fd() {
    if (!m_opened) {
      m_opened = true;
      m_fd = m_tree->OpenFolder(m_path);
    }
    return m_fd.Get();
  }

 private:
  const FolderTree* m_tree = nullptr;
  std::string m_path;
  UniqueFd m_fd;
  bool m_opened = true;
};

// The listings of one folder pair, read ahead on a worker thread while the walk plans the folders
// before it. The worker opens both folders from their trees' roots by their relative paths (never
// through a link), reads them and closes them again, so that no descriptor is held for a pair
// waiting its turn. A worker that has read a pair goes on to read ahead the subfolder pairs it
// finds there, as far as a bound on the pairs waiting allows, so that the workers keep ahead of
// the walk in trees of any shape.
struct PairListing {
  // What to read: the relative paths of the two folders; the destination's only with `hasDest`.
  std::string sourcePath;
  std::string destPath;
  std::string name;      // the source folder's own name
  std::string destName;  // the destination folder's own name
  bool hasDest = false;
  bool details = false;
  // What was read.
  int sourceOpenError = 0;
  int sourceReadError = 0;
  bool destOpened = false;
  int destOpenError = 0;
  bool destRead = false;  // opened and read to the end, every entry looked at
  FolderListing source;
  FolderListing dest;
  // The subfolder pairs a worker went on to read ahead, in source name order.
  std::vector<std::shared_ptr<PairListing>> children;
  // Taken by whoever reads the pair: a worker, or the walk itself when it comes to a pair that no
  // worker has started yet (it never waits behind pairs queued after the one it needs).
  std::atomic<bool> taken{false};
  std::promise<void> done;
  std::future<void> ready = done.get_future();
  // The count of pairs read ahead beyond the walk's own asking, given back when the pair goes.
  std::atomic<int>* counted = nullptr;

  PairListing() = default;
  PairListing(const PairListing&) = delete;
  PairListing& operator=(const PairListing&) = delete;
  ~PairListing() {
    if (counted != nullptr) counted->fetch_sub(1, std::memory_order_relaxed);
  }
  // Makes sure no worker starts on the pair any more; true when nobody had.
  bool Cancel() {
    if (taken.exchange(true)) return false;
    done.set_value();
    return true;
  }
};

// How many subfolder pairs of one folder the walk asks to be read ahead of the one being planned,
// and how many pairs the workers may read ahead on their own beyond that.
constexpr std::size_t kReadAhead = 32;
constexpr int kReadOnTheirOwn = 4096;

// Whether the walk comes to the folder at the relative path `a` before the one at `b`: it takes
// subfolders in the order of their name bytes, each with everything below it before the next, so
// paths compare folder by folder, a separator before any byte of a name.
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

// The folder pairs waiting to be read ahead, and the threads that read them: the pair the walk
// will come to first is always read first, so the readers work in the walk's own order, just
// ahead of it, wherever the pairs came from.
class ReadAhead {
 public:
  using Reader = std::function<void(const std::shared_ptr<PairListing>&)>;
  ReadAhead(int threads, Reader read) : m_read(std::move(read)) {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Close(); }

  // Waits for the pairs being read, reads no other; pairs still waiting, or added from now on,
  // are dropped unread (nobody waits for them once the walk has ended).
  void Close() {
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
    }
    m_ready.notify_all();
    for (std::thread& thread : m_threads) {
      if (thread.joinable()) thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
  }

  void Add(std::shared_ptr<PairListing> pair) {
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      m_waiting.push_back(std::move(pair));
      std::push_heap(m_waiting.begin(), m_waiting.end(), &Later);
      wake = m_idle > 0;
    }
    if (wake) m_ready.notify_one();
  }

 private:
  static bool Later(const std::shared_ptr<PairListing>& a, const std::shared_ptr<PairListing>& b) {
    return WalkedBefore(b->sourcePath, a->sourcePath);
  }

  void Work() {
    std::unique_lock lock(m_mutex);
    while (true) {
      ++m_idle;
      m_ready.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
      --m_idle;
      if (m_closing) return;
      std::pop_heap(m_waiting.begin(), m_waiting.end(), &Later);
      std::shared_ptr<PairListing> pair = std::move(m_waiting.back());
      m_waiting.pop_back();
      lock.unlock();
      // A pair the walk has taken or given up meanwhile is passed over.
      m_read(pair);
      pair.reset();
      lock.lock();
    }
  }

  Reader m_read;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::shared_ptr<PairListing>> m_waiting;  // a heap: the first in walk order on top
  int m_idle = 0;
  bool m_closing = false;
  std::vector<std::thread> m_threads;
};

class Walk {
 public:
  Walk(const FolderTree& source, const FolderTree& destination, const WalkOptions& options, MirrorPlan& plan,
       const std::function<bool()>& keepGoing)
      : m_source(source), m_destination(destination), m_options(options), m_plan(plan), m_keepGoing(keepGoing) {
    if (options.threads > 1) {
      m_readAhead = std::make_unique<ReadAhead>(options.threads,
                                                [this](const std::shared_ptr<PairListing>& pair) { ReadPair(pair); });
    }
  }
  ~Walk() {
    m_cancel.store(true);
    // A reader may still be adding the subfolder pairs of the one it has read: it finds the
    // readers there until they have all ended.
    if (m_readAhead) m_readAhead->Close();
  }

  bool Run() {
    UniqueFd s = m_source.OpenFolder({});
    if (!s.Valid()) {
      m_plan.unreadable.append(m_source.Root());
      return true;
    }
    WalkFolder source(std::move(s));
    UniqueFd d = m_destination.OpenFolder({});
    if (!d.Valid()) {
      m_plan.destinationUnreadable.append(m_destination.Root());
      return true;
    }
    WalkFolder destination(std::move(d));
    Pair(source, destination, 0, true);
    return !m_stopped;
  }

 private:
  // Reads `pair` unless someone else has taken it, then the subfolder pairs it holds, ahead (on
  // a worker thread, or the walk's own); the reader marks it done.
  void ReadPair(const std::shared_ptr<PairListing>& pair) {
    if (pair->taken.exchange(true)) return;
    if (!m_cancel.load(std::memory_order_relaxed)) {
      thread_local FolderReadBuffer buffer = MakeFolderReadBuffer();
      UniqueFd s = m_source.OpenFolder(pair->sourcePath);
      if (!s.Valid()) {
        pair->sourceOpenError = errno;
      } else {
        pair->sourceReadError = ReadFolder(s.Get(), pair->details, buffer, pair->source);
      }
      if (pair->hasDest && s.Valid()) {
        UniqueFd d = m_destination.OpenFolder(pair->destPath);
        pair->destOpened = d.Valid();
        if (!d.Valid()) pair->destOpenError = errno;
        pair->destRead = d.Valid() && ReadFolder(d.Get(), pair->details, buffer, pair->dest) == 0 &&
                         pair->dest.statError == 0;
      }
      if (s.Valid()) ReadChildrenAhead(*pair);
    }
    pair->done.set_value();
  }

  // The subfolder pairs of `pair` that the walk will most likely descend into: each source
  // folder the walk does not leave alone, with the destination folder of exactly its name.
  void ReadChildrenAhead(PairListing& pair) {
    for (const FolderListing::Entry& e : pair.source.entries) {
      if (e.kind != Kind::Folder) continue;
      if (m_cancel.load(std::memory_order_relaxed)) return;
      if (m_outstanding.load(std::memory_order_relaxed) >= kReadOnTheirOwn) return;
      const std::string_view name = pair.source.View(e);
      std::string path = FolderTree::Join(pair.sourcePath, name);
      if (LeftAlone(path, true)) continue;
      const FolderListing::Entry* de = pair.destRead ? pair.dest.Find(name) : nullptr;
      const bool hasDest = de != nullptr && de->kind == Kind::Folder;
      if (!m_options.subFolder && !hasDest) continue;
      auto child = std::make_shared<PairListing>();
      child->sourcePath = std::move(path);
      child->name = std::string(name);
      if (hasDest) {
        child->hasDest = true;
        child->destName = child->name;
        child->destPath = FolderTree::Join(pair.destPath, name);
      }
      child->details = m_options.subFolder;
      m_outstanding.fetch_add(1, std::memory_order_relaxed);
      child->counted = &m_outstanding;
      pair.children.push_back(child);
      m_readAhead->Add(child);
    }
  }

  // The source entry `i` resolved to this destination entry, or stays unmatched (kNone).
  struct Match {
    std::size_t dest = kNone;
    bool exact = false;
    bool collision = false;  // resolved to a destination entry another source entry holds
  };

  std::uint32_t AddName(std::string_view name) {
    const auto offset = static_cast<std::uint32_t>(m_plan.names.size());
    m_plan.names.append(name);
    m_plan.names.push_back('\0');
    return offset;
  }

  // A folder of the plan below `parent`; `inDestination` tells whether the destination has it.
  std::uint32_t AddFolder(std::uint32_t parent, std::string_view name, bool inDestination) {
    m_plan.folders.push_back(FolderTree::Join(m_plan.folders[parent], name));
    const auto folder = static_cast<std::uint32_t>(m_plan.folders.size() - 1);
    m_plan.existingDestination.push_back(inDestination ? folder : m_plan.existingDestination[parent]);
    return folder;
  }

  MirrorPlan::Item MakeItem(std::uint32_t folder, std::string_view name, MirrorPlan::Action action) {
    MirrorPlan::Item item;
    item.folder = folder;
    item.name = AddName(name);
    item.length = static_cast<std::uint32_t>(name.size());
    item.action = action;
    item.ordinal = m_plan.sourceFiles;
    return item;
  }

  void AddEntry(std::vector<MirrorPlan::Entry>& list, std::uint32_t folder, std::string_view name) {
    list.push_back({folder, AddName(name), static_cast<std::uint32_t>(name.size())});
  }

  void Unreadable(std::uint32_t folder) { m_plan.unreadable.append(m_source.FullPath(m_plan.folders[folder])); }
  // A destination folder (the relative path `path`) whose entries are not known: it could not be
  // entered, or not listed to the end.
  void DestinationUnreadable(std::string_view path) {
    const QString full = m_destination.FullPath(path);
    if (!m_plan.destinationUnreadable.contains(full)) m_plan.destinationUnreadable.append(full);
  }

  // Whether the surplus phases remove the destination entry of kind `destKind` that stands where
  // the source has an entry of kind `sourceKind` (kNone: nothing) at this depth.
  bool IsSurplus(Kind destKind, const Kind* sourceKind, bool root) const {
    if (!m_options.fileDelete) return false;
    if (destKind == Kind::Other) return false;
    if (destKind == Kind::Folder) return sourceKind == nullptr || *sourceKind != Kind::Folder;
    if (!m_options.subFolder && !root) return false;
    return sourceKind == nullptr || *sourceKind == Kind::Folder;
  }

  // The source folder `s` and its destination folder `d` (none when the destination has no such
  // folder), known as `folder` in the plan. `read`, when given, holds the two folders' listings as
  // read ahead; without it both folders are open. False, with nothing planned, when the walk has
  // been stopped or the destination folder's entries are not known (it could not be listed to the
  // end, or a name in it not looked up): nothing in it is then copied, deleted or re-timed.
  bool Pair(WalkFolder& s, WalkFolder& d, std::uint32_t folder, bool root, bool deferred = false,
            PairListing* read = nullptr) {
    if (m_stopped || !m_keepGoing()) {
      m_stopped = true;
      return false;
    }
    const bool compareFiles = root || m_options.subFolder;
    FolderListing ownSource;
    FolderListing ownDest;
    FolderListing& src = read != nullptr ? read->source : ownSource;
    FolderListing& dst = read != nullptr ? read->dest : ownDest;
    const std::string_view destPath = read != nullptr ? std::string_view(read->destPath) : m_plan.folders[folder];
    if (read != nullptr) {
      if (read->sourceReadError != 0 || src.statError != 0) Unreadable(folder);
      if (read->destOpened && !read->destRead) {
        DestinationUnreadable(destPath);
        return false;
      }
    } else {
      if (ReadFolder(s.Fd(), compareFiles, m_buffer, src) != 0 || src.statError != 0) Unreadable(folder);
      if (d.Fd() >= 0 && (ReadFolder(d.Fd(), compareFiles, m_buffer, dst) != 0 || dst.statError != 0)) {
        DestinationUnreadable(destPath);
        return false;
      }
    }
    // What the walk leaves alone goes from both listings here, however they were read, so that
    // the plan is the same on any number of threads.
    LeaveOut(src, folder);
    LeaveOut(dst, folder);

    // Exact names first, then names the destination resolves although it lists them otherwise.
    std::vector<Match> matches(src.entries.size());
    std::vector<bool> claimed(dst.entries.size(), false);
    for (std::size_t i = 0, j = 0; i < src.entries.size() && j < dst.entries.size();) {
      const int order = src.View(src.entries[i]).compare(dst.View(dst.entries[j]));
      if (order == 0) {
        matches[i] = {j, true, false};
        claimed[j] = true;
        ++i;
        ++j;
      } else if (order < 0) {
        ++i;
      } else {
        ++j;
      }
    }
    if (!dst.entries.empty() && !ResolveOtherSpellings(d, src, dst, matches, claimed)) {
      DestinationUnreadable(destPath);
      return false;
    }

    // Names of the folder that differ from another in letter case alone: copies check at copy time.
    std::vector<std::size_t> sibling(src.entries.size(), kNone);
    MarkFoldSiblings(src, matches, sibling);

    // Files of this folder, in source order.
    if (compareFiles) {
      for (std::size_t i = 0; i < src.entries.size(); ++i) {
        const FolderListing::Entry& e = src.entries[i];
        if (!IsFileKind(e.kind)) continue;
        ++m_plan.sourceFiles;
        PlanFile(folder, src, i, dst, matches[i], sibling[i], root, deferred);
      }
    }

    // The source entry holding each destination entry.
    std::vector<std::size_t> holder(dst.entries.size(), kNone);
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (matches[i].dest != kNone && !matches[i].collision) holder[matches[i].dest] = i;
    }
    const auto sourceKindOf = [&](std::size_t j) -> const Kind* {
      return holder[j] == kNone ? nullptr : &src.entries[holder[j]].kind;
    };

    // Surplus files of this folder, in destination order; leftovers of interrupted copies go.
    for (std::size_t j = 0; j < dst.entries.size(); ++j) {
      const FolderListing::Entry& e = dst.entries[j];
      if (!IsFileKind(e.kind)) continue;
      if (!claimed[j] && DRAVU_FileSystem::IsLeftoverName(dst.View(e))) {
        if (!m_options.dryRun && d.Fd() >= 0 && DRAVU_FileSystem::RemoveLeftoverIn(d.Fd(), dst.View(e))) {
          ++m_plan.removedLeftovers;
        }
        continue;
      }
      if (IsSurplus(e.kind, sourceKindOf(j), root)) AddEntry(m_plan.surplusFiles, folder, dst.View(e));
    }

    // Subfolders in name order: each source folder with what the destination has in its place,
    // and the destination folders no source folder holds.
    std::vector<std::size_t> sourceFolders;
    for (std::size_t i = 0; i < src.entries.size(); ++i) {
      if (src.entries[i].kind == Kind::Folder) sourceFolders.push_back(i);
    }
    std::vector<std::size_t> destFolders;
    for (std::size_t j = 0; j < dst.entries.size(); ++j) {
      const Kind* kind = sourceKindOf(j);
      if (dst.entries[j].kind == Kind::Folder && (kind == nullptr || *kind != Kind::Folder)) destFolders.push_back(j);
    }
    // The subfolder pairs the walk will descend into are read ahead, a few at a time: those a
    // worker already went on to read when they are the ones the walk wants, new ones otherwise.
    std::vector<std::shared_ptr<PairListing>> ahead(sourceFolders.size());
    std::size_t submitted = 0;
    std::vector<std::shared_ptr<PairListing>> offered;
    if (read != nullptr) offered.swap(read->children);
    std::size_t nextOffered = 0;
    const std::string sourcePath = m_plan.folders[folder];  // a copy: the folder table grows
    const std::string destFolderPath = read != nullptr ? read->destPath : std::string();
    const auto readAhead = [&](std::size_t upTo) {
      if (m_options.threads <= 1) return;
      for (; submitted < std::min(upTo, sourceFolders.size()); ++submitted) {
        const std::size_t i = sourceFolders[submitted];
        const Match& match = matches[i];
        if (match.collision) continue;
        const FolderListing::Entry* de = match.dest == kNone ? nullptr : &dst.entries[match.dest];
        const bool destFolder = de != nullptr && de->kind == Kind::Folder;
        if (!m_options.subFolder && !destFolder) continue;
        const std::string_view name = src.View(src.entries[i]);
        const std::string_view destName = destFolder ? dst.View(*de) : std::string_view();
        for (; nextOffered < offered.size() && offered[nextOffered]->name < name; ++nextOffered) {
          offered[nextOffered]->Cancel();
        }
        if (nextOffered < offered.size() && offered[nextOffered]->name == name &&
            offered[nextOffered]->hasDest == destFolder && offered[nextOffered]->destName == destName) {
          ahead[submitted] = std::move(offered[nextOffered++]);
          continue;
        }
        auto pair = std::make_shared<PairListing>();
        pair->sourcePath = FolderTree::Join(sourcePath, name);
        pair->name = std::string(name);
        if (destFolder) {
          pair->hasDest = true;
          pair->destName = std::string(destName);
          pair->destPath = FolderTree::Join(destFolderPath, destName);
        }
        pair->details = m_options.subFolder;
        ahead[submitted] = pair;
        m_readAhead->Add(pair);
      }
    };
    std::size_t a = 0;
    std::size_t b = 0;
    while (!m_stopped && (a < sourceFolders.size() || b < destFolders.size())) {
      const bool takeSource =
          b == destFolders.size() ||
          (a < sourceFolders.size() &&
           src.View(src.entries[sourceFolders[a]]) <= dst.View(dst.entries[destFolders[b]]));
      if (takeSource) {
        readAhead(a + kReadAhead);
        const std::shared_ptr<PairListing> next = std::move(ahead[a]);
        const std::size_t i = sourceFolders[a++];
        if (next) {
          ReadPair(next);
          next->ready.wait();
        }
        ChildPair(s, d, folder, src, i, dst, matches[i], deferred, next.get());
        continue;
      }
      const std::size_t j = destFolders[b++];
      const FolderListing::Entry& de = dst.entries[j];
      if (!IsSurplus(de.kind, sourceKindOf(j), false)) continue;
      SurplusFolder(d.Fd(), folder, dst, de);
    }
    // A stopped walk leaves pairs read ahead unused; no worker starts on them any more.
    for (const std::shared_ptr<PairListing>& pending : ahead) {
      if (pending) pending->Cancel();
    }
    for (const std::shared_ptr<PairListing>& pending : offered) {
      if (pending) pending->Cancel();
    }
    return !m_stopped;
  }

  // The subfolder `i` of the source listing, with what the destination has in its place.
  void ChildPair(WalkFolder& s, WalkFolder& d, std::uint32_t folder, const FolderListing& src, std::size_t i,
                 const FolderListing& dst, const Match& match, bool deferred, PairListing* read) {
    const FolderListing::Entry& e = src.entries[i];
    const std::string_view name = src.View(e);
    if (match.collision) {
      if (m_options.subFolder) {
        MirrorPlan::Item item = MakeItem(folder, name, MirrorPlan::Action::Collision);
        item.ordinal = m_plan.sourceFiles + 1;
        const std::string_view other = dst.View(dst.entries[match.dest]);
        item.other = AddName(other);
        item.otherLength = static_cast<std::uint32_t>(other.size());
        m_plan.copies.push_back(item);
      }
      return;
    }
    const FolderListing::Entry* de = match.dest == kNone ? nullptr : &dst.entries[match.dest];
    WalkFolder destChild;
    bool hasDestChild = false;
    bool childDeferred = deferred;
    if (de != nullptr && de->kind == Kind::Folder) {
      int destError = 0;
      if (read != nullptr && read->sourceOpenError == 0) {
        hasDestChild = read->destOpened;
        if (hasDestChild) {
          destChild = WalkFolder(m_destination, read->destPath);
        } else {
          destError = read->destOpenError;
        }
      } else {
        destChild = WalkFolder(UniqueFd(OpenSubfolder(d.Fd(), dst.Name(*de))));
        hasDestChild = destChild.Fd() >= 0;
        if (!hasDestChild) destError = errno;
      }
      // A folder gone since the listing is made anew; one that cannot be entered for any other
      // reason (a link in its place now, no permission, no descriptor left) holds what is not known.
      if (!hasDestChild && destError != ENOENT) {
        DestinationUnreadable(FolderTree::Join(m_plan.folders[folder], dst.View(*de)));
        return;
      }
      if (!match.exact && m_options.subFolder) {
        MirrorPlan::Item item = MakeItem(folder, name, MirrorPlan::Action::Rename);
        item.ordinal = m_plan.sourceFiles + 1;
        item.other = AddName(dst.View(*de));
        item.otherLength = de->length;
        m_plan.copies.push_back(item);
      }
    } else if (de != nullptr && IsSurplus(de->kind, &e.kind, false)) {
      // A file or a link of the destination stands where the source has this folder: the copies
      // below wait until the surplus phases have removed it.
      childDeferred = true;
    }
    // Without subfolders only the folders themselves matter below the root, for the surplus
    // folders: a source-only folder has nothing to give then.
    if (!m_options.subFolder && !hasDestChild) return;
    const std::uint32_t child = AddFolder(folder, name, hasDestChild);
    WalkFolder sourceChild;
    int openError = 0;
    if (read != nullptr) {
      openError = read->sourceOpenError;
      sourceChild = WalkFolder(m_source, m_plan.folders[child]);
    } else {
      sourceChild = WalkFolder(UniqueFd(OpenSubfolder(s.Fd(), src.Name(e))));
      if (sourceChild.Fd() < 0) openError = errno;
    }
    if (openError != 0) {
      if (openError != ENOENT) Unreadable(child);
      return;
    }
    if (m_options.subFolder) m_plan.timedFolders.push_back(child);
    // A folder whose destination is not known is left as it is, its time included.
    if (!Pair(sourceChild, destChild, child, false, childDeferred, read) && !m_stopped && m_options.subFolder) {
      m_plan.timedFolders.pop_back();
    }
  }

  // Plans the source file `i` of `folder` against what the destination has under its name.
  void PlanFile(std::uint32_t folder, const FolderListing& src, std::size_t i, const FolderListing& dst,
                const Match& match, std::size_t sibling, bool root, bool deferred) {
    const FolderListing::Entry& e = src.entries[i];
    const std::string_view name = src.View(e);
    if (match.collision) {
      MirrorPlan::Item item = MakeItem(folder, name, MirrorPlan::Action::Collision);
      const std::string_view other = dst.View(dst.entries[match.dest]);
      item.other = AddName(other);
      item.otherLength = static_cast<std::uint32_t>(other.size());
      m_plan.copies.push_back(item);
      return;
    }
    const FolderListing::Entry* de = match.dest == kNone ? nullptr : &dst.entries[match.dest];
    MirrorPlan::Action action = MirrorPlan::Action::Add;
    bool wait = deferred;
    if (de != nullptr && de->kind == Kind::Folder) {
      // A folder in the file's place: it is surplus when deletions are on, and the copy waits.
      if (IsSurplus(de->kind, &e.kind, root)) wait = true;
    } else if (de != nullptr) {
      if (!m_options.overWrite || SameFile(e, *de)) {
        if (!match.exact && match.dest != kNone) {
          m_plan.copies.push_back(RenameItem(folder, name, dst.View(*de)));
        }
        return;
      }
      if (!match.exact && match.dest != kNone) m_plan.copies.push_back(RenameItem(folder, name, dst.View(*de)));
      action = MirrorPlan::Action::Update;
    }
    MirrorPlan::Item item = MakeItem(folder, name, action);
    if (sibling != kNone && action == MirrorPlan::Action::Add) {
      const std::string_view other = src.View(src.entries[sibling]);
      item.foldCheck = true;
      item.other = AddName(other);
      item.otherLength = static_cast<std::uint32_t>(other.size());
    }
    item.large = e.size >= kLargeFile;
    (wait ? m_plan.deferred : m_plan.copies).push_back(item);
  }

  MirrorPlan::Item RenameItem(std::uint32_t folder, std::string_view name, std::string_view destSpelling) {
    MirrorPlan::Item item = MakeItem(folder, name, MirrorPlan::Action::Rename);
    item.other = AddName(destSpelling);
    item.otherLength = static_cast<std::uint32_t>(destSpelling.size());
    return item;
  }

  // For each source entry without an exact destination name that the destination folder (open at
  // `d`) still resolves: a file system that ignores letter case names the same entry. That entry
  // is the source entry's own (to be renamed to the source's spelling), or, when another source
  // entry holds it already, a collision. False when a look-up failed for another reason than the
  // name not being there: what the folder holds is then not known.
  bool ResolveOtherSpellings(WalkFolder& d, const FolderListing& src, const FolderListing& dst,
                             std::vector<Match>& matches, std::vector<bool>& claimed) {
    const auto absent = [] { return errno == ENOENT || errno == ENOTDIR; };
    for (std::size_t i = 0; i < src.entries.size(); ++i) {
      if (matches[i].dest != kNone || src.entries[i].kind == Kind::Other) continue;
      if (d.Fd() < 0) return false;
      struct stat st;
      if (::fstatat(d.Fd(), src.Name(src.entries[i]), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (absent()) continue;
        return false;
      }
      const std::string_view name = src.View(src.entries[i]);
      for (std::size_t j = 0; j < dst.entries.size(); ++j) {
        const std::string_view other = dst.View(dst.entries[j]);
        if (other == name || !SameIgnoringCase(name, other)) continue;
        struct stat listed;
        if (::fstatat(d.Fd(), dst.Name(dst.entries[j]), &listed, AT_SYMLINK_NOFOLLOW) != 0) {
          if (absent()) continue;
          return false;
        }
        if (!IsSameEntry(st, listed)) continue;
        matches[i].dest = j;
        matches[i].collision = claimed[j];
        claimed[j] = true;
        break;
      }
    }
    return true;
  }

  // Gives each source entry that would be added beside another one differing from it in letter
  // case alone the index of that other one.
  static void MarkFoldSiblings(const FolderListing& src, const std::vector<Match>& matches,
                               std::vector<std::size_t>& sibling) {
    std::size_t adds = 0;
    for (std::size_t i = 0; i < src.entries.size(); ++i) {
      if (matches[i].dest == kNone && IsFileKind(src.entries[i].kind)) ++adds;
    }
    if (adds == 0 || src.entries.size() < 2) return;
    std::unordered_map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < src.entries.size(); ++i) {
      const auto [at, inserted] = first.emplace(FoldKey(src.View(src.entries[i])), i);
      if (inserted) continue;
      sibling[i] = at->second;
      if (sibling[at->second] == kNone) sibling[at->second] = i;
    }
  }

  // Takes out of `listing`, the folder `folder`, what the walk leaves alone: the excluded entries
  // and the kept path. True when anything was taken out.
  bool LeavesAnythingOut() const {
    return !m_options.keptPath.empty() || (m_options.exclude != nullptr && !m_options.exclude->IsEmpty());
  }
  bool LeaveOut(FolderListing& listing, std::uint32_t folder) const {
    if (!LeavesAnythingOut()) return false;
    const std::string& base = m_plan.folders[folder];
    const std::size_t before = listing.entries.size();
    std::erase_if(listing.entries, [&](const FolderListing::Entry& e) {
      return LeftAlone(FolderTree::Join(base, listing.View(e)), e.kind == Kind::Folder);
    });
    return listing.entries.size() != before;
  }
  // Whether the entry at the relative path `path` is one the walk leaves alone. Safe on any thread.
  bool LeftAlone(const std::string& path, bool isFolder) const {
    if (!m_options.keptPath.empty() && path == m_options.keptPath) return true;
    return m_options.exclude != nullptr && !m_options.exclude->IsEmpty() && m_options.exclude->Excludes(path, isFolder);
  }

  // The surplus folder `e` of the listing `dst` of the destination folder open at `d`, known as
  // `folder`: planned with what lies below it, unless it holds something the walk leaves alone.
  // True when it stays for that. Another file system mounted on it is never entered: the folder
  // stays planned, so that the deletion refuses it and says so, and the folders that hold it stay
  // (true), what else they hold surplus entry by entry.
  bool SurplusFolder(int d, std::uint32_t folder, const FolderListing& dst, const FolderListing::Entry& e) {
    const std::size_t at = m_plan.surplusFolders.size();
    AddEntry(m_plan.surplusFolders, folder, dst.View(e));
    if (IsMountPoint(d, dst.Name(e))) return true;
    UniqueFd child(OpenSubfolder(d, dst.Name(e)));
    if (!child.Valid()) {
      // Gone meanwhile, there is nothing to delete; what cannot be entered is not known, and stays.
      const int err = errno;
      m_plan.surplusFolders.erase(m_plan.surplusFolders.begin() + static_cast<std::ptrdiff_t>(at));
      if (err == ENOENT) return false;
      DestinationUnreadable(FolderTree::Join(m_plan.folders[folder], dst.View(e)));
      return true;
    }
    if (!DestinationOnly(child.Get(), AddFolder(folder, dst.View(e), true))) return false;
    m_plan.surplusFolders.erase(m_plan.surplusFolders.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }

  // A surplus folder open at `d`, known as `folder`: what lies below it goes with it. One that
  // holds something the walk leaves alone stays, and what else it holds is surplus entry by entry;
  // true then. One that cannot be listed to the end stays whole, reported.
  bool DestinationOnly(int d, std::uint32_t folder) {
    if (m_stopped || !m_keepGoing()) {
      m_stopped = true;
      return false;
    }
    FolderListing dst;
    if (ReadFolder(d, false, m_buffer, dst) != 0 || dst.statError != 0) {
      DestinationUnreadable(m_plan.folders[folder]);
      return true;
    }
    bool stays = LeaveOut(dst, folder);
    const std::size_t filesAt = m_plan.surplusFiles.size();
    // Without subfolders the files go with their folder; named at once only where an entry left
    // alone may keep the folder.
    const bool mayStay = LeavesAnythingOut();
    std::vector<MirrorPlan::Entry> looseFiles;
    long long looseCount = 0;
    for (const FolderListing::Entry& e : dst.entries) {
      if (!IsFileKind(e.kind)) continue;
      if (m_options.subFolder) {
        AddEntry(m_plan.surplusFiles, folder, dst.View(e));
      } else if (mayStay) {
        AddEntry(looseFiles, folder, dst.View(e));
      } else {
        ++looseCount;
      }
    }
    for (const FolderListing::Entry& e : dst.entries) {
      if (e.kind == Kind::Folder) stays = SurplusFolder(d, folder, dst, e) || stays;
    }
    if (!stays) {
      m_plan.filesInSurplusFolders += looseCount + static_cast<long long>(looseFiles.size());
    } else {
      // Staying for a mount point below it, a folder whose files were to go with it names them.
      if (looseCount > 0) {
        for (const FolderListing::Entry& e : dst.entries) {
          if (IsFileKind(e.kind)) AddEntry(looseFiles, folder, dst.View(e));
        }
      }
      m_plan.surplusFiles.insert(m_plan.surplusFiles.begin() + static_cast<std::ptrdiff_t>(filesAt),
                                 looseFiles.begin(), looseFiles.end());
    }
    return stays;
  }

  const FolderTree& m_source;
  const FolderTree& m_destination;
  const WalkOptions& m_options;
  MirrorPlan& m_plan;
  const std::function<bool()>& m_keepGoing;
  FolderReadBuffer m_buffer = MakeFolderReadBuffer();
  std::unique_ptr<ReadAhead> m_readAhead;  // none on one thread
  std::atomic<int> m_outstanding{0};  // pairs the workers read ahead on their own, not yet gone
  std::atomic<bool> m_cancel{false};  // set when the walk ends: workers read nothing more
  bool m_stopped = false;
};

}  // namespace

QString MirrorPlan::LogPath(std::uint32_t folder, std::string_view name) const {
  const std::string path = FolderTree::Join(folders[folder], name);
  return NativeText::FromNative(path.data(), path.size());
}

bool BuildMirrorPlan(const FolderTree& source, const FolderTree& destination, const WalkOptions& options,
                     MirrorPlan& plan, const std::function<bool()>& keepGoing) {
  Walk walk(source, destination, options, plan, keepGoing);
  return walk.Run();
}
