#include "CopyPhase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <unordered_set>

#include "FailureText.h"
#include "FileCopy.h"
#include "OrderedWork.h"
#include "RunHistory.h"
#include "RunReporter.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

// Copies made ahead of their turn, at most, for each worker: the workers go on copying later
// files while a large one is being copied, so the more may wait, the less the run's thread waits
// for the large one. Each holds descriptors, counted against the process's budget: where that has
// no room, a copy is made in its turn instead.
constexpr std::size_t kAheadPerWorker = 48;
// How often the run's thread, waiting for a copy a worker is making (a large file), looks at its
// window: for a stop, and to show how far the copies have come.
constexpr std::chrono::milliseconds kWaitingLooks{100};

// The folders each worker holds from one copy to the next. The workers are the phase's own
// (OrderedWork's threads end with it), so what they hold is let go of when the phase ends.
thread_local DRAVU_FileSystem::AheadFolders t_aheadFolders;
// The destination folder a worker last found or made for a copy made ahead.
thread_local std::string t_folderAhead;

}  // namespace

Step CopyPhase::Copies() {
  const MirrorPlan& plan = m_context.plan;
  m_totalSuffix = QLatin1Char('/') + QString::number(plan.sourceFiles);
  m_counter = 0;
  BackupWindow& window = m_context.reporter.Window();
  m_context.reporter.ShowStatus(QStringLiteral("0") + m_totalSuffix);
  m_meter.emplace(window, plan.filesToCopy, plan.bytesToCopy);
  // What the run's thread copies itself shows how far it has come while a large file is copied,
  // and keeps the window responsive meanwhile (a file that takes longer than a look's period).
  m_sinceYield.start();
  const filecopy::CopyProgress progress(m_meter->Written(), [this, &window] {
    if (m_sinceYield.elapsed() < kWaitingLooks.count()) return;
    window.ProcessPendingEvents();
    m_sinceYield.start();
    m_meter->Show();
  });
  // A preview copies nothing, so there is nothing to do ahead.
  const int workers = m_context.options.dryRun ? 1 : m_context.threads;
  const Step step = workers > 1 ? ParallelCopies(workers) : SerialCopies();
  m_openFolders = DRAVU_FileSystem::OpenFolders();
  // The hidden names the copies kept are gone before the folders are given their times.
  m_context.fs.SettleRemovals();
  RemoveFoldersNotReached();
  return step;
}

Step CopyPhase::DeferredCopies() {
  Step step = Step::Continue;
  std::optional<filecopy::CopyProgress> progress;
  if (m_meter) progress.emplace(m_meter->Written(), [this] { m_meter->Show(); });
  for (const MirrorPlan::Item& item : m_context.plan.deferred) {
    if (m_context.reporter.StopNow()) {
      step = Step::Abort;
      break;
    }
    step = CarryOut(item);
    if (step != Step::Continue) break;
  }
  m_openFolders = DRAVU_FileSystem::OpenFolders();
  return step;
}

bool CopyPhase::AdvanceCounter(std::uint64_t ordinal) {
  BackupWindow& window = m_context.reporter.Window();
  for (const std::uint64_t last = std::min(ordinal, m_context.plan.sourceFiles); m_counter < last;) {
    ++m_counter;
    window.ProcessPendingEvents();
    m_sinceYield.start();
    if (window.StopRequested()) return false;
    m_context.reporter.ShowStatus(QString::number(m_counter) + m_totalSuffix);
  }
  return true;
}

Step CopyPhase::SerialCopies() {
  // Each item is carried out at the counter of its source file; what follows the last file (a
  // folder renamed after it) comes once the counter has reached the last file.
  for (const MirrorPlan::Item& item : m_context.plan.copies) {
    if (!AdvanceCounter(item.ordinal)) return Step::Abort;
    const Step step = CarryOut(item);
    if (step != Step::Continue) return step;
  }
  return AdvanceCounter(m_context.plan.sourceFiles) ? Step::Continue : Step::Abort;
}

