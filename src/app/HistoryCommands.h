// The command line's way back from a pattern's history: --history lists the pattern's runs in
// it, --restore gives the destination's tree before one of them back into a folder of its own
// (HistoryRestore), with the progress on standard error as a run shows it. Both read the settings
// file `settingsPath` once and return the exit status (ExitStatus).
#pragma once

#include <QString>
#include <QStringList>

// Writes the runs of the pattern `key` to standard output, oldest first, one a line: the run
// folder's name, a TAB, the number of files it holds for the pattern. A usage error for an
// unknown key or a pattern without a history folder.
int ListHistory(const QString& settingsPath, const QString& key);

// Restores into `folder` (missing or empty; relative to the current folder when not absolute)
// the destination of the pattern `key` as it was just before the run `run`, the files and
// folders of `paths` only when any are given. 0 when it is exactly that tree; 3 when files
// could not be restored or the tree is not certain (the reasons on standard error); 1 when it
// could not be done; a usage error for a folder that is not empty, a run that is not in the
// history or a path that was not there; 128 + N after signal N.
int RestoreFromHistory(const QString& settingsPath, const QString& key, const QString& run, const QString& folder,
                       const QStringList& paths);
