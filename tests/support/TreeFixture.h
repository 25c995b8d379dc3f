// Test helpers: real temporary folder trees written from a literal description, and snapshots of
// whole trees (names, kinds, bytes, sizes, modification times, permission bits, link targets) to
// compare two trees at once. Paths are native byte strings; the helpers use POSIX calls only, so
// they never depend on the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace fixture {

// A fixed moment used as file times: 2023-11-14 22:13:20 UTC, in seconds since 1970.
inline constexpr std::int64_t kT0 = 1700000000;

// A fresh empty folder under the system's temporary folder, removed with everything in it
// (read-only parts included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

 private:
  std::string m_path;
};

// One entry of a tree description. Folders of a path are created as needed.
struct Entry {
  enum class Kind { File, Folder, Link, Fifo };
  std::string path;  // relative, "/" separated, bytes (any encoding)
  Kind kind = Kind::File;
  std::string content;     // File: the bytes; Link: the target
  std::int64_t mtime = 0;  // seconds since 1970 UTC; 0 leaves the time as created
  unsigned mode = 0;       // permission bits; 0 leaves the default

  static Entry File(std::string path, std::string content = {}, std::int64_t mtime = 0, unsigned mode = 0) {
    return {std::move(path), Kind::File, std::move(content), mtime, mode};
  }
  static Entry Folder(std::string path, std::int64_t mtime = 0) {
    return {std::move(path), Kind::Folder, {}, mtime, 0};
  }
  static Entry Link(std::string path, std::string target) {
    return {std::move(path), Kind::Link, std::move(target), 0, 0};
  }
  static Entry Fifo(std::string path) { return {std::move(path), Kind::Fifo, {}, 0, 0}; }
};

// Writes the entries below `root` (which must exist), in the given order; folder times given in
// the description are set after all entries are written. Fails the test on any error.
void MakeTree(const std::string& root, std::initializer_list<Entry> entries);
void MakeTree(const std::string& root, const std::vector<Entry>& entries);

// Writes `content` to the file at `path`, replacing it, and sets its modification time when given.
void WriteFile(const std::string& path, const std::string& content, std::int64_t mtime = 0);
std::string ReadFile(const std::string& path);
// Modification time (nanoseconds since 1970) of `path`, not following a link.
std::int64_t MTimeNs(const std::string& path);
void SetMTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0);

// What a snapshot keeps of one entry.
struct Node {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
  std::uint64_t size = 0;
  std::string content;  // file bytes, or the link target
  std::int64_t mtimeNs = 0;
  unsigned mode = 0;
  bool operator==(const Node&) const = default;
};

struct SnapshotOptions {
  bool folderTimes = true;  // compare folders' modification times (the root's never)
  bool modes = true;        // compare permission bits
};

// Every entry below `root` by relative path ("/" separated), links not followed.
using Snapshot = std::map<std::string, Node>;
Snapshot TakeSnapshot(const std::string& root, const SnapshotOptions& options = {});

// Success when both trees hold the same entries with equal values; the message lists every
// difference otherwise.
::testing::AssertionResult SameTree(const Snapshot& expected, const Snapshot& actual);
::testing::AssertionResult SameTree(const std::string& expectedRoot, const std::string& actualRoot,
                                    const SnapshotOptions& options = {});

// Permission bits bite only for an unprivileged user; tests run as root. These run one part of a
// test as such a user, in a child process.
inline constexpr unsigned kNobody = 65534;
// True when the process may switch to another user (it runs as root).
bool CanSwitchUser();
// Gives `path` and everything below it (links themselves, not followed) to `uid`:`gid`.
void ChownTree(const std::string& path, unsigned uid = kNobody, unsigned gid = kNobody);
// Runs `body` in a child process as `uid`:`gid` without supplementary groups and returns what it
// returned; a child that dies or cannot switch user gives a text starting with "child failed".
// The child must not use GoogleTest assertions: it reports through its result.
std::string RunAsUser(const std::function<std::string()>& body, unsigned uid = kNobody,
                      unsigned gid = kNobody);

// How many times the file at `path` (which must exist) is opened, by this process or any other,
// while `body` runs: the kernel reports each open as it happens (inotify), so the count is exact
// once `body` has returned.
int OpensDuring(const std::string& path, const std::function<void()>& body);

// One pattern as the settings file holds it.
struct PatternSpec {
  std::string key;
  std::string name;
  std::string from;
  std::string to;
  bool subFolder = false;
  bool overWrite = false;
  bool fileDelete = false;
};

// Writes the patterns as the sections of a settings file at `path`, replacing it: six keys each,
// in the order the pattern dialog writes them, LF line endings.
void WriteSettings(const std::string& path, const std::vector<PatternSpec>& patterns);

}  // namespace fixture
