#include "IniDocument.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

QByteArrayView Trimmed(QByteArrayView text) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.sliced(b, e - b);
}

bool IsQuoted(QByteArrayView text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

// A trimmed value as read: the text between the quotes of a quoted value.
QByteArrayView Unquoted(QByteArrayView text) { return IsQuoted(text) ? text.sliced(1, text.size() - 2) : text; }

// The form in which `value` goes to the file so that reading gives it back exactly: in quotes when
// reading would otherwise drop its outer blanks or take its own outer quotes away.
QByteArray StoredForm(QByteArrayView value) {
  const bool quote = !value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
  return quote ? '"' + value.toByteArray() + '"' : value.toByteArray();
}

bool IsAscii(QByteArrayView text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The form in which two names compare equal exactly when they match without regard to letter
// case: every code point case-folded (simple folding, as QString's case-insensitive comparison
// does), blanks around the name dropped.
QByteArray FoldedName(QByteArrayView name) {
  const QByteArrayView trimmed = Trimmed(name);
  if (IsAscii(trimmed)) {
    QByteArray folded = trimmed.toByteArray();
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  const QString text = IniDocument::TextOf(trimmed);
  QString folded;
  folded.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t cp = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    const char32_t f = QChar::toCaseFolded(cp);
    if (QChar::requiresSurrogates(f)) {
      folded.append(QChar(QChar::highSurrogate(f)));
      folded.append(QChar(QChar::lowSurrogate(f)));
    } else {
      folded.append(QChar(static_cast<char16_t>(f)));
    }
  }
  return folded.toUtf8();
}

// `text` (UTF-8) as UTF-16 bytes in the given byte order.
QByteArray Utf16Bytes(const QByteArray& text, bool littleEndian) {
  // The byte-order mark is text here: it must not be dropped.
  const QString wide = IniDocument::TextOf(text);
  QByteArray out(wide.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i].unicode();
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out[2 * i] = littleEndian ? low : high;
    out[2 * i + 1] = littleEndian ? high : low;
  }
  return out;
}

}  // namespace

struct IniDocument::Line {
  enum class Kind { Other, Section, Entry };
  qsizetype begin = 0;  // first byte of the line
  qsizetype end = 0;    // one past its last byte before the line ending
  qsizetype next = 0;   // first byte of the next line (the end of the text for the last line)
  Kind kind = Kind::Other;
  QByteArrayView name;       // Section: the section name; Entry: the key; both trimmed
  qsizetype valueBegin = 0;  // Entry: first byte after "=" and the blanks that follow it
  QByteArrayView value;      // Entry: the value, trimmed (quotes, if any, still on it)
};

QString IniDocument::TextOf(QByteArrayView bytes) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

IniDocument::IniDocument(QByteArray fileBytes) {
  if (fileBytes.startsWith("\xFF\xFE") || fileBytes.startsWith("\xFE\xFF")) {
    ReadUtf16(fileBytes);
  } else if (fileBytes.isValidUtf8()) {
    m_text = std::move(fileBytes);
  } else {
    ReadLineByLine(fileBytes);
  }
}

void IniDocument::ReadUtf16(const QByteArray& fileBytes) {
  const bool littleEndian = fileBytes.startsWith("\xFF\xFE");
  m_encoding = littleEndian ? Encoding::Utf16LE : Encoding::Utf16BE;
  const auto* bytes = reinterpret_cast<const unsigned char*>(fileBytes.constData());
  QString wide(fileBytes.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < wide.size(); ++i) {
    const unsigned char first = bytes[2 * i];
    const unsigned char second = bytes[2 * i + 1];
    wide[i] = QChar(static_cast<char16_t>(littleEndian ? (second << 8) | first : (first << 8) | second));
  }
  // The byte-order mark becomes the UTF-8 one, which the parser skips and the writer turns back.
  m_text = wide.toUtf8();
  // An odd byte or a surrogate without its pair has no UTF-8 form: the text then is not what the
  // file holds, neither for reading nor for writing back.
  m_writable = Utf16Bytes(m_text, littleEndian) == fileBytes;
  m_allLossy = !m_writable;
}

