#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "UniqueFd.h"

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// The fewest entries to look at that make it worth another thread.
constexpr std::size_t kEntriesPerHelper = 4096;

FolderListing::Kind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FolderListing::Kind::File;
    case DT_LNK:
      return FolderListing::Kind::Link;
    case DT_DIR:
      return FolderListing::Kind::Folder;
    default:
      return FolderListing::Kind::Other;
  }
}

}  // namespace

int OpenSubfolder(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsMountPoint(int parent, int folder) {
  struct statx sx {};
  if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  // A kernel that does not tell (before 5.8): another device is another file system. One that
  // cannot be told is taken for one, so that it is left alone.
  struct stat above {};
  struct stat below {};
  return ::fstat(parent, &above) != 0 || ::fstat(folder, &below) != 0 || above.st_dev != below.st_dev;
}

bool IsMountPoint(int parent, const char* name) {
  const UniqueFd folder(::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  return folder.Valid() && IsMountPoint(parent, folder.Get());
}

FolderListing::Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FolderListing::Kind::File;
  if (S_ISLNK(mode)) return FolderListing::Kind::Link;
  if (S_ISDIR(mode)) return FolderListing::Kind::Folder;
  return FolderListing::Kind::Other;
}

bool IsSameEntry(const struct stat& a, const struct stat& b) {
  if (a.st_dev != b.st_dev || a.st_mode != b.st_mode) return false;
  if (a.st_ino == b.st_ino) return true;
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

const FolderListing::Entry* FolderListing::Find(std::string_view name) const {
  const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                   [this](const Entry& e, std::string_view n) { return View(e) < n; });
  return at != entries.end() && View(*at) == name ? &*at : nullptr;
}

FolderReadBuffer MakeFolderReadBuffer() { return FolderReadBuffer(kReadBufferSize); }

int ReadFolder(int fd, bool details, FolderReadBuffer& buffer, FolderListing& out, int helpers) {
  out.names.clear();
  out.entries.clear();
  out.statError = 0;
  if (buffer.size() < kReadBufferSize) buffer.resize(kReadBufferSize);
  std::vector<unsigned char> types;
  int err = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const std::size_t length = std::strlen(name);
      out.entries.push_back({static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint32_t>(length),
                             KindOfType(d->d_type), false, 0, 0, 0});
      types.push_back(d->d_type);
      out.names.append(name, length + 1);
    }
  }

  // Entries whose kind the listing did not tell, and with `details` every file and link, are
  // looked at; those gone meanwhile are dropped. A large folder's entries are looked at by
  // `helpers` more threads beside this one, each a run of them, each entry filled in where it is
  // (`types` marks those to drop), so that the listing needs no more memory than on one thread.
  constexpr unsigned char kDrop = 0xFF;  // no d_type has this value
  const std::size_t count = out.entries.size();
  // The first entry of a run that could not be looked at, and why.
  struct FirstError {
    std::size_t at = SIZE_MAX;
    int err = 0;
  };
  const auto lookAt = [&](std::size_t from, std::size_t to, FirstError& first) {
    for (std::size_t i = from; i < to; ++i) {
      FolderListing::Entry& e = out.entries[i];
      const bool wanted =
          types[i] == DT_UNKNOWN ||
          (details && (e.kind == FolderListing::Kind::File || e.kind == FolderListing::Kind::Link));
      if (!wanted) continue;
      struct stat st;
      if (::fstatat(fd, out.Name(e), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && first.at == SIZE_MAX) first = {i, errno};
        types[i] = kDrop;
        continue;
      }
      e.kind = KindOfMode(st.st_mode);
      if (e.kind == FolderListing::Kind::File || e.kind == FolderListing::Kind::Link) {
        e.detailed = true;
        e.size = static_cast<std::uint64_t>(st.st_size);
        e.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        e.mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
      }
    }
  };
  const std::size_t parts =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(helpers, 0)) + 1, count / kEntriesPerHelper + 1);
  std::vector<FirstError> firsts(parts);
  if (parts > 1) {
    std::vector<std::thread> threads;
    const std::size_t each = (count + parts - 1) / parts;
    for (std::size_t p = 1; p < parts; ++p) {
      threads.emplace_back(lookAt, std::min(count, p * each), std::min(count, (p + 1) * each), std::ref(firsts[p]));
    }
    lookAt(0, std::min(count, each), firsts[0]);
    for (std::thread& t : threads) t.join();
  } else {
    lookAt(0, count, firsts[0]);
  }
  for (const FirstError& first : firsts) {
    if (first.at != SIZE_MAX) {
      out.statError = first.err;
      break;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (types[i] != kDrop) out.entries[kept++] = out.entries[i];
  }
  out.entries.resize(kept);
  std::sort(out.entries.begin(), out.entries.end(),
            [&out](const FolderListing::Entry& a, const FolderListing::Entry& b) {
              return out.View(a) < out.View(b);
            });
  return err;
}
