// The state of one backup run and its steps: the walk and the copy phase (BackupRun.cpp), the
// clean-up phases (CleanupPhases.cpp) and the sync before the end line (SyncPhase.cpp), all
// carrying out one plan per pattern (MirrorPlan).
// Internal to the run layer; RunBackup is the entry. One object per run, on the run's thread; the
// pattern store and the file-system object are created at first use and released when the object
// goes, however the run ends.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BackupRun.h"
#include "BackupWindow.h"
#include "DRAVU_FileSystem.h"
#include "DRAVU_IniFile.h"
#include "DiskSync.h"
#include "ExcludeRules.h"
#include "FolderTree.h"
#include "MirrorPlan.h"

namespace RunPaths {
// The folder `path` with every link resolved; the cleaned absolute path when it cannot be
// resolved. Names are bytes here, so they are compared exactly, letter case included.
QString RealFolderPath(const QString& path);
// True when the folder `inner` lies strictly below the folder `outer` (both real paths).
bool LiesInside(const QString& inner, const QString& outer);
}  // namespace RunPaths

class BackupRun {
 public:
  BackupRun(BackupWindow& window, const RunOptions& options) : m_window(window), m_options(options) {}
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;

  RunResult Run();

 private:
  // How a step of the run came out.
  enum class Step {
    Continue,     // go on with the next step
    Stop,         // a folder was missing or the pattern was refused
    Abort,        // No to a failure question, or the window asked the run to stop
    DeleteLimit,  // the surplus phases would delete more than RunOptions::maxDelete allows
    Skip,         // a folder was missing and RunOptions::skipMissingFolders: on to the next pattern
  };

  // What the run knows of the pattern being run.
  struct Pattern {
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

