// The mounts of this process as /proc/self/mountinfo lists them, and the file systems on them
// named by UUID and label: where a folder's file system is mounted, and where a file system known
// by its UUID is mounted now, whatever the mount point. A value read at one moment, which keeps the
// identities it has looked up; one thread at a time.
//
// A file system's UUID and label come from udev's links in /dev/disk/by-uuid and /dev/disk/by-label
// (readable by every user), else from libblkid reading the device's superblock (machines without
// udev, such as containers, have no such links; the device must then be readable, as it is for
// root and the disk group).
#pragma once

#include <QByteArrayView>
#include <QString>
#include <map>
#include <optional>
#include <vector>

class MountTable {
 public:
  // One line of mountinfo.
  struct Mount {
    unsigned major = 0;
    unsigned minor = 0;
    QString root;        // the folder of the file system that is mounted, from its root ("/")
    QString mountPoint;  // where it is mounted
    QString type;        // "ext4", "fuse.exfat", "tmpfs"
    QString source;      // "/dev/sdb1", or what the file system calls its source
  };
  // A file system named by UUID and label, and a folder in it.
  struct Volume {
    QString uuid;
    QString label;
    QString mountPoint;
    // The folder's path inside the file system, from its root: "/backup/docs".
    QString path;
  };

  // The mounts now; none when mountinfo cannot be read.
  static MountTable Read();
  // The mounts that the text of a mountinfo file lists, in its order (later mounts on the same
  // point hide earlier ones). Lines that cannot be read are left out.
  static MountTable Parse(QByteArrayView text);

  const std::vector<Mount>& Mounts() const { return m_mounts; }

  // The mount that holds the folder `path` (absolute, links resolved by the caller): the last
  // mount whose mount point is `path` or a folder above it, the deepest first; nullptr when none.
  const Mount* MountOf(const QString& path) const;
  // The file system holding the folder `path` with its UUID, when that lies on another mount than
  // the root's and the file system has a UUID; nullopt otherwise (the root's file system, tmpfs,
  // network mounts, a path that does not exist).
  std::optional<Volume> VolumeOf(const QString& path) const;
  // Where the folder `path` (from the file system's root) of the file system `uuid` is now: the
  // folder below a mount of that file system whose root holds `path`, the one at `preferred` when
  // several are; nullopt when no such mount exists.
  std::optional<QString> FolderOn(const QString& uuid, const QString& path, const QString& preferred = {}) const;

  // The UUID and label of the file system that `mount` shows; empty when they cannot be found.
  // Looked up once per device for the table's life.
  std::pair<QString, QString> IdentityOf(const Mount& mount) const;

 private:
  std::vector<Mount> m_mounts;
  mutable std::map<std::pair<unsigned, unsigned>, std::pair<QString, QString>> m_identities;
};
