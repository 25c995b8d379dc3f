#include "IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Common.h"
#include "IniDocument.h"
#include "NativeText.h"
#include "UniqueFd.h"

namespace {

// The buffers through which values and the section list come back, in bytes, NUL included.
constexpr qsizetype kValueBufferSize = 1024;
constexpr qsizetype kSectionListBufferSize = 32767;
// The reading error for a settings path that names something other than a regular file or a
// folder (a FIFO, a device, a socket); no errno says that.
constexpr int kNotRegularFile = -1;

// What the text handed to the file holds: everything before the first NUL.
QString BeforeNul(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  return nul < 0 ? text : text.left(nul);
}

// The UTF-8 form of a section, key or value text as it goes to the file.
QByteArray Narrow(const QString& text) { return BeforeNul(text).toUtf8(); }

bool HasLineBreak(const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); }

// True when `text` holds a surrogate that is not part of a pair: it has no UTF-8 form (file names
// that are not UTF-8 come into the program as such escapes), and any stand-in would name another
// folder.
bool HasUnpairedSurrogate(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return true;
    }
  }
  return false;
}

// The longest prefix of `bytes` of at most `max` bytes that ends at a UTF-8 character boundary.
qsizetype CharBoundary(QByteArrayView bytes, qsizetype max) {
  if (bytes.size() <= max) return bytes.size();
  qsizetype n = max;
  while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The whole content of the regular file at `path`, with its status in `*status`; nullopt when it
// cannot be read, errno then in `*error` (EISDIR for a folder, kNotRegularFile for anything else
// that is no regular file). Opening never blocks: a FIFO or a device named as the settings file is
// refused, not waited on.
std::optional<QByteArray> ReadWholeFile(const QByteArray& path, struct stat* status, int* error) {
  UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    *error = errno;
    return std::nullopt;
  }
  if (::fstat(fd.Get(), status) != 0) {
    *error = errno;
    return std::nullopt;
  }
  if (!S_ISREG(status->st_mode)) {
    *error = S_ISDIR(status->st_mode) ? EISDIR : kNotRegularFile;
    return std::nullopt;
  }
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(status->st_size) + 1);
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return std::nullopt;
    }
    bytes.append(chunk, n);
  }
  return bytes;
}

