#include "MirrorPlan.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "Common.h"
#include "DRAVU_FileSystem.h"
#include "DateTime.h"
#include "ExcludeRules.h"
#include "FolderListing.h"
#include "FolderMatch.h"
#include "FolderTree.h"
#include "NativeText.h"
#include "PairReadAhead.h"
#include "UniqueFd.h"

namespace {

using Kind = FolderListing::Kind;

constexpr std::uint64_t kLargeFile = 1 << 20;
constexpr std::size_t kNone = FolderMatch::kNone;

// Size and time decide whether a file changed: the time to within the three seconds the
// comparison allows.
bool SameFile(const FolderListing::Entry& s, const FolderListing::Entry& d) {
  if (s.size != d.size) return false;
  if (s.mtimeSeconds == d.mtimeSeconds) return true;
  return Common::IsSameTime(DateTimes::FromUnixSeconds(s.mtimeSeconds),
                            DateTimes::FromUnixSeconds(d.mtimeSeconds));
}

// Whether the walk leaves anything alone: an exclusion list, or a kept path.
bool LeavesAnythingOut(const WalkOptions& options) {
  return !options.keptPath.empty() || (options.exclude != nullptr && !options.exclude->IsEmpty());
}

// Whether the entry at the relative path `path` is one the walk leaves alone. Safe on any thread.
bool LeftAlone(const WalkOptions& options, const std::string& path, bool isFolder) {
  if (!options.keptPath.empty() && path == options.keptPath) return true;
  return options.exclude != nullptr && !options.exclude->IsEmpty() &&
         options.exclude->Excludes(path, isFolder);
}

// A folder of one of the trees as the walk holds it, known by its relative path: open already, or
// opened from the tree's root (never through a link) the first time the walk needs a descriptor
// for it. A folder pair read ahead is mostly never opened on the walk's thread: only a probe of a
// name, a leftover to remove, a surplus folder or a subfolder not read ahead asks for it. A folder
// far above the one the walk is in lets its descriptor go (Release) and is opened again the same
// way when the walk comes back to it.
class WalkFolder {
 public:
  WalkFolder() = default;  // no folder
  // The folder at `path` of `tree`, opened as `fd` (invalid: it could not be opened).
  WalkFolder(const FolderTree& tree, std::string path, UniqueFd fd)
      : m_tree(&tree), m_path(std::move(path)), m_fd(std::move(fd)) {}
  // The same, opened when it is first needed.
  WalkFolder(const FolderTree& tree, std::string path)
      : m_tree(&tree), m_path(std::move(path)), m_opened(false) {}

  // The folder's descriptor; -1 when there is no folder or it cannot be opened.
  int Fd() {
    if (!m_opened) {
      m_opened = true;
      m_fd = m_tree->OpenFolder(m_path);
    }
    return m_fd.Get();
  }
  // Closes the folder's descriptor, to be opened again by its path when it is next needed.
  void Release() {
    if (!m_fd.Valid()) return;
    m_fd.Reset();
    m_opened = false;
  }
  const std::string& Path() const { return m_path; }

 private:
  const FolderTree* m_tree = nullptr;
  std::string m_path;
  UniqueFd m_fd;
  bool m_opened = true;
};

class Walk {
 public:
  Walk(const FolderTree& source, const FolderTree& destination, const WalkOptions& options, MirrorPlan& plan,
       const std::function<bool()>& keepGoing)
      : m_source(source),
        m_destination(destination),
        m_options(options),
        m_plan(plan),
        m_keepGoing(keepGoing) {
    if (options.threads > 1) {
      m_readAhead = std::make_unique<PairReadAhead>(
          source, destination, options.subFolder,
          [&options](const std::string& path) { return LeftAlone(options, path, true); }, options.threads);
    }
  }

