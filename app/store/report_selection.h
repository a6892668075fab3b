// The report dialog's choice of tasks: a date column with a date range, a
// status, a priority, and one category or one task name. The dialog fills
// it; the report statement and the export of "the tasks of the report" are
// built from it, so both take the same tasks.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/store/date_time.h"
#include "app/store/task_record.h"

namespace plenara {

// The date column choice ("Date"), in the dialog's order.
enum class ReportDateColumn {
  kNone,
  kEntered,
  kDueDate,
  kCompleted,
  kListDate,
  kOverdue,
  kDueToDo
};
inline constexpr std::array<std::string_view, 6> kReportDateColumnCaptions = {
    "Entered", "Due date", "Completed", "List date", "Overdue", "Due to do"};

enum class ReportStatus { kCompleted, kStarted, kNotStarted, kActive };
inline constexpr std::array<std::string_view, 4> kReportStatusCaptions = {"Completed", "Started",
                                                                          "Not started", "Active"};

// Which tasks the report takes ("Tasks of"): all of them, those of one
// category (kGroup), or those of one task name (kCategory).
enum class ReportGroup { kNone, kGroup, kCategory };
inline constexpr std::array<std::string_view, 3> kReportGroupCaptions = {"All", "One category",
                                                                         "One task name"};

struct ReportSelection {
  bool use_dates = true;
  ReportDateColumn date_column = ReportDateColumn::kNone;
  // Days (the time of day is not looked at). "Overdue" and "Due to do" use
  // only from_date.
  TDateTime from_date = 0;
  TDateTime to_date = 0;
  // 0: any priority.
  int priority = 0;
  ReportStatus status = ReportStatus::kActive;
  ReportGroup group = ReportGroup::kNone;
  // The category (kGroup) or task name (kCategory) chosen.
  std::string group_value;
};

// Whether the report's conditions take `task`:
//  - only live tasks (`SortIndex` 1), never discarded ones;
//  - status: "Completed" 2, "Started" 1, "Not started" 0, "Active"
//    anything but 2 (every task not completed);
//  - a priority above 0: exactly that priority;
//  - with "Use dates" and a date column: "Entered", "Due date", "Completed"
//    and "List date" take the column's day between from and to (both
//    included); "Overdue" a `ListDate` before from; "Due to do" a `ListDate`
//    on or before from; a null date is never taken;
//  - "One category": `Category` equal to the value; "One task name": `Title`
//    equal to it.
bool ReportTakes(const ReportSelection& selection, const TaskRecord& task);

}  // namespace plenara
