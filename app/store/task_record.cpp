#include "app/store/task_record.h"

#include <type_traits>

namespace plenara {

namespace {

// Calls visit(name, member) for every field of the record in table order.
template <typename Record, typename Visit>
void ForEachField(Record& r, Visit&& visit) {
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

}  // namespace

TaskRecord ReadTaskRecord(Dataset& tasks) {
  TaskRecord r;
  ForEachField(r, [&](std::string_view name, auto& member) {
    Field& f = tasks.FieldByName(name);
    using T = typename std::remove_reference_t<decltype(member)>::value_type;
    if (f.IsNull()) {
      member.reset();
    } else if constexpr (std::is_same_v<T, std::string>) {
      member = f.AsString();
    } else if constexpr (std::is_same_v<T, bool>) {
      member = f.AsBoolean();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      member = f.AsInteger();
    } else {
      member = f.AsDateTime();
    }
  });
  return r;
}

void WriteTaskRecord(Dataset& tasks, const TaskRecord& record) {
  ForEachField(record, [&](std::string_view name, const auto& member) {
    if (name == "RecordId") return;
    Field& f = tasks.FieldByName(name);
    using T = typename std::remove_cvref_t<decltype(member)>::value_type;
    if (!member) {
      f.Clear();
    } else if constexpr (std::is_same_v<T, std::string>) {
      f.SetString(*member);
    } else if constexpr (std::is_same_v<T, bool>) {
      f.SetBoolean(*member);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      f.SetInteger(*member);
    } else {
      f.SetDateTime(*member);
    }
  });
}

}  // namespace plenara
