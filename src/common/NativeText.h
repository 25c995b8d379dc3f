// Lossless conversion between file names as the OS spells them (bytes on POSIX systems) and
// QString. Valid UTF-8 is decoded as such; every byte that is not part of a valid UTF-8 sequence
// becomes the lone surrogate U+DC80 + byte (the "surrogate escape" mapping), and is turned back
// into that very byte on the way out. A name that is not UTF-8 (an old Shift_JIS name, say) thus
// survives scan -> record -> copy -> delete byte for byte. Stateless; safe on any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

namespace NativeText {

// The text of the native name `bytes` (length `size`), undecodable bytes escaped.
QString FromNative(const char* bytes, std::size_t size);
// The same of every byte the view holds, a NUL included: a std::string, a std::string_view, a
// QByteArray (or, up to its NUL, a C string).
inline QString FromNative(QByteArrayView bytes) {
  return FromNative(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// The native bytes of `text`: UTF-8, with escaped bytes restored. A lone surrogate outside the
// escape range has no native form and is written as U+FFFD.
QByteArray ToNative(const QString& text);

}  // namespace NativeText
