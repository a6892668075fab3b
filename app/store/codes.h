// The codes stored in the task table, with the captions the program shows
// for them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plenara {

// `typedo`: the kind of task.
enum class TaskType : int32_t { kTask = 0, kRecurring = 1, kReminder = 2 };
inline constexpr std::array<std::string_view, 3> kTaskTypeCaptions = {"Task", "Recurring",
                                                                      "Reminder"};

// `status`.
enum class TaskStatus : int32_t { kNotStarted = 0, kStarted = 1, kComplete = 2 };
inline constexpr std::array<std::string_view, 3> kTaskStatusCaptions = {"Not started", "Started",
                                                                        "Complete"};

// `Period`, stored as the decimal text of the code ("0", "1", "2").
enum class RepeatUnit : int32_t { kDay = 0, kWeek = 1, kMonth = 2 };
inline constexpr std::array<std::string_view, 3> kRepeatUnitCaptions = {"Day", "Week",
                                                                        "Month(Days)"};
// The unit letter the date arithmetic steps by for a `Period` code; nothing
// for any other code (the date then stays where it is).
std::optional<std::string_view> UnitLetter(int32_t period);

// `Weekends`: where a due date that falls on a weekend moves.
enum class WeekendRule : int32_t { kNoMove = 0, kToFriday = 1, kToMonday = 2 };
inline constexpr std::array<std::string_view, 3> kWeekendRuleCaptions = {
    "Don't Move", "Move to Friday", "Move to Monday"};

// `Shedbase`: what the next due date of a recurring task counts from.
enum class ScheduleBase : int32_t { kComplete = 0, kDue = 1 };
inline constexpr std::array<std::string_view, 2> kScheduleBaseCaptions = {"Complete", "Due"};

// `showindailyoption`.
enum class ShowOption : int32_t { kNever = 0, kDaysBefore = 1 };

// `SortIndex`: a discarded record stays in the file but no view shows it.
enum class SortIndex : int32_t { kDiscarded = 0, kLive = 1 };

constexpr int32_t Code(TaskType v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(TaskStatus v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(RepeatUnit v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(WeekendRule v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(ScheduleBase v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(ShowOption v) {
  return static_cast<int32_t>(v);
}
constexpr int32_t Code(SortIndex v) {
  return static_cast<int32_t>(v);
}

// Defaults of a task added with "Add new task".
inline constexpr std::string_view kNewTaskTitle = "New";
inline constexpr std::string_view kDefaultCategory = "Default";

}  // namespace plenara