  bool Run() {
    UniqueFd s = m_source.OpenFolder({});
    if (!s.Valid()) {
      m_plan.unreadable.append(m_source.Root());
      return true;
    }
    WalkFolder source(m_source, {}, std::move(s));
    UniqueFd d = m_destination.OpenFolder({});
    if (!d.Valid()) {
      m_plan.destinationUnreadable.append(m_destination.Root());
      return true;
    }
    WalkFolder destination(m_destination, {}, std::move(d));
    Pair(source, destination, 0, true);
    return !m_stopped;
  }

 private:
  // How many of the levels the walk is in, the deepest, keep their folders open.
  static constexpr std::size_t kHeldLevels = 8;

  // The folders the walk is in for as long as the object lives, one level below the last: a
  // folder pair, or a surplus folder of the destination alone (either may be nullptr). Only the
  // deepest kHeldLevels levels keep their descriptors: a level above them lets its own go as the
  // walk goes deeper, and opens them again from the tree's root when the walk comes back and needs
  // them, so that a tree of any depth is walked on the same few descriptors (a low limit on open
  // files makes a deep tree's walk open some folders twice, no less exact).
  class Level {
   public:
    Level(Walk& walk, WalkFolder* source, WalkFolder* destination) : m_levels(walk.m_levels) {
      m_levels.push_back({source, destination});
      if (m_levels.size() <= kHeldLevels) return;
      const Folders& above = m_levels[m_levels.size() - 1 - kHeldLevels];
      if (above.source != nullptr) above.source->Release();
      if (above.destination != nullptr) above.destination->Release();
    }
    ~Level() { m_levels.pop_back(); }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    struct Folders {
      WalkFolder* source;
      WalkFolder* destination;
    };

   private:
    std::vector<Folders>& m_levels;
  };

  // One folder pair as the walk plans it: the two folders, their listings, and how their entries met.
  struct FolderPair {
    WalkFolder& s;  // the source folder
    WalkFolder& d;  // the destination folder in its place; none when the destination has no such folder
    std::uint32_t folder;  // in the plan
    bool root;
    bool deferred;      // the copies into it wait until the surplus phases have made room
    PairListing* read;  // the listings as read ahead, or nullptr: read here, both folders open
    FolderListing& src;
    FolderListing& dst;
    FolderMatch match;
  };

  // What the destination has in the place of a source subfolder, as the walk enters it.
  struct ChildDestination {
    WalkFolder folder;      // none when the destination has no folder there
    bool exists = false;    // the destination has that folder
    bool deferred = false;  // the copies below wait until the surplus phases have made room
  };

  // The files of a surplus folder that go with it without being planned themselves (subfolders
  // off): named where an entry left alone may keep the folder, counted otherwise.
  struct LooseFiles {
    std::vector<MirrorPlan::Entry> named;
    long long count = 0;
  };

  // True when the walk is to end: it was stopped, or `keepGoing` says so now (it is not asked again
  // once it has).
  bool Stopped() {
    if (!m_stopped && !m_keepGoing()) m_stopped = true;
    return m_stopped;
  }

  // The source folder `s` and its destination folder `d` (none when the destination has no such
  // folder), known as `folder` in the plan. `read`, when given, holds the two folders' listings as
  // read ahead; without it both folders are open. False, with nothing planned, when the walk has
  // been stopped or the destination folder's entries are not known (it could not be listed to the
  // end, or a name in it not looked up): nothing in it is then copied, deleted or re-timed.
  bool Pair(WalkFolder& s, WalkFolder& d, std::uint32_t folder, bool root, bool deferred = false,
            PairListing* read = nullptr) {
    if (Stopped()) return false;
    const Level level(*this, &s, &d);
    FolderListing ownSource;
    FolderListing ownDest;
    FolderListing& src = read != nullptr ? read->source : ownSource;
    FolderListing& dst = read != nullptr ? read->dest : ownDest;
    FolderPair pair{s, d, folder, root, deferred, read, src, dst, {}};
    if (!ReadListings(pair)) return false;
    // What the walk leaves alone goes from both listings here, however they were read, so that
    // the plan is the same on any number of threads.
    LeaveOut(pair.src, folder);
    LeaveOut(pair.dst, folder);
    if (!MatchEntries(pair)) return false;
    if (root || m_options.subFolder) PlanFiles(pair);
    PlanSurplusFiles(pair);
    WalkSubfolders(pair);
    return !m_stopped;
  }

