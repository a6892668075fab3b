/*
 * Converts local date-times to Unix seconds and back through mktime and localtime_r, so the TZ in
 * force decides the offset.
 */
#include "app/exchange/local_time.h"

#include <cmath>
#include <ctime>

namespace plenara {

int64_t LocalToUtcSeconds(TDateTime local) {
  const YearMonthDay ymd = DecodeDate(local);
  // Milliseconds are rounded to whole seconds and all go into tm_sec; 13:30:00.6 gives 48601.
  const int seconds_of_day = static_cast<int>(std::lround(MillisecondOfDay(local) / 1000.0));
  std::tm tm{};
  tm.tm_year = ymd.year - 1900;
  tm.tm_mon = ymd.month - 1;
  tm.tm_mday = ymd.day;
  tm.tm_sec = seconds_of_day;  // mktime carries seconds into minutes and hours
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::optional<TDateTime> UtcSecondsToLocal(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  TDateTime day = 0;
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, day)) return std::nullopt;
  // A leap second (tm_sec 60) is clamped to 59.
  const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return CombineDateTime(day, ((tm.tm_hour * 60 + tm.tm_min) * 60 + second) * 1000);
}

}  // namespace plenara
