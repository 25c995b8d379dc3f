// File systems of a test's own, mounted for as long as an object lives (root only): an exFAT
// image on a loop device mounted through FUSE (a destination that ignores letter case and has no
// unnamed files, as removable media), and a tmpfs on a folder (another file system inside a
// tree). Each is unmounted, and its loop device let go, when the object goes, a failed test too.
#pragma once

#include <string>

namespace fixture {

class ExfatMount {
 public:
  // Makes a 32 MiB exFAT image in the folder `work` and mounts it on `work`/media.
  explicit ExfatMount(const std::string& work);
  ~ExfatMount();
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
  std::string m_device;
  bool m_mounted = false;
};

class TmpfsMount {
 public:
  // Mounts a small tmpfs on the folder `folder`, which must exist, with the mount options
  // `options` beside its size (its root's mode, owner and group: "mode=0755").
  explicit TmpfsMount(const std::string& folder, const std::string& options = "mode=0755");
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

}  // namespace fixture
