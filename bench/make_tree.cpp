// make_tree: writes a deterministic folder tree for the benchmarks, or mutates one that it wrote.
// The same seed and counts always give the same names, sizes, contents and times. Plain C++ and
// POSIX calls only, so the benchmarks measure the program against a tree it had no part in making.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the options into one record, then either builds a tree in an empty folder or alters an
// existing one. Every random choice comes from a single generator that is passed by reference
// through the naming, sizing, content and time helpers, so the sequence of draws is what makes a
// run repeatable. Adding, dropping or reordering a draw anywhere changes everything that follows
// it for the same seed. Building makes folders first, then files, then sets folder times; altering
// first lists the tree in sorted order, then decides file by file. Errors from system calls that
// are checked end the process at once and leave what was already written in place.
const char kUsage[] =
    "usage: make_tree [options] TARGET\n"
    "\n"
    "Writes a deterministic tree of files and folders into TARGET (created when missing; it\n"
    "must be empty or missing). File sizes run from empty to --max-size, most of them small\n"
    "(log-normal, median 2 KiB: about 1.2 GB for 100,000 files); about one name in eight is\n"
    "Japanese (UTF-8); folders nest up to --depth levels; files and folders get random\n"
    "modification times (to the nanosecond) between 2015 and 2024.\n"
    "\n"
    "  --seed N            seed of every random choice (default 1)\n"
    "  --files N           number of files (default 100000)\n"
    "  --folders N         number of folders below TARGET (default 5000)\n"
    "  --depth N           deepest folder level below TARGET (default 5)\n"
    "  --max-size BYTES    largest file size (default 4194304)\n"
    "\n"
    "Mutate mode changes a tree in place, as a user's week of work would:\n"
    "  --mutate            mutate TARGET instead of writing a new tree\n"
    "  --change-percent P  give P% of the files new content and size, or (one in three) only\n"
    "                      a new modification time (default 5)\n"
    "  --delete-percent Q  delete Q% of the files (default 1)\n"
    "  --add-percent A     add new files, A% of the existing count, in existing folders\n"
    "                      (default 0)\n"
    "  --seed N            seed of the choices (use another seed than the tree's for a\n"
    "                      second round of changes)\n"
    "\n"
    "Prints one summary line: files, folders and bytes written, changed or deleted.\n";

// xoshiro256** seeded through splitmix64: fast, good enough, and the same on every machine.
class Random {
 public:
  // Consecutive seeds such as 1 and 2 still give unrelated states, because each state word is a
  // mixed value and not the seed itself. The mixing is one-to-one and the four inputs differ, so
  // at most one word can be zero; an all-zero state would make Next return zero forever.
  explicit Random(std::uint64_t seed) {
    for (auto& s : m_state) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }
  std::uint64_t Next() {
    // The result and t are both taken from the old m_state[1], so they must be computed before the
    // updates below. Those updates also depend on their order, since each one reads words that the
    // previous ones have changed.
    const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
    const std::uint64_t t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = Rotl(m_state[3], 45);
    return result;
  }
  // Uniform in [0, n).
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // A Box-Muller transform: two uniform draws make one normal value with mean 0 and deviation 1.
  // The lower bound on u1 keeps log away from zero, which would give an infinite result.
  double Normal() {
    const double u1 = std::max(Unit(), 1e-300);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * Unit());
  }

 private:
  // k must lie between 1 and 63, since a shift by 64 is undefined; the callers here use 7 and 45.
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t m_state[4];
};

// The defaults are repeated as text in kUsage, so change both together; 4u << 20 is the 4194304
// shown there. An empty target means that none was given.
struct Options {
  std::uint64_t seed = 1;
  long files = 100000;
  long folders = 5000;
  int depth = 5;
  std::uint64_t maxSize = 4u << 20;
  bool mutate = false;
  double changePercent = 5;
  double deletePercent = 1;
  double addPercent = 0;
  std::string target;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_tree: %s\n", what.c_str());
  std::exit(1);
}