void IniDocument::ReadLineByLine(const QByteArray& fileBytes) {
  m_text.reserve(fileBytes.size() + fileBytes.size() / 2);
  const QByteArrayView all(fileBytes);
  for (qsizetype pos = 0; pos < all.size();) {
    const qsizetype lf = all.indexOf('\n', pos);
    const qsizetype end = lf < 0 ? all.size() : lf;
    const QByteArrayView line = all.sliced(pos, end - pos);
    if (line.isValidUtf8()) {
      m_text += line;
    } else {
      // A byte-order mark before a first line in the legacy set stays the mark it is.
      const bool bom = pos == 0 && line.startsWith(kUtf8Bom);
      const QByteArrayView legacy = bom ? line.sliced(kUtf8Bom.size()) : line;
      // The Japanese Windows narrow set, through ICU. A fresh stateless decoder per line: no line
      // depends on another, and an error (a byte that the set does not know, a lead byte at the
      // end of the line) is seen. Without ICU the line reads as UTF-8 with replacement characters.
      QStringDecoder decoder("CP932", QStringConverter::Flag::Stateless);
      QString decoded;
      bool lossy = true;
      if (decoder.isValid()) {
        decoded = decoder.decode(legacy);
        lossy = decoder.hasError();
      } else {
        decoded = QString::fromUtf8(legacy);
      }
      // A line that decodes to nothing (a lone lead byte) still stands for something: without a
      // character of its own it would have no place of its own in the text, and an edit next to it
      // could not be told from one inside it.
      if (decoded.isEmpty() && !legacy.isEmpty()) {
        decoded = QChar(QChar::ReplacementCharacter);
        lossy = true;
      }
      const QByteArray utf8 = (bom ? kUtf8Bom.toByteArray() : QByteArray()) + decoded.toUtf8();
      m_legacy.push_back({m_text.size(), utf8.size(), line.toByteArray(), lossy});
      m_text += utf8;
    }
    if (lf < 0) break;
    m_text += '\n';
    pos = lf + 1;
  }
}

QByteArray IniDocument::FileBytes() const {
  if (m_encoding != Encoding::Utf8) return Utf16Bytes(m_text, m_encoding == Encoding::Utf16LE);
  if (m_legacy.empty()) return m_text;
  QByteArray out;
  out.reserve(m_text.size());
  const QByteArrayView text(m_text);
  qsizetype pos = 0;
  for (const LegacyLine& line : m_legacy) {
    out += text.sliced(pos, line.begin - pos);
    out += line.original;
    pos = line.begin + line.length;
  }
  out += text.sliced(pos);
  return out;
}

IniDocument::Line IniDocument::ParseLine(qsizetype begin) const {
  Line line;
  line.begin = begin;
  const qsizetype size = m_text.size();
  const qsizetype lf = m_text.indexOf('\n', begin);
  if (lf < 0) {
    line.end = line.next = size;
  } else {
    line.next = lf + 1;
    line.end = (lf > begin && m_text[lf - 1] == '\r') ? lf - 1 : lf;
  }

  qsizetype contentBegin = begin;
  if (begin == 0 && QByteArrayView(m_text).startsWith(kUtf8Bom)) {
    contentBegin = qMin(kUtf8Bom.size(), line.end);
  }
  const QByteArrayView all(m_text);
  const QByteArrayView content = Trimmed(all.sliced(contentBegin, line.end - contentBegin));
  if (content.isEmpty()) return line;

  const char first = content.front();
  if (first == '[') {
    const qsizetype close = content.indexOf(']');
    if (close > 0) {
      line.kind = Line::Kind::Section;
      line.name = Trimmed(content.sliced(1, close - 1));
    }
    return line;
  }
  if (first == ';' || first == '#') return line;

  const qsizetype eq = content.indexOf('=');
  if (eq < 0) return line;
  line.kind = Line::Kind::Entry;
  line.name = Trimmed(content.first(eq));
  // Offsets inside the whole text: `content` is a view into m_text.
  qsizetype valueBegin = (content.data() - m_text.constData()) + eq + 1;
  while (valueBegin < line.end && (m_text[valueBegin] == ' ' || m_text[valueBegin] == '\t')) ++valueBegin;
  line.valueBegin = valueBegin;
  line.value = Trimmed(all.sliced(valueBegin, line.end - valueBegin));
  return line;
}

QByteArray IniDocument::LineEnding() const {
  const qsizetype lf = m_text.indexOf('\n');
  return (lf > 0 && m_text[lf - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
}

bool IniDocument::LineIsLossy(qsizetype lineBegin) const {
  if (m_allLossy) return true;
  const auto it = std::lower_bound(m_legacy.begin(), m_legacy.end(), lineBegin,
                                   [](const LegacyLine& line, qsizetype at) { return line.begin < at; });
  return it != m_legacy.end() && it->begin == lineBegin && it->lossy;
}

std::vector<std::optional<IniDocument::Section>> IniDocument::FindSections(
    const std::vector<QByteArray>& names) const {
  std::vector<std::optional<Section>> found(names.size());
  // The wanted names by their folded form; one name may be asked for more than once.
  QHash<QByteArray, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < names.size(); ++i) wanted[FoldedName(names[i])].push_back(i);
  qsizetype pending = wanted.size();

  const std::vector<std::size_t>* current = nullptr;  // the wanted names of the section being read
  Section entries;
  auto close = [&] {
    if (current == nullptr) return;
    for (std::size_t i : *current) found[i] = entries;
    current = nullptr;
    --pending;
  };
  QSet<QByteArray> seen;  // wanted names whose first section has been read
  int number = 0;         // the line's number in the file, from 1
  for (qsizetype pos = 0; pos < m_text.size() && (pending > 0 || current != nullptr);) {
    const Line line = ParseLine(pos);
    pos = line.next;
    ++number;
    if (line.kind == Line::Kind::Section) {
      close();
      QByteArray folded = FoldedName(line.name);
      const auto it = wanted.constFind(folded);
      if (it != wanted.constEnd() && !seen.contains(folded)) {
        seen.insert(std::move(folded));
        current = &it.value();
        entries.clear();
      }
    } else if (current != nullptr && line.kind == Line::Kind::Entry) {
      entries.push_back(
          {line.name.toByteArray(), Unquoted(line.value).toByteArray(), LineIsLossy(line.begin), number});
    }
  }
  close();
  return found;
}

const IniDocument::Entry* IniDocument::FindKey(const Section& section, QByteArrayView key) {
  const QByteArray folded = FoldedName(key);
  for (const Entry& entry : section) {
    if (FoldedName(entry.key) == folded) return &entry;
  }
  return nullptr;
}

void IniDocument::ForEachSectionName(const std::function<bool(QByteArrayView name)>& visit) const {
  for (qsizetype pos = 0; pos < m_text.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind == Line::Kind::Section && !visit(line.name)) return;
  }
}

