// How the file system layer copies one entry from one open folder into another: the data copy and
// the three ways a finished copy is put in place. Internal to the file system layer.
//
// A regular file is written into an unnamed file of the destination folder (O_TMPFILE) and named
// only when complete (linkat through /proc/self/fd; a hidden name first and a rename over the
// target when the target exists); where the file system offers no unnamed files, into a hidden
// named temporary file ".wexan.<name>.<8 characters>" that is renamed over the target when
// complete. A link is made under a hidden name and renamed over the target. Either way an
// interrupted or failed copy leaves the previous target as it was, and at most a hidden named
// temporary file behind (a kill between naming and renaming, or on a file system without unnamed
// files), which IsTemporaryName recognizes so that a later run can remove it. The data of a
// sparse file is copied extent by extent, so that its holes stay holes.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "DescriptorBudget.h"
#include "UniqueFd.h"

namespace filecopy {

// How one copy went: err 0, or the errno of the failure, with the side it concerns.
struct [[nodiscard]] Outcome {
  int err = 0;
  bool sourceSide = false;  // the failure concerns the source (reading it, what it is)
  bool sourceGone = false;  // the source entry no longer exists (err is ENOENT); nothing changed
};

// Whether a copy may take the place of an entry already there under its name. A copy of a file
// the destination lacks never replaces anything: if an entry of that name has appeared meanwhile,
// naming fails with EEXIST and what is there stays as it was.
enum class Naming { NeverReplace, Replace };

// A file held open (O_PATH) across its removal or replacement, so that it is freed when `fd` is
// closed rather than by the removal; `share` counts it against the process's descriptor budget.
struct HeldFile {
  DescriptorShare share;  // given back after the descriptor is closed (members go in reverse)
  UniqueFd fd;
};

// A source entry opened for copying: a regular file (open) or a link (not opened).
struct OpenedSource {
  UniqueFd fd;
  struct stat st {};
};

// Opens the entry `name` of the folder open at `folder` for copying, without following a link.
// A folder is refused with EISDIR, FIFOs, sockets and devices with EOPNOTSUPP; a missing entry
// gives sourceGone.
Outcome OpenSource(int folder, const char* name, OpenedSource& source);
// Puts a copy of `source` (opened from `sourceName` of the folder open at `sourceFolder`) into
// the folder open at `destFolder` as `destName`: with Naming::Replace in the place of what is
// there (a folder excepted), with Naming::NeverReplace only where nothing is (EEXIST otherwise).
// With `sync`, a file's data reach the disk before the copy is named (fsync), for a caller that
// removes the original next or a file system whose own sync does not reach its storage; the
// folder's own entry is the caller's to sync. With `replaced`, the entry the copy replaced is
// left there open (HoldAcrossRemoval), so that it is freed only when that descriptor is closed.
// With `noReplace` (FolderTree::RenamesNoReplace of the destination), a copy that never replaces
// is named the way the file system was found to take, and what it refuses is noted there.
Outcome Place(int sourceFolder, const char* sourceName, const OpenedSource& source, int destFolder,
              const char* destName, Naming naming, bool sync = false, HeldFile* replaced = nullptr,
              std::atomic<bool>* noReplace = nullptr);

// A copy written into an unnamed file ahead of its naming. Dropping it unnamed leaves nothing
// behind.
struct UnnamedCopy {
  UniqueFd fd;
};
// Writes a copy of the regular file `source` (data, permission bits, times, as Place does) into a
// new unnamed file of the folder open at `folder`, for NameUnnamed to name later in that folder
// (or, for a folder not made yet, one made below it: the copy is created where its owner, group
// and inherited access rules are those it would get in its own folder). Sets `offered` false, and
// makes nothing, for a link and where the folder's file system has no unnamed files or they
// cannot be named.
Outcome PrepareUnnamed(const OpenedSource& source, int folder, UnnamedCopy& copy, bool& offered);
// False when PrepareUnnamed makes nothing in the folder open at `folder` for want of unnamed files
// that can be named (its file system has none, or the process cannot name them); true otherwise,
// a folder it may not write in included. Makes an unnamed file and lets it go at once, which
// changes nothing that can be seen.
bool OffersUnnamedFiles(int folder);
// Writes a copy of the regular file `source` (data, permission bits, times, as Place does) into a
// new hidden named temporary file of the folder open at `folder`, for NameTemporary to name
// `destName` later: a copy made ahead of its turn where the file system has no unnamed files
// (network and FUSE file systems). With `sync` its data reach the disk first. The file is closed
// before this returns, a failed close failing the copy (network file systems report write errors
// there), so that it holds no descriptor while it waits. 0 with its name in `temp`; on failure
// nothing is left behind and `temp` is empty.
Outcome PrepareNamed(const OpenedSource& source, int folder, const char* destName, bool sync, std::string& temp);
// Gives the hidden temporary `temp` of the folder open at `tempFolder` the name `destName` in the
// folder open at `destFolder`, as Place names a copy (`naming`, `noReplace` and `replaced` as
// there); when that fails, the temporary is removed. With `keptLinked`, a copy named as a second
// link of the temporary (where the file system takes no rename that never replaces) keeps the
// temporary's name too, for the caller to remove, and *keptLinked is set true.
Outcome NameTemporary(int tempFolder, const std::string& temp, int destFolder, const char* destName, Naming naming,
                      std::atomic<bool>* noReplace, HeldFile* replaced = nullptr, bool* keptLinked = nullptr);
// Starts the write-back of the copy open at `out` of a file whose status is `source`, without
// waiting for it, so that the disk writes it while later copies are made rather than all at the
// pattern's sync; where the data do not make it, the write-back reports it as it would have
// without this. For copies made ahead on workers: the thread that calls this prepares the data
// for the disk itself, which on the one thread of a run costs more than it saves. Nothing for a
// copy of 64 MiB or more: the kernel's own threads write such a file back from early on anyway,
// and started here all of it would be prepared for the disk while the run waits for that copy.
void StartWriteBack(int out, const struct stat& source);
// Names the copy `destName` in the folder open at `destFolder` as Place names a copy (`naming`);
// EXDEV when that folder is on another file system than the copy. Closes the copy either way, but
// for a copy named with `closeNamed` false: that one is left open in `copy`, for a caller that
// closes it elsewhere on a file system whose close reports nothing (FreesAtLastClose).
// `replaced` as for Place.
Outcome NameUnnamed(UnnamedCopy& copy, int destFolder, const char* destName, Naming naming,
                    HeldFile* replaced = nullptr, bool closeNamed = true);

// The entry `name` of the folder open at `folder`, opened without following a link (O_PATH) to be
// held across its removal or replacement: the file is then freed when this descriptor is closed,
// not by the removal. Only where the folder's file system lets a removed file go at its last
// close (ext4, XFS, Btrfs, F2FS, tmpfs), and only while the process's descriptor budget has
// room; on other file systems, network ones above all, a file still held would be renamed
// instead and keep its folder from being removed, so nothing is held there.
HeldFile HoldAcrossRemoval(int folder, const char* name);

// What the copies made on one thread tell while they run. While an object lives, every copy this
// thread makes (CopyData, and through it Place and PrepareUnnamed) adds the bytes it has written
// to `bytes`, a piece at a time (64 MiB at most), and calls `tick` after each piece, on this
// thread: a large file is seen moving, and the thread that copies it can keep a window
// responsive meanwhile. `bytes` may be shared by several threads, each with its own object.
// Objects nest: the inner one counts until it ends, then the outer one again.
class CopyProgress {
 public:
  explicit CopyProgress(std::atomic<std::uint64_t>& bytes, std::function<void()> tick = {});
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;
  ~CopyProgress();

