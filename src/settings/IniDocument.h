// The line structure of one INI text and the edits that the profile access makes to it. Works on
// UTF-8 bytes without any I/O; an edit changes the bytes it must and keeps every other line byte for
// byte. Safe on any thread; one object is used by one thread at a time.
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
// - section and key names match without regard to letter case; the first of duplicate sections and
//   of duplicate keys in it is the one that is read and changed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

class IniDocument {
 public:
  // The text of a settings file as it lies on disk. Valid UTF-8 is held as it is; anything else is
  // read as Shift_JIS (code page 932) and held converted to UTF-8, Converted() then being true.
  explicit IniDocument(QByteArray fileBytes);

  // The UTF-8 text, with every edit made so far.
  const QByteArray& Bytes() const { return m_bytes; }
  // True when the file was not UTF-8 and Bytes() is its conversion.
  bool Converted() const { return m_converted; }

  // The value of key `key` in section `section`, blanks around it dropped and the quotes of a quoted
  // value removed; nullopt when the section or the key is missing. Both names are UTF-8.
  std::optional<QByteArray> Value(QByteArrayView section, QByteArrayView key) const;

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
  // caller checks). Returns true when the bytes changed.
  bool SetValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

  // Removes every section named `section`: its section line and every line up to the next section
  // line or the end. Returns true when something was removed.
  bool RemoveSection(QByteArrayView section);

 private:
  struct Line;
  // Parses the line that starts at `begin`.
  Line ParseLine(qsizetype begin) const;
  QByteArray LineEnding() const;

  QByteArray m_bytes;
  bool m_converted = false;
};
