// Test helpers for the views: tasks made in a line, and the view query
// answered from the in-memory task table as the engine answers the two
// texts the views write.
#pragma once

#include <string>

#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"

namespace plenara::testing {

// A live one-off task listed from its due date, not started, priority 1, in
// the category "Default".
TaskRecord Task(const std::string& title, TDateTime due, int32_t status = 0);
// A sub-task `name` of the group `group`.
TaskRecord SubTask(const std::string& group, const std::string& name, TDateTime due);

// From now on the view query of `data` answers the day view's text for any
// date and the category view's text from the rows of the task table; any
// other text fails the test and answers no rows.
void AnswerViewQueryFromTasks(MemoryDataModule& data);

}  // namespace plenara::testing
