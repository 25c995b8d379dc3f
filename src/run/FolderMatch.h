// How the entries of a source folder meet those of the destination folder in its place: by the
// same name, by a name the destination resolves although it lists the entry otherwise (a file
// system that ignores letter case), or not at all; and which source names differ from another
// only in letter case. The plan's walk decides every entry of a folder pair from this. Internal to
// the run layer; everything here runs on the walk's thread, over the two listings and a look-up of
// names in the destination folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "FolderListing.h"

// Files and links: what the walk copies as files.
inline bool IsFileKind(FolderListing::Kind kind) {
  return kind == FolderListing::Kind::File || kind == FolderListing::Kind::Link;
}

// The destination folder as the matching asks it about a name its listing does not hold.
class DestinationLookup {
 public:
  enum class Found : unsigned char {
    Yes,     // the folder resolves the name; `status` tells which entry it is
    Absent,  // no entry answers to the name
    Failed,  // the look-up failed otherwise: what the folder holds is not known
  };
  virtual ~DestinationLookup() = default;
  // What the folder holds under `name` (NUL-terminated), a link not followed.
  virtual Found Look(const char* name, struct stat& status) = 0;
  // True when two answers of Look describe the same entry.
  virtual bool SameEntry(const struct stat& a, const struct stat& b) const = 0;
};

// The look-up in a real folder: fstatat through the descriptor that `folder` gives at each look-up
// (-1 makes the look-up fail), so that a folder whose listing was read ahead need be opened only
// when a name is to be looked up. Absent is ENOENT or ENOTDIR; two answers are the same entry as
// IsSameEntry tells it.
class FolderLookupAt final : public DestinationLookup {
 public:
  explicit FolderLookupAt(std::function<int()> folder) : m_folder(std::move(folder)) {}
  Found Look(const char* name, struct stat& status) override;
  bool SameEntry(const struct stat& a, const struct stat& b) const override;

 private:
  std::function<int()> m_folder;
};

// The meeting of one source listing with one destination listing, by entry index.
struct FolderMatch {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);  // no entry
  struct Match {
    std::size_t dest = kNone;  // the destination entry the source entry resolved to
    bool exact = false;        // listed under the very same name
    bool collision = false;    // resolved to a destination entry another source entry holds
  };
  std::vector<Match> matches;  // by source entry
  std::vector<bool> claimed;   // by destination entry: some source entry resolved to it
  // By source entry, when the folder has a file or a link the destination lacks: another source
  // entry whose name differs from this one only in letter case (for the first of such a group the
  // second, for the others the first), so that the copy of an added file can check at copy time
  // that the destination does not hold it under the other spelling; kNone otherwise.
  std::vector<std::size_t> sibling;
  // By destination entry: the source entry holding it (collisions aside), or kNone.
  std::vector<std::size_t> holder;
};

// Matches the entries of `source` with those of `destination`: exact names first, then, for each
// source entry left (FIFOs, sockets and devices aside), whether `lookup` resolves its name to a
// listed destination entry of another spelling: that entry is the source entry's own, or a
// collision when another source entry holds it already. Nothing is looked up when the destination
// lists nothing. Fills `match` and returns true; false when a look-up failed (what the folder
// holds is then not known, and `match` is not to be used).
[[nodiscard]] bool MatchFolder(const FolderListing& source, const FolderListing& destination,
                               DestinationLookup& lookup, FolderMatch& match);