  Step RunRow(int row);
  QString SectionKeyOfRow(int row) const;
  Step CheckFolderExists(const QString& path);
  Step CheckNesting(const Pattern& pattern);
  // Opens both trees and takes the destination's lock; CloseTrees lets both go with the plan.
  Step OpenTrees(const Pattern& pattern);
  void CloseTrees();
  // Walks both trees into m_plan and copies new and changed files; `found` tells whether the
  // source has any file to compare.
  Step CopyPhase(Pattern& pattern, bool& found);
  // The copy-phase items of m_plan one after the other, each at the counter of its source file.
  // Moves the copy phase's counter up to `ordinal` (the last file at most), with a yield, a stop
  // check and the status at each file; false when a stop was asked for.
  bool AdvanceCounter(std::uint64_t& counter, std::uint64_t ordinal, const QString& totalSuffix);
  Step SerialCopies(const QString& totalSuffix);
  // The same with `workers` threads making the copies ahead of their turn, unnamed; every item is
  // still logged, asked about and carried out (each copy named) in plan order on the run's thread,
  // so what is shown and what is on disk are what SerialCopies gives, after a stop or a No too.
  Step ParallelCopies(const QString& totalSuffix, int workers);
  // Carries out one copy-phase item of m_plan; with `ahead` valid, names the copy made there
  // instead of copying the file now.
  Step CarryOut(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead = nullptr);
  // The copy of a file the destination lacks (`path` as logged), and of one that replaces its
  // older version there (the version replaced moved into the history first when that is on).
  Step AddFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead);
  Step UpdateFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead);
  // A name the plan saw free has been taken since it was walked (another program made an entry
  // there): with OverWrite on, the copy becomes an update; otherwise it fails and the entry stays.
  // `logged`: the item's line is in the log already.
  Step TakenMeanwhile(const MirrorPlan::Item& item, const QString& path, bool logged);
  // Names the prepared `ahead` when valid, otherwise copies the file now.
  DRAVU_FileSystem::CopyResult CopyNow(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead,
                                       filecopy::Naming naming);
  // What a copy's result means for the run: a line for a source gone meanwhile, a question for a
  // failure.
  Step CopyOutcome(DRAVU_FileSystem::CopyResult result, const QString& path);
  // The history (HistoryPhases.cpp). Refuses a history folder inside the source, or one that is or
  // holds the destination, and notes where it lies in the destination.
  Step CheckHistory(Pattern& pattern);
  // Makes the history folder when missing (not in a dry run) and opens it.
  Step OpenHistory(const Pattern& pattern);
  bool HistoryOn() const { return m_historyOn; }
  // With the history on, the deletion guard counts the replaced files too, before anything is done.
  Step CheckMovesAgainstLimit(const Pattern& pattern);
  // Moves `name` of `folder` of the destination into this run's folder of the history, after
  // logging `line`; `moved` tells whether the entry left its place (or was gone already). A
  // failure asks whether to go on; the entry then stays where it is.
  Step MoveToHistory(std::string_view folder, std::string_view name, const QString& line, bool& moved);
  // At the end of a completed run: removes each history folder's run folders older than its days,
  // logging the count once per folder.
  void PruneHistories();

  // Logs that the source name `path` cannot be held beside `other` and keeps it for the summary.
  void ReportCollision(const QString& path, const QString& other);
  RunResult Result(RunOutcome outcome) const;

  // The clean-up phases (CleanupPhases.cpp).
  Step CleanupPhases(Pattern& pattern);
  Step DeleteSurplusFiles(Pattern& pattern);
  Step DeleteSurplusFolders(Pattern& pattern);
  // How one surplus entry came out: done with (kept, moved, deleted, or a failure passed over),
  // the source could not be tested (the phase ends there), or the run is to end.
  enum class Surplus { Done, SourceUnreadable, Abort };
  // Confirms that the source no longer keeps the surplus `entry` of `kind` (logged as `path`),
  // then moves it to the history or deletes it; a stop request is honoured first.
  Surplus RemoveSurplus(Pattern& pattern, const MirrorPlan::Entry& entry, FolderListing::Kind kind,
                        const QString& path);
  Step DeferredCopies();
  Step AlignFolderTimes();
  // The sync (SyncPhase.cpp). Watches the file systems the pattern may write to, from before its
  // walk and its first change (none in a dry run).
  void WatchWrites();
  // Brings to the disk what the pattern changed, before its end line, with the status saying so;
  // a file system that cannot be synced asks whether to go on, as a failed copy does.
  Step SyncChanges();
  // Marks the destination as changed when the pattern's plan holds a copy or a rename (made on the
  // workers, so marked from the plan), or its walk removed a leftover.
  void MarkPlannedChanges();
  // The sync itself, on a helper thread while the window stays responsive; the failure texts.
  QStringList SyncKeepingResponsive();

  // Logs that a source folder could not be read and marks the pattern so it deletes nothing more.
  void SourceUnreadable(Pattern& pattern, const QString& folder);
  // True when the run is to stop now; lets the window see a stop request first.
  bool StopNow();
  // The threads the run would work with: RunOptions::jobs, or from the cores.
  int Jobs() const;

  // Shows a failure question (`sentence`, a carriage return and the failure text); true for Yes.
  bool AskToContinue(const QString& sentence);
  // The same with the failure text `failure` instead of the file-system object's.
  bool AskToContinue(const QString& sentence, const QString& failure);
  // Logs the destination folders the walk could not know the entries of and keeps them for the
  // summary before the completion message: nothing in them was copied, deleted or re-timed.
  void DestinationUnreadable(const QStringList& folders);
  void ShowWarning(const QString& text);

  DRAVU_FileSystem& FileSystem();
  DRAVU_IniFile& Store();

  BackupWindow& m_window;
  const RunOptions& m_options;
  std::optional<DRAVU_IniFile> m_store;
  std::optional<DRAVU_FileSystem> m_fs;
  // The trees of the pattern being run and what its run will do.
  FolderTree m_sourceTree;
  FolderTree m_destTree;
  MirrorPlan m_plan;
  // Whether the pattern being run replaces files that changed (for a name taken meanwhile).
  bool m_overWrite = false;
  // The folders the copies of the run's thread go into, held from one copy to the next of the same
  // folder; let go of when a phase ends, since the next may remove folders.
  DRAVU_FileSystem::OpenFolders m_openFolders;
  // The threads the pattern's run works with beside its own (1: none), as the process's
  // descriptor budget allows them, and their share of it, kept for the pattern.
  int m_threads = 1;
  DescriptorShare m_threadShare;
  // The history of the pattern being run: on or off, its open folder (closed in a dry run when it
  // does not exist yet), and the run's own folder in it, named after the run's start.
  bool m_historyOn = false;
  FolderTree m_historyTree;
  bool m_historyMade = false;  // the pattern made its history folder
  std::string m_runFolder;
  // The file systems the pattern being run writes to, and which of them it changed.
  DiskSync m_written;
  // The history folders of the patterns run, each with its days kept, for the pruning at the end.
  std::vector<std::pair<QString, int>> m_histories;
  // Over the whole run: source folders that could not be read, and source names the
  // destination could not hold, reported before the completion message.
  QStringList m_unreadable;
  QStringList m_collisions;
  int m_failures = 0;
  // While ParallelCopies runs: held during a failure question, so that no further copy starts.
  std::function<void(bool hold)> m_holdCopies;
  int m_skipped = 0;
};
