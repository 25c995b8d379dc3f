#include "BackupRun.h"

#include <QDateTime>
#include <optional>

#include "Common.h"
#include "DRAVU_FileSystem.h"
#include "DRAVU_IniFile.h"
#include "DateTime.h"
#include "PatternContext.h"
#include "PatternDrive.h"
#include "PatternRun.h"
#include "RunHistory.h"
#include "RunJournal.h"
#include "RunPaths.h"
#include "RunReporter.h"
#include "RunState.h"
#include "RunTexts.h"
#include "StoredPathCheck.h"

using namespace RunTexts;

namespace {

using RunPaths::LiesInside;
using RunPaths::RealFolderPath;

// One run: the selected rows of the pattern list visited in order, each pattern checked (its
// stored paths, its folders, how they nest, its history folder) and run between its start and
// end lines. One object per run, on the run's thread; the pattern store and the file-system
// object are created at first use and released when the run ends, however it ends.
class BackupRun {
 public:
  BackupRun(BackupWindow& window, const RunOptions& options) : m_window(window), m_options(options), m_reporter(window) {}
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;

  RunResult Run();

 private:
  Step RunRow(int row);
  Step RunPattern(int row);
  QString SectionKeyOfRow(int row) const;
  // The pattern of `row` as the settings give it, checked before anything is opened.
  Step ReadPattern(int row, PatternSettings& pattern);
  Step CheckFolderExists(const QString& path);
  // The destination `to` on the drive remembered for it, wherever that is mounted now: `to` is
  // changed to where it is; Wait when the drive is not connected.
  Step FindDrive(const DRAVU_IniFile::Drive& drive, QString& to);
  // Keeps how the pattern of `row`, started at `start`, came out (not for a preview).
  void KeepState(int row, const QDateTime& start, Step step, qsizetype failuresBefore);
  Step CheckNesting(const PatternSettings& pattern);
  DRAVU_IniFile& Store();

