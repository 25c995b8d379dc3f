// The state of one backup run and its steps: the copy phase (BackupRun.cpp) and the clean-up
// phases (CleanupPhases.cpp). Internal to the run layer; RunBackup is the entry. One object per
// run, on the run's thread; the pattern store and the file-system object are created at first use
// and released when the object goes, however the run ends.
#pragma once

#include <QString>
#include <optional>

#include "BackupRun.h"
#include "BackupWindow.h"
#include "DRAVU_FileSystem.h"
#include "DRAVU_IniFile.h"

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
  };

  Step RunRow(int row);
  QString SectionKeyOfRow(int row) const;
  Step CheckFolderExists(const QString& path);
  Step CheckNesting(const Pattern& pattern);
  // Copies new and changed files; `found` tells whether the source scan found any file.
  Step CopyPhase(Pattern& pattern, bool& found);

  // The clean-up phases (CleanupPhases.cpp).
  Step CleanupPhases(Pattern& pattern);
  Step DeleteSurplusFiles(Pattern& pattern);
  Step DeleteSurplusFolders(Pattern& pattern);
  void AlignFolderTimes(const Pattern& pattern);
  // How many files and folders the two surplus phases would delete, stopping where they would
  // stop on a failed source test.
  long long CountSurplus(const Pattern& pattern);
  // Logs that a source folder could not be read and marks the pattern so it deletes nothing more.
  void SourceUnreadable(Pattern& pattern, const QString& folder);
  // The surplus phases test the source for each destination file and folder. What the source scan
  // listed is known to exist and needs no test: m_source is sorted by folder and name once, and
  // only what it lacks is tested on disk (the test alone decides a deletion).
  void IndexSource();
  bool SourceListed(const DRAVU_FileInfo& destination) const;
  bool SourceListsFolder(const QString& relativePath) const;
  DRAVU_FileSystem::PathState TestSourceFile(const Pattern& pattern, const DRAVU_FileInfo& destination);
  DRAVU_FileSystem::PathState TestSourceFolder(const Pattern& pattern, const QString& relativePath);

  // Shows a failure question (`sentence`, a carriage return and the failure text); true for Yes.
  bool AskToContinue(const QString& sentence);
  void ShowWarning(const QString& text);

  DRAVU_FileSystem& FileSystem();
  DRAVU_IniFile& Store();

  BackupWindow& m_window;
  const RunOptions& m_options;
  std::optional<DRAVU_IniFile> m_store;
  std::optional<DRAVU_FileSystem> m_fs;
  // The source records of the pattern being copied, emptied before each pattern's scan.
  FileInfoList m_source;
  // The destination records of the latest clean-up scan, emptied before each.
  FileInfoList m_list;
  int m_failures = 0;
};
