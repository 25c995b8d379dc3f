// scan_bench: times DRAVU_FileSystem::GetAllFiles (subfolders included) on a tree beside
// `find TREE -printf '%s %T@\n' >/dev/null` on the same tree, in the same run, with a warm cache,
// and measures what the scan's records cost in memory.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "NativeText.h"

extern char** environ;

namespace {

const char kUsage[] =
    "usage: scan_bench [--runs N] TREE\n"
    "\n"
    "Scans TREE with the program's folder scan (subfolders included) and with\n"
    "find TREE -printf '%s %T@\\n' >/dev/null, N times each (default 7), alternating, after\n"
    "one warm-up run of each; prints the medians, files per second and their ratio, and the\n"
    "resident size and heap growth that the scan's records cost.\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// VmRSS of this process in bytes.
long long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

// Bytes in use on the heap, the large blocks that malloc maps on their own included.
long long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// Seconds that find took over the tree, output to /dev/null.
double TimeFind(const std::string& tree) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string format = "%s %T@\\n";
  char* argv[] = {const_cast<char*>("find"), const_cast<char*>(tree.c_str()), const_cast<char*>("-printf"),
                  format.data(), nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "scan_bench: cannot start find\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = Seconds(Clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "scan_bench: find failed\n");
    std::exit(1);
  }
  return elapsed;
}

// Seconds that one scan took; `files` receives the number of records.
double TimeScan(const QString& tree, std::size_t& files) {
  DRAVU_FileSystem fs;
  FileInfoList list;
  const Clock::time_point start = Clock::now();
  fs.GetAllFiles(tree, true, list);
  const double elapsed = Seconds(Clock::now() - start);
  files = list.size();
  return elapsed;
}

// Heap bytes that hold the text of `text`, its allocation header and malloc's own overhead.
std::size_t TextHeapBytes(const QString& text) {
  const QArrayData* d = const_cast<QString&>(text).data_ptr().d_ptr();
  return d == nullptr ? 0 : malloc_usable_size(const_cast<QArrayData*>(d)) + sizeof(std::size_t);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string tree;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (tree.empty() && !arg.empty() && arg[0] != '-') {
      tree = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (tree.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const QString root = NativeText::FromNative(tree);

  // Memory first, in a fresh heap: what the records of one scan hold.
  {
    const long long rssBefore = ResidentBytes();
    const long long heapBefore = HeapInUse();
    DRAVU_FileSystem fs;
    FileInfoList list;
    fs.GetAllFiles(root, true, list);
    const long long rssAfter = ResidentBytes();
    const long long heapAfter = HeapInUse();
    std::size_t nameBytes = 0;
    for (const DRAVU_FileInfo& r : list) nameBytes += TextHeapBytes(r.FileName());
    const double n = static_cast<double>(std::max<std::size_t>(list.size(), 1));
    const double perRecord = static_cast<double>(heapAfter - heapBefore) / n;
    std::printf("records: %zu (sizeof(DRAVU_FileInfo) = %zu, list capacity %zu)\n", list.size(),
                sizeof(DRAVU_FileInfo), list.capacity());
    std::printf("VmRSS before scan: %.1f MiB, after: %.1f MiB (+%.1f MiB, %.0f bytes per record)\n",
                rssBefore / 1048576.0, rssAfter / 1048576.0, (rssAfter - rssBefore) / 1048576.0,
                static_cast<double>(rssAfter - rssBefore) / n);
    std::printf("heap per record: %.0f bytes, of which name text %.0f bytes, the rest %.0f bytes\n",
                perRecord, static_cast<double>(nameBytes) / n,
                perRecord - static_cast<double>(nameBytes) / n);
  }

  std::size_t files = 0;
  TimeFind(tree);  // warm the caches
  TimeScan(root, files);
  std::vector<double> findTimes;
  std::vector<double> scanTimes;
  for (int i = 0; i < runs; ++i) {
    findTimes.push_back(TimeFind(tree));
    scanTimes.push_back(TimeScan(root, files));
  }
  const double find = Median(findTimes);
  const double scan = Median(scanTimes);
  std::printf("runs: %d each, medians\n", runs);
  std::printf("find:  %.1f ms (%.0f entries/s over %zu files)\n", find * 1000,
              static_cast<double>(files) / find, files);
  std::printf("scan:  %.1f ms (%.0f files/s)\n", scan * 1000, static_cast<double>(files) / scan);
  std::printf("scan/find time ratio: %.2f (target <= 1.20)\n", scan / find);
  return 0;
}
