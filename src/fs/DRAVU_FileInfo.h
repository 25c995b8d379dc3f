// One file, or one folder, found by the file system layer: five stored values, two derived paths
// and a case-insensitive ordering. A plain value that never touches the file system. The records
// of one folder share one object holding their two folder texts (copied on a write), so a file
// record costs 48 bytes beyond its name. Not thread-safe to mutate.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <cstdint>
#include <vector>

#include "Common.h"

class DRAVU_FileInfo {
 public:
  DRAVU_FileInfo() = default;

  // Folder that holds the file (a folder record: the folder itself), as the scan spelled it.
  const QString& FullPath() const { return m_folder ? m_folder->fullPath : EmptyText(); }
  void SetFullPath(const QString& value) { Folder().fullPath = value; }
  // FullPath below the scan root, without leading or trailing separator; empty in the root.
  const QString& RelativePath() const { return m_folder ? m_folder->relativePath : EmptyText(); }
  void SetRelativePath(const QString& value) { Folder().relativePath = value; }
  // Takes FullPath and RelativePath of `other`, sharing them: what a scan does for the records
  // of one folder.
  void ShareFolderOf(const DRAVU_FileInfo& other) { m_folder = other.m_folder; }
  // The file's name; empty in a folder record.
  const QString& FileName() const { return m_fileName; }
  void SetFileName(const QString& value) { m_fileName = value; }
  // Last modification, local time, whole seconds; zero in a folder record.
  DateTime LastUpdate() const { return m_lastUpdate; }
  void SetLastUpdate(DateTime value) { m_lastUpdate = value; }
  // Size in bytes; zero in a folder record.
  std::uint64_t Size() const { return m_size; }
  void SetSize(std::uint64_t value) { m_size = value; }

  // JoinPath(FullPath, FileName) and JoinPath(RelativePath, FileName), computed on every read.
  QString FullPathFileName(PathStyle style = PathStyle::Native) const;
  QString RelativePathFileName(PathStyle style = PathStyle::Native) const;

  // -1, 0 or 1: this record against `target` by upper-cased RelativePath, then upper-cased
  // FileName, each compared ordinally by UTF-16 code unit (the shorter of a prefix pair first).
  short CompareTo(const DRAVU_FileInfo& target) const;

 private:
  struct FolderTexts : QSharedData {
    QString fullPath;
    QString relativePath;
  };
  static const QString& EmptyText();
  // The folder texts for a write: a fresh object, or a private copy when it is shared.
  FolderTexts& Folder() {
    if (!m_folder) {
      m_folder = new FolderTexts;
    } else {
      m_folder.detach();
    }
    return *m_folder;
  }

  QExplicitlySharedDataPointer<FolderTexts> m_folder;  // null: both texts empty
  QString m_fileName;
  DateTime m_lastUpdate = 0;
  std::uint64_t m_size = 0;
};

// A record list as the scans fill it: owned by the caller, the scans only append.
using FileInfoList = std::vector<DRAVU_FileInfo>;
