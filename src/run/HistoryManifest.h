// The names of a history on the disk and the record a run keeps there. A run's folder of a
// history is named after the run's start in local time, followed by "-2", "-3", ... for the second
// and later runs that start in the same second, so that no two runs share one. Beside it, for each
// pattern the run changed, the record: what the run did to the pattern's destination that the run
// folder alone cannot tell (the files it added, the folders it made for them, the entries it
// renamed) and what of the run folder is the pattern's (the entries it moved there), so that the
// destination's tree before the run can be rebuilt (HistoryRestore). One text file a pattern and
// run, named after both so that it sorts beside its run folder: a first comment line that says
// what it is, then one line a change, "<change> TAB <path>" (a rename: "名前変更 TAB <old path>
// TAB <new path>"), the paths relative to the destination and escaped as the run log escapes them
// (Common::EscapeControls), so that every line stays one line and reads back exactly. Free
// functions without state; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "FolderTree.h"

namespace HistoryManifest {

enum class Change {
  Added,        // a file (or a link) the destination did not have
  FolderAdded,  // a folder made to hold an added file
  Renamed,      // an entry spelled anew (letter case): `path` the old spelling, `to` the new
  Moved,        // a file or a folder moved into the run folder, at its path there
};

struct Line {
  Change change = Change::Added;
  QString path;
  QString to;
  bool operator==(const Line&) const = default;
};

// The name of the folder that receives in a history what a run started at `start` moves there
// (the first run of that second; `sequence` 2, 3, ... for the later ones), and the start a
// folder's name tells (nullopt for a name of another form).
QString RunFolderName(const QDateTime& start, int sequence = 1);
std::optional<QDateTime> RunFolderStart(const QString& name);
// The place of the run folder `name` among a history's runs: its start, then its sequence in
// that second (1 for a name without one); nullopt for a name of another form.
std::optional<std::pair<QDateTime, int>> RunFolderOrder(const QString& name);

// The name of the record of the pattern `key` beside the run folder `runFolder`:
// "<runFolder>.<key>.txt", the key's bytes other than letters, digits and "-._~" written as "%"
// and two hexadecimal digits, so that any key makes one file name.
QString FileName(const QString& runFolder, const QString& key);
// The run folder a record's file name belongs to (whatever its key); nullopt for a name of
// another form.
std::optional<QString> RunFolderOf(const QString& fileName);

// The first line of the record of the pattern `key`, whose destination is `destination`, with its
// line feed.
QString Header(const QString& key, const QString& destination);
// The line of `line`, with its line feed.
QString Text(const Line& line);

// What one line of a record (without its line feed) holds: a change, which `line` receives; a
// comment or nothing; or a line that is not in the form.
enum class LineKind { Change, Skipped, Damaged };
LineKind ParseLine(const QString& text, Line& line);

// Reads the record `name` in the root folder of `history` a line at a time, never whole: its
// lines first to last, or with `backward` last to first. `change` receives each change, `damaged`
// each line that is not in the form (as it reads), in the same order; `cut` tells whether the last
// line was cut short (a run stopped while writing it), which is left out. 0, or the errno that
// stopped the reading (ENOENT: there is no such record).
int Read(const FolderTree& history, std::string_view name, bool backward,
         const std::function<void(const Line&)>& change, const std::function<void(const QString&)>& damaged,
         bool& cut);

// True when `path` is a relative path of a tree as the record and the command line give it: not
// empty, no leading or trailing "/", no empty, "." or ".." level, and no name a file system cannot
// hold (a NUL, more than NAME_MAX bytes): a line that escapes a NUL into a level ("..\x00 x") would
// otherwise name ".." to the kernel, which reads a name up to its first NUL.
bool IsTreePath(const QString& path);

}  // namespace HistoryManifest
