/*
 * Turns a schedule written in words into a PatternSchedule and back, and works out due times from
 * it. Parse splits the text into words and consumes them from left to right, handing hours, days
 * and times to small helpers that return an empty result or -1 for a word they cannot read.
 * NextDue and LatestDue share one method for Daily and Weekly: they walk day by day from the
 * caller's moment, skip days that RunsOn rejects, and compare the moment LocalMoment builds with
 * the caller's. No state is kept between calls.
 */
#include "PatternSchedule.h"

#include <QList>

namespace {

// The index is also the bit number in `days` and equals QDate::dayOfWeek() - 1, so the order must
// stay Monday first; parsing and writing both use it.
const char* const kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr qint64 kDaySeconds = 24 * 60 * 60;

// The words of `text`: what lies between commas and blanks.
QList<QStringView> Words(QStringView text) {
  QList<QStringView> words;
  qsizetype start = -1;
  // Runs one step past the last character so that the end of the text closes a word still open;
  // `start` is -1 while no word is open. The views point into the caller's text, which must
  // outlive them.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == u',' || text[i].isSpace();
    if (separator) {
      if (start >= 0) words.append(text.sliced(start, i - start));
      start = -1;
    } else if (start < 0) {
      start = i;
    }
  }
  return words;
}

bool Is(QStringView word, const char* name) { return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

// The day `word` names, 0 for Monday to 6 for Sunday; -1 for none.
int DayOf(QStringView word) {
  for (int day = 0; day < 7; ++day) {
    if (Is(word, kDayNames[day])) return day;
  }
  return -1;
}

// "2:30" or "02:30", 00:00 to 23:59.
std::optional<QTime> TimeOf(QStringView word) {
  const qsizetype colon = word.indexOf(u':');
  // For "2:30" the colon is at 1 and 4 - 1 - 1 = 2 characters follow. A second colon fails the
  // digit check below.
  if (colon < 1 || colon > 2 || word.size() - colon - 1 != 2) return std::nullopt;
  for (qsizetype i = 0; i < word.size(); ++i) {
    if (i != colon && !word[i].isDigit()) return std::nullopt;
  }
  const int hour = word.first(colon).toInt();
  const int minute = word.sliced(colon + 1).toInt();
  if (hour > 23 || minute > 59) return std::nullopt;
  return QTime(hour, minute);
}

// "6h": whole hours in the allowed range.
std::optional<int> HoursOf(QStringView word) {
  if (word.size() < 2 || (word.back() != u'h' && word.back() != u'H')) return std::nullopt;
  const QStringView digits = word.chopped(1);
  for (const QChar c : digits) {
    if (!c.isDigit()) return std::nullopt;
  }
  bool ok = false;
  // `ok` turns false when the digits overflow an int, so a huge number is refused as out of range.
  const int hours = digits.toInt(&ok);
  if (!ok || hours < PatternSchedule::kMinHours || hours > PatternSchedule::kMaxHours) return std::nullopt;
  return hours;
}

// The moment `time` of `date` in local time; a time that the clock skips that day (the change to
// summer time) is taken as the first moment after the jump (03:00 for 02:30 where 02:00 becomes
// 03:00), as cron does.
QDateTime LocalMoment(QDate date, QTime time) {
  QDateTime moment(date, time);
  // A skipped time may come back either invalid or moved to another time of day, so both are
  // checked.
  if (moment.isValid() && moment.time() == time) return moment;
  for (int minutes = 1; minutes <= 180; ++minutes) {
    const QDateTime later(date, time.addSecs(minutes * 60));
    if (later.isValid() && later.time() == time.addSecs(minutes * 60)) return later;
  }
  return moment;
}

bool RunsOn(const PatternSchedule& schedule, QDate date) {
  if (schedule.timing == PatternSchedule::Timing::Daily) return true;
  // Thursday is dayOfWeek() 4, hence bit 3.
  return (schedule.days >> (date.dayOfWeek() - 1)) & 1U;
}

}  // namespace

