// A FUSE file system served by the test itself, for what no FUSE file system on the machine shows:
// one without a block device of its own (as sshfs is), and what its daemon is asked. It holds an
// empty root folder in which files can be made (they hold nothing and are forgotten when removed);
// it counts the fsyncs of a folder it is asked for, answering them with the error it is given,
// and the files made and synced. Needs root (mount). Mounted by Mount, unmounted when the object
// goes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FuseFolder {
 public:
  FuseFolder() = default;
  ~FuseFolder();
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  // Mounts the file system on the existing folder `folder` and starts serving it; false when
  // /dev/fuse cannot be opened or the mount fails.
  [[nodiscard]] bool Mount(const std::string& folder);
  // The errno the daemon answers an fsync of a folder with (0: success).
  void AnswerFolderSyncsWith(int err) { m_folderSyncAnswer.store(err); }
  // How many fsyncs of a folder the daemon was asked for; how many files it made and synced.
  int FolderSyncs() const { return m_folderSyncs.load(); }
  int FilesMade() const { return m_filesMade.load(); }
  int FileSyncs() const { return m_fileSyncs.load(); }

 private:
  void Serve();

  int m_device = -1;
  std::string m_folder;
  std::thread m_server;
  std::atomic<int> m_folderSyncAnswer{0};
  std::atomic<int> m_folderSyncs{0};
  std::atomic<int> m_filesMade{0};
  std::atomic<int> m_fileSyncs{0};
};
