// The file system layer: scans a folder tree into file records, tests for, copies, creates and
// deletes files and folders, and transfers folder times, on the OS's own file interface.
// Failures are results: the changing operations answer false and leave the OS's description of
// the error, with the path it concerns, in ErrDescription(). Nothing here throws.
// Symbolic links are listed as files and never followed; FIFOs, sockets and devices are not
// listed. Within one folder, entries come in the byte order of their native names, so scans come
// out the same on every file system. Names and paths cross to the OS through NativeText, so a name
// that is not UTF-8 survives byte for byte.
// One object is used from one thread at a time; it holds no handle between calls.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Common.h"
#include "DRAVU_FileInfo.h"

class DRAVU_FileSystem {
 public:
  // How a test for a path came out: Unknown when the test itself failed (permission denied on a
  // parent, an I/O error), so the caller cannot tell whether the item exists.
  enum class PathState { Exists, Missing, Unknown };

  DRAVU_FileSystem() = default;
  DRAVU_FileSystem(const DRAVU_FileSystem&) = delete;
  DRAVU_FileSystem& operator=(const DRAVU_FileSystem&) = delete;

  // The failure text of the latest failed changing operation; empty when none failed yet.
  // A success never clears it.
  const QString& ErrDescription() const { return m_errDescription; }

  // Appends one record per file in SearchFolder (and, with NeedsSubFolder, in every folder below
  // it, depth first); true when at least one record was appended. Resets UnreadableFolders().
  bool GetAllFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile);
  // The same records in the same order as GetAllFiles, but with LastUpdate and Size left zero, for
  // a caller that needs the names alone: an entry whose type the folder listing tells costs no
  // status call of its own. Resets UnreadableFolders().
  bool GetAllFileNames(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile);
  // Appends one record per folder below SearchFolder, every depth, each folder's direct children
  // together; true when SearchFolder has a subfolder. Resets UnreadableFolders().
  bool GetAllFolders(const QString& SearchFolder, FileInfoList& arrFolder);
  // True and a fresh record (FileName, LastUpdate, Size) when a file (or link) exists at the full
  // path FileName; false, and FileInfo unchanged, otherwise (a folder included).
  bool GetFile(const QString& FileName, DRAVU_FileInfo& FileInfo);

  // Folders of the latest scan that could not be opened or read to the end, in scan order
  // (the root included when it could not be opened). Empty when the scan saw the whole tree.
  const QStringList& UnreadableFolders() const { return m_unreadable; }

  // True when something other than a folder is at FileName (a link counts, whatever it points to).
  bool FileExists(const QString& FileName) const;
  // True when a folder is at Path, a link to a folder included (a pattern's root may be one).
  bool FolderExists(const QString& Path) const;
  // The same tests, telling a missing item from a test that failed; `why`, when given, receives
  // the failure text for Unknown.
  PathState TestFile(const QString& FileName, QString* why = nullptr) const;
  PathState TestFolder(const QString& Path, QString* why = nullptr) const;

  // Deletes one file (or link), read-only or not.
  bool DeleteFile(const QString& FileName);
  // Deletes a folder with everything in it, read-only files and folders included; links inside
  // are removed, never followed. False (nothing removed) when Path is a file or a link; a failure
  // part-way leaves what was already removed removed.
  bool DeleteFolder(const QString& Path);
  // Copies FullPath/FileName into CopyPath under the same name, creating CopyPath first when
  // missing. Writes a temporary file beside the target and renames it over the target, so a
  // failure leaves any previous copy as it was; the copy gets the source's modification time
  // and permission bits (set-ID and sticky bits excepted). A link is copied as a link; FIFOs,
  // sockets and devices are refused. A read-only target is replaced.
  bool CopyFile(const QString& FullPath, const QString& FileName, const QString& CopyPath);
  // Creates strPath with every missing parent; true when it exists afterwards, or when the path
  // has no recognisable root (nothing is created then).
  bool CreateFolder(const QString& strPath);
  // True when no existing level of JoinPath(root, relative) below `root` is a link or anything
  // but a folder, so that a copy into it stays inside the tree of `root` (CreateFolder and
  // CopyFile follow a linked folder like any other). False with ErrDescription set otherwise:
  // "Too many levels of symbolic links: <the link>" or "Not a directory: <the entry>". Levels
  // that do not exist yet are fine: CreateFolder makes them as real folders.
  bool IsRealFolderBelow(const QString& root, const QString& relative);
  // Gives the folder strPath the modification time of the folder strOrgPath; silently nothing
  // when either is missing or cannot be changed. Never follows a link.
  void CopyFolderTime(const QString& strPath, const QString& strOrgPath);

  // The full path of each folder level below the root of `path`, shallowest first; nullopt
  // when the path has no root of `style` or nothing below it.
  static std::optional<QStringList> GetPathLevels(const QString& path, PathStyle style = PathStyle::Native);

 private:
  struct Scan;  // the state of one scan

  // Starts a scan: SearchFolder becomes the root of its relative paths, UnreadableFolders() is
  // emptied and the root is opened. The open descriptor, or -1 with the root listed as unreadable.
  int BeginScan(const QString& SearchFolder);
  // GetAllFiles, or with `details` false GetAllFileNames.
  bool ScanFiles(const QString& SearchFolder, bool NeedsSubFolder, FileInfoList& arrFile, bool details);

  QString m_rootFolder;
  QString m_errDescription;
  QStringList m_unreadable;
};
