#include "SchedulePlan.h"

namespace SchedulePlan {

namespace {

using Timing = PatternSchedule::Timing;

// True when the state was kept for this schedule.
bool Known(const Pattern& pattern) {
  return pattern.state.handled.isValid() && pattern.state.schedule == pattern.schedule.Text();
}

// The first due time after the latest one dealt with, `handled`.
QDateTime DueAfter(const Pattern& pattern, const QDateTime& handled) {
  if (pattern.schedule.timing == Timing::Every) {
    return EveryAnchor(pattern, handled).addSecs(pattern.schedule.IntervalSeconds());
  }
  return pattern.schedule.NextDue(handled);
}

// The latest due time at or before `now`, of which `due` (at or before `now`) is the first.
QDateTime LatestDue(const Pattern& pattern, const QDateTime& due, const QDateTime& now) {
  if (pattern.schedule.timing != Timing::Every) return pattern.schedule.LatestDue(now);
  const qint64 interval = pattern.schedule.IntervalSeconds();
  return due.addSecs(due.secsTo(now) / interval * interval);
}

}  // namespace

QDateTime EveryAnchor(const Pattern& pattern, const QDateTime& fallback) {
  const RunState::Pattern& state = pattern.state;
  const bool worked =
      state.lastResult == RunState::Result::Completed || state.lastResult == RunState::Result::Failures;
  QDateTime anchor = fallback;
  if (worked && state.lastRun.isValid() && (!anchor.isValid() || state.lastRun > anchor)) anchor = state.lastRun;
  return anchor;
}

Decision Decide(const Pattern& pattern, const Moment& moment) {
  const PatternSchedule& schedule = pattern.schedule;
  Decision decision;
  if (Known(pattern)) {
    decision.handled = pattern.state.handled;
    decision.missed = pattern.state.missed;
    decision.waiting = pattern.state.waiting;
  } else {
    // Seen for the first time: nothing due before this moment runs.
    decision.handled = moment.now;
  }

  Reason reason = Reason::None;
  if (schedule.timing != Timing::None && Known(pattern)) {
    const QDateTime due = DueAfter(pattern, decision.handled);
    if (due.isValid() && due <= moment.now) {
      const QDateTime latest = LatestDue(pattern, due, moment.now);
      decision.handled = latest;
      if (due >= moment.awakeSince) {
        reason = Reason::Due;
      } else if (pattern.catchUp) {
        reason = Reason::CatchUp;
      } else {
        decision.missed = latest;
      }
    }
  }
  if (reason == Reason::None && moment.login && schedule.atLogin) reason = Reason::Login;
  if (reason == Reason::None && moment.driveConnected && schedule.whenDriveConnected) {
    // At most once an interval of the timed part, counted from the last run that did its work.
    const qint64 interval = schedule.IntervalSeconds();
    const QDateTime last = EveryAnchor(pattern, QDateTime());
    const bool worked = pattern.state.lastResult == RunState::Result::Completed ||
                        pattern.state.lastResult == RunState::Result::Failures;
    if (interval == 0 || !worked || !last.isValid() || last.addSecs(interval) <= moment.now) {
      reason = Reason::DriveConnected;
    }
  }
  if (reason == Reason::None && decision.waiting && !pattern.driveAbsent) reason = Reason::DriveWaited;

  if (reason != Reason::None && pattern.driveAbsent) {
    decision.waiting = true;
  } else if (reason != Reason::None) {
    decision.run = reason;
    decision.waiting = false;
  }

  if (schedule.timing == Timing::Every) {
    // A run now starts the next interval.
    const QDateTime from = decision.run != Reason::None ? moment.now : EveryAnchor(pattern, decision.handled);
    decision.next = from.addSecs(schedule.IntervalSeconds());
  } else if (schedule.timing != Timing::None) {
    decision.next = schedule.NextDue(decision.handled);
  }
  return decision;
}

QDateTime NextRun(const Pattern& pattern, const QDateTime& now) {
  const PatternSchedule& schedule = pattern.schedule;
  if (schedule.timing == Timing::None) return {};
  if (!Known(pattern)) return schedule.timing == Timing::Every ? now.addSecs(schedule.IntervalSeconds())
                                                               : schedule.NextDue(now);
  const QDateTime due = DueAfter(pattern, pattern.state.handled);
  if (due > now) return due;
  // Due already: made at the next chance when missed runs are made up (and while the monitor
  // runs), else the next one after now.
  if (pattern.catchUp) return now;
  return DueAfter(pattern, LatestDue(pattern, due, now));
}

}  // namespace SchedulePlan
