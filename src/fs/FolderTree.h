// A folder tree reached through its open root folder. Every folder below the root is reached from
// the root one level at a time without following a link (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, openat with O_NOFOLLOW level by level otherwise),
// so that no link, and no rename that puts one in the place of a folder while the tree is in use,
// can take an operation outside the tree. The root itself may be a link: the user named it.
// Relative paths are native bytes, "/"-separated, without a leading or trailing "/"; the empty
// path is the root. A path with an empty, "." or ".." level or a NUL byte names nothing of the
// tree (the kernel would read a NUL as the path's end and a ".." as the way out): every operation
// fails on it with EINVAL before anything reaches the kernel.
//
// Threads: Open, Close and Lock belong to the thread that owns the object. Once it is open, every
// const operation may be called from any thread, several at once (a run's workers open folders
// below the root through it while its own thread creates folders): each opens descriptors of its
// own below the root, which the root's descriptor is shared for.
#pragma once

#include <QString>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "UniqueFd.h"

class FolderTree {
 public:
  FolderTree() = default;
  FolderTree(const FolderTree&) = delete;
  FolderTree& operator=(const FolderTree&) = delete;

  // Opens the root folder `root` (a link to a folder is followed). 0, or the errno of the failure.
  int Open(const QString& root);
  bool IsOpen() const { return m_root.Valid(); }
  // Closes the root, and with it any lock taken on it.
  void Close() { m_root.Reset(); }
  int RootFd() const { return m_root.Get(); }
  // The root as it was given to Open.
  const QString& Root() const { return m_path; }
  // True when the root's file system is one whose own sync (syncfs) does not reach its storage
  // (SyncfsReachesStorage: sshfs and other FUSE file systems without a device, SMB shares), where
  // each file written is synced on its own before it is named.
  bool SyncEachFile() const { return m_syncEachFile; }
  // True when the root's file system is one of those FreesAtLastClose names, where closing a file
  // already named may be left to another thread (it reports nothing the sync would not).
  bool QuietClose() const { return m_quietClose; }
  // Whether a rename that never replaces (RENAME_NOREPLACE) may still be offered by the root's
  // file system: true until a copy named in the tree found it refused (sshfs and other FUSE file
  // systems answer EINVAL), so that later copies go straight to the other way of naming without
  // asking again, a round trip each on a network. Shared by the threads naming into the tree.
  std::atomic<bool>& RenamesNoReplace() const { return m_renamesNoReplace; }
  // Whether the root's file system has been found to offer no unnamed files (O_TMPFILE) that can
  // be named (sshfs, exFAT through FUSE): set by DRAVU_FileSystem::LearnUnnamedFiles before copies
  // are made ahead, so that they go straight to hidden named files and the run makes their
  // folders ahead. Read by the threads making copies in the tree.
  std::atomic<bool>& UnnamedFilesRefused() const { return m_unnamedFilesRefused; }
  // The relative path of `name` in the folder at `relative` (either may be empty).
  static std::string Join(std::string_view relative, std::string_view name);
  // True when `relative` is a relative path of the form above (the empty path included), whose
  // every level is a name an entry of a folder can have.
  static bool IsRelativePath(std::string_view relative);
  // The full path of `relative` below the root, as failure texts name it.
  QString FullPath(std::string_view relative) const;

  // The folder at `relative`, opened for reading; an invalid descriptor and errno set otherwise:
  // ELOOP when a level is a link, ENOTDIR when it is something else than a folder, ENOENT when a
  // level is missing.
  UniqueFd OpenFolder(std::string_view relative) const;
  // The same, opened only as a place (O_PATH): for its status and as the folder of *at calls,
  // which needs no permission to read the folder itself.
  UniqueFd OpenFolderPath(std::string_view relative) const;
  // The same, creating the missing levels first (each as a real folder, mode 0777 less the umask).
  // On failure `failedLevel` receives the relative path of the level that could not be reached or
  // made, and errno is set. `made`, when given, receives the relative path of each level this
  // call made (not one that another thread made meanwhile), the higher first.
  UniqueFd OpenOrCreateFolder(std::string_view relative, std::string& failedLevel,
                              std::vector<std::string>* made = nullptr) const;
  // Removes the empty folder at `relative` (never the root); false, with errno, when it is not
  // empty or cannot be removed.
  bool RemoveEmptyFolder(std::string_view relative) const;
  // The relative path of the first level of `relative` that is not a real folder (or cannot be
  // reached), with its errno in `err`; used to name the culprit after OpenFolder failed.
  std::string FailingLevel(std::string_view relative, int& err) const;

  enum class [[nodiscard]] LockResult { Locked, Busy, Unsupported };
  // Takes an advisory lock on the root folder for as long as this object keeps it open: exclusive,
  // or shared, without waiting. Busy when another process holds a conflicting lock; Unsupported
  // when the file system offers no such lock (the caller goes on without it).
  LockResult Lock(bool exclusive);

 private:
  // Opens `relative` level by level below the root with O_NOFOLLOW, creating missing levels when
  // `create`; `failedLevel` (when given) names the level that failed, `made` (when given) receives
  // the levels made.
  UniqueFd WalkLevels(std::string_view relative, bool create, std::string* failedLevel, bool pathOnly = false,
                      std::vector<std::string>* made = nullptr) const;
  UniqueFd Open(std::string_view relative, bool pathOnly) const;

  UniqueFd m_root;
  QString m_path;
  bool m_syncEachFile = false;
  bool m_quietClose = false;
  mutable std::atomic<bool> m_renamesNoReplace{true};
  mutable std::atomic<bool> m_unnamedFilesRefused{false};
};

// True where the file system holding the open descriptor `fd` lets a removed file go at its last
// close and reports nothing on a close that its sync would not: ext4, XFS, Btrfs, F2FS, tmpfs.
// False elsewhere (network file systems above all, which report write errors on close and rename
// a file removed while it is held) and when the file system cannot be told.
bool FreesAtLastClose(int fd);

// False where one syncfs(2) of the file system holding the open descriptor `fd` does not bring
// the data written through files already closed to its storage, so that a copy must be fsync'd
// file by file before the run may call it on the disk: a FUSE file system without a block device
// of its own (sshfs and the like: syncfs reaches no daemon, the data stay in the server's cache
// until each file is fsync'd), and an SMB share (its client writes the data to the server on a
// syncfs, but only an fsync asks the server to flush them). True for every other file system,
// FUSE file systems on a block device included (exFAT, NTFS: syncfs writes out the device's
// cache the daemon has written into), and when the file system cannot be told.
bool SyncfsReachesStorage(int fd);
