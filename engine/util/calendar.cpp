// Day numbers count from 1 January of year 0 (day number 1) in the proleptic
// Gregorian calendar; they are what the expression language compares, while
// table files keep the packed form. Arithmetic runs in 64 bits so that the
// absolute value of any 32-bit input stays defined.
#include "engine/util/calendar.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vdb {

namespace {

// Month lengths of a common year; MonthLength adds February's leap day.
constexpr std::array<int32_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Index 0 is the weekday of any day number n with (n + 5) % 7 == 0; WeekNumber uses the same
// offset.
constexpr std::array<const char*, 7> kWeekdayNames = {
    "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

// Largest year whose packed form stays a positive 32-bit value.
constexpr int32_t kMaxYear = (INT32_MAX - 12 * 32 - 31) / 512;

// Negates in 64 bits, so INT32_MIN gives 2^31 instead of overflowing.
int64_t Abs64(int32_t v) {
  return v < 0 ? -static_cast<int64_t>(v) : v;
}

int32_t YearLength(int32_t year) {
  return IsLeapYear(year) ? 366 : 365;
}

// Unpacks the absolute value of a packed date (which may be 2^31).
void UnpackAbs(int32_t packed, int32_t& year, int32_t& month, int32_t& day) {
  // Unpacks the magnitude: the year from bit 9 up, the month from bits 5 to 8 and the day from
  // bits 0 to 4; the month is clamped to 1..12 but the day is not, so a day of 0 or 31 in April
  // passes through.
  const int64_t p = Abs64(packed);
  year = static_cast<int32_t>(p >> 9);
  month = static_cast<int32_t>((p >> 5) & 15);
  day = static_cast<int32_t>(p & 31);
  if (month < 1) month = 1;
  if (month > 12) month = 12;
}

}  // namespace

// Packs as year * 512 + month * 32 + day, so 01.03.2024 gives 1036288 + 96 + 1 = 1036385.
int32_t PackDate(int32_t year, int32_t month, int32_t day) {
  // Wraps like the 32-bit field it is stored in rather than overflowing.
  const int64_t packed = static_cast<int64_t>(year) * 512 + static_cast<int64_t>(month) * 32 + day;
  return static_cast<int32_t>(static_cast<uint32_t>(packed));
}

void UnpackDate(int32_t packed, int32_t& year, int32_t& month, int32_t& day) {
  // Unlike UnpackAbs it keeps the sign: the right shift is arithmetic, so a negative packed value
  // yields a negative year.
  year = packed >> 9;
  month = (packed >> 5) & 15;
  day = packed & 31;
  if (month < 1) month = 1;
  if (month > 12) month = 12;
}

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Counts leap years from 0 up to year - 1, with year 0 as the + 1; for 1900 that is 474 + 1 + 4 -
// 18 = 461.
int32_t LeapDaysBefore(int32_t year) {
  if (year <= 0) return 0;
  const int32_t y = year - 1;
  return y / 4 + 1 + y / 400 - y / 100;
}

int32_t MonthLength(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  return kMonthLengths[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  // Bounded by kMaxYear so that any valid date packs to a positive value.
  return year >= 0 && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= MonthLength(year, month);
}

int32_t DayNumberOfPacked(int32_t packed) {
  // A packed 0 means no date and maps to day number 0.
  if (packed == 0) return 0;
  int32_t year, month, day;
  UnpackAbs(packed, year, month, day);
  // Days of all earlier years, their leap days and the day itself, then the months before it: 1
  // January of year 1 gives 365 + 1 + 1 = 367.
  int64_t n = static_cast<int64_t>(year) * 365 + LeapDaysBefore(year) + day;
  for (int32_t m = 1; m < month; ++m) n += MonthLength(year, m);
  return static_cast<int32_t>(n);
}

int32_t PackedOfDayNumber(int32_t day_number) {
  if (day_number == 0) return 0;
  // The sign is dropped, so a negative day number gives the same date as its magnitude.
  const int64_t n = Abs64(day_number);
  // n / 365 can overshoot the year, since leap days are ignored, and the loop below steps back
  // until the remainder is positive. For 366: year 1 and rest 1 - 1 = 0, so year 0 with rest 366,
  // which the month walk turns into 31 December of year 0.
  int32_t year = static_cast<int32_t>(n / 365);
  int64_t rest = n % 365 - LeapDaysBefore(year);
  while (rest <= 0) {
    --year;
    rest += YearLength(year);
  }
  int32_t month = 1;
  while (month < 12 && rest > MonthLength(year, month)) {
    rest -= MonthLength(year, month);
    ++month;
  }
  return PackDate(year, month, static_cast<int32_t>(rest));
}

int32_t WeekNumber(int32_t packed) {
  // Weeks turn over on the day whose index (n + 5) % 7 is 0, with the week of 1 January as week 1;
  // a week 53 is reported as 1, and packed values below 1 give 0.
  if (packed < 1) return 0;
  int32_t year, month, day;
  UnpackDate(packed, year, month, day);
  const int64_t first = DayNumberOfPacked(PackDate(year, 1, 1));
  const int64_t week = (DayNumberOfPacked(packed) + (first + 5) % 7 - first - 1) / 7 + 1;
  return week > 52 ? 1 : static_cast<int32_t>(week);
}

std::string WeekdayName(int32_t day_number) {
  if (day_number == 0) return std::string();
  return kWeekdayNames[static_cast<size_t>((Abs64(day_number) + 5) % 7)];
}

std::string DateText(int32_t packed) {
  // No date gives empty text; a negative packed value prints its magnitude as day.month.year, so
  // 1036385 gives "01.03.2024".
  if (packed == 0) return std::string();
  int32_t year, month, day;
  UnpackAbs(packed, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

std::string TimeText(int32_t ms, TimeTextForm form) {
  // Hours are not wrapped at 24, and a negative time prints its magnitude.
  const int64_t t = Abs64(ms);
  const int64_t hours = t / 3600000;
  const int64_t minutes = t / 60000 % 60;
  const int64_t seconds = t / 1000 % 60;
  const int64_t millis = t % 1000;
  char text[48];
  switch (form) {
    case TimeTextForm::kMinutes:
      std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(hours),
                    static_cast<long long>(minutes));
      break;
    case TimeTextForm::kSeconds:
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                    static_cast<long long>(minutes), static_cast<long long>(seconds));
      break;
    case TimeTextForm::kMilliseconds:
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                    static_cast<long long>(minutes), static_cast<long long>(seconds),
                    static_cast<long long>(millis));
      break;
  }
  return text;
}

namespace {

// Reads a run of decimal digits; false when there is none. Values are capped
// so that absurdly long runs still fail the range checks instead of wrapping.
bool ReadNumber(const std::string& text, size_t& pos, int64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (value < 1000000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

}  // namespace

// Accepts H, H:M, H:M:S or H:M:S.ms, each part a digit run of any width, optionally followed by
// exactly " am" or " pm" in either case; the digits after the dot count as milliseconds as
// written, so ".5" is 5.
std::optional<int32_t> ParseTime(const std::string& text) {
  size_t pos = 0;
  int64_t hours = 0, minutes = 0, seconds = 0, millis = 0;
  if (!ReadNumber(text, pos, hours)) return std::nullopt;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadNumber(text, pos, minutes)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, seconds)) return std::nullopt;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!ReadNumber(text, pos, millis)) return std::nullopt;
      }
    }
  }
  bool am = false, pm = false;
  if (pos < text.size()) {
    // Anything left must be exactly a space and two letters; other trailing text fails.
    if (text.size() - pos != 3 || text[pos] != ' ') return std::nullopt;
    const char a = text[pos + 1], m = text[pos + 2];
    if (m != 'm' && m != 'M') return std::nullopt;
    am = a == 'a' || a == 'A';
    pm = a == 'p' || a == 'P';
    if (!am && !pm) return std::nullopt;
  }
  if (minutes >= 60 || seconds >= 60 || millis >= 1000) return std::nullopt;
  if (am || pm) {
    if (hours < 1 || hours > 12) return std::nullopt;
    // 12 am becomes hour 0 and 12 pm hour 12, so "1:30 pm" gives 13:30.
    if (hours == 12) hours = 0;
    if (pm) hours += 12;
  } else if (hours > 24 || (hours == 24 && (minutes != 0 || seconds != 0 || millis != 0))) {
    return std::nullopt;
  }
  // 13:45:10.250 gives (825 * 60 + 10) * 1000 + 250 = 49510250.
  return static_cast<int32_t>(((hours * 60 + minutes) * 60 + seconds) * 1000 + millis);
}

double DateTimeValue(int32_t day_number, int32_t ms) {
  // Whole days plus the time as a fraction of a day; half a day's milliseconds adds 0.5.
  return static_cast<double>(day_number) + static_cast<double>(ms) / kMillisecondsPerDay;
}

void SplitDateTime(double value, int32_t& day_number, int32_t& ms) {
  // Negative values, NaN (which fails both comparisons) and values of 2^31 or more give day 0 and
  // time 0.
  if (!(value >= 0 && value < 2147483648.0)) {
    day_number = 0;
    ms = 0;
    return;
  }
  day_number = static_cast<int32_t>(value);
  const double fraction = value - day_number;
  // Rounds the fraction to the nearest millisecond; when that reaches a whole day it carries into
  // the next day, unless the day number is already INT32_MAX.
  int64_t rounded = static_cast<int64_t>(fraction * kMillisecondsPerDay + 0.5);
  if (rounded >= kMillisecondsPerDay && day_number < INT32_MAX) {
    ++day_number;
    rounded = 0;
  }
  ms = static_cast<int32_t>(rounded);
}

}  // namespace vdb