  // The destination folder of the pair by its relative path, as failure texts name it.
  std::string_view DestPath(const FolderPair& pair) const {
    return pair.read != nullptr ? std::string_view(pair.read->destPath)
                                : std::string_view(m_plan.folders[pair.folder]);
  }

  // The pair's two listings: as a reader read them, or read here from the open folders. A source
  // folder not read to the end is reported and planned from what was read; a destination folder
  // not read to the end is reported, and false: nothing in it is planned.
  bool ReadListings(FolderPair& pair) {
    bool sourceRead = false;
    bool destRead = false;
    if (pair.read != nullptr) {
      sourceRead = pair.read->sourceReadError == 0 && pair.src.statError == 0;
      destRead = !pair.read->destOpened || pair.read->destRead;
    } else {
      const bool details = pair.root || m_options.subFolder;
      const auto readDestination = [&](FolderReadBuffer& buffer) {
        destRead =
            pair.d.Fd() < 0 || (ReadFolder(pair.d.Fd(), details, buffer, pair.dst, m_options.threads) == 0 &&
                                pair.dst.statError == 0);
      };
      // With threads to spare, the destination is read on another thread meanwhile: in a first
      // pair of many entries the reading of each folder (the kernel's, on one thread) takes longer
      // than looking at their entries on all of them. A thread that cannot be started (the limit
      // on processes) leaves the reading to this one.
      std::thread other;
      if (m_options.threads > 1 && pair.d.Fd() >= 0) {
        try {
          other = std::thread([&readDestination] {
            FolderReadBuffer buffer = MakeFolderReadBuffer();
            readDestination(buffer);
          });
        } catch (const std::system_error&) {
        }
      }
      sourceRead = ReadFolder(pair.s.Fd(), details, m_buffer, pair.src, m_options.threads) == 0 &&
                   pair.src.statError == 0;
      if (other.joinable()) {
        other.join();
      } else {
        readDestination(m_buffer);
      }
    }
    if (!sourceRead) Unreadable(pair.folder);
    if (destRead) return true;
    DestinationUnreadable(DestPath(pair));
    return false;
  }

  // Exact names first, then names the destination resolves although it lists them otherwise, and
  // the names of the source that differ from another in letter case alone. False, with the
  // destination folder reported, when a name could not be looked up there.
  bool MatchEntries(FolderPair& pair) {
    FolderLookupAt lookup([&d = pair.d] { return d.Fd(); });
    if (MatchFolder(pair.src, pair.dst, lookup, pair.match)) return true;
    DestinationUnreadable(DestPath(pair));
    return false;
  }

  // The destination entry the match resolved to, or nullptr.
  static const FolderListing::Entry* DestEntryOf(const FolderPair& pair, const FolderMatch::Match& match) {
    return match.dest == kNone ? nullptr : &pair.dst.entries[match.dest];
  }
  // The kind of the source entry holding the destination entry `j`, or nullptr when none does.
  static const Kind* SourceKindOf(const FolderPair& pair, std::size_t j) {
    const std::size_t holder = pair.match.holder[j];
    return holder == kNone ? nullptr : &pair.src.entries[holder].kind;
  }

  // A folder of many files the destination lacks: room in the plan for their copies at once,
  // where growing it by doubling would hold the old records and twice as many new ones meanwhile.
  void MakeRoomForAdds(const FolderPair& pair) {
    constexpr std::size_t kRoomFrom = 4096;
    std::size_t adds = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < pair.src.entries.size(); ++i) {
      const FolderListing::Entry& e = pair.src.entries[i];
      if (!IsFileKind(e.kind) || pair.match.matches[i].dest != kNone) continue;
      ++adds;
      bytes += e.length + 1;
    }
    if (adds < kRoomFrom) return;
    const auto grow = [](auto& container, std::size_t more) {
      if (container.capacity() - container.size() >= more) return;
      container.reserve(std::max(container.size() + more, 2 * container.capacity()));
    };
    grow(m_plan.copies, adds);
    grow(m_plan.names, bytes);
  }

