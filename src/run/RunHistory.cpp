#include "RunHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Common.h"
#include "FailureText.h"
#include "FolderListing.h"
#include "NativeText.h"
#include "RunPaths.h"
#include "RunReporter.h"
#include "RunTexts.h"

using namespace RunTexts;
using RunPaths::LiesInside;
using RunPaths::RealFolderPath;

namespace {

// How many runs may start in one second and each get a folder of its own in one history.
constexpr int kMostRunsInASecond = 9999;

// A relative path of the destination as the record and the log spell it.

}  // namespace

RunHistory::RunHistory(const RunOptions& options, RunReporter& reporter, DRAVU_FileSystem& fs,
                       const QDateTime& start)
    : m_options(options), m_reporter(reporter), m_fs(fs), m_start(start) {}

Step RunHistory::Check(PatternSettings& pattern) {
  if (pattern.history.isEmpty()) return Step::Continue;
  const QString history = RealFolderPath(pattern.history);
  const QString from = RealFolderPath(pattern.from);
  const QString to = RealFolderPath(pattern.to);
  if (history == from || LiesInside(history, from)) {
    m_reporter.ShowWarning(kHistoryInsideSource.arg(pattern.history, pattern.from));
    return Step::Stop;
  }
  if (history == to || LiesInside(to, history)) {
    m_reporter.ShowWarning(kHistoryHoldsDestination.arg(pattern.history, pattern.to));
    return Step::Stop;
  }
  pattern.historyInDestination = RunPaths::PathInside(history, to);
  return Step::Continue;
}

Step RunHistory::Open(const PatternSettings& pattern, DiskSync& written) {
  m_on = !pattern.history.isEmpty();
  m_made = false;
  m_key = pattern.key;
  m_destination = pattern.to;
  m_written = &written;
  if (!m_on) return Step::Continue;
  const bool exists = m_fs.FolderExists(pattern.history);
  if (!exists && m_options.dryRun) return Step::Continue;  // a preview makes nothing
  if ((!exists && !m_fs.CreateFolder(pattern.history)) || !m_fs.OpenTree(m_tree, pattern.history)) {
    m_reporter.ShowWarning(kCannotOpenFolder.arg(pattern.history, m_fs.ErrDescription()));
    return Step::Stop;
  }
  m_made = !exists;
  const auto known = std::find_if(m_histories.begin(), m_histories.end(),
                                  [&](const Used& used) { return used.folder == pattern.history; });
  if (known == m_histories.end()) {
    m_histories.push_back({pattern.history, pattern.historyDays, {}});
    m_used = &m_histories.back();
  } else {
    known->days = std::max(known->days, pattern.historyDays);
    m_used = &*known;
  }
  return Step::Continue;
}

bool RunHistory::MakeRunFolder(QString& failure) {
  if (!m_used->runFolder.empty()) return true;
  // A name another run took (one that started in the same second) is never shared: its folder
  // may hold entries of the same paths, and its record is its own.
  for (int sequence = 1; sequence <= kMostRunsInASecond; ++sequence) {
    const std::string name =
        NativeText::ToNative(HistoryManifest::RunFolderName(m_start, sequence)).toStdString();
    if (::mkdirat(m_tree.RootFd(), name.c_str(), 0777) == 0) {
      m_used->runFolder = name;
      return true;
    }
    if (errno != EEXIST) {
      failure = ErrorText(errno, m_tree.FullPath(name));
      return false;
    }
  }
  failure = ErrorText(
      EEXIST, m_tree.FullPath(NativeText::ToNative(HistoryManifest::RunFolderName(m_start)).toStdString()));
  return false;
}

void RunHistory::Close() {
  m_used = nullptr;
  m_record.Close();
  m_recordFailed = false;
  m_madeNoted.clear();
  m_written = nullptr;
  m_tree.Close();
  m_on = false;
  m_made = false;
}

