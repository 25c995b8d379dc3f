// What the monitor decides for a scheduled pattern, on a clock of the test's own: a new schedule
// starts from the moment it is seen, a due time met while awake runs, a due time missed while the
// machine was off is made up once with CatchUp and noted without it, a run due while the drive is
// away waits for it, a connected drive runs the pattern at most once an interval, and every so many
// hours counts from the last run that did its work.
#include "SchedulePlan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using SchedulePlan::Decide;
using SchedulePlan::Decision;
using SchedulePlan::Moment;
using SchedulePlan::Reason;
using Result = RunState::Result;

// The text carries no zone, so it is read as local time and its meaning hangs on the TZ in force
// at the call. A text that does not parse gives an invalid QDateTime, not an error.
QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

// Pins the local zone around each test so that At gives the same instants on any machine. Tokyo
// has no daylight saving time, so "daily" steps are 24 hours and the expected times can be worked
// out by hand.
class SchedulePlanTest : public ::testing::Test {
 protected:
  // tzset makes the C library take up the new TZ. Times have to be built after this, in a test
  // body, not in static data.
  void SetUp() override {
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }

  // A pattern with `schedule` whose state was kept for it, the latest due time dealt with
  // `handled`.
  static SchedulePlan::Pattern Scheduled(const char* schedule, const char* handled, bool catchUp = false) {
    SchedulePlan::Pattern pattern;
    // The parse result is dereferenced unchecked, so `schedule` must be a text that Parse accepts.
    pattern.schedule = *PatternSchedule::Parse(QString::fromLatin1(schedule));
    pattern.catchUp = catchUp;
    // The state counts only for the schedule whose text it holds. Without this line the pattern
    // would be taken as newly scheduled and `handled` would be ignored.
    pattern.state.schedule = pattern.schedule.Text();
    pattern.state.handled = At(handled);
    return pattern;
  }
  // The monitor awake since 2026-06-10 00:00.
  static Moment Awake(const char* now) { return {At(now), At("2026-06-10T00:00:00"), false, false}; }
};

TEST_F(SchedulePlanTest, ANewScheduleStartsFromTheMomentItIsSeen) {
  // With CatchUp on and `handled` nine days back, a state that still counted would give a run:
  // 02:30 on the 10th has passed. None therefore shows that it was dropped.
  SchedulePlan::Pattern pattern = Scheduled("daily 02:30", "2026-06-01T02:30:00", true);
  pattern.state.schedule = QStringLiteral("daily 01:00");  // kept for another schedule
  const Decision decision = Decide(pattern, Awake("2026-06-10T12:00:00"));
  EXPECT_EQ(decision.run, Reason::None);
  EXPECT_EQ(decision.handled, At("2026-06-10T12:00:00"));
  EXPECT_EQ(decision.next, At("2026-06-11T02:30:00"));
  EXPECT_FALSE(decision.missed.isValid());

  // No state at all: the six hours count from the moment the schedule is seen, 12:00 + 6h = 18:00.
  SchedulePlan::Pattern never;
  never.schedule = *PatternSchedule::Parse(u"every 6h");
  const Decision fresh = Decide(never, Awake("2026-06-10T12:00:00"));
  EXPECT_EQ(fresh.run, Reason::None);
  EXPECT_EQ(fresh.next, At("2026-06-10T18:00:00"));
}

