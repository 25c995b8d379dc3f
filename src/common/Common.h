// Path and text helpers shared by every layer. Free functions without state; they touch neither
// the file system nor the user interface and never fail. Safe to call from any thread.
//
// Paths come in two styles. The native style is the one of the OS the program runs on ("/" on
// Linux); the Windows style uses "\" and is selectable so that the helpers behave the same on any
// OS and can be tested there. Every path function takes the style as its last argument.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "DateTime.h"

enum class PathStyle {
  Native,   // the running OS: "/" on POSIX systems, "\" on Windows
  Windows,  // "\" as the only separator, drive roots C:\ and network roots \\server\share
  Posix,    // "/" as the only separator and "/" the only root
};

namespace Common {

// The separator of `style` ("/" or "\"); Native is resolved to the running OS.
QChar Separator(PathStyle style = PathStyle::Native);
// Native resolved to Windows or Posix; the others unchanged.
PathStyle Resolve(PathStyle style);

// `folder` and `name` joined with exactly one separator: `name` when `folder` is empty, `folder`
// unchanged when `name` is empty. A separator at the start of `name` is kept (it doubles).
QString JoinPath(const QString& folder, const QString& name, PathStyle style = PathStyle::Native);

// `path` ending in one separator: unchanged when its last character already is one; the empty
// text becomes the separator alone.
QString AddBackslash(const QString& path, PathStyle style = PathStyle::Native);

// True when `path` starts at a root of `style`, so that it names the same folder whatever the
// current folder is: "/" in the POSIX style; a drive root (C:\) or a network root (\\server) in
// the Windows style. False for the empty text.
bool IsAbsolutePath(const QString& path, PathStyle style = PathStyle::Native);

// `text` without any U+0020 and U+3000; every other character, other white space included,
// stays in its order.
QString RemoveSpaces(const QString& text);

// `text` as the run log shows it, on one line and safe for a terminal: every control character
// (C0 U+0000..U+001F, DEL U+007F, C1 U+0080..U+009F) becomes "\x" and its code in two lower-case
// hexadecimal digits (a line feed is "\x0a", ESC "\x1b"), and a backslash becomes "\\", so that
// the form reads back to one text only. Every other character stays as it is.
QString EscapeControls(const QString& text);
// The text that EscapeControls wrote as `escaped`: each "\\" a backslash, each "\x" and two
// lower-case hexadecimal digits of a control character that character. nullopt for a form that
// EscapeControls never writes (a backslash before anything else, an escape of a character that is
// no control character, a control character itself), so that every text reads back to one only.
std::optional<QString> UnescapeControls(const QString& escaped);

// The OS's description of the error number `err` (strerror), in the user's locale: the one
// source of the system's words in the program's failure texts.
QString SystemErrorText(int err);

// A number of bytes as a person reads it: "512 バイト" below 1 KB, else with one decimal in the
// largest unit of 1024 it reaches ("1.5 KB", "3.2 GB").
QString DataSizeText(std::uint64_t bytes);

// 1 when `value` is not 0, else 0: a check box state.
short ToCheckState(short value);

// `path` below `base`, without a leading separator, when `path` lies at or below `base`
// (letters compared without regard to case, at a folder boundary); otherwise `path` unchanged.
QString ToRelativePath(const QString& path, const QString& base, PathStyle style = PathStyle::Native);

// True when the two date-times are less than 3 seconds apart.
bool IsSameTime(DateTime first, DateTime second);

// `text` upper-cased one code point at a time with the simple Unicode mapping, so the length in
// UTF-16 code units never changes (QString::toUpper maps "ß" to "SS"; this keeps "ß").
QString ToUpperSameLength(const QString& text);

// Ordinal comparison of ToUpperSameLength(first) and ToUpperSameLength(second) by UTF-16 code
// unit, the shorter of a prefix pair first, without building either text: <0, 0 or >0.
int CompareUpper(const QString& first, const QString& second);
// CompareUpper of two relative paths of `style`, where the separator compares as the Windows
// separator "\" does there, after the capital letters, whatever the style: "Sub/B" after "SubB"
// as "Sub\B" after "SubB", so that paths come in one order on every OS. A parent's path still
// comes before the paths below it. A backslash in a POSIX name compares as a separator.
int CompareUpperPaths(const QString& first, const QString& second, PathStyle style = PathStyle::Native);

}  // namespace Common
