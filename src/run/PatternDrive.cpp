#include "PatternDrive.h"

#include <QDir>
#include <QFileInfo>

#include "RunPaths.h"

namespace PatternDrive {

namespace {

// True when the folder `folder` (absolute, clean) ends with the path `inside` (from a file system's
// root) at a level boundary: it can be that folder of a file system mounted at the rest of it.
bool EndsWithPath(const QString& folder, const QString& inside) {
  const QString levels = QDir::cleanPath(QStringLiteral("/") + inside);
  return levels == u"/" || folder.endsWith(levels);
}

// Where the folder `path` leads when it is a link, or a chain of links, even one that leads
// nowhere now (a drive that is mounted elsewhere): the last link's target; `path` itself otherwise.
QString LinkedPath(const QString& path) {
  QString linked = QDir::cleanPath(path);
  // At most as many links as the kernel follows.
  for (int links = 0; links < 40; ++links) {
    const QFileInfo info(linked);
    if (!info.isSymLink()) break;
    linked = QDir::cleanPath(info.symLinkTarget());
  }
  return linked;
}

}  // namespace

bool Describes(const DRAVU_IniFile::Drive& drive, const QString& to) {
  if (!drive.Known()) return false;
  return EndsWithPath(QDir::cleanPath(to), drive.path) || EndsWithPath(RunPaths::RealFolderPath(to), drive.path) ||
         EndsWithPath(LinkedPath(to), drive.path);
}

DRAVU_IniFile::Drive DriveOf(const QString& folder, const MountTable& mounts) {
  if (folder.isEmpty()) return {};
  const std::optional<MountTable::Volume> volume = mounts.VolumeOf(RunPaths::RealFolderPath(folder));
  if (!volume) return {};
  return {volume->uuid, volume->label, volume->path};
}

Location Locate(const DRAVU_IniFile::Drive& drive, const QString& to, const MountTable& mounts) {
  if (!Describes(drive, to)) return {Location::Kind::Unknown, to};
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
  // A drive remembered for another destination (the settings file was changed by hand or by a
  // script) is replaced as a change in the window replaces it.
  if (pattern.drive.Known() && !Describes(pattern.drive, pattern.to.text)) replace = true;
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
