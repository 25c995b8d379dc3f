#include "RunHistory.h"

#include <algorithm>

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

// A run's folder in a history is named after the run's start, local time.
const QString kRunFolderFormat = QStringLiteral("yyyy-MM-dd HHmmss");

// A relative path of the destination as the record and the log spell it.
QString PathText(std::string_view path) { return NativeText::FromNative(path.data(), path.size()); }

}  // namespace

RunHistory::RunHistory(const RunOptions& options, RunReporter& reporter, DRAVU_FileSystem& fs,
                       const QDateTime& start)
    : m_options(options),
      m_reporter(reporter),
      m_fs(fs),
      m_runFolder(NativeText::ToNative(RunFolderName(start)).toStdString()) {}

QString RunHistory::RunFolderName(const QDateTime& start) { return start.toString(kRunFolderFormat); }

std::optional<QDateTime> RunHistory::RunFolderStart(const QString& name) {
  const QDateTime start = QDateTime::fromString(name, kRunFolderFormat);
  if (!start.isValid() || start.toString(kRunFolderFormat) != name) return std::nullopt;
  return start;
}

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
  if (LiesInside(history, to)) {
    pattern.historyInDestination = NativeText::ToNative(history.mid(Common::AddBackslash(to).size())).toStdString();
  }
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
                                  [&](const auto& used) { return used.first == pattern.history; });
  if (known == m_histories.end()) {
    m_histories.emplace_back(pattern.history, pattern.historyDays);
  } else {
    known->second = std::max(known->second, pattern.historyDays);
  }
  return Step::Continue;
}

void RunHistory::Close() {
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
  // The line comes once the entry has left its place: a move that fails is said by its
  // failure's line alone.
  switch (m_fs.MoveToHistoryIn(destination, folder, name, m_tree, m_runFolder)) {
    case DRAVU_FileSystem::MoveResult::Moved:
      window.AppendLog(line);
      m_reporter.Moved();
      return Note(HistoryManifest::Change::Moved, PathText(FolderTree::Join(folder, name)));
    case DRAVU_FileSystem::MoveResult::Gone:
      window.AppendLog(line);
      return Step::Continue;
    case DRAVU_FileSystem::MoveResult::Failed:
      break;
  }
  moved = false;
  const std::string path = FolderTree::Join(folder, name);
  return m_reporter.AskToContinue(RunReporter::Failure::Move, kMoveFailed, m_fs.ErrDescription(),
                                  NativeText::FromNative(path.data(), path.size()))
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
      if (const Step step = Note(HistoryManifest::Change::FolderAdded, PathText(folder.substr(0, end)));
          step != Step::Continue) {
        return step;
      }
    }
  }
  return Note(HistoryManifest::Change::Added, plan.LogPath(item.folder, plan.NameOf(item)));
}

Step RunHistory::NoteRenamed(std::string_view folder, std::string_view from, std::string_view to) {
  return Note(HistoryManifest::Change::Renamed, PathText(FolderTree::Join(folder, from)),
              PathText(FolderTree::Join(folder, to)));
}

Step RunHistory::Note(HistoryManifest::Change change, const QString& path, const QString& to) {
  if (!m_on || m_options.dryRun || m_recordFailed) return Step::Continue;
  m_written->MarkChanged(m_tree);
  QString failure;
  const QString name = HistoryManifest::FileName(NativeText::FromNative(m_runFolder.data(), m_runFolder.size()), m_key);
  if (!m_record.IsOpen()) {
    std::string failedLevel;
    if (!m_tree.OpenOrCreateFolder(m_runFolder, failedLevel).Valid()) {
      failure = ErrorText(errno, m_tree.FullPath(failedLevel));
    } else if (m_record.Open(m_tree, {}, NativeText::ToNative(name).toStdString(), failure) && m_record.WasEmpty() &&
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
  return m_reporter.AskToContinue(RunReporter::Failure::Record, kRecordFailed, failure,
                                  m_tree.FullPath(NativeText::ToNative(name).toStdString()))
             ? Step::Continue
             : Step::Abort;
}

void RunHistory::Prune() {
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto& [folder, days] : m_histories) {
    if (days <= 0) continue;
    FolderTree tree;
    if (!m_fs.OpenTree(tree, folder)) continue;
    UniqueFd root = tree.OpenFolder({});
    FolderReadBuffer buffer = MakeFolderReadBuffer();
    FolderListing listing;
    if (!root.Valid() || ReadFolder(root.Get(), false, buffer, listing) != 0) continue;
    const QDateTime oldestKept = now.addDays(-days);
    int removed = 0;
    for (const FolderListing::Entry& e : listing.entries) {
      const QString name = NativeText::FromNative(listing.View(e).data(), e.length);
      if (e.kind == FolderListing::Kind::File) {
        // A run folder's records go with it (and one whose folder is gone already with its time).
        const std::optional<QString> run = HistoryManifest::RunFolderOf(name);
        if (run && *RunFolderStart(*run) < oldestKept && !m_options.dryRun) {
          (void)m_fs.DeleteFileIn(tree, {}, listing.View(e));
        }
        continue;
      }
      if (e.kind != FolderListing::Kind::Folder) continue;
      const std::optional<QDateTime> start = RunFolderStart(name);
      if (!start || *start >= oldestKept) continue;
      if (m_options.dryRun || m_fs.DeleteFolderIn(tree, {}, listing.View(e)) != DRAVU_FileSystem::DeleteResult::Failed) {
        ++removed;
      }
    }
    // Said only when it did something: a run with nothing to prune adds nothing to the log.
    if (removed > 0) m_reporter.Window().AppendLog(kHistoryPruned.arg(QString::number(removed), folder));
  }
}
