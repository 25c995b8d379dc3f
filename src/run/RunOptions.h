// What a backup run is asked to do beyond running the selected rows, and how it came out: the
// choices of whoever starts it (the window, the command line, the monitor), the outcome and what
// was left undone. Plain values, shared by the run layer and its callers.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Choices beyond running the selected rows; each caller sets those it offers.
struct RunOptions {
  // The settings file to read the patterns from; empty: the program's own
  // (DRAVU_IniFile::DefaultSettingsPath).
  QString settingsFile;
  // Walk every decision and write every log line, but change nothing on disk.
  bool dryRun = false;
  // With dryRun, the log's first and last lines say that this is a preview and nothing was
  // changed (the window's preview; the command line's output stays as it is).
  bool markPreview = false;
  // When set: a pattern whose surplus phases would delete more than this many files and folders
  // deletes none of them, and the run ends there.
  std::optional<int> maxDelete;
  // Before a pattern whose surplus phases would delete (or move into the history) more than half
  // of the destination's files, and at least kMassDeletionFiles of them, the window asks whether
  // to go on (PatternRun::ConfirmMassDeletion); No ends the run before anything is changed. Not
  // in a preview, which changes nothing. The window's runs and the monitor's (whose console answers
  // No); the command line has maxDelete.
  bool confirmMassDeletion = false;
  static constexpr long long kMassDeletionFiles = 100;
  // The folder the run's journal is kept in; empty: RunJournal::Folder().
  QString journalFolder;
  // The folder of the patterns' run state (RunState); empty: RunState::Folder().
  QString stateFolder;
  // The monitor started the run for a pattern's schedule: its state says so.
  bool scheduled = false;
  // Threads a run may use beside its own, to read folders ahead and to copy files ahead: 0 for as
  // many as the machine has cores, at most 8; 1 reads and copies everything on the run's thread.
  // Whatever the number, the log, the questions and what a stop leaves are those of one file
  // after the other.
  int jobs = 0;
  // A pattern whose source or destination folder is missing (an unplugged drive) is reported and
  // skipped, and the run goes on with the next selected pattern, instead of ending there.
  bool skipMissingFolders = false;
};

enum class RunOutcome {
  NothingSelected,  // no row selected: the message was shown, nothing else happened
  Completed,        // every selected row visited, completion message shown, status cleared
  Stopped,          // a folder was missing or a pattern was refused; the run ended there
  Aborted,          // the user answered No to a failure question, or asked the run to stop
  DeleteLimit,      // the deletion limit of RunOptions::maxDelete was exceeded
};

struct RunResult {
  RunOutcome outcome = RunOutcome::NothingSelected;
  // Copies and deletions that failed and were passed over with Yes.
  int failures = 0;
  // Source folders that could not be read, and source files the destination could not hold beside
  // another name that differs in letter case alone: what the run could not back up.
  QStringList unreadable;
  QStringList collisions;
  // True when anything was left undone: a failure passed over, a folder unread, a name not held.
  bool HasFailures() const { return failures > 0 || !unreadable.isEmpty() || !collisions.isEmpty(); }
  // Patterns skipped for a missing folder (RunOptions::skipMissingFolders).
  int skipped = 0;
  // Patterns passed over because the drive of their destination was not connected: they wait
  // for it, which is no failure.
  int driveAbsent = 0;
  // A stop request ended the run (Aborted), and the summary of the pattern it ended says so.
  bool stopped = false;
};
