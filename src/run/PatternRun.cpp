#include "PatternRun.h"

#include <QThread>
#include <algorithm>
#include <utility>

#include "CleanupPhases.h"
#include "CopyPhase.h"
#include "RunHistory.h"
#include "RunReporter.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

bool AnyChange(const std::vector<MirrorPlan::Item>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const MirrorPlan::Item& item) { return item.action != MirrorPlan::Action::Collision; });
}

long long Updates(const MirrorPlan& plan) {
  long long updates = 0;
  for (const std::vector<MirrorPlan::Item>* items : {&plan.copies, &plan.deferred}) {
    updates += std::count_if(items->begin(), items->end(),
                             [](const MirrorPlan::Item& item) { return item.action == MirrorPlan::Action::Update; });
  }
  return updates;
}

}  // namespace

PatternRun::PatternRun(const RunOptions& options, PatternSettings& pattern, RunReporter& reporter,
                       RunHistory& history, DRAVU_FileSystem& fs)
    : m_options(options), m_pattern(pattern), m_reporter(reporter), m_history(history), m_fs(fs) {}

PatternRun::~PatternRun() {
  // The sync's descriptors share the trees' open files, and the destination's lock with them.
  m_written = DiskSync();
  m_source.Close();
  m_destination.Close();
  m_history.Close();
}

Step PatternRun::Run() {
  if (const Step step = OpenTrees(); step != Step::Continue) return step;
  if (const Step step = m_history.Open(m_pattern, m_written); step != Step::Continue) return step;
  WatchWrites();
  PatternContext context{m_options, m_pattern, m_reporter, m_history, m_fs,
                         m_source,  m_destination, m_plan, m_written, m_threads};
  // The documented order: the walk, the copies, the surplus files and folders, the copies that
  // waited for them, the folder times; then the sync of what changed. With a history the
  // deletion guard counts the moves of replaced files too and speaks before anything is copied;
  // without one it speaks before the deletions.
  if (const Step step = Walk(); step != Step::Continue) return step;
  if (const Step step = ConfirmMassDeletion(); step != Step::Continue) return step;
  if (m_history.On()) {
    if (const Step step = CheckDeletionLimit(); step != Step::Continue) return step;
  }
  if (m_plan.sourceFiles > 0) {
    CopyPhase copies(context);
    CleanupPhases cleanup(context);
    if (const Step step = copies.Copies(); step != Step::Continue) return step;
    if (m_pattern.fileDelete && m_pattern.sourceReadable) {
      if (!m_history.On()) {
        if (const Step step = CheckDeletionLimit(); step != Step::Continue) return step;
      }
      if (const Step step = cleanup.SurplusFiles(); step != Step::Continue) return step;
      if (m_pattern.sourceReadable) {
        if (const Step step = cleanup.SurplusFolders(); step != Step::Continue) return step;
      }
    }
    if (const Step step = copies.DeferredCopies(); step != Step::Continue) return step;
    if (m_pattern.subFolder) {
      if (const Step step = cleanup.FolderTimes(); step != Step::Continue) return step;
    }
  }
  return SyncChanges();
}

Step PatternRun::OpenTrees() {
  for (auto [tree, path] : {std::pair{&m_source, &m_pattern.from}, std::pair{&m_destination, &m_pattern.to}}) {
    if (!m_fs.OpenTree(*tree, *path)) {
      m_source.Close();
      m_destination.Close();
      m_reporter.ShowWarning(kCannotOpenFolder.arg(*path, m_fs.ErrDescription()));
      return Step::Stop;
    }
  }
  // One run at a time changes a destination; a preview only reads it, beside other previews.
  if (m_destination.Lock(!m_options.dryRun) == FolderTree::LockResult::Busy) {
    m_source.Close();
    m_destination.Close();
    m_reporter.ShowWarning(kDestinationBusy.arg(m_pattern.to));
    return Step::Stop;
  }
  // The threads that read and copy ahead, as many as the descriptors they hold leave room for.
  m_threads = DescriptorBudget::Process().Threads(Jobs(), m_threadShare);
  return Step::Continue;
}