// Writes all of `bytes` to `fd`; false with errno set when the file system refuses.
bool WriteAll(int fd, QByteArrayView bytes) {
  const char* p = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// Creates the folder `folder` and its missing parents with mode 0700. True when `folder` is a
// folder afterwards; false with errno set otherwise.
bool MakeFolders(const QByteArray& folder) {
  struct stat status {};
  if (::stat(folder.constData(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const qsizetype slash = folder.lastIndexOf('/');
  if (slash > 0 && !MakeFolders(folder.left(slash))) return false;
  return ::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST;
}

// A value text as the platform's number reading takes it: optional sign, then decimal digits up
// to the first other character; 0 when there is no digit; saturated at the 32-bit limits.
int ParseInt(QByteArrayView text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  qint64 value = 0;
  constexpr qint64 kLimit = qint64(INT_MAX) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = qMin(kLimit, value * 10 + (text[i] - '0'));
  }
  if (negative) value = -value;
  return static_cast<int>(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

// The boolean that a value text stands for: "True"/"False" in any case, a decimal number (sign,
// fraction and exponent allowed) false when zero and true otherwise; nullopt for anything else.
std::optional<bool> ParseBool(const QString& value) {
  const QString text = value.trimmed();
  if (text.compare(u"True", Qt::CaseInsensitive) == 0) return true;
  if (text.compare(u"False", Qt::CaseInsensitive) == 0) return false;
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto digit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  bool anyDigit = false;
  bool nonZero = false;
  for (; digit(i); ++i) anyDigit = true, nonZero = nonZero || text[i] != u'0';
  if (i < n && text[i] == u'.') {
    for (++i; digit(i); ++i) anyDigit = true, nonZero = nonZero || text[i] != u'0';
  }
  if (!anyDigit) return std::nullopt;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != n) return std::nullopt;
  return nonZero;
}

// The current text of the settings file at `path`; an empty text when it cannot be read.
IniDocument Load(const QString& path) {
  struct stat status {};
  int error = 0;
  return IniDocument(
      ReadWholeFile(NativeText::ToNative(BeforeNul(path)), &status, &error).value_or(QByteArray()));
}

// The part of `text` before the first occurrence of `marker` (compared code by code), the whole
// text when it does not occur.
QString CutAtMarker(const QString& text, const QString& marker) {
  const qsizetype position = text.indexOf(marker, 0, Qt::CaseSensitive);
  return position < 0 ? text : text.left(position);
}

// Why a section, key and value cannot go to the file as they are, or an empty text when they can;
// `whole`: the value is read back whole, so its length is no reason.
QString Refusal(const QString& appName, const QString& keyName, const QString& value, bool whole) {
  const QString section = BeforeNul(appName);
  const QString key = BeforeNul(keyName);
  const QString valueRefusal = whole ? IniFile::WholeValueRefusal(value) : IniFile::ValueRefusal(value);
  if (!valueRefusal.isEmpty()) return valueRefusal;
  if (HasLineBreak(section) || section.contains(u']')) {
    return QCoreApplication::translate("Settings",
                                       "改行または「]」を含むセクション名は設定ファイルに保存できません");
  }
  const QString trimmedKey = key.trimmed();
  if (HasLineBreak(key) || key.contains(u'=') || trimmedKey.startsWith(u'[') || trimmedKey.startsWith(u';') ||
      trimmedKey.startsWith(u'#')) {
    return QCoreApplication::translate(
        "Settings", "改行や「=」を含むキー名、「[」「;」「#」で始まるキー名は設定ファイルに保存できません");
  }
  if (HasUnpairedSurrogate(section) || HasUnpairedSurrogate(key)) {
    return QCoreApplication::translate("Settings",
                                       "UTF-8 で表せない文字を含む値は設定ファイルに保存できません");
  }
  return {};
}

}  // namespace

QString IniFile::WholeValueRefusal(const QString& Value) {
  const QString text = BeforeNul(Value);
  if (HasLineBreak(text))
    return QCoreApplication::translate("Settings", "改行を含む値は設定ファイルに保存できません");
  if (HasUnpairedSurrogate(text))
    return QCoreApplication::translate("Settings",
                                       "UTF-8 で表せない文字を含む値は設定ファイルに保存できません");
  return {};
}

QString IniFile::ValueRefusal(const QString& Value) {
  if (QString refusal = WholeValueRefusal(Value); !refusal.isEmpty()) return refusal;
  const QString text = BeforeNul(Value);
  const qsizetype bytes = text.toUtf8().size();
  if (bytes > kValueBufferSize - 1) {
    return QCoreApplication::translate("Settings",
                                       "%1 バイトを超える値は設定ファイルに保存できません (%2 バイト)")
        .arg(kValueBufferSize - 1)
        .arg(bytes);
  }
  return {};
}

ProfileText IniSection::GetProfileText(const QString& KeyName, const QString& DefaultValue) const {
  const IniDocument::Entry* entry = m_entries ? IniDocument::FindKey(*m_entries, Narrow(KeyName)) : nullptr;
  QByteArray value = entry != nullptr ? entry->value : Narrow(DefaultValue);
  ProfileText result;
  result.cut = value.size() > kValueBufferSize - 1 || value.contains('\0');
  result.undecodable = entry != nullptr && entry->lossy;
  value.truncate(CharBoundary(value, kValueBufferSize - 1));
  result.text = CutAtMarker(IniDocument::TextOf(value), QString(QChar(0)));
  return result;
}

std::optional<QString> IniSection::GetProfileWholeString(const QString& KeyName) const {
  const IniDocument::Entry* entry = m_entries ? IniDocument::FindKey(*m_entries, Narrow(KeyName)) : nullptr;
  if (entry == nullptr) return std::nullopt;
  return CutAtMarker(IniDocument::TextOf(entry->value), QString(QChar(0)));
}

int IniSection::GetProfileInt(const QString& KeyName, int DefaultValue) const {
  const IniDocument::Entry* entry = m_entries ? IniDocument::FindKey(*m_entries, Narrow(KeyName)) : nullptr;
  // Like the platform's service, an entry without any text reads as missing.
  if (entry == nullptr || entry->value.isEmpty()) return DefaultValue;
  return ParseInt(entry->value);
}

bool IniSection::GetProfileBool(const QString& KeyName, bool DefaultValue) const {
  const QString text = GetProfileString(KeyName, DefaultValue ? QStringLiteral("True") : QStringLiteral("False"));
  // A text that is neither a boolean word nor a number (an empty value, "yes") cannot be turned
  // into a boolean; it reads as the default instead of failing.
  return ParseBool(text).value_or(DefaultValue);
}

int IniSection::LineOf(const QString& KeyName) const {
  const IniDocument::Entry* entry = m_entries ? IniDocument::FindKey(*m_entries, Narrow(KeyName)) : nullptr;
  return entry != nullptr ? entry->line : 0;
}

IniSection IniReading::GetSection(const QString& AppName) const {
  return IniSection(std::move(m_document->FindSections({Narrow(AppName)}).front()));
}

std::vector<IniSection> IniReading::GetSections(const QStringList& AppNames) const {
  std::vector<QByteArray> names;
  names.reserve(static_cast<std::size_t>(AppNames.size()));
  for (const QString& name : AppNames) names.push_back(Narrow(name));
  std::vector<std::optional<IniDocument::Section>> found = m_document->FindSections(names);
  std::vector<IniSection> sections;
  sections.reserve(found.size());
  for (std::optional<IniDocument::Section>& entries : found) sections.push_back(IniSection(std::move(entries)));
  return sections;
}

std::optional<QStringList> IniReading::GetProfileSectionNames() const {
  // The names as the platform's service lays them into its buffer: each name and its NUL, one
  // more NUL at the end; a name that does not fit is cut (at a character boundary) so that the
  // list still ends in two NULs inside the buffer, and the later names are left out.
  QByteArray buffer(kSectionListBufferSize, '\0');
  qsizetype used = 0;
  qsizetype free = kSectionListBufferSize - 1;
  m_document->ForEachSectionName([&](QByteArrayView name) {
    const qsizetype needed = name.size() + 1;
    if (needed > free) {
      const qsizetype cut = CharBoundary(name, qMax<qsizetype>(0, free - 1));
      std::memcpy(buffer.data() + used, name.data(), static_cast<size_t>(cut));
      return false;
    }
    std::memcpy(buffer.data() + used, name.data(), static_cast<size_t>(name.size()));
    used += needed;
    free -= needed;
    return true;
  });

  const QString list = CutAtMarker(IniDocument::TextOf(buffer), QString(2, QChar(0)));
  if (list.isEmpty() || list == QString(QChar(0))) return std::nullopt;
  return list.split(QChar(0), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

IniReading IniFile::Read() const { return IniReading(std::make_shared<const IniDocument>(Load(m_iniFileName))); }

QString IniFile::GetProfileString(const QString& AppName, const QString& KeyName,
                                  const QString& DefaultValue) const {
  return Read().GetSection(AppName).GetProfileString(KeyName, DefaultValue);
}

ProfileText IniFile::GetProfileText(const QString& AppName, const QString& KeyName,
                                    const QString& DefaultValue) const {
  return Read().GetSection(AppName).GetProfileText(KeyName, DefaultValue);
}

std::optional<QString> IniFile::GetProfileWholeString(const QString& AppName, const QString& KeyName) const {
  return Read().GetSection(AppName).GetProfileWholeString(KeyName);
}

int IniFile::GetProfileInt(const QString& AppName, const QString& KeyName, int DefaultValue) const {
  return Read().GetSection(AppName).GetProfileInt(KeyName, DefaultValue);
}

bool IniFile::GetProfileBool(const QString& AppName, const QString& KeyName, bool DefaultValue) const {
  return Read().GetSection(AppName).GetProfileBool(KeyName, DefaultValue);
}

std::optional<QStringList> IniFile::GetProfileSectionNames() const { return Read().GetProfileSectionNames(); }

void IniFile::SetProfileString(const QString& AppName, const QString& KeyName, const QString& Value) {
  Write(AppName, KeyName, Value, false);
}

void IniFile::SetProfileWholeString(const QString& AppName, const QString& KeyName, const QString& Value) {
  Write(AppName, KeyName, Value, true);
}

void IniFile::Write(const QString& AppName, const QString& KeyName, const QString& Value, bool whole) {
  const QString refusal = Refusal(AppName, KeyName, Value, whole);
  if (!refusal.isEmpty()) {
    m_lastWriteError = refusal;
    return;
  }
  const QByteArray section = Narrow(AppName);
  const QByteArray key = Narrow(KeyName);
  const QByteArray value = Narrow(Value);
  Commit([&](IniDocument& document) { return document.SetValue(section, key, value); });
}

void IniFile::SetProfileStrings(const QString& AppName, const std::vector<std::pair<QString, QString>>& entries) {
  std::vector<std::pair<QByteArray, QByteArray>> narrow;
  for (const auto& [key, value] : entries) {
    if (const QString refusal = Refusal(AppName, key, value, false); !refusal.isEmpty()) {
      m_lastWriteError = refusal;
      return;
    }
    narrow.emplace_back(Narrow(key), Narrow(value));
  }
  const QByteArray section = Narrow(AppName);
  Commit([&](IniDocument& document) {
    bool changed = false;
    for (const auto& [key, value] : narrow) changed = document.SetValue(section, key, value) || changed;
    return changed;
  });
}

void IniFile::SetProfileInt(const QString& AppName, const QString& KeyName, int Value) {
  SetProfileString(AppName, KeyName, QString::number(Value));
}

void IniFile::SetProfileBool(const QString& AppName, const QString& KeyName, bool Value) {
  SetProfileString(AppName, KeyName, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

void IniFile::RemoveSection(const QString& AppName) {
  const QByteArray section = Narrow(AppName);
  Commit([&](IniDocument& document) { return document.RemoveSection(section); });
}

namespace {

// Where a write of the settings file goes: its real path (a file that is a symbolic link is
// written through the link: the link stays and its target gets the new text, so the temporary file
// must lie in the target's folder for the rename), that path's folder and name.
struct WriteTarget {
  QByteArray path;
  QByteArray folder;
  QByteArray base;
};
// 0 with `target` filled, or the errno that says why the file name names no file to write.
int ResolveTarget(const QString& fileName, WriteTarget& target) {
  target.path = NativeText::ToNative(BeforeNul(fileName));
  if (target.path.isEmpty()) return ENOENT;
  if (target.path.endsWith('/')) return EISDIR;
  if (char* real = ::realpath(target.path.constData(), nullptr)) {
    target.path = real;
    std::free(real);
  }
  const qsizetype slash = target.path.lastIndexOf('/');
  target.folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.path.left(slash);
  target.base = target.path.mid(slash + 1);
  return 0;
}

// Takes the exclusive lock of every writer of the settings file `path` into `lock`; 0 or the errno.
//
// The whole read-modify-write holds an exclusive flock, so that two programs writing the same
// settings file at once never lose each other's change. The lock cannot be the settings file
// itself: every write renames a new file into its place, and a writer that was waiting on the
// old file would then go on with a text that is already outdated. The lock file beside it is
// never replaced and never removed (removing it would bring the same race back), so every
// writer meets every other on the same file.
int LockWriters(const QByteArray& path, UniqueFd& lock) {
  lock.Reset(::open((path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock.Valid()) {
    const int error = errno;
    // A lock file made by another user may be read-only for us; flock works on it all the same.
    if (error == EACCES) lock.Reset(::open((path + ".lock").constData(), O_RDONLY | O_CLOEXEC));
    if (!lock.Valid()) return error;
  }
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Puts `bytes` in the place of the file `target` in one step: written into a new hidden file
// beside it (the old file's owner, when we may give it, and permission bits with `old`), synced,
// renamed over it, and the rename itself made durable. 0 or the errno; the file stays as it was
// on a failure.
int ReplaceFile(const WriteTarget& target, QByteArrayView bytes, const struct stat* old) {
  UniqueFd temp;
  QByteArray tempPath;
  for (int attempt = 0; attempt < 100 && !temp.Valid(); ++attempt) {
    tempPath = target.folder + "/." + target.base + ".tmp" +
               QByteArray::number(QRandomGenerator::global()->generate(), 36);
    temp.Reset(::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!temp.Valid() && errno != EEXIST) break;
  }
  if (!temp.Valid()) return errno;

  int error = 0;
  if (!WriteAll(temp.Get(), bytes)) error = errno;
  if (error == 0 && old != nullptr) {
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(temp.Get(), old->st_uid, old->st_gid);
    }
    if (::fchmod(temp.Get(), old->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(temp.Get()) != 0) error = errno;
  if (const int closeError = temp.Close(); closeError != 0 && error == 0) error = closeError;
  if (error == 0 && ::rename(tempPath.constData(), target.path.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tempPath.constData());
    return error;
  }
  // Makes the rename itself durable; a failure here no longer affects the file's content.
  UniqueFd dir(::open(target.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return 0;
}

}  // namespace

void IniFile::Commit(const std::function<bool(IniDocument&)>& edit) {
  auto fail = [this](int error) {
    const QString reason = error == kNotRegularFile
                               ? QCoreApplication::translate("Settings", "通常のファイルではありません")
                               : Common::SystemErrorText(error);
    m_lastWriteError = QStringLiteral("%1: %2").arg(reason, m_iniFileName);
  };

  WriteTarget target;
  if (const int error = ResolveTarget(m_iniFileName, target); error != 0) return fail(error);
  if (m_createsFolders && !MakeFolders(target.folder)) return fail(errno);
  UniqueFd lock;
  if (const int error = LockWriters(target.path, lock); error != 0) return fail(error);

  struct stat status {};
  int readError = 0;
  const std::optional<QByteArray> old = ReadWholeFile(target.path, &status, &readError);
  // A file that exists but cannot be read is never replaced: its content would be lost.
  if (!old && readError != ENOENT) return fail(readError);
  // The rename would replace even a read-only file; a file that may not be written stays as it is.
  // Root may write any file, so for root the permission bits decide: without a write bit, no write.
  if (old && (status.st_mode & 0222) == 0) return fail(EACCES);
  if (old && ::faccessat(AT_FDCWD, target.path.constData(), W_OK, AT_EACCESS) != 0) return fail(errno);

  IniDocument document(old.value_or(QByteArray()));
  if (!document.Writable()) {
    m_lastWriteError = QCoreApplication::translate(
                           "Settings", "UTF-16 として正しく読めない設定ファイルには書き込めません: %1")
                           .arg(m_iniFileName);
    return;
  }
  if (!edit(document)) {
    m_lastWriteError.clear();
    return;
  }
  if (const int error = ReplaceFile(target, document.FileBytes(), old ? &status : nullptr); error != 0) {
    return fail(error);
  }
  m_lastWriteError.clear();
}
