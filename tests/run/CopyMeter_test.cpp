// The progress of a pattern's copies: the time left told from the rate so far, shown a few times
// a second at most, the bytes written ahead counted, never past the plan's totals.
#include "CopyMeter.h"

#include <gtest/gtest.h>

#include <thread>

#include "RunRecorder.h"

namespace {

using Progress = BackupWindow::Progress;

TEST(CopyMeter, TheTimeLeftIsToldFromTheRateSoFarOnceItCanBe) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    const char* name;
    Progress progress;
    double elapsed;
    double left;
  } cases[] = {
      {"too early", {5, 10, 50 * kMiB, 100 * kMiB}, 1.9, -1},
      {"nothing done yet", {0, 10, 0, 100 * kMiB}, 30, -1},
      {"half of the bytes and files in 10 s", {5, 10, 50 * kMiB, 100 * kMiB}, 10, 10},
      {"a quarter in 3 s", {25, 100, 25 * kMiB, 100 * kMiB}, 3, 9},
      {"files without data", {10, 40, 0, 0}, 4, 12},
      {"everything done", {10, 10, 100 * kMiB, 100 * kMiB}, 5, 0},
      {"nothing to copy", {0, 0, 0, 0}, 5, -1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(CopyMeter::SecondsLeft(c.progress, c.elapsed), c.left) << c.name;
  }
  // Many small files: each costs as much as 64 KiB of data, so that their count weighs in.
  const double left = CopyMeter::SecondsLeft({900, 1000, 9 * kMiB, 10 * kMiB + 1}, 9);
  EXPECT_GT(left, 0.9);
  EXPECT_LT(left, 1.1);
}

TEST(CopyMeter, ShowsAFewTimesASecondAtMostAndTheEndAtOnce) {
  runtest::Recorder window({}, {});
  CopyMeter meter(window, 3, 300);
  ASSERT_EQ(window.ProgressShown().size(), 1u) << "the start is shown at once";
  EXPECT_EQ(window.ProgressShown()[0].filesDone, 0u);
  EXPECT_EQ(window.ProgressShown()[0].bytesTotal, 300u);
  meter.Done(100);
  meter.Show();
  EXPECT_EQ(window.ProgressShown().size(), 1u) << "not again within a quarter of a second";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The copies made ahead have written more than the copies done with hold.
  meter.Written() += 250;
  meter.Show();
  ASSERT_EQ(window.ProgressShown().size(), 2u);
  EXPECT_EQ(window.ProgressShown()[1].filesDone, 1u);
  EXPECT_EQ(window.ProgressShown()[1].bytesDone, 250u);
  meter.Done(100);
  meter.Written() += 200;  // a file grew since the walk: never past the total
  meter.Done(100);
  ASSERT_EQ(window.ProgressShown().size(), 3u) << "the last copy is shown at once";
  const Progress& end = window.ProgressShown()[2];
  EXPECT_EQ(end.filesDone, 3u);
  EXPECT_EQ(end.filesTotal, 3u);
  EXPECT_EQ(end.bytesDone, 300u);
}

}  // namespace
