// The text files a history keeps its records in, reached through an open tree's root without
// following a link: one appended to line by line, each write handed to the file system at once,
// so that a process killed at any moment leaves everything written before it; and one read
// whole. Failures are the layer's failure texts. An object belongs to one thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

#include "FolderTree.h"
#include "UniqueFd.h"

class AppendedFile {
 public:
  AppendedFile() = default;
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // Opens the file `name` of the folder `folder` of `tree` for appending, made (mode 0666 less
  // the umask) when missing. A link, a folder or anything else than a regular file in its place
  // fails. False with `failure` set, the object then closed.
  [[nodiscard]] bool Open(const FolderTree& tree, std::string_view folder, std::string_view name, QString& failure);
  bool IsOpen() const { return m_fd.Valid(); }
  // True when the file held nothing when it was opened.
  bool WasEmpty() const { return m_wasEmpty; }
  // Appends `bytes` in one write to the end of the file (several where the system takes only a
  // part at a time). False with `failure` set when not all of them were taken.
  [[nodiscard]] bool Append(const QByteArray& bytes, QString& failure);
  void Close() { m_fd.Reset(); }

 private:
  UniqueFd m_fd;
  QString m_path;  // as failure texts name it
  bool m_wasEmpty = false;
};

// Reads the whole regular file `name` of the folder `folder` of `tree` into `bytes`: 0, or the
// errno that stopped it (ENOENT when it is missing, ELOOP for a link in its place, EISDIR for a
// folder); `bytes` is left empty then.
int ReadFileIn(const FolderTree& tree, std::string_view folder, std::string_view name, QByteArray& bytes);
