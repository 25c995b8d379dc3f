// How the run compares the folders of a pattern: by their real paths, every link resolved, so
// that a source inside its destination (or the other way round) is found whatever names reach
// them. Internal to the run layer; free functions, safe on any thread.
#pragma once

#include <QString>

namespace RunPaths {
// The folder `path` with every link resolved; the cleaned absolute path when it cannot be
// resolved. Names are bytes here, so they are compared exactly, letter case included.
QString RealFolderPath(const QString& path);
// True when the folder `inner` lies strictly below the folder `outer` (both real paths).
bool LiesInside(const QString& inner, const QString& outer);
}  // namespace RunPaths
