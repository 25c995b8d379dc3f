#include "DateTime.h"

#include <QDate>
#include <QTime>
#include <atomic>
#include <cmath>
#include <ctime>

namespace DateTimes {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

std::atomic<unsigned> g_zoneGeneration{0};

long OffsetNow(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

// Offset of local time from UTC at `seconds`. A scan converts many times, so offsets are cached
// per UTC day. A day is cached only when the offset at its first and at its last second agree; a
// day that holds a time-zone change is asked anew for every time. (Since 1970 no zone of the tz
// database has changed its offset twice within a week, so a day never hides a change inside.)
long UtcOffsetAt(std::int64_t seconds) {
  constexpr std::int64_t kSlot = 86400;
  struct Slot {
    std::int64_t key = INT64_MIN;
    unsigned generation = 0;
    long offset = 0;
  };
  thread_local Slot cache[4096];
  const unsigned generation = g_zoneGeneration.load(std::memory_order_relaxed);
  const std::int64_t key = seconds >= 0 ? seconds / kSlot : (seconds - (kSlot - 1)) / kSlot;
  Slot& slot = cache[static_cast<std::uint64_t>(key) % 4096];
  if (slot.key == key && slot.generation == generation) return slot.offset;
  const long offset = OffsetNow(seconds);
  if (OffsetNow(key * kSlot) == offset && OffsetNow(key * kSlot + kSlot - 1) == offset) {
    slot.key = key;
    slot.generation = generation;
    slot.offset = offset;
  }
  return offset;
}

DateTime FromLocalSeconds(std::int64_t localSeconds) {
  const std::int64_t days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
  const std::int64_t secondOfDay = localSeconds - days * 86400;
  return static_cast<double>(days + kUnixEpochDays) + static_cast<double>(secondOfDay) / 86400.0;
}

// `format` without its time-zone fields ("t" outside quotes) and the blanks around them: a
// run log line carries the wall-clock time alone.
QString WithoutTimeZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') {
      while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
      while (i + 1 < format.size() && (format.at(i + 1) == u't' || format.at(i + 1).isSpace())) ++i;
      continue;
    }
    out.append(c);
  }
  return out.trimmed();
}

}  // namespace

DateTime FromFields(const Fields& f) {
  const std::int64_t days =
      DaysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  return static_cast<double>(days + kUnixEpochDays) +
         (f.hour * 3600.0 + f.minute * 60.0 + f.second) / 86400.0;
}

Fields ToFields(DateTime value) {
  const double whole = std::floor(value);
  std::int64_t days = static_cast<std::int64_t>(whole);
  std::int64_t secondOfDay = std::llround((value - whole) * 86400.0);
  if (secondOfDay >= 86400) {
    ++days;
    secondOfDay -= 86400;
  }
  Fields f;
  CivilFromDays(days - kUnixEpochDays, f.year, f.month, f.day);
  f.hour = static_cast<int>(secondOfDay / 3600);
  f.minute = static_cast<int>(secondOfDay / 60 % 60);
  f.second = static_cast<int>(secondOfDay % 60);
  return f;
}

DateTime FromUnixSeconds(std::int64_t seconds) { return FromLocalSeconds(seconds + UtcOffsetAt(seconds)); }

void TimeZoneChanged() {
  ::tzset();
  g_zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

DateTime Now() { return FromUnixSeconds(static_cast<std::int64_t>(std::time(nullptr))); }

QString GeneralText(DateTime value, const QLocale& locale) {
  const Fields f = ToFields(value);
  const QString date = locale.toString(QDate(f.year, f.month, f.day), QLocale::ShortFormat);
  if (f.hour == 0 && f.minute == 0 && f.second == 0) return date;
  const QString time = locale.toString(QTime(f.hour, f.minute, f.second),
                                       WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
  return date + u' ' + time;
}

}  // namespace DateTimes
