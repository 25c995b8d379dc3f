// libFuzzer target for the INI reader and writer. The input is a settings file and one edit:
//   byte 0          what to do: 0 set a text, 1 remove the section, 2 set a number, 3 set a boolean
//   then, separated by 0x01 bytes: section, key, value, and the rest is the file's content.
// Every read must stay within its buffer limits, and an edit that the store accepts must leave the
// edited entry reading back as written and every other section's entry reading as before.
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "IniFile.h"

namespace {

std::string g_path;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

const std::string& SettingsPath() {
  if (g_path.empty()) {
    const char* base =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/wexan-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    g_path = pattern + "/x.ini";
    std::atexit([] {
      ::unlink(g_path.c_str());
      ::unlink((g_path + ".lock").c_str());
      ::rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
    });
  }
  return g_path;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "open the settings file");
  Check(std::fwrite(data, 1, size, f) == size, "write the settings file");
  std::fclose(f);
}

// What the store hands to the file: the text before the first NUL.
QString BeforeNul(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  return nul < 0 ? text : text.left(nul);
}

// The value as it reads back: exactly the text handed to the file (a value that could not be read
// back whole is refused, and the edit then checks nothing more).
QString Expected(const QString& value) { return BeforeNul(value); }

void CheckLimits(const IniFile& ini, const QString& section, const QString& key) {
  Check(ini.GetProfileString(section, key, QString()).toUtf8().size() <= 1023, "value within 1023 bytes");
  (void)ini.GetProfileInt(section, key, 7);
  (void)ini.GetProfileBool(section, key, true);
  if (const std::optional<QStringList> names = ini.GetProfileSectionNames()) {
    Check(!names->isEmpty(), "a section list is null or holds a name");
    qsizetype total = 0;
    for (const QString& name : *names) total += name.toUtf8().size() + 1;
    Check(total <= 32766, "section list within its buffer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int operation = data[0] & 3;
  const int number = static_cast<int8_t>(data[0]) >> 2;
  std::vector<QString> fields;
  size_t pos = 1;
  while (fields.size() < 3) {
    size_t end = pos;
    while (end < size && data[end] != 0x01) ++end;
    fields.push_back(QString::fromUtf8(reinterpret_cast<const char*>(data + pos), qsizetype(end - pos)));
    pos = end < size ? end + 1 : end;
  }
  const QString& section = fields[0];
  const QString& key = fields[1];
  const QString& value = fields[2];

  const std::string& path = SettingsPath();
  WriteFile(path, data + pos, size - pos);
  IniFile ini;
  ini.SetIniFileName(QString::fromStdString(path));
  CheckLimits(ini, section, key);

  // The other sections' entries of the same key, to compare after the edit.
  const QString target = BeforeNul(section).trimmed();
  std::vector<std::pair<QString, QString>> others;
  if (const std::optional<QStringList> names = ini.GetProfileSectionNames()) {
    for (const QString& name : *names) {
      if (others.size() == 8) break;
      if (name.trimmed().compare(target, Qt::CaseInsensitive) == 0) continue;
      others.emplace_back(name, ini.GetProfileString(name, key, QStringLiteral("\x02")));
    }
  }

  QString written;
  switch (operation) {
    case 0:
      ini.SetProfileString(section, key, value);
      written = Expected(value);
      break;
    case 1:
      ini.RemoveSection(section);
      break;
    case 2:
      ini.SetProfileInt(section, key, number);
      written = QString::number(number);
      break;
    default:
      ini.SetProfileBool(section, key, number & 1);
      written = (number & 1) ? QStringLiteral("True") : QStringLiteral("False");
      break;
  }
  CheckLimits(ini, section, key);
  if (!ini.LastWriteError().isEmpty()) return 0;

  if (operation == 1) {
    Check(ini.GetProfileString(section, key, QStringLiteral("\x02")) == QStringLiteral("\x02"),
          "section removed");
    Check(ini.GetProfileInt(section, key, 7) == 7, "section removed (number)");
  } else {
    Check(ini.GetProfileString(section, key, QStringLiteral("\x02")) == written,
          "value reads back as written");
  }
  for (const auto& [name, before] : others) {
    Check(ini.GetProfileString(name, key, QStringLiteral("\x02")) == before, "other sections unchanged");
  }
  return 0;
}
