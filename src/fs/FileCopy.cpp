#include "FileCopy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "FolderTree.h"
#include "UniqueFd.h"

namespace filecopy {
namespace {

constexpr std::string_view kTemporaryPrefix = ".wexan.";
constexpr int kTemporarySuffixLength = 8;
constexpr char kTemporaryDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The most one system call copies: a piece of a large file between two reports of progress.
constexpr std::size_t kChunk = 64u << 20;
// Where the thread's copies tell their progress, the first piece of a range is this small and
// each next one twice as large (up to kChunk) while a piece takes less than kQuickPiece, half as
// large (down to kFirstPiece) when it takes more than kSlowPiece: onto a slow medium (a network,
// a USB stick) the bytes are told a few times a second, where a piece of kChunk would tell nothing
// for many seconds, and a fast copy still takes large pieces.
constexpr std::size_t kFirstPiece = 1u << 20;
constexpr std::chrono::milliseconds kQuickPiece{25};
constexpr std::chrono::milliseconds kSlowPiece{100};

thread_local CopyProgress* t_progress = nullptr;

// One range of a copy being made, and where reading and writing stand in it: the `length` bytes
// at `offset` of `in` to the same offset of `out`, or with `toEnd` everything from `offset` to the
// end of `in`.
struct Range {
  int in;
  int out;
  off_t offset;
  std::uint64_t length;
  bool toEnd;
  off_t inPos = offset;
  off_t outPos = offset;
  // Whether the pieces follow the time they take (progress is told), the piece one call copies,
  // and when the current one started.
  bool paced = t_progress != nullptr;
  std::size_t piece = paced ? kFirstPiece : kChunk;
  std::chrono::steady_clock::time_point started{};

