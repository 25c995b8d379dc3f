/*
 * Checks the conversions between calendar fields, Unix seconds and a day count whose whole part is
 * the date and whose fraction is the time of day. Fields are first tied to known day numbers, then
 * sent through a round trip. The Unix conversions depend on the TZ variable of the process, so
 * those tests run in a fixture that sets a rule, reports the change and puts the old state back.
 * The last test covers the text form of a date and time.
 */
#include "DateTime.h"

#include <gtest/gtest.h>

#include <QDate>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using DateTimes::Fields;

// Compares the fields one by one and exactly, so an error of one second in a conversion is noticed
// where comparing day numbers would need a tolerance.
bool SameFields(const Fields& a, const Fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

std::string Describe(const Fields& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return text;
}

// Day 0 is 30 December 1899, so 1 January 1900 is day 2. Adding 31 days of January and 28 of
// February gives 61 for 1 March. The fraction is the share of the day gone by: 18:00 is 0.75. Each
// row is checked in both directions.
TEST(DateTime, CalendarFieldsMapToDaysSinceTheEndOf1899) {
  const struct {
    Fields fields;
    double days;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},      {{1899, 12, 31, 6, 0, 0}, 1.25},
      {{1900, 1, 1, 0, 0, 0}, 2.0},        {{1900, 3, 1, 0, 0, 0}, 61.0},  // 1900 is no leap year
      {{1970, 1, 1, 0, 0, 0}, 25569.0},    {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{2024, 2, 29, 18, 0, 0}, 45351.75}, {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(DateTimes::FromFields(c.fields), c.days) << Describe(c.fields);
    EXPECT_TRUE(SameFields(DateTimes::ToFields(c.days), c.fields)) << Describe(c.fields);
  }
}

// Most seconds have no exact binary fraction of a day, so a conversion that merely cut off the
// remainder could lose one. 23:59:59 is the sharpest case, because an error upwards would change
// the date too. Day 28 exists in every February and day 30 in the other months used.
TEST(DateTime, FieldsSurviveARoundTripToTheSecond) {
  for (int year : {1900, 1969, 1970, 1999, 2000, 2023, 2024, 2038, 2100, 9999}) {
    for (int month : {1, 2, 3, 6, 12}) {
      for (int second : {0, 1, 59}) {
        const Fields f{year, month, month == 2 ? 28 : 30, 23, 59, second};
        EXPECT_TRUE(SameFields(DateTimes::ToFields(DateTimes::FromFields(f)), f)) << Describe(f);
      }
    }
  }
}

// Runs each test under a time-zone rule of its own and restores the previous one afterwards.
class TimeZone : public ::testing::Test {
 protected:
  // The variable alone is not enough: TimeZoneChanged has to follow every change of TZ, so that
  // later conversions use the new rule.
  void Use(const char* rule) {
    setenv("TZ", rule, 1);
    DateTimes::TimeZoneChanged();
  }
  // Copies the text, because the pointer from getenv may not survive the setenv calls in Use.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) m_previous = tz;
  }
  // TZ belongs to the whole process, so a rule left behind would change the results of later
  // tests.
  void TearDown() override {
    if (m_previous) {
      setenv("TZ", m_previous->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    DateTimes::TimeZoneChanged();
  }

 private:
  // Empty means that TZ was not set at all. That differs from a variable set to an empty text, so
  // TearDown removes it in one case and writes it back in the other.
  std::optional<std::string> m_previous;
};

TEST_F(TimeZone, UnixSecondsBecomeLocalWallClockTime) {
  Use("UTC0");
  EXPECT_DOUBLE_EQ(DateTimes::FromUnixSeconds(0), 25569.0);
  EXPECT_DOUBLE_EQ(DateTimes::FromUnixSeconds(-86400 / 4), 25568.75);  // 31 Dec 1969, 18:00
  // The sign in a TZ rule is what must be added to local time to reach UTC, so "-9" means nine
  // hours ahead and second 0 is 09:00.
  Use("JST-9");
  EXPECT_TRUE(SameFields(DateTimes::ToFields(DateTimes::FromUnixSeconds(0)), Fields{1970, 1, 1, 9, 0, 0}));
}

// The offset must come from the instant being converted, not from today's date. In autumn the
// local hour from 02:00 to 03:00 occurs twice, so two instants an hour apart can give the same
// fields.
TEST_F(TimeZone, DaylightSavingRuleOfEachDateApplies) {
  // Central European time: UTC+1, summer time UTC+2 from the last Sunday of March, 02:00.
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    std::int64_t seconds;
    Fields local;
  } cases[] = {
      {1616893199, {2021, 3, 28, 1, 59, 59}},   // one second before the change
      {1616893200, {2021, 3, 28, 3, 0, 0}},     // 01:00 UTC: clocks jump to 03:00
      {1626000000, {2021, 7, 11, 12, 40, 0}},   // summer
      {1635641999, {2021, 10, 31, 2, 59, 59}},  // last second of summer time
      {1635642000, {2021, 10, 31, 2, 0, 0}},    // back to 02:00 winter time
      {1610000000, {2021, 1, 7, 7, 13, 20}},    // winter
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameFields(DateTimes::ToFields(DateTimes::FromUnixSeconds(c.seconds)), c.local))
        << c.seconds << " gave " << Describe(DateTimes::ToFields(DateTimes::FromUnixSeconds(c.seconds)));
  }
}

