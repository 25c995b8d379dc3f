// Helpers shared by the settings tests: an IniFile on a path, text conversions, and a runner for
// the helper program.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "IniFile.h"
#include "TreeFixture.h"

namespace settings_test {

// The text of UTF-8 bytes; a U+FEFF at the start stays (QString::fromUtf8 would drop it).
inline QString Q(const std::string& utf8) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
inline std::string S(const QString& text) { return text.toStdString(); }

inline IniFile Ini(const std::string& path) {
  IniFile ini;
  ini.SetIniFileName(Q(path));
  return ini;
}

// `text` (UTF-8) as a UTF-16 file holds it in the given byte order, with its byte-order mark.
std::string Utf16(const std::string& text, bool littleEndian);

// True when something (a dangling link included) is at `path`.
bool Exists(const std::string& path);

// The section list as plain strings; nullopt stays nullopt.
inline std::optional<std::vector<std::string>> Names(const std::optional<QStringList>& list) {
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  for (const QString& name : *list) out.push_back(S(name));
  return out;
}

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` to its end.
ProcessResult Run(const QString& program, const QStringList& arguments);
// Runs the helper program with `arguments`, as the unprivileged user "nobody" when this test runs
// as root (permission bits do not bind root).
ProcessResult RunHelper(const QStringList& arguments, bool unprivileged = false);
QString HelperPath();

}  // namespace settings_test
