// What one pattern's run will do, decided in one walk over the source and the destination: the
// copies in source order, the surplus files and folders, the folders whose times follow the
// source, and the source folders that could not be read. The copy phase, the deletion guard, the
// dry run and the clean-up phases all work from this one plan; every deletion is still confirmed
// on disk at the moment it is made. Paths are native bytes relative to the pattern's roots.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ExcludeRules;
class FolderTree;

struct MirrorPlan {
  enum class Action : std::uint8_t {
    Add,        // a file the destination lacks
    Update,     // a file that differs in size or time
    Rename,     // the destination spells the entry differently (a case-insensitive file system)
    Collision,  // the destination cannot hold this name beside another source name
  };
  struct Item {
    std::uint32_t folder = 0;  // into `folders`
    std::uint32_t name = 0;    // into `names`
    std::uint32_t length = 0;
    // Rename: the destination's spelling; Collision: the name already holding that place; an Add
    // with foldCheck: the source name that differs from this one in letter case alone.
    std::uint32_t other = 0;
    std::uint32_t otherLength = 0;
    Action action = Action::Add;
    // Another source name of the folder differs from this one only in letter case: the copy
    // first checks that the destination does not already hold it under that other spelling.
    bool foldCheck = false;
    bool large = false;  // worth bringing the screen up to date before the copy
    // Add: the destination has a folder in the file's place that stays (deletions off). No copy
    // is made ahead, and none is tried while the folder is there: the add fails as it is.
    bool folderInPlace = false;
    // The source file counter at which the item is carried out (a folder's rename: with the next
    // file, or after the last one).
    std::uint64_t ordinal = 0;
    std::uint64_t size = 0;  // Add, Update: the source file's size when the walk saw it
  };
  // An entry of the destination the source does not have.
  struct Entry {
    std::uint32_t folder = 0;
    std::uint32_t name = 0;
    std::uint32_t length = 0;
  };

  std::vector<std::string> folders{std::string()};  // relative folder paths; 0 is the root
  // For each folder: itself when the destination had it when the walk came to it, else the
  // deepest of its parents that the destination had (a copy made ahead is made there).
  std::vector<std::uint32_t> existingDestination{0};
  std::string names;                                 // every name, each followed by a NUL
  std::vector<Item> copies;                          // in source order
  // Copies that wait until the surplus phases have removed an entry of another kind in their place
  // (a folder where the source now has a file or a link, or the other way round); they are
  // logged and carried out after the surplus folders, before the folder times.
  std::vector<Item> deferred;
  std::vector<Entry> surplusFiles;    // in destination order
  std::vector<Entry> surplusFolders;  // in destination order, every depth
  // Files inside surplus folders that are not listed themselves (subfolders off): they go with
  // their folder and count for the deletion guard.
  long long filesInSurplusFolders = 0;
  std::vector<std::uint32_t> timedFolders;  // source folders below the root (subfolders on)
  QStringList unreadable;                   // source folders that could not be read, full paths
  // Destination folders that could not be entered or listed to the end, full paths: nothing in
  // them is copied, deleted or re-timed, since what they hold is not known.
  QStringList destinationUnreadable;
  std::uint64_t removedLeftovers = 0;       // leftovers of interrupted copies the walk removed
  std::uint64_t sourceFiles = 0;            // what the copy phase counts
  // The copies to make (adds and updates, deferred ones included) and their bytes, as the walk
  // saw the source files: what the progress of the copies is measured against.
  std::uint64_t filesToCopy = 0;
  std::uint64_t bytesToCopy = 0;
  // The destination's files the walk saw (in the folders it compared, and in the surplus folders
  // it looked into), leftovers of interrupted copies left out.
  std::uint64_t destinationFiles = 0;

  std::string_view Name(std::uint32_t offset, std::uint32_t length) const { return {names.data() + offset, length}; }
  std::string_view NameOf(const Item& item) const { return Name(item.name, item.length); }
  std::string_view NameOf(const Entry& entry) const { return Name(entry.name, entry.length); }
  // The relative path of `name` in folder `folder`, as the log shows it.
  QString LogPath(std::uint32_t folder, std::string_view name) const;
};

struct WalkOptions {
  bool subFolder = false;
  bool overWrite = false;
  bool fileDelete = false;
  bool dryRun = false;  // nothing is removed, not even the leftovers of interrupted copies
  // Entries the walk leaves alone on both sides: not copied, not deleted, not re-timed, not
  // descended into, not counted. A surplus folder that holds such an entry stays; what else it
  // holds is surplus entry by entry.
  const ExcludeRules* exclude = nullptr;
  // A path of the destination (native bytes, relative) that the walk leaves alone the same way,
  // on both sides: the history folder kept inside the destination.
  std::string keptPath;
  // Threads that read folders ahead of the walk; 1 reads every folder on the walk's own thread.
  int threads = 1;
};

// Walks `source` and `destination` folder pair by folder pair, each folder listed once, never
// through a link, and fills `plan`. Leftovers of interrupted copies in the destination are
// removed on the way (not in a dry run) and never planned. `keepGoing` is asked between folders;
// false stops the walk. Returns false when the walk was stopped.
bool BuildMirrorPlan(const FolderTree& source, const FolderTree& destination, const WalkOptions& options,
                     MirrorPlan& plan, const std::function<bool()>& keepGoing);
