// A FUSE file system served by the test itself, for what no FUSE file system on the machine shows:
// one without a block device of its own (as sshfs is), what its daemon is asked, and entries that
// are gone between the listing of their folder and the look-up of their names. It holds a root
// folder in which files can be made (they hold nothing and are forgotten when removed); it counts
// the fsyncs of a folder it is asked for, answering them with the error it is given, and the
// files made and synced. Needs root (mount). Mounted by Mount, unmounted when the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FuseFolder {
 public:
  FuseFolder() = default;
  ~FuseFolder();
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  // Mounts the file system on the existing folder `folder` and starts serving it; false when
  // /dev/fuse cannot be opened or the mount fails.
  [[nodiscard]] bool Mount(const std::string& folder);
  // Before Mount: names that a listing of the root gives, each with the kind the listing tells
  // (DT_REG, DT_UNKNOWN, ...), and that no look-up finds (as files removed meanwhile).
  void ListGone(std::vector<std::pair<std::string, unsigned char>> names) { m_gone = std::move(names); }
  // The errno the daemon answers an fsync of a folder with (0: success).
  void AnswerFolderSyncsWith(int err) { m_folderSyncAnswer.store(err); }
  // How many fsyncs of a folder the daemon was asked for; how many files it made and synced.
  int FolderSyncs() const { return m_folderSyncs.load(); }
  int FilesMade() const { return m_filesMade.load(); }
  int FileSyncs() const { return m_fileSyncs.load(); }

 private:
  void Serve();
  // Answers a listing of the root from the entry at `offset` on.
  void ReplyListing(std::uint64_t unique, std::uint64_t offset, std::size_t size);

  int m_device = -1;
  std::string m_folder;
  std::thread m_server;
  std::vector<std::pair<std::string, unsigned char>> m_gone;
  std::atomic<int> m_folderSyncAnswer{0};
  std::atomic<int> m_folderSyncs{0};
  std::atomic<int> m_filesMade{0};
  std::atomic<int> m_fileSyncs{0};
};
