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

// Calls visit(name, member) for every field of the record in table order
// (member is the std::optional of that field).
template <typename Record, typename Visit>
void ForEachTaskField(Record& r, Visit&& visit) {
  visit("Title", r.Title);
  visit("SubTitle", r.SubTitle);
  visit("Ref", r.Ref);
  visit("Subref", r.Subref);
  visit("issub", r.issub);
  visit("hassubs", r.hassubs);
  visit("Note", r.Note);
  visit("Enterdate", r.Enterdate);
  visit("StartDate", r.StartDate);
  visit("CompleteDate", r.CompleteDate);
  visit("UntilDate", r.UntilDate);
  visit("NextDate", r.NextDate);
  visit("Occur", r.Occur);
  visit("Period", r.Period);
  visit("ListDate", r.ListDate);
  visit("DoDate", r.DoDate);
  visit("RecordId", r.RecordId);
  visit("Weekstring", r.Weekstring);
  visit("Monthdates", r.Monthdates);
  visit("monthdays", r.monthdays);
  visit("Weekends", r.Weekends);
  visit("Priority", r.Priority);
  visit("typedo", r.typedo);
  visit("status", r.status);
  visit("Showindaily", r.Showindaily);
  visit("showindailyoption", r.showindailyoption);
  visit("daysbefore", r.daysbefore);
  visit("Category", r.Category);
  visit("delstatus", r.delstatus);
  visit("Shedbase", r.Shedbase);
  visit("Reminderdate", r.Reminderdate);
  visit("SortIndex", r.SortIndex);
  visit("Hyperlink", r.Hyperlink);
  visit("HyperLinked", r.HyperLinked);
}

// The current record of the task table (or of a query over all its fields).
TaskRecord ReadTaskRecord(Dataset& tasks);

// Sets every field of the record being edited or inserted but `RecordId`
// (which the engine assigns): a null value clears the field.
void WriteTaskRecord(Dataset& tasks, const TaskRecord& record);

}  // namespace plenara
