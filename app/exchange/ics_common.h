// What the iCalendar export and import share: the mapping of Plenara's codes
// onto iCalendar's, the names of the properties that carry what iCalendar
// has no place for, and ownership of libical's objects.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exchange/ics_reader.h"

namespace plenara::ics {

// Priorities: Plenara's 1 (most important) ... 5 onto iCalendar's 1 (highest)
// ... 9 (lowest) as 1, 3, 5, 7, 9; back as 1-2 -> 1, 3-4 -> 2, 5 -> 3,
// 6-7 -> 4, 8-9 -> 5. iCalendar's 0 (undefined) is a task without a
// priority. Nothing for values outside those ranges.
std::optional<int> ToIcalPriority(int plenara);
std::optional<int> FromIcalPriority(int ical);

// Properties of Plenara's own. A Plenara export writes them so that an import
// gives back the same tasks; other programs keep or ignore them. Values are
// iCalendar text.
inline constexpr std::string_view kXType = "X-PLENARA-TYPE";              // typedo
inline constexpr std::string_view kXGroup = "X-PLENARA-GROUP";            // Title of a sub-task
inline constexpr std::string_view kXCategory = "X-PLENARA-CATEGORY";      // Category, exactly
inline constexpr std::string_view kXStarted = "X-PLENARA-STARTED";        // StartDate
inline constexpr std::string_view kXListDate = "X-PLENARA-LISTDATE";      // ListDate
inline constexpr std::string_view kXDaysBefore = "X-PLENARA-DAYSBEFORE";  // daysbefore
inline constexpr std::string_view kXShow = "X-PLENARA-SHOW";              // showindailyoption
inline constexpr std::string_view kXOccur = "X-PLENARA-OCCUR";            // Occur
inline constexpr std::string_view kXPeriod = "X-PLENARA-PERIOD";          // Period
inline constexpr std::string_view kXUntil = "X-PLENARA-UNTIL";            // UntilDate
inline constexpr std::string_view kXWeekends = "X-PLENARA-WEEKENDS";      // Weekends
inline constexpr std::string_view kXBase = "X-PLENARA-BASE";              // Shedbase
inline constexpr std::string_view kXWeekday = "X-PLENARA-WEEKDAY";        // Weekstring
inline constexpr std::string_view kXMonthDay = "X-PLENARA-MONTHDAY";      // Monthdates
inline constexpr std::string_view kXReminder = "X-PLENARA-REMINDER";      // Reminderdate
inline constexpr std::string_view kXLink = "X-PLENARA-LINK";              // Hyperlink
inline constexpr std::string_view kXLinked = "X-PLENARA-LINKED";          // HyperLinked
// The computer a synced item was last changed on.
inline constexpr std::string_view kXDevice = "X-PLENARA-DEVICE";

// A to-do (or an occurrence's override) that is done: STATUS:COMPLETED,
// else a COMPLETED day, else 100 percent.
bool IsCompleted(const IcsComponent& todo);

// The first occurrence of the series `master` (its RRULE from its DTSTART,
// else its DUE) that is neither left out (EXDATE) nor completed by one of
// `overrides`: its start as written (the zone of DTSTART, not converted).
// Nothing when `master` does not repeat or every occurrence is done.
std::optional<icaltimetype> OpenOccurrence(const IcsComponent& master,
                                           const std::vector<const IcsComponent*>& overrides);

// The day a date or date-time is written on (its year, month and day, in
// its own zone), as a day number; nothing for one that is not.
std::optional<double> WrittenDay(const icaltimetype& t);
std::optional<double> WrittenDay(const ContentLine* line);

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct TimezoneFree {
  void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};
using Timezone = std::unique_ptr<icaltimezone, TimezoneFree>;

}  // namespace plenara::ics
