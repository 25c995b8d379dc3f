#include "MountTable.h"

#include <blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <cstring>

#include "Common.h"
#include "NativeText.h"

namespace {

// A mountinfo field with its escapes (\040 a blank, \011 a tab, \012 a line feed, \134 a
// backslash) undone, as the native bytes of a path.
QByteArray Unescaped(QByteArrayView field) {
  QByteArray bytes;
  bytes.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const QByteArrayView digits = field.sliced(i + 1, 3);
      bool octal = true;
      for (const char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        bytes.append(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    bytes.append(field[i]);
  }
  return bytes;
}

QString PathOf(QByteArrayView field) {
  const QByteArray bytes = Unescaped(field);
  return NativeText::FromNative(bytes);
}

// True when `path` is the folder `folder` or lies below it.
bool IsAtOrBelow(const QString& path, const QString& folder) {
  if (folder == u"/") return path.startsWith(u'/');
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

// `path` (at or below `folder`) moved from `folder` to `to`.
QString Moved(const QString& path, const QString& folder, const QString& to) {
  const QString rest = folder == u"/" ? path : path.mid(folder.size());
  if (rest.isEmpty() || rest == u"/") return to;
  return to == u"/" ? rest : to + rest;
}

// A name of /dev/disk/by-label as udev writes it: bytes that are not safe in a file name as \xHH.
QString DecodedLinkName(const QByteArray& name) {
  QByteArray bytes;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      bool ok = false;
      const int value = name.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        bytes.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    bytes.append(name[i]);
  }
  return QString::fromUtf8(bytes);
}

// The name of the link in the folder `folder` of udev's (/dev/disk/by-uuid) that leads to the
// device `device`; empty when there is none.
QString LinkTo(const char* folder, dev_t device) {
  QDir dir(QString::fromLatin1(folder));
  const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    struct stat status {};
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    if (::stat(path.constData(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
      return DecodedLinkName(QFile::encodeName(name));
    }
  }
  return QString();
}

// A device node of `device`: `source` when it is one, else the one the kernel names in sysfs.
QByteArray DeviceNode(dev_t device, const QString& source) {
  struct stat status {};
  const QByteArray native = NativeText::ToNative(source);
  if (source.startsWith(u'/') && ::stat(native.constData(), &status) == 0 && S_ISBLK(status.st_mode) &&
      status.st_rdev == device) {
    return native;
  }
  QFile uevent(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(device)).arg(minor(device)));
  if (!uevent.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : uevent.readAll().split('\n')) {
    if (!line.startsWith("DEVNAME=")) continue;
    const QByteArray node = "/dev/" + line.mid(8);
    if (::stat(node.constData(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) return node;
  }
  return {};
}

// The UUID and label that libblkid reads from the superblock on the device node `node`.
std::pair<QString, QString> ProbedIdentity(const QByteArray& node) {
  std::pair<QString, QString> identity;
  blkid_probe probe = blkid_new_probe_from_filename(node.constData());
  if (probe == nullptr) return identity;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value != nullptr) {
      identity.first = QString::fromUtf8(value);
    }
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value != nullptr) {
      identity.second = QString::fromUtf8(value);
    }
  }
  blkid_free_probe(probe);
  return identity;
}

}  // namespace

MountTable MountTable::Read() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return Parse(file.readAll());
}

MountTable MountTable::Parse(QByteArrayView text) {
  MountTable table;
  for (const QByteArrayView line : QByteArray(text.data(), text.size()).split('\n')) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const QList<QByteArray> fields = QByteArray(line.data(), line.size()).split(' ');
    const qsizetype separator = fields.indexOf(QByteArray("-"));
    if (fields.size() < 6 || separator < 6 || separator + 2 >= fields.size()) continue;
    const QList<QByteArray> device = fields[2].split(':');
    bool majorOk = false;
    bool minorOk = false;
    Mount mount;
    if (device.size() == 2) {
      mount.major = device[0].toUInt(&majorOk);
      mount.minor = device[1].toUInt(&minorOk);
    }
    if (!majorOk || !minorOk) continue;
    mount.root = PathOf(fields[3]);
    mount.mountPoint = PathOf(fields[4]);
    mount.type = PathOf(fields[separator + 1]);
    mount.source = PathOf(fields[separator + 2]);
    table.m_mounts.push_back(std::move(mount));
  }
  return table;
}

const MountTable::Mount* MountTable::MountOf(const QString& path) const {
  const Mount* found = nullptr;
  for (const Mount& mount : m_mounts) {
    if (!IsAtOrBelow(path, mount.mountPoint)) continue;
    if (found == nullptr || mount.mountPoint.size() >= found->mountPoint.size()) found = &mount;
  }
  return found;
}

std::optional<MountTable::Volume> MountTable::VolumeOf(const QString& path) const {
  struct stat status {};
  if (::stat(NativeText::ToNative(path).constData(), &status) != 0) return std::nullopt;
  const Mount* mount = MountOf(path);
  if (mount == nullptr || mount->mountPoint == u"/") return std::nullopt;
  // The folder must be on that mount's file system, not on one mounted below it meanwhile.
  if (makedev(mount->major, mount->minor) != status.st_dev) return std::nullopt;
  const auto [uuid, label] = IdentityOf(*mount);
  if (uuid.isEmpty()) return std::nullopt;
  return Volume{uuid, label, mount->mountPoint, Moved(path, mount->mountPoint, mount->root)};
}

std::optional<QString> MountTable::FolderOn(const QString& uuid, const QString& path,
                                            const QString& preferred) const {
  std::optional<QString> found;
  for (const Mount& mount : m_mounts) {
    if (!IsAtOrBelow(path, mount.root) || IdentityOf(mount).first != uuid) continue;
    const QString folder = Moved(path, mount.root, mount.mountPoint);
    // A mount that another one hides (mounted later on the same point or above it) shows nothing.
    if (MountOf(folder) != &mount) continue;
    if (folder == preferred) return folder;
    if (!found) found = folder;
  }
  return found;
}

std::pair<QString, QString> MountTable::IdentityOf(const Mount& mount) const {
  const auto key = std::make_pair(mount.major, mount.minor);
  if (const auto known = m_identities.find(key); known != m_identities.end()) return known->second;
  dev_t device = makedev(mount.major, mount.minor);
  if (mount.major == 0) {
    // A FUSE file system of a device (exFAT's driver) names the device as its source.
    struct stat status {};
    const QByteArray source = NativeText::ToNative(mount.source);
    device = mount.source.startsWith(u"/dev/") && ::stat(source.constData(), &status) == 0 &&
                     S_ISBLK(status.st_mode)
                 ? status.st_rdev
                 : 0;
  }
  std::pair<QString, QString> identity;
  if (device != 0) {
    identity = {LinkTo("/dev/disk/by-uuid", device), LinkTo("/dev/disk/by-label", device)};
    if (identity.first.isEmpty()) {
      const QByteArray node = DeviceNode(device, mount.source);
      if (!node.isEmpty()) identity = ProbedIdentity(node);
    }
  }
  m_identities[key] = identity;
  return identity;
}