TEST_F(SchedulePlanTest, ADueTimeRunsWhileAwakeAndAMissedOneIsMadeUpOnceOrNoted) {
  // What decides is the latest due time up to `now`, set against `awakeSince`. Handled on the 6th
  // and awake since 09:00 on the 10th, the latest is 02:30 on the 10th, before waking: one
  // catch-up or one note, with the 7th to the 9th passed over.
  const struct {
    const char* name;
    const char* schedule;
    const char* handled;
    bool catchUp;
    const char* awakeSince;
    const char* now;
    Reason run;
    // The due time dealt with, not the time of the decision: at 04:10 it is still 02:30, so a late
    // run does not shift the schedule.
    const char* handledAfter;
    const char* missed;  // "" for none
    const char* next;
  } cases[] = {
      {"on time", "daily 02:30", "2026-06-09T02:30:00", false, "2026-06-10T00:00:00", "2026-06-10T02:30:00",
       Reason::Due, "2026-06-10T02:30:00", "", "2026-06-11T02:30:00"},
      {"late after a long run", "daily 02:30", "2026-06-09T02:30:00", false, "2026-06-10T00:00:00",
       "2026-06-10T04:10:00", Reason::Due, "2026-06-10T02:30:00", "", "2026-06-11T02:30:00"},
      {"not yet", "daily 02:30", "2026-06-09T02:30:00", true, "2026-06-10T00:00:00", "2026-06-10T02:29:59",
       Reason::None, "2026-06-09T02:30:00", "", "2026-06-10T02:30:00"},
      {"off for three days, made up once", "daily 02:30", "2026-06-06T02:30:00", true, "2026-06-10T09:00:00",
       "2026-06-10T09:00:05", Reason::CatchUp, "2026-06-10T02:30:00", "", "2026-06-11T02:30:00"},
      {"off for three days, noted", "daily 02:30", "2026-06-06T02:30:00", false, "2026-06-10T09:00:00",
       "2026-06-10T09:00:05", Reason::None, "2026-06-10T02:30:00", "2026-06-10T02:30:00", "2026-06-11T02:30:00"},
      {"asleep over the due time", "weekly Mon,Thu 19:00", "2026-06-08T19:00:00", true, "2026-06-11T23:00:00",
       "2026-06-11T23:00:01", Reason::CatchUp, "2026-06-11T19:00:00", "", "2026-06-15T19:00:00"},
      {"every 6h, missed twice", "every 6h", "2026-06-10T00:00:00", false, "2026-06-10T15:00:00",
       "2026-06-10T15:00:00", Reason::None, "2026-06-10T12:00:00", "2026-06-10T12:00:00", "2026-06-10T18:00:00"},
  };
  for (const auto& c : cases) {
    const Decision decision =
        Decide(Scheduled(c.schedule, c.handled, c.catchUp), {At(c.now), At(c.awakeSince), false, false});
    EXPECT_EQ(decision.run, c.run) << c.name;
    EXPECT_EQ(decision.handled, At(c.handledAfter)) << c.name;
    // Set only when a due time is passed over without a run; a run made up by CatchUp leaves it
    // invalid.
    EXPECT_EQ(decision.missed, *c.missed ? At(c.missed) : QDateTime()) << c.name;
    EXPECT_EQ(decision.next, At(c.next)) << c.name;
  }
}

TEST_F(SchedulePlanTest, AMissedRunIsMadeUpOnlyOnce) {
  SchedulePlan::Pattern pattern = Scheduled("daily 02:30", "2026-06-06T02:30:00", true);
  const Moment started{At("2026-06-10T09:00:00"), At("2026-06-10T09:00:00"), false, false};
  const Decision first = Decide(pattern, started);
  EXPECT_EQ(first.run, Reason::CatchUp);
  // Decide leaves the pattern as it is, so the caller has to store the decision and the outcome of
  // the run.
  pattern.state.handled = first.handled;
  pattern.state.lastRun = started.now;
  pattern.state.lastResult = Result::Completed;
  // 02:30 still lies before `awakeSince`, as it did at 09:00; the stored state is what prevents a
  // second catch-up.
  EXPECT_EQ(Decide(pattern, {At("2026-06-10T09:30:00"), started.awakeSince, false, false}).run, Reason::None);
}

TEST_F(SchedulePlanTest, EverySoManyHoursCountsFromTheLastRunThatDidItsWork) {
  SchedulePlan::Pattern pattern = Scheduled("every 6h", "2026-06-10T00:00:00");
  pattern.state.lastRun = At("2026-06-10T04:00:00");  // run by hand
  pattern.state.lastResult = Result::Completed;
  // Counted from `handled` the pattern would be due at 06:00; the completed run at 04:00 moves
  // that to 10:00.
  EXPECT_EQ(Decide(pattern, Awake("2026-06-10T09:59:00")).run, Reason::None);
  EXPECT_EQ(Decide(pattern, Awake("2026-06-10T09:59:00")).next, At("2026-06-10T10:00:00"));
  EXPECT_EQ(Decide(pattern, Awake("2026-06-10T10:00:00")).run, Reason::Due);
  pattern.state.lastResult = Result::Aborted;  // stopped: it counts for nothing
  // With the 04:00 run out of the count, `handled` is the base again: 00:00 + 6h = 06:00.
  EXPECT_EQ(Decide(pattern, Awake("2026-06-10T06:00:00")).run, Reason::Due);
}

TEST_F(SchedulePlanTest, ARunDueWhileTheDriveIsAwayWaitsForItOnce) {
  SchedulePlan::Pattern pattern = Scheduled("daily 02:30", "2026-06-09T02:30:00");
  pattern.driveAbsent = true;
  const Decision away = Decide(pattern, Awake("2026-06-10T02:30:00"));
  EXPECT_EQ(away.run, Reason::None);
  EXPECT_TRUE(away.waiting);
  // The due time counts as dealt with although nothing ran; from here on `waiting` alone carries
  // the run.
  EXPECT_EQ(away.handled, At("2026-06-10T02:30:00"));
  // Two days later it still waits, once.
  pattern.state.handled = away.handled;
  pattern.state.waiting = true;
  // The due times of the 11th and 12th have passed as well, yet one flag stands for them all.
  const Decision still = Decide(pattern, Awake("2026-06-12T03:00:00"));
  EXPECT_EQ(still.run, Reason::None);
  EXPECT_TRUE(still.waiting);
  // Plugged in: the waiting run is made.
  pattern.state.handled = still.handled;
  pattern.driveAbsent = false;
  // The last field says that a drive was just connected. The schedule has no "drive" part, so the
  // run comes from the waiting flag alone.
  const Decision back = Decide(pattern, {At("2026-06-12T10:00:00"), At("2026-06-10T00:00:00"), false, true});
  EXPECT_EQ(back.run, Reason::DriveWaited);
  EXPECT_FALSE(back.waiting);
}

