#include "MountFixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TreeFixture.h"

namespace fixture {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The shell's exit status of `command` (its output appended to `log`); -1 when it did not exit.
int ExitStatus(const std::string& command, const std::string& log) {
  const int status = std::system((command + " >>" + Quoted(log) + " 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line `command` prints on standard output; its errors go to `log`.
std::string FirstLine(const std::string& command, const std::string& log) {
  std::string line;
  if (FILE* pipe = ::popen((command + " 2>>" + Quoted(log)).c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    ::pclose(pipe);
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

bool Shell(const std::string& command, const std::string& log) { return ExitStatus(command, log) == 0; }

bool CopyImage(const std::string& from, const std::string& to, const std::string& log) {
  return Shell("cp --sparse=always " + Quoted(from) + " " + Quoted(to), log);
}

bool LoopMount::Make(const std::string& image, int megabytes, const std::string& folder,
                     const std::string& formatOptions) {
  const std::string options = formatOptions.empty() ? "" : formatOptions + " ";
  const std::string made = m_format == DiskFormat::Ext4 ? "mkfs.ext4 -q -F " + options + Quoted(image)
                                                        : "mkfs.exfat " + options + Quoted(image);
  return Shell("truncate -s " + std::to_string(megabytes) + "M " + Quoted(image), m_log) &&
         Shell(made, m_log) && Attach(image) && Mount(folder, false);
}

bool LoopMount::MountRepaired(const std::string& image, const std::string& folder) {
  // Both tools exit with 1 when they mended something (a journal replayed, say); from 4 on, e2fsck
  // left errors, and fsck.exfat fails from 2 on.
  const int repaired = m_format == DiskFormat::Ext4 ? ExitStatus("e2fsck -fy " + Quoted(image), m_log)
                                                    : ExitStatus("fsck.exfat -y " + Quoted(image), m_log);
  const int worstMended = m_format == DiskFormat::Ext4 ? 3 : 1;
  return repaired >= 0 && repaired <= worstMended && Attach(image) && Mount(folder, true);
}

bool LoopMount::Attach(const std::string& image) {
  m_device = FirstLine("losetup -f --show " + Quoted(image), m_log);
  return !m_device.empty();
}

bool LoopMount::Mount(const std::string& folder, bool readOnly) {
  ::mkdir(folder.c_str(), 0755);
  const std::string options = readOnly ? "-o ro " : "";
  const std::string command = m_format == DiskFormat::Ext4
                                  ? "mount " + options + Quoted(m_device) + " " + Quoted(folder)
                                  : "mount.exfat-fuse " + options + Quoted(m_device) + " " + Quoted(folder);
  if (!Shell(command, m_log)) return false;
  m_folder = folder;
  return true;
}

void LoopMount::Release() {
  if (!m_folder.empty()) {
    // Lazily when still busy, so that the folder is free for its removal whatever holds it.
    Shell("umount " + Quoted(m_folder) + " || fusermount3 -u " + Quoted(m_folder) + " || umount -l " +
              Quoted(m_folder),
          m_log);
    m_folder.clear();
  }
  if (!m_device.empty()) {
    Shell("losetup -d " + Quoted(m_device), m_log);
    m_device.clear();
  }
}

ExfatMount::ExfatMount(const std::string& work)
    : m_log(work + "/tools.log"), m_mount(work + "/media"), m_disk(DiskFormat::ExFat, m_log) {
  m_mounted = m_disk.Make(work + "/media.img", 32, m_mount);
}

std::string ExfatMount::ToolOutput() const { return ReadFile(m_log); }

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& options, int megabytes) : m_folder(folder) {
  ::mkdir(folder.c_str(), 0755);
  m_mounted =
      ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(megabytes) + "m," + options).c_str()) == 0;
  if (!m_mounted) m_error = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // Lazily when something still holds it (a loop device just detached may hold its backing file a
  // moment longer), so that the test's folder can go in any case.
  if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
}

SshfsMount::SshfsMount(std::string work, const std::string& remote, std::string mount, std::string log)
    : m_work(std::move(work)), m_mount(std::move(mount)), m_log(std::move(log)) {
  m_mounted = Shell(Quoted(WEXAN_SSHFS_MOUNT) + " up " + Quoted(m_work) + " " + Quoted(remote) + " " + Quoted(m_mount),
                    m_log);
}

bool SshfsMount::SignalServer(int signal) const {
  // The sshd of the test's own (its pid file in the work folder) and each process below it: the
  // one of the connection and the one that runs the SFTP session.
  const std::string listener = ReadFile(m_work + "/sshd.pid");
  const pid_t root = static_cast<pid_t>(std::atol(listener.c_str()));
  if (root <= 0) return false;
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and parentheses, so from its last ")".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parents[static_cast<pid_t>(std::atol(name.c_str()))] = parent;
  }
  bool signalled = false;
  for (const auto& [pid, parent] : parents) {
    for (pid_t up = parent; up > 1; up = parents.count(up) != 0 ? parents[up] : 0) {
      if (up != root) continue;
      signalled = ::kill(pid, signal) == 0 || signalled;
      break;
    }
  }
  return signalled;
}

SshfsMount::~SshfsMount() {
  // A server a test left stopped goes on first, so that its processes end with the sshd.
  if (m_mounted) (void)ResumeServer();
  Shell(Quoted(WEXAN_SSHFS_MOUNT) + " down " + Quoted(m_work) + " " + Quoted(m_mount), m_log);
}

}  // namespace fixture