Step CopyPhase::ParallelCopies(int workers) {
  // The workers make each file's copy ahead of its turn as an unnamed file of its folder, which
  // nobody sees (a hidden named file, closed, where the destination has no unnamed files: on a
  // network mount each of its round trips waits on a worker, many at once). The run's thread
  // takes the items in plan order, as SerialCopies does: it logs each in its turn, names its
  // copy, asks about a failed one and makes itself what must be made in order (renames, a
  // replaced version moved to the history, names checked for letter case).
  // So the log, the questions and what is on disk come in plan order: a failure's question comes
  // before any line of a later file, and after a No or a stop the copies made ahead go unnamed,
  // leaving nothing of a later file behind (a hidden one made ahead is removed when dropped).
  const MirrorPlan& plan = m_context.plan;
  const std::vector<MirrorPlan::Item>& copies = plan.copies;
  Step step = Step::Continue;

  OrderedWork<DRAVU_FileSystem::PreparedCopy> work(
      workers, static_cast<std::size_t>(workers) * kAheadPerWorker,
      [&](std::size_t ordinal, DRAVU_FileSystem::PreparedCopy& ahead) {
        const MirrorPlan::Item& item = copies[ordinal];
        if (!AdvanceCounter(item.ordinal)) {
          step = Step::Abort;
          return false;
        }
        m_reached = ordinal + 1;
        step = CarryOut(item, &ahead);
        return step == Step::Continue;
      },
      nullptr);
  BackupWindow& window = m_context.reporter.Window();
  work.WhileWaiting(kWaitingLooks, [&] {
    window.ProcessPendingEvents();
    m_meter->Show();
    // A stop ends the copies where they are: the copy being waited for is not named.
    if (window.StopRequested()) {
      step = Step::Abort;
      work.RequestStop();
    }
  });
  m_context.reporter.HoldWhileAsking([&work](bool hold) { hold ? work.Hold() : work.Resume(); });
  const FolderTree& source = m_context.source;
  const FolderTree& destination = m_context.destination;
  // A hidden named copy is made in a folder by its name: where the plan renames entries (letter
  // case on a destination that ignores it), one made ahead could be caught by the rename of its
  // folder (a FUSE file system that works by paths then loses it), so those copies are made in
  // their turn, and no folder is made ahead.
  const bool named = std::none_of(copies.begin(), copies.end(), [](const MirrorPlan::Item& item) {
    return item.action == MirrorPlan::Action::Rename;
  });
  // Whether the copies made ahead are unnamed files or hidden named ones is known before the first.
  DRAVU_FileSystem::LearnUnnamedFiles(destination);
  std::atomic<std::uint64_t>& written = m_meter->Written();
  for (const MirrorPlan::Item& item : copies) {
    const bool copiesFile = (item.action == MirrorPlan::Action::Add || item.action == MirrorPlan::Action::Update) &&
                            !item.foldCheck && !item.folderInPlace;
    const std::string_view folder = plan.folders[item.folder];
    const std::string_view existing = plan.folders[plan.existingDestination[item.folder]];
    const std::string_view name = plan.NameOf(item);
    const bool queued =
        work.Submit([this, copiesFile, folder, existing, name, named, &source, &destination, &written] {
          DRAVU_FileSystem::PreparedCopy ahead;
          if (copiesFile) {
            const filecopy::CopyProgress progress(written);
            (void)DRAVU_FileSystem::PrepareCopy(source, folder, name, destination, existing, ahead,
                                                &t_aheadFolders, named,
                                                [&] { return FolderForCopyAhead(folder, existing, named); });
          }
          return ahead;
        });
    if (!queued) break;
  }
  work.Finish();
  m_context.reporter.HoldWhileAsking(nullptr);
  if (step != Step::Continue) return step;
  return AdvanceCounter(plan.sourceFiles) ? Step::Continue : Step::Abort;
}

