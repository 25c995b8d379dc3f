/*
 * Speaks the kernel's side of FUSE directly over /dev/fuse, enough for a root folder with listed
 * names and empty files. Mount hands the device descriptor to the kernel and starts one thread,
 * where Serve reads a request, picks a case by its opcode and answers through Reply under the
 * request's own number. The counters and the folder sync error are atomic because that thread and
 * the test share them; m_gone has no lock, so it has to be filled before the thread starts.
 */
#include "FuseFolder.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t kRoot = FUSE_ROOT_ID;

// Answers the request `unique` with `error` (a negative errno, or 0) and `size` bytes of `body`.
void Reply(int device, std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
  fuse_out_header header{};
  // The length counts the header too and has to match the bytes written, so header and body go out
  // in one writev.
  header.len = static_cast<std::uint32_t>(sizeof header + size);
  header.error = error;
  header.unique = unique;
  iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(body), size}};
  // A request whose caller went away meanwhile cannot be answered; nothing else is to be done.
  [[maybe_unused]] const ssize_t sent = ::writev(device, parts, size > 0 ? 2 : 1);
}

constexpr std::uint64_t kFile = 2;  // the node of every file made in the root

fuse_attr RootAttributes() {
  fuse_attr attr{};
  attr.ino = kRoot;
  attr.mode = S_IFDIR | 0755;
  attr.nlink = 2;
  attr.blksize = 4096;
  return attr;
}

fuse_attr FileAttributes() {
  fuse_attr attr{};
  attr.ino = kFile;
  attr.mode = S_IFREG | 0600;
  attr.nlink = 1;
  attr.blksize = 4096;
  return attr;
}

}  // namespace

bool FuseFolder::Mount(const std::string& folder) {
  m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (m_device < 0) return false;
  // The root mode is read as octal: 40000 is S_IFDIR, the same type RootAttributes reports.
  const std::string options = "fd=" + std::to_string(m_device) + ",rootmode=40000,user_id=0,group_id=0";
  if (::mount("wexan-test", folder.c_str(), "fuse.wexan-test", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    ::close(m_device);
    // Back to -1, so that the destructor does not close the descriptor a second time.
    m_device = -1;
    return false;
  }
  // Set only once the mount has succeeded: the destructor takes a non-empty folder as the sign
  // that there is something to unmount.
  m_folder = folder;
  m_server = std::thread([this] { Serve(); });
  return true;
}

FuseFolder::~FuseFolder() {
  // Once unmounted, the daemon's next read fails with ENODEV and its loop ends.
  if (!m_folder.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
  // Joined before the device is closed, so Serve never reads from a closed or reused number. The
  // detached mount lives on while something in it is open, and the join waits that long.
  if (m_server.joinable()) m_server.join();
  if (m_device >= 0) ::close(m_device);
}

void FuseFolder::ReplyListing(std::uint64_t unique, std::uint64_t offset, std::size_t size) {
  std::vector<char> out;
  // The offset is an index into m_gone. With two names, a listing from 0 gives both, with offsets
  // 1 and 2; the next one, from 2, skips the loop and its empty answer marks the end.
  for (std::size_t i = offset; i < m_gone.size(); ++i) {
    const auto& [name, type] = m_gone[i];
    // Records are padded to 8 bytes: a 9-letter name after the 24 fixed bytes makes 33, rounded up
    // to 40. The resize below zeroes the padding.
    const std::size_t length = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
    // An entry that does not fit whole is left for the next request, which resumes at the last
    // offset given.
    if (out.size() + length > size) break;
    fuse_dirent entry{};
    entry.ino = 100 + i;
    entry.off = i + 1;  // where the next listing starts
    entry.namelen = static_cast<std::uint32_t>(name.size());
    entry.type = type;
    const std::size_t at = out.size();
    out.resize(at + length, '\0');
    std::memcpy(out.data() + at, &entry, FUSE_NAME_OFFSET);
    std::memcpy(out.data() + at + FUSE_NAME_OFFSET, name.data(), name.size());
  }
  Reply(m_device, unique, 0, out.data(), out.size());
}

void FuseFolder::Serve() {
  std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 128 * 1024);
  for (;;) {
    const ssize_t got = ::read(m_device, buffer.data(), buffer.size());
    if (got < 0) {
      // The read was interrupted or its request withdrawn before it was taken; the connection
      // still stands.
      if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
      return;  // ENODEV: unmounted
    }
    if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
    fuse_in_header in{};
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* body = buffer.data() + sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init{};
        // Copies no more than arrived; fields a shorter request lacks stay zero.
        std::memcpy(&init, body,
                    std::min<std::size_t>(sizeof init, static_cast<std::size_t>(got) - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        out.max_write = 4096;
        out.time_gran = 1;
        Reply(m_device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = in.nodeid == kRoot ? RootAttributes() : FileAttributes();
        Reply(m_device, in.unique, in.nodeid == kRoot || in.nodeid == kFile ? 0 : -ENOENT, &out, sizeof out);
        break;
      }
      case FUSE_CREATE: {
        // A file made in the root: it is answered as made, holds nothing and is forgotten again.
        struct {
          fuse_entry_out entry;
          fuse_open_out open;
        } out{};
        // Every made file shares this one node. The validity times stay zero, so the kernel does
        // not rely on the name and asks for it again.
        out.entry.nodeid = kFile;
        out.entry.attr = FileAttributes();
        out.open.fh = 2;
        ++m_filesMade;
        Reply(m_device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_FSYNC:
        // Counted before the answer, so the count is already up when the caller's fsync returns.
        ++m_fileSyncs;
        Reply(m_device, in.unique, 0);
        break;
      case FUSE_FLUSH:
      case FUSE_RELEASE:
      case FUSE_UNLINK:
        Reply(m_device, in.unique, 0);
        break;
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        out.fh = 1;
        Reply(m_device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_STATFS: {
        fuse_statfs_out out{};
        out.st.bsize = 4096;
        out.st.frsize = 4096;
        out.st.namelen = 255;
        Reply(m_device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_FSYNCDIR:
        ++m_folderSyncs;
        // The errno is stored positive and sent negated: 5 goes out as -5, and 0 stays success.
        Reply(m_device, in.unique, -m_folderSyncAnswer.load());
        break;
      case FUSE_READDIR: {
        fuse_read_in read{};
        std::memcpy(&read, body,
                    std::min<std::size_t>(sizeof read, static_cast<std::size_t>(got) - sizeof in));
        ReplyListing(in.unique, read.offset, read.size);
        break;
      }
      case FUSE_RELEASEDIR:
      case FUSE_ACCESS:
        Reply(m_device, in.unique, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // no answer is awaited
      case FUSE_LOOKUP:
        // No name is ever found, whether listed or made; this is what makes the listed entries
        // appear gone.
        Reply(m_device, in.unique, -ENOENT);
        break;
      default:
        // Unhandled requests still get an answer, since their callers would otherwise wait on.
        Reply(m_device, in.unique, -ENOSYS);
        break;
    }
  }
}
