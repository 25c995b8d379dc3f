#include "MountFixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TreeFixture.h"

namespace fixture {
namespace {

// Runs `command` through the shell; its output goes to `log`.
bool Shell(const std::string& command, const std::string& log) {
  return std::system((command + " >>'" + log + "' 2>&1").c_str()) == 0;
}

// The first line `command` prints.
std::string Output(const std::string& command) {
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    ::pclose(pipe);
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

ExfatMount::ExfatMount(const std::string& work) : m_log(work + "/tools.log"), m_mount(work + "/media") {
  ::mkdir(m_mount.c_str(), 0755);
  const std::string image = work + "/media.img";
  if (!Shell("truncate -s 32M '" + image + "' && mkfs.exfat '" + image + "'", m_log)) return;
  m_device = Output("losetup -f --show '" + image + "'");
  if (m_device.empty()) return;
  m_mounted = Shell("mount.exfat-fuse '" + m_device + "' '" + m_mount + "'", m_log);
}

ExfatMount::~ExfatMount() {
  if (m_mounted) Shell("umount '" + m_mount + "' || fusermount3 -u '" + m_mount + "'", m_log);
  if (!m_device.empty()) Shell("losetup -d '" + m_device + "'", m_log);
}

std::string ExfatMount::ToolOutput() const {
  return (m_device.empty() ? std::string("no loop device\n") : std::string()) + ReadFile(m_log);
}

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& options) : m_folder(folder) {
  m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=4m," + options).c_str()) == 0;
  if (!m_mounted) m_error = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // Lazily when something still holds it, so that the test's folder can go in any case.
  if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
}

}  // namespace fixture
