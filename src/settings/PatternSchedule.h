// When a pattern runs by itself: its `Schedule` value read and written in words a person can edit
// ("every 6h", "daily 02:30", "weekly Mon,Thu 19:00", "login", "drive", several joined by ", "),
// and the due times it gives in the local time of the moment asked about. A value; any thread.
// Nothing here reads a clock: every time comes from the caller, so that tests choose the moment.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <optional>

struct PatternSchedule {
  // The timed part: none, every so many hours, every day at a time, on chosen days of the week at
  // a time. At most one of them.
  enum class Timing { None, Every, Daily, Weekly };

  Timing timing = Timing::None;
  // Every: the hours between two runs, kMinHours to kMaxHours.
  int hours = 0;
  // Daily and Weekly: the time of day, to the minute.
  QTime at;
  // Weekly: the days, bit 0 Monday to bit 6 Sunday; at least one.
  unsigned days = 0;
  // Once at each login (when the monitor starts with the session).
  bool atLogin = false;
  // Each time the destination's drive is connected (at most once an interval with a timed part).
  bool whenDriveConnected = false;

  static constexpr int kMinHours = 1;
  static constexpr int kMaxHours = 720;

  // True when the pattern never runs by itself.
  bool IsNone() const { return timing == Timing::None && !atLogin && !whenDriveConnected; }

  // The schedule that `text` writes; nullopt when it cannot be read: an unknown word, a time that
  // is not H:MM or HH:MM, hours outside the range, a day that is not Mon to Sun, weekly without a
  // day, two timed parts, a part given twice. Words match without regard to letter case; parts are
  // separated by commas and blanks. An empty text (or "none") is no schedule.
  static std::optional<PatternSchedule> Parse(QStringView text);
  // The text that Parse reads back as this schedule: the timed part first, then "login", then
  // "drive", joined by ", "; "" for none.
  QString Text() const;

  // The first due time of the timed part after `after` (strictly): for Every `after` plus the
  // hours, for Daily and Weekly the next such time of day in local time (a time of day that a
  // change to summer time skips is due at the first moment after the jump). Invalid for no timed
  // part.
  QDateTime NextDue(const QDateTime& after) const;
  // Daily and Weekly: the latest due time at or before `now`; invalid otherwise.
  QDateTime LatestDue(const QDateTime& now) const;
  // The least time between two runs the timed part asks for (Every's hours, a day for Daily, the
  // shortest gap between two chosen days for Weekly), in seconds; 0 without a timed part. A run on
  // connecting the drive comes at most once in that time.
  qint64 IntervalSeconds() const;

  bool operator==(const PatternSchedule&) const = default;
};
