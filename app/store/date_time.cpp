/*
 * Converts between TDateTime values and Gregorian year-month-day, splits a value into its day and
 * its time of day, and writes and reads the dd/mm/yyyy short date text. Encoding and decoding both
 * pass through a count of days since 1 January of the year 1, shifted to the TDateTime epoch by
 * kDayOfEpoch, and both use kDaysBeforeMonth, so the two must stay exact inverses. For negative
 * values the day is the whole part taken toward zero and the time is the fraction's magnitude;
 * TimeOf, MillisecondOfDay and CombineDateTime all keep that rule.
 */
#include "app/store/date_time.h"

#include <cmath>
#include <cstdio>

#include "app/store/errors.h"

namespace plenara {

namespace {

// Days from 1 January of the year 1 (day 1) to 30 December 1899.
constexpr int64_t kDayOfEpoch = 693594;
// Days in a full 400-year cycle (97 leap days), in a century that lacks the 400th-year leap day,
// and in four years holding one leap day; DecodeDate removes these from the largest down.
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int kMillisecondsPerDay = 86400000;

// Days before the first of each month, indexed [leap][month] with month 1 ... 12 (index 0 unused);
// the leap row adds 29 February from March on.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// The day part of a value as a count of days since 1 January of the year 1
// (that day being 1). Outside the range a double can address exactly, the
// answer is 0, which no date has.
int64_t DayCount(TDateTime value) {
  // Limiting the magnitude to 1e12 also keeps the cast to int64_t in range, since a value such as
  // 1e300 would not fit.
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return 0;
  return static_cast<int64_t>(std::trunc(value)) + kDayOfEpoch;
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kLength[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // Days of all whole years before `year`, counting its leap days. For 1 January 1900: 1899*365 +
  // 474 - 18 + 4 + 0 + 1 = 693596, minus 693594 gives 2, the day after 31 December 1899.
  const int64_t y = year - 1;
  const int64_t days =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
  result = static_cast<double>(days - kDayOfEpoch);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) {
    throw ConvertError("Invalid date: " + std::to_string(day) + "." + std::to_string(month) + "." +
                       std::to_string(year) + " does not exist");
  }
  return result;
}

YearMonthDay DecodeDate(TDateTime value) {
  int64_t d = DayCount(value);
  if (d <= 0) return {};
  // Makes 1 January of the year 1 index 0, so the divisions below give whole cycles passed.
  --d;  // days since 1 January of the year 1
  int64_t year = 1;
  year += 400 * (d / kDaysPer400Years);
  d %= kDaysPer400Years;
  int64_t centuries = d / kDaysPer100Years;
  // Only the 400th year's 31 December reaches 146096 days, i.e. 4 centuries; clamping keeps it in
  // the fourth century.
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  d -= centuries * kDaysPer100Years;
  year += 100 * centuries;
  year += 4 * (d / kDaysPer4Years);
  d %= kDaysPer4Years;
  int64_t years = d / 365;
  // As with the centuries: the last day of a four-year cycle would read as year 4 and is kept in
  // year 3.
  if (years == 4) years = 3;  // the last day of a leap cycle
  d -= years * 365;
  year += years;
  if (year > 9999) return {};
  const int y = static_cast<int>(year);
  const int leap = IsLeapYear(y) ? 1 : 0;
  int month = 12;
  while (kDaysBeforeMonth[leap][month] > d) --month;
  return {y, month, static_cast<int>(d - kDaysBeforeMonth[leap][month]) + 1};
}

TDateTime DateOf(TDateTime value) {
  return std::trunc(value);
}

double TimeOf(TDateTime value) {
  // The magnitude makes a negative value's time positive: -1.25 gives 0.25.
  return std::fabs(value - std::trunc(value));
}

int MillisecondOfDay(TDateTime value) {
  const double ms = std::round(TimeOf(value) * kMillisecondsPerDay);
  // Rounding can reach 86400000 for a value a hair before midnight; clamping to 86399999 keeps it
  // on the same day.
  return ms >= kMillisecondsPerDay ? kMillisecondsPerDay - 1 : static_cast<int>(ms);
}

TDateTime CombineDateTime(TDateTime date, int millisecond_of_day) {
  const double day = std::trunc(date);
  const double time = static_cast<double>(millisecond_of_day) / kMillisecondsPerDay;
  // A negative day takes the time away from it, so -1 with six hours gives -1.25, matching TimeOf.
  return day < 0 ? day - time : day + time;
}

int DayOfWeekFromSunday(TDateTime value) {
  const int64_t d = DayCount(value);
  // Day count 1 (1 January of the year 1) gives 2, a Monday; the +7 keeps a negative remainder in
  // 0 ... 6.
  return static_cast<int>((d % 7 + 7) % 7) + 1;
}

int IsoDayOfWeek(TDateTime value) {
  // Shifts Sunday = 1 to 7 and Monday = 2 to 1: (2 + 5) % 7 + 1 = 1.
  return (DayOfWeekFromSunday(value) + 5) % 7 + 1;
}

std::string ShortDateText(TDateTime value) {
  const YearMonthDay ymd = DecodeDate(value);
  char year[8];
  // Zero padding gives "0987" for the year 987; a value outside the calendar decodes to zeros and
  // prints "00/00/0000".
  std::snprintf(year, sizeof year, "%04d", ymd.year);
  return TwoDigits(ymd.day) + "/" + TwoDigits(ymd.month) + "/" + year;
}

std::string ShortDateTimeText(TDateTime value) {
  const int ms = MillisecondOfDay(value);
  // At exactly midnight the text is the date alone.
  if (ms == 0) return ShortDateText(value);
  const int seconds = ms / 1000;
  return ShortDateText(value) + " " + TwoDigits(seconds / 3600) + ":" +
         TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

namespace {

// Reads up to `max_digits` decimal digits at `at`; false when there is none.
bool ReadNumber(std::string_view text, size_t& at, size_t max_digits, int& value) {
  const size_t start = at;
  value = 0;
  // Stopping after `max_digits` makes "123/03/2004" read day 12 and then fail, as the next
  // character is not "/".
  while (at < text.size() && at - start < max_digits && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return at > start;
}

}  // namespace

bool TryParseShortDate(std::string_view text, TDateTime& result) {
  size_t at = 0;
  int day = 0, month = 0, year = 0;
  if (!ReadNumber(text, at, 2, day) || at >= text.size() || text[at++] != '/') return false;
  if (!ReadNumber(text, at, 2, month) || at >= text.size() || text[at++] != '/') return false;
  if (!ReadNumber(text, at, 4, year)) return false;
  // After the year only a blank may follow; whatever comes after the blank is not read.
  if (at < text.size() && text[at] != ' ') return false;
  // The numbers still have to form a real date, so "29/02/2003" fails here.
  return TryEncodeDate(year, month, day, result);
}

}  // namespace plenara