  // The files of the pair, in source order: each counted, and planned against what the
  // destination has under its name.
  void PlanFiles(const FolderPair& pair) {
    MakeRoomForAdds(pair);
    for (std::size_t i = 0; i < pair.src.entries.size(); ++i) {
      if (!IsFileKind(pair.src.entries[i].kind)) continue;
      ++m_plan.sourceFiles;
      PlanFile(pair, i);
    }
  }

  // The source file `i`: a collision when another source name holds its place; else a rename when
  // the destination spells the file otherwise, and an add, or (overwriting) an update of a file
  // that differs. A copy waits for the surplus phases when the whole folder does, or when a folder
  // they remove stands in its place.
  void PlanFile(const FolderPair& pair, std::size_t i) {
    const FolderListing::Entry& e = pair.src.entries[i];
    const std::string_view name = pair.src.View(e);
    const FolderMatch::Match& match = pair.match.matches[i];
    const FolderListing::Entry* de = DestEntryOf(pair, match);
    if (match.collision) {
      m_plan.copies.push_back(
          ItemWithOther(pair.folder, name, MirrorPlan::Action::Collision, pair.dst.View(*de)));
      return;
    }
    MirrorPlan::Action action = MirrorPlan::Action::Add;
    bool wait = pair.deferred;
    bool folderInPlace = false;
    if (de != nullptr && de->kind == Kind::Folder) {
      // A folder in the file's place: it is surplus when deletions are on, and the copy waits;
      // otherwise it stays, and the add fails.
      if (IsSurplus(de->kind, &e.kind, pair.root)) {
        wait = true;
      } else {
        folderInPlace = true;
      }
    } else if (de != nullptr) {
      if (!match.exact) {
        m_plan.copies.push_back(
            ItemWithOther(pair.folder, name, MirrorPlan::Action::Rename, pair.dst.View(*de)));
      }
      if (!m_options.overWrite || SameFile(e, *de)) return;
      action = MirrorPlan::Action::Update;
    }
    const std::size_t sibling = pair.match.sibling[i];
    const bool foldCheck = sibling != kNone && action == MirrorPlan::Action::Add;
    MirrorPlan::Item item =
        foldCheck ? ItemWithOther(pair.folder, name, action, pair.src.View(pair.src.entries[sibling]))
                  : MakeItem(pair.folder, name, action);
    item.foldCheck = foldCheck;
    item.folderInPlace = folderInPlace;
    item.large = e.size >= kLargeFile;
    item.size = e.size;
    ++m_plan.filesToCopy;
    m_plan.bytesToCopy += item.size;
    (wait ? m_plan.deferred : m_plan.copies).push_back(item);
  }

  // The destination's files and links that no source file holds, in destination order, where the
  // switches make them surplus; leftovers of interrupted copies are removed instead (not in a dry
  // run) and never planned.
  void PlanSurplusFiles(FolderPair& pair) {
    for (std::size_t j = 0; j < pair.dst.entries.size(); ++j) {
      const FolderListing::Entry& e = pair.dst.entries[j];
      if (!IsFileKind(e.kind)) continue;
      if (!pair.match.claimed[j] && DRAVU_FileSystem::IsLeftoverName(pair.dst.View(e))) {
        if (!m_options.dryRun && pair.d.Fd() >= 0 &&
            DRAVU_FileSystem::RemoveLeftoverIn(pair.d.Fd(), pair.dst.View(e))) {
          ++m_plan.removedLeftovers;
        }
        continue;
      }
      ++m_plan.destinationFiles;
      if (IsSurplus(e.kind, SourceKindOf(pair, j), pair.root)) {
        AddEntry(m_plan.surplusFiles, pair.folder, pair.dst.View(e));
      }
    }
  }

