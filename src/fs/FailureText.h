// The failure text of the file system layer: "<the OS's description of err>: <path>", the
// description in the user's locale. Every failure this layer reports reads so.
#pragma once

#include <QString>
#include <cstring>

inline QString ErrorText(int err, const QString& path) {
  return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + path;
}
