/*
 * Builds path handling, log escaping, upper-case comparison and size text from pure functions that
 * keep nothing between calls. The path functions get their separator from Separator, which settles
 * Native through Resolve. EscapeControls and UnescapeControls share one test for control
 * characters, so the reader accepts just the escapes the writer makes. Upper-casing goes through
 * UpperAt alone, so ToUpperSameLength and the two comparisons agree, and ToRelativePath can
 * measure a prefix in upper case and cut the original text at the same place.
 */
#include "Common.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Common {

PathStyle Resolve(PathStyle style) {
  if (style != PathStyle::Native) return style;
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

QChar Separator(PathStyle style) { return Resolve(style) == PathStyle::Windows ? QChar(u'\\') : QChar(u'/'); }

QString AddBackslash(const QString& path, PathStyle style) {
  const QChar sep = Separator(style);
  if (!path.isEmpty() && path.back() == sep) return path;
  return path + sep;
}

bool IsAbsolutePath(const QString& path, PathStyle style) {
  if (Resolve(style) == PathStyle::Posix) return path.startsWith(u'/');
  if (path.startsWith(QStringLiteral("\\\\"))) return true;
  // The size test comes first because the indexing needs three characters. isLetter also accepts
  // letters beyond ASCII, hence the 0x80 bound. "C:" and "C:x" are not absolute, as they depend on
  // the drive's current folder.
  return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == u':' && path[2] == u'\\';
}

QString JoinPath(const QString& folder, const QString& name, PathStyle style) {
  if (folder.isEmpty()) return name;
  if (name.isEmpty()) return folder;
  const QChar sep = Separator(style);
  if (folder.back() == sep) return folder + name;
  QString joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append(sep).append(name);
  return joined;
}

QString RemoveSpaces(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (QChar c : text) {
    if (c != u' ' && c != QChar(0x3000)) result.append(c);
  }
  return result;
}

namespace {

// The characters the run log writes as escapes: C0, DEL and C1.
bool IsControl(char16_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

}  // namespace

QString EscapeControls(const QString& text) {
  static const char kHex[] = "0123456789abcdef";
  const auto isControl = IsControl;
  // Almost every line has nothing to escape: it is given back as it is, without a copy.
  if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()) || c == u'\\'; })) {
    return text;
  }
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (isControl(code)) {
      // Control codes end at 0x9f, so two digits suffice and both indexes stay inside kHex: ESC,
      // 0x1b, gives '1' and 'b'.
      result.append(u"\\x").append(QLatin1Char(kHex[code >> 4])).append(QLatin1Char(kHex[code & 0xf]));
    } else if (code == u'\\') {
      result.append(u"\\\\");
    } else {
      result.append(c);
    }
  }
  return result;
}

std::optional<QString> UnescapeControls(const QString& escaped) {
  const auto isControl = IsControl;
  const auto hexDigit = [](QChar c) -> int {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    return -1;  // upper-case digits are never written
  };
  QString text;
  text.reserve(escaped.size());
  for (qsizetype i = 0; i < escaped.size(); ++i) {
    const QChar c = escaped[i];
    if (isControl(c.unicode())) return std::nullopt;
    if (c != u'\\') {
      text.append(c);
      continue;
    }
    if (i + 1 < escaped.size() && escaped[i + 1] == u'\\') {
      text.append(u'\\');
      ++i;
      continue;
    }
    // An escape takes four units, i to i + 3, so a lone backslash at the end or a cut-off "\x0" is
    // refused before its digits are read.
    if (i + 3 >= escaped.size() || escaped[i + 1] != u'x') return std::nullopt;
    const int high = hexDigit(escaped[i + 2]);
    const int low = hexDigit(escaped[i + 3]);
    // Well-formed digits are not enough: "\x41" is refused because 'A' is written plainly, which
    // keeps one escaped form per text.
    if (high < 0 || low < 0 || !isControl(static_cast<char16_t>(high * 16 + low))) return std::nullopt;
    text.append(QChar(static_cast<char16_t>(high * 16 + low)));
    // The loop's own ++i steps over the fourth unit.
    i += 3;
  }
  return text;
}

short ToCheckState(short value) { return value != 0 ? 1 : 0; }