  // The subfolders in name order: each source folder with what the destination has in its place,
  // and the destination folders no source folder holds. With readers, the subfolder pairs the walk
  // will descend into are read ahead, a few at a time.
  void WalkSubfolders(FolderPair& pair) {
    std::vector<std::size_t> sourceFolders;
    for (std::size_t i = 0; i < pair.src.entries.size(); ++i) {
      if (pair.src.entries[i].kind == Kind::Folder) sourceFolders.push_back(i);
    }
    std::vector<std::size_t> destFolders;
    for (std::size_t j = 0; j < pair.dst.entries.size(); ++j) {
      const Kind* kind = SourceKindOf(pair, j);
      if (pair.dst.entries[j].kind == Kind::Folder && (kind == nullptr || *kind != Kind::Folder)) {
        destFolders.push_back(j);
      }
    }
    std::optional<SubfolderReads> reads;
    if (m_readAhead) {
      std::vector<std::shared_ptr<PairListing>> offered;
      if (pair.read != nullptr) offered.swap(pair.read->children);
      reads.emplace(*m_readAhead, m_plan.folders[pair.folder],
                    pair.read != nullptr ? pair.read->destPath : std::string(), std::move(offered),
                    Subfolders(pair, sourceFolders));
    }
    std::size_t a = 0;
    std::size_t b = 0;
    while (!m_stopped && (a < sourceFolders.size() || b < destFolders.size())) {
      const bool takeSource =
          b == destFolders.size() ||
          (a < sourceFolders.size() && pair.src.View(pair.src.entries[sourceFolders[a]]) <=
                                           pair.dst.View(pair.dst.entries[destFolders[b]]));
      if (takeSource) {
        const std::shared_ptr<PairListing> next = reads ? reads->Take(a) : nullptr;
        ChildPair(pair, sourceFolders[a++], next.get());
        continue;
      }
      const std::size_t j = destFolders[b++];
      if (IsSurplus(pair.dst.entries[j].kind, SourceKindOf(pair, j), false)) {
        SurplusFolder(pair.d, pair.folder, pair.dst, pair.dst.entries[j]);
      }
    }
  }

  // The source subfolders `sourceFolders` of the pair as the walk takes them: it descends into
  // each but one that collides with another name, and, without subfolders, one the destination has
  // no folder for.
  std::vector<SubfolderReads::Subfolder> Subfolders(const FolderPair& pair,
                                                    const std::vector<std::size_t>& sourceFolders) const {
    std::vector<SubfolderReads::Subfolder> subfolders(sourceFolders.size());
    for (std::size_t k = 0; k < sourceFolders.size(); ++k) {
      const std::size_t i = sourceFolders[k];
      const FolderMatch::Match& match = pair.match.matches[i];
      if (match.collision) continue;
      const FolderListing::Entry* de = DestEntryOf(pair, match);
      const bool destFolder = de != nullptr && de->kind == Kind::Folder;
      if (!m_options.subFolder && !destFolder) continue;
      subfolders[k] = {true, pair.src.View(pair.src.entries[i]), destFolder,
                       destFolder ? pair.dst.View(*de) : std::string_view()};
    }
    return subfolders;
  }

  // The source subfolder `i` of the pair, with what the destination has in its place (`read`: the
  // two as read ahead). A collision is planned (subfolders on) and not entered; otherwise the two
  // folders are walked as a pair of their own, unless there is nothing to plan in them.
  void ChildPair(FolderPair& pair, std::size_t i, PairListing* read) {
    if (pair.match.matches[i].collision) {
      if (m_options.subFolder) PlanFolderItem(pair, i, MirrorPlan::Action::Collision);
      return;
    }
    ChildDestination dest;
    if (!EnterDestination(pair, i, read, dest)) return;
    // Without subfolders only the folders themselves matter below the root, for the surplus
    // folders: a source-only folder has nothing to give then.
    if (!m_options.subFolder && !dest.exists) return;
    const std::uint32_t child = AddFolder(pair.folder, pair.src.View(pair.src.entries[i]), dest.exists);
    WalkFolder source;
    if (!EnterSource(pair, i, child, read, source)) return;
    if (m_options.subFolder) m_plan.timedFolders.push_back(child);
    // A folder whose destination is not known is left as it is, its time included.
    if (!Pair(source, dest.folder, child, false, dest.deferred, read) && !m_stopped && m_options.subFolder) {
      m_plan.timedFolders.pop_back();
    }
  }

