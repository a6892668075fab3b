#include "app/exchange/task_list.h"

#include "app/store/errors.h"

namespace plenara {

std::vector<TaskRecord> ReadTasks(DataModule& data,
                                  const std::optional<ReportSelection>& selection) {
  if (!data.Connected()) throw DatabaseError("No database is open.");
  TaskTable& tasks = data.Tasks();
  // A record being edited elsewhere is posted by moving, as the views do.
  if (tasks.Filter() != kTaskTable.standing_filter) tasks.SetFilter(kTaskTable.standing_filter);
  tasks.SetFiltered(true);
  std::vector<TaskRecord> out;
  for (tasks.First(); !tasks.Eof(); tasks.Next()) {
    TaskRecord task = ReadTaskRecord(tasks);
    // Earlier versions stored "no end date" as the zero date (30.12.1899).
    if (task.UntilDate && *task.UntilDate <= 0) task.UntilDate.reset();
    if (!selection || ReportTakes(*selection, task)) out.push_back(std::move(task));
  }
  tasks.First();
  return out;
}

}  // namespace plenara
