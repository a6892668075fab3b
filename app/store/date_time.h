// The program's date-time type and the calendar operations on it.
//
// A TDateTime is a double: the whole part counts days since 30 December
// 1899 (day 0), the fraction is the time of day, local time. For values
// below zero the day is the whole part taken toward zero and the time of day
// is the absolute fraction, so -1.25 is 29 December 1899, 06:00. Dates can be
// formed for the years 1 to 9999 of the Gregorian calendar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plenara {

using TDateTime = double;

bool IsLeapYear(int year);
// Days of `month` (1 ... 12) in `year`; 0 for a month outside 1 ... 12.
int DaysInMonth(int year, int month);

// False when year-month-day is not a date of the years 1 ... 9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Throws ConvertError (the invalid-date error) when the date cannot be formed.
TDateTime EncodeDate(int year, int month, int day);

struct YearMonthDay {
  int year = 0;
  int month = 0;
  int day = 0;
};
// The calendar date of a value; all zero for a value outside the years
// 1 ... 9999.
YearMonthDay DecodeDate(TDateTime value);

// Midnight of the value's day.
TDateTime DateOf(TDateTime value);
// The time of day as a fraction of a day, 0 <= result < 1.
double TimeOf(TDateTime value);
// Milliseconds since midnight, rounded to the nearest millisecond.
int MillisecondOfDay(TDateTime value);
// Midnight of the day plus the time of day given in milliseconds.
TDateTime CombineDateTime(TDateTime date, int millisecond_of_day);

// Monday = 1 ... Sunday = 7.
int IsoDayOfWeek(TDateTime value);
// Sunday = 1 ... Saturday = 7.
int DayOfWeekFromSunday(TDateTime value);

// "dd/mm/yyyy", the program's short date format.
std::string ShortDateText(TDateTime value);
// "dd/mm/yyyy hh:nn:ss", or the short date alone when the time of day is 0.
std::string ShortDateTimeText(TDateTime value);

// Reads a date written in the short date format back: day "/" month "/"
// year (one or two digits for day and month), optionally followed by a blank
// and a time of day, which is ignored. False for any other text and for a
// date that does not exist.
bool TryParseShortDate(std::string_view text, TDateTime& result);

}  // namespace plenara
