// One record of the task table with every field, null where it is unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/store/data_module.h"

namespace plenara {

struct TaskRecord {
  std::optional<std::string> Title, SubTitle;
  std::optional<int32_t> Ref, Subref;
  std::optional<bool> issub, hassubs;
  std::optional<std::string> Note;
  std::optional<TDateTime> Enterdate, StartDate, CompleteDate, UntilDate, NextDate;
  std::optional<int32_t> Occur;
  std::optional<std::string> Period;
  std::optional<TDateTime> ListDate, DoDate;
  std::optional<int32_t> RecordId, Weekstring;
  std::optional<std::string> Monthdates;
  std::optional<int32_t> monthdays, Weekends, Priority, typedo, status;
  std::optional<bool> Showindaily;
  std::optional<int32_t> showindailyoption, daysbefore;
  std::optional<std::string> Category;
  std::optional<bool> delstatus;
  std::optional<int32_t> Shedbase;
  std::optional<TDateTime> Reminderdate;
  std::optional<int32_t> SortIndex;
  std::optional<std::string> Hyperlink;
  std::optional<bool> HyperLinked;

  bool operator==(const TaskRecord&) const = default;
};

// The current record of the task table (or of a query over all its fields).
TaskRecord ReadTaskRecord(Dataset& tasks);

// Sets every field of the record being edited or inserted but `RecordId`
// (which the engine assigns): a null value clears the field.
void WriteTaskRecord(Dataset& tasks, const TaskRecord& record);

}  // namespace plenara
