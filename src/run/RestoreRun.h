// The one sequence of a restore from a history, for the command line and the restore dialog
// alike: the point in time read (the destination held from then on), shown to the window, the
// question before a restore into the source with what it would replace, the copy with its
// progress, the destination let go, and the texts of how it went, each told through the window
// (RestoreWindow). Runs on the caller's thread; no widget and no exception.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "HistoryRestore.h"
#include "RestoreWindow.h"

// What a restore is asked for: the point just before the run `run` of the history, the entries
// `paths` of it (relative to the pattern's folders, native bytes; empty: all), restored into the
// folder `target` (a full path), which may be the source folder when `mayBeSource` (its files are
// then replaced).
struct RestoreRequest {
  QString run;
  std::vector<std::string> paths;
  QString target;
  bool mayBeSource = false;
};

enum class [[nodiscard]] RestoreOutcome {
  Refused,    // the history does not hold what was asked for (the window said why); nothing copied
  Failed,     // the point could not be read or the target not made (the window said why)
  Declined,   // the question before a restore into the source was answered No
  Stopped,    // the window stopped the copy: part of the point copied
  Restored,   // the point (the part chosen) copied exactly as it was
  Uncertain,  // copied, but files failed, or the point had notes: not certain to be as it was
};

// Restores `request` from the history of `restore`'s pattern, telling `window` as it goes. The
// target must have passed restore.TargetRefusal already, which the copy asks again.
RestoreOutcome RunRestore(HistoryRestore& restore, const RestoreRequest& request, RestoreWindow& window);
