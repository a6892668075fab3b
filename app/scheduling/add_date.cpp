/*
 * Steps a date forward by a count of days, weeks, months or years. Days and weeks are added to the
 * date's serial value, so the time of day stays. Months and years go through the calendar date
 * from Parts and are encoded again at midnight. CheckWord holds every derived count within 16 bits
 * and throws RangeError past that.
 */
#include "app/scheduling/add_date.h"

#include <string>

#include "app/store/errors.h"

namespace plenara {

namespace {

// The largest value of a 16-bit unsigned count.
constexpr uint32_t kWordLimit = 65535;

// Month, year and day counts are 16-bit quantities.
void CheckWord(uint32_t value, const std::string& what) {
  if (value > kWordLimit) {
    throw RangeError("Range check error: " + what + " is larger than 65535");
  }
}

// The calendar date of `date` for month and year stepping; a date outside
// the years 1 ... 9999 has none.
YearMonthDay Parts(TDateTime date) {
  const YearMonthDay ymd = DecodeDate(date);
  // A year of 0 from DecodeDate is taken as "no calendar date".
  if (ymd.year == 0) {
    throw ConvertError("Invalid date: the value " + std::to_string(date) +
                       " is outside the years 1 to 9999");
  }
  return ymd;
}

}  // namespace

TDateTime AddDate(uint16_t amount, std::string_view unit, TDateTime date) {
  if (unit == "D") return date + amount;
  if (unit == "Y") {
    const YearMonthDay ymd = Parts(date);
    // The sum fits in 32 bits: at most 9999 + 65535.
    const uint32_t year = static_cast<uint32_t>(ymd.year) + amount;
    CheckWord(year, "the year " + std::to_string(year));
    return EncodeDate(static_cast<int>(year), ymd.month, ymd.day);
  }
  if (unit == "M") {
    const YearMonthDay ymd = Parts(date);
    uint32_t month = static_cast<uint32_t>(ymd.month) + amount;
    CheckWord(month, "the month count " + std::to_string(month));
    uint32_t year = static_cast<uint32_t>(ymd.year);
    if (month > 12) {
      // For example, December plus 12 gives month 24: the year grows by 23 / 12 = 1 and the month
      // becomes 23 % 12 + 1 = 12.
      year += (month - 1) / 12;
      month = (month - 1) % 12 + 1;
      CheckWord(year, "the year " + std::to_string(year));
    }
    // A year between 10000 and 65535 passes CheckWord but cannot be encoded, so it gets
    // ConvertError instead.
    if (year > 9999) {
      throw ConvertError("Invalid date: the year " + std::to_string(year) + " is past 9999");
    }
    const int length = DaysInMonth(static_cast<int>(year), static_cast<int>(month));
    // For example, 31 January plus one month gives February, and the day becomes February's
    // length, 28 or 29.
    const int day = ymd.day > length ? length : ymd.day;
    return EncodeDate(static_cast<int>(year), static_cast<int>(month), day);
  }
  if (unit == "W") {
    // 7 × 9363 = 65541, past the limit, so 9362 weeks is the most allowed.
    const uint32_t days = 7u * amount;
    CheckWord(days, std::to_string(amount) + " weeks in days (" + std::to_string(days) + ")");
    return date + days;
  }
  return date;
}

}  // namespace plenara
