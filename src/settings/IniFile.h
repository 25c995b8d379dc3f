// Access to one INI file by section and key: text, integer and boolean values, the list of
// section names, removal of a section. Nothing is cached: every call reads the file afresh, and
// every write is a line-preserving edit that replaces the file atomically under an advisory lock.
// The file is UTF-8; a file that is not valid UTF-8 is read as Shift_JIS (CP932) and rewritten as
// UTF-8 by its first write. One object is used from one thread at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class IniDocument;

class IniFile {
 public:
  const QString& IniFileName() const { return m_iniFileName; }
  void SetIniFileName(const QString& strIniFile) { m_iniFileName = strIniFile; }
  // When set, a write first creates the missing folders of the file's path, readable and writable
  // by the effective user alone (0700), as a user's configuration folders are made. Off by
  // default: a write into a folder that does not exist fails.
  void SetCreatesFolders(bool blnValue) { m_createsFolders = blnValue; }

  // The value of KeyName in section AppName (at most 1023 bytes of it, cut at a character
  // boundary), or DefaultValue when the file, the section or the key is missing.
  QString GetProfileString(const QString& AppName, const QString& KeyName, const QString& DefaultValue) const;
  // The number the value starts with (optional sign, decimal digits up to the first other
  // character; 0 when there is no digit; held at the 32-bit limits), or DefaultValue when the entry
  // is missing or has no text.
  int GetProfileInt(const QString& AppName, const QString& KeyName, int DefaultValue) const;
  // True/false for "True"/"False" in any case and for decimal numbers (zero is false);
  // DefaultValue when the entry is missing or holds any other text.
  bool GetProfileBool(const QString& AppName, const QString& KeyName, bool DefaultValue) const;
  // The section names in file order, or nullopt when the file is missing or has no section. The
  // names and their terminators fill at most 32,766 bytes: the name that crosses that limit is cut
  // (at a character boundary) and the later ones are left out; an empty name ends the list unless
  // it stands first with a name after it.
  std::optional<QStringList> GetProfileSectionNames() const;

  // The writes report no result; a failed one is recorded in LastWriteError(). Texts go to the
  // file up to their first NUL. A value with a line break, a section name with a line break or
  // "]", a key with a line break or "=" or starting with "[", ";" or "#", and any text that has no
  // UTF-8 form are refused: nothing is written. The setters write "True"/"False" for booleans and
  // the plain decimal text for numbers.
  void SetProfileString(const QString& AppName, const QString& KeyName, const QString& Value);
  void SetProfileInt(const QString& AppName, const QString& KeyName, int Value);
  void SetProfileBool(const QString& AppName, const QString& KeyName, bool Value);
  void RemoveSection(const QString& AppName);

  // Why the latest write failed (the OS's reason with the file's path, or why the value was
  // refused); empty after a write that reached the file.
  const QString& LastWriteError() const { return m_lastWriteError; }

 private:
  // The part of `text` before the first occurrence of `marker` (compared code by code), the whole
  // text when it does not occur.
  static QString CutAtMarker(const QString& text, const QString& marker);
  // Reads the file, lets `edit` change it and replaces the file with the result when `edit`
  // returns true, all under the write lock. Records the outcome in m_lastWriteError.
  void Commit(const std::function<bool(IniDocument&)>& edit);

  QString m_iniFileName;
  QString m_lastWriteError;
  bool m_createsFolders = false;
};