Step CopyPhase::CarryOut(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead) {
  const MirrorPlan& plan = m_context.plan;
  DRAVU_FileSystem& fs = m_context.fs;
  const std::string_view folder = plan.folders[item.folder];
  const std::string_view name = plan.NameOf(item);
  const std::string_view other = plan.Name(item.other, item.otherLength);
  const QString path = plan.LogPath(item.folder, name);
  switch (item.action) {
    case MirrorPlan::Action::Rename:
      if (m_context.options.dryRun) {
        m_context.reporter.Window().AppendLog(kRenamed + plan.LogPath(item.folder, other) + kRenamedTo + path);
        return Step::Continue;
      }
      // The record names each change before it is made (RunHistory); the log's line comes once it
      // is made: a rename that fails is said by its failure's line alone.
      if (const Step step = m_context.history.NoteRenamed(folder, other, name); step != Step::Continue) {
        return step;
      }
      if (fs.RenameIn(m_context.destination, folder, other, name)) {
        m_context.reporter.Window().AppendLog(kRenamed + plan.LogPath(item.folder, other) + kRenamedTo + path);
        return Step::Continue;
      }
      return m_context.reporter.AskToContinue(RunReporter::Failure::Rename, kCopyFailed, fs.ErrDescription(), path)
                 ? Step::Continue
                 : Step::Abort;
    case MirrorPlan::Action::Collision:
      m_context.reporter.Collision(path, plan.LogPath(item.folder, other));
      return Step::Continue;
    case MirrorPlan::Action::Add:
    case MirrorPlan::Action::Update:
      break;
  }
  const Step step = CopyFile(item, path, ahead);
  if (m_meter) m_meter->Done(item.size);
  return step;
}

Step CopyPhase::CopyFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead) {
  const MirrorPlan& plan = m_context.plan;
  const std::string_view folder = plan.folders[item.folder];
  const std::string_view name = plan.NameOf(item);
  const std::string_view other = plan.Name(item.other, item.otherLength);
  // A file below a destination folder that could not be made is not tried: that was asked about.
  if (BelowFailedFolder(folder)) {
    m_context.reporter.NotDone(RunReporter::Failure::Copy, path);
    return Step::Continue;
  }
  if (item.action == MirrorPlan::Action::Update) return UpdateFile(item, path, ahead);
  // A name that differs from another source name in letter case alone, which the destination
  // already holds under that other spelling: copying would replace the other file.
  if (item.foldCheck && !m_context.options.dryRun &&
      m_context.fs.SameEntryIn(m_context.destination, folder, name, other)) {
    m_context.reporter.Collision(path, plan.LogPath(item.folder, other));
    return Step::Continue;
  }
  return AddFile(item, path, ahead);
}

Step CopyPhase::AddFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead) {
  if (m_context.options.dryRun) {
    m_context.reporter.Window().AppendLog(kAdded + path);
    m_context.reporter.Copied(item.size);  // what a run would copy
    return Step::Continue;
  }
  // A folder the destination keeps in the file's place: a copy tried there would change nothing
  // but the time of the folder that holds it.
  if (item.folderInPlace && FolderInPlace(item)) return CopyOntoFolder(item, path);
  // The record names the add before the copy is made (RunHistory). The log's line comes once the
  // copy is named, so that a name taken meanwhile is logged as what the copy becomes, and a copy
  // that fails only by its failure's line.
  if (const Step step = m_context.history.NoteAdded(m_context.plan, item); step != Step::Continue) return step;
  const DRAVU_FileSystem::CopyResult copied = CopyNow(item, ahead, filecopy::Naming::NeverReplace);
  if (copied == DRAVU_FileSystem::CopyResult::Exists) return TakenMeanwhile(item, path);
  Logged(copied, kAdded + path);
  return CopyOutcome(copied, item, path);
}

Step CopyPhase::UpdateFile(const MirrorPlan::Item& item, const QString& path, DRAVU_FileSystem::PreparedCopy* ahead) {
  filecopy::Naming naming = filecopy::Naming::Replace;
  RunHistory& history = m_context.history;
  if (history.On()) {
    // The version replaced goes into the history first; where it cannot, it stays and the copy
    // waits for another run. Its name is then free, and the copy takes only a free name.
    bool moved = false;
    const Step step = history.Move(m_context.destination, m_context.written, m_context.plan.folders[item.folder],
                                   m_context.plan.NameOf(item), kMovedToHistory + path, moved);
    if (step != Step::Continue || !moved) return step;
    naming = filecopy::Naming::NeverReplace;
  }
  if (m_context.options.dryRun) {
    m_context.reporter.Window().AppendLog(kUpdated + path);
    m_context.reporter.Copied(item.size);  // what a run would copy
    return Step::Continue;
  }
  const DRAVU_FileSystem::CopyResult copied = CopyNow(item, ahead, naming);
  Logged(copied, kUpdated + path);
  return CopyOutcome(copied, item, path);
}

