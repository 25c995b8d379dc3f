// bare_copy: the floor of a first mirror on this machine. A plain C++ and POSIX copier with no
// checks, no log and no questions: it walks the source on N threads (getdents64 and one statx a
// file), makes the destination's folders, copies every file (copy_file_range, mode and times)
// and link, sets the folders' times and syncs the destination's file system (syncfs). The ways of
// putting a copy in place can be chosen, so that each cost of the program's own way is measured
// on its own:
//   plain    each file created under its name in its own folder (what cp -a does), by N threads
//   tmpfile  an unnamed file (O_TMPFILE) of its own folder, named by the thread that made it
//   namer    the copies made ahead by N threads as unnamed files of the destination's root (in a
//            first mirror no folder below it exists when the copy is made), and named by one
//            thread in the order of the walk, which also makes each folder when it comes to it:
//            the program's own way of keeping the log and the disk in the order of one thread
// Prints the time of each phase in milliseconds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUsage[] =
    "usage: bare_copy [--jobs N] [--way plain|tmpfile|namer] [--ahead N] [--write-back] [--no-sync]\n"
    "                 SOURCE DEST\n"
    "\n"
    "Copies SOURCE into the empty or missing DEST (see the comment at the top of bare_copy.cpp)\n"
    "and prints the milliseconds of each phase. --ahead: copies made ahead per thread in the\n"
    "namer way (default 48). --write-back: each copy's write-back started as soon as it is\n"
    "written (sync_file_range), so that the sync at the end waits for less.\n";

using Clock = std::chrono::steady_clock;

// Whether each copy's write-back is started as soon as it is written (--write-back).
bool g_writeBack = false;

struct File {
  std::uint32_t folder;
  std::string name;
  struct statx sx;
};

struct Folder {
  std::string path;  // relative, "" the root
  std::uint32_t parent;
  std::string name;
  struct statx sx;
  std::vector<std::uint32_t> files;  // into the file list, in name order
};

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "bare_copy: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

long Ms(Clock::time_point a, Clock::time_point b) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

class Copier {
 public:
  Copier(int src, int dst, int jobs) : m_src(src), m_dst(dst), m_jobs(jobs) {}

  // The walk: folders read on `jobs` threads, each file looked at once.
  void Walk() {
    Folder root;
    root.parent = 0;
    if (::statx(m_src, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &root.sx) != 0) Fail("statx", ".");
    m_folders.push_back(std::move(root));
    m_queue.push_back(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < m_jobs; ++i) threads.emplace_back([this] { WalkLoop(); });
    for (std::thread& t : threads) t.join();
    // The order of the walk: folders by path, files by name in each.
    m_order.resize(m_folders.size());
    for (std::uint32_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
    std::sort(m_order.begin(), m_order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return m_folders[a].path < m_folders[b].path; });
    for (Folder& f : m_folders) {
      std::sort(f.files.begin(), f.files.end(),
                [this](std::uint32_t a, std::uint32_t b) { return m_files[a].name < m_files[b].name; });
    }
  }

