// A pattern's schedule: the words of its Schedule value read and written back, the texts that
// cannot be read, and the due times it gives in local time, across a change to and from summer
// time. Every moment is the test's own: nothing here reads the clock.
#include "PatternSchedule.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "SettingsTestSupport.h"

using namespace settings_test;

namespace {

// Local time is Berlin's for these tests: summer time starts on 2026-03-29 (02:00 becomes 03:00)
// and ends on 2026-10-25 (03:00 becomes 02:00).
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TZ");
    m_before = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (m_before) {
      ::setenv("TZ", m_before->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }
  static std::string Text(const QDateTime& moment) { return S(moment.toString(Qt::ISODate)); }

 private:
  std::optional<std::string> m_before;
};

PatternSchedule Parsed(const char* text) {
  const std::optional<PatternSchedule> schedule = PatternSchedule::Parse(QString::fromUtf8(text));
  EXPECT_TRUE(schedule.has_value()) << text;
  return schedule.value_or(PatternSchedule());
}

TEST(PatternSchedule, ReadsTheWordsAndWritesThemBackInOneForm) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"", ""},
      {"none", ""},
      {"  ", ""},
      {"every 6h", "every 6h"},
      {"EVERY 12H", "every 12h"},
      {"every 1h", "every 1h"},
      {"every 720h", "every 720h"},
      {"daily 02:30", "daily 02:30"},
      {"daily 2:30", "daily 02:30"},
      {"Daily 23:59", "daily 23:59"},
      {"weekly Mon,Thu 19:00", "weekly Mon,Thu 19:00"},
      {"weekly thu, mon 7:05", "weekly Mon,Thu 07:05"},
      {"weekly Sun 00:00", "weekly Sun 00:00"},
      {"login", "login"},
      {"drive", "drive"},
      {"daily 02:30, drive", "daily 02:30, drive"},
      {"drive, login, every 3h", "every 3h, login, drive"},
      {"weekly Mon,Tue,Wed,Thu,Fri,Sat,Sun 12:00, login", "weekly Mon,Tue,Wed,Thu,Fri,Sat,Sun 12:00, login"},
  };
  for (const auto& c : cases) {
    const PatternSchedule schedule = Parsed(c.text);
    EXPECT_EQ(S(schedule.Text()), c.written) << c.text;
    EXPECT_EQ(PatternSchedule::Parse(schedule.Text()), schedule) << c.text;
  }
  EXPECT_TRUE(Parsed("").IsNone());
  EXPECT_FALSE(Parsed("drive").IsNone());
}

TEST(PatternSchedule, RefusesWhatItCannotRead) {
  const char* const cases[] = {
      "dayly 02:30",           // an unknown word
      "daily",                 // no time
      "daily 24:00",           // no such time
      "daily 02:60",           // nor this
      "daily 2.30",            // not H:MM
      "daily 002:30",          // nor this
      "daily 02:3",            // nor this
      "every 0h",              // below the range
      "every 721h",            // above it
      "every 6",               // no unit
      "every 6m",              // hours only
      "every -6h",             // no sign
      "every",                 // nothing after it
      "weekly 19:00",          // no day
      "weekly Mon,Mon 19:00",  // a day twice
      "weekly Mon, Thu",       // no time
      "weekly Monday 19:00",   // days as three letters
      "daily 02:30, every 6h", // two timed parts
      "daily 02:30, daily 03:30",
      "login, login",          // a part twice
      "drive, drive",
      "none, drive",           // none is alone or nothing
      "daily 02:30 drive x",
  };
  for (const char* text : cases) {
    EXPECT_EQ(PatternSchedule::Parse(QString::fromUtf8(text)), std::nullopt) << text;
  }
}