void IniDocument::Edited(qsizetype at, qsizetype removed, qsizetype inserted) {
  if (m_legacy.empty()) return;
  std::vector<LegacyLine> kept;
  kept.reserve(m_legacy.size());
  for (LegacyLine& line : m_legacy) {
    const qsizetype end = line.begin + line.length;
    if (end <= at) {
      kept.push_back(std::move(line));
    } else if (line.begin >= at + removed) {
      line.begin += inserted - removed;
      kept.push_back(std::move(line));
    }
  }
  m_legacy = std::move(kept);
}

void IniDocument::ForgetLegacyLine(qsizetype lineBegin) {
  std::erase_if(m_legacy, [lineBegin](const LegacyLine& line) { return line.begin == lineBegin; });
}

bool IniDocument::SetValue(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
  const QByteArray sectionName = FoldedName(section);
  const QByteArray keyName = FoldedName(key);
  const QByteArray eol = LineEnding();
  const QByteArray stored = StoredForm(value);
  const QByteArray entry = key.toByteArray() + '=' + stored;

  bool inSection = false;
  Line anchor;  // the line after which a new entry goes: the last entry, else the section line
  for (qsizetype pos = 0; pos < m_text.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind == Line::Kind::Section) {
      if (inSection) break;
      inSection = FoldedName(line.name) == sectionName;
      if (inSection) anchor = line;
    } else if (inSection && line.kind == Line::Kind::Entry) {
      if (FoldedName(line.name) == keyName) {
        const qsizetype oldSize = line.end - line.valueBegin;
        if (QByteArrayView(m_text).sliced(line.valueBegin, oldSize) == stored) return false;
        ForgetLegacyLine(line.begin);
        m_text.replace(line.valueBegin, oldSize, stored);
        Edited(line.valueBegin, oldSize, stored.size());
        return true;
      }
      anchor = line;
    }
  }

  if (inSection) {
    if (anchor.next == anchor.end) {  // the anchor is the last line and has no ending
      m_text.insert(anchor.end, eol + entry);
      Edited(anchor.end, 0, eol.size() + entry.size());
    } else {
      m_text.insert(anchor.next, entry + eol);
      Edited(anchor.next, 0, entry.size() + eol.size());
    }
    return true;
  }

  const bool needsBreak = !m_text.isEmpty() && !m_text.endsWith('\n') && m_text != kUtf8Bom;
  if (needsBreak) m_text += eol;
  m_text += '[' + section.toByteArray() + ']' + eol + entry + eol;
  return true;
}

bool IniDocument::RemoveSection(QByteArrayView section) {
  const QByteArray sectionName = FoldedName(section);
  // The removed runs of lines, in text order: [begin, end).
  std::vector<std::pair<qsizetype, qsizetype>> removed;
  bool removing = false;
  for (qsizetype pos = 0; pos < m_text.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind != Line::Kind::Section) continue;
    const bool match = FoldedName(line.name) == sectionName;
    if (match && !removing) {
      removed.emplace_back(line.begin, m_text.size());
      removing = true;
    } else if (!match && removing) {
      removed.back().second = line.begin;
      removing = false;
    }
  }
  if (removed.empty()) return false;

  QByteArray kept;
  kept.reserve(m_text.size());
  qsizetype from = 0;
  for (const auto& [begin, end] : removed) {
    kept += QByteArrayView(m_text).sliced(from, begin - from);
    from = end;
  }
  kept += QByteArrayView(m_text).sliced(from);
  // Later runs first, so that the offsets of the earlier ones still hold.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) Edited(it->first, it->second - it->first, 0);
  m_text = std::move(kept);
  return true;
}