std::optional<PatternSchedule> PatternSchedule::Parse(QStringView text) {
  const QList<QStringView> words = Words(text);
  PatternSchedule schedule;
  // "none" counts only when it stands alone; beside other words it ends in the final refusal.
  // Empty text skips the loop and gives the same default schedule.
  if (words.size() == 1 && Is(words.front(), "none")) return schedule;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QStringView word = words[i];
    const bool timed = Is(word, "every") || Is(word, "daily") || Is(word, "weekly");
    if (timed && schedule.timing != Timing::None) return std::nullopt;
    if (Is(word, "every")) {
      if (++i == words.size()) return std::nullopt;
      const std::optional<int> hours = HoursOf(words[i]);
      if (!hours) return std::nullopt;
      schedule.timing = Timing::Every;
      schedule.hours = *hours;
    } else if (Is(word, "daily") || Is(word, "weekly")) {
      const bool weekly = Is(word, "weekly");
      // Takes day names until a word is not one, leaving `i` on the last day. "weekly Mon,Thu
      // 19:00" sets bits 0 and 3 (days = 9), then the increment below moves to "19:00".
      while (weekly && i + 1 < words.size() && DayOf(words[i + 1]) >= 0) {
        const int day = DayOf(words[++i]);
        if ((schedule.days >> day) & 1U) return std::nullopt;
        schedule.days |= 1U << day;
      }
      if (weekly && schedule.days == 0) return std::nullopt;
      if (++i == words.size()) return std::nullopt;
      const std::optional<QTime> at = TimeOf(words[i]);
      if (!at) return std::nullopt;
      schedule.timing = weekly ? Timing::Weekly : Timing::Daily;
      schedule.at = *at;
    } else if (Is(word, "login")) {
      if (schedule.atLogin) return std::nullopt;
      schedule.atLogin = true;
    } else if (Is(word, "drive")) {
      if (schedule.whenDriveConnected) return std::nullopt;
      schedule.whenDriveConnected = true;
    } else {
      return std::nullopt;
    }
  }
  return schedule;
}

QString PatternSchedule::Text() const {
  QStringList parts;
  switch (timing) {
    case Timing::None:
      break;
    case Timing::Every:
      parts.append(QStringLiteral("every %1h").arg(hours));
      break;
    case Timing::Daily:
      parts.append(QStringLiteral("daily ") + at.toString(QStringLiteral("HH:mm")));
      break;
    case Timing::Weekly: {
      QStringList names;
      for (int day = 0; day < 7; ++day) {
        if ((days >> day) & 1U) names.append(QLatin1String(kDayNames[day]));
      }
      parts.append(QStringLiteral("weekly ") + names.join(u',') + u' ' + at.toString(QStringLiteral("HH:mm")));
      break;
    }
  }
  if (atLogin) parts.append(QStringLiteral("login"));
  if (whenDriveConnected) parts.append(QStringLiteral("drive"));
  return parts.join(QStringLiteral(", "));
}

QDateTime PatternSchedule::NextDue(const QDateTime& after) const {
  switch (timing) {
    case Timing::None:
      return {};
    case Timing::Every:
      return after.addSecs(static_cast<qint64>(hours) * 3600);
    case Timing::Daily:
    case Timing::Weekly:
      break;
  }
  const QDate first = after.toLocalTime().date();
  // A single weekly day whose time has passed today comes round again at day 7, so the search must
  // reach beyond six days.
  for (int day = 0; day <= 8; ++day) {
    const QDate date = first.addDays(day);
    if (!RunsOn(*this, date)) continue;
    const QDateTime moment = LocalMoment(date, at);
    if (moment > after) return moment;
  }
  return {};
}

QDateTime PatternSchedule::LatestDue(const QDateTime& now) const {
  if (timing != Timing::Daily && timing != Timing::Weekly) return {};
  const QDate last = now.toLocalTime().date();
  for (int day = 0; day <= 8; ++day) {
    const QDate date = last.addDays(-day);
    if (!RunsOn(*this, date)) continue;
    const QDateTime moment = LocalMoment(date, at);
    // Inclusive, unlike NextDue: a `now` exactly on a due time returns that time.
    if (moment <= now) return moment;
  }
  return {};
}

qint64 PatternSchedule::IntervalSeconds() const {
  switch (timing) {
    case Timing::None:
      return 0;
    case Timing::Every:
      return static_cast<qint64>(hours) * 3600;
    case Timing::Daily:
      return kDaySeconds;
    case Timing::Weekly:
      break;
  }
  // The shortest gap between two chosen days, going round the week.
  int shortest = 7;
  for (int day = 0; day < 7; ++day) {
    if (!((days >> day) & 1U)) continue;
    // Gap 7 leads back to the day itself, so a lone day gives a full week. For Mon and Thu the
    // gaps are 3 and 4, giving 3 * 86400 = 259200 seconds; Sun to Mon wraps through the modulo to
    // 1.
    for (int gap = 1; gap <= 7; ++gap) {
      if ((days >> ((day + gap) % 7)) & 1U) {
        shortest = qMin(shortest, gap);
        break;
      }
    }
  }
  return shortest * kDaySeconds;
}
