// Access to one INI file by section and key: text, integer and boolean values, the list of
// section names, removal of a section. Nothing is cached: every call reads the file afresh (a
// caller that needs several values that belong together takes one IniReading), and every write is
// a line-preserving edit that replaces the file atomically under an advisory lock. The file is
// UTF-8, line by line Shift_JIS (CP932) where a line is not UTF-8, or UTF-16 when it starts with a
// byte-order mark (see IniDocument). One object is used from one thread at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "IniDocument.h"

// A text value as read, and whether it is the whole of what the file holds.
struct ProfileText {
  // At most 1023 bytes of the value (cut at a character boundary), up to a NUL it may hold.
  QString text;
  // The value in the file is longer than 1023 bytes or holds a NUL: `text` holds only its
  // beginning.
  bool cut = false;
  // The value's line holds bytes that its character set cannot decode: `text` has replacement
  // characters in their place.
  bool undecodable = false;
  bool IsWhole() const { return !cut && !undecodable; }
};

// One section as one reading of the file found it; answers as IniFile's getters did at that moment.
// A value; any thread.
class IniSection {
 public:
  // The value of KeyName (at most 1023 bytes of it, cut at a character boundary), or
  // DefaultValue (through the same limit) when the section or the key is missing.
  ProfileText GetProfileText(const QString& KeyName, const QString& DefaultValue) const;
  QString GetProfileString(const QString& KeyName, const QString& DefaultValue) const {
    return GetProfileText(KeyName, DefaultValue).text;
  }
  // The whole value of KeyName, whatever its length (up to its first NUL), or nullopt when the
  // section or the key is missing: for values that may outgrow GetProfileText's limit and must
  // not be cut.
  std::optional<QString> GetProfileWholeString(const QString& KeyName) const;
  // The number the value starts with (optional sign, decimal digits up to the first other
  // character; 0 when there is no digit; held at the 32-bit limits), or DefaultValue when the entry
  // is missing or has no text.
  int GetProfileInt(const QString& KeyName, int DefaultValue) const;
  // True/false for "True"/"False" in any case and for decimal numbers (zero is false);
  // DefaultValue when the entry is missing or holds any other text.
  bool GetProfileBool(const QString& KeyName, bool DefaultValue) const;
  // The line of the file (counted from 1) that holds KeyName, the one the getters read; 0 when
  // the section or the key is missing.
  int LineOf(const QString& KeyName) const;

 private:
  friend class IniReading;
  explicit IniSection(std::optional<IniDocument::Section> entries) : m_entries(std::move(entries)) {}
  std::optional<IniDocument::Section> m_entries;
};

// What one reading of the file holds: the section list and any number of sections, without going
// to the file again, so that values read together belong to one state of the file and a caller
// that needs many of them reads the file once. A value; any thread.
class IniReading {
 public:
  // The section names in file order, or nullopt when the file is missing or has no section. The
  // names and their terminators fill at most 32,766 bytes: the name that crosses that limit is cut
  // (at a character boundary) and the later ones are left out; an empty name ends the list unless
  // it stands first with a name after it.
  std::optional<QStringList> GetProfileSectionNames() const;
  // The section named AppName.
  IniSection GetSection(const QString& AppName) const;
  // The sections named AppNames, entry i for AppNames[i], all from one pass over the text.
  std::vector<IniSection> GetSections(const QStringList& AppNames) const;

 private:
  friend class IniFile;
  explicit IniReading(std::shared_ptr<const IniDocument> document) : m_document(std::move(document)) {}
  std::shared_ptr<const IniDocument> m_document;
};

class IniFile {
 public:
  const QString& IniFileName() const { return m_iniFileName; }
  void SetIniFileName(const QString& strIniFile) { m_iniFileName = strIniFile; }
  // When set, a write first creates the missing folders of the file's path, readable and writable
  // by the effective user alone (0700), as a user's configuration folders are made. Off by
  // default: a write into a folder that does not exist fails.
  void SetCreatesFolders(bool blnValue) { m_createsFolders = blnValue; }

  // One reading of the file as it is now; a missing or unreadable file reads as an empty one.
  IniReading Read() const;

  // The getters read the file afresh each time and answer as the IniSection of that reading.
  QString GetProfileString(const QString& AppName, const QString& KeyName, const QString& DefaultValue) const;
  ProfileText GetProfileText(const QString& AppName, const QString& KeyName, const QString& DefaultValue) const;
  std::optional<QString> GetProfileWholeString(const QString& AppName, const QString& KeyName) const;
  int GetProfileInt(const QString& AppName, const QString& KeyName, int DefaultValue) const;
  bool GetProfileBool(const QString& AppName, const QString& KeyName, bool DefaultValue) const;
  // As IniReading::GetProfileSectionNames.
  std::optional<QStringList> GetProfileSectionNames() const;

  // The writes report no result; a failed one is recorded in LastWriteError(). Texts go to the
  // file up to their first NUL, and a value reads back exactly as it was written. Refused, with
  // nothing written: a value longer than 1023 bytes (it could not be read back whole), a value with
  // a line break, a section name with a line break or "]", a key with a line break or "=" or
  // starting with "[", ";" or "#", any text that has no UTF-8 form, a UTF-16 file that is not well
  // formed, a settings path that names no regular file, and a file without any write permission
  // bit (for root too). The setters write "True"/"False" for booleans and the plain decimal text
  // for numbers.
  void SetProfileString(const QString& AppName, const QString& KeyName, const QString& Value);
  // As SetProfileString for a value that is read with GetProfileWholeString: any length.
  void SetProfileWholeString(const QString& AppName, const QString& KeyName, const QString& Value);
  // Several values of one section (key, value pairs in order) as SetProfileString writes them, in
  // one replacement of the file: all of them or, when one is refused, none.
  void SetProfileStrings(const QString& AppName, const std::vector<std::pair<QString, QString>>& entries);
  void SetProfileInt(const QString& AppName, const QString& KeyName, int Value);
  void SetProfileBool(const QString& AppName, const QString& KeyName, bool Value);
  void RemoveSection(const QString& AppName);

  // Why the latest write failed (the OS's reason with the file's path, or why the value was
  // refused); empty after a write that reached the file.
  const QString& LastWriteError() const { return m_lastWriteError; }

  // Why `Value` cannot be stored as a value so that it reads back exactly (too long, a line break,
  // no UTF-8 form); empty when it can. Lets a caller check several values before writing any.
  static QString ValueRefusal(const QString& Value);
  // As ValueRefusal for a value read whole (GetProfileWholeString), whose length is no reason.
  static QString WholeValueRefusal(const QString& Value);

 private:
  // Reads the file, lets `edit` change it and replaces the file with the result when `edit`
  // returns true, all under the write lock. Records the outcome in m_lastWriteError.
  void Commit(const std::function<bool(IniDocument&)>& edit);
  // The setters' write; `whole`: as SetProfileWholeString.
  void Write(const QString& AppName, const QString& KeyName, const QString& Value, bool whole);

  QString m_iniFileName;
  QString m_lastWriteError;
  bool m_createsFolders = false;
};
