#include "IniDocument.h"

#include <QStringDecoder>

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

// A name to look for, compared with the names in the file without regard to letter case.
class NameMatcher {
 public:
  explicit NameMatcher(QByteArrayView name)
      : m_name(Trimmed(name)), m_ascii(IsAscii(m_name)), m_text(QString::fromUtf8(m_name)) {}

  bool Matches(QByteArrayView candidate) const {
    if (m_ascii && IsAscii(candidate)) {
      return candidate.size() == m_name.size() &&
             qstrnicmp(candidate.data(), candidate.size(), m_name.data(), m_name.size()) == 0;
    }
    return QString::fromUtf8(candidate).compare(m_text, Qt::CaseInsensitive) == 0;
  }

 private:
  QByteArrayView m_name;
  bool m_ascii;
  QString m_text;
};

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

IniDocument::IniDocument(QByteArray fileBytes) : m_bytes(std::move(fileBytes)) {
  if (m_bytes.isValidUtf8()) return;
  // The Japanese Windows narrow set. Qt offers it through ICU; without ICU the bytes are read as
  // UTF-8 with replacement characters, which still gives a readable structure.
  QStringDecoder decoder("CP932");
  m_bytes = (decoder.isValid() ? decoder.decode(m_bytes) : QString::fromUtf8(m_bytes)).toUtf8();
  m_converted = true;
}

IniDocument::Line IniDocument::ParseLine(qsizetype begin) const {
  Line line;
  line.begin = begin;
  const qsizetype size = m_bytes.size();
  const qsizetype lf = m_bytes.indexOf('\n', begin);
  if (lf < 0) {
    line.end = line.next = size;
  } else {
    line.next = lf + 1;
    line.end = (lf > begin && m_bytes[lf - 1] == '\r') ? lf - 1 : lf;
  }

  qsizetype contentBegin = begin;
  if (begin == 0 && QByteArrayView(m_bytes).startsWith(kUtf8Bom)) {
    contentBegin = qMin(kUtf8Bom.size(), line.end);
  }
  const QByteArrayView all(m_bytes);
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
  // Offsets inside the whole text: `content` is a view into m_bytes.
  qsizetype valueBegin = (content.data() - m_bytes.constData()) + eq + 1;
  while (valueBegin < line.end && (m_bytes[valueBegin] == ' ' || m_bytes[valueBegin] == '\t')) ++valueBegin;
  line.valueBegin = valueBegin;
  line.value = Trimmed(all.sliced(valueBegin, line.end - valueBegin));
  return line;
}

QByteArray IniDocument::LineEnding() const {
  const qsizetype lf = m_bytes.indexOf('\n');
  return (lf > 0 && m_bytes[lf - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
}

std::optional<QByteArray> IniDocument::Value(QByteArrayView section, QByteArrayView key) const {
  const NameMatcher sectionName(section);
  const NameMatcher keyName(key);
  bool inSection = false;
  for (qsizetype pos = 0; pos < m_bytes.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind == Line::Kind::Section) {
      if (inSection) return std::nullopt;  // the first section of that name has ended
      inSection = sectionName.Matches(line.name);
    } else if (inSection && line.kind == Line::Kind::Entry && keyName.Matches(line.name)) {
      return Unquoted(line.value).toByteArray();
    }
  }
  return std::nullopt;
}

void IniDocument::ForEachSectionName(const std::function<bool(QByteArrayView name)>& visit) const {
  for (qsizetype pos = 0; pos < m_bytes.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind == Line::Kind::Section && !visit(line.name)) return;
  }
}

bool IniDocument::SetValue(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
  const NameMatcher sectionName(section);
  const NameMatcher keyName(key);
  const QByteArray eol = LineEnding();
  const QByteArray stored = StoredForm(value);
  const QByteArray entry = key.toByteArray() + '=' + stored;

  bool inSection = false;
  Line anchor;  // the line after which a new entry goes: the last entry, else the section line
  for (qsizetype pos = 0; pos < m_bytes.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind == Line::Kind::Section) {
      if (inSection) break;
      inSection = sectionName.Matches(line.name);
      if (inSection) anchor = line;
    } else if (inSection && line.kind == Line::Kind::Entry) {
      if (keyName.Matches(line.name)) {
        const QByteArrayView old =
            QByteArrayView(m_bytes).sliced(line.valueBegin, line.end - line.valueBegin);
        if (old == stored) return false;
        m_bytes.replace(line.valueBegin, line.end - line.valueBegin, stored);
        return true;
      }
      anchor = line;
    }
  }

  if (inSection) {
    if (anchor.next == anchor.end) {  // the anchor is the last line and has no ending
      m_bytes.insert(anchor.end, eol + entry);
    } else {
      m_bytes.insert(anchor.next, entry + eol);
    }
    return true;
  }

  const bool needsBreak = !m_bytes.isEmpty() && !m_bytes.endsWith('\n') && m_bytes != kUtf8Bom;
  if (needsBreak) m_bytes += eol;
  m_bytes += '[' + section.toByteArray() + ']' + eol + entry + eol;
  return true;
}

bool IniDocument::RemoveSection(QByteArrayView section) {
  const NameMatcher sectionName(section);
  QByteArray kept;
  bool removing = false;
  bool removed = false;
  qsizetype keptFrom = 0;  // start of the run of lines that is kept
  for (qsizetype pos = 0; pos < m_bytes.size();) {
    const Line line = ParseLine(pos);
    pos = line.next;
    if (line.kind != Line::Kind::Section) continue;
    const bool match = sectionName.Matches(line.name);
    if (match && !removing) {
      kept += QByteArrayView(m_bytes).sliced(keptFrom, line.begin - keptFrom);
      removing = removed = true;
    } else if (!match && removing) {
      keptFrom = line.begin;
      removing = false;
    }
  }
  if (!removed) return false;
  if (!removing) kept += QByteArrayView(m_bytes).sliced(keptFrom);
  m_bytes = std::move(kept);
  return true;
}
