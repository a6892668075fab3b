// The tasks an export writes: every live task, or those the report dialog's
// choice takes, in the task table's order.
#pragma once

#include <optional>
#include <vector>

#include "app/store/data_module.h"
#include "app/store/report_selection.h"
#include "app/store/task_record.h"

namespace plenara {

// Reads the task table through its standing filter (discarded records are
// no tasks) and leaves it filtered, on its first record. DatabaseError when
// the database is not open.
std::vector<TaskRecord> ReadTasks(DataModule& data,
                                  const std::optional<ReportSelection>& selection = std::nullopt);

}  // namespace plenara
