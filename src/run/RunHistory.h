// The history of a run: each pattern's history folder checked against the pattern's folders,
// opened (made when missing), what the run replaces or deletes moved into the run's own folder of
// it (named as HistoryManifest names run folders, under the first name of its start that the
// history does not hold yet), the pattern's record of what it did kept beside that folder
// (HistoryManifest), and at the end of a completed run the run folders older than their days
// removed with their records. Internal to the run layer. One object per run, on the run's thread;
// one pattern's history is open at a time, from Open to Close.
#pragma once

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "RunOptions.h"
#include "DRAVU_FileSystem.h"
#include "DiskSync.h"
#include "FolderTree.h"
#include "HistoryManifest.h"
#include "MirrorPlan.h"
#include "PatternContext.h"
#include "TextFile.h"

class RunReporter;

class RunHistory {
 public:
  // The history of a run that starts at `start`.
  RunHistory(const RunOptions& options, RunReporter& reporter, DRAVU_FileSystem& fs, const QDateTime& start);
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  // Refuses a history folder inside the source, or one that is or holds the destination (the
  // warning shown, Step::Stop), and notes where it lies in the destination when it does.
  Step Check(PatternSettings& pattern);
  // Opens the pattern's history folder, made when missing (not in a dry run, which makes
  // nothing); a folder that cannot be made or opened is warned of (Step::Stop). The changes noted
  // in the pattern's record are marked in `written`, which must outlive Close.
  Step Open(const PatternSettings& pattern, DiskSync& written);
  // Lets the pattern's history folder and its record go.
  void Close();
  // Whether the pattern has a history; its open folder (not open in a dry run when it does not
  // exist yet); and whether it was made for this pattern (a change to bring to the disk).
  bool On() const { return m_on; }
  const FolderTree& Tree() const { return m_tree; }
  bool Made() const { return m_made; }

  // Notes the move in the pattern's record, then moves `name` of `folder` of `destination` into
  // this run's folder of the history, and logs `line` once it has left its place (or was gone
  // already); `moved` tells whether it did. Both file systems are marked in `written` first. A
  // failure asks whether to go on, without `line`; the entry then stays where it is.
  Step Move(const FolderTree& destination, DiskSync& written, std::string_view folder, std::string_view name,
            const QString& line, bool& moved);

  // Notes in the pattern's record a change the run is about to make, before it makes it: the copy
  // of `item` of `plan` that adds a file (with the folders made for it that no earlier line
  // named), and the entry `from` of `folder` renamed `to`. Nothing without a history or in a dry
  // run. Each line is in the file when the call returns, so that a run stopped or killed at any
  // moment leaves a record that names at least what it did (a change it did not get to make is
  // undone by a restore as nothing); the run folder is made with the record, so that a run that
  // only added files is a point in time of the history too. A record that cannot be written is
  // asked about once for the pattern, and nothing more is written to it.
  Step NoteAdded(const MirrorPlan& plan, const MirrorPlan::Item& item);
  Step NoteRenamed(std::string_view folder, std::string_view from, std::string_view to);

  // At the end of a completed run: removes each history folder's run folders older than its days
  // with their records, logging the count once per folder that lost any, and brings the removals
  // to the disk (a sync that fails is asked about). A stop is honoured before each removal
  // (Step::Abort); a removal that fails is asked about as every deletion is (Step::Abort after
  // No), and its record stays; a history folder that cannot be read is kept for the summary as a
  // folder that could not be read.
  Step Prune();

 private:
  // A history folder of the patterns run: its days kept, for the pruning at the end, and the
  // name of this run's folder in it once it has been made (native bytes).
  struct Used {
    QString folder;
    int days = 0;
    std::string runFolder;
  };

  const RunOptions& m_options;
  RunReporter& m_reporter;
  DRAVU_FileSystem& m_fs;
  QDateTime m_start;
  // Writes the line of `change` into the pattern's record, made with the run folder at the first
  // line.
  Step Note(HistoryManifest::Change change, const QString& path, const QString& to = QString());
  // Makes this run's folder in the open history when the run has none there yet, under the first
  // name of its start that nothing in the history has; false, with `failure` set, when it cannot.
  bool MakeRunFolder(QString& failure);
  // Removes from the history open as `tree`, whose root holds `listing`, the run folders that
  // started before `oldestKept` and then their records, counting the folders in `removed`; the
  // tree is marked changed in `written` (watched before) ahead of each removal.
  Step PruneFolder(const FolderTree& tree, const FolderListing& listing, const QDateTime& oldestKept,
                   DiskSync& written, int& removed);
  // Asks whether to go on after the move of `name` of `folder` failed with `failure`.
  Step AskAboutMove(std::string_view folder, std::string_view name, const QString& failure);

  bool m_on = false;
  bool m_made = false;
  FolderTree m_tree;
  // The pattern's key and destination, and its record: open from its first line, or failed.
  QString m_key;
  QString m_destination;
  DiskSync* m_written = nullptr;
  AppendedFile m_record;
  bool m_recordFailed = false;
  // The folders the record names as made, so that each is named once.
  std::unordered_set<std::string> m_madeNoted;
  // The history folders of the patterns run; the open pattern's among them.
  std::vector<Used> m_histories;
  Used* m_used = nullptr;
};
