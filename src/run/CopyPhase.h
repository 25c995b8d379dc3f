// The copy phase of one pattern: the plan's copies in source order, each at the counter of its
// source file (new files added, changed ones updated, entries renamed to the source's spelling,
// names the destination cannot hold reported), and after the surplus phases the copies that waited
// for a surplus entry to leave their place. Every item is logged, asked about and carried out on
// the run's thread in plan order; with workers, the copies are made ahead as unnamed files (hidden
// named files where the destination has none) and named in their turn, so the log and what is on disk are
// those of one file after the other, after a No or a stop too. Internal to the run layer.
//
// Threads: an object belongs to the run's thread. Its workers (PatternContext::threads) read the
// plan and both trees (const), make the destination folders the copies go into where missing and
// the copies ahead (DRAVU_FileSystem::PrepareCopy, which touches no object); they share nothing
// else but the list of the folders they made (under its lock), and their copies come back through
// OrderedWork.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CopyMeter.h"
#include "DRAVU_FileSystem.h"
#include "PatternContext.h"

class CopyPhase {
 public:
  explicit CopyPhase(PatternContext& context) : m_context(context) {}
  CopyPhase(const CopyPhase&) = delete;
  CopyPhase& operator=(const CopyPhase&) = delete;

  // The copies of the plan, the counter on the status line going from 0 to the number of source
  // files, with a yield and a stop check at each file.
  Step Copies();
  // The copies that waited for the surplus phases, a stop check before each.
  Step DeferredCopies();

 private:
  // Moves the counter up to `ordinal` (the last file at most), with a yield, a stop check and the
  // status at each file; false when a stop was asked for.
  bool AdvanceCounter(std::uint64_t ordinal);
  Step SerialCopies();
  Step ParallelCopies(int workers);
  // Carries out one item of the plan; with `ahead` valid, names the copy made there instead of
  // copying the file now.
  Step CarryOut(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead = nullptr);
  // An add or an update (`path` as logged): not tried below a folder that could not be made.
  Step CopyFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead);
  // The copy of a file the destination lacks (`path` as logged), and of one that replaces its
  // older version there (the version replaced moved into the history first when that is on).
  Step AddFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead);
  Step UpdateFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead);
  // A name the plan saw free has been taken since it was walked (another program made an entry
  // there): with OverWrite on, the copy becomes an update; otherwise, and always where the entry
  // is a folder, it fails and the entry stays.
  Step TakenMeanwhile(const MirrorPlan::Item& item, const QString& path);
  // True when the destination has a folder where the file of `item` goes.
  bool FolderInPlace(const MirrorPlan::Item& item) const;
  // The add of `item` (logged as `path`) fails on the folder in its place, nothing tried.
  Step CopyOntoFolder(const MirrorPlan::Item& item, const QString& path);
  // Logs `line`, the item's add or update, once the copy is made (or its source found gone); a
  // failed copy is logged by its failure's line alone.
  void Logged(DRAVU_FileSystem::CopyResult result, const QString& line);
  // Names the prepared `ahead` when valid, otherwise copies the file now.
  DRAVU_FileSystem::CopyResult CopyNow(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead,
                                       filecopy::Naming naming);
  // What a copy's result means for the run: the tally for a copy made, a line for a source gone
  // meanwhile, a question for a failure.
  Step CopyOutcome(DRAVU_FileSystem::CopyResult result, const MirrorPlan::Item& item, const QString& path);
  // Asks about the failed copy of `item` (logged as `path`), for `reason` (by default the file
  // system's failure text); true for Yes.
  bool AskAboutCopy(const MirrorPlan::Item& item, const QString& path);
  bool AskAboutCopy(const MirrorPlan::Item& item, const QString& path, const QString& reason);
  // True when the destination folder `folder` (relative) is, or lies below, one that could not be
  // made in this phase.
  bool BelowFailedFolder(std::string_view folder) const;
  // Where a worker makes the copy of a file of `folder` ahead (`existing`: the deepest of its
  // levels the destination had; `named`: hidden named copies may be made ahead). Where the
  // destination has no unnamed files, in the file's own folder, made here where it is missing as
  // the copy in its turn would make it: each hidden file made and removed takes its folder's
  // lock, on a network mount for a round trip, and in the deepest folder there was they all
  // waited for one another (a first mirror of 3,000 files over sshfs: 12-17 s without, 8-10 s
  // with). An unnamed file takes no such lock, and there the folders are made in their turn. A
  // folder that cannot be made gets no copy made ahead. Called on the workers.
  DRAVU_FileSystem::FolderAhead FolderForCopyAhead(std::string_view folder, std::string_view existing,
                                                   bool named);
  // Removes the destination folders the workers made ahead for copies the run's thread never came
  // to (after a No or a stop), the deepest first and only while empty, and gives the folder they
  // were made in its time back, so that the tree is the one the copies in their turn would have
  // left.
  void RemoveFoldersNotReached();

  PatternContext& m_context;
  std::uint64_t m_counter = 0;
  QString m_totalSuffix;  // "/" and the number of source files
  // The folders the copies go into, held from one copy to the next of the same folder; let go of
  // when a phase ends, since the next may remove folders.
  DRAVU_FileSystem::OpenFolders m_openFolders;
  // How far the copies have come, from the start of Copies.
  std::optional<CopyMeter> m_meter;
  QElapsedTimer m_sinceYield;  // since the window last had its events handled
  // The destination folders (relative) that could not be made: nothing below them is tried.
  std::set<std::string, std::less<>> m_failedFolders;
  // The destination folders the workers made ahead (relative) and the times the folders they were
  // made in had before, filled by the workers under the lock; how many of the plan's copies the
  // run's thread came to, and the folders it named them in.
  std::mutex m_madeAheadLock;
  std::vector<std::string> m_madeAhead;
  std::map<std::string, timespec, std::less<>> m_timesBefore;
  std::vector<std::uint32_t> m_copiedInto;  // the plan's folders copies were named in, in turn
  std::size_t m_reached = 0;
};