Step RunHistory::Move(const FolderTree& destination, DiskSync& written, std::string_view folder,
                      std::string_view name, const QString& line, bool& moved) {
  BackupWindow& window = m_reporter.Window();
  moved = true;
  if (m_options.dryRun) {
    window.AppendLog(line);
    m_reporter.Moved();  // what a run would move
    return Step::Continue;
  }
  written.MarkChanged(destination);
  written.MarkChanged(m_tree);
  window.FlushScreen();
  // The record names the move before it is made: a run stopped or killed between the two leaves
  // a line whose entry the run folder lacks and the destination still holds, which a restore
  // takes from there, rather than an old version in the run folder that no line names.
  if (const Step step =
          Note(HistoryManifest::Change::Moved, NativeText::FromNative(FolderTree::Join(folder, name)));
      step != Step::Continue) {
    moved = false;
    return step;
  }
  QString failure;
  if (!MakeRunFolder(failure)) {
    moved = false;
    return AskAboutMove(folder, name, failure);
  }
  // The log's line comes once the entry has left its place: a move that fails is said by its
  // failure's line alone.
  switch (m_fs.MoveToHistoryIn(destination, folder, name, m_tree, m_used->runFolder)) {
    case DRAVU_FileSystem::MoveResult::Moved:
      window.AppendLog(line);
      m_reporter.Moved();
      return Step::Continue;
    case DRAVU_FileSystem::MoveResult::Gone:
      window.AppendLog(line);
      return Step::Continue;
    case DRAVU_FileSystem::MoveResult::Failed:
      break;
  }
  moved = false;
  return AskAboutMove(folder, name, m_fs.ErrDescription());
}

Step RunHistory::AskAboutMove(std::string_view folder, std::string_view name, const QString& failure) {
  const std::string path = FolderTree::Join(folder, name);
  return m_reporter.AskToContinue(RunReporter::Failure::Move, kMoveFailed, failure,
                                  NativeText::FromNative(path))
             ? Step::Continue
             : Step::Abort;
}

Step RunHistory::NoteAdded(const MirrorPlan& plan, const MirrorPlan::Item& item) {
  // The folders between the deepest one the destination had when the walk came and the file's
  // own were made by this run, the first time a file went into them.
  if (const std::uint32_t had = plan.existingDestination[item.folder]; had != item.folder) {
    const std::string& folder = plan.folders[item.folder];
    for (std::size_t end = plan.folders[had].empty() ? 0 : plan.folders[had].size() + 1; end <= folder.size(); ++end) {
      end = std::min(folder.find('/', end), folder.size());
      if (!m_madeNoted.insert(folder.substr(0, end)).second) continue;
      if (const Step step =
              Note(HistoryManifest::Change::FolderAdded, NativeText::FromNative(folder.substr(0, end)));
          step != Step::Continue) {
        return step;
      }
    }
  }
  return Note(HistoryManifest::Change::Added, plan.LogPath(item.folder, plan.NameOf(item)));
}

Step RunHistory::NoteRenamed(std::string_view folder, std::string_view from, std::string_view to) {
  return Note(HistoryManifest::Change::Renamed, NativeText::FromNative(FolderTree::Join(folder, from)),
              NativeText::FromNative(FolderTree::Join(folder, to)));
}

Step RunHistory::Note(HistoryManifest::Change change, const QString& path, const QString& to) {
  if (!m_on || m_options.dryRun || m_recordFailed) return Step::Continue;
  m_written->MarkChanged(m_tree);
  QString failure;
  QString name;
  if (!m_record.IsOpen() && MakeRunFolder(failure)) {
    name = HistoryManifest::FileName(NativeText::FromNative(m_used->runFolder), m_key);
    if (m_record.Open(m_tree, {}, NativeText::ToNative(name).toStdString(), failure) && m_record.WasEmpty() &&
        !m_record.Append(NativeText::ToNative(HistoryManifest::Header(m_key, m_destination)), failure)) {
      m_record.Close();
    }
  }
  if (m_record.IsOpen() && m_record.Append(NativeText::ToNative(HistoryManifest::Text({change, path, to})), failure)) {
    return Step::Continue;
  }
  // What the record lacks from here on cannot be told from what it holds: it takes no more lines.
  m_recordFailed = true;
  m_record.Close();
  if (name.isEmpty()) {
    // The run folder could not be made: the record is named as it would have been.
    name = HistoryManifest::FileName(m_used->runFolder.empty() ? HistoryManifest::RunFolderName(m_start)
                                                               : NativeText::FromNative(m_used->runFolder),
                                     m_key);
  }
  return m_reporter.AskToContinue(RunReporter::Failure::Record, kRecordFailed, failure,
                                  m_tree.FullPath(NativeText::ToNative(name).toStdString()))
             ? Step::Continue
             : Step::Abort;
}

