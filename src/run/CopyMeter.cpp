#include "CopyMeter.h"

#include <algorithm>

namespace {

// The most often the progress is shown.
constexpr qint64 kShowEveryMs = 250;
// How long the copies run before the time left is told: the first seconds say little of the rate.
constexpr double kEstimateAfterSeconds = 2.0;
// What one file costs beside its data (opening, naming, its folder entry), counted as bytes.
constexpr double kBytesPerFile = 64.0 * 1024;

}  // namespace

CopyMeter::CopyMeter(BackupWindow& window, std::uint64_t files, std::uint64_t bytes)
    : m_window(window), m_files(files), m_bytes(bytes) {
  m_started.start();
  Show(true);
}

void CopyMeter::Done(std::uint64_t size) {
  m_filesDone = std::min(m_filesDone + 1, m_files);
  m_bytesDone = std::min(m_bytesDone + size, m_bytes);
  Show(m_filesDone == m_files);
}

void CopyMeter::Show(bool now) {
  if (!now && m_shown.isValid() && m_shown.elapsed() < kShowEveryMs) return;
  m_shown.start();
  m_window.ShowProgress(Now());
}

BackupWindow::Progress CopyMeter::Now() const {
  BackupWindow::Progress progress;
  progress.filesDone = m_filesDone;
  progress.filesTotal = m_files;
  // The copies made ahead have written more than the copies done with hold: the larger of the two,
  // never past the total (a source file may have grown since the walk).
  const std::uint64_t written = m_written.load(std::memory_order_relaxed);
  progress.bytesTotal = m_bytes;
  progress.bytesDone = std::min(std::max(m_bytesDone, written), m_bytes);
  progress.secondsLeft = SecondsLeft(progress, static_cast<double>(m_started.elapsed()) / 1000.0);
  return progress;
}

double CopyMeter::SecondsLeft(const BackupWindow::Progress& progress, double elapsed) {
  if (elapsed < kEstimateAfterSeconds) return -1;
  const double total = static_cast<double>(progress.bytesTotal) + static_cast<double>(progress.filesTotal) * kBytesPerFile;
  const double done = static_cast<double>(progress.bytesDone) + static_cast<double>(progress.filesDone) * kBytesPerFile;
  if (done <= 0 || total <= 0) return -1;
  if (done >= total) return 0;
  return elapsed * (total - done) / done;
}
