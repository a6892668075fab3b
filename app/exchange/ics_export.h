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
//
// A task that came as an item (imported or synced) goes out as that item:
// the properties of the fields that changed since are written anew, all
// else stays as the other program wrote it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/date_time.h"
#include "app/store/task_record.h"

namespace plenara {

struct ItemIdentity {
  std::string uid;
  // The UID of the item a sub-task belongs to (its group's task), if any.
  std::string parent_uid;
  // A calendar holding the item as it came, and the task it stood for
  // then; empty when there is none.
  std::string kept;
  std::optional<TaskRecord> kept_task;
  // The computer the change is made on (X-PLENARA-DEVICE); none when empty.
  std::string device;
};

// A calendar holding the task's item. `now` (local) stamps it; `version`
// names the program in PRODID.
std::string TaskItem(const TaskRecord& task, const ItemIdentity& id, TDateTime now,
                     std::string_view version);

// All tasks in one calendar; `ids`, when given, holds each task's identity
// (same order), else each gets a new UID.
std::string TasksToIcs(const std::vector<TaskRecord>& tasks, TDateTime now,
                       std::string_view version, const std::vector<ItemIdentity>* ids = nullptr);

}  // namespace plenara
