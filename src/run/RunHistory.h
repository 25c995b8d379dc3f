// The history of a run: each pattern's history folder checked against the pattern's folders,
// opened (made when missing), what the run replaces or deletes moved into the run's own folder of
// it, and at the end of a completed run the run folders older than their days removed. Owns the
// one form of a run folder's name, the run's start in local time.
// Internal to the run layer. One object per run, on the run's thread; one pattern's history is
// open at a time, from Open to Close.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RunOptions.h"
#include "DRAVU_FileSystem.h"
#include "DiskSync.h"
#include "FolderTree.h"
#include "PatternContext.h"

class RunReporter;

class RunHistory {
 public:
  // The history of a run that starts at `start`.
  RunHistory(const RunOptions& options, RunReporter& reporter, DRAVU_FileSystem& fs, const QDateTime& start);
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  // The name of the folder that receives in a history what a run started at `start` moves there,
  // and the start a folder's name tells (nullopt for a name of another form).
  static QString RunFolderName(const QDateTime& start);
  static std::optional<QDateTime> RunFolderStart(const QString& name);

  // Refuses a history folder inside the source, or one that is or holds the destination (the
  // warning shown, Step::Stop), and notes where it lies in the destination when it does.
  Step Check(PatternSettings& pattern);
  // Opens the pattern's history folder, made when missing (not in a dry run, which makes
  // nothing); a folder that cannot be made or opened is warned of (Step::Stop).
  Step Open(const PatternSettings& pattern);
  // Lets the pattern's history folder go.
  void Close();
  // Whether the pattern has a history; its open folder (not open in a dry run when it does not
  // exist yet); and whether it was made for this pattern (a change to bring to the disk).
  bool On() const { return m_on; }
  const FolderTree& Tree() const { return m_tree; }
  bool Made() const { return m_made; }

  // Moves `name` of `folder` of `destination` into this run's folder of the history, after
  // logging `line`; `moved` tells whether the entry left its place (or was gone already). Both
  // file systems are marked in `written` first. A failure asks whether to go on; the entry then
  // stays where it is.
  Step Move(const FolderTree& destination, DiskSync& written, std::string_view folder, std::string_view name,
            const QString& line, bool& moved);

  // At the end of a completed run: removes each history folder's run folders older than its days,
  // logging the count once per folder that lost any.
  void Prune();

 private:
  const RunOptions& m_options;
  RunReporter& m_reporter;
  DRAVU_FileSystem& m_fs;
  std::string m_runFolder;  // this run's folder in each history, native bytes
  bool m_on = false;
  bool m_made = false;
  FolderTree m_tree;
  // The history folders of the patterns run, each with its days kept, for the pruning at the end.
  std::vector<std::pair<QString, int>> m_histories;
};
