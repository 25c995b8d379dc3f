/*
 * Builds a record's joined paths and its ordering from the stored folder texts and name.
 */
#include "DRAVU_FileInfo.h"

const QString& DRAVU_FileInfo::EmptyText() {
  // Static, because the path getters return references to it.
  static const QString empty;
  return empty;
}

QString DRAVU_FileInfo::FullPathFileName(PathStyle style) const {
  return Common::JoinPath(FullPath(), m_fileName, style);
}

QString DRAVU_FileInfo::RelativePathFileName(PathStyle style) const {
  return Common::JoinPath(RelativePath(), m_fileName, style);
}

short DRAVU_FileInfo::CompareTo(const DRAVU_FileInfo& target) const {
  int order = Common::CompareUpper(RelativePath(), target.RelativePath());
  if (order == 0) order = Common::CompareUpper(m_fileName, target.FileName());
  // Reduced to its sign before narrowing: a bare cast would turn 65536 into 0, meaning equal.
  return static_cast<short>(order < 0 ? -1 : (order > 0 ? 1 : 0));
}
