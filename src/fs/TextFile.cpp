/*
 * Both the appending and the reading side reach their file through the tree's folder descriptor
 * and accept regular files only. The type is checked with fstat on the opened descriptor, so the
 * file checked is the one used.
 */
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

int ReadFileIn(const FolderTree& tree, std::string_view folder, std::string_view name, QByteArray& bytes) {
  bytes.clear();
  UniqueFd dir = tree.OpenFolder(folder);
  if (!dir.Valid()) return errno;
  const std::string entry(name);
  UniqueFd file(::openat(dir.Get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // A read that fails midway hands back no partial content.
      bytes.clear();
      return err;
    }
    bytes.append(buffer, n);
  }
}
