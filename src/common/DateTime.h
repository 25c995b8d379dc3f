// The program's date-time value: days since 30 December 1899 00:00 in local wall-clock time, the
// fraction being the time of day (6:00 is 0.25). File times are turned into it at the file system
// boundary, to whole seconds, with the time-zone rule in force at that date.
// The conversions keep a small per-thread cache of UTC offsets; they are safe on any thread.
// The time-zone rule is the one in force when the program started (the C library reads it once);
// TimeZoneChanged() makes the conversions read it again.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

using DateTime = double;

namespace DateTimes {

// Days from 30 December 1899 to 1 January 1970.
inline constexpr int kUnixEpochDays = 25569;

// Calendar fields of a local date-time.
struct Fields {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// The date-time of the given local calendar fields (seconds as given, no rounding).
DateTime FromFields(const Fields& fields);
// The calendar fields of `value`, rounded to the nearest whole second.
Fields ToFields(DateTime value);

// The local date-time of a moment given as seconds since 1970-01-01 00:00 UTC (whole seconds),
// converted with the time-zone rule in force at that moment.
DateTime FromUnixSeconds(std::int64_t seconds);

// Rereads the time-zone rule (TZ, the system's zone) and forgets every cached offset.
void TimeZoneChanged();

// The current local date-time, to the whole second.
DateTime Now();

// The general date-time text of `locale`: its short date, a blank and its long time (without a
// time-zone name); a time of exactly 00:00:00 gives the date alone.
QString GeneralText(DateTime value, const QLocale& locale = QLocale());

}  // namespace DateTimes
