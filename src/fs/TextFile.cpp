#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "FailureText.h"

bool AppendedFile::Open(const FolderTree& tree, std::string_view folder, std::string_view name, QString& failure) {
  Close();
  m_path = tree.FullPath(FolderTree::Join(folder, name));
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) {
    failure = FolderFailureText(tree, folder, errno);
    return false;
  }
  const std::string entry(name);
  // O_NOFOLLOW refuses a link as the last name, and O_NONBLOCK keeps the open from waiting on a
  // FIFO without a reader.
  m_fd.Reset(::openat(dir.Get(), entry.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0666));
  struct stat st {};
  if (!m_fd.Valid() || ::fstat(m_fd.Get(), &st) != 0) {
    // The text is built before Close, while errno still belongs to the failed call.
    failure = ErrorText(errno, m_path);
    Close();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    failure = ErrorText(EINVAL, m_path);
    Close();
    return false;
  }
  m_wasEmpty = st.st_size == 0;
  return true;
}

bool AppendedFile::Append(const QByteArray& bytes, QString& failure) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(m_fd.Get(), bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes makes no progress and leaves no errno, so it ends the loop as EIO. Bytes
    // written before a failure stay in the file.
    if (n <= 0) {
      failure = ErrorText(n < 0 ? errno : EIO, m_path);
      return false;
    }
    // After 4 of 10 bytes, the next write starts at offset 4 with 6 left.
    done += n;
  }
  return true;
}

namespace {

constexpr std::size_t kBlock = 65536;

// Reads `size` bytes at `offset` of `fd` into `into` (a short read only at the file's end). 0 or
// the errno.
int ReadAt(int fd, off_t offset, std::size_t size, char* into, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// The lines of the file open at `fd`, of `size` bytes, first to last.
int ReadForward(int fd, off_t size, const std::function<bool(std::string_view)>& line, std::string& rest) {
  std::string block(kBlock, '\0');
  std::string pending;  // the start of a line that goes on in the next block
  for (off_t offset = 0; offset < size;) {
    std::size_t got = 0;
    if (const int err =
            ReadAt(fd, offset, std::min<std::size_t>(kBlock, static_cast<std::size_t>(size - offset)),
                   block.data(), got);
        err != 0) {
      return err;
    }
    if (got == 0) break;  // cut short meanwhile
    offset += static_cast<off_t>(got);
    const std::string_view data(block.data(), got);
    std::size_t start = 0;
    for (std::size_t feed; (feed = data.find('\n', start)) != std::string_view::npos; start = feed + 1) {
      const std::string_view piece = data.substr(start, feed - start);
      bool more = true;
      if (pending.empty()) {
        more = line(piece);
      } else {
        pending.append(piece);
        more = line(pending);
        pending.clear();
      }
      if (!more) return 0;
    }
    pending.append(data.substr(start));
  }
  rest = std::move(pending);
  return 0;
}

// The lines of the file open at `fd`, of `size` bytes, last to first: blocks read from the end,
// each line passed once the line feed before it (or the file's start) is reached.
int ReadBackward(int fd, off_t size, const std::function<bool(std::string_view)>& line, std::string& rest) {
  std::string block(kBlock, '\0');
  // The end of the line in hand, as the later blocks held it (the latest block's part last), and
  // whether a line feed has been seen: what follows the last one is the rest, not a line.
  std::vector<std::string> tail;
  bool seenFeed = false;
  std::string whole;
  const auto lineOf = [&](std::string_view head) -> std::string_view {
    if (tail.empty()) return head;
    whole.assign(head);
    for (auto part = tail.rbegin(); part != tail.rend(); ++part) whole.append(*part);
    tail.clear();
    return whole;
  };
  for (off_t end = size; end > 0;) {
    const off_t start = end > static_cast<off_t>(kBlock) ? end - static_cast<off_t>(kBlock) : 0;
    std::size_t got = 0;
    if (const int err = ReadAt(fd, start, static_cast<std::size_t>(end - start), block.data(), got);
        err != 0) {
      return err;
    }
    if (got != static_cast<std::size_t>(end - start)) return EIO;  // cut short meanwhile
    const std::string_view data(block.data(), got);
    std::size_t stop = data.size();  // the end of the part of this block not passed yet
    for (std::size_t feed; stop > 0 && (feed = data.rfind('\n', stop - 1)) != std::string_view::npos;
         stop = feed) {
      const std::string_view after = lineOf(data.substr(feed + 1, stop - feed - 1));
      if (!seenFeed) {
        seenFeed = true;
        rest.assign(after);
      } else if (!line(after)) {
        return 0;
      }
    }
    if (stop > 0) tail.emplace_back(data.substr(0, stop));
    end = start;
  }
  const std::string_view first = lineOf({});
  if (!seenFeed) {
    rest.assign(first);
  } else {
    line(first);
  }
  return 0;
}

}  // namespace

int ReadLinesIn(const FolderTree& tree, std::string_view folder, std::string_view name, bool backward,
                const std::function<bool(std::string_view line)>& line, std::string& rest) {
  rest.clear();
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) return errno;
  const std::string entry(name);
  UniqueFd file(::openat(dir.Get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return backward ? ReadBackward(file.Get(), st.st_size, line, rest)
                  : ReadForward(file.Get(), st.st_size, line, rest);
}
