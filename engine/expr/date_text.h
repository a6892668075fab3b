// Dates and times of the expression language.
//
// A date is a day number, a time of day is minutes since midnight, a
// timestamp is a day number plus the fraction of the day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vdb {

// "dd.mm.yyyy" with an optional time after "_" or a blank ("hh:mm",
// "hh:mm:ss" or "hh:mm:ss.zzz"): day number + milliseconds / 86400000.
std::optional<double> ParseDateTimeText(const std::u16string& text);
// "h:mm" (seconds and milliseconds optional) with an optional AM or PM:
// minutes since midnight.
std::optional<double> ParseTimeMinutes(const std::u16string& text);

int32_t DayNumberOf(int32_t year, int32_t month, int32_t day);
void DateOfDayNumber(int32_t day_number, int32_t& year, int32_t& month, int32_t& day);

// A number of the language as a day number: truncated, bounded to the
// 32-bit range (no date lies near its ends), NaN as 0.
int32_t DayNumberOfValue(double value);
// "dd.mm.yyyy"; empty for day number 0.
std::string DayNumberText(int32_t day_number);
// Minutes (truncated) as "hh:mm".
std::string MinutesText(double minutes);
// "dd.mm.yyyy_hh:mm:ss.zzz"; only the time when the date part is 0.
std::string TimestampText(double timestamp);

}  // namespace vdb
