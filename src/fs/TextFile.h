// The text files a history keeps its records in, reached through an open tree's root without
// following a link: one appended to line by line, each write handed to the file system at once,
// so that a process killed at any moment leaves everything written before it; and one read a line
// at a time, from its start or from its end, so that a record of any size is never held whole.
// Failures are the layer's failure texts. An object belongs to one thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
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

// Reads the regular file `name` of the folder `folder` of `tree` line by line, holding one block
// of it and the line in hand: `line` is called with each line that ends in a line feed (without
// it), the first line first, or with `backward` the last line first, until it returns false.
// `rest` receives the bytes after the last line feed (a line cut short; empty when the file ends
// with one). 0, or the errno that stopped it (ENOENT when it is missing, ELOOP for a link in its
// place, EISDIR for a folder, EINVAL for anything else that is not a regular file); the lines
// before a failure have been passed. A file that grows while it is read is read as it was opened.
int ReadLinesIn(const FolderTree& tree, std::string_view folder, std::string_view name, bool backward,
                const std::function<bool(std::string_view line)>& line, std::string& rest);