  // What the destination has in the place of the source subfolder `i`: its folder, entered here or
  // as read ahead, renamed to the source's spelling (subfolders on) when it is spelled otherwise;
  // or a file or a link that the surplus phases remove first, so that the copies below wait.
  // False, with that folder reported, when the destination has a folder there that cannot be
  // entered: nothing below it is planned.
  bool EnterDestination(FolderPair& pair, std::size_t i, const PairListing* read, ChildDestination& out) {
    const FolderMatch::Match& match = pair.match.matches[i];
    const FolderListing::Entry* de = DestEntryOf(pair, match);
    out.deferred = pair.deferred;
    if (de == nullptr) return true;
    if (de->kind != Kind::Folder) {
      if (IsSurplus(de->kind, &pair.src.entries[i].kind, false)) out.deferred = true;
      return true;
    }
    int destError = 0;
    if (read != nullptr && read->sourceOpenError == 0) {
      out.exists = read->destOpened;
      if (out.exists) {
        out.folder = WalkFolder(m_destination, read->destPath);
      } else {
        destError = read->destOpenError;
      }
    } else {
      UniqueFd fd(OpenSubfolder(pair.d.Fd(), pair.dst.Name(*de)));
      out.exists = fd.Valid();
      if (!out.exists) destError = errno;
      out.folder =
          WalkFolder(m_destination, FolderTree::Join(pair.d.Path(), pair.dst.View(*de)), std::move(fd));
    }
    // A folder gone since the listing is made anew; one that cannot be entered for any other
    // reason (a link in its place now, no permission, no descriptor left) holds what is not known.
    if (!out.exists && destError != ENOENT) {
      DestinationUnreadable(FolderTree::Join(m_plan.folders[pair.folder], pair.dst.View(*de)));
      return false;
    }
    if (!match.exact && m_options.subFolder) PlanFolderItem(pair, i, MirrorPlan::Action::Rename);
    return true;
  }

  // Enters the source subfolder `i`, known as `child` in the plan: opened here, or, as read ahead,
  // known by its path. False when it cannot be entered, reported unless it went away meanwhile.
  bool EnterSource(FolderPair& pair, std::size_t i, std::uint32_t child, const PairListing* read,
                   WalkFolder& out) {
    int openError = 0;
    if (read != nullptr) {
      openError = read->sourceOpenError;
      out = WalkFolder(m_source, m_plan.folders[child]);
    } else {
      UniqueFd fd(OpenSubfolder(pair.s.Fd(), pair.src.Name(pair.src.entries[i])));
      if (!fd.Valid()) openError = errno;
      out = WalkFolder(m_source, m_plan.folders[child], std::move(fd));
    }
    if (openError == 0) return true;
    if (openError != ENOENT) Unreadable(child);
    return false;
  }

  // The rename or the collision of the source subfolder `i` with the destination entry in its
  // place, carried out with the next file.
  void PlanFolderItem(const FolderPair& pair, std::size_t i, MirrorPlan::Action action) {
    const std::string_view name = pair.src.View(pair.src.entries[i]);
    MirrorPlan::Item item =
        ItemWithOther(pair.folder, name, action, pair.dst.View(pair.dst.entries[pair.match.matches[i].dest]));
    item.ordinal = m_plan.sourceFiles + 1;
    m_plan.copies.push_back(item);
  }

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