// Converts one instant under two rules. The nine hours between them would vanish if an offset from
// before the change were still in use.
TEST_F(TimeZone, ChangingTheZoneIsSeenByLaterConversions) {
  Use("UTC0");
  const double utc = DateTimes::FromUnixSeconds(1600000000);
  Use("JST-9");
  EXPECT_DOUBLE_EQ(DateTimes::FromUnixSeconds(1600000000) - utc, 9.0 / 24.0);
}

TEST_F(TimeZone, ZoneWithAnOffsetOffTheQuarterHourIsExact) {
  // A made-up rule that changes at 00:07:30 local time: the conversion must not smear it.
  Use("XST-0:30XDT-0:37:30,M3.5.0/0:07:30,M10.5.0/3");
  // This is 23:37:30 UTC on the day before. The offset then grows from 30 minutes to 37 minutes 30
  // seconds, so the clock jumps from 00:07:30 to 00:15:00. The instant falls in the middle of a
  // quarter hour, so a single offset for that whole quarter would be wrong on one side.
  const std::int64_t change = 1616888250;  // 2021-03-28 00:07:30 local standard time
  EXPECT_TRUE(
      SameFields(DateTimes::ToFields(DateTimes::FromUnixSeconds(change - 1)), Fields{2021, 3, 28, 0, 7, 29}));
  EXPECT_TRUE(
      SameFields(DateTimes::ToFields(DateTimes::FromUnixSeconds(change)), Fields{2021, 3, 28, 0, 15, 0}));
}

// For any other time the text is the same date, a blank and the time with its seconds. The fixed C
// locale keeps the result independent of the user's settings.
TEST(GeneralText, MidnightGivesTheDateAlone) {
  const QLocale c = QLocale::c();
  const DateTime midnight = DateTimes::FromFields({2024, 1, 2, 0, 0, 0});
  const DateTime later = DateTimes::FromFields({2024, 1, 2, 3, 4, 5});
  EXPECT_EQ(DateTimes::GeneralText(midnight, c), c.toString(QDate(2024, 1, 2), QLocale::ShortFormat));
  EXPECT_TRUE(DateTimes::GeneralText(later, c).startsWith(DateTimes::GeneralText(midnight, c) + u' '));
  EXPECT_TRUE(DateTimes::GeneralText(later, c).contains(u"03:04:05"_qs) ||
              DateTimes::GeneralText(later, c).contains(u"3:04:05"_qs))
      << DateTimes::GeneralText(later, c).toStdString();
}

}  // namespace
