/*
 * Converts names between native bytes and UTF-16 text so that they come back byte for byte.
 * FromNative asks DecodeOne at each non-ASCII byte and escapes the bytes it refuses, one at a
 * time; ToNative encodes ordinary characters as UTF-8 and turns the escapes back into bytes. Both
 * have a short path for pure ASCII, the empty name included.
 */
#include "NativeText.h"

namespace NativeText {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) maps to U+DC00 + b

// Length of the valid UTF-8 sequence at p (at most `left` bytes), or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are invalid). Stores the code point.
int DecodeOne(const unsigned char* p, std::size_t left, char32_t& cp) {
  const unsigned char b0 = p[0];
  // The bound is tested before the byte is read, so a sequence cut off at the end of the name
  // counts as invalid.
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    // The round trip needs this strictness. An overlong form would be written back shorter, and ED
    // B2 80 would decode to U+DC80, which ToNative turns into the single byte 0x80.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

QString FromNative(const char* bytes, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < size && p[i] < 0x80) ++i;
  if (i == size) return QString::fromLatin1(bytes, static_cast<qsizetype>(size));

  // One unit per byte is enough: sequences of two or three bytes give one unit, four bytes give
  // two, and an escaped byte gives one.
  QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  qsizetype n = 0;
  for (std::size_t k = 0; k < i; ++k) out[n++] = p[k];
  while (i < size) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out[n++] = b;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const int len = DecodeOne(p + i, size - i, cp);
    if (len == 0) {
      // Only this byte is given up, as the next may start a valid sequence: E3 41 becomes U+DCE3
      // and "A".
      out[n++] = char16_t(kEscapeBase + b);
      ++i;
    } else if (cp > 0xFFFF) {
      out[n++] = QChar::highSurrogate(cp);
      out[n++] = QChar::lowSurrogate(cp);
      i += static_cast<std::size_t>(len);
    } else {
      out[n++] = char16_t(cp);
      i += static_cast<std::size_t>(len);
    }
  }
  text.truncate(n);
  return text;
}

QByteArray ToNative(const QString& text) {
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return text.toLatin1();

  QByteArray out;
  out.reserve(n * 3);
  for (qsizetype k = 0; k < i; ++k) out.append(char(s[k]));
  auto put = [&out](char32_t cp) {
    if (cp < 0x80) {
      out.append(char(cp));
    } else if (cp < 0x800) {
      out.append(char(0xC0 | (cp >> 6)));
      out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.append(char(0xE0 | (cp >> 12)));
      out.append(char(0x80 | ((cp >> 6) & 0x3F)));
      out.append(char(0x80 | (cp & 0x3F)));
    } else {
      out.append(char(0xF0 | (cp >> 18)));
      out.append(char(0x80 | ((cp >> 12) & 0x3F)));
      out.append(char(0x80 | ((cp >> 6) & 0x3F)));
      out.append(char(0x80 | (cp & 0x3F)));
    }
  };
  for (; i < n; ++i) {
    const char16_t c = s[i];
    // Pairs are tested before escapes because a low half can lie in the escape range: U+10080 is
    // D800 DC80, and its second unit must not go out as byte 0x80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      put(QChar::surrogateToUcs4(c, s[i + 1]));
      ++i;
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out.append(char(c - kEscapeBase));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace NativeText