Step CopyPhase::TakenMeanwhile(const MirrorPlan::Item& item, const QString& path) {
  // A folder there is never replaced: the add fails as it is, as with OverWrite off.
  if (FolderInPlace(item)) return CopyOntoFolder(item, path);
  if (!m_context.pattern.overWrite) return AskAboutCopy(item, path) ? Step::Continue : Step::Abort;
  return UpdateFile(item, path, nullptr);
}

bool CopyPhase::FolderInPlace(const MirrorPlan::Item& item) const {
  FolderListing::Kind kind = FolderListing::Kind::Other;
  return m_context.fs.TestEntryIn(m_context.destination, m_context.plan.folders[item.folder],
                                  m_context.plan.NameOf(item), &kind) == DRAVU_FileSystem::PathState::Exists &&
         kind == FolderListing::Kind::Folder;
}

Step CopyPhase::CopyOntoFolder(const MirrorPlan::Item& item, const QString& path) {
  const std::string relative = FolderTree::Join(m_context.plan.folders[item.folder], m_context.plan.NameOf(item));
  return AskAboutCopy(item, path, ErrorText(EISDIR, m_context.destination.FullPath(relative))) ? Step::Continue
                                                                                                 : Step::Abort;
}

void CopyPhase::Logged(DRAVU_FileSystem::CopyResult result, const QString& line) {
  // A source gone meanwhile is said on the line after: what the item was, then why nothing came of it.
  if (result == DRAVU_FileSystem::CopyResult::Copied || result == DRAVU_FileSystem::CopyResult::SourceGone) {
    m_context.reporter.Window().AppendLog(line);
  }
}

DRAVU_FileSystem::CopyResult CopyPhase::CopyNow(const MirrorPlan::Item& item, DRAVU_FileSystem::PreparedCopy* ahead,
                                                filecopy::Naming naming) {
  DRAVU_FileSystem& fs = m_context.fs;
  const std::string_view folder = m_context.plan.folders[item.folder];
  const std::string_view name = m_context.plan.NameOf(item);
  if (ahead != nullptr && ahead->Valid()) {
    return fs.PlacePrepared(*ahead, m_context.source, folder, name, m_context.destination, naming, &m_openFolders);
  }
  if (item.large) m_context.reporter.Window().FlushScreen();
  return fs.CopyBetween(m_context.source, folder, name, m_context.destination, naming, &m_openFolders);
}

Step CopyPhase::CopyOutcome(DRAVU_FileSystem::CopyResult result, const MirrorPlan::Item& item, const QString& path) {
  switch (result) {
    case DRAVU_FileSystem::CopyResult::Copied:
      m_context.reporter.Copied(m_context.fs.LastCopyBytes());
      if (m_copiedInto.empty() || m_copiedInto.back() != item.folder) m_copiedInto.push_back(item.folder);
      return Step::Continue;
    case DRAVU_FileSystem::CopyResult::SourceGone:
      m_context.reporter.Window().AppendLog(kSourceGone + path);
      return Step::Continue;
    case DRAVU_FileSystem::CopyResult::FolderFailed:
      // One question for the folder: the files below it are not tried, each said not copied.
      m_failedFolders.insert(m_context.fs.FailedFolder());
      break;
    case DRAVU_FileSystem::CopyResult::Exists:
    case DRAVU_FileSystem::CopyResult::Failed:
      break;
  }
  return AskAboutCopy(item, path) ? Step::Continue : Step::Abort;
}

bool CopyPhase::AskAboutCopy(const MirrorPlan::Item& item, const QString& path) {
  return AskAboutCopy(item, path, m_context.fs.ErrDescription());
}

bool CopyPhase::AskAboutCopy(const MirrorPlan::Item& item, const QString& path, const QString& reason) {
  // The failure names the file on both sides beside the reason.
  const std::string relative = FolderTree::Join(m_context.plan.folders[item.folder], m_context.plan.NameOf(item));
  const QString failure = reason + QStringLiteral(" (%1 → %2)").arg(m_context.source.FullPath(relative),
                                                                    m_context.destination.FullPath(relative));
  return m_context.reporter.AskToContinue(RunReporter::Failure::Copy, kCopyFailed, failure, path);
}