  std::uint64_t Left() const { return length - static_cast<std::uint64_t>(inPos - offset); }
  bool Finished() const { return !toEnd && Left() == 0; }
  // The bytes the next call is to copy; starts the clock of the piece.
  std::size_t Want() {
    if (paced) started = std::chrono::steady_clock::now();
    return toEnd ? piece : static_cast<std::size_t>(std::min<std::uint64_t>(Left(), piece));
  }
  // A piece has been copied: the next one is made larger or smaller by the time this one took.
  void Copied() {
    if (!paced) return;
    const auto took = std::chrono::steady_clock::now() - started;
    if (took < kQuickPiece) {
      piece = std::min(piece * 2, kChunk);
    } else if (took > kSlowPiece) {
      piece = std::max(piece / 2, kFirstPiece);
    }
  }
};

// What a way of copying answers when the file systems do not offer it for this range: the next
// way takes the range over.
constexpr int kFallBack = -1;

// The kernel's own copy: it may share the blocks (reflink) or copy inside the kernel. 0 when the
// range is done, kFallBack, or the errno of the failure.
int ByCopyRange(Range& r, bool& readFailed) {
  while (!r.Finished()) {
    const ssize_t n = ::copy_file_range(r.in, &r.inPos, r.out, &r.outPos, r.Want(), 0);
    if (n > 0) {
      r.Copied();
      CopyProgress::Written(static_cast<std::uint64_t>(n));
      continue;
    }
    if (n == 0) {
      // Some file systems answer 0 instead of an error for files they cannot copy this way.
      return r.inPos == r.offset && !r.toEnd ? kFallBack : 0;
    }
    if (errno == EINTR) continue;
    if (r.inPos == r.offset && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      return kFallBack;  // not offered between these file systems
    }
    readFailed = errno == EIO;
    return errno;
  }
  return 0;
}

// sendfile, from where the kernel's copy stopped; answers as ByCopyRange does.
int BySendFile(Range& r) {
  // sendfile writes at the position of `out`, which nothing else has moved on a new copy.
  if (r.outPos != 0 && ::lseek(r.out, r.outPos, SEEK_SET) < 0) return errno;
  const off_t start = r.inPos;
  while (!r.Finished()) {
    const ssize_t n = ::sendfile(r.out, r.in, &r.inPos, r.Want());
    if (n > 0) {
      r.Copied();
      CopyProgress::Written(static_cast<std::uint64_t>(n));
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (r.inPos == start && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) return kFallBack;
    return errno;
  }
  return 0;
}

// Reading and writing, which every file system takes: 0 or the errno of the failure.
int ByReadWrite(Range& r, bool& readFailed) {
  std::vector<char> buffer(256 * 1024);
  while (!r.Finished()) {
    const ssize_t n = ::pread(r.in, buffer.data(), std::min(buffer.size(), r.Want()), r.inPos);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return errno;
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::pwrite(r.out, buffer.data() + written, static_cast<std::size_t>(n - written), r.outPos);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += w;
      r.outPos += w;
    }
    r.inPos += n;
    CopyProgress::Written(static_cast<std::uint64_t>(n));
  }
  return 0;
}

// Copies the `length` bytes at `offset` of `in` to the same offset of `out`, or with `toEnd`
// everything from `offset` to the end of `in`: the kernel's own copy first, then sendfile, then
// reading and writing. A way the file systems refuse is turned off in `ways`, so the later ranges
// of the file skip it. Returns 0 or the errno of the failure; `readFailed` tells whether the
// failure was on the reading side.
int CopyRange(int in, int out, off_t offset, std::uint64_t length, bool toEnd, DataWays& ways, bool& readFailed) {
  Range range{in, out, offset, length, toEnd};
  if (ways.copyRange) {
    if (const int rc = ByCopyRange(range, readFailed); rc != kFallBack) return rc;
    ways.copyRange = false;
  }
  if (ways.sendFile) {
    if (const int rc = BySendFile(range); rc != kFallBack) return rc;
    ways.sendFile = false;
  }
  return ByReadWrite(range, readFailed);
}

// Copies the data extents of the first `size` bytes of `in`, as SEEK_DATA and SEEK_HOLE tell
// them, to the same offsets of the empty `out`, and gives `out` the size `size`: the holes stay
// holes, a trailing one included. `firstHole` is where the first hole starts, as already asked.
int CopySparse(int in, int out, std::uint64_t size, off_t firstHole, DataWays& ways, bool& readFailed) {
  off_t pos = 0;
  if (firstHole > 0) {
    if (const int err =
            CopyRange(in, out, 0, static_cast<std::uint64_t>(firstHole), false, ways, readFailed)) {
      return err;
    }
    pos = firstHole;
  }
  while (static_cast<std::uint64_t>(pos) < size) {
    const off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
    if (data < 0) {
      readFailed = true;
      return errno;
    }
    if (static_cast<std::uint64_t>(data) >= size) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 && errno == ENXIO) break;  // the file was shortened meanwhile
    if (hole < 0) {
      readFailed = true;
      return errno;
    }
    hole = static_cast<off_t>(std::min(static_cast<std::uint64_t>(hole), size));
    if (const int err =
            CopyRange(in, out, data, static_cast<std::uint64_t>(hole - data), false, ways, readFailed)) {
      return err;
    }
    pos = hole;
  }
  return ::ftruncate(out, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// The process's file mode creation mask, read once: umask() can only be read by setting it, so
// it is set back at once, before any file is created.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Whether linkat names an unnamed file from its descriptor alone (AT_EMPTY_PATH): recent kernels
// let the process that opened it do so, older ones only a privileged one. Learnt from the first
// naming; shared by every thread.
enum class EmptyPathLinks { Unknown, Yes, No };
std::atomic<EmptyPathLinks> g_emptyPathLinks{EmptyPathLinks::Unknown};

// Whether an unnamed file can be given a name: that goes through /proc/self/fd, which a
// chroot or a container may lack.
bool UnnamedFilesNameable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// The length of the longest beginning of `name`, at most `limit` bytes, that ends between two
// characters: never inside a valid UTF-8 sequence, anywhere among bytes that are not UTF-8.
std::size_t CutOnCharacter(std::string_view name, std::size_t limit) {
  // The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong form, no surrogate,
  // nothing above U+10FFFF), or 1 for a byte that starts none: such a byte stands alone.
  const auto sequence = [name](std::size_t at) -> std::size_t {
    const auto byte = [&](std::size_t i) {
      return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;  // the range of the second byte; the later ones are 0x80-0xBF
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 1;
    }
    if (byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    }
    return length;
  };
  std::size_t cut = 0;
  while (cut < name.size() && cut + sequence(cut) <= limit) cut += sequence(cut);
  return cut;
}

}  // namespace

CopyProgress::CopyProgress(std::atomic<std::uint64_t>& bytes, std::function<void()> tick)
    : m_bytes(bytes), m_tick(std::move(tick)), m_outer(t_progress) {
  t_progress = this;
}

CopyProgress::~CopyProgress() { t_progress = m_outer; }

void CopyProgress::Written(std::uint64_t n) {
  CopyProgress* progress = t_progress;
  if (progress == nullptr) return;
  progress->m_bytes.fetch_add(n, std::memory_order_relaxed);
  if (progress->m_tick) progress->m_tick();
}

std::string TemporaryName(std::string_view name) {
  // 200 bytes of the name keep the whole name within 255 bytes, and so within the 255 UTF-16
  // units of exFAT and NTFS: no UTF-8 sequence makes more units than it has bytes.
  constexpr std::size_t kNameBytes = 200;
  std::string temp(kTemporaryPrefix);
  temp.append(name.substr(0, CutOnCharacter(name, kNameBytes)));
  temp += '.';
  for (int i = 0; i < kTemporarySuffixLength; ++i) {
    temp += kTemporaryDigits[QRandomGenerator::global()->bounded(36)];
  }
  return temp;
}

namespace {

// Calls `attempt` with fresh temporary names for `name` until one is free: 0 with the name used
// in `temp`, or the errno of the last attempt.
template <typename Attempt>
int WithTemporaryName(std::string_view name, std::string& temp, Attempt attempt) {
  for (int tries = 0; tries < 100; ++tries) {
    temp = TemporaryName(name);
    if (attempt(temp.c_str()) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the temporary `temp` of the folder `tempFolder` the name `name` of the folder `destFolder`
// (see Naming); removes it when that fails. `noReplace`, when given, tells whether the file
// system may take a rename that never replaces, and is turned false when it refuses one. With
// `keptLinked`, a temporary that got the name as a second link keeps its hidden name for the
// caller to remove, and *keptLinked is set true. 0 or the errno.
int RenameOver(int tempFolder, const std::string& temp, int destFolder, const char* name, Naming naming,
               HeldFile* replaced, std::atomic<bool>* noReplace, bool* keptLinked = nullptr) {
  int err = 0;
  if (naming == Naming::Replace) {
    // What is replaced, kept referenced for the caller: freeing a large file's blocks is then not
    // part of the rename.
    if (replaced != nullptr) *replaced = HoldAcrossRemoval(destFolder, name);
    if (::renameat(tempFolder, temp.c_str(), destFolder, name) == 0) return 0;
    err = errno;
    if (replaced != nullptr) *replaced = HeldFile();
  } else if (const bool offered = noReplace == nullptr || noReplace->load(std::memory_order_relaxed);
             offered && ::renameat2(tempFolder, temp.c_str(), destFolder, name, RENAME_NOREPLACE) == 0) {
    return 0;
  } else if (err = offered ? errno : EINVAL; err == EINVAL) {
    // A file system that takes no flags on a rename: a second name for the temporary fails where
    // the name is taken, as the rename would have; one without such names is asked first.
    if (offered && noReplace != nullptr) noReplace->store(false, std::memory_order_relaxed);
    if (::linkat(tempFolder, temp.c_str(), destFolder, name, 0) == 0) {
      if (keptLinked != nullptr) {
        *keptLinked = true;
      } else {
        ::unlinkat(tempFolder, temp.c_str(), 0);
      }
      return 0;
    }
    err = errno;
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
      struct stat st;
      if (::fstatat(destFolder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        err = EEXIST;
      } else if (errno != ENOENT) {
        err = errno;
      } else {
        err = ::renameat(tempFolder, temp.c_str(), destFolder, name) == 0 ? 0 : errno;
        if (err == 0) return 0;
      }
    }
  }
  ::unlinkat(tempFolder, temp.c_str(), 0);
  return err;
}

// A link is copied as a link: its target text, never what it points to, under a hidden name that
// then takes the target's name.
Outcome PlaceLink(int sourceFolder, const char* sourceName, const struct stat& st, int destFolder,
                  const char* destName, Naming naming, HeldFile* replaced, std::atomic<bool>* noReplace) {
  std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
  ssize_t n;
  for (;;) {
    n = ::readlinkat(sourceFolder, sourceName, target.data(), target.size());
    if (n < 0) return {errno, true, errno == ENOENT};
    if (static_cast<std::size_t>(n) < target.size()) break;
    target.resize(target.size() * 2);
  }
  target[static_cast<std::size_t>(n)] = '\0';
  std::string temp;
  if (const int err = WithTemporaryName(
          destName, temp, [&](const char* t) { return ::symlinkat(target.data(), destFolder, t); })) {
    return {err};
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(destFolder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    ::unlinkat(destFolder, temp.c_str(), 0);
    return {err};
  }
  return {RenameOver(destFolder, temp, destFolder, destName, naming, replaced, noReplace)};
}

// Fills the open copy `out` from the source and gives it the source's mode and times; with `sync`
// waits until its data are on the disk.
Outcome FillCopy(const OpenedSource& source, int out, bool modeAtCreation, bool sync) {
  bool readFailed = false;
  int err = CopyData(source.fd.Get(), source.st, out, readFailed);
  if (err != 0) return {err, readFailed};
  // Permission bits only: set-user-ID, set-group-ID and sticky bits are not carried over.
  if (!modeAtCreation && ::fchmod(out, source.st.st_mode & 0777) != 0) return {errno};
  const timespec times[2] = {source.st.st_atim, source.st.st_mtim};
  if (::futimens(out, times) != 0) return {errno};
  if (sync && ::fsync(out) != 0) return {errno};
  return {};
}

// Writes the copy into a new unnamed file of the folder open at `folder`; see PrepareUnnamed.
Outcome MakeUnnamed(const OpenedSource& source, mode_t createMode, bool modeAtCreation, int folder, bool sync,
                    UnnamedCopy& copy, bool& offered) {
  copy.fd.Reset(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, createMode));
  offered = copy.fd.Valid();
  if (!offered) return {errno};
  Outcome filled = FillCopy(source, copy.fd.Get(), modeAtCreation, sync);
  if (filled.err != 0) copy.fd.Reset();
  return filled;
}

}  // namespace

void StartWriteBack(int out, const struct stat& source) {
  constexpr off_t kLarge = off_t{64} << 20;
  if (source.st_size < kLarge) (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
}

namespace {

// Writes the copy into a new hidden named temporary file of `folder` and closes it; see
// PrepareNamed.
Outcome MakeNamed(const OpenedSource& source, mode_t createMode, bool modeAtCreation, int folder,
                  const char* destName, bool sync, std::string& temp) {
  UniqueFd out;
  if (const int err = WithTemporaryName(destName, temp, [&](const char* t) {
        out.Reset(::openat(folder, t, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        return out.Valid() ? 0 : -1;
      })) {
    temp.clear();
    return {err};
  }
  Outcome filled = FillCopy(source, out.Get(), modeAtCreation, sync);
  if (filled.err == 0) filled.err = out.Close();
  if (filled.err != 0) {
    out.Reset();
    ::unlinkat(folder, temp.c_str(), 0);
    temp.clear();
  }
  return filled;
}

// The copy is written into a hidden named temporary file and renamed over the target when
// complete; any failure removes the temporary file.
Outcome PlaceNamedTemporary(const OpenedSource& source, mode_t createMode, bool modeAtCreation,
                            int destFolder, const char* destName, Naming naming, bool sync, HeldFile* replaced,
                            std::atomic<bool>* noReplace) {
  std::string temp;
  const Outcome made = MakeNamed(source, createMode, modeAtCreation, destFolder, destName, sync, temp);
  if (made.err != 0) return made;
  return {RenameOver(destFolder, temp, destFolder, destName, naming, replaced, noReplace)};
}

}  // namespace

int CopyData(int in, const struct stat& st, int out, bool& readFailed, DataWays ways) {
  readFailed = false;
  const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Only a file with fewer blocks than its size can have a hole, so a dense file is spared even
  // the question; a file whose first hole is its end (compressed ones), or whose file system
  // cannot tell, is copied whole.
  if (ways.holes && size > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < size) {
    const off_t hole = ::lseek(in, 0, SEEK_HOLE);
    if (hole >= 0 && static_cast<std::uint64_t>(hole) < size) {
      return CopySparse(in, out, size, hole, ways, readFailed);
    }
  }
  // The size seen at open is copied: a file that grew meanwhile has a new time and size now, so
  // the next run copies it again. A file that tells no size is copied to its end.
  return CopyRange(in, out, 0, size, size == 0, ways, readFailed);
}

Outcome OpenSource(int folder, const char* name, OpenedSource& source) {
  // The source is opened without following a link (a link answers ELOOP and is copied as a link)
  // and without blocking (a FIFO would otherwise wait for a writer); what it is comes from the
  // open descriptor, so one query serves for the test and the copy.
  source.fd.Reset(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.fd.Valid()) {
    if (::fstat(source.fd.Get(), &source.st) != 0) return {errno, true};
  } else {
    const int openErr = errno;
    if (::fstatat(folder, name, &source.st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, true, errno == ENOENT};
    if (!S_ISLNK(source.st.st_mode)) return {openErr, true};
  }
  if (S_ISDIR(source.st.st_mode)) return {EISDIR, true};
  if (!S_ISREG(source.st.st_mode) && !S_ISLNK(source.st.st_mode)) {
    return {EOPNOTSUPP, true};  // FIFOs would hang, devices never end
  }
  return {};
}

// The mode a copy of `source` is created with, and whether that is already its final mode: the
// source's permission bits where the umask leaves them whole, so that no separate change of mode
// is needed; otherwise private first and set when filled.
mode_t CreationMode(const OpenedSource& source, bool& modeAtCreation) {
  const mode_t mode = source.st.st_mode & 0777;
  modeAtCreation = (mode & ProcessUmask()) == 0;
  return modeAtCreation ? mode : 0600;
}

Outcome PrepareUnnamed(const OpenedSource& source, int folder, UnnamedCopy& copy, bool& offered) {
  offered = false;
  if (!S_ISREG(source.st.st_mode) || !UnnamedFilesNameable()) return {};
  bool modeAtCreation = false;
  const mode_t createMode = CreationMode(source, modeAtCreation);
  return MakeUnnamed(source, createMode, modeAtCreation, folder, /*sync=*/false, copy, offered);
}

bool OffersUnnamedFiles(int folder) {
  if (!UnnamedFilesNameable()) return false;
  const UniqueFd probe(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
  // EOPNOTSUPP where the file system has no unnamed files; EISDIR from a kernel that knows none.
  return probe.Valid() || (errno != EOPNOTSUPP && errno != EISDIR);
}

Outcome PrepareNamed(const OpenedSource& source, int folder, const char* destName, bool sync, std::string& temp) {
  temp.clear();
  if (!S_ISREG(source.st.st_mode)) return {EOPNOTSUPP, true};
  bool modeAtCreation = false;
  const mode_t createMode = CreationMode(source, modeAtCreation);
  return MakeNamed(source, createMode, modeAtCreation, folder, destName, sync, temp);
}

Outcome NameTemporary(int tempFolder, const std::string& temp, int destFolder, const char* destName, Naming naming,
                      std::atomic<bool>* noReplace, HeldFile* replaced, bool* keptLinked) {
  return {RenameOver(tempFolder, temp, destFolder, destName, naming, replaced, noReplace, keptLinked)};
}

// The unnamed copy takes the target's name directly where the target does not exist yet;
// otherwise, when it may replace it, a hidden name first, renamed over the target in one step.
// The descriptor is closed after the naming, since closing it would free an unnamed file: file
// systems that report write errors only on close (network ones) offer no unnamed files and take
// the named way.
Outcome NameUnnamed(UnnamedCopy& copy, int destFolder, const char* destName, Naming naming, HeldFile* replaced,
                    bool closeNamed) {
  char procPath[40];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", copy.fd.Get());
  auto nameAs = [&](const char* name) {
    // The descriptor itself where the kernel lets its opener name it (AT_EMPTY_PATH, which spares
    // the walk through /proc); through /proc elsewhere.
    if (g_emptyPathLinks.load(std::memory_order_relaxed) != EmptyPathLinks::No) {
      if (::linkat(copy.fd.Get(), "", destFolder, name, AT_EMPTY_PATH) == 0) {
        g_emptyPathLinks.store(EmptyPathLinks::Yes, std::memory_order_relaxed);
        return 0;
      }
      const bool refused = errno == EPERM || errno == ENOENT || errno == EINVAL;
      if (!refused || g_emptyPathLinks.load(std::memory_order_relaxed) == EmptyPathLinks::Yes) return -1;
      if (::linkat(AT_FDCWD, procPath, destFolder, name, AT_SYMLINK_FOLLOW) != 0) return -1;
      g_emptyPathLinks.store(EmptyPathLinks::No, std::memory_order_relaxed);
      return 0;
    }
    return ::linkat(AT_FDCWD, procPath, destFolder, name, AT_SYMLINK_FOLLOW);
  };
  int err = 0;
  if (nameAs(destName) != 0) {
    err = errno;
    if (err == EEXIST && naming == Naming::Replace) {
      std::string temp;
      err = WithTemporaryName(destName, temp, nameAs);
      if (err == 0) err = RenameOver(destFolder, temp, destFolder, destName, naming, replaced, nullptr);
    }
  }
  if (err == 0 && !closeNamed) return {};
  const int closeErr = copy.fd.Close();
  return {err != 0 ? err : closeErr};
}

Outcome Place(int sourceFolder, const char* sourceName, const OpenedSource& source, int destFolder,
              const char* destName, Naming naming, bool sync, HeldFile* replaced, std::atomic<bool>* noReplace) {
  if (S_ISLNK(source.st.st_mode)) {
    return PlaceLink(sourceFolder, sourceName, source.st, destFolder, destName, naming, replaced, noReplace);
  }
  // No fsync unless asked: like rsync and cp, a copy relies on the file system's own write-back.
  bool modeAtCreation = false;
  const mode_t createMode = CreationMode(source, modeAtCreation);
  if (UnnamedFilesNameable()) {
    // An unnamed file of the target's folder, named only when complete: an interrupted copy
    // leaves nothing behind.
    UnnamedCopy copy;
    bool offered = false;
    Outcome made = MakeUnnamed(source, createMode, modeAtCreation, destFolder, sync, copy, offered);
    if (offered) return made.err != 0 ? made : NameUnnamed(copy, destFolder, destName, naming, replaced);
  }
  return PlaceNamedTemporary(source, createMode, modeAtCreation, destFolder, destName, naming, sync, replaced,
                             noReplace);
}

HeldFile HoldAcrossRemoval(int folder, const char* name) {
  if (!FreesAtLastClose(folder)) return {};
  HeldFile held;
  held.share = DescriptorBudget::Process().TryTake(1);
  if (!held.share) return {};
  held.fd.Reset(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held.fd.Valid()) return {};
  return held;
}

bool IsTemporaryName(std::string_view name) {
  const std::size_t minimum = kTemporaryPrefix.size() + 1 + 1 + kTemporarySuffixLength;
  if (name.size() < minimum || !name.starts_with(kTemporaryPrefix)) return false;
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
  if (name[name.size() - kTemporarySuffixLength - 1] != '.') return false;
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

}  // namespace filecopy
