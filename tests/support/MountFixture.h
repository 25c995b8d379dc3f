// File systems of a test's own, for as long as an object lives (root only): a file system in an
// image file on a loop device (ext4, or exFAT through FUSE: a destination that ignores letter case
// and has no unnamed files, as removable media), mounted on a folder, and a tmpfs on a folder
// (another file system inside a tree, or the small backing store of a loop device that fills up),
// and a folder mounted through sshfs (a network file system, whose server has the disk).
// Each object unmounts and detaches what it made when it goes, however the test ended. The tools'
// output goes to a log file that the tests print when a step fails.
#pragma once

#include <csignal>
#include <string>

namespace fixture {

enum class DiskFormat { Ext4, ExFat };  // exFAT is mounted through FUSE (exfat-fuse)

class LoopMount {
 public:
  LoopMount(DiskFormat format, std::string log) : m_format(format), m_log(std::move(log)) {}
  ~LoopMount() { Release(); }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Writes a fresh file system of `megabytes` MiB into the new sparse image file `image`, attaches
  // it to a free loop device and mounts it read-write on the folder `folder` (made when missing).
  // `formatOptions` go to the formatting tool (mkfs.ext4 -O ^filetype: folders whose entries tell
  // no kind). False when a step failed (the log tells which); what was made is still released.
  [[nodiscard]] bool Make(const std::string& image, int megabytes, const std::string& folder,
                          const std::string& formatOptions = {});
  // Repairs the file system in the image file `image` as after a power cut (e2fsck -fy,
  // fsck.exfat -y), then attaches it and mounts it read-only on `folder`. False when the repair
  // found what it could not mend, or a step failed.
  [[nodiscard]] bool MountRepaired(const std::string& image, const std::string& folder);
  // Unmounts and detaches now; nothing when nothing is mounted or attached.
  void Release();

  const std::string& Device() const { return m_device; }

 private:
  bool Attach(const std::string& image);
  bool Mount(const std::string& folder, bool readOnly);

  DiskFormat m_format;
  std::string m_log;
  std::string m_device;  // the loop device, once attached
  std::string m_folder;  // the mount point, once mounted
};

// A 32 MiB exFAT image made in the folder `work` and mounted on `work`/media.
class ExfatMount {
 public:
  explicit ExfatMount(const std::string& work);
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // The mounted folder.
  const std::string& Path() const { return m_mount; }
  // What the tools said, for a failure message.
  std::string ToolOutput() const;

 private:
  std::string m_log;
  std::string m_mount;
  LoopMount m_disk;
  bool m_mounted = false;
};

class TmpfsMount {
 public:
  // Mounts a tmpfs of `megabytes` MiB on the folder `folder` (made when missing), with the mount
  // options `options` beside its size (its root's mode, owner and group: "mode=0755").
  explicit TmpfsMount(const std::string& folder, const std::string& options = "mode=0755", int megabytes = 4);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // The errno text of a failed mount.
  const std::string& Error() const { return m_error; }

 private:
  std::string m_folder;
  std::string m_error;
  bool m_mounted = false;
};

// A network mount: the folder `remote` mounted on `mount` through sshfs from an sshd of the test's
// own on 127.0.0.1 (its throwaway keys and state in `work`), for as long as the object lives.
class SshfsMount {
 public:
  SshfsMount(std::string work, const std::string& remote, std::string mount, std::string log);
  ~SshfsMount();
  SshfsMount(const SshfsMount&) = delete;
  SshfsMount& operator=(const SshfsMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // Stops (SIGSTOP) or lets go on (SIGCONT) the processes of the test's sshd that serve the mount:
  // while stopped, every request on the mount waits for an answer, as over a stalled network.
  // False when none was found.
  bool PauseServer() const { return SignalServer(SIGSTOP); }
  bool ResumeServer() const { return SignalServer(SIGCONT); }

 private:
  bool SignalServer(int signal) const;

  std::string m_work;
  std::string m_mount;
  std::string m_log;
  bool m_mounted = false;
};

// Runs `command` through the shell, its output appended to `log`; true when it exits with 0.
bool Shell(const std::string& command, const std::string& log);
// Copies the image file `from` to `to` as it reads at this moment, holes kept: what a device
// holds when the power goes, of a file system on a loop device backed by `from`.
bool CopyImage(const std::string& from, const std::string& to, const std::string& log);

}  // namespace fixture
