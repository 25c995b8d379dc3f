// Brings what a pattern changed to the disk: the file systems the pattern is to write to are
// watched from the moment their trees are opened, before the first change, and each one that was
// changed is synced with one syncfs(2) instead of an fsync of every file. Because the descriptor
// kept is the tree's own (a duplicate of it), the sync reports every write-back error the file
// system met since the tree was opened (EIO, ENOSPC, EDQUOT; Linux reports them from syncfs since
// 5.8), errors of other programs' data on that file system included. One object per pattern;
// used by one thread at a time (Sync may run on a helper thread while the owner waits for it).
#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "FolderTree.h"
#include "UniqueFd.h"

class DiskSync {
 public:
  DiskSync() = default;
  DiskSync(const DiskSync&) = delete;
  DiskSync& operator=(const DiskSync&) = delete;
  DiskSync(DiskSync&&) = default;
  DiskSync& operator=(DiskSync&&) = default;

  // Watches the file system holding the open `tree` (several trees on one file system share one
  // entry). The tree may be closed afterwards; the object keeps a descriptor of its own. When that
  // descriptor cannot be had (no descriptor left), the failure is kept and Sync reports it for the
  // file system once it is marked changed, since nothing can then tell that its changes are on
  // the disk.
  void Watch(const FolderTree& tree);
  // Marks the file system of the open `tree` (watched before) as changed: Sync will sync it. A
  // tree on a file system not watched marks nothing.
  void MarkChanged(const FolderTree& tree);
  // True when a watched file system is marked changed and not synced yet.
  bool AnyChanged() const;

  // Syncs each file system marked changed, one syncfs(2) each, and unmarks it; on a FUSE file
  // system the root of the first tree watched there is also fsync'd, which a daemon may take as
  // the order to write out to its device everything it holds (exFAT's does). Blocks until the data
  // are on the disk. Returns the failure text of each file system that could not be synced or
  // met a write-back error ("<the OS's description>: <the tree's root>"); empty when everything
  // is on the disk.
  [[nodiscard]] QStringList Sync();

 private:
  struct FileSystem {
    bool known = false;  // the device is known (the tree's root could be looked at)
    dev_t device = 0;
    UniqueFd fd;    // a duplicate of the first tree's root descriptor; invalid when `error`
    int error = 0;  // why there is no descriptor
    QString root;   // the first tree's root, as failure texts name it
    bool changed = false;
  };

  // The entry of the file system `device`, or nullptr.
  FileSystem* Find(dev_t device);

  std::vector<FileSystem> m_fileSystems;
};
