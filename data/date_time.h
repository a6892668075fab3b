// TDateTime values and their texts: calendar dates and times of day, the
// formats the components write ("dd.mm.yyyy", "hh:nn", ...) and the short
// date format the program shows dates in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/types.h"

namespace vdb::data {

// How dates and times are shown and read as text (as a field's AsString
// gives them).
struct TFormatSettings {
  // Day, month and year in this order and with this separator.
  std::string short_date_format = "dd/mm/yyyy";
  std::string long_time_format = "hh:nn:ss";
};
// The process-wide settings; set them before the datasets are used.
TFormatSettings& FormatSettings();

// 1 January 1 .. 31 December 9999; false for a date that does not exist.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// The fraction of a day: hours 0..23, minutes, seconds 0..59, ms 0..999.
bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& value);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms);
// Whole days (the date part) and the time of day of a value.
double DatePart(TDateTime value);
double TimePart(TDateTime value);

// A format of "d", "dd", "m", "mm", "yy", "yyyy", "h", "hh", "n", "nn",
// "s", "ss", "zzz" and literal characters.
std::string FormatDateTime(std::string_view format, TDateTime value);
// The short date format; a date-time also its time unless that is midnight.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);
// Texts in the short date format, optionally followed by a blank and a time
// "h:n[:s[.z]]"; false for anything else.
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

// Numbers as text: up to 15 significant digits, "." as the decimal point.
std::string FloatToStr(double value);
// Plain decimal notation (never an exponent), up to 15 significant digits.
std::string PlainDecimal(double v);
// Strict conversions: an optional sign and digits (a float may have a
// fraction and an exponent), blanks around allowed, nothing else.
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToFloat(std::string_view text, double& value);

}  // namespace vdb::data