  BackupWindow& m_window;
  const RunOptions& m_options;
  RunReporter m_reporter;
  std::optional<DRAVU_IniFile> m_store;
  std::optional<DRAVU_FileSystem> m_fs;
  std::optional<RunHistory> m_history;
};

RunResult BackupRun::Run() {
  // What a run moves into a history goes into a folder named after the run's start.
  const QDateTime start = QDateTime::currentDateTime();
  const int rows = m_window.PatternRowCount();
  bool anySelected = false;
  for (int row = 0; row < rows && !anySelected; ++row) anySelected = m_window.IsPatternRowSelected(row);
  if (!anySelected) {
    m_window.ShowMessage(kSelectPattern, m_window.Caption(), BackupWindow::Icon::Exclamation,
                         BackupWindow::Buttons::Ok);
    m_window.FocusPatternList();
    return m_reporter.Result(RunOutcome::NothingSelected);
  }

  // A preview from the window says so in its log, at its start and at its end however it ends.
  const bool marked = m_options.dryRun && m_options.markPreview;
  if (marked) m_window.AppendLog(kPreviewStart);
  const auto ended = [&](RunOutcome outcome) {
    if (marked) m_window.AppendLog(kPreviewEnd);
    return outcome;
  };
  m_fs.emplace();
  m_history.emplace(m_options, m_reporter, *m_fs, start);
  for (int row = 0; row < rows; ++row) {
    if (!m_window.IsPatternRowSelected(row)) continue;
    switch (RunRow(row)) {
      case Step::Continue:
        break;
      case Step::Skip:
        m_reporter.PatternSkipped();
        break;
      case Step::Wait:
        m_reporter.PatternWaitsForDrive();
        break;
      case Step::Stop:
        return m_reporter.Result(ended(RunOutcome::Stopped));
      case Step::Abort:
        return m_reporter.Result(ended(RunOutcome::Aborted));
      case Step::DeleteLimit:
        return m_reporter.Result(ended(RunOutcome::DeleteLimit));
    }
  }
  if (marked) m_window.AppendLog(kPreviewEnd);

  if (m_history->Prune() != Step::Continue) return m_reporter.Result(RunOutcome::Aborted);
  m_history.reset();
  m_fs.reset();
  m_reporter.Completed();
  return m_reporter.Result(RunOutcome::Completed);
}

Step BackupRun::RunRow(int row) {
  const QDateTime start = QDateTime::currentDateTime();
  const qsizetype failuresBefore = m_reporter.FailureCount();
  const Step step = RunPattern(row);
  KeepState(row, start, step, failuresBefore);
  return step;
}

Step BackupRun::RunPattern(int row) {
  m_window.PatternStarting(row);
  m_window.AppendLog(kFrame + m_window.PatternRowText(row) + kStart + DateTimes::GeneralText(DateTimes::Now()));
  PatternSettings pattern;
  if (const Step step = ReadPattern(row, pattern); step != Step::Continue) return step;
  m_reporter.BeginPattern();
  Step step = Step::Continue;
  {
    PatternRun run(m_options, pattern, m_reporter, *m_history, *m_fs);
    step = run.Run();
  }
  m_window.EndProgress();
  // A pattern that got as far as its walk is summed up, ended or not; one that could not start
  // (a tree that could not be opened, a busy destination) has nothing to sum up.
  if (step == Step::Stop) return step;
  if (step == Step::Continue) {
    m_window.AppendLog(kFrame + m_window.PatternRowText(row) + kEnd + DateTimes::GeneralText(DateTimes::Now()));
  }
  m_reporter.Summarize(step == Step::Abort);
  return step;
}

Step BackupRun::ReadPattern(int row, PatternSettings& pattern) {
  DRAVU_IniFile& store = Store();
  if (const QString refusal = StoredPathRefusal(store, SectionKeyOfRow(row)); !refusal.isEmpty()) {
    m_reporter.ShowWarning(refusal);
    return Step::Stop;
  }
  pattern.key = SectionKeyOfRow(row);
  pattern.from = store.GetBackupFrom(SectionKeyOfRow(row));
  if (const Step step = CheckFolderExists(pattern.from); step != Step::Continue) return step;
  pattern.to = store.GetBackupTo(SectionKeyOfRow(row));
  if (const DRAVU_IniFile::Drive drive = store.GetDrive(SectionKeyOfRow(row)); drive.Known()) {
    if (const Step step = FindDrive(drive, pattern.to); step != Step::Continue) return step;
  }
  if (const Step step = CheckFolderExists(pattern.to); step != Step::Continue) return step;
  // A scheduled pattern's drive is remembered at the first run that finds it; a failed write of
  // the settings only leaves it to the next run.
  if (!m_options.dryRun) (void)PatternDrive::Remember(store, SectionKeyOfRow(row));
  pattern.subFolder = store.GetNeedsSubFolder(SectionKeyOfRow(row));
  pattern.overWrite = store.GetNeedsOverWrite(SectionKeyOfRow(row));
  pattern.fileDelete = store.GetNeedsDelete(SectionKeyOfRow(row));
  if (CheckNesting(pattern) != Step::Continue) return Step::Stop;
  const DRAVU_IniFile::Pattern stored = store.GetPattern(SectionKeyOfRow(row));
  pattern.history = stored.historyFolder.text;
  pattern.historyDays = stored.historyDays;
  if (m_history->Check(pattern) != Step::Continue) return Step::Stop;
  pattern.exclude = ExcludeRules(stored.exclude);
  return Step::Continue;
}

QString BackupRun::SectionKeyOfRow(int row) const {
  // Read afresh each time: the window may have rebuilt its table while the run yielded. A row
  // without an entry reads as a pattern without settings.
  const std::optional<QStringList>& keys = m_window.SectionKeys();
  if (!keys || row < 0 || row >= keys->size()) return QString();
  return keys->at(row);
}

Step BackupRun::CheckFolderExists(const QString& path) {
  if (m_fs->FolderExists(path)) return Step::Continue;
  if (m_options.skipMissingFolders) {
    m_reporter.ShowWarning(path + kDoesNotExist + kSkippingPattern);
    return Step::Skip;
  }
  m_reporter.ShowWarning(path + kDoesNotExist);
  return Step::Stop;
}

Step BackupRun::FindDrive(const DRAVU_IniFile::Drive& drive, QString& to) {
  const PatternDrive::Location where = PatternDrive::Locate(drive, to, MountTable::Read());
  switch (where.kind) {
    case PatternDrive::Location::Kind::Unknown:
    case PatternDrive::Location::Kind::Here:
      return Step::Continue;
    case PatternDrive::Location::Kind::Elsewhere:
      m_window.AppendLog(kDriveElsewhere.arg(to, where.folder));
      to = where.folder;
      return Step::Continue;
    case PatternDrive::Location::Kind::Absent:
      break;
  }
  const QString name = PatternDrive::NameOf(drive);
  m_reporter.ShowNotice(m_fs->FolderExists(to) ? kOtherDriveAtDestination.arg(name, to)
                                               : kDriveNotConnected.arg(name, to));
  return Step::Wait;
}

void BackupRun::KeepState(int row, const QDateTime& start, Step step, qsizetype failuresBefore) {
  if (m_options.dryRun) return;
  RunState::Result result = RunState::Result::Completed;
  switch (step) {
    case Step::Continue:
      result = m_reporter.FailureCount() > failuresBefore ? RunState::Result::Failures : RunState::Result::Completed;
      break;
    case Step::Skip:
      result = RunState::Result::Skipped;
      break;
    case Step::Wait:
      result = RunState::Result::DriveAbsent;
      break;
    case Step::Stop:
    case Step::DeleteLimit:
      result = RunState::Result::Stopped;
      break;
    case Step::Abort:
      result = RunState::Result::Aborted;
      break;
  }
  RunState(Store().SettingsFilePath(), m_options.stateFolder)
      .SetLastRun(SectionKeyOfRow(row), start, result, m_options.scheduled);
}

Step BackupRun::CheckNesting(const PatternSettings& pattern) {
  if (!pattern.fileDelete && !pattern.subFolder) return Step::Continue;
  const QString from = RealFolderPath(pattern.from);
  const QString to = RealFolderPath(pattern.to);
  // The surplus phases would take the source's own files and folders for surplus.
  if (pattern.fileDelete && (from == to || LiesInside(from, to))) {
    m_reporter.ShowWarning(kSourceInsideDestination.arg(pattern.from, pattern.to));
    return Step::Stop;
  }
  // The copy would copy the destination into itself.
  if (pattern.subFolder && LiesInside(to, from)) {
    m_reporter.ShowWarning(kDestinationInsideSource.arg(pattern.from, pattern.to));
    return Step::Stop;
  }
  return Step::Continue;
}

DRAVU_IniFile& BackupRun::Store() {
  if (!m_store) {
    if (m_options.settingsFile.isEmpty()) {
      m_store.emplace();
    } else {
      m_store.emplace(m_options.settingsFile);
    }
  }
  return *m_store;
}

}  // namespace

RunResult RunBackup(BackupWindow& window, const RunOptions& options) {
  // The run talks to its window through the journal, so every run is kept, whichever window it has.
  RunJournal journal(options.journalFolder);
  JournaledWindow journaled(window, journal);
  BackupRun run(journaled, options);
  return run.Run();
}
