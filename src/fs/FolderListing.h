// The entries of one folder as read through its open descriptor: names as raw bytes in one block,
// sorted by those bytes, each with its kind and, on request, its size and modification time. The
// scans, the deletions and the backup run's walk of two trees all read folders through here.
// A listing belongs to one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FolderListing {
  enum class Kind : unsigned char {
    File,    // a regular file
    Link,    // a symbolic link (never followed)
    Folder,  // a real folder
    Other,   // a FIFO, a socket or a device: never copied
  };
  // 32 bytes: a folder of a million entries is held whole while it is matched.
  struct Entry {
    std::uint32_t offset;  // of the name in `names`
    std::uint16_t length;  // a name has at most 255 bytes (NAME_MAX)
    Kind kind;
    bool detailed;  // size and modification time are filled in
    std::uint64_t size;
    std::int64_t mtimeSeconds;
    std::uint32_t mtimeNanoseconds;
  };

  std::string names;  // every name followed by a NUL, so that each can be passed to the *at calls
  std::vector<Entry> entries;
  // The errno of the first entry that could not be looked at (not one that went away meanwhile);
  // 0 when every entry was seen.
  int statError = 0;

  const char* Name(const Entry& e) const { return names.data() + e.offset; }
  std::string_view View(const Entry& e) const { return {names.data() + e.offset, e.length}; }
  // The entry named `name`, or nullptr (a binary search: the entries are sorted by name bytes).
  const Entry* Find(std::string_view name) const;
};

// Room for the kernel's answers while a folder is read; one per thread, reused from folder to folder.
using FolderReadBuffer = std::vector<char>;
FolderReadBuffer MakeFolderReadBuffer();

// Reads the whole folder open at `fd` into `out`: "." and ".." left out, entries sorted by the
// unsigned bytes of their names (the shorter of a prefix pair first). With `details`, files and
// links get their size and modification time (one fstatat each, links not followed); entries whose
// kind the listing does not tell are looked at either way, and entries gone meanwhile are left
// out. Returns 0, or the errno that stopped the reading (what was read before stays in `out`).
// `lookers` threads at most look at the entries of a large folder at once while the caller puts
// their names in order; the listing is the same on any number.
int ReadFolder(int fd, bool details, FolderReadBuffer& buffer, FolderListing& out, int lookers = 1);

// The subfolder `name` of the folder open at `parent`, opened for reading; a link in its place is
// not followed (the open fails). -1 with errno on failure.
int OpenSubfolder(int parent, const char* name);

// True when another file system is mounted on the folder open at `folder` (O_PATH will do), a
// subfolder of the folder open at `parent`: statx's STATX_ATTR_MOUNT_ROOT where the kernel tells
// it (a bind mount of the same file system too), else a device that differs from the parent's.
bool IsMountPoint(int parent, int folder);
// The same for the subfolder `name` of the folder open at `parent`, looked at without following a
// link and whatever its mode; false when no folder is there.
bool IsMountPoint(int parent, const char* name);

// What the mode of a status answer says the entry is.
FolderListing::Kind KindOfMode(mode_t mode);
// True when two status answers describe the same entry: the same inode, or, where the file system
// numbers an entry anew for every spelling of its name (exFAT through FUSE), the same device,
// type, size and times to the nanosecond.
bool IsSameEntry(const struct stat& a, const struct stat& b);