DRAVU_FileSystem::FolderAhead CopyPhase::FolderForCopyAhead(std::string_view folder,
                                                            std::string_view existing, bool named) {
  const FolderTree& destination = m_context.destination;
  if (!named || folder == existing || !destination.UnnamedFilesRefused().load(std::memory_order_relaxed)) {
    return DRAVU_FileSystem::FolderAhead::Deepest;
  }
  if (t_folderAhead == folder) return DRAVU_FileSystem::FolderAhead::Made;
  // The time of the folder the new ones go into, as it was before: given back should they go.
  timespec before{};
  const bool timed = DRAVU_FileSystem::FolderTimeIn(destination, existing, before);
  std::vector<std::string> made;
  std::string failedLevel;
  // A folder that cannot be made gets no copy made ahead, which would change the folder above
  // it: the copy in its turn fails before it makes anything.
  if (!destination.OpenOrCreateFolder(folder, failedLevel, &made).Valid()) {
    return DRAVU_FileSystem::FolderAhead::Failed;
  }
  t_folderAhead.assign(folder);
  if (made.empty()) return DRAVU_FileSystem::FolderAhead::Made;
  const std::lock_guard lock(m_madeAheadLock);
  for (std::string& level : made) m_madeAhead.push_back(std::move(level));
  // The earliest time seen is the one from before any folder was made there.
  if (timed) {
    const auto [at, added] = m_timesBefore.try_emplace(std::string(existing), before);
    if (!added &&
        std::pair(before.tv_sec, before.tv_nsec) < std::pair(at->second.tv_sec, at->second.tv_nsec)) {
      at->second = before;
    }
  }
  return DRAVU_FileSystem::FolderAhead::Made;
}

void CopyPhase::RemoveFoldersNotReached() {
  const std::vector<MirrorPlan::Item>& copies = m_context.plan.copies;
  if (m_madeAhead.empty() || m_reached >= copies.size()) {
    m_madeAhead.clear();
    m_timesBefore.clear();
    m_copiedInto.clear();
    return;
  }
  // The folders the copies came to, with every level above them: a folder made ahead that is not
  // one of them was made for copies never named.
  const MirrorPlan& plan = m_context.plan;
  const auto withParents = [&plan](std::uint32_t folder, std::string_view from,
                                   std::unordered_set<std::string_view>& into) {
    for (std::string_view level = plan.folders[folder]; level.size() >= from.size();) {
      into.insert(level);
      if (level.empty()) break;
      const std::size_t slash = level.rfind('/');
      level = slash == std::string_view::npos ? std::string_view() : level.substr(0, slash);
    }
  };
  std::unordered_set<std::string_view> reached;
  for (std::size_t i = 0; i < m_reached; ++i) {
    if (i == 0 || copies[i].folder != copies[i - 1].folder) withParents(copies[i].folder, {}, reached);
  }
  // The folders whose entries the copies made changed: their own, and each folder that a folder
  // was made in for them (from the deepest the destination had).
  std::unordered_set<std::string_view> touched;
  for (const std::uint32_t folder : m_copiedInto) {
    withParents(folder, plan.folders[plan.existingDestination[folder]], touched);
  }
  // A folder's path begins with its parent's: in descending order the deeper ones come first.
  std::sort(m_madeAhead.begin(), m_madeAhead.end(), std::greater<>());
  std::set<std::string_view> emptied;
  for (const std::string& folder : m_madeAhead) {
    if (reached.contains(folder) || !m_context.destination.RemoveEmptyFolder(folder)) continue;
    const std::size_t slash = folder.rfind('/');
    emptied.insert(slash == std::string::npos ? std::string_view()
                                              : std::string_view(folder).substr(0, slash));
  }
  // A folder that held them and whose entries no copy changed gets back the time it had.
  for (const auto& [folder, time] : m_timesBefore) {
    QString failure;
    if (emptied.contains(folder) && !touched.contains(folder)) {
      (void)DRAVU_FileSystem::SetFolderTimeIn(m_context.destination, folder, time, std::nullopt, failure);
    }
  }
  m_madeAhead.clear();
  m_timesBefore.clear();
  m_copiedInto.clear();
}

bool CopyPhase::BelowFailedFolder(std::string_view folder) const {
  if (m_failedFolders.empty()) return false;
  // The folder itself and each folder above it, the root ("") included.
  for (std::size_t end = 0;; ++end) {
    end = folder.find('/', end);
    if (m_failedFolders.contains(folder.substr(0, end == std::string_view::npos ? folder.size() : end))) return true;
    if (end == std::string_view::npos) break;
  }
  return m_failedFolders.contains(std::string_view());
}
