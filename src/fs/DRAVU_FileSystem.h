// The file system layer: scans a folder tree into file records, tests for, copies, creates and
// deletes files and folders, and transfers folder times, on the OS's own file interface.
// Failures are results: the changing operations answer false and leave the OS's description of
// the error, with the path it concerns, in ErrDescription(). Nothing here throws.
// Symbolic links are listed as files and never followed; FIFOs, sockets and devices are not
// listed. Within one folder, entries come in the byte order of their native names, so scans come
// out the same on every file system. Names and paths cross to the OS through NativeText, so a name
// that is not UTF-8 survives byte for byte.
// Threads: an object belongs to one thread (the run's) and keeps, beside its failure text, the
// helper threads that let go of the files it deleted or replaced (LateClose), with descriptors
// held there between calls. The static operations (PrepareCopy, CopyFolderTimeIn, the leftover
// tests) touch no object and may run on any thread, several at once, on the same open trees.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

#include "Common.h"
#include "DRAVU_FileInfo.h"
#include "DescriptorBudget.h"
#include "FileCopy.h"
#include "FolderListing.h"
#include "FolderTree.h"
#include "HistoryMove.h"
#include "LateClose.h"
#include "LateRemoval.h"
#include "TreeRemoval.h"
#include "UniqueFd.h"

class DRAVU_FileSystem {
 public:
  // How a test for a path came out: Unknown when the test itself failed (permission denied on a
  // parent, an I/O error), so the caller cannot tell whether the item exists.
  enum class [[nodiscard]] PathState { Exists, Missing, Unknown };

  DRAVU_FileSystem() = default;
  DRAVU_FileSystem(const DRAVU_FileSystem&) = delete;
  DRAVU_FileSystem& operator=(const DRAVU_FileSystem&) = delete;

  // The failure text of the latest failed changing operation; empty when none failed yet.
  // A success never clears it.
  const QString& ErrDescription() const { return m_errDescription; }