// Call it directly after the failing call, as errno is read here and a call in between could
// replace it.
[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
  Fail(what + " " + path + ": " + std::strerror(errno));
}

// Entries of this and the next two tables are picked by a draw below the table's length, so
// adding, removing or moving one changes the names that a given seed produces.
const char* const kJapaneseWords[] = {"写真",   "資料",         "報告書", "議事録", "見積書",
                                      "請求書", "旧データ",     "音楽",   "設計図", "日程表",
                                      "名簿",   "バックアップ", "メモ",   "案内"};
const char* const kFolderWords[] = {"docs", "src", "img", "data", "archive", "2023", "backup", "misc"};
const char* const kExtensions[] = {".txt", ".jpg", ".dat", ".docx", ".xlsx", ".pdf", ".png", ".log", ""};

// The index makes each name unique within a run, so two folders under one parent never clash.
// Index 12 gives, for example, docs_00012.
std::string FolderName(Random& random, long index) {
  char number[32];
  std::snprintf(number, sizeof number, "%05ld", index);
  if (random.Below(8) == 0)
    return std::string(kJapaneseWords[random.Below(std::size(kJapaneseWords))]) + number;
  return std::string(kFolderWords[random.Below(std::size(kFolderWords))]) + "_" + number;
}

std::string FileName(Random& random, long index) {
  char number[32];
  std::snprintf(number, sizeof number, "%06ld", index);
  // The extension is drawn before the choice of name style, and it may be the empty one. Index 12
  // can give file_000012.txt.
  const char* extension = kExtensions[random.Below(std::size(kExtensions))];
  if (random.Below(8) == 0) {
    return std::string(kJapaneseWords[random.Below(std::size(kJapaneseWords))]) + " " + number + extension;
  }
  return std::string("file_") + number + extension;
}

std::uint64_t FileSize(Random& random, std::uint64_t maxSize) {
  // One file in twenty is empty on purpose, and this path makes no further draws.
  if (random.Below(20) == 0) return 0;
  // A normal value of 0 gives 2048 bytes, 1 gives about 13,700 and -2 gives 45. Results above
  // maxSize are cut to it, so large draws pile up at exactly that size.
  const double size = std::exp(std::log(2048.0) + 1.9 * random.Normal());
  return std::min<std::uint64_t>(maxSize, static_cast<std::uint64_t>(size));
}

// A modification time between 2015-01-01 and 2024-01-01 UTC, with nanoseconds.
timespec PastTime(Random& random) {
  constexpr std::int64_t kStart = 1420070400;
  constexpr std::int64_t kEnd = 1704067200;
  // Braced initialisers are evaluated left to right, so the seconds are always drawn before the
  // nanoseconds.
  return {static_cast<time_t>(kStart + static_cast<std::int64_t>(random.Below(kEnd - kStart))),
          static_cast<long>(random.Below(1000000000))};
}

void SetTime(const std::string& path, const timespec& mtime) {
  // Access and modification time get the same value. A symbolic link would be stamped itself, not
  // its target.
  const timespec times[2] = {mtime, mtime};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) FailErrno("utimensat", path);
}

void WriteContent(const std::string& path, std::uint64_t size, Random& random) {
  // An existing file is emptied and rewritten in place, which is how Mutate replaces content; with
  // size 0 it stays empty and nothing is drawn.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FailErrno("open", path);
  // Shared by all calls to save allocations, so this function must stay on one thread.
  static std::vector<std::uint64_t> buffer(64 * 1024 / 8);
  while (size > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size() * 8));
    // Whole 8-byte words are drawn even for a partial tail: 13 bytes take 2 words, of which the
    // last 3 bytes are not written. The size therefore decides how far the stream advances.
    for (std::size_t i = 0; i < (chunk + 7) / 8; ++i) buffer[i] = random.Next();
    const char* data = reinterpret_cast<const char*>(buffer.data());
    // write may accept fewer bytes than asked, so the rest is sent again from where it stopped.
    for (std::size_t done = 0; done < chunk;) {
      const ssize_t n = ::write(fd, data + done, chunk - done);
      if (n < 0) FailErrno("write", path);
      done += static_cast<std::size_t>(n);
    }
    size -= chunk;
  }
  if (::close(fd) != 0) FailErrno("close", path);
}

