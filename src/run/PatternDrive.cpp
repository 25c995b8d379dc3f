#include "PatternDrive.h"

#include "RunPaths.h"

namespace PatternDrive {

DRAVU_IniFile::Drive DriveOf(const QString& folder, const MountTable& mounts) {
  if (folder.isEmpty()) return {};
  const std::optional<MountTable::Volume> volume = mounts.VolumeOf(RunPaths::RealFolderPath(folder));
  if (!volume) return {};
  return {volume->uuid, volume->label, volume->path};
}

Location Locate(const DRAVU_IniFile::Drive& drive, const QString& to, const MountTable& mounts) {
  if (!drive.Known()) return {Location::Kind::Unknown, to};
  const QString real = RunPaths::RealFolderPath(to);
  const std::optional<QString> folder = mounts.FolderOn(drive.uuid, drive.path, real);
  if (!folder) return {Location::Kind::Absent, QString()};
  if (*folder == real) return {Location::Kind::Here, to};
  return {Location::Kind::Elsewhere, *folder};
}

QString NameOf(const DRAVU_IniFile::Drive& drive) { return drive.label.isEmpty() ? drive.uuid : drive.label; }

QString Remember(DRAVU_IniFile& store, const QString& key, bool replace) {
  const DRAVU_IniFile::Pattern pattern = store.GetPattern(key);
  const bool scheduled = !pattern.automation.schedule.IsNone();
  if (!pattern.to.IsWhole()) return QString();
  if (replace) {
    if (!scheduled && !pattern.drive.Known()) return QString();
  } else if (!scheduled || pattern.drive.Known()) {
    return QString();
  }
  const DRAVU_IniFile::Drive drive = DriveOf(pattern.to.text, MountTable::Read());
  if (drive == pattern.drive || (!replace && !drive.Known())) return QString();
  store.SetDrive(key, drive);
  return store.LastWriteError();
}

}  // namespace PatternDrive
