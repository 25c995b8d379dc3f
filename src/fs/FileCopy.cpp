#include "FileCopy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace filecopy {
namespace {

constexpr std::string_view kTemporaryPrefix = ".wexan.";
constexpr int kTemporarySuffixLength = 8;
constexpr char kTemporaryDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Copies everything from `in` to `out`, both at offset 0. Returns 0 or the errno of the failure;
// `readFailed` tells whether the failure was on the reading side.
int CopyData(int in, int out, std::uint64_t size, bool& readFailed) {
  readFailed = false;
  // The kernel's own copy first: it may share the blocks (reflink) or copy inside the kernel.
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      // The size seen at open is copied: a file that grew meanwhile has a new time and size
      // now, so the next run copies it again. This saves the call that would answer 0.
      if (size > 0 && done >= size) return 0;
      continue;
    }
    if (n == 0) {
      // Some file systems answer 0 instead of an error for files they cannot copy this way.
      if (done == 0 && size > 0) break;
      return 0;
    }
    if (errno == EINTR) continue;
    if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      break;  // not offered between these file systems: fall back
    }
    readFailed = errno == EIO;
    return errno;
  }
  for (;;) {
    const ssize_t n = ::sendfile(out, in, nullptr, 1u << 30);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (done == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    return errno;
  }
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return errno;
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += w;
    }
  }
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

// Whether an unnamed file can be given a name: that goes through /proc/self/fd, which a
// chroot or a container may lack.
bool UnnamedFilesNameable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A hidden name, unique for the moment, for the temporary copy of `name` in its folder.
std::string TemporaryName(std::string_view name) {
  std::string temp(kTemporaryPrefix);
  temp.append(name.substr(0, 200));
  temp += '.';
  for (int i = 0; i < kTemporarySuffixLength; ++i) {
    temp += kTemporaryDigits[QRandomGenerator::global()->bounded(36)];
  }
  return temp;
}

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

// Renames the temporary `temp` of the folder `folder` over `name`; removes it when that fails.
int RenameOver(int folder, const std::string& temp, const char* name) {
  if (::renameat(folder, temp.c_str(), folder, name) == 0) return 0;
  const int err = errno;
  ::unlinkat(folder, temp.c_str(), 0);
  return err;
}

// A link is copied as a link: its target text, never what it points to, under a hidden name that
// is then renamed over the target.
Outcome PlaceLink(int sourceFolder, const char* sourceName, const struct stat& st, int destFolder,
                  const char* destName) {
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
  return {RenameOver(destFolder, temp, destName)};
}

// Fills the open copy `out` from the source and gives it the source's mode and times; with `sync`
// waits until its data are on the disk.
Outcome FillCopy(const OpenedSource& source, int out, bool modeAtCreation, bool sync) {
  bool readFailed = false;
  int err = CopyData(source.fd.Get(), out, static_cast<std::uint64_t>(source.st.st_size), readFailed);
  if (err != 0) return {err, readFailed};
  // Permission bits only: set-user-ID, set-group-ID and sticky bits are not carried over.
  if (!modeAtCreation && ::fchmod(out, source.st.st_mode & 0777) != 0) return {errno};
  const timespec times[2] = {source.st.st_atim, source.st.st_mtim};
  if (::futimens(out, times) != 0) return {errno};
  if (sync && ::fsync(out) != 0) return {errno};
  return {};
}

// The copy is written into an unnamed file of the target's folder and named only when complete,
// so an interrupted copy leaves nothing behind. Where the target does not exist yet it takes the
// target's name directly; otherwise a hidden name first, renamed over the target in one step. The
// descriptor is closed after the naming, since closing it would free an unnamed file: file systems
// that report write errors only on close (network ones) offer no unnamed files and take the named
// way. Sets `offered` false, and changes nothing, where the folder's file system has none.
Outcome PlaceUnnamed(const OpenedSource& source, mode_t createMode, bool modeAtCreation, int destFolder,
                     const char* destName, bool sync, bool& offered) {
  UniqueFd out(::openat(destFolder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, createMode));
  offered = out.Valid();
  if (!offered) return {errno};
  if (Outcome filled = FillCopy(source, out.Get(), modeAtCreation, sync); filled.err != 0) return filled;

  char procPath[40];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", out.Get());
  auto nameAs = [&](const char* name) {
    return ::linkat(AT_FDCWD, procPath, destFolder, name, AT_SYMLINK_FOLLOW);
  };
  int err = 0;
  if (nameAs(destName) != 0) {
    err = errno;
    if (err == EEXIST) {
      std::string temp;
      err = WithTemporaryName(destName, temp, nameAs);
      if (err == 0) err = RenameOver(destFolder, temp, destName);
    }
  }
  const int closeErr = out.Close();
  return {err != 0 ? err : closeErr};
}

// The copy is written into a hidden named temporary file and renamed over the target when
// complete; any failure removes the temporary file.
Outcome PlaceNamedTemporary(const OpenedSource& source, mode_t createMode, bool modeAtCreation,
                            int destFolder, const char* destName, bool sync) {
  std::string temp;
  UniqueFd out;
  if (const int err = WithTemporaryName(destName, temp, [&](const char* t) {
        out.Reset(::openat(destFolder, t, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        return out.Valid() ? 0 : -1;
      })) {
    return {err};
  }
  Outcome filled = FillCopy(source, out.Get(), modeAtCreation, sync);
  if (filled.err == 0) filled.err = out.Close();
  if (filled.err != 0) {
    out.Reset();
    ::unlinkat(destFolder, temp.c_str(), 0);
    return filled;
  }
  return {RenameOver(destFolder, temp, destName)};
}

}  // namespace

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

Outcome Place(int sourceFolder, const char* sourceName, const OpenedSource& source, int destFolder,
              const char* destName, bool sync) {
  if (S_ISLNK(source.st.st_mode)) return PlaceLink(sourceFolder, sourceName, source.st, destFolder, destName);
  // No fsync unless asked: like rsync and cp, a copy relies on the file system's own write-back.
  // Created with the source's permission bits where the umask leaves them whole, so that no
  // separate change of mode is needed; otherwise private first and set when filled.
  const mode_t mode = source.st.st_mode & 0777;
  const bool modeAtCreation = (mode & ProcessUmask()) == 0;
  const mode_t createMode = modeAtCreation ? mode : 0600;
  if (UnnamedFilesNameable()) {
    bool offered = false;
    Outcome unnamed = PlaceUnnamed(source, createMode, modeAtCreation, destFolder, destName, sync, offered);
    if (offered) return unnamed;
  }
  return PlaceNamedTemporary(source, createMode, modeAtCreation, destFolder, destName, sync);
}

Outcome CopyEntry(int sourceFolder, const char* sourceName, int destFolder, const char* destName) {
  OpenedSource source;
  if (Outcome opened = OpenSource(sourceFolder, sourceName, source); opened.err != 0) return opened;
  return Place(sourceFolder, sourceName, source, destFolder, destName);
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
