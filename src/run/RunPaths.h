// How the run compares the folders of a pattern: by their real paths, every link resolved, so
// that a source inside its destination (or the other way round) is found whatever names reach
// them. Internal to the run layer; free functions, safe on any thread.
#pragma once

#include <QString>
#include <string>

namespace RunPaths {
// The folder `path` with every link resolved; the cleaned absolute path when it cannot be
// resolved. Names are bytes here, so they are compared exactly, letter case included.
QString RealFolderPath(const QString& path);
// True when the folder `inner` lies strictly below the folder `outer` (both real paths).
bool LiesInside(const QString& inner, const QString& outer);
// Where the folder `inner` lies below the folder `outer` (both real paths): its path relative to
// `outer`, in native bytes, as a tree walked from `outer` names it (a history folder inside the
// destination, which the destination's tree leaves out); empty when it does not lie below.
std::string PathInside(const QString& inner, const QString& outer);
}  // namespace RunPaths
