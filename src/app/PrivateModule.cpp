#include "PrivateModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "NativeText.h"
#include "Version.h"

namespace PrivateModule {

namespace {

// The folder of the running executable's file, links resolved, as the kernel knows it: never a
// path from the command line or the environment. Empty when /proc does not say.
std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) return {};
  return executable.parent_path();
}

// Where the module `fileName` may be, in the order looked at: beside the executable (a build
// folder, a portable copy), then where the installation puts the program's private libraries
// (the path from the folder of executables to it, as the build installs them). The executable's
// path holds no link, so ".." takes the path back to the real parent folder.
std::vector<std::filesystem::path> Candidates(const std::filesystem::path& folder, const char* fileName) {
  return {folder / fileName, (folder / WEXAN_MODULE_DIR_FROM_BINDIR / fileName).lexically_normal()};
}

}  // namespace

const void* Load(const char* fileName, const char* entrySymbol, QString& failure) {
  const std::filesystem::path folder = ExecutableFolder();
  if (folder.empty()) {
    failure = QCoreApplication::translate(
                  "PrivateModule", "実行ファイルの場所がわからないため、%1 を探せません (/proc/self/exe)")
                  .arg(QString::fromLatin1(fileName));
    return nullptr;
  }
  const std::vector<std::filesystem::path> candidates = Candidates(folder, fileName);
  const std::filesystem::path* found = nullptr;
  for (const std::filesystem::path& candidate : candidates) {
    if (::access(candidate.c_str(), F_OK) == 0) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) {
    failure = QCoreApplication::translate("PrivateModule", "%1 が見つかりません (%2、%3)")
                  .arg(QString::fromLatin1(fileName), NativeText::FromNative(candidates[0].native()),
                       NativeText::FromNative(candidates[1].native()));
    return nullptr;
  }
  // RTLD_LOCAL: the module's copies of the program's layers and its libraries stay its own.
  void* handle = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    failure = QCoreApplication::translate("PrivateModule", "%1 を読み込めません: %2")
                  .arg(NativeText::FromNative(found->native()), QString::fromLocal8Bit(reason ? reason : ""));
    return nullptr;
  }
  void* entry = ::dlsym(handle, entrySymbol);
  if (entry == nullptr) {
    failure = QCoreApplication::translate("PrivateModule", "%1 は wexan-backup のモジュールではありません")
                  .arg(NativeText::FromNative(found->native()));
    return nullptr;
  }
  // Every entry starts with the version of the program the module was built with; a module of
  // another version would run another version's code (its own copy of the run).
  const char* version = *static_cast<const char* const*>(entry);
  if (version == nullptr || std::strcmp(version, Version::kText) != 0) {
    failure = QCoreApplication::translate("PrivateModule",
                                          "%1 は wexan-backup %2 のモジュールです (この実行ファイルは %3)")
                  .arg(NativeText::FromNative(found->native()), QString::fromUtf8(version ? version : "?"),
                       QString::fromLatin1(Version::kText));
    return nullptr;
  }
  return entry;
}

}  // namespace PrivateModule
