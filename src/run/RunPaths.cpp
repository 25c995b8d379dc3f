/*
 * Resolves folder paths and compares them as plain text, so both sides must have gone through
 * RealFolderPath first.
 */
#include "RunPaths.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

#include "Common.h"
#include "NativeText.h"

namespace RunPaths {

QString RealFolderPath(const QString& path) {
  // realpath gives null for a folder that does not exist, whose path then keeps its links
  // unresolved.
  if (char* resolved = ::realpath(NativeText::ToNative(path).constData(), nullptr)) {
    QString text = NativeText::FromNative(resolved);
    std::free(resolved);
    return text;
  }
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool LiesInside(const QString& inner, const QString& outer) {
  const QString prefix = Common::AddBackslash(outer);
  // The length test keeps this strict: a folder is not inside itself.
  return inner.size() > prefix.size() && inner.startsWith(prefix);
}

std::string PathInside(const QString& inner, const QString& outer) {
  if (!LiesInside(inner, outer)) return {};
  return NativeText::ToNative(inner.mid(Common::AddBackslash(outer).size())).toStdString();
}

}  // namespace RunPaths
