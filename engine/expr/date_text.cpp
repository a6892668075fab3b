/*
 * Converts between text and the date and time values of the expression language. Dates are day
 * numbers, times are minutes since midnight, and a timestamp is a day number plus a fraction of a
 * day. The parsers take UTF-16 text and narrow it to ASCII before handing time parts to the
 * calendar helpers. The formatters clamp and truncate their input before building fixed-width
 * text.
 */
#include "engine/expr/date_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/util/calendar.h"

namespace vdb {
namespace {

// Reads at most max_digits decimal digits starting at i and moves i past them. It returns false
// when there is no digit. Callers allow at most four digits, so the 64-bit sum cannot overflow.
bool ReadNumber(const std::u16string& t, size_t& i, int32_t& v, size_t max_digits) {
  size_t start = i;
  int64_t n = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < max_digits) {
    n = n * 10 + (t[i] - '0');
    ++i;
  }
  v = static_cast<int32_t>(n);
  return i > start;
}

std::string Narrow(const std::u16string& t) {
  std::string s;
  // Characters outside ASCII become '?', so a time that contains them fails to parse.
  for (char16_t c : t) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  return s;
}

}  // namespace

int32_t DayNumberOf(int32_t year, int32_t month, int32_t day) {
  return DayNumberOfPacked(PackDate(year, month, day));
}

void DateOfDayNumber(int32_t day_number, int32_t& year, int32_t& month, int32_t& day) {
  UnpackDate(PackedOfDayNumber(day_number), year, month, day);
}

std::optional<double> ParseTimeMinutes(const std::u16string& text) {
  std::optional<int32_t> ms = ParseTime(Narrow(text));
  if (!ms) return std::nullopt;
  return *ms / 60000.0;
}

// The day and month take one or two digits and the year up to four. Leading blanks are skipped.
// For example, "24.12.2006_13:05:09.120" is 47109120 ms into the day, which adds 47109120 /
// 86400000 ≈ 0.545.
std::optional<double> ParseDateTimeText(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int32_t d, m, y;
  if (!ReadNumber(text, i, d, 2) || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!ReadNumber(text, i, m, 2) || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!ReadNumber(text, i, y, 4)) return std::nullopt;
  if (!IsValidDate(y, m, d)) return std::nullopt;
  double result = DayNumberOf(y, m, d);
  // After the date, only "_" or a blank may follow. A separator followed only by blanks gives the
  // plain date.
  if (i < text.size()) {
    if (text[i] != '_' && text[i] != ' ') return std::nullopt;
    std::u16string rest = text.substr(i + 1);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    if (rest.empty()) return result;
    std::optional<int32_t> ms = ParseTime(Narrow(rest));
    if (!ms) return std::nullopt;
    result += *ms / 86400000.0;
  }
  return result;
}

int32_t DayNumberOfValue(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, double{INT32_MIN}, double{INT32_MAX}));
}

std::string DayNumberText(int32_t day_number) {
  if (day_number == 0) return std::string();
  return DateText(PackedOfDayNumber(day_number));
}

std::string MinutesText(double minutes) {
  // NaN and negative values become 0. For example, 750.5 minutes gives "12:30".
  int64_t m = std::isnan(minutes) ? 0 : static_cast<int64_t>(std::clamp(minutes, 0.0, 1e15));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(m / 60),
                static_cast<long long>(m % 60));
  return buf;
}

std::string TimestampText(double timestamp) {
  double day = std::floor(timestamp);
  // Rounding to whole milliseconds can reach a full day, for example 0.9999999999. In that case
  // the day moves up by one and the time becomes 0.
  int64_t ms = std::llround((timestamp - day) * 86400000.0);
  if (ms >= 86400000) {
    day += 1;
    ms -= 86400000;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  // A zero date part prints only the time.
  if (day == 0) return buf;
  return DayNumberText(DayNumberOfValue(day)) + "_" + buf;
}

}  // namespace vdb