Step PatternRun::Walk() {
  BackupWindow& window = m_reporter.Window();
  m_reporter.ShowStatus(kReadingSource);
  window.FlushScreen();
  WalkOptions walk;
  walk.subFolder = m_pattern.subFolder;
  walk.overWrite = m_pattern.overWrite;
  walk.fileDelete = m_pattern.fileDelete;
  walk.dryRun = m_options.dryRun;
  walk.exclude = &m_pattern.exclude;
  walk.keptPath = m_pattern.historyInDestination;
  walk.threads = m_threads;
  if (!BuildMirrorPlan(m_source, m_destination, walk, m_plan, [this] { return !m_reporter.StopNow(); })) {
    return Step::Abort;
  }
  for (const QString& folder : m_plan.unreadable) {
    m_reporter.Unreadable(folder);
    m_pattern.sourceReadable = false;
  }
  for (const QString& folder : m_plan.destinationUnreadable) m_reporter.Unreadable(folder);
  return Step::Continue;
}

Step PatternRun::ConfirmMassDeletion() {
  if (!m_options.confirmMassDeletion || m_options.dryRun) return Step::Continue;
  // The surplus phases run only when the source has files and could be read.
  if (!m_pattern.fileDelete || !m_pattern.sourceReadable || m_plan.sourceFiles == 0) return Step::Continue;
  const long long files = static_cast<long long>(m_plan.surplusFiles.size()) + m_plan.filesInSurplusFolders;
  const auto seen = static_cast<long long>(m_plan.destinationFiles);
  if (files < RunOptions::kMassDeletionFiles || files * 2 <= seen) return Step::Continue;
  return m_reporter.ConfirmDeletion(kMassDeletionQuestion.arg(m_pattern.to, QString::number(seen),
                                                              QString::number(files)))
             ? Step::Continue
             : Step::Abort;
}

Step PatternRun::CheckDeletionLimit() {
  if (!m_options.maxDelete) return Step::Continue;
  const bool deletes = m_pattern.fileDelete && m_pattern.sourceReadable;
  const long long files =
      (m_history.On() ? Updates(m_plan) : 0) +
      (deletes ? static_cast<long long>(m_plan.surplusFiles.size()) + m_plan.filesInSurplusFolders : 0);
  const long long folders = deletes ? static_cast<long long>(m_plan.surplusFolders.size()) : 0;
  if (files + folders <= *m_options.maxDelete) return Step::Continue;
  m_reporter.ShowWarning(kDeleteLimitExceeded.arg(QString::number(files + folders), QString::number(files),
                                                  QString::number(folders), QString::number(*m_options.maxDelete),
                                                  m_pattern.to));
  return Step::DeleteLimit;
}

void PatternRun::WatchWrites() {
  // A preview changes nothing: with nothing watched, nothing is marked or synced.
  if (m_options.dryRun) return;
  m_written.Watch(m_destination);
  if (!m_history.Tree().IsOpen()) return;
  m_written.Watch(m_history.Tree());
  if (m_history.Made()) m_written.MarkChanged(m_history.Tree());
}

Step PatternRun::SyncChanges() {
  // The copies and renames are made on the workers too, so what the plan holds marks the
  // destination; each other change marked it as it was set about.
  if (AnyChange(m_plan.copies) || AnyChange(m_plan.deferred) || m_plan.removedLeftovers > 0) {
    m_written.MarkChanged(m_destination);
  }
  return m_reporter.SyncToDisk(m_written) ? Step::Continue : Step::Abort;
}

int PatternRun::Jobs() const {
  constexpr int kDefaultMost = 8;
  if (m_options.jobs > 0) return m_options.jobs;
  return std::clamp(QThread::idealThreadCount(), 1, kDefaultMost);
}
