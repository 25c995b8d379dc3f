/*
 * Builds folder trees on disk from entry lists, reads trees back into maps and compares those
 * maps. MakeTree passes each entry through MakeParents and then WriteFile, SetMTime or a direct
 * system call; TakeSnapshot lets Walk fill a map keyed by relative path, and SameTree reports how
 * two maps differ. Removal, walking and ownership changes use lstat, so a link is handled as an
 * entry of its own and its target is left alone. System call errors are mostly recorded with
 * ADD_FAILURE, which does not stop the test, while RunAsUser reports through its returned text
 * because its body runs in a forked child.
 */
#include "TreeFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fixture {
namespace {

// Before any test starts: the runs a test makes keep their logs and run states, and Qt what it
// keeps of its file dialogs, in the build tree, never in the home folder of whoever runs the tests.
// Child processes (the real executable) inherit them.
const bool kStateHomeSet = ::setenv("XDG_STATE_HOME", WEXAN_TEST_STATE_HOME, 1) == 0;
// The last argument, 1, replaces a value already inherited from the environment.
const bool kConfigHomeSet = ::setenv("XDG_CONFIG_HOME", WEXAN_TEST_CONFIG_HOME, 1) == 0;

// Makes each prefix that ends before a slash, so the last component is left to the caller:
// "/tmp/a/b" tries "/tmp" and "/tmp/a". The search starts at 1 so that the leading slash does not
// yield an empty path. A folder that already exists is the normal case and no error.
void MakeParents(const std::string& path) {
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      ADD_FAILURE() << "mkdir " << part << ": " << std::strerror(errno);
    }
  }
}

// Depth first, since rmdir takes only empty folders. The chmod gives the owner access to a folder
// a test made unreadable or read-only; it is limited to real folders because chmod would follow a
// link.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
      // The names are collected and the handle closed before recursing, so entries are not removed
      // under a running readdir and a deep tree does not hold one descriptor per level.
      std::vector<std::string> names;
      while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.emplace_back(e->d_name);
      }
      ::closedir(dir);
      for (const auto& name : names) RemoveTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// The root has an empty `rel` and gets no node itself; only what lies below it is recorded.
void Walk(const std::string& root, const std::string& rel, const SnapshotOptions& options, Snapshot& out) {
  const std::string dirPath = rel.empty() ? root : root + "/" + rel;
  DIR* dir = ::opendir(dirPath.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot open " << dirPath << ": " << std::strerror(errno);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    const std::string full = root + "/" + childRel;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      ADD_FAILURE() << "lstat " << full << ": " << std::strerror(errno);
      continue;
    }
    Node node;
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which `kind`
    // holds.
    node.mode = options.modes ? (st.st_mode & 07777) : 0;
    node.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      node.kind = 'f';
      node.size = static_cast<std::uint64_t>(st.st_size);
      node.content = ReadFile(full);
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = 'd';
      // Adding or removing an entry changes its folder's time; 0 in both snapshots makes such
      // folders compare equal.
      if (!options.folderTimes) node.mtimeNs = 0;
    } else if (S_ISLNK(st.st_mode)) {
      node.kind = 'l';
      node.mode = 0;
      char target[4096];
      // readlink writes no terminating null, so its count sets the length; a failure (-1) gives an
      // empty target.
      const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
      node.content.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
      node.size = node.content.size();
    } else {
      // Content is not read here: opening a FIFO for reading would block until a writer came.
      node.kind = 'o';
    }
    out[childRel] = node;
    if (node.kind == 'd') Walk(root, childRel, options, out);
  }
}

// The literal 0 before the octal digits gives the usual form, such as mode=0644. File bytes are
// shown only up to 40, to keep messages readable.
std::string Describe(const Node& n) {
  std::ostringstream s;
  s << n.kind << " size=" << n.size << " mtime_ns=" << n.mtimeNs << " mode=0" << std::oct << n.mode
    << std::dec;
  if (n.kind == 'l') s << " target=" << n.content;
  if (n.kind == 'f' && n.content.size() <= 40) s << " bytes=\"" << n.content << "\"";
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/wexan-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  m_path = buffer.data();
}

TempDir::~TempDir() { RemoveTree(m_path); }

void WriteFile(const std::string& path, const std::string& content, std::int64_t mtime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "write " << path << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Set last, because writing would move the time to the present again.
  if (mtime != 0) SetMTime(path, mtime);
}

// A file that cannot be opened gives an empty string, just as an empty file does, and records no
// failure.
std::string ReadFile(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return data;
}

std::int64_t MTimeNs(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetMTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second element, the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    ADD_FAILURE() << "utimensat " << path << ": " << std::strerror(errno);
  }
}

