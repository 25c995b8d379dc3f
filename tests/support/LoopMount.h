// Real block devices for tests: a file system in an image file on a loop device, mounted on a
// folder, and a tmpfs of a given size. Each object unmounts and detaches what it made when it
// goes, however the test ended. Needs root (losetup, mount). The tools' output goes to a log file
// that the tests print when a step fails.
#pragma once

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
  // False when a step failed (the log tells which); what was made is still released.
  [[nodiscard]] bool Make(const std::string& image, int megabytes, const std::string& folder);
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

// A tmpfs of `megabytes` MiB mounted on `folder` (made when missing) for the object's life.
class TmpfsMount {
 public:
  explicit TmpfsMount(std::string log) : m_log(std::move(log)) {}
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  [[nodiscard]] bool Mount(const std::string& folder, int megabytes);

 private:
  std::string m_log;
  std::string m_folder;
};

// Runs `command` through the shell, its output appended to `log`; true when it exits with 0.
bool Shell(const std::string& command, const std::string& log);
// Copies the image file `from` to `to` as it reads at this moment, holes kept: what a device
// holds when the power goes, of a file system on a loop device backed by `from`.
bool CopyImage(const std::string& from, const std::string& to, const std::string& log);

}  // namespace fixture
