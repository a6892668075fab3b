/*
 * Reads the system clock as local calendar fields plus milliseconds and packs them into a
 * TDateTime.
 */
#include "app/store/clock.h"

#include <chrono>
#include <ctime>

namespace plenara {

TDateTime SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now - std::chrono::system_clock::from_time_t(seconds))
                      .count();
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  const TDateTime day = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // For 23:59:60.500 this gives 86400500, past a day's 86400000 ms, so it becomes 86399999.
  const int of_day =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<int>(ms);
  // A leap second (tm_sec 60) stays within the day.
  return CombineDateTime(day, of_day < 86400000 ? of_day : 86399999);
}

}  // namespace plenara