void MakeTree(const std::string& root, const std::vector<Entry>& entries) {
  std::vector<const Entry*> timedFolders;
  for (const Entry& e : entries) {
    const std::string full = root + "/" + e.path;
    MakeParents(full);
    switch (e.kind) {
      case Entry::Kind::File:
        WriteFile(full, e.content);
        // The mode given to open is narrowed by the umask; chmod sets the exact bits.
        if (e.mode != 0) ::chmod(full.c_str(), e.mode);
        if (e.mtime != 0) SetMTime(full, e.mtime);
        break;
      case Entry::Kind::Folder:
        if (::mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) {
          ADD_FAILURE() << "mkdir " << full << ": " << std::strerror(errno);
        }
        if (e.mtime != 0) timedFolders.push_back(&e);
        break;
      case Entry::Kind::Link:
        if (::symlink(e.content.c_str(), full.c_str()) != 0) {
          ADD_FAILURE() << "symlink " << full << ": " << std::strerror(errno);
        }
        break;
      case Entry::Kind::Fifo:
        if (::mkfifo(full.c_str(), 0644) != 0)
          ADD_FAILURE() << "mkfifo " << full << ": " << std::strerror(errno);
        break;
    }
  }
  // Creating "a/b" updates the time of "a", so folder times wait until all entries exist. Setting
  // one folder's time does not alter its parent's.
  for (const Entry* e : timedFolders) SetMTime(root + "/" + e->path, e->mtime);
}

void MakeTree(const std::string& root, std::initializer_list<Entry> entries) {
  MakeTree(root, std::vector<Entry>(entries));
}

Snapshot TakeSnapshot(const std::string& root, const SnapshotOptions& options) {
  Snapshot out;
  Walk(root, "", options, out);
  return out;
}

::testing::AssertionResult SameTree(const Snapshot& expected, const Snapshot& actual) {
  // The first pass finds missing and differing paths, the second those only in `actual`; an empty
  // text therefore means equal trees.
  std::ostringstream diff;
  for (const auto& [path, node] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      diff << "\n  missing: " << path << " (" << Describe(node) << ")";
    } else if (!(it->second == node)) {
      diff << "\n  differs: " << path << "\n    expected " << Describe(node) << "\n    actual   "
           << Describe(it->second);
    }
  }
  for (const auto& [path, node] : actual) {
    if (expected.find(path) == expected.end())
      diff << "\n  surplus: " << path << " (" << Describe(node) << ")";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "trees differ:" << diff.str();
}

::testing::AssertionResult SameTree(const std::string& expectedRoot, const std::string& actualRoot,
                                    const SnapshotOptions& options) {
  return SameTree(TakeSnapshot(expectedRoot, options), TakeSnapshot(actualRoot, options));
}

bool CanSwitchUser() { return ::geteuid() == 0; }

void ChownTree(const std::string& path, unsigned uid, unsigned gid) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << path << ": " << std::strerror(errno);
    return;
  }
  if (::lchown(path.c_str(), uid, gid) != 0)
    ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) ChownTree(path + "/" + name, uid, gid);
}

int OpensDuring(const std::string& path, const std::function<void()>& body) {
  // Non-blocking, so that the read loop below ends once the queue is drained instead of waiting
  // for more events.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "inotify_init1: " << std::strerror(errno);
    return -1;
  }
  // Closes are watched too: two opens in a row with nothing between them would be merged into one
  // event.
  if (::inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    ADD_FAILURE() << "inotify_add_watch " << path << ": " << std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Events queue up in the kernel meanwhile and are counted afterwards. If the setup above fails,
  // the body is not run and the result is -1.
  body();
  int opens = 0;
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "inotify queue overflow";
      if (event->mask & IN_OPEN) ++opens;
      // Records vary in length: the fixed header plus `len` bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(fd);
  return opens;
}

std::string RunAsUser(const std::function<std::string()>& body, unsigned uid, unsigned gid) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::string("child failed: pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::string("child failed: fork: ") + std::strerror(errno);
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string result;
    // The order matters: groups and group id need root's privilege, which setresuid gives up.
    // Setting the real, effective and saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      result = std::string("child failed: switching user: ") + std::strerror(errno);
    } else {
      result = body();
    }
    // A pipe may take only part of the text at once. The _exit that follows skips exit handlers
    // and does not flush stdio buffers copied from the parent.
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = ::write(pipeFds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  // Read to the end before waitpid: a child with more text than the pipe holds would block in
  // write while the parent waited for it. The end comes only because the parent has closed its own
  // write end.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status: a child killed by signal 9 gives "status 9", one that exits with
  // 1 gives "status 256". Partial output is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status " + std::to_string(status);
  return output;
}

// Values go in as they are, without quoting or escaping, so a line break in one would start a new
// line of the file.
void WriteSettings(const std::string& path, const std::vector<PatternSpec>& patterns) {
  std::string text;
  const auto flag = [](bool value) { return value ? "True" : "False"; };
  for (const PatternSpec& p : patterns) {
    text += "[" + p.key + "]\nName=" + p.name + "\nFrom=" + p.from + "\nTo=" + p.to +
            "\nSubFolder=" + flag(p.subFolder) + "\nOverWrite=" + flag(p.overWrite) +
            "\nFileDelete=" + flag(p.fileDelete) + "\n";
  }
  WriteFile(path, text);
}

}  // namespace fixture
