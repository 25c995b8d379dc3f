// How far the copies of one pattern have come, measured against what its plan holds (the files
// to copy and their bytes), shown on the window a few times a second at most: the files and
// bytes done, and once it can be told, the time the rest should take. Internal to the run layer.
//
// Threads: an object belongs to the run's thread, which counts the copies done and shows the
// progress; the bytes the copies write are added to Written() by any thread (the workers' copies
// made ahead and the run's own), through filecopy::CopyProgress.
#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <cstdint>

#include "BackupWindow.h"

class CopyMeter {
 public:
  // Shows the start (nothing done of `files` copies of `bytes`) at once.
  CopyMeter(BackupWindow& window, std::uint64_t files, std::uint64_t bytes);
  CopyMeter(const CopyMeter&) = delete;
  CopyMeter& operator=(const CopyMeter&) = delete;

  // The bytes written by the copies so far, from any thread.
  std::atomic<std::uint64_t>& Written() { return m_written; }
  // One copy is done with (made, failed or not tried), `size` its bytes as planned; shown when
  // it is time.
  void Done(std::uint64_t size);
  // Shows the progress when the last showing is old enough, or at once with `now`.
  void Show(bool now = false);

  // The time the rest should take, in seconds, when `elapsed` seconds have brought `progress` as
  // far as it is; negative while that cannot be told (too early, or nothing done yet). The files
  // count beside the bytes, since each file costs as much as a fair amount of data.
  static double SecondsLeft(const BackupWindow::Progress& progress, double elapsed);

 private:
  BackupWindow::Progress Now() const;

  BackupWindow& m_window;
  std::uint64_t m_files;
  std::uint64_t m_bytes;
  std::uint64_t m_filesDone = 0;
  std::uint64_t m_bytesDone = 0;  // the planned bytes of the copies done with
  std::atomic<std::uint64_t> m_written{0};
  QElapsedTimer m_started;
  QElapsedTimer m_shown;
};