TEST_F(LocalTime, NextDueIsTheNextTimeOfDayOnAChosenDay) {
  const struct {
    const char* schedule;
    const char* after;
    const char* next;
  } cases[] = {
      {"daily 02:30", "2026-06-10T01:00:00", "2026-06-10T02:30:00"},
      {"daily 02:30", "2026-06-10T02:30:00", "2026-06-11T02:30:00"},  // strictly after
      {"daily 02:30", "2026-06-10T02:29:59", "2026-06-10T02:30:00"},
      {"daily 00:00", "2026-12-31T23:59:00", "2027-01-01T00:00:00"},
      // 2026-06-10 is a Wednesday.
      {"weekly Mon,Thu 19:00", "2026-06-10T12:00:00", "2026-06-11T19:00:00"},
      {"weekly Mon,Thu 19:00", "2026-06-11T19:00:00", "2026-06-15T19:00:00"},
      {"weekly Wed 08:00", "2026-06-10T09:00:00", "2026-06-17T08:00:00"},
      {"weekly Wed 08:00", "2026-06-10T07:00:00", "2026-06-10T08:00:00"},
      {"every 6h", "2026-06-10T22:15:00", "2026-06-11T04:15:00"},
      // Summer time begins: 02:30 does not exist on 2026-03-29, the run comes at once after the
      // jump, at 03:00; six hours stay six hours.
      {"daily 02:30", "2026-03-28T23:00:00", "2026-03-29T03:00:00"},
      {"daily 03:30", "2026-03-28T23:00:00", "2026-03-29T03:30:00"},
      {"every 6h", "2026-03-29T00:00:00", "2026-03-29T07:00:00"},
      // Summer time ends: 02:30 comes twice on 2026-10-25, the first one is due, and only once.
      {"daily 02:30", "2026-10-24T23:00:00", "2026-10-25T02:30:00+02:00"},
      {"daily 02:30", "2026-10-25T02:30:00+02:00", "2026-10-26T02:30:00"},
  };
  for (const auto& c : cases) {
    const QDateTime next = Parsed(c.schedule).NextDue(At(c.after));
    EXPECT_EQ(next, At(c.next)) << c.schedule << " after " << c.after << ": " << Text(next);
  }
  EXPECT_FALSE(Parsed("login, drive").NextDue(At("2026-06-10T01:00:00")).isValid());
  EXPECT_FALSE(Parsed("").NextDue(At("2026-06-10T01:00:00")).isValid());
}

TEST_F(LocalTime, LatestDueIsTheLastTimeOfDayAtOrBeforeNow) {
  const struct {
    const char* schedule;
    const char* now;
    const char* latest;
  } cases[] = {
      {"daily 02:30", "2026-06-10T02:30:00", "2026-06-10T02:30:00"},
      {"daily 02:30", "2026-06-10T02:29:00", "2026-06-09T02:30:00"},
      {"weekly Mon,Thu 19:00", "2026-06-10T12:00:00", "2026-06-08T19:00:00"},
      {"weekly Sun 10:00", "2026-06-13T12:00:00", "2026-06-07T10:00:00"},
  };
  for (const auto& c : cases) {
    const QDateTime latest = Parsed(c.schedule).LatestDue(At(c.now));
    EXPECT_EQ(latest, At(c.latest)) << c.schedule << " at " << c.now << ": " << Text(latest);
  }
  EXPECT_FALSE(Parsed("every 6h").LatestDue(At("2026-06-10T12:00:00")).isValid());
}

TEST(PatternSchedule, IntervalIsTheLeastTimeBetweenTwoRuns) {
  const struct {
    const char* schedule;
    qint64 seconds;
  } cases[] = {
      {"", 0},
      {"drive", 0},
      {"every 6h, drive", 6 * 3600},
      {"daily 02:30, drive", 24 * 3600},
      {"weekly Mon,Thu 19:00", 3 * 24 * 3600},
      {"weekly Fri,Mon 19:00", 3 * 24 * 3600},
      {"weekly Sat,Sun 19:00", 24 * 3600},
      {"weekly Wed 19:00", 7 * 24 * 3600},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.schedule).IntervalSeconds(), c.seconds) << c.schedule;
}

}  // namespace
