// One pattern's run, from its open trees to the data on the disk: the source and destination trees
// opened and the destination locked, the pattern's history opened, the walk that makes the plan,
// the deletion guard, the copy phase, the surplus files and folders, the copies that waited for
// them, the folder times and the sync of what changed, in this order and in this one place. The
// plan is made here and handed down to the phases, never back. Internal to the run layer.
//
// Threads: an object belongs to the run's thread; the threads its phases use (as many as the
// descriptor budget allows RunOptions::jobs) live within one call of Run.
#pragma once

#include "DRAVU_FileSystem.h"
#include "DescriptorBudget.h"
#include "DiskSync.h"
#include "FolderTree.h"
#include "MirrorPlan.h"
#include "PatternContext.h"

class RunHistory;
class RunReporter;

class PatternRun {
 public:
  PatternRun(const RunOptions& options, PatternSettings& pattern, RunReporter& reporter, RunHistory& history,
             DRAVU_FileSystem& fs);
  // Lets the trees, the history and the threads' descriptors go.
  ~PatternRun();
  PatternRun(const PatternRun&) = delete;
  PatternRun& operator=(const PatternRun&) = delete;

  // Runs the pattern. Continue once everything it changed is on the disk; Stop when a tree or the
  // history could not be opened or the destination is busy (warned of); Abort on a No or a stop;
  // DeleteLimit when the deletion guard refused the deletions (warned of).
  Step Run();

 private:
  // Opens both trees, takes the destination's lock and the threads' share of descriptors.
  Step OpenTrees();
  // Walks both trees into the plan; the folders it could not read are reported.
  Step Walk();
  // The window's question before a pattern removes more than half of its destination's files
  // (RunOptions::confirmMassDeletion), asked before anything is copied; No ends the run.
  Step ConfirmMassDeletion();
  // The deletion guard: a pattern whose surplus phases would delete (and, with a history, move)
  // more than RunOptions::maxDelete allows deletes nothing; the counts come from the plan once.
  Step CheckDeletionLimit();
  // Watches the file systems the pattern writes to, before the first change.
  void WatchWrites();
  // Brings what the pattern changed to the disk; a write-back error is asked about.
  Step SyncChanges();
  // The threads the run would work with: RunOptions::jobs, or from the cores.
  int Jobs() const;

  const RunOptions& m_options;
  PatternSettings& m_pattern;
  RunReporter& m_reporter;
  RunHistory& m_history;
  DRAVU_FileSystem& m_fs;
  FolderTree m_source;
  FolderTree m_destination;
  MirrorPlan m_plan;
  DiskSync m_written;
  int m_threads = 1;
  DescriptorShare m_threadShare;
};
