// The program's local date-times against the UTC instants calendar files
// carry. Local time is the system's time zone (TZ), as everywhere else in
// the program.
#pragma once

#include <cstdint>
#include <optional>

#include "app/store/date_time.h"

namespace plenara {

// Seconds since 1970-01-01 00:00 UTC of a local date-time (to the second).
// A time that the clock skips (a daylight-saving gap) is taken as the time
// the clock shows after it.
int64_t LocalToUtcSeconds(TDateTime local);

// The local date-time of a UTC instant; nothing outside the years 1 ... 9999.
std::optional<TDateTime> UtcSecondsToLocal(int64_t seconds);

}  // namespace plenara
