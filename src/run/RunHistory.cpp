#include "RunHistory.h"

#include <algorithm>

#include "Common.h"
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

Step RunHistory::Open(const PatternSettings& pattern) {
  m_on = !pattern.history.isEmpty();
  m_made = false;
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
  m_tree.Close();
  m_on = false;
  m_made = false;
}

Step RunHistory::Move(const FolderTree& destination, DiskSync& written, std::string_view folder,
                      std::string_view name, const QString& line, bool& moved) {
  BackupWindow& window = m_reporter.Window();
  window.AppendLog(line);
  moved = true;
  if (m_options.dryRun) {
    m_reporter.Moved();  // what a run would move
    return Step::Continue;
  }
  written.MarkChanged(destination);
  written.MarkChanged(m_tree);
  window.FlushScreen();
  switch (m_fs.MoveToHistoryIn(destination, folder, name, m_tree, m_runFolder)) {
    case DRAVU_FileSystem::MoveResult::Moved:
      m_reporter.Moved();
      return Step::Continue;
    case DRAVU_FileSystem::MoveResult::Gone:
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
      if (e.kind != FolderListing::Kind::Folder) continue;
      const std::optional<QDateTime> start = RunFolderStart(NativeText::FromNative(listing.View(e).data(), e.length));
      if (!start || *start >= oldestKept) continue;
      if (m_options.dryRun || m_fs.DeleteFolderIn(tree, {}, listing.View(e)) != DRAVU_FileSystem::DeleteResult::Failed) {
        ++removed;
      }
    }
    // Said only when it did something: a run with nothing to prune adds nothing to the log.
    if (removed > 0) m_reporter.Window().AppendLog(kHistoryPruned.arg(QString::number(removed), folder));
  }
}
