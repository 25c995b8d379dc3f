// The tree of a pattern's destination at a point in time of its history: the runs of a history,
// the entries of the tree with where the bytes of each are now, the operations on their paths,
// and the reading of a folder tree into them (TreeReader). Paths are relative to the destination,
// in native bytes, a folder's entries following it. Values and functions without state of their
// own; a TreeReader belongs to one thread and lives within one reading.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "FolderListing.h"
#include "FolderTree.h"

// One run of a pattern's history.
struct HistoryRun {
  QString name;             // the run folder's name: the run's start, yyyy-MM-dd HHmmss[-N]
  QDateTime start;          // the start it tells, local time
  int sequence = 1;         // N: 2, 3, ... for the later runs that started in the same second
  bool recorded = false;    // false: a run folder without any record (an earlier version made it)
  std::uint64_t files = 0;  // the files (and links) the run folder holds for the pattern
  QStringList notes;        // what its record cannot tell (lines damaged or cut short), one sentence each
  bool folder = true;       // false: its record is there, its run folder is not (missing, a link or a file)
};

// One entry of the tree of a point in time, and where its bytes are now.
struct PointEntry {
  enum class Kind : std::uint8_t { File, Link, Folder };
  enum class Origin : std::uint8_t {
    Destination,  // the destination holds it now, at `from`
    History,      // the history folder holds it, at `from` ("<run folder>/<its path>")
    Unknown,      // a folder known only as the holder of other entries: its time is not known
  };
  Kind kind = Kind::File;
  Origin origin = Origin::Unknown;
  std::string from;
  std::uint64_t size = 0;  // files and links
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  unsigned mode = 0;  // folders: the permission bits
};

// The pattern's destination as it was just before the run `before`: every entry by its path
// relative to the destination (native bytes; a folder's entries follow it), and what could not
// be told (runs without a record, what their records or the history lack, folders that could not
// be read), one sentence each, the names in them as they are (whoever shows a note escapes it);
// with none of them the tree is exact.
struct PointInTime {
  QString before;
  std::map<std::string, PointEntry> entries;
  QStringList notes;
};

namespace PointPaths {

using Entries = std::map<std::string, PointEntry>;

// The path of a text as the tree spells it.
std::string Native(const QString& text);
// The folder and the name of a relative path.
std::pair<std::string_view, std::string_view> Split(std::string_view path);
// True when `path` is `folder` or lies below it.
bool AtOrBelow(std::string_view path, std::string_view folder);
// Takes the entry `path` and everything below it out of `entries`, by their paths.
Entries TakeSubtree(Entries& entries, const std::string& path);
void EraseSubtree(Entries& entries, const std::string& path);

}  // namespace PointPaths

// The entries of a tree read into a point in time: folders walked one level at a time from the
// tree's root without following a link, each entry kept with where its bytes are. What cannot be
// read is noted in the notes given, which must outlive the reader, as the tree must.
class TreeReader {
 public:
  TreeReader(const FolderTree& tree, PointEntry::Origin origin, QStringList& notes)
      : m_tree(tree), m_origin(origin), m_notes(notes) {}

  // Adds everything below the folder `from` of the tree to `entries`, each at its path below
  // `at`; `skip` (a path of the tree) is left out with what it holds, and so are the leftovers of
  // interrupted copies. False when `from` itself cannot be read.
  bool AddBelow(const std::string& from, const std::string& at, PointPaths::Entries& entries,
                const std::string& skip = {});
  // Adds the entry `from` of the tree (a file, a link, or a folder with everything in it) at
  // `at`. False when it is not there.
  bool AddEntry(const std::string& from, const std::string& at, PointPaths::Entries& entries);
  // Counts the files and links at and below the entry `from` of the tree.
  std::uint64_t CountFiles(const std::string& from);

 private:
  PointEntry FileEntry(const FolderListing::Entry& e, const std::string& from) const;
  // Adds the folder `from` at `at` with its time and permission bits; false when it cannot be
  // looked at (it is noted).
  bool AddFolder(const std::string& from, const std::string& at, PointPaths::Entries& entries);
  // Lists `folder`: false when it cannot be opened; what cannot be read of it is noted, and what
  // was read is kept.
  bool List(const std::string& folder, FolderListing& listing);
  // The listing of `folder`, read once; nullptr when it cannot be read or is missing.
  const FolderListing* Listed(const std::string& folder);

  const FolderTree& m_tree;
  PointEntry::Origin m_origin;
  QStringList& m_notes;
  FolderReadBuffer m_buffer = MakeFolderReadBuffer();
  std::map<std::string, std::optional<FolderListing>> m_listings;
};
