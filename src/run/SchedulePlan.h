// What the monitor decides for one scheduled pattern at a moment: whether it runs now (and why),
// what it has dealt with, the due time it missed, whether a run waits for the drive, and when the
// pattern is next due. Pure functions of the schedule, the pattern's run state and the moment: the
// clock is the caller's (the monitor's real one, a test's own). Any thread.
//
// The rules:
// - A schedule the monitor sees for the first time (or changed) starts from the moment it is seen:
//   nothing that was due before runs for it.
// - A due time that comes while the monitor is awake is run, late if a run held the monitor up.
// - A due time that passed while the monitor was not running or the machine slept is missed: with
//   CatchUp it is made up once at the next chance, without it it is noted and passed over.
// - Every so many hours counts from the pattern's last run that did its work, whoever started it.
// - "login" runs when the monitor starts with the session; "drive" when the destination's drive is
//   connected, at most once an interval of the timed part.
// - A run that is due while the destination's drive is not connected waits for the drive (one run,
//   however many due times pass meanwhile).
#pragma once

#include <QDateTime>

#include "PatternSchedule.h"
#include "RunState.h"

namespace SchedulePlan {

// Why a pattern runs now.
enum class Reason { None, Due, CatchUp, Login, DriveConnected, DriveWaited };

// What is known of the pattern.
struct Pattern {
  PatternSchedule schedule;
  bool catchUp = false;
  // The state as the last decision (and the last run) left it; one kept for another schedule's
  // text starts afresh.
  RunState::Pattern state;
  // True when the destination's drive is remembered and not mounted now.
  bool driveAbsent = false;
};

// The moment of the decision.
struct Moment {
  QDateTime now;
  // Since when the monitor has been running without the machine sleeping.
  QDateTime awakeSince;
  // The monitor starts with the session: "login" patterns run.
  bool login = false;
  // The destination's drive has just been connected (it was not mounted at the last look).
  bool driveConnected = false;
};

struct Decision {
  Reason run = Reason::None;
  // A run is due but the drive is not connected: it waits.
  bool waiting = false;
  // The latest due time dealt with, and the latest one missed (invalid when none).
  QDateTime handled;
  QDateTime missed;
  // The next due time of the timed part once this decision is carried out (invalid when none).
  QDateTime next;
};

Decision Decide(const Pattern& pattern, const Moment& moment);

// The next run the pattern waits for as of `now`, for the window and --schedule: the next due
// time of its timed part (`now` when one is due already), invalid when it has none.
QDateTime NextRun(const Pattern& pattern, const QDateTime& now);

// The due time after which an Every schedule's next one comes: the later of the pattern's last run
// that did its work and the latest due time dealt with (`fallback` when there is neither).
QDateTime EveryAnchor(const Pattern& pattern, const QDateTime& fallback);

}  // namespace SchedulePlan
