// One file, or one folder, found by the file system layer: five stored values, two derived paths
// and a case-insensitive ordering. A plain value that never touches the file system; records of
// one folder share their folder texts (QString is implicitly shared). Not thread-safe to mutate.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "Common.h"

class DRAVU_FileInfo {
 public:
  DRAVU_FileInfo() = default;

  // Folder that holds the file (a folder record: the folder itself), as the scan spelled it.
  const QString& FullPath() const { return m_fullPath; }
  void SetFullPath(const QString& value) { m_fullPath = value; }
  // FullPath below the scan root, without leading or trailing separator; empty in the root.
  const QString& RelativePath() const { return m_relativePath; }
  void SetRelativePath(const QString& value) { m_relativePath = value; }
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
  QString m_fullPath;
  QString m_relativePath;
  QString m_fileName;
  DateTime m_lastUpdate = 0;
  std::uint64_t m_size = 0;
};

// A record list as the scans fill it: owned by the caller, the scans only append.
using FileInfoList = std::vector<DRAVU_FileInfo>;