TEST_F(SchedulePlanTest, AConnectedDriveRunsThePatternAtMostOnceAnInterval) {
  // All rows are decided at 10:00. "drive" alone has no interval, so a run one minute old does not
  // hold it back. Beside "every 6h", a run with failures at 04:30 is only 5.5 hours old and does,
  // while one at 03:59 makes the pattern due at 09:59, and Due goes before DriveConnected. A run
  // that ended with DriveAbsent does not count.
  const struct {
    const char* schedule;
    const char* lastRun;
    Result lastResult;
    Reason run;
  } cases[] = {
      {"drive", "2026-06-10T09:59:00", Result::Completed, Reason::DriveConnected},
      {"daily 02:30, drive", "2026-06-10T02:30:00", Result::Completed, Reason::None},
      {"daily 02:30, drive", "2026-06-09T09:00:00", Result::Completed, Reason::DriveConnected},
      {"daily 02:30, drive", "2026-06-10T02:30:00", Result::DriveAbsent, Reason::DriveConnected},
      {"every 6h, drive", "2026-06-10T04:30:00", Result::Failures, Reason::None},
      // Six hours after the last run the pattern is due anyway.
      {"every 6h, drive", "2026-06-10T03:59:00", Result::Completed, Reason::Due},
      {"daily 02:30", "2026-06-09T09:00:00", Result::Completed, Reason::None},  // not asked for
  };
  for (const auto& c : cases) {
    // Today's 02:30 is already handled, so the daily rows can run only because of the drive.
    SchedulePlan::Pattern pattern = Scheduled(c.schedule, "2026-06-10T02:30:00");
    pattern.state.lastRun = At(c.lastRun);
    pattern.state.lastResult = c.lastResult;
    const Decision decision = Decide(pattern, {At("2026-06-10T10:00:00"), At("2026-06-10T00:00:00"), false, true});
    EXPECT_EQ(decision.run, c.run) << c.schedule << " last " << c.lastRun;
  }
}

TEST_F(SchedulePlanTest, LoginRunsOnlyThePatternsThatAskForIt) {
  // The third field marks a login; waking and logging in fall on the same moment here.
  const Moment login{At("2026-06-10T08:00:00"), At("2026-06-10T08:00:00"), true, false};
  EXPECT_EQ(Decide(Scheduled("login", "2026-06-09T08:00:00"), login).run, Reason::Login);
  EXPECT_EQ(Decide(Scheduled("daily 20:00", "2026-06-09T20:00:00"), login).run, Reason::None);
  SchedulePlan::Pattern fresh;
  fresh.schedule = *PatternSchedule::Parse(u"login");
  // Unlike a timed schedule, "login" needs no earlier state: the first login seen already runs it.
  EXPECT_EQ(Decide(fresh, login).run, Reason::Login);
  EXPECT_EQ(Decide(fresh, {login.now, login.awakeSince, false, false}).run, Reason::None);
}

TEST_F(SchedulePlanTest, TheNextRunShownIsTheNextDueTimeOrNowWhenOneIsDue) {
  EXPECT_EQ(SchedulePlan::NextRun(Scheduled("daily 02:30", "2026-06-09T02:30:00"), At("2026-06-09T12:00:00")),
            At("2026-06-10T02:30:00"));
  // 02:30 on the 9th has passed unhandled and CatchUp would make it up, so the answer is `now`
  // itself. Without CatchUp, below, it is the next due time.
  EXPECT_EQ(SchedulePlan::NextRun(Scheduled("daily 02:30", "2026-06-01T02:30:00", true), At("2026-06-09T12:00:00")),
            At("2026-06-09T12:00:00"));
  EXPECT_EQ(SchedulePlan::NextRun(Scheduled("daily 02:30", "2026-06-01T02:30:00"), At("2026-06-09T12:00:00")),
            At("2026-06-10T02:30:00"));
  // A schedule of "drive" alone has no due time to show, hence an invalid QDateTime.
  EXPECT_FALSE(SchedulePlan::NextRun(Scheduled("drive", "2026-06-01T02:30:00"), At("2026-06-09T12:00:00")).isValid());
}

}  // namespace
