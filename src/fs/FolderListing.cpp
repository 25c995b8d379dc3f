#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "UniqueFd.h"

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// Entries to look at from which a folder's are shared among threads, and the least share of one:
// below that, starting a thread costs more than the look-ups it takes over.
constexpr std::size_t kSharedLookFrom = 4096;
constexpr std::size_t kLeastShare = 2048;
// What `types` holds for an entry that went away while it was looked at.
constexpr unsigned char kGone = 0xff;
// The offset that marks an entry gone once the entries are looked at: no name starts there.
constexpr std::uint32_t kGoneOffset = 0xffffffff;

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

namespace {

// Looks at the entries [begin, end) of `out` that are to be looked at, in place: each gets its
// kind and, for a file or a link, its size and time; one gone meanwhile is marked kGone in
// `types`. Returns the errno of the first entry that could not be looked at, or 0.
int LookAt(int fd, bool details, FolderListing& out, std::vector<unsigned char>& types, std::size_t begin,
           std::size_t end) {
  int error = 0;
  for (std::size_t i = begin; i < end; ++i) {
    FolderListing::Entry& e = out.entries[i];
    const bool unknown = types[i] == DT_UNKNOWN;
    const bool wanted =
        unknown || (details && (e.kind == FolderListing::Kind::File || e.kind == FolderListing::Kind::Link));
    if (!wanted) continue;
    struct stat st;
    if (::fstatat(fd, out.Name(e), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && error == 0) error = errno;
      types[i] = kGone;
      continue;
    }
    e.kind = KindOfMode(st.st_mode);
    if (e.kind == FolderListing::Kind::File || e.kind == FolderListing::Kind::Link) {
      e.detailed = true;
      e.size = static_cast<std::uint64_t>(st.st_size);
      e.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
      e.mtimeNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    }
  }
  return error;
}

// How many threads look at `count` entries: one, or up to `lookers` when there are enough entries
// to give each a share worth a thread.
std::size_t Shares(std::size_t count, int lookers) {
  if (lookers <= 1 || count < kSharedLookFrom) return 1;
  return std::min<std::size_t>(static_cast<std::size_t>(lookers), count / kLeastShare);
}

// Puts `entries` into the order `order` gives (the entry at k becomes the one at order[k]), in
// place, following each cycle of the permutation; `order` is used up.
void Arrange(std::vector<FolderListing::Entry>& entries, std::vector<std::uint32_t>& order) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (order[i] == i) continue;
    const FolderListing::Entry first = entries[i];
    std::size_t j = i;
    for (;;) {
      const std::size_t from = order[j];
      order[j] = static_cast<std::uint32_t>(j);
      if (from == i) {
        entries[j] = first;
        break;
      }
      entries[j] = entries[from];
      j = from;
    }
  }
}

// Looks at the entries on `shares` threads in consecutive ranges while this thread puts their
// names in order, then arranges them so and drops those gone. The error kept is that of the
// first entry in the listing's order, as one thread would have found it.
int LookAtShared(int fd, bool details, FolderListing& out, std::vector<unsigned char>& types,
                 std::size_t shares) {
  const std::size_t count = out.entries.size();
  std::vector<int> errors(shares, 0);
  std::vector<std::thread> lookers;
  lookers.reserve(shares);
  const auto range = [count, shares](std::size_t k) { return count * k / shares; };
  for (std::size_t k = 0; k < shares; ++k) {
    lookers.emplace_back([&, k] { errors[k] = LookAt(fd, details, out, types, range(k), range(k + 1)); });
  }
  // The names do not change while the entries are looked at: only their kinds, sizes and times.
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&out](std::uint32_t a, std::uint32_t b) {
    return out.View(out.entries[a]) < out.View(out.entries[b]);
  });
  for (std::thread& looker : lookers) looker.join();
  // The gone are marked in the entries themselves before they move.
  for (std::size_t i = 0; i < count; ++i) {
    if (types[i] == kGone) out.entries[i].offset = kGoneOffset;
  }
  Arrange(out.entries, order);
  std::erase_if(out.entries, [](const FolderListing::Entry& e) { return e.offset == kGoneOffset; });
  int error = 0;
  for (const int e : errors) {
    if (e != 0) {
      error = e;
      break;
    }
  }
  return error;
}

}  // namespace

int ReadFolder(int fd, bool details, FolderReadBuffer& buffer, FolderListing& out, int lookers) {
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
      out.entries.push_back({static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint16_t>(length),
                             KindOfType(d->d_type), false, 0, 0, 0});
      types.push_back(d->d_type);
      out.names.append(name, length + 1);
    }
  }

  // Entries whose kind the listing did not tell, and with `details` every file and link, are
  // looked at; those gone meanwhile are dropped.
  if (const std::size_t shares = Shares(out.entries.size(), lookers); shares > 1) {
    out.statError = LookAtShared(fd, details, out, types, shares);
    return err;
  }
  out.statError = LookAt(fd, details, out, types, 0, out.entries.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    if (types[i] != kGone) out.entries[kept++] = out.entries[i];
  }
  out.entries.resize(kept);
  std::sort(out.entries.begin(), out.entries.end(),
            [&out](const FolderListing::Entry& a, const FolderListing::Entry& b) {
              return out.View(a) < out.View(b);
            });
  return err;
}
