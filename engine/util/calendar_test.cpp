/*
 * Checks the calendar functions against dates worked out by hand and against each other: packing,
 * day numbers and their inverse, weekday names, week numbers, time texts and parsing, and
 * date-time values. Most tests are tables of cases run through a loop, with the case named in the
 * failure message. One test walks every day from year 0 to 2500 and checks that day numbers run on
 * by exactly one. Zero stands for "no date" throughout and must come back as zero or as empty
 * text.
 */
#include "engine/util/calendar.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

// One date seen five ways; every field must agree with every other through the functions under
// test.
struct DateCase {
  int32_t year, month, day;
  int32_t packed;
  int32_t day_number;
  const char* weekday;
  const char* text;
};

TEST(CalendarTest, KnownDates) {
  // The first row traced: 2026 * 512 + 12 * 32 + 10 = 1037706; 2026 * 365 = 739490, plus 492 leap
  // days before 2026 (507 multiples of 4 from 0 to 2024, less 21 centuries, plus 6 multiples of
  // 400), plus 334 days of January to November, plus 10, gives 740326. The last row: 365 + 1 (year
  // 0 is leap) + 0 + 1 = 367.
  const DateCase cases[] = {
      {2026, 12, 10, 1037706, 740326, "Donnerstag", "10.12.2026"},
      {2000, 1, 1, 1024033, 730486, "Samstag", "01.01.2000"},
      {1899, 12, 30, 972702, 693960, "Samstag", "30.12.1899"},
      {2024, 2, 29, 1036381, 739311, "Donnerstag", "29.02.2024"},
      {1, 1, 1, 545, 367, "Montag", "01.01.0001"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each direction is checked on its own, so a fault in the inverse cannot hide behind the
    // forward mapping.
    EXPECT_EQ(PackDate(c.year, c.month, c.day), c.packed);
    EXPECT_EQ(DayNumberOfPacked(c.packed), c.day_number);
    EXPECT_EQ(PackedOfDayNumber(c.day_number), c.packed);
    EXPECT_EQ(WeekdayName(c.day_number), c.weekday);
    EXPECT_EQ(DateText(c.packed), c.text);
    int32_t y, m, d;
    UnpackDate(c.packed, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

// Zero is the "no date" value in both the packed and the day-number form; a negative input to
// WeekNumber also answers 0.
TEST(CalendarTest, NoDate) {
  EXPECT_EQ(DayNumberOfPacked(0), 0);
  EXPECT_EQ(PackedOfDayNumber(0), 0);
  EXPECT_EQ(WeekdayName(0), "");
  EXPECT_EQ(DateText(0), "");
  EXPECT_EQ(WeekNumber(0), 0);
  EXPECT_EQ(WeekNumber(-5), 0);
}

TEST(CalendarTest, UnpackClampsMonth) {
  int32_t y, m, d;
  // The month field is 0 here and 15 below; 15 * 32 + 5 still lies below 512, so the year stays
  // 2026 and the day 5.
  UnpackDate(2026 * 512 + 0 * 32 + 5, y, m, d);
  EXPECT_EQ(m, 1);
  UnpackDate(2026 * 512 + 15 * 32 + 5, y, m, d);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(y, 2026);
  EXPECT_EQ(d, 5);
}

TEST(CalendarTest, NegativeInputsTakeAbsoluteValue) {
  EXPECT_EQ(DayNumberOfPacked(-1037706), 740326);
  EXPECT_EQ(PackedOfDayNumber(-740326), 1037706);
  // The extremes must not overflow.
  DayNumberOfPacked(INT32_MIN);
  // Results are not compared; these calls only have to return.
  PackedOfDayNumber(INT32_MIN);
  WeekdayName(INT32_MIN);
  DateText(INT32_MIN);
}

TEST(CalendarTest, LeapYears) {
  // Across the end of February the day numbers differ by one, both in a leap century year (2000)
  // and in a common one (1900).
  EXPECT_EQ(DayNumberOfPacked(PackDate(2000, 3, 1)), DayNumberOfPacked(PackDate(2000, 2, 29)) + 1);
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_EQ(DayNumberOfPacked(PackDate(1900, 3, 1)), DayNumberOfPacked(PackDate(1900, 2, 28)) + 1);
  struct {
    int32_t year;
    bool leap;
  } const years[] = {{1900, false}, {2000, true}, {2024, true}, {2026, false},
                     {2100, false}, {2400, true}, {0, true},    {4, true}};
  // Year 0 counts as leap, which is why 1 January of year 1 is day 367 and not 366.
  for (auto c : years) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  EXPECT_EQ(MonthLength(1900, 2), 28);
  EXPECT_EQ(MonthLength(2000, 2), 29);
  // Month 0 is no month, so its length is 0 rather than clamped as UnpackDate clamps it.
  EXPECT_EQ(MonthLength(2026, 0), 0);
  EXPECT_FALSE(IsValidDate(2026, 4, 31));
  EXPECT_FALSE(IsValidDate(2026, 13, 1));
  EXPECT_FALSE(IsValidDate(2026, 1, 0));
}

// Every day from year 0 to 2500 must map to the next day number, and the
// inverse must give it back; this covers every year and month boundary.
TEST(CalendarTest, DayNumbersRoundTripOverEveryDay) {
  // Day 1 is 1 January of year 0, so the count starts at zero and is raised before each check.
  int32_t expected = 0;
  for (int32_t y = 0; y <= 2500; ++y) {
    for (int32_t m = 1; m <= 12; ++m) {
      // MonthLength decides which Februaries have 29 days, so this walk also rests on IsLeapYear.
      for (int32_t d = 1; d <= MonthLength(y, m); ++d) {
        ++expected;
        const int32_t packed = PackDate(y, m, d);
        const int32_t n = DayNumberOfPacked(packed);
        ASSERT_EQ(n, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(PackedOfDayNumber(n), packed) << y << "-" << m << "-" << d;
      }
    }
  }
  // Far years too, where the first guess of the inverse is furthest off.
  for (int32_t y : {9999, 10000, 123456, 4000000}) {
    // 4000000 * 512 + 12 * 32 + 31 = 2048000415 still fits in 32 bits, so even the farthest year
    // packs without overflow.
    for (auto [m, d] : {std::pair{1, 1}, std::pair{2, 29}, std::pair{12, 31}}) {
      // Among these years only 9999 has no 29 February; 10000 and 4000000 are multiples of 400,
      // and 123456 is a multiple of 4 but not of 100.
      if (!IsValidDate(y, m, d)) continue;
      const int32_t packed = PackDate(y, m, d);
      EXPECT_EQ(PackedOfDayNumber(DayNumberOfPacked(packed)), packed) << y;
    }
  }
}

TEST(CalendarTest, WeekdaysFollowEachOther) {
  // 7 December 2026 is a Monday; the eighth name wraps round to Monday again.
  const int32_t monday = DayNumberOfPacked(PackDate(2026, 12, 7));
  const char* names[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                         "Freitag", "Samstag",  "Sonntag",  "Montag"};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(WeekdayName(monday + i), names[i]);
}

TEST(CalendarTest, WeekNumbers) {
  // Weeks start on Monday; week 1 is the one holding 1 January, and a 53rd
  // week counts as week 1.
  struct {
    int32_t y, m, d, week;
  } const cases[] = {
      {2026, 1, 1, 1},     // Thursday
      {2026, 1, 4, 1},     // Sunday
      {2026, 1, 5, 2},     // Monday
      {2026, 12, 10, 50},  //
      {2026, 12, 27, 52},  // Sunday
      {2026, 12, 28, 1},   // Monday of a 53rd week
      {2023, 1, 1, 1},     // 1 January on a Sunday
      {2023, 1, 2, 1},     // so the first Monday stays in week 1
      {2023, 1, 9, 2},     //
      {2024, 1, 1, 1},     // Monday
      {2024, 1, 8, 2},     //
      {2024, 12, 29, 52},  // Sunday
      {2024, 12, 30, 1},   // Monday
  };
  // The message names the date so that a failing row can be found.
  for (auto c : cases) {
    EXPECT_EQ(WeekNumber(PackDate(c.y, c.m, c.d)), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(CalendarTest, TimeTexts) {
  // 13:05:09.042 is 47109042 ms; the three forms end at minutes, seconds and milliseconds, the
  // last padded to three digits ("042").
  const int32_t ms = ((13 * 60 + 5) * 60 + 9) * 1000 + 42;
  EXPECT_EQ(TimeText(ms, TimeTextForm::kMinutes), "13:05");
  EXPECT_EQ(TimeText(ms, TimeTextForm::kSeconds), "13:05:09");
  EXPECT_EQ(TimeText(ms, TimeTextForm::kMilliseconds), "13:05:09.042");
  EXPECT_EQ(TimeText(0, TimeTextForm::kMilliseconds), "00:00:00.000");
  // A full day prints as 24:00, not wrapped to 00:00, matching the "24:00" that ParseTime accepts.
  EXPECT_EQ(TimeText(kMillisecondsPerDay, TimeTextForm::kMinutes), "24:00");
}

TEST(CalendarTest, ParseTime) {
  struct {
    const char* text;
    std::optional<int32_t> ms;
  } const cases[] = {
      {"00:00", 0},
      {"13:05", (13 * 60 + 5) * 60000},
      {"13:05:09", (13 * 60 + 5) * 60000 + 9000},
      {"13:05:09.042", (13 * 60 + 5) * 60000 + 9042},
      {"7", 7 * 3600000},
      {"23:59:59.999", kMillisecondsPerDay - 1},
      {"24:00", kMillisecondsPerDay},
      {"24:00:00.000", kMillisecondsPerDay},
      {"24", kMillisecondsPerDay},
      {"12:30 AM", 30 * 60000},
      {"12:30 am", 30 * 60000},
      {"12:30 PM", (12 * 60 + 30) * 60000},
      {"1:15 pm", (13 * 60 + 15) * 60000},
      {"11:59:59 PM", kMillisecondsPerDay - 1000},
      {"1:00 aM", 3600000},
      // Errors.
      {"24:01", std::nullopt},
      {"24:00:00.001", std::nullopt},
      {"25:00", std::nullopt},
      {"10:60", std::nullopt},
      {"10:00:60", std::nullopt},
      {"10:00:00.1000", std::nullopt},
      {"0:30 AM", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"12:30 XM", std::nullopt},
      {"12:30 A", std::nullopt},
      {"12:30AM", std::nullopt},
      {"12:30 AMX", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12:", std::nullopt},
      {"12:30:", std::nullopt},
      {"12:30:00.", std::nullopt},
      {":30", std::nullopt},
      {"-1:00", std::nullopt},
      {"12.30", std::nullopt},
      {"12:30x", std::nullopt},
      {"99999999999999999999:00", std::nullopt},
  };
  // AM/PM rows traced: "12:30 AM" reads hour 12 as 0, giving 30 * 60000; "12:30 PM" gives 12:30
  // and "1:15 pm" 13:15. Among the errors, "0:30 AM" and "13:00 PM" fall outside hours 1 to 12,
  // "12:30AM" lacks the space, and "24:01" has a non-zero part after hour 24.
  for (auto c : cases) EXPECT_EQ(ParseTime(c.text), c.ms) << '"' << c.text << '"';
}

TEST(CalendarTest, DateTimeValues) {
  // 12 * 3600000 ms is half of kMillisecondsPerDay, so the fraction is exactly 0.5.
  const double v = DateTimeValue(740326, 12 * 3600000);
  EXPECT_DOUBLE_EQ(v, 740326.5);
  int32_t day, ms;
  // 45296789 ms is 12:34:56.789; its fraction of a day is not exact in binary, and rounding to the
  // nearest millisecond is what brings it back unchanged.
  SplitDateTime(DateTimeValue(740326, 45296789), day, ms);
  EXPECT_EQ(day, 740326);
  EXPECT_EQ(ms, 45296789);
  // A negative value lies outside 0 .. 2^31 days and so yields day 0 at 0 ms.
  SplitDateTime(-1.0, day, ms);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(ms, 0);
}

}  // namespace
}  // namespace vdb