  // An item of `name` in `folder`, carried out with the file counted last.
  MirrorPlan::Item MakeItem(std::uint32_t folder, std::string_view name, MirrorPlan::Action action) {
    MirrorPlan::Item item;
    item.folder = folder;
    item.name = AddName(name);
    item.length = static_cast<std::uint32_t>(name.size());
    item.action = action;
    item.ordinal = m_plan.sourceFiles;
    return item;
  }
  // The same with the other name `other` (see MirrorPlan::Item::other).
  MirrorPlan::Item ItemWithOther(std::uint32_t folder, std::string_view name, MirrorPlan::Action action,
                                 std::string_view other) {
    MirrorPlan::Item item = MakeItem(folder, name, action);
    item.other = AddName(other);
    item.otherLength = static_cast<std::uint32_t>(other.size());
    return item;
  }

  void AddEntry(std::vector<MirrorPlan::Entry>& list, std::uint32_t folder, std::string_view name) {
    list.push_back({folder, AddName(name), static_cast<std::uint32_t>(name.size())});
  }

  void Unreadable(std::uint32_t folder) {
    m_plan.unreadable.append(m_source.FullPath(m_plan.folders[folder]));
  }
  // A destination folder (the relative path `path`) whose entries are not known: it could not be
  // entered, or not listed to the end.
  void DestinationUnreadable(std::string_view path) {
    const QString full = m_destination.FullPath(path);
    if (!m_plan.destinationUnreadable.contains(full)) m_plan.destinationUnreadable.append(full);
  }

  // Whether the surplus phases remove the destination entry of kind `destKind` that stands where
  // the source has an entry of kind `sourceKind` (nullptr: nothing) at this depth.
  bool IsSurplus(Kind destKind, const Kind* sourceKind, bool root) const {
    if (!m_options.fileDelete) return false;
    if (destKind == Kind::Other) return false;
    if (destKind == Kind::Folder) return sourceKind == nullptr || *sourceKind != Kind::Folder;
    if (!m_options.subFolder && !root) return false;
    return sourceKind == nullptr || *sourceKind == Kind::Folder;
  }

  // Takes out of `listing`, the folder `folder`, what the walk leaves alone: the excluded entries
  // and the kept path. True when anything was taken out.
  bool LeaveOut(FolderListing& listing, std::uint32_t folder) const {
    if (!LeavesAnythingOut(m_options)) return false;
    const std::string& base = m_plan.folders[folder];
    const std::size_t before = listing.entries.size();
    std::erase_if(listing.entries, [&](const FolderListing::Entry& e) {
      return LeftAlone(m_options, FolderTree::Join(base, listing.View(e)), e.kind == Kind::Folder);
    });
    return listing.entries.size() != before;
  }

