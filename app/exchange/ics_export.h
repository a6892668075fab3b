// Tasks as an iCalendar file (RFC 5545) of VTODO items, written with
// libical. Each task gives one item:
//  - SUMMARY the task's name (a sub-task's own name), DESCRIPTION its note,
//    CATEGORIES its category, URL its link;
//  - DUE its due date; CREATED the day it was entered; COMPLETED the day it
//    was completed;
//  - PRIORITY 1, 3, 5, 7 or 9 for Plenara's 1 ... 5 (none when unset);
//  - STATUS NEEDS-ACTION, IN-PROCESS or COMPLETED;
//  - a recurring task: DTSTART on its due date and RRULE FREQ=DAILY, WEEKLY
//    or MONTHLY with INTERVAL from its interval count and UNTIL from its end
//    date (when that end date ends the chain);
//  - a reminder: a VALARM that shows its name at the reminder's time.
// Plenara's own properties (ics_common.h) carry the rest, so that importing
// the file gives back the same tasks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/store/date_time.h"
#include "app/store/task_record.h"

namespace plenara {

// `now` (local) stamps every item; `version` names the program in PRODID.
std::string TasksToIcs(const std::vector<TaskRecord>& tasks, TDateTime now,
                       std::string_view version);

}  // namespace plenara
