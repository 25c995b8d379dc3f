// The undo of a history's later runs: the record of a run read back a line at a time, and the
// tree of a destination taken back from the newest run down to one of them, each run by its
// record (HistoryManifest) read last line first: what a run added is dropped, what it renamed
// takes its old spelling, what it moved into the history is laid back from its run folder. What
// cannot be told is noted, one sentence each. Free functions without state; the restore's thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <span>

#include "FolderTree.h"
#include "HistoryManifest.h"
#include "PointInTime.h"

namespace HistoryUndo {

// Reads the record of the pattern `key` beside the run folder `run` of `history` a line at a time
// (its lines last to first with `backward`), each change passed to `change`; what it cannot tell
// (its damaged lines in their order, a last line cut short, a record that cannot be read) is
// appended to `notes`, a damaged line as it is: a note is escaped where it is shown, as every
// message is. False when there is no such record.
bool ReadRecord(const FolderTree& history, const QString& run, const QString& key, bool backward,
                const std::function<void(const HistoryManifest::Line&)>& change, QStringList& notes);

// The note for the run `run` whose record lies in `history` without its run folder (missing, a
// link or a file): what it moved into the history cannot be given back.
QString NoRunFolder(const FolderTree& history, const QString& run);

// Takes `point` (the destination as it is now, read into it) back to just before the first of
// `runs` (runs of the history of the pattern `key`, oldest first, none left out up to the newest):
// the runs are undone from the newest down, then every entry is given the folders that hold it.
void UndoRuns(const FolderTree& history, const QString& key, std::span<const HistoryRun> runs,
              PointInTime& point);

}  // namespace HistoryUndo
