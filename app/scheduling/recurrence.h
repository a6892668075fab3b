// The recurrence step of recurring tasks and the three operations built on
// it: completing an occurrence from the main window (frnt_Complete) or from
// the editor (MakeComplete), and moving an occurrence to its next due date
// (MovetoNext).
//
// The view date is the date the day view shows when the command runs, not
// the system date; `today` is the system date.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/data_module.h"
#include "app/store/date_time.h"

namespace plenara {

// Steps `base` by `occur` units of the `period` code (0 days, 1 weeks,
// 2 months; any other code leaves it unstepped) and then applies the
// weekend rule (1 moves a Saturday or Sunday back to Friday, 2 forward to
// Monday, any other rule leaves it). `occur` outside 0 ... 65535 throws
// RangeError; the date arithmetic's errors pass through.
TDateTime NextDueDate(TDateTime base, int32_t period, int32_t occur, int32_t weekends);

// What the next due date counts from: the view date for `Shedbase` 0
// ("Complete"), the occurrence's due date otherwise.
TDateTime ScheduleBaseDate(int32_t shedbase, TDateTime view_date, TDateTime due);

// True when the chain of occurrences ends before `next`: an end date before
// it that is not earlier than the day the completed occurrence was entered.
// A null end date reads as the zero date and never ends the chain.
bool ChainEnds(TDateTime until, TDateTime enterdate, TDateTime next);

// The current record of `tasks` is the occurrence just marked complete and
// posted. Inserts and posts its next occurrence, copying the completed
// record's description and rules, unless the end date stops the chain; `ref`
// is the `Subref` the completed record had. Nothing is inserted when the
// step fails (a `Period` that is not a number, a range or date error) or
// when the insertion cannot be posted; the error passes on.
void frnt_Complete(TaskTable& tasks, TDateTime view_date, TDateTime today, int32_t ref);

// The editor's controls that the next occurrence is made from.
struct EditorChoices {
  std::string task_name;
  // "Sub task" and the sub-task name.
  bool sub_task = false;
  std::string sub_task_name;
  // Type box: 0 Task, 1 Recurring, 2 Reminder.
  int32_t type_index = 1;
  TDateTime due_date = 0;
  // Unit box: -1 nothing chosen, 0 "Day", 1 "Week", 2 "Month(Days)".
  int32_t unit_index = -1;
  // The "Every" count.
  int32_t every = 1;
  // "Weekends:": 0 "Don't Move", 1 "Move to Friday", 2 "Move to Monday".
  int32_t weekend_index = 0;
  // "Scheduling based on ": 0 "Complete", 1 "Due".
  int32_t schedule_index = 1;
  // "End Date:".
  TDateTime end_date = 0;
  // "Show:": 0 "Never", 1 days before; and the days count.
  int32_t show_index = 1;
  int32_t days_before = 0;
  int32_t priority = 1;
  std::string category;
  // Day-of-month text and weekday index (-1 none).
  std::string month_text;
  int32_t weekday_index = -1;
  std::string note;
  bool link = false;
  std::string link_text;
};

// Runs inside the editor's Save after the edited record was posted as
// complete (it is the current record of `tasks`): inserts and posts the next
// occurrence from the editor's choices, unless the posted record's end date
// stops the chain. Errors as frnt_Complete.
void MakeComplete(TaskTable& tasks, const EditorChoices& editor, TDateTime view_date,
                  TDateTime today);

// Moves the current record of `tasks` to its next due date without
// completing it; no end date is checked. On an error the record is left as
// it was.
void MovetoNext(TaskTable& tasks, TDateTime view_date);

}  // namespace plenara