bool IsEmptyOrMissing(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  // Only a missing path counts as usable here. Any other failure to open, such as a path that is a
  // plain file, gives false and stops Generate.
  if (dir == nullptr) return errno == ENOENT;
  bool empty = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  }
  ::closedir(dir);
  return empty;
}

void MakeFolders(const std::string& path) {
  // Makes each prefix in turn: /a/b gives /a, then /a/b. The search starts at 1 to skip a leading
  // slash, and at npos substr yields the whole path, which is the last round.
  for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) FailErrno("mkdir", part);
    if (pos == std::string::npos) break;
  }
}

int Generate(const Options& o) {
  if (!IsEmptyOrMissing(o.target)) Fail("target is not empty: " + o.target);
  MakeFolders(o.target);
  Random random(o.seed);

  struct Folder {
    std::string path;
    int depth;
  };
  std::vector<Folder> folders{{o.target, 0}};
  folders.reserve(static_cast<std::size_t>(o.folders) + 1);
  // Holds indices into folders. The target is in it from the start and is never removed, so there
  // is always a parent to pick.
  std::vector<std::size_t> parents{0};  // the folders that may still take a subfolder
  for (long i = 0; i < o.folders; ++i) {
    // A random earlier folder as the parent, so that the tree branches unevenly.
    const Folder& parent = folders[parents[random.Below(parents.size())]];
    Folder folder{parent.path + "/" + FolderName(random, i), parent.depth + 1};
    if (::mkdir(folder.path.c_str(), 0755) != 0) FailErrno("mkdir", folder.path);
    // folders.size() is the index this folder gets from the push_back below, so the two lines must
    // keep their order. With a depth of 5, a folder at level 4 can still be a parent and one at
    // level 5 cannot.
    if (folder.depth < o.depth) parents.push_back(folders.size());
    folders.push_back(std::move(folder));
  }

  std::uint64_t bytes = 0;
  for (long i = 0; i < o.files; ++i) {
    // Any folder can be picked, the target and the deepest level included.
    const Folder& folder = folders[random.Below(folders.size())];
    const std::string path = folder.path + "/" + FileName(random, i);
    const std::uint64_t size = FileSize(random, o.maxSize);
    WriteContent(path, size, random);
    SetTime(path, PastTime(random));
    bytes += size;
  }
  // Folder times last, deepest first, since writing into a folder changes its time.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // Folders were appended after their parents, so the reverse walk reaches children first. The
    // target, at depth 0, is skipped and keeps the time that the writing left on it.
    if (it->depth > 0) SetTime(it->path, PastTime(random));
  }
  std::printf("wrote %ld files in %ld folders, %llu bytes, into %s\n", o.files, o.folders,
              static_cast<unsigned long long>(bytes), o.target.c_str());
  return 0;
}

// Every regular file below `path`, in byte order of the names, folder by folder; and the folders.
void Collect(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) FailErrno("opendir", path);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // readdir returns names in whatever order the file system has. Mutate spends its draws in list
  // order, so without the sort the same seed could hit different files on another machine.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string full = path + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so a link to a folder is not descended into; links
    // land in neither list.
    if (::lstat(full.c_str(), &st) != 0) FailErrno("lstat", full);
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(full);
      Collect(full, files, folders);
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(full);
    }
  }
}