Step RunHistory::Prune() {
  const QDateTime now = QDateTime::currentDateTime();
  // What is removed is on the disk before the run calls itself complete, as every change of it is.
  DiskSync written;
  for (const Used& used : m_histories) {
    if (used.days <= 0) continue;
    FolderTree tree;
    FolderReadBuffer buffer = MakeFolderReadBuffer();
    FolderListing listing;
    UniqueFd root;
    if (m_fs.OpenTree(tree, used.folder)) root = tree.OpenFolder({});
    if (!root.Valid() || ReadFolder(root.Get(), false, buffer, listing) != 0) {
      // What it holds is not known, so nothing of it is removed.
      m_reporter.Unreadable(used.folder);
      continue;
    }
    if (!m_options.dryRun) written.Watch(tree);
    int removed = 0;
    const Step step = PruneFolder(tree, listing, now.addDays(-used.days), written, removed);
    // Said only when it did something: a run with nothing to prune adds nothing to the log.
    if (removed > 0) m_reporter.Window().AppendLog(kHistoryPruned.arg(QString::number(removed), used.folder));
    if (step != Step::Continue) return step;
  }
  return m_reporter.SyncToDisk(written) ? Step::Continue : Step::Abort;
}

Step RunHistory::PruneFolder(const FolderTree& tree, const FolderListing& listing,
                             const QDateTime& oldestKept, DiskSync& written, int& removed) {
  // The run folders first, then the records of those that are gone (or were gone already), so
  // that a record stays as long as anything of its run folder does.
  const auto removalFailed = [&](std::string_view name) {
    return m_reporter.AskToContinue(RunReporter::Failure::Delete, kDeleteFailed, m_fs.ErrDescription(),
                                    tree.FullPath(name))
               ? Step::Continue
               : Step::Abort;
  };
  std::unordered_set<std::string> left;
  for (const FolderListing::Entry& e : listing.entries) {
    if (e.kind != FolderListing::Kind::Folder) continue;
    const std::optional<QDateTime> start =
        HistoryManifest::RunFolderStart(NativeText::FromNative(listing.View(e)));
    if (!start || *start >= oldestKept) continue;
    if (m_options.dryRun) {
      ++removed;  // what a run would remove
      continue;
    }
    // A stop is honoured before each removal, within a run folder too.
    if (m_reporter.StopNow()) return Step::Abort;
    written.MarkChanged(tree);
    bool stopped = false;
    switch (m_fs.DeleteFolderIn(
        tree, {}, listing.View(e), [this] { return m_reporter.StopNow(); }, stopped)) {
      case DRAVU_FileSystem::DeleteResult::Deleted:
        ++removed;
        break;
      case DRAVU_FileSystem::DeleteResult::Gone:
        break;
      case DRAVU_FileSystem::DeleteResult::Failed:
        if (stopped) return Step::Abort;
        left.emplace(listing.View(e));
        if (removalFailed(listing.View(e)) != Step::Continue) return Step::Abort;
        break;
    }
  }
  for (const FolderListing::Entry& e : listing.entries) {
    if (e.kind != FolderListing::Kind::File || m_options.dryRun) continue;
    const std::optional<QString> run = HistoryManifest::RunFolderOf(NativeText::FromNative(listing.View(e)));
    if (!run || *HistoryManifest::RunFolderStart(*run) >= oldestKept ||
        left.count(NativeText::ToNative(*run).toStdString()) != 0) {
      continue;
    }
    if (m_reporter.StopNow()) return Step::Abort;
    written.MarkChanged(tree);
    if (m_fs.DeleteFileIn(tree, {}, listing.View(e)) == DRAVU_FileSystem::DeleteResult::Failed &&
        removalFailed(listing.View(e)) != Step::Continue) {
      return Step::Abort;
    }
  }
  return Step::Continue;
}
