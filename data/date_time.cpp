/*
 * Converts between TDateTime values (day numbers counted from 30 December 1899, whose fraction is
 * the time of day) and calendar dates, times and their texts. It also converts numbers to and from
 * text. Encoding goes through a day count from 1 January 1970 that is then moved by kEpochShift.
 * Decoding truncates the whole days and rounds the fraction to milliseconds. Formatting and
 * parsing both read the process-wide FormatSettings, so the short date format decides the field
 * order and separator that TryStrToDate accepts as well as what DateToStr writes.
 */
#include "data/date_time.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vdb::data {

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so the leap day falls at the end of a counting year and
  // January and February belong to the year before; 1 January 1970 gives y = 1969.
  y -= m <= 2 ? 1 : 0;
  // Floor division for negative years too, so era is the 400-year cycle (146097 days) that holds
  // y; 1969 gives era 4 and yoe 369.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March: (153 * month + 2) / 5 gives the days before each month of the
  // March-based year, so January (index 10) gives 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // 365 days a year, one more every fourth year, one less for each century year: yoe 369 gives
  // 134685 + 92 - 3 + 306 = 135080.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count of 1 January 1970 from 1 March of year 0, so that date returns 4 *
  // 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: splits a day count into era, year of era and March-based day of the
// year, then maps the March-based month back to 1..12.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the era's leap days before dividing by 365, so the last day of a leap year stays in
  // that year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so they move one year on.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

// 30 December 1899, day 0 of TDateTime, counted from 1 January 1970.
constexpr int64_t kEpochShift = 25569;

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; TryEncodeDate checks the month before it calls this.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Milliseconds of the day of a value, rounded to the nearest.
int64_t DayMs(TDateTime value) {
  // fabs keeps the time of day positive for values before day 0: -1.25 gives 0.25, which is 06:00.
  const double fraction = std::fabs(value - std::trunc(value));
  // The cap keeps a fraction that rounds up to a whole day, such as 0.99999999999, at 23:59:59.999
  // instead of hour 24.
  return std::min<int64_t>(std::llround(fraction * 86400000.0), 86399999);
}

std::string Trim(std::string_view text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text.substr(a, b - a));
}

bool ParseUnsigned(std::string_view text, int& value) {
  // Nine digits at most keep the value below 10^9 and so within int; an empty piece or a sign
  // fails.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The order of day, month and year in a date format ("dd/mm/yyyy" gives
// "dmy") and its separator.
void DateOrder(const std::string& format, std::string& order, char& separator) {
  order.clear();
  separator = '/';
  // The first d, m or y (in any case) fixes each position; any other character between the first
  // and the third letter becomes the separator, so "yyyy-mm-dd" gives "ymd" and '-'.
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (c == 'd' || c == 'm' || c == 'y') {
      if (order.find(c) == std::string::npos) order.push_back(c);
    } else if (!order.empty() && order.size() < 3) {
      separator = format[i];
    }
  }
  // A format without all three letters falls back to day, month, year and keeps whatever separator
  // was found.
  if (order.size() != 3) order = "dmy";
}

}  // namespace

TFormatSettings& FormatSettings() {
  // Created on the first call and shared by every caller after that.
  static TFormatSettings settings;
  return settings;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  // The month range is tested before DaysInMonth is reached, so its table is only indexed with
  // 1..12.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // TryEncodeDate(1899, 12, 30) gives -25569 + 25569 = 0.
  value = static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochShift);
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  CivilFromDays(static_cast<int64_t>(std::trunc(value)) - kEpochShift, year, month, day);
}

bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999) {
    return false;
  }
  // 06:00 gives 21600 / 86400 = 0.25.
  value = ((hour * 60.0 + minute) * 60.0 + second + ms / 1000.0) / 86400.0;
  return true;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms) {
  // 45296789 ms splits into 789 ms, 56 s, 34 min and hour 12.
  const int64_t total = DayMs(value);
  ms = static_cast<int>(total % 1000);
  second = static_cast<int>(total / 1000 % 60);
  minute = static_cast<int>(total / 60000 % 60);
  hour = static_cast<int>(total / 3600000);
}

double DatePart(TDateTime value) {
  return std::trunc(value);
}

