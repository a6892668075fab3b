// The engine's calendar.
//
// Table files store dates packed as year * 512 + month * 32 + day (0 = no
// date) and times as milliseconds since midnight. Day numbers count days from
// the year 0 of the proleptic Gregorian calendar: year * 365 + leap days
// before the year + days of the earlier months + day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vdb {

int32_t PackDate(int32_t year, int32_t month, int32_t day);
// Month 0 reads as 1 and months above 12 as 12.
void UnpackDate(int32_t packed, int32_t& year, int32_t& month, int32_t& day);

bool IsLeapYear(int32_t year);
int32_t LeapDaysBefore(int32_t year);
int32_t MonthLength(int32_t year, int32_t month);
bool IsValidDate(int32_t year, int32_t month, int32_t day);

// A negative packed date or day number is taken by its absolute value.
int32_t DayNumberOfPacked(int32_t packed);
int32_t PackedOfDayNumber(int32_t day_number);

int32_t WeekNumber(int32_t packed);
// "Sonntag" ... "Samstag"; empty for day number 0.
std::string WeekdayName(int32_t day_number);

// "dd.mm.yyyy"; empty for 0.
std::string DateText(int32_t packed);

enum class TimeTextForm { kMinutes, kSeconds, kMilliseconds };
// "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz".
std::string TimeText(int32_t ms, TimeTextForm form);
// Milliseconds of the day, or nothing when the text is not a time.
// Hours, then optionally ":minutes", ":seconds" and ".milliseconds", then
// optionally " AM" or " PM" (any case; hours 1 to 12 then, 12 counting as 0).
// Without AM/PM the hours run to 23, or 24 when every later part is zero.
std::optional<int32_t> ParseTime(const std::string& text);

constexpr int32_t kMillisecondsPerDay = 86400000;

// A date-time value: the day number plus the fraction of the day.
double DateTimeValue(int32_t day_number, int32_t ms);
// Rounds to the nearest millisecond; a value outside 0 .. 2^31 days (or not a
// number) yields day 0 at 0 ms.
void SplitDateTime(double value, int32_t& day_number, int32_t& ms);

}  // namespace vdb
