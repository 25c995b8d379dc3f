// What the steps of one pattern's run share: how a step came out, the pattern as the settings
// give it, and the context a pattern's phases work in (the run's choices, its reporter and
// history, the file-system object, the two open trees and the plan). Internal to the run layer.
//
// Threads: everything here belongs to the run's thread. The phases that use workers hand them
// only what they may share (the trees, through their const operations, and the plan, which no one
// changes once it is made) and take their results back on the run's thread.
#pragma once

#include <QString>
#include <string>

#include "RunOptions.h"
#include "DRAVU_FileSystem.h"
#include "DRAVU_IniFile.h"
#include "DiskSync.h"
#include "ExcludeRules.h"
#include "FolderTree.h"
#include "MirrorPlan.h"

class RunHistory;
class RunReporter;

// How a step of the run came out.
enum class [[nodiscard]] Step {
  Continue,     // go on with the next step
  Stop,         // a folder was missing or the pattern was refused
  Abort,        // No to a failure question, or the window asked the run to stop
  DeleteLimit,  // the surplus phases would delete more than RunOptions::maxDelete allows
  Skip,         // a folder was missing and RunOptions::skipMissingFolders: on to the next pattern
  Wait,         // the destination's drive is not connected: on to the next pattern
};

// What the run knows of the pattern being run.
struct PatternSettings {
  // The pattern's section key: its record in the history is named after it.
  QString key;
  QString from;
  QString to;
  bool subFolder = false;
  bool overWrite = false;
  bool fileDelete = false;
  // False once a source folder could not be read, or a test on the source side failed: the
  // pattern then deletes nothing more.
  bool sourceReadable = true;
  // What the walk leaves alone.
  ExcludeRules exclude;
  // The folder that receives what the run replaces or deletes (empty: none), the days of it
  // kept, and, when it lies inside the destination, its path there (native bytes).
  QString history;
  int historyDays = DRAVU_IniFile::kDefaultHistoryDays;
  std::string historyInDestination;
};

// The context of one pattern's phases, made by its PatternRun for as long as the pattern runs.
struct PatternContext {
  const RunOptions& options;
  PatternSettings& pattern;
  RunReporter& reporter;
  RunHistory& history;
  DRAVU_FileSystem& fs;
  const FolderTree& source;
  const FolderTree& destination;
  const MirrorPlan& plan;
  // The file systems the pattern writes to: each change is marked here as it is set about, so
  // that what changed is synced before the end line.
  DiskSync& written;
  // The threads the phases may use beside the run's own (1: none), as the descriptor budget
  // allows them.
  int threads = 1;
};
