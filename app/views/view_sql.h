// The SQL the two views put into the view query.
#pragma once

#include <string>
#include <string_view>

#include "app/store/date_time.h"

namespace plenara {

// A date as the query language reads it unquoted: day "." month "." year,
// each without leading zeros (5 March 2004 is "5.3.2004"), whatever the
// user's own date format is.
std::string ViewDateText(TDateTime date);

// The day view's query for `date`: every live task listed on or before that
// date and not complete, and every task completed on it, leaving out tasks
// that are never listed; sorted by name, then by record.
std::string DayViewSql(TDateTime date);

// The category view's query: every live task that is not complete (never a
// discarded one), by category and name.
inline constexpr std::string_view kCategoryViewSql =
    "select * from ToDoEvents where status <> 2 and SortIndex = 1 order by Category, Title";

}  // namespace plenara
