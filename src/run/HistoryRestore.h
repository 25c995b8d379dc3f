// The way back from a pattern's history: the runs its history folder holds for the pattern, the
// tree of the pattern's destination as it was just before one of them, and the copy of a chosen
// part of that tree into a target folder. The tree is read from the destination as it is now
// (TreeReader) and taken back through the runs from the newest down to the one chosen
// (HistoryUndo). The source, the destination and the history are only read, through FolderTree,
// never through a link; the destination is held under a shared lock from Read to Release, so that
// no run changes it meanwhile. Failures are results; no widget and no exception. Used by the
// command line (--history, --restore) and the restore dialog, through the one sequence of a
// restore (RunRestore).
//
// Threads: an object and the results it gives belong to one thread; the progress callback is
// called on it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DRAVU_FileSystem.h"
#include "DRAVU_IniFile.h"
#include "FolderTree.h"
#include "PointInTime.h"

// What a restore needs of a pattern, as the settings file gives it.
struct RestorePattern {
  QString key;
  QString name;
  QString from;
  QString to;
  QString history;
  // Where the history folder lies in the destination (native bytes, relative), when it does: the
  // destination's tree leaves it out.
  std::string historyInDestination;
};

// How far a copy has come: files and bytes done of those to copy, and the path of the next.
struct RestoreProgress {
  std::uint64_t files = 0;
  std::uint64_t totalFiles = 0;
  std::uint64_t bytes = 0;
  std::uint64_t totalBytes = 0;
  QString path;
};

// How a copy came out: when `refusal` is set nothing was done; otherwise the files (and links)
// and bytes copied, those left as they were because the source has them as they were then (a
// restore into the source), the failures (each with its path and reason), and whether it was
// stopped before the end.
struct RestoreResult {
  QString refusal;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t unchanged = 0;
  QStringList failures;
  bool stopped = false;
};

class HistoryRestore {
 public:
  // The pattern `key` of `store` (one reading of the file); nullopt with the reason in `refusal`
  // when there is no such pattern, when it has no history folder, or when its stored folders may
  // not be used (StoredPathRefusal).
  static std::optional<RestorePattern> ReadPattern(const DRAVU_IniFile& store, const QString& key, QString& refusal);

  explicit HistoryRestore(RestorePattern pattern) : m_pattern(std::move(pattern)) {}
  HistoryRestore(const HistoryRestore&) = delete;
  HistoryRestore& operator=(const HistoryRestore&) = delete;

  const RestorePattern& Pattern() const { return m_pattern; }

  // The pattern's runs in its history, oldest first: each run folder beside which its record
  // lies, each record of the pattern whose run folder is missing (or is not a folder), and each
  // run folder beside which no record of any pattern lies. None when the history folder does not
  // exist; false with `failure` when it cannot be read.
  [[nodiscard]] bool ListRuns(std::vector<HistoryRun>& runs, QString& failure);

  enum class [[nodiscard]] ReadResult {
    Read,
    NotThere,  // the run is not the pattern's in the history: `failure` names those that are
    Failed,    // the destination is in use by a run, or it or the history cannot be read
  };
  // Rebuilds the tree just before the run `run` into `point`, the destination held from now on
  // until Release; the failure text in `failure` when it cannot.
  ReadResult Read(const QString& run, PointInTime& point, QString& failure);
  // Lets the destination and the history go.
  void Release();

  // Why `target` (a full path) cannot take a restore, empty when it can: it must be a missing or
  // empty folder outside the destination, the history and the source; the source folder itself
  // only with `mayBeSource`, where a restore replaces what it holds.
  QString TargetRefusal(const QString& target, bool mayBeSource) const;
  // True when `target` is the pattern's source folder.
  bool IsSource(const QString& target) const;

  // The paths of `point` that `paths` do not name (each relative to the pattern's folders).
  static QStringList Missing(const PointInTime& point, const std::vector<std::string>& paths);
  // The files of `point` that `paths` choose (all of them when `paths` is empty) which a restore
  // into the source would replace: those the source has otherwise (another size, time or kind),
  // as paths relative to it, in path order.
  QStringList WouldReplace(const PointInTime& point, const std::vector<std::string>& paths);

  // Copies the entries of `point` (read by this object, not released since) that `paths` choose,
  // with the folders that hold them, into `target` as TargetRefusal allows it: made when missing;
  // into the source (`mayBeSource`) each file replaces what is there unless that is as it was. Files
  // keep their bytes, modification times and permission bits, links stay links, folders get
  // their times and permission bits where the tree knows them. Everything written is on the disk
  // when it returns. `progress` is told before each file and at the end; false from it stops the
  // copy there.
  RestoreResult CopyInto(const PointInTime& point, const std::vector<std::string>& paths, const QString& target,
                         bool mayBeSource, const std::function<bool(const RestoreProgress&)>& progress);

 private:
  // What a copy copies (ChooseCopies): the files chosen, the folders to make and time, the files
  // the source has as they were then, and the progress.
  struct Copies;
  // The entries of `point` that `paths` choose for a copy into `into` (the source when
  // `intoSource`).
  static Copies ChooseCopies(const PointInTime& point, const std::vector<std::string>& paths,
                             const FolderTree& into, bool intoSource);
  // Copies the files of `copies` into `into`, replacing what is there when `intoSource`, with
  // `progress` told before each; what came of them goes into `result`.
  void CopyFiles(Copies& copies, const FolderTree& into, bool intoSource,
                 const std::function<bool(const RestoreProgress&)>& progress, RestoreResult& result);
  // Opens the history folder; false with `failure` when it exists and cannot be opened, false
  // with `failure` empty when it does not exist.
  bool OpenHistory(QString& failure);
  // The pattern's runs as ListRuns gives them; without `counted` their files are not counted nor
  // their records read (Read reads them itself).
  bool FindRuns(std::vector<HistoryRun>& runs, QString& failure, bool counted);
  // Counts the files the run folder of `run` holds for the pattern, its record read as a stream,
  // and notes what the record cannot tell.
  void Count(HistoryRun& run);

  RestorePattern m_pattern;
  DRAVU_FileSystem m_fs;
  FolderTree m_history;
  FolderTree m_destination;
};