  // Adds `n` written bytes to the counter of this thread's innermost object, if any, and ticks.
  static void Written(std::uint64_t n);

 private:
  std::atomic<std::uint64_t>& m_bytes;
  std::function<void()> m_tick;
  CopyProgress* m_outer;
};

// The ways of copying data CopyData may take, each tried in this order where the file systems
// offer it. All on for every copy; a test turns some off to follow the fallbacks.
struct DataWays {
  bool holes = true;      // SEEK_DATA/SEEK_HOLE: a sparse file's holes stay holes
  bool copyRange = true;  // copy_file_range: the kernel's own copy (shared blocks where offered)
  bool sendFile = true;   // sendfile; after it, reading and writing
};
// Copies the data of the regular file open at `in`, whose status `st` was taken when it was
// opened, into the new, empty file open at `out`: the first st.st_size bytes (to the end of `in`
// when st_size is 0), the holes of a sparse file left as holes. 0, or the errno of the failure
// with `readFailed` telling whether reading failed.
int CopyData(int in, const struct stat& st, int out, bool& readFailed, DataWays ways = {});

// A hidden name, unique for the moment, for the temporary copy of `name` in its folder:
// ".wexan.", the first 200 bytes of `name` at most, ".", 8 random characters. The name is cut on
// a character boundary (never inside a valid UTF-8 sequence; bytes that are not UTF-8 anywhere),
// since a file system that stores names as UTF-16 (exFAT) refuses half a character.
std::string TemporaryName(std::string_view name);

// True when `name` has the form of the hidden temporary names above.
bool IsTemporaryName(std::string_view name);

}  // namespace filecopy