  // Appends one record per file in SearchFolder (and, with NeedsSubFolder, in every folder below
  // it, depth first); true when at least one record was appended. A folder that cannot be opened
  // or read adds what could be read of it.
  bool GetAllFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile);
  // Appends one record per folder below SearchFolder, every depth, each folder's direct children
  // together; true when SearchFolder has a subfolder.
  bool GetAllFolders(const QString& SearchFolder, FileInfoList& arrFolder);
  // True and a fresh record (FileName, LastUpdate, Size) when a file (or link) exists at the full
  // path FileName; false, and FileInfo unchanged, otherwise (a folder included).
  bool GetFile(const QString& FileName, DRAVU_FileInfo& FileInfo);

  // True when something other than a folder is at FileName (a link counts, whatever it points to).
  bool FileExists(const QString& FileName) const;
  // True when a folder is at Path, a link to a folder included (a pattern's root may be one).
  bool FolderExists(const QString& Path) const;

  // Deletes one file (or link), read-only or not.
  bool DeleteFile(const QString& FileName);
  // Deletes a folder with everything in it, read-only files and folders included; links inside
  // are removed, never followed. False (nothing removed) when Path is a file or a link; a failure
  // part-way leaves what was already removed removed. Another file system mounted on the folder
  // or below it is never entered: the mount point and the folders holding it stay, everything
  // else goes, and it fails with a text naming the mount point.
  bool DeleteFolder(const QString& Path);
  // Copies FullPath/FileName into CopyPath under the same name, creating CopyPath first when
  // missing (both folders are reached by path, links followed). The copy is written into an
  // unnamed file of CopyPath and named when complete (a hidden named temporary file renamed over
  // the target where the file system has no unnamed files), so a failure leaves any previous copy
  // as it was; the copy gets the source's modification time and permission bits (set-ID and
  // sticky bits excepted), and the holes of a sparse file stay holes. A link is copied as a
  // link; FIFOs, sockets and devices are refused. A read-only target is replaced.
  bool CopyFile(const QString& FullPath, const QString& FileName, const QString& CopyPath);
  // Creates strPath with every missing parent; true when it exists afterwards, or when the path
  // has no recognisable root (nothing is created then).
  bool CreateFolder(const QString& strPath);
  // Gives the folder strPath the modification time of the folder strOrgPath; silently nothing
  // when either is missing or cannot be changed. Never follows a link.
  void CopyFolderTime(const QString& strPath, const QString& strOrgPath);

  // --- Inside open folder trees. `folder` is a relative path of the tree (FolderTree: reached
  // from the root one level at a time, never through a link), `name` an entry of that folder;
  // both native bytes. Failure texts name the full path as the tree spells it.

  // Opens the root of `tree` at `root`; false with ErrDescription set when it cannot be opened.
  bool OpenTree(FolderTree& tree, const QString& root);

  // The entry `name` of `folder`: Missing also when a level of `folder` is not a real folder (a
  // link below the root is a link, not the folder it points to); Unknown when the test itself
  // failed, `why` then receiving the reason. `kind`, when given, receives what the entry is.
  PathState TestEntryIn(const FolderTree& tree, std::string_view folder, std::string_view name,
                        FolderListing::Kind* kind = nullptr, QString* why = nullptr) const;

  // True when the names `a` and `b` of `folder` both exist and name one entry (two spellings on a
  // file system that ignores letter case).
  bool SameEntryIn(const FolderTree& tree, std::string_view folder, std::string_view a, std::string_view b) const;

  enum class [[nodiscard]] CopyResult {
    Copied,
    SourceGone,  // the source entry, or its folder, no longer exists: nothing was changed
    Exists,      // Naming::NeverReplace, and an entry of that name is there now: nothing was changed
    // The destination folder could not be reached or made (FailedFolder names the level that
    // could not), so no copy into it or below it can be made; ErrDescription tells why.
    FolderFailed,
    Failed,  // ErrDescription tells why
  };
  // The relative path of the destination folder level that the latest FolderFailed could not reach
  // or make.
  const std::string& FailedFolder() const { return m_failedFolder; }
  // The bytes of the latest copy made (CopyBetween, PlacePrepared): the source's size.
  std::uint64_t LastCopyBytes() const { return m_lastCopyBytes; }
  // The folder at one relative path of the source and of the destination, kept open by a caller
  // from one copy to the next into the same folder (a plan's files come folder by folder), so
  // that each folder is reached from its root once, not once a file. Each descriptor is opened,
  // the same way as without it, the first time a copy needs it; a copy into another folder lets
  // both go first.
  struct OpenFolders {
    std::string path;
    UniqueFd source;
    UniqueFd destination;
  };
  // Copies the entry `name` of `folder` of `source` into the same folder of `destination` (its
  // missing levels created as real folders), as CopyFile puts a copy in place; `naming` tells
  // whether the copy may replace an entry of that name (see filecopy::Naming). On a destination
  // whose file system's own sync does not reach its storage (FolderTree::SyncEachFile), the
  // copy's data are on the disk before it is named. `open`, when given, holds the folders open
  // from one call to the next.
  CopyResult CopyBetween(const FolderTree& source, std::string_view folder, std::string_view name,
                         const FolderTree& destination, filecopy::Naming naming, OpenFolders* open = nullptr);

  // A copy made ahead of its turn by PrepareCopy, holding the source's data, permission bits and
  // times, which nothing can see as the file until PlacePrepared names it: an unnamed file of the
  // destination tree, or, where its file system has none (network and FUSE file systems), a hidden
  // named temporary file, closed, that holds no descriptor while it waits. Dropping it unnamed
  // leaves nothing behind: an unnamed file goes with its descriptor, a named temporary is removed
  // then (on the thread that drops it; the tree must still be open). Movable; it may be made on
  // one thread and named on another. Its descriptors are counted against the process's budget.
  class PreparedCopy {
   public:
    PreparedCopy() = default;
    PreparedCopy(PreparedCopy&& other) noexcept = default;
    PreparedCopy& operator=(PreparedCopy&& other) noexcept = default;
    bool Valid() const { return m_fd.Valid() || m_temporary.Holds(); }

   private:
    friend class DRAVU_FileSystem;
    // The hidden named temporary `name` of the folder `folder` of `tree`, removed when the object
    // goes unless Release was called first (it has been named or removed).
    class Temporary {
     public:
      Temporary() = default;
      Temporary(const FolderTree& tree, std::string_view folder, std::string name)
          : m_tree(&tree), m_folder(folder), m_name(std::move(name)) {}
      Temporary(Temporary&& other) noexcept { *this = std::move(other); }
      Temporary& operator=(Temporary&& other) noexcept;
      Temporary(const Temporary&) = delete;
      Temporary& operator=(const Temporary&) = delete;
      ~Temporary() { Remove(); }

      bool Holds() const { return m_tree != nullptr; }
      const std::string& Folder() const { return m_folder; }
      const std::string& Name() const { return m_name; }
      void Release() { m_tree = nullptr; }
      // Removes the file now, when the object holds one.
      void Remove();

     private:
      const FolderTree* m_tree = nullptr;
      std::string m_folder;
      std::string m_name;
    };
    Temporary m_temporary;  // a named copy; goes after the descriptors below
    DescriptorShare m_share;  // given back once the descriptors below are closed
    UniqueFd m_fd;            // an unnamed copy
    // The source file, still open for an unnamed copy, and its identity, size and time when the
    // copy was made.
    UniqueFd m_source;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    timespec m_time{};
    // The destination folder the copy was made in, when that is the folder it is to be named in.
    UniqueFd m_folder;
  };
  // The source folder a thread's copies made ahead were last read from and the destination folder
  // they were last made in, held from one PrepareCopy to the next of the same folders (a plan's
  // files come folder by folder), so that each is opened once a folder, not once a file. Nothing
  // is named in the destination folder held: PlacePrepared names a copy in a folder it reaches
  // itself. One a thread, let go of when its phase ends, since the next may remove folders.
  struct AheadFolders {
    DescriptorShare share;  // for the two below; given back after them (members go in reverse)
    std::string sourcePath;
    UniqueFd source;
    std::string destinationPath;
    UniqueFd destination;
  };
  // Makes the copy of the regular file `name` of `folder` of `source` ahead of its turn, as an
  // unnamed file of the folder `madeIn` of `destination` (a hidden named temporary file, closed,
  // where the file system has no unnamed files and `named` allows it, its data on the disk first
  // where the destination SyncEachFile): `folder` itself where it exists, or the deepest of its parents that
  // exists where it does not yet (the copy then takes the owner, group and inherited access rules it would
  // get in `folder`, which will be made in that parent). True with `copy` valid when it was made; false, with
  // nothing made, when it cannot be made ahead (a link, a source that cannot be read, no room in the
  // descriptor budget, a copy that failed): CopyBetween then copies the entry in its turn and tells any
  // failure. Changes nothing that can be seen but a hidden temporary name, and touches no state of an object,
  // so several threads may call it at once on the same open trees, each with its own `held` (when given: the
  // folders held from the call before). The write-back of an unnamed copy's data is started here, so that it
  // runs while later copies are made and named rather than all at the pattern's sync (and file systems that
  // start it themselves when a file is renamed over another, ext4 and Btrfs, do not do it on the thread that
  // names the copy). `makeFolder`, when given and `madeIn` is not `folder`, is called once the source file is
  // open (never for a file that cannot be read) and tells where the copy is made: in `madeIn` as it
  // stands, in `folder`, which it has made, or not ahead at all, `folder` being one that cannot be
  // made (the copy in its turn tells that failure).
  enum class FolderAhead { Deepest, Made, Failed };
  static bool PrepareCopy(const FolderTree& source, std::string_view folder, std::string_view name,
                          const FolderTree& destination, std::string_view madeIn, PreparedCopy& copy,
                          AheadFolders* held = nullptr, bool named = true,
                          const std::function<FolderAhead()>& makeFolder = {});
  // Finds out, before copies are made ahead in `destination`, whether its file system offers
  // unnamed files (FolderTree::UnnamedFilesRefused), so that the first copies already take the
  // right way. Touches no state of an object.
  static void LearnUnnamedFiles(const FolderTree& destination);
  // Puts the prepared `copy` in place as the entry `name` of `folder` of `destination`, as
  // CopyBetween puts a copy in place (missing levels of `folder` created as real folders, `naming`
  // as there). The source file is looked at once more first: when it has been deleted or replaced
  // since, or its size or time changed, or when the copy cannot be named there (another file
  // system is mounted on the way), the copy is dropped and the entry copied anew with CopyBetween,
  // so that what is put in place is what the source holds now. `copy` is used up either way.
  CopyResult PlacePrepared(PreparedCopy& copy, const FolderTree& source, std::string_view folder,
                           std::string_view name, const FolderTree& destination, filecopy::Naming naming,
                           OpenFolders* open = nullptr);

  // Returns once the hidden names that copies named by this object keep are removed (PlacePrepared
  // leaves their removal to another thread): before anything that must not see them, the folder
  // times above all. Every caller of PlacePrepared calls it before the trees close.
  void SettleRemovals() { m_removals.Settle(); }

  // Copies the entry `name` of `folder` of `source` (a file or a link) to the entry `toName` of
  // the folder `toFolder` of `target`, as CopyBetween puts a copy in place (missing levels of
  // `toFolder` made as real folders, `naming` as there): the copy of an entry that goes to
  // another place than its own, an old version in a history given back at its path, say. A name
  // or folder that is no path of its tree (FolderTree::IsRelativePath) fails with nothing done.
  CopyResult CopyEntryTo(const FolderTree& source, std::string_view folder, std::string_view name,
                         const FolderTree& target, std::string_view toFolder, std::string_view toName,
                         filecopy::Naming naming);

  using DeleteResult = removal::DeleteResult;
  // Deletes the file (or link) `name` of `folder`, read-only or not; a read-only folder of the
  // user's own that holds it is opened up for the removal and given its mode back.
  DeleteResult DeleteFileIn(const FolderTree& tree, std::string_view folder, std::string_view name);
  // Deletes the folder `name` of `folder` with everything in it, whatever the modes of what the
  // user owns there; links inside are removed, never followed. A link or a file at `name` fails.
  // A mount point of another file system on it or below it stays, as DeleteFolder leaves it.
  DeleteResult DeleteFolderIn(const FolderTree& tree, std::string_view folder, std::string_view name);
  // The same, asking `stop` before each entry it removes and before the folder itself: once it
  // answers true nothing more is removed (the folder keeps what is left), and Failed comes back
  // with `stopped` set and ErrDescription as it was.
  DeleteResult DeleteFolderIn(const FolderTree& tree, std::string_view folder, std::string_view name,
                              const std::function<bool()>& stop, bool& stopped);
  // Renames the entry `from` of `folder` to `to` (on a case-insensitive file system: the same
  // entry spelled anew).
  bool RenameIn(const FolderTree& tree, std::string_view folder, std::string_view from, std::string_view to);
  using MoveResult = historymove::MoveResult;
  // Moves the entry `name` of `folder` of `tree` (a file, a link, or a folder with everything in
  // it) to `into`/`folder`/`name` of `history`, the missing levels made as real folders; an entry
  // already there is never replaced (it fails), a folder already there takes in the entries of
  // the one moved. Within one file system it is a rename and no data
  // are copied. Across file systems it is a copy (times and permission bits kept, as CopyFile
  // keeps them) that is complete and on the disk, the folders holding it included, before the
  // original is removed: an interruption at any moment leaves the entry whole in at least one of
  // the two places. FIFOs, sockets and devices inside a folder are not copied across. A folder on
  // which another file system is mounted, or that holds such a folder at any depth, fails with
  // nothing moved: the history never takes in another file system's files.
  MoveResult MoveToHistoryIn(const FolderTree& tree, std::string_view folder, std::string_view name,
                             const FolderTree& history, std::string_view into);

  enum class [[nodiscard]] TimeResult {
    Set,        // the folder was given the source folder's time
    Unchanged,  // it had that time already
    Gone,       // one of the two is no longer a real folder: nothing was changed
    Failed,     // `failure` tells why
  };
  // Gives `folder` of `destination` the modification time of the same folder of `source`, as
  // CopyFolderTime does, when it differs. Touches no state of an object: safe on any thread,
  // several at once.
  static TimeResult CopyFolderTimeIn(const FolderTree& destination, const FolderTree& source,
                                     std::string_view folder, QString& failure);
  // Gives `folder` of `tree` the modification time `mtime` and, when given, the permission bits
  // `mode` (0777 at most): Set, Gone when it is no longer a real folder, or Failed. Touches no
  // state of an object.
  static TimeResult SetFolderTimeIn(const FolderTree& tree, std::string_view folder, const timespec& mtime,
                                    std::optional<mode_t> mode, QString& failure);
  // The modification time of `folder` of `tree` (read without reading the folder); false when it
  // cannot be reached. Touches no state of an object.
  static bool FolderTimeIn(const FolderTree& tree, std::string_view folder, timespec& mtime);

  // True when `name` has the form of the hidden temporary names a copy uses (".wexan.<name>.<8
  // characters>"): what an interrupted copy can leave behind.
  static bool IsLeftoverName(std::string_view name);
  // Removes the entry `name` of the folder open at `folderFd` when it is such a leftover (a file
  // or a link); true when it was removed. Never touches ErrDescription.
  static bool RemoveLeftoverIn(int folderFd, std::string_view name);

  // The full path of each folder level below the root of `path`, shallowest first; nullopt
  // when the path has no root of `style` or nothing below it.
  static std::optional<QStringList> GetPathLevels(const QString& path, PathStyle style = PathStyle::Native);

 private:
  struct Scan;  // the state of one scan

  // Starts a scan: SearchFolder becomes the root of its relative paths and the root is opened.
  // The open descriptor, or -1.
  int BeginScan(const QString& SearchFolder);

  // The source folder, and the destination folder (made when missing), of `folder`: those held in
  // `open` when it holds `folder`, or opened now (and held there when given). An invalid
  // descriptor and errno set when one cannot be had; `failedLevel` names the destination's.
  int SourceFolderOf(const FolderTree& source, std::string_view folder, OpenFolders* open, UniqueFd& own);
  int DestinationFolderOf(const FolderTree& destination, std::string_view folder, OpenFolders* open, UniqueFd& own,
                          std::string& failedLevel);
  // FolderFailed for the destination level `failedLevel` that could not be reached or made.
  CopyResult FolderFailure(const FolderTree& destination, const std::string& failedLevel, int err);
  // PlacePrepared for a copy made as a hidden named temporary file.
  CopyResult PlaceTemporary(PreparedCopy& spent, const FolderTree& source, std::string_view folder,
                            std::string_view name, const FolderTree& destination, filecopy::Naming naming,
                            OpenFolders* open);
  // How naming a copy of `sourcePath` of `source` as `destPath` of `destination` (relative paths)
  // came out, with the failure text set.
  CopyResult Named(const filecopy::Outcome& outcome, filecopy::Naming naming, const FolderTree& source,
                   std::string_view sourcePath, const FolderTree& destination, std::string_view destPath);

  QString m_rootFolder;
  QString m_errDescription;
  std::string m_failedFolder;
  std::uint64_t m_lastCopyBytes = 0;
  // Where the files this object deletes or replaces are finally let go of.
  LateClose m_late;
  // Where the hidden names of copies named as second links are removed.
  LateRemoval m_removals;
};
