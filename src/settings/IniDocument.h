// The line structure of one INI text and the edits that the profile access makes to it. Reads and
// edits a UTF-8 form of the file's text without any I/O, and gives back the bytes to write: every
// line that no edit touched exactly as the file held it. Safe on any thread; one object is used by
// one thread at a time.
//
// The syntax it reads:
// - lines end in LF or CR LF; the last line may lack an ending;
// - "[name]" opens a section (blanks around the line and around the name are ignored; what follows
//   the "]" is ignored); a line that starts with "[" but has no "]" is no section line;
// - a line whose first non-blank character is ";" or "#" is a comment;
// - any other line with a "=" is an entry: the key before the first "=", the value after it, blanks
//   around both dropped; a value that then starts and ends with a double quote (two at least) is
//   the text between them, taken as it stands (blanks and quotes included, no escapes);
// - every other line (blank lines, text without "=") and every entry before the first section
//   belongs to no key and is kept as it stands;
// - section and key names match without regard to letter case (Unicode simple case folding); the
//   first of duplicate sections and of duplicate keys in it is the one that is read and changed.
//
// Character sets: a file that starts with a UTF-16 byte-order mark (FF FE or FE FF) is UTF-16 as a
// whole and is written back in the same form. Any other file is decided line by line: a line that
// is valid UTF-8 is read as UTF-8, any other as Shift_JIS (code page 932). A line that an edit
// changes, and every new line, is written in UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class IniDocument {
 public:
  // One entry line of a section.
  struct Entry {
    QByteArray key;    // as written, blanks around it dropped
    QByteArray value;  // as read: blanks around it dropped, the quotes of a quoted value removed
    // True when its line holds bytes that the line's character set cannot decode (they were
    // replaced), so the value is not exactly what the file says.
    bool lossy = false;
    // Where the entry stands in the file: its line, counted from 1.
    int line = 0;
  };
  // The entry lines of one section, in file order, duplicate keys included.
  using Section = std::vector<Entry>;

  // The text of a settings file as it lies on disk.
  explicit IniDocument(QByteArray fileBytes);
  // The text that UTF-8 `bytes` hold, a U+FEFF at the start included (QString::fromUtf8 drops it,
  // which would make a name or value that starts with one read as another).
  static QString TextOf(QByteArrayView bytes);

  // The UTF-8 text that reads see, with every edit made so far.
  const QByteArray& Text() const { return m_text; }
  // The bytes to write back: Text() in the file's own form, each line that no edit touched in the
  // very bytes the file held.
  QByteArray FileBytes() const;
  // False when FileBytes() could not give back the lines no edit touched (a UTF-16 file that is
  // not well formed, or of an odd length): such a file must not be written.
  bool Writable() const { return m_writable; }

  // For each name of `names`, the entry lines of the first section of that name, or nullopt when
  // the text has none; all from one pass over the text. Names are UTF-8.
  std::vector<std::optional<Section>> FindSections(const std::vector<QByteArray>& names) const;
  // The first entry of `section` whose key is `key`; nullptr when there is none.
  static const Entry* FindKey(const Section& section, QByteArrayView key);

  // Calls `visit` with the name of every section line in file order (duplicates included, blanks
  // around the name dropped) until it returns false.
  void ForEachSectionName(const std::function<bool(QByteArrayView name)>& visit) const;

  // Makes section `section` hold key `key` with `value`: an existing value is replaced in place
  // (the key's spelling and the blanks after "=" stay); a missing key becomes a new line after the
  // last entry of the section (after its section line when it has none), so comments and blank
  // lines that close the section stay where they are; a missing section is added at the end with
  // its one entry. A value with blanks at either end, or one that starts and ends with a double
  // quote, is written in double quotes, so that it reads back exactly. New lines take the file's
  // line ending (that of its first line; LF for a text without any). The names and the value must
  // hold no line break; a section name no "]", a key no "=" and no leading "[", ";" or "#" (the
  // caller checks). Returns true when the text changed.
  bool SetValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

  // Removes every section named `section`: its section line and every line up to the next section
  // line or the end. Returns true when something was removed.
  bool RemoveSection(QByteArrayView section);

 private:
  struct Line;
  enum class Encoding { Utf8, Utf16LE, Utf16BE };
  // A line of a UTF-8 file that was not UTF-8: where its decoded form stands in m_text, and the
  // bytes the file held. Kept in text order until an edit touches the line.
  struct LegacyLine {
    qsizetype begin = 0;
    qsizetype length = 0;
    QByteArray original;
    bool lossy = false;
  };

  void ReadUtf16(const QByteArray& fileBytes);
  void ReadLineByLine(const QByteArray& fileBytes);
  // Parses the line that starts at `begin`.
  Line ParseLine(qsizetype begin) const;
  QByteArray LineEnding() const;
  bool LineIsLossy(qsizetype lineBegin) const;
  // Keeps m_legacy in step with an edit that replaced `removed` bytes at `at` with `inserted`
  // bytes: the legacy lines after it move, one that the edit reaches into is forgotten.
  void Edited(qsizetype at, qsizetype removed, qsizetype inserted);
  // Forgets the legacy line that starts at `lineBegin`, if any: an edit changes it, and from now on
  // it is written in UTF-8.
  void ForgetLegacyLine(qsizetype lineBegin);

  QByteArray m_text;
  Encoding m_encoding = Encoding::Utf8;
  bool m_writable = true;
  bool m_allLossy = false;
  std::vector<LegacyLine> m_legacy;
};
