// A helper the settings tests start as a separate process. Commands:
//   set FILE SECTION KEY VALUE      one write; prints LastWriteError() (empty after a good write)
//   hammer FILE SECTION PREFIX N    N writes of keys PREFIX0.. PREFIXN-1 (value = the index);
//                                   prints the first failure and exits 1
//   diskfull FOLDER                 inside a small file system mounted on FOLDER: writes a settings
//                                   file, fills the file system, tries to write again and reports
//                                   lines "error: ...", "intact: yes|no", "stray: NAME", then frees
//                                   the space and reports "after: ..." for one more write
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "IniFile.h"

namespace {

IniFile Open(const char* path) {
  IniFile ini;
  ini.SetIniFileName(QString::fromUtf8(path));
  return ini;
}

std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<unreadable>";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

int DiskFull(const std::string& folder) {
  const std::string path = folder + "/x.ini";
  IniFile ini = Open(path.c_str());
  ini.SetProfileString("1", "Name", "Documents");
  ini.SetProfileString("1", "From", "/src");
  if (!ini.LastWriteError().isEmpty()) {
    std::printf("setup failed: %s\n", ini.LastWriteError().toUtf8().constData());
    return 2;
  }
  const std::string before = ReadAll(path);

  const std::string filler = folder + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char block[4096];
  std::memset(block, 'f', sizeof block);
  while (::write(fd, block, sizeof block) > 0) {
  }
  ::close(fd);

  ini.SetProfileString("1", "Name", QString(1000, u'n'));
  ini.SetProfileString("2", "Name", "second");
  std::printf("error: %s\n", ini.LastWriteError().toUtf8().constData());
  std::printf("intact: %s\n", ReadAll(path) == before ? "yes" : "no");
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "x.ini" && name != "x.ini.lock" && name != "filler") {
        std::printf("stray: %s\n", name.c_str());
      }
    }
    ::closedir(dir);
  }

  ::unlink(filler.c_str());
  ini.SetProfileString("2", "Name", "second");
  std::printf("after: %s\n", ini.LastWriteError().toUtf8().constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "set" && argc == 6) {
    IniFile ini = Open(argv[2]);
    ini.SetProfileString(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]));
    std::printf("%s", ini.LastWriteError().toUtf8().constData());
    return 0;
  }
  if (command == "hammer" && argc == 6) {
    IniFile ini = Open(argv[2]);
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      ini.SetProfileInt(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]) + QString::number(i), i);
      if (!ini.LastWriteError().isEmpty()) {
        std::printf("%s\n", ini.LastWriteError().toUtf8().constData());
        return 1;
      }
    }
    return 0;
  }
  if (command == "diskfull" && argc == 3) return DiskFull(argv[2]);
  std::fprintf(stderr, "usage: settings_helper set|hammer|diskfull ...\n");
  return 2;
}
