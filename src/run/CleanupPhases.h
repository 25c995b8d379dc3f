// The clean-up phases of one pattern, after its copy phase: the surplus files, the surplus folders
// (deepest first) and the folder times, from the pattern's plan. Every deletion is confirmed
// against the source at the moment it is made (a surplus entry the source has again stays), and a
// stop request is honoured before each deletion and each change of a time. Internal to the run
// layer.
//
// Threads: an object belongs to the run's thread. The folder times are set on its workers
// (PatternContext::threads), each batch reading the plan and both trees (const); questions about
// their failures are asked on the run's thread.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "FolderListing.h"
#include "PatternContext.h"

class CleanupPhases {
 public:
  explicit CleanupPhases(PatternContext& context) : m_context(context) {}
  CleanupPhases(const CleanupPhases&) = delete;
  CleanupPhases& operator=(const CleanupPhases&) = delete;

  // The surplus files in destination order; ends early, deleting nothing more, once the source
  // cannot be tested.
  Step SurplusFiles();
  // The surplus folders with everything in them, deepest first; ends early as SurplusFiles does.
  Step SurplusFolders();
  // Every folder of the plan whose time follows its source folder's.
  Step FolderTimes();

 private:
  // How one surplus entry came out: done with (kept, moved, deleted, or a failure passed over),
  // the source could not be tested (the phase ends there), or the run is to end.
  enum class [[nodiscard]] Surplus { Done, SourceUnreadable, Abort };
  // Confirms that the source no longer keeps the surplus `entry` of `kind` (logged as `path`),
  // then moves it to the history or deletes it; a stop request is honoured first.
  Surplus RemoveSurplus(const MirrorPlan::Entry& entry, FolderListing::Kind kind, const QString& path);

  // The folder times on the run's thread alone, one after the other, and on its workers in
  // batches; `changed` tells whether a time may have changed.
  Step FolderTimesInTurn(bool& changed);
  Step FolderTimesOnWorkers(bool& changed);
  // Asks about each time that could not be set (its failure text, the folder as the log names
  // it); false after a No.
  bool GoOnAfter(const std::vector<std::pair<QString, QString>>& failures);

  PatternContext& m_context;
};
