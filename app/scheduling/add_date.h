// Moving a date forward by days, weeks, months or years.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/store/date_time.h"

namespace plenara {

// Moves `date` forward by `amount` units, `unit` being "D" (days), "W"
// (weeks), "M" (months) or "Y" (years), compared exactly.
// - "D" and "W" add whole days and keep the time of day; 7 x `amount` must
//   fit 16 bits unsigned, so at most 9362 weeks.
// - "M" keeps the day of the month, clamped to the length of the target
//   month (31 January + 1 is 28 or 29 February), and returns midnight.
// - "Y" keeps month and day unclamped and returns midnight.
// A month or year count that grows past 65535 throws RangeError; a date that
// cannot be formed (29 February moved into a common year, a year past 9999)
// throws ConvertError. Any other unit returns `date` unchanged.
TDateTime AddDate(uint16_t amount, std::string_view unit, TDateTime date);

}  // namespace plenara