int Mutate(const Options& o) {
  std::vector<std::string> files;
  // The target is listed too, so new files can also be added directly in it.
  std::vector<std::string> folders{o.target};
  Collect(o.target, files, folders);
  Random random(o.seed ^ 0x6D757461746521ull);  // another stream than the tree's own
  long changed = 0;
  long touched = 0;
  long deleted = 0;
  long added = 0;
  std::uint64_t bytes = 0;
  for (const std::string& path : files) {
    // One roll settles the file's fate. With the defaults, 0.4 deletes it, 3.2 changes it, and 6
    // or more leaves it alone.
    const double roll = random.Unit() * 100.0;
    if (roll < o.deletePercent) {
      if (::unlink(path.c_str()) != 0) FailErrno("unlink", path);
      ++deleted;
    } else if (roll < o.deletePercent + o.changePercent) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) FailErrno("lstat", path);
      // Read before any rewrite, because WriteContent sets the time to now. The new time is the
      // old one moved forward, with its nanoseconds kept.
      timespec mtime = st.st_mtim;
      mtime.tv_sec +=
          3600 + static_cast<time_t>(random.Below(180 * 86400));  // later, by an hour to half a year
      if (random.Below(3) == 0) {
        ++touched;
      } else {
        const std::uint64_t size = FileSize(random, o.maxSize);
        WriteContent(path, size, random);
        bytes += size;
        ++changed;
      }
      // Has to come after WriteContent, whose writes would otherwise overwrite the time.
      SetTime(path, mtime);
    }
  }
  // Counts the files found at the start, those deleted above included. Halves round away from
  // zero: 0.25% of 1000 files is 2.5 and adds 3.
  const long toAdd = std::lround(static_cast<double>(files.size()) * o.addPercent / 100.0);
  for (long i = 0; i < toAdd; ++i) {
    const std::string& folder = folders[random.Below(folders.size())];
    std::string name = FileName(random, i);
    // The index restarts at 0 here, so the prefix keeps these names apart from the ones Generate
    // gave.
    name.insert(0, "new_");
    const std::string path = folder + "/" + name;
    const std::uint64_t size = FileSize(random, o.maxSize);
    WriteContent(path, size, random);
    SetTime(path, PastTime(random));
    bytes += size;
    ++added;
  }
  std::printf(
      "mutated %s: %ld files changed, %ld given only a new time, %ld deleted, %ld added, %llu bytes "
      "written\n",
      o.target.c_str(), changed, touched, deleted, added, static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument and moves i past it, so the loop does not read the value as an
    // option. It ends the program when nothing follows.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) Fail(std::string(name) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value("--seed"), nullptr, 10);
    } else if (arg == "--files") {
      o.files = std::strtol(value("--files"), nullptr, 10);
    } else if (arg == "--folders") {
      o.folders = std::strtol(value("--folders"), nullptr, 10);
    } else if (arg == "--depth") {
      // atoi gives 0 for text that is not a number, which becomes 1 here.
      o.depth = std::max(1, std::atoi(value("--depth")));
    } else if (arg == "--max-size") {
      o.maxSize = std::strtoull(value("--max-size"), nullptr, 10);
    } else if (arg == "--mutate") {
      o.mutate = true;
    } else if (arg == "--change-percent") {
      o.changePercent = std::strtod(value("--change-percent"), nullptr);
    } else if (arg == "--delete-percent") {
      o.deletePercent = std::strtod(value("--delete-percent"), nullptr);
    } else if (arg == "--add-percent") {
      o.addPercent = std::strtod(value("--add-percent"), nullptr);
    } else if (!arg.empty() && arg[0] == '-') {
      // This test follows all known options, so a target whose name starts with a dash has to be
      // written as ./-name.
      Fail("unknown option " + arg + " (see --help)");
    } else if (o.target.empty()) {
      o.target = arg;
    } else {
      Fail("more than one target (see --help)");
    }
  }
  if (o.target.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  while (o.target.size() > 1 && o.target.back() == '/') o.target.pop_back();
  if (o.files < 0 || o.folders < 0) Fail("counts must not be negative");
  // Mutate ignores the file, folder and depth counts, but the size limit applies to both modes.
  return o.mutate ? Mutate(o) : Generate(o);
}