namespace {

// The upper-case form of the code point at text[i]: one code unit, or two for a surrogate pair.
// Returns how many units it wrote to `out` (and consumed from `text`); never changes the length.
int UpperAt(const QChar* text, qsizetype n, qsizetype i, char16_t out[2]) {
  const char16_t c = text[i].unicode();
  if (c < 0x80) {
    out[0] = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    return 1;
  }
  if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
    const char16_t low = text[i + 1].unicode();
    const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, low));
    if (QChar::requiresSurrogates(upper)) {
      out[0] = QChar::highSurrogate(upper);
      out[1] = QChar::lowSurrogate(upper);
    } else {
      // An upper-case form outside the surrogate range would need one unit instead of two, so the
      // original pair is kept.
      out[0] = c;
      out[1] = low;
    }
    return 2;
  }
  const char32_t upper = QChar::toUpper(char32_t(c));
  out[0] = QChar::requiresSurrogates(upper) ? c : char16_t(upper);
  return 1;
}

// Yields the code units of a text's upper-case form one at a time, without building it; each
// `separator` unit, when given, as a backslash.
class UpperUnits {
 public:
  // Keeps a bare pointer into `text`, which must outlive this object and stay unmodified.
  explicit UpperUnits(const QString& text, char16_t separator = 0)
      : m_text(text.constData()), m_size(text.size()), m_separator(separator) {}
  bool Next(char16_t& unit) {
    // Both counters start at 0, so the first call fills the buffer; the second half of a surrogate
    // pair is handed out by the following call without reading the text again.
    if (m_pos == m_len) {
      if (m_index >= m_size) return false;
      m_len = UpperAt(m_text, m_size, m_index, m_buffer);
      m_index += m_len;
      m_pos = 0;
    }
    unit = m_buffer[m_pos++];
    if (m_separator != 0 && unit == m_separator) unit = u'\\';
    return true;
  }

 private:
  const QChar* m_text;
  qsizetype m_size;
  char16_t m_separator;
  qsizetype m_index = 0;
  char16_t m_buffer[2] = {};
  int m_len = 0;
  int m_pos = 0;
};

int CompareUnits(UpperUnits a, UpperUnits b) {
  for (;;) {
    char16_t ua = 0;
    char16_t ub = 0;
    const bool hasA = a.Next(ua);
    const bool hasB = b.Next(ub);
    if (!hasA || !hasB) return hasA ? 1 : (hasB ? -1 : 0);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

}  // namespace

QString ToUpperSameLength(const QString& text) {
  QString result(text.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(result.data());
  const QChar* in = text.constData();
  const qsizetype n = text.size();
  // The result starts uninitialized; each step writes as many units as it consumes, so `out + i`
  // stays aligned with the input and every unit gets filled.
  for (qsizetype i = 0; i < n;) i += UpperAt(in, n, i, out + i);
  return result;
}

int CompareUpper(const QString& first, const QString& second) {
  return CompareUnits(UpperUnits(first), UpperUnits(second));
}

int CompareUpperPaths(const QString& first, const QString& second, PathStyle style) {
  const char16_t separator = Separator(style).unicode();
  return CompareUnits(UpperUnits(first, separator), UpperUnits(second, separator));
}

QString ToRelativePath(const QString& path, const QString& base, PathStyle style) {
  // The added separator enforces the folder boundary: "/a/bc" does not start with "/a/b/", so it
  // comes back whole. A path no longer than the base gets none, so a path equal to its base gives
  // the empty text.
  const QString effectiveBase = path.size() > base.size() ? AddBackslash(base, style) : base;
  if (ToUpperSameLength(path).startsWith(ToUpperSameLength(effectiveBase))) {
    return path.mid(effectiveBase.size());
  }
  return path;
}

// The difference is scaled as days, 86400 seconds each; exactly 3 seconds apart already counts as
// different.
bool IsSameTime(DateTime first, DateTime second) { return std::fabs(first - second) < 3.0 / 86400.0; }

QString SystemErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString DataSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return QCoreApplication::translate("Common", "%1 バイト").arg(bytes);
  // Starts at KB because the size is divided once before the loop. The largest 64-bit count comes
  // to 16.0 EB, so the list is long enough.
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Rounded to one decimal first, so that just under a unit reads as one of it ("1.0 MB").
  while (std::round(size * 10) >= 1024 * 10 && unit + 1 < std::size(kUnits)) {
    size /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1StringView(kUnits[unit]));
}

}  // namespace Common
