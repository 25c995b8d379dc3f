// Owns one POSIX file descriptor and closes it when it goes: the one descriptor holder of every
// layer. Movable, not copyable. Safe on any thread; one object belongs to one thread at a time.
#pragma once

#include <unistd.h>

#include <cerrno>

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // Closes the descriptor held (errno is kept as it was) and holds `fd` instead.
  void Reset(int fd = -1) {
    if (m_fd >= 0) {
      const int saved = errno;
      ::close(m_fd);
      errno = saved;
    }
    m_fd = fd;
  }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes now and reports how it went: 0, or the errno of close (some file systems report a failed
  // write only here).
  int Close() {
    const int fd = Release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    return errno;
  }

 private:
  int m_fd = -1;
};
