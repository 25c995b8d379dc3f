// The backup run: visits the selected rows of the pattern list in order and, for each, copies new
// and changed files from the source tree into the destination tree, deletes the destination's
// surplus files and folders and aligns folder times, reporting through a BackupWindow. Runs on
// the caller's thread; yields to the window once per source file. Every change to a destination
// is made inside the destination tree reached without following links, under a lock on that tree.
#pragma once

#include "BackupWindow.h"
#include "RunOptions.h"

// Runs the selected patterns of `window`. Never throws; every file-system object it creates is
// released however the run ends.
RunResult RunBackup(BackupWindow& window, const RunOptions& options = {});