  // Every folder made first, on one thread, then the files copied by folder on `jobs` threads.
  void CopyDirect(bool tmpfile) {
    m_dstFolders.assign(m_folders.size(), -1);
    m_dstFolders[0] = ::dup(m_dst);
    for (std::uint32_t k = 1; k < m_order.size(); ++k) {
      const Folder& f = m_folders[m_order[k]];
      const int parent = m_dstFolders[f.parent];
      if (::mkdirat(parent, f.name.c_str(), 0700) != 0) Fail("mkdirat", f.path);
      m_dstFolders[m_order[k]] = ::openat(parent, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (m_dstFolders[m_order[k]] < 0) Fail("openat", f.path);
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < m_jobs; ++i) {
      threads.emplace_back([&] {
        for (std::size_t k; (k = next.fetch_add(1)) < m_order.size();) {
          const Folder& f = m_folders[m_order[k]];
          const int src = OpenSourceFolder(f);
          const int dst = m_dstFolders[m_order[k]];
          for (std::uint32_t i : f.files) {
            const File& file = m_files[i];
            if (S_ISLNK(file.sx.stx_mode)) {
              CopyLink(src, dst, file);
              continue;
            }
            int out;
            if (tmpfile) {
              out = ::openat(dst, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, file.sx.stx_mode & 0777);
            } else {
              out = ::openat(dst, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.sx.stx_mode & 0777);
            }
            if (out < 0) Fail("create", file.name);
            FillFrom(src, file, out);
            if (tmpfile && ::linkat(out, "", dst, file.name.c_str(), AT_EMPTY_PATH) != 0) Fail("linkat", file.name);
            ::close(out);
          }
          ::close(src);
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }

  // The copies made ahead as unnamed files of the root and named on this thread in walk order.
  void CopyByNamer(std::size_t aheadPerThread) {
    struct Made {
      int fd = -1;
      int source = -1;
      bool done = false;
    };
    std::vector<std::uint32_t> order;  // files in walk order
    for (std::uint32_t k : m_order) {
      for (std::uint32_t i : m_folders[k].files) order.push_back(i);
    }
    std::vector<Made> made(order.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::size_t named = 0;
    int roomWaiters = 0;     // workers waiting for room ahead
    bool namerWaits = false;  // the namer waits for the copy it is to name
    std::size_t wantUpTo = 0;  // and for this one too, made ahead of it
    constexpr std::size_t kBatch = 16;
    const std::size_t limit = aheadPerThread * static_cast<std::size_t>(m_jobs);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < m_jobs; ++t) {
      threads.emplace_back([&] {
        int srcFolder = -1;
        std::uint32_t srcFolderIndex = UINT32_MAX;
        for (;;) {
          const std::size_t k = next.fetch_add(1);
          if (k >= order.size()) break;
          {
            std::unique_lock lock(mutex);
            while (k >= named + limit) {
              ++roomWaiters;
              room.wait(lock);
              --roomWaiters;
            }
          }
          const File& file = m_files[order[k]];
          Made m;
          if (!S_ISLNK(file.sx.stx_mode)) {
            if (file.folder != srcFolderIndex) {
              if (srcFolder >= 0) ::close(srcFolder);
              srcFolder = OpenSourceFolder(m_folders[file.folder]);
              srcFolderIndex = file.folder;
            }
            m.fd = ::openat(m_dst, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, file.sx.stx_mode & 0777);
            if (m.fd < 0) Fail("O_TMPFILE", file.name);
            m.source = FillFrom(srcFolder, file, m.fd, /*keepSource=*/true);
          }
          std::lock_guard lock(mutex);
          made[k].fd = m.fd;
          made[k].source = m.source;
          made[k].done = true;
          // The namer is woken once the copy it waits for and the last of its batch are both
          // made, so that it names a batch for each wake-up, not one copy.
          if (namerWaits && made[named].done && made[wantUpTo].done) ready.notify_one();
        }
        if (srcFolder >= 0) ::close(srcFolder);
      });
    }
    std::vector<int> dstFolders(m_folders.size(), -1);
    dstFolders[0] = m_dst;
    int srcFolder = -1;
    std::uint32_t srcFolderIndex = UINT32_MAX;
    for (std::size_t k = 0; k < order.size(); ++k) {
      Made m;
      {
        std::unique_lock lock(mutex);
        while (!made[k].done) {
          wantUpTo = std::min(k + kBatch, order.size()) - 1;
          namerWaits = true;
          ready.wait(lock);
          namerWaits = false;
        }
        m = made[k];
      }
      const File& file = m_files[order[k]];
      const int dst = DestinationFolder(dstFolders, file.folder);
      if (m.fd < 0) {
        if (file.folder != srcFolderIndex) {
          if (srcFolder >= 0) ::close(srcFolder);
          srcFolder = OpenSourceFolder(m_folders[file.folder]);
          srcFolderIndex = file.folder;
        }
        CopyLink(srcFolder, dst, file);
      } else {
        struct stat again;
        if (::fstat(m.source, &again) != 0) Fail("fstat", file.name);
        ::close(m.source);
        if (::linkat(m.fd, "", dst, file.name.c_str(), AT_EMPTY_PATH) != 0) Fail("linkat", file.name);
        ::close(m.fd);
      }
      std::lock_guard lock(mutex);
      named = k + 1;
      // Workers waiting for room are woken a batch of room at a time: a wake-up costs about as
      // much as a naming.
      if (roomWaiters > 0 && (named % std::max<std::size_t>(1, limit / 4) == 0 || named == order.size())) {
        room.notify_all();
      }
    }
    for (std::thread& t : threads) t.join();
    if (srcFolder >= 0) ::close(srcFolder);
    // Folders without files were never come to.
    for (std::uint32_t k : m_order) (void)DestinationFolder(dstFolders, k);
    m_dstFolders = std::move(dstFolders);
    m_dstFolders[0] = ::dup(m_dst);
  }

  // Every folder given its source's time, on `jobs` threads.
  void FolderTimes() {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < m_jobs; ++i) {
      threads.emplace_back([&] {
        for (std::size_t k; (k = next.fetch_add(1)) < m_folders.size();) {
          const Folder& f = m_folders[k];
          const timespec times[2] = {{0, UTIME_OMIT}, {f.sx.stx_mtime.tv_sec, f.sx.stx_mtime.tv_nsec}};
          if (::futimens(m_dstFolders[k], times) != 0) Fail("futimens", f.path);
          if (::fchmod(m_dstFolders[k], f.sx.stx_mode & 07777) != 0) Fail("fchmod", f.path);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int fd : m_dstFolders) ::close(fd);
  }

  std::size_t Files() const { return m_files.size(); }
  std::size_t Folders() const { return m_folders.size(); }

 private:
  void WalkLoop() {
    std::vector<char> buffer(64 * 1024);
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return !m_queue.empty() || m_busy == 0; });
      if (m_queue.empty()) {
        m_wake.notify_all();
        return;
      }
      const std::uint32_t index = m_queue.front();
      m_queue.pop_front();
      ++m_busy;
      const std::string path = m_folders[index].path;
      lock.unlock();
      std::vector<File> files;
      std::vector<Folder> folders;
      ReadFolder(index, path, buffer, files, folders);
      lock.lock();
      for (File& f : files) {
        m_folders[index].files.push_back(static_cast<std::uint32_t>(m_files.size()));
        m_files.push_back(std::move(f));
      }
      for (Folder& f : folders) {
        m_queue.push_back(static_cast<std::uint32_t>(m_folders.size()));
        m_folders.push_back(std::move(f));
      }
      --m_busy;
      m_wake.notify_all();
    }
  }

  void ReadFolder(std::uint32_t index, const std::string& path, std::vector<char>& buffer, std::vector<File>& files,
                  std::vector<Folder>& folders) {
    const int fd = path.empty() ? ::dup(m_src) : ::openat(m_src, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail("open", path);
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
      if (n < 0) Fail("getdents64", path);
      if (n == 0) break;
      for (ssize_t pos = 0; pos < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + pos);
        pos += d->d_reclen;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        struct statx sx;
        if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) Fail("statx", d->d_name);
        if (S_ISDIR(sx.stx_mode)) {
          Folder f;
          f.path = path.empty() ? std::string(d->d_name) : path + "/" + d->d_name;
          f.parent = index;
          f.name = d->d_name;
          f.sx = sx;
          folders.push_back(std::move(f));
        } else if (S_ISREG(sx.stx_mode) || S_ISLNK(sx.stx_mode)) {
          files.push_back({index, d->d_name, sx});
        }
      }
    }
    ::close(fd);
  }

  int OpenSourceFolder(const Folder& f) const {
    const int fd = f.path.empty() ? ::dup(m_src) : ::openat(m_src, f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("open", f.path);
    return fd;
  }

  // The folder `index` of the destination, made (and its parents) when it is not there yet.
  int DestinationFolder(std::vector<int>& fds, std::uint32_t index) const {
    if (fds[index] >= 0) return fds[index];
    const Folder& f = m_folders[index];
    const int parent = DestinationFolder(fds, f.parent);
    if (::mkdirat(parent, f.name.c_str(), 0700) != 0) Fail("mkdirat", f.path);
    fds[index] = ::openat(parent, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds[index] < 0) Fail("openat", f.path);
    return fds[index];
  }

  // Copies the data, mode and times of `file` into `out`; returns the source's descriptor when
  // asked to keep it, -1 after closing it otherwise.
  static int FillFrom(int srcFolder, const File& file, int out, bool keepSource = false) {
    const int in = ::openat(srcFolder, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) Fail("open", file.name);
    for (std::uint64_t left = file.sx.stx_size; left > 0;) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::min<std::uint64_t>(left, 1u << 30), 0);
      if (n < 0) Fail("copy_file_range", file.name);
      if (n == 0) break;
      left -= static_cast<std::uint64_t>(n);
    }
    const timespec times[2] = {{file.sx.stx_atime.tv_sec, file.sx.stx_atime.tv_nsec},
                               {file.sx.stx_mtime.tv_sec, file.sx.stx_mtime.tv_nsec}};
    if (::futimens(out, times) != 0) Fail("futimens", file.name);
    if (g_writeBack) (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (keepSource) return in;
    ::close(in);
    return -1;
  }

  static void CopyLink(int srcFolder, int dst, const File& file) {
    char target[4096];
    const ssize_t n = ::readlinkat(srcFolder, file.name.c_str(), target, sizeof target - 1);
    if (n < 0) Fail("readlinkat", file.name);
    target[n] = '\0';
    if (::symlinkat(target, dst, file.name.c_str()) != 0) Fail("symlinkat", file.name);
    const timespec times[2] = {{file.sx.stx_atime.tv_sec, file.sx.stx_atime.tv_nsec},
                               {file.sx.stx_mtime.tv_sec, file.sx.stx_mtime.tv_nsec}};
    ::utimensat(dst, file.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  const int m_src;
  const int m_dst;
  const int m_jobs;
  std::vector<File> m_files;
  std::vector<Folder> m_folders;
  std::vector<std::uint32_t> m_order;  // folders in walk order
  std::vector<int> m_dstFolders;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::uint32_t> m_queue;
  int m_busy = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int jobs = 8;
  std::string way = "plain";
  std::size_t ahead = 48;
  bool sync = true;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--jobs" && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--way" && i + 1 < argc) {
      way = argv[++i];
    } else if (arg == "--ahead" && i + 1 < argc) {
      ahead = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--write-back") {
      g_writeBack = true;
    } else if (arg == "--no-sync") {
      sync = false;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2 || (way != "plain" && way != "tmpfile" && way != "namer")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::mkdir(paths[1].c_str(), 0700);
  const int src = ::open(paths[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int dst = ::open(paths[1].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (src < 0) Fail("open", paths[0]);
  if (dst < 0) Fail("open", paths[1]);
  Copier copier(src, dst, jobs);
  const Clock::time_point t0 = Clock::now();
  copier.Walk();
  const Clock::time_point t1 = Clock::now();
  if (way == "namer") {
    copier.CopyByNamer(ahead);
  } else {
    copier.CopyDirect(way == "tmpfile");
  }
  const Clock::time_point t2 = Clock::now();
  copier.FolderTimes();
  const Clock::time_point t3 = Clock::now();
  if (sync && ::syncfs(dst) != 0) Fail("syncfs", paths[1]);
  const Clock::time_point t4 = Clock::now();
  std::printf("%zu files, %zu folders, %d threads, %s: walk %ld ms, copies %ld ms, folder times %ld ms, sync %ld ms, "
              "total %ld ms\n",
              copier.Files(), copier.Folders(), jobs, way.c_str(), Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t3, t4),
              Ms(t0, t4));
  return 0;
}
