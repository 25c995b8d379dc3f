#include "BackupRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BackupRunImpl.h"
#include "Common.h"
#include "DateTime.h"
#include "NativeText.h"
#include "OrderedWork.h"
#include "RunJournal.h"
#include "RunTexts.h"
#include "StoredPathCheck.h"

using namespace RunTexts;

namespace RunPaths {

QString RealFolderPath(const QString& path) {
  if (char* resolved = ::realpath(NativeText::ToNative(path).constData(), nullptr)) {
    QString text = NativeText::FromNative(resolved, std::strlen(resolved));
    std::free(resolved);
    return text;
  }
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool LiesInside(const QString& inner, const QString& outer) {
  const QString prefix = Common::AddBackslash(outer);
  return inner.size() > prefix.size() && inner.startsWith(prefix);
}

}  // namespace RunPaths

using RunPaths::LiesInside;
using RunPaths::RealFolderPath;

RunResult RunBackup(BackupWindow& window, const RunOptions& options) {
  // The run talks to its window through the journal, so every run is kept, whichever window it has.
  RunJournal journal(options.journalFolder);
  JournaledWindow journaled(window, journal);
  BackupRun run(journaled, options);
  return run.Run();
}

RunResult BackupRun::Run() {
  // What a run moves into a history goes into a folder named after the run's start.
  m_runFolder =
      NativeText::ToNative(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss")))
          .toStdString();
  const int rows = m_window.PatternRowCount();
  bool anySelected = false;
  for (int row = 0; row < rows && !anySelected; ++row) anySelected = m_window.IsPatternRowSelected(row);
  if (!anySelected) {
    m_window.ShowMessage(kSelectPattern, m_window.Caption(), BackupWindow::Icon::Exclamation,
                         BackupWindow::Buttons::Ok);
    m_window.FocusPatternList();
    return Result(RunOutcome::NothingSelected);
  }

  for (int row = 0; row < rows; ++row) {
    if (!m_window.IsPatternRowSelected(row)) continue;
    switch (RunRow(row)) {
      case Step::Continue:
        break;
      case Step::Skip:
        ++m_skipped;
        break;
      case Step::Stop:
        return Result(RunOutcome::Stopped);
      case Step::Abort:
        return Result(RunOutcome::Aborted);
      case Step::DeleteLimit:
        return Result(RunOutcome::DeleteLimit);
    }
  }

  PruneHistories();
  m_fs.reset();
  // What was not backed up is said before the run calls itself complete.
  if (!m_unreadable.isEmpty()) m_window.ShowList(kUnreadableSummary, m_unreadable, m_window.Caption());
  if (!m_collisions.isEmpty()) m_window.ShowList(kCollisionSummary, m_collisions, m_window.Caption());
  m_window.ShowMessage(kCompleted, m_window.Caption(), BackupWindow::Icon::Information,
                       BackupWindow::Buttons::Ok);
  m_window.ShowStatus(QString());
  return Result(RunOutcome::Completed);
}

RunResult BackupRun::Result(RunOutcome outcome) const {
  RunResult result;
  result.outcome = outcome;
  result.failures = m_failures;
  result.unreadable = m_unreadable;
  result.collisions = m_collisions;
  result.skipped = m_skipped;
  return result;
}

BackupRun::Step BackupRun::RunRow(int row) {
  m_window.PatternStarting(row);
  m_window.AppendLog(kFrame + m_window.PatternRowText(row) + kStart +
                     DateTimes::GeneralText(DateTimes::Now()));

  DRAVU_IniFile& store = Store();
  if (const QString refusal = StoredPathRefusal(store, SectionKeyOfRow(row)); !refusal.isEmpty()) {
    ShowWarning(refusal);
    return Step::Stop;
  }
  Pattern pattern;
  pattern.from = store.GetBackupFrom(SectionKeyOfRow(row));
  if (const Step step = CheckFolderExists(pattern.from); step != Step::Continue) return step;
  pattern.to = store.GetBackupTo(SectionKeyOfRow(row));
  if (const Step step = CheckFolderExists(pattern.to); step != Step::Continue) return step;
  pattern.subFolder = store.GetNeedsSubFolder(SectionKeyOfRow(row));
  pattern.overWrite = store.GetNeedsOverWrite(SectionKeyOfRow(row));
  pattern.fileDelete = store.GetNeedsDelete(SectionKeyOfRow(row));
  if (CheckNesting(pattern) != Step::Continue) return Step::Stop;
  const DRAVU_IniFile::Pattern stored = store.GetPattern(SectionKeyOfRow(row));
  pattern.history = stored.historyFolder.text;
  pattern.historyDays = stored.historyDays;
  if (CheckHistory(pattern) != Step::Continue) return Step::Stop;
  pattern.exclude = ExcludeRules(stored.exclude);

  m_overWrite = pattern.overWrite;
  Step step = OpenTrees(pattern);
  if (step == Step::Continue) {
    step = OpenHistory(pattern);
    if (step != Step::Continue) CloseTrees();
  }
  if (step != Step::Continue) return step;
  WatchWrites();
  bool found = false;
  step = CopyPhase(pattern, found);
  if (step == Step::Continue && found) step = CleanupPhases(pattern);
  if (step == Step::Continue) step = SyncChanges();
  CloseTrees();
  if (step != Step::Continue) return step;

  m_window.AppendLog(kFrame + m_window.PatternRowText(row) + kEnd + DateTimes::GeneralText(DateTimes::Now()));
  return Step::Continue;
}

QString BackupRun::SectionKeyOfRow(int row) const {
  // Read afresh each time: the window may have rebuilt its table while the run yielded. A row
  // without an entry reads as a pattern without settings.
  const std::optional<QStringList>& keys = m_window.SectionKeys();
  if (!keys || row < 0 || row >= keys->size()) return QString();
  return keys->at(row);
}

BackupRun::Step BackupRun::CheckFolderExists(const QString& path) {
  if (FileSystem().FolderExists(path)) return Step::Continue;
  if (m_options.skipMissingFolders) {
    ShowWarning(path + kDoesNotExist + kSkippingPattern);
    return Step::Skip;
  }
  ShowWarning(path + kDoesNotExist);
  return Step::Stop;
}

BackupRun::Step BackupRun::CheckNesting(const Pattern& pattern) {
  if (!pattern.fileDelete && !pattern.subFolder) return Step::Continue;
  const QString from = RealFolderPath(pattern.from);
  const QString to = RealFolderPath(pattern.to);
  // The surplus phases would take the source's own files and folders for surplus.
  if (pattern.fileDelete && (from == to || LiesInside(from, to))) {
    ShowWarning(kSourceInsideDestination.arg(pattern.from, pattern.to));
    return Step::Stop;
  }
  // The copy would copy the destination into itself.
  if (pattern.subFolder && LiesInside(to, from)) {
    ShowWarning(kDestinationInsideSource.arg(pattern.from, pattern.to));
    return Step::Stop;
  }
  return Step::Continue;
}

BackupRun::Step BackupRun::OpenTrees(const Pattern& pattern) {
  DRAVU_FileSystem& fs = FileSystem();
  for (auto [tree, path] : {std::pair{&m_sourceTree, &pattern.from}, std::pair{&m_destTree, &pattern.to}}) {
    if (!fs.OpenTree(*tree, *path)) {
      CloseTrees();
      ShowWarning(kCannotOpenFolder.arg(*path, fs.ErrDescription()));
      return Step::Stop;
    }
  }
  // One run at a time changes a destination; a preview only reads it, beside other previews.
  if (m_destTree.Lock(!m_options.dryRun) == FolderTree::LockResult::Busy) {
    CloseTrees();
    ShowWarning(kDestinationBusy.arg(pattern.to));
    return Step::Stop;
  }
  // The threads that read and copy ahead, as many as the descriptors they hold leave room for.
  m_threads = DescriptorBudget::Process().Threads(Jobs(), m_threadShare);
  return Step::Continue;
}

void BackupRun::CloseTrees() {
  // The sync's descriptors share the trees' open files, and the destination's lock with them.
  m_written = DiskSync();
  m_sourceTree.Close();
  m_destTree.Close();
  m_historyTree.Close();
  m_historyOn = false;
  m_plan = MirrorPlan();
  m_threads = 1;
  m_threadShare.Reset();
  m_openFolders = DRAVU_FileSystem::OpenFolders();
}

BackupRun::Step BackupRun::CopyPhase(Pattern& pattern, bool& found) {
  m_window.ShowStatus(kReadingSource);
  m_window.FlushScreen();
  WalkOptions walk;
  walk.subFolder = pattern.subFolder;
  walk.overWrite = pattern.overWrite;
  walk.fileDelete = pattern.fileDelete;
  walk.dryRun = m_options.dryRun;
  walk.exclude = &pattern.exclude;
  walk.keptPath = pattern.historyInDestination;
  walk.threads = m_threads;
  if (!BuildMirrorPlan(m_sourceTree, m_destTree, walk, m_plan, [this] { return !StopNow(); })) return Step::Abort;
  for (const QString& folder : m_plan.unreadable) SourceUnreadable(pattern, folder);
  DestinationUnreadable(m_plan.destinationUnreadable);
  if (const Step limit = CheckMovesAgainstLimit(pattern); limit != Step::Continue) return limit;
  found = m_plan.sourceFiles > 0;
  if (!found) return Step::Continue;

  const QString totalSuffix = QLatin1Char('/') + QString::number(m_plan.sourceFiles);
  m_window.ShowStatus(QStringLiteral("0") + totalSuffix);
  // A preview copies nothing, so there is nothing to do ahead.
  const int workers = m_options.dryRun ? 1 : m_threads;
  const Step step = workers > 1 ? ParallelCopies(totalSuffix, workers) : SerialCopies(totalSuffix);
  m_openFolders = DRAVU_FileSystem::OpenFolders();
  return step;
}

bool BackupRun::AdvanceCounter(std::uint64_t& counter, std::uint64_t ordinal, const QString& totalSuffix) {
  for (const std::uint64_t last = std::min(ordinal, m_plan.sourceFiles); counter < last;) {
    ++counter;
    m_window.ProcessPendingEvents();
    if (m_window.StopRequested()) return false;
    m_window.ShowStatus(QString::number(counter) + totalSuffix);
  }
  return true;
}

BackupRun::Step BackupRun::SerialCopies(const QString& totalSuffix) {
  // Each item is carried out at the counter of its source file; what follows the last file (a
  // folder renamed after it) comes once the counter has reached the last file.
  std::uint64_t counter = 0;
  for (const MirrorPlan::Item& item : m_plan.copies) {
    if (!AdvanceCounter(counter, item.ordinal, totalSuffix)) return Step::Abort;
    const Step step = CarryOut(item);
    if (step != Step::Continue) return step;
  }
  return AdvanceCounter(counter, m_plan.sourceFiles, totalSuffix) ? Step::Continue : Step::Abort;
}

namespace {

// Copies made ahead of their turn, at most, for each worker: the workers go on copying later
// files while a large one is being copied, so the more may wait, the less the run's thread waits
// for the large one. Each holds descriptors, counted against the process's budget: where that has
// no room, a copy is made in its turn instead.
constexpr std::size_t kAheadPerWorker = 48;

}  // namespace

BackupRun::Step BackupRun::ParallelCopies(const QString& totalSuffix, int workers) {
  // The workers make each file's copy ahead of its turn as an unnamed file of its folder, which
  // nobody sees. The run's thread takes the items in plan order, as SerialCopies does: it logs
  // each in its turn, names its copy, asks about a failed one and makes itself what must be made
  // in order (renames, a replaced version moved to the history, names checked for letter case).
  // So the log, the questions and what is on disk come in plan order: a failure's question comes
  // before any line of a later file, and after a No or a stop the copies made ahead go unnamed,
  // leaving nothing of a later file behind.
  const std::vector<MirrorPlan::Item>& copies = m_plan.copies;
  std::uint64_t counter = 0;
  Step step = Step::Continue;

  OrderedWork<DRAVU_FileSystem::PreparedCopy> work(
      workers, static_cast<std::size_t>(workers) * kAheadPerWorker,
      [&](std::size_t ordinal, DRAVU_FileSystem::PreparedCopy& ahead) {
        const MirrorPlan::Item& item = copies[ordinal];
        if (!AdvanceCounter(counter, item.ordinal, totalSuffix)) {
          step = Step::Abort;
          return false;
        }
        step = CarryOut(item, &ahead);
        return step == Step::Continue;
      },
      nullptr);
  m_holdCopies = [&work](bool hold) { hold ? work.Hold() : work.Resume(); };
  const FolderTree& source = m_sourceTree;
  const FolderTree& destination = m_destTree;
  for (const MirrorPlan::Item& item : copies) {
    const bool copiesFile =
        (item.action == MirrorPlan::Action::Add || item.action == MirrorPlan::Action::Update) &&
        !item.foldCheck;
    const bool replaces = item.action == MirrorPlan::Action::Update;
    const std::string_view folder = m_plan.folders[item.folder];
    const std::string_view madeIn = m_plan.folders[m_plan.existingDestination[item.folder]];
    const std::string_view name = m_plan.NameOf(item);
    const bool queued = work.Submit([copiesFile, replaces, folder, madeIn, name, &source, &destination] {
      DRAVU_FileSystem::PreparedCopy ahead;
      if (copiesFile) {
        (void)DRAVU_FileSystem::PrepareCopy(source, folder, name, destination, madeIn, ahead, replaces);
      }
      return ahead;
    });
    if (!queued) break;
  }
  work.Finish();
  m_holdCopies = nullptr;
  if (step != Step::Continue) return step;
  return AdvanceCounter(counter, m_plan.sourceFiles, totalSuffix) ? Step::Continue : Step::Abort;
}

BackupRun::Step BackupRun::CarryOut(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead) {
  DRAVU_FileSystem& fs = FileSystem();
  const std::string_view folder = m_plan.folders[item.folder];
  const std::string_view name = m_plan.NameOf(item);
  const std::string_view other = m_plan.Name(item.other, item.otherLength);
  const QString path = m_plan.LogPath(item.folder, name);
  switch (item.action) {
    case MirrorPlan::Action::Rename:
      m_window.AppendLog(kRenamed + m_plan.LogPath(item.folder, other) + kRenamedTo + path);
      if (m_options.dryRun || fs.RenameIn(m_destTree, folder, other, name)) return Step::Continue;
      return AskToContinue(kCopyFailed) ? Step::Continue : Step::Abort;
    case MirrorPlan::Action::Collision:
      ReportCollision(path, m_plan.LogPath(item.folder, other));
      return Step::Continue;
    case MirrorPlan::Action::Add:
      break;
    case MirrorPlan::Action::Update:
      return UpdateFile(item, path, ahead);
  }
  // A name that differs from another source name in letter case alone, which the destination
  // already holds under that other spelling: copying would replace the other file.
  if (item.foldCheck && !m_options.dryRun && fs.SameEntryIn(m_destTree, folder, name, other)) {
    ReportCollision(path, m_plan.LogPath(item.folder, other));
    return Step::Continue;
  }
  return AddFile(item, path, ahead);
}

BackupRun::Step BackupRun::AddFile(const MirrorPlan::Item& item, const QString& path,
                                   DRAVU_FileSystem::PreparedCopy* ahead) {
  DRAVU_FileSystem::CopyResult copied;
  if (!m_options.dryRun && ahead != nullptr && ahead->Valid()) {
    // Made already: named first, so that a name taken meanwhile is logged as what it becomes.
    copied = CopyNow(item, ahead, filecopy::Naming::NeverReplace);
    if (copied == DRAVU_FileSystem::CopyResult::Exists) return TakenMeanwhile(item, path, false);
    m_window.AppendLog(kAdded + path);
  } else {
    // Made now: the line first, so that the screen shows what takes the time.
    m_window.AppendLog(kAdded + path);
    if (m_options.dryRun) return Step::Continue;
    copied = CopyNow(item, nullptr, filecopy::Naming::NeverReplace);
    if (copied == DRAVU_FileSystem::CopyResult::Exists) return TakenMeanwhile(item, path, true);
  }
  return CopyOutcome(copied, path);
}

BackupRun::Step BackupRun::UpdateFile(const MirrorPlan::Item& item, const QString& path,
                                      DRAVU_FileSystem::PreparedCopy* ahead) {
  filecopy::Naming naming = filecopy::Naming::Replace;
  if (HistoryOn()) {
    // The version replaced goes into the history first; where it cannot, it stays and the copy
    // waits for another run. Its name is then free, and the copy takes only a free name.
    bool moved = false;
    const Step step = MoveToHistory(m_plan.folders[item.folder], m_plan.NameOf(item), kMovedToHistory + path, moved);
    if (step != Step::Continue || !moved) return step;
    naming = filecopy::Naming::NeverReplace;
  }
  m_window.AppendLog(kUpdated + path);
  if (m_options.dryRun) return Step::Continue;
  return CopyOutcome(CopyNow(item, ahead, naming), path);
}

BackupRun::Step BackupRun::TakenMeanwhile(const MirrorPlan::Item& item, const QString& path, bool logged) {
  if (!m_overWrite) {
    if (!logged) m_window.AppendLog(kAdded + path);
    return AskToContinue(kCopyFailed) ? Step::Continue : Step::Abort;
  }
  return UpdateFile(item, path, nullptr);
}

DRAVU_FileSystem::CopyResult BackupRun::CopyNow(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead,
                                                filecopy::Naming naming) {
  DRAVU_FileSystem& fs = FileSystem();
  const std::string_view folder = m_plan.folders[item.folder];
  const std::string_view name = m_plan.NameOf(item);
  if (ahead != nullptr && ahead->Valid()) {
    return fs.PlacePrepared(*ahead, m_sourceTree, folder, name, m_destTree, naming, &m_openFolders);
  }
  if (item.large) m_window.FlushScreen();
  return fs.CopyBetween(m_sourceTree, folder, name, m_destTree, naming, &m_openFolders);
}

BackupRun::Step BackupRun::CopyOutcome(DRAVU_FileSystem::CopyResult result, const QString& path) {
  switch (result) {
    case DRAVU_FileSystem::CopyResult::Copied:
      return Step::Continue;
    case DRAVU_FileSystem::CopyResult::SourceGone:
      m_window.AppendLog(kSourceGone + path);
      return Step::Continue;
    case DRAVU_FileSystem::CopyResult::Exists:
    case DRAVU_FileSystem::CopyResult::Failed:
      break;
  }
  return AskToContinue(kCopyFailed) ? Step::Continue : Step::Abort;
}

void BackupRun::DestinationUnreadable(const QStringList& folders) {
  for (const QString& folder : folders) {
    m_window.AppendLog(kUnreadableFolder + folder);
    if (!m_unreadable.contains(folder)) m_unreadable.append(folder);
  }
}

void BackupRun::ReportCollision(const QString& path, const QString& other) {
  m_window.AppendLog(kCollision.arg(path, other));
  m_collisions.append(path);
}

int BackupRun::Jobs() const {
  constexpr int kDefaultMost = 8;
  if (m_options.jobs > 0) return m_options.jobs;
  return std::clamp(QThread::idealThreadCount(), 1, kDefaultMost);
}

bool BackupRun::StopNow() {
  m_window.KeepResponsive();
  return m_window.StopRequested();
}

bool BackupRun::AskToContinue(const QString& sentence) { return AskToContinue(sentence, FileSystem().ErrDescription()); }

bool BackupRun::AskToContinue(const QString& sentence, const QString& failure) {
  const QString text = sentence + QChar(u'\r') + failure;
  // No further copy starts while the question is open: after No, nothing later is changed.
  if (m_holdCopies) m_holdCopies(true);
  const BackupWindow::Answer answer =
      m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Stop, BackupWindow::Buttons::YesNo);
  if (m_holdCopies && answer == BackupWindow::Answer::Yes) m_holdCopies(false);
  if (answer != BackupWindow::Answer::Yes) return false;
  ++m_failures;
  return true;
}

void BackupRun::ShowWarning(const QString& text) {
  m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Exclamation, BackupWindow::Buttons::Ok);
}

DRAVU_FileSystem& BackupRun::FileSystem() {
  if (!m_fs) m_fs.emplace();
  return *m_fs;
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
