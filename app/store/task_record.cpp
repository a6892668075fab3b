/*
 * Reads and writes a task row field by field through ForEachTaskField, choosing the Field accessor
 * at compile time from each optional's value type, with TDateTime taking the last branch. A null
 * field becomes an empty optional, and an empty optional clears its field.
 */
#include "app/store/task_record.h"

#include <type_traits>

namespace plenara {

TaskRecord ReadTaskRecord(Dataset& tasks) {
  TaskRecord r;
  ForEachTaskField(r, [&](std::string_view name, auto& member) {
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
  ForEachTaskField(record, [&](std::string_view name, const auto& member) {
    // RecordId is never written, since the engine assigns it.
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
