#include "Common.h"

#include <cmath>

namespace Common {

PathStyle Resolve(PathStyle style) {
  if (style != PathStyle::Native) return style;
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

QChar Separator(PathStyle style) {
  return Resolve(style) == PathStyle::Windows ? QChar(u'\\') : QChar(u'/');
}

QString AddBackslash(const QString& path, PathStyle style) {
  const QChar sep = Separator(style);
  if (!path.isEmpty() && path.back() == sep) return path;
  return path + sep;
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

short ToCheckState(short value) { return value != 0 ? 1 : 0; }

QString ToUpperSameLength(const QString& text) {
  QString result(text.size(), Qt::Uninitialized);
  QChar* out = result.data();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      const char32_t ucs4 = QChar::surrogateToUcs4(c, text.at(i + 1));
      const char32_t upper = QChar::toUpper(ucs4);
      if (QChar::requiresSurrogates(upper)) {
        out[i] = QChar(QChar::highSurrogate(upper));
        out[i + 1] = QChar(QChar::lowSurrogate(upper));
      } else {
        out[i] = c;
        out[i + 1] = text.at(i + 1);
      }
      ++i;
      continue;
    }
    if (c.unicode() < 0x80) {
      const char16_t u = c.unicode();
      out[i] = QChar(u >= u'a' && u <= u'z' ? char16_t(u - 32) : u);
      continue;
    }
    const char32_t upper = QChar::toUpper(char32_t(c.unicode()));
    out[i] = QChar::requiresSurrogates(upper) ? c : QChar(char16_t(upper));
  }
  return result;
}

QString ToRelativePath(const QString& path, const QString& base, PathStyle style) {
  const QString effectiveBase = path.size() > base.size() ? AddBackslash(base, style) : base;
  if (ToUpperSameLength(path).startsWith(ToUpperSameLength(effectiveBase))) {
    return path.mid(effectiveBase.size());
  }
  return path;
}

bool IsSameTime(DateTime first, DateTime second) {
  return std::fabs(first - second) < 3.0 / 86400.0;
}

}  // namespace Common
