#include "BackupRun.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>

#include "BackupRunImpl.h"
#include "Common.h"
#include "DateTime.h"
#include "NativeText.h"
#include "RunTexts.h"

using namespace RunTexts;

namespace {

// A copy of this size or more may take long enough to be seen: the screen is brought up to date
// before it.
constexpr std::uint64_t kLargeFile = 1 << 20;

// The folder `path` with every link resolved; the cleaned absolute path when it cannot be
// resolved. Names are bytes here, so they are compared exactly, letter case included.
QString RealFolderPath(const QString& path) {
  if (char* resolved = ::realpath(NativeText::ToNative(path).constData(), nullptr)) {
    QString text = NativeText::FromNative(resolved, std::strlen(resolved));
    std::free(resolved);
    return text;
  }
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// True when the folder `inner` lies strictly below the folder `outer` (both real paths).
bool LiesInside(const QString& inner, const QString& outer) {
  const QString prefix = Common::AddBackslash(outer);
  return inner.size() > prefix.size() && inner.startsWith(prefix);
}

}  // namespace

RunResult RunBackup(BackupWindow& window, const RunOptions& options) {
  BackupRun run(window, options);
  return run.Run();
}

RunResult BackupRun::Run() {
  const int rows = m_window.PatternRowCount();
  bool anySelected = false;
  for (int row = 0; row < rows && !anySelected; ++row) anySelected = m_window.IsPatternRowSelected(row);
  if (!anySelected) {
    m_window.ShowMessage(kSelectPattern, m_window.Caption(), BackupWindow::Icon::Exclamation,
                         BackupWindow::Buttons::Ok);
    m_window.FocusPatternList();
    return {RunOutcome::NothingSelected, 0};
  }

  for (int row = 0; row < rows; ++row) {
    if (!m_window.IsPatternRowSelected(row)) continue;
    switch (RunRow(row)) {
      case Step::Continue:
        break;
      case Step::Stop:
        return {RunOutcome::Stopped, m_failures};
      case Step::Abort:
        return {RunOutcome::Aborted, m_failures};
      case Step::DeleteLimit:
        return {RunOutcome::DeleteLimit, m_failures};
    }
  }

  m_fs.reset();
  m_window.ShowMessage(kCompleted, m_window.Caption(), BackupWindow::Icon::Information,
                       BackupWindow::Buttons::Ok);
  m_window.ShowStatus(QString());
  return {RunOutcome::Completed, m_failures};
}

BackupRun::Step BackupRun::RunRow(int row) {
  m_window.AppendLog(kFrame + m_window.PatternRowText(row) + kStart +
                     DateTimes::GeneralText(DateTimes::Now()));

  DRAVU_IniFile& store = Store();
  Pattern pattern;
  pattern.from = store.GetBackupFrom(SectionKeyOfRow(row));
  if (CheckFolderExists(pattern.from) != Step::Continue) return Step::Stop;
  pattern.to = store.GetBackupTo(SectionKeyOfRow(row));
  if (CheckFolderExists(pattern.to) != Step::Continue) return Step::Stop;
  pattern.subFolder = store.GetNeedsSubFolder(SectionKeyOfRow(row));
  pattern.overWrite = store.GetNeedsOverWrite(SectionKeyOfRow(row));
  pattern.fileDelete = store.GetNeedsDelete(SectionKeyOfRow(row));
  if (CheckNesting(pattern) != Step::Continue) return Step::Stop;

  bool found = false;
  Step step = CopyPhase(pattern, found);
  if (step != Step::Continue) return step;
  if (found) {
    step = CleanupPhases(pattern);
    if (step != Step::Continue) return step;
  }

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

BackupRun::Step BackupRun::CopyPhase(Pattern& pattern, bool& found) {
  DRAVU_FileSystem& fs = FileSystem();
  m_source.clear();
  m_window.ShowStatus(kReadingSource);
  m_window.FlushScreen();
  found = fs.GetAllFiles(pattern.from, pattern.subFolder, m_source);
  for (const QString& folder : fs.UnreadableFolders()) SourceUnreadable(pattern, folder);
  if (!found) return Step::Continue;

  const QString totalSuffix = QLatin1Char('/') + QString::number(m_source.size());
  m_window.ShowStatus(QStringLiteral("0") + totalSuffix);

  QString lastRelativePath;
  QString copyPath = pattern.to;
  bool folderIsReal = true;  // no level of copyPath below the destination root is a link
  DRAVU_FileInfo destination;
  int counter = 0;
  for (const DRAVU_FileInfo& record : m_source) {
    m_window.ProcessPendingEvents();
    if (m_window.StopRequested()) return Step::Abort;
    ++counter;
    m_window.ShowStatus(QString::number(counter) + totalSuffix);

    const QString relativeName = record.RelativePathFileName();
    if (fs.GetFile(Common::JoinPath(pattern.to, relativeName), destination)) {
      if (!pattern.overWrite) continue;
      if (record.Size() == destination.Size() &&
          Common::IsSameTime(record.LastUpdate(), destination.LastUpdate())) {
        continue;
      }
      m_window.AppendLog(kUpdated + relativeName);
    } else {
      m_window.AppendLog(kAdded + relativeName);
    }

    if (m_options.dryRun) continue;
    // Records of one folder share their relative path: join the destination folder once.
    if (record.RelativePath() != lastRelativePath) {
      lastRelativePath = record.RelativePath();
      copyPath = Common::JoinPath(pattern.to, lastRelativePath);
      folderIsReal = lastRelativePath.isEmpty();
    }
    // A linked folder inside the destination would take the copy outside the destination tree:
    // such a copy fails instead. The destination root itself may be a link; the user named it.
    if (!folderIsReal) folderIsReal = fs.IsRealFolderBelow(pattern.to, lastRelativePath);
    if (record.Size() >= kLargeFile) m_window.FlushScreen();
    if (!folderIsReal || !fs.CopyFile(record.FullPath(), record.FileName(), copyPath)) {
      if (!AskToContinue(kCopyFailed)) return Step::Abort;
    }
  }
  return Step::Continue;
}

bool BackupRun::AskToContinue(const QString& sentence) {
  const QString text = sentence + QChar(u'\r') + FileSystem().ErrDescription();
  const BackupWindow::Answer answer =
      m_window.ShowMessage(text, m_window.Caption(), BackupWindow::Icon::Stop, BackupWindow::Buttons::YesNo);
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