  // The surplus folder `e` of the listing `dst` of the destination folder `d`, known as `folder`:
  // planned with what lies below it, unless it holds something the walk leaves alone. True when it
  // stays for that. Another file system mounted on it is never entered: the folder stays planned,
  // so that the deletion refuses it and says so, and the folders that hold it stay (true), what
  // else they hold surplus entry by entry.
  bool SurplusFolder(WalkFolder& d, std::uint32_t folder, const FolderListing& dst,
                     const FolderListing::Entry& e) {
    const std::size_t at = m_plan.surplusFolders.size();
    AddEntry(m_plan.surplusFolders, folder, dst.View(e));
    if (IsMountPoint(d.Fd(), dst.Name(e))) return true;
    UniqueFd fd(OpenSubfolder(d.Fd(), dst.Name(e)));
    if (!fd.Valid()) {
      // Gone meanwhile, there is nothing to delete; what cannot be entered is not known, and stays.
      const int err = errno;
      m_plan.surplusFolders.erase(m_plan.surplusFolders.begin() + static_cast<std::ptrdiff_t>(at));
      if (err == ENOENT) return false;
      DestinationUnreadable(FolderTree::Join(m_plan.folders[folder], dst.View(e)));
      return true;
    }
    WalkFolder child(m_destination, FolderTree::Join(d.Path(), dst.View(e)), std::move(fd));
    if (!DestinationOnly(child, AddFolder(folder, dst.View(e), true))) return false;
    m_plan.surplusFolders.erase(m_plan.surplusFolders.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }

  // A surplus folder `d` (open), known as `folder`: what lies below it goes with it. One that
  // holds something the walk leaves alone stays, and what else it holds is surplus entry by entry;
  // true then. One that cannot be listed to the end stays whole, reported.
  bool DestinationOnly(WalkFolder& d, std::uint32_t folder) {
    if (Stopped()) return false;
    const Level level(*this, nullptr, &d);
    FolderListing dst;
    if (ReadFolder(d.Fd(), false, m_buffer, dst) != 0 || dst.statError != 0) {
      DestinationUnreadable(m_plan.folders[folder]);
      return true;
    }
    bool stays = LeaveOut(dst, folder);
    const std::size_t filesAt = m_plan.surplusFiles.size();
    LooseFiles loose = SurplusFilesIn(folder, dst);
    for (const FolderListing::Entry& e : dst.entries) {
      if (e.kind == Kind::Folder) stays = SurplusFolder(d, folder, dst, e) || stays;
    }
    if (stays) {
      NameLooseFiles(folder, dst, filesAt, loose);
    } else {
      m_plan.filesInSurplusFolders += loose.count + static_cast<long long>(loose.named.size());
    }
    return stays;
  }

  // The files of the surplus folder `folder` (listed in `dst`): each planned at once with
  // subfolders; without, they go with their folder, and are named only where an entry left alone
  // may keep the folder.
  LooseFiles SurplusFilesIn(std::uint32_t folder, const FolderListing& dst) {
    const bool mayStay = LeavesAnythingOut(m_options);
    LooseFiles loose;
    for (const FolderListing::Entry& e : dst.entries) {
      if (!IsFileKind(e.kind)) continue;
      ++m_plan.destinationFiles;
      if (m_options.subFolder) {
        AddEntry(m_plan.surplusFiles, folder, dst.View(e));
      } else if (mayStay) {
        AddEntry(loose.named, folder, dst.View(e));
      } else {
        ++loose.count;
      }
    }
    return loose;
  }

  // A surplus folder that stays after all names the files that were to go with it, in the plan's
  // surplus files at `at` (before those planned below it); counted ones (it stays for a mount point
  // below it) are named now.
  void NameLooseFiles(std::uint32_t folder, const FolderListing& dst, std::size_t at, LooseFiles& loose) {
    if (loose.count > 0) {
      for (const FolderListing::Entry& e : dst.entries) {
        if (IsFileKind(e.kind)) AddEntry(loose.named, folder, dst.View(e));
      }
    }
    m_plan.surplusFiles.insert(m_plan.surplusFiles.begin() + static_cast<std::ptrdiff_t>(at),
                               loose.named.begin(), loose.named.end());
  }

  const FolderTree& m_source;
  const FolderTree& m_destination;
  const WalkOptions& m_options;
  MirrorPlan& m_plan;
  const std::function<bool()>& m_keepGoing;
  FolderReadBuffer m_buffer = MakeFolderReadBuffer();
  bool m_stopped = false;
  std::vector<Level::Folders> m_levels;  // see Level
  // None on one thread. Its readers touch nothing of the walk (only the two trees and the options,
  // which outlive it) and end when it goes; declared last, it goes first all the same.
  std::unique_ptr<PairReadAhead> m_readAhead;
};

}  // namespace

QString MirrorPlan::LogPath(std::uint32_t folder, std::string_view name) const {
  const std::string path = FolderTree::Join(folders[folder], name);
  return NativeText::FromNative(path);
}

bool BuildMirrorPlan(const FolderTree& source, const FolderTree& destination, const WalkOptions& options,
                     MirrorPlan& plan, const std::function<bool()>& keepGoing) {
  Walk walk(source, destination, options, plan, keepGoing);
  return walk.Run();
}
