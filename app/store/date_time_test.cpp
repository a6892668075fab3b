/*
 * Tests the calendar functions against the std::chrono proleptic Gregorian calendar for every day
 * of the years 1 to 9999, then against fixed cases: refused dates, values outside the calendar,
 * days before the epoch, the short texts and their reading back, and the system clock against
 * localtime_r. Day values are formed as chrono day counts minus the 1899-12-30 epoch, so encoding,
 * decoding and both weekday numberings are checked on one shared basis.
 */
#include "app/store/date_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/store/clock.h"
#include "app/store/errors.h"

namespace plenara {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;

// A TDateTime day is the chrono day count since this date.
constexpr sys_days kEpoch = sys_days{year{1899} / 12 / 30};

// Every day of the years 1 to 9999, against the standard library's calendar.
TEST(DateTime, EveryDateAgreesWithTheStandardCalendar) {
  const sys_days last = sys_days{year{9999} / 12 / 31};
  // About 3.65 million days; ASSERT stops at the first mismatch so one fault does not flood the
  // output.
  for (sys_days d = sys_days{year{1} / 1 / 1}; d <= last; d += days{1}) {
    const year_month_day ymd{d};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const TDateTime value = static_cast<double>((d - kEpoch).count());
    TDateTime encoded = 0;
    ASSERT_TRUE(TryEncodeDate(y, m, dd, encoded)) << y << "-" << m << "-" << dd;
    ASSERT_EQ(encoded, value) << y << "-" << m << "-" << dd;
    // Decoding at 18:00 checks that the time of day never moves the date.
    const YearMonthDay back = DecodeDate(CombineDateTime(value, 18 * 3600 * 1000));
    ASSERT_TRUE(back.year == y && back.month == m && back.day == dd)
        << value << " gave " << back.year << "-" << back.month << "-" << back.day;
    const weekday wd{d};
    ASSERT_EQ(IsoDayOfWeek(value), static_cast<int>(wd.iso_encoding())) << value;
    // c_encoding counts Sunday as 0, so one is added to match Sunday = 1.
    ASSERT_EQ(DayOfWeekFromSunday(value), static_cast<int>(wd.c_encoding()) + 1) << value;
  }
}

TEST(DateTime, DatesThatDoNotExistAreRefused) {
  const struct {
    int y, m, d;
  } cases[] = {{2001, 2, 29}, {1900, 2, 29}, {2100, 2, 29}, {0, 1, 1},    {10000, 1, 1},
               {2000, 13, 1}, {2000, 0, 1},  {2000, 4, 31}, {2000, 1, 0}, {-1, 1, 1}};
  for (const auto& c : cases) {
    TDateTime out = 0;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), ConvertError);
  }
  // 2000 and 2400 are divisible by 400, so their 29 February is the day before 1 March.
  EXPECT_EQ(EncodeDate(2000, 2, 29), EncodeDate(2000, 3, 1) - 1);
  EXPECT_EQ(EncodeDate(2400, 2, 29), EncodeDate(2400, 3, 1) - 1);
}

TEST(DateTime, ValuesOutsideTheCalendarDecodeAsZero) {
  const TDateTime first = EncodeDate(1, 1, 1);
  const TDateTime last = EncodeDate(9999, 12, 31);
  // One day beyond each end of the calendar, and magnitudes that hit DayCount's 1e12 limit.
  for (TDateTime v : {first - 1, last + 1, 1e300, -1e300}) {
    const YearMonthDay ymd = DecodeDate(v);
    EXPECT_EQ(ymd.year, 0) << v;
    EXPECT_EQ(ymd.month, 0) << v;
    EXPECT_EQ(ymd.day, 0) << v;
  }
}

TEST(DateTime, TimeOfDayAndDaysBeforeTheEpoch) {
  // Before day 0 the day is taken toward zero and the time is the fraction's
  // magnitude: -1.25 is 29 December 1899 at 06:00.
  const YearMonthDay ymd = DecodeDate(-1.25);
  EXPECT_EQ(ymd.year, 1899);
  EXPECT_EQ(ymd.month, 12);
  EXPECT_EQ(ymd.day, 29);
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(MillisecondOfDay(-1.25), 6 * 3600 * 1000);
  // Combining puts the six hours back the way decoding split them off.
  EXPECT_EQ(CombineDateTime(-1, 6 * 3600 * 1000), -1.25);

  const TDateTime d = EncodeDate(2004, 3, 5);
  // 14:30 plus 7 ms checks millisecond precision survives the round trip.
  const TDateTime at = CombineDateTime(d, (14 * 60 + 30) * 60000 + 7);
  EXPECT_EQ(DateOf(at), d);
  EXPECT_EQ(MillisecondOfDay(at), (14 * 60 + 30) * 60000 + 7);
  // A value a hair before midnight still counts as the same day.
  EXPECT_EQ(MillisecondOfDay(d + 0.99999999999), 86399999);
}

TEST(DateTime, ShortTexts) {
  const TDateTime d = EncodeDate(2004, 3, 5);
  EXPECT_EQ(ShortDateText(d), "05/03/2004");
  // A year below 1000 is padded to four digits.
  EXPECT_EQ(ShortDateText(EncodeDate(987, 11, 30)), "30/11/0987");
  EXPECT_EQ(ShortDateTimeText(d), "05/03/2004");
  EXPECT_EQ(ShortDateTimeText(CombineDateTime(d, (14 * 60 + 30) * 60000 + 9000)),
            "05/03/2004 14:30:09");
}

TEST(DateTime, ShortDatesReadBack) {
  struct Case {
    const char* text;
    bool ok;
    TDateTime date;
  };
  // One-digit day and month, a trailing time and a real leap day are accepted; a nonexistent date,
  // other separators, a missing year, trailing text and a three-digit day are refused.
  const Case cases[] = {
      {"05/03/2004", true, EncodeDate(2004, 3, 5)},
      {"5/3/2004", true, EncodeDate(2004, 3, 5)},
      {"30/11/0987", true, EncodeDate(987, 11, 30)},
      {"05/03/2004 14:30:09", true, EncodeDate(2004, 3, 5)},
      {"29/02/2004", true, EncodeDate(2004, 2, 29)},
      {"29/02/2003", false, 0},
      {"", false, 0},
      {"05.03.2004", false, 0},
      {"05/03/", false, 0},
      {"05/03/2004x", false, 0},
      {"123/03/2004", false, 0},
  };
  for (const Case& c : cases) {
    TDateTime got = -1;
    EXPECT_EQ(TryParseShortDate(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.date) << c.text;
    }
  }
  // Every text the short date format writes reads back as its date.
  for (TDateTime d = EncodeDate(1899, 12, 25); d < EncodeDate(2101, 1, 10); d += 1) {
    TDateTime got = 0;
    ASSERT_TRUE(TryParseShortDate(ShortDateText(d), got)) << ShortDateText(d);
    ASSERT_EQ(got, d);
  }
}

TEST(DateTime, SystemClockIsLocalTime) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The expected day comes from the C library's local time, independently of SystemClock.
  const TDateTime today = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const SystemClock clock;
  // The day may turn between the two readings.
  EXPECT_GE(clock.Today(), today);
  // The later reading may fall after midnight, so one day more is allowed.
  EXPECT_LE(clock.Today(), today + 1);
  const int hour = MillisecondOfDay(clock.Now()) / 3600000;
  // The hour may advance between readings, wrapping 23 to 0.
  EXPECT_TRUE(hour == local.tm_hour || hour == (local.tm_hour + 1) % 24) << hour;
}

}  // namespace
}  // namespace plenara