double TimePart(TDateTime value) {
  return std::fabs(value - std::trunc(value));
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  int y = 0, mo = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, n, s, z);
  std::string out;
  char buf[16];
  size_t i = 0;
  // Length of the run of letter c that starts at i, compared without case, so "DD" counts like
  // "dd".
  auto run = [&](char c) {
    size_t k = i;
    while (k < format.size() && std::tolower(static_cast<unsigned char>(format[k])) == c) ++k;
    return k - i;
  };
  while (i < format.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    const size_t len = run(c);
    int number = -1;
    // A doubled letter pads to two digits; a single letter writes no leading zero.
    int width = len >= 2 ? 2 : 1;
    switch (c) {
      case 'y':
        // Three or more y write the full year in four digits, fewer the last two: 2007 gives "07".
        number = len >= 3 ? y : y % 100;
        width = len >= 3 ? 4 : 2;
        break;
      case 'm':
        number = mo;
        break;
      case 'd':
        number = d;
        break;
      case 'h':
        number = h;
        break;
      case 'n':
        number = n;
        break;
      case 's':
        number = s;
        break;
      case 'z':
        number = z;
        // "zzz" pads milliseconds to three digits, so 5 gives "005".
        width = len >= 3 ? 3 : 1;
        break;
      default:
        break;
    }
    // Any other character, an unknown letter included, is copied one at a time in its original
    // case.
    if (number < 0) {
      out.push_back(format[i]);
      ++i;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%0*d", width, number);
    out += buf;
    i += len;
  }
  return out;
}

std::string DateToStr(TDateTime value) {
  return FormatDateTime(FormatSettings().short_date_format, value);
}

std::string TimeToStr(TDateTime value) {
  return FormatDateTime(FormatSettings().long_time_format, value);
}

std::string DateTimeToStr(TDateTime value) {
  // A value at exactly midnight shows its date alone.
  if (DayMs(value) == 0) return DateToStr(value);
  return DateToStr(value) + " " + TimeToStr(value);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  std::string order;
  char separator = '/';
  DateOrder(FormatSettings().short_date_format, order, separator);
  const std::string t = Trim(text);
  std::vector<std::string> parts;
  size_t start = 0;
  // Running to t.size() also takes the piece after the last separator; an empty piece is kept and
  // then fails ParseUnsigned.
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == separator) {
      parts.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return false;
  int d = 0, m = 0, y = 0;
  for (size_t k = 0; k < 3; ++k) {
    int v = 0;
    if (!ParseUnsigned(parts[k], v)) return false;
    if (order[k] == 'd') d = v;
    if (order[k] == 'm') m = v;
    // One or two digits give a year of this century ("7" gives 2007), while "0007" gives year 7.
    if (order[k] == 'y') {
      // Two digits: this century.
      y = parts[k].size() <= 2 ? 2000 + v : v;
    }
  }
  // Existence is checked here, so day 31 in a 30-day month returns false.
  return TryEncodeDate(y, m, d, value);
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  const std::string t = Trim(text);
  int part[4] = {0, 0, 0, 0};
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    // A '.' separates only once hour and minute are read, so it can end the seconds
    // ("12:30:15.250" gives 250 ms); the digits after it count milliseconds, so ".5" is 5 ms.
    const bool ms = count == 2 && i < t.size() && t[i] == '.';
    if (i == t.size() || t[i] == ':' || ms) {
      // count >= 4 rejects a fifth piece before part[count] would be written.
      if (count >= 4 || !ParseUnsigned(std::string_view(t).substr(start, i - start), part[count])) {
        return false;
      }
      ++count;
      start = i + 1;
    }
  }
  // Hour and minute are required; seconds and milliseconds default to 0.
  if (count < 2) return false;
  return TryEncodeTime(part[0], part[1], part[2], part[3], value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  const std::string t = Trim(text);
  // Only the first blank splits date from time; TryStrToTime trims any further blanks.
  const size_t blank = t.find(' ');
  TDateTime date = 0;
  if (!TryStrToDate(std::string_view(t).substr(0, blank), date)) return false;
  TDateTime time = 0;
  if (blank != std::string::npos && !TryStrToTime(std::string_view(t).substr(blank + 1), time)) {
    return false;
  }
  // Before day 0 the time is subtracted, so the fraction grows away from zero as DecodeTime reads
  // it: day -1 and 06:00 give -1.25.
  value = date >= 0 ? date + time : date - time;
  return true;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  // "1e+20" as "1E20", "1e-05" as "1E-5".
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    // Drops the exponent's sign and leading zeros but keeps at least one digit.
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    s = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return s;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  std::string t = Trim(text);
  // std::from_chars does not take a leading '+', so one is removed here.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be used up; a value out of range gives result_out_of_range and so false.
  return ec == std::errc() && p == t.data() + t.size();
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // isfinite turns away the "inf" and "nan" texts that from_chars reads.
  return ec == std::errc() && p == t.data() + t.size() && std::isfinite(value);
}

std::string PlainDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  if (s.find_first_of("eE") == std::string::npos) return s;
  // Large or small: fixed notation, trailing zeros of the fraction dropped.
  std::snprintf(buf, sizeof buf, "%.*f", std::abs(v) < 1 ? 20 : 0, v);
  s = buf;
  // Only a fraction has zeros to drop; "%.0f" writes no '.' and its zeros are digits.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace vdb::data
