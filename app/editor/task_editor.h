// The task editor's logic, without widgets: what every control holds and
// shows, how it is loaded from the task table's current record, what each
// control event changes, and how Save, Cancel and closing write the record
// back. The editor window only draws this state and hands it the user's
// actions.
//
// Each opening starts from the record alone: no control keeps a value of the
// task edited before. Control events are the user's own actions; setting a
// control from the program never runs another control's event.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scheduling/recurrence.h"
#include "app/shell/main_window_state.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"

namespace plenara {

// The day-of-month box's items: index = day of the month, 0 the last day.
inline constexpr std::array<std::string_view, 32> kMonthDayItems = {
    "Last day", " 1st day", " 2nd day", " 3rd day", " 4th day", " 5th day", " 6th day", " 7th day",
    " 8th day", " 9th day", "10th day", "11th day", "12th day", "13th day", "14th day", "15th day",
    "16th day", "17th day", "18th day", "19th day", "20th day", "21st day", "22nd day", "23rd day",
    "24th day", "25th day", "26th day", "27th day", "28th day", "29th day", "30th day", "31st day"};

// How earlier versions stored the 23rd day; read as the 23rd.
inline constexpr std::string_view kOldMonthDay23 = "23rt day";

inline constexpr std::array<std::string_view, 7> kWeekdayItems = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The text the name boxes show for a task without a name.
inline constexpr std::string_view kNoNameText = "<New Task>";
inline constexpr std::string_view kShowNeverItem = "Never";
inline constexpr std::string_view kDaysBeforeSuffix = " Days before due date";
inline constexpr std::string_view kCompletedLabelPrefix = "Date completed: ";

// The ranges of the number boxes.
inline constexpr int kEveryMin = 1, kEveryMax = 100;
inline constexpr int kDaysMin = 0, kDaysMax = 100;
inline constexpr int kPriorityMin = 1, kPriorityMax = 5;
inline constexpr int kMinuteStep = 2;

// The longest texts the task table's string fields hold.
inline constexpr int kNameLength = 50, kCategoryLength = 20, kLinkLength = 200;

// What the editor's controls hold. Indexes are -1 when no item is chosen.
struct EditorControls {
  // "Task" and its drop-down list of names of open tasks; the list's button
  // is shown while "Sub task" is checked.
  std::string name;
  std::vector<std::string> name_list;
  // Type box: 0 "Task", 1 "Recurring", 2 "Reminder".
  int type = 0;
  bool sub_task = false;
  std::string sub_name;
  TDateTime due_date = 0;
  bool link = false;
  std::string link_text;
  // "Every": its maximum grows to a larger count the task already has, so
  // that opening and saving a task never changes its interval.
  int every = 1;
  int every_max = kEveryMax;
  // Unit box: 0 "Day", 1 "Week", 2 "Month(Days)".
  int unit = -1;
  // "on": 0 Sunday ... 6 Saturday.
  int weekday = 0;
  // "on the": the text (one of kMonthDayItems, or a stored text that is not).
  std::string month_text = std::string(kMonthDayItems[0]);
  // "End Date:"; 0 when there is none.
  TDateTime end_date = 0;
  // "Weekends:".
  int weekends = 0;
  // "Date completed" label: shown only when the task was complete when the
  // editor opened.
  bool completed_label_visible = false;
  std::string completed_label;
  int priority = kPriorityMin;
  // "Scheduling based on ": 0 "Complete", 1 "Due".
  int schedule = 1;
  // "Show:": 0 "Never", 1 days before; and its days count.
  int show = 1;
  int days_before = 0;
  int days_max = kDaysMax;
  // "Category:" and its list (categories of open tasks, in table order).
  std::string category;
  std::vector<std::string> categories;
  // "Status": 0 "Not started", 1 "Started", 2 "Complete".
  int status = 0;
  bool note_visible = false;
  std::string note;
  // Reminder panel: the date-time box (none when the task has no reminder
  // time yet), the hour and minute boxes and whether they can be used.
  std::optional<TDateTime> reminder;
  int hour = 0;
  int minute = 0;
  bool time_boxes_enabled = false;
};

class TaskEditor {
 public:
  // `state` gives the view date that "Complete" scheduling counts from.
  TaskEditor(DataModule& data, const Clock& clock, const MainWindowState& state);

  const EditorControls& controls() const { return c_; }

  // Shown while the type is Recurring: "Every", unit, "End Date:",
  // "Weekends:".
  bool recurring_visible() const { return c_.type == 1; }
  // "on" and the weekday list; "on the" and the day-of-month box.
  bool weekday_visible() const { return recurring_visible() && c_.unit == 1; }
  bool month_day_visible() const { return recurring_visible() && c_.unit == 2; }
  bool reminder_visible() const { return c_.type == 2; }
  bool sub_name_visible() const { return c_.sub_task; }
  bool name_list_button_visible() const { return c_.sub_task; }
  bool link_text_visible() const { return c_.link; }
  // The second "Show:" item: the days count and " Days before due date".
  std::string ShowDaysItem() const;
  // Index of the day-of-month text among kMonthDayItems, -1 for another text.
  int MonthDayIndex() const;
  // The date noted when the status last became "Started" (0 before).
  TDateTime started_date() const { return started_date_; }
  // The RecordId of the task being edited.
  int32_t record_id() const { return record_id_; }

  // Loads every control from the task table's current record. A recurring
  // task whose `Period` is not a number throws ConvertError, an `Occur`
  // beyond a 16-bit number RangeError, both once every other control is
  // loaded (loaded() is true: the editor opens all the same). A record that
  // cannot be found again throws DatabaseError with nothing loaded.
  void Activate();
  bool loaded() const { return loaded_; }

  // Control events.
  void SetName(std::string_view text);
  void SetSubName(std::string_view text);
  void SetType(int index);
  void SetUnit(int index);
  void SetDueDate(TDateTime date);
  void ChooseWeekday(int index);
  void ChooseMonthDay(int index);
  void SetEvery(int count);
  void SetDaysBefore(int count);
  void SetStatus(int index);
  void SetSubTask(bool checked);
  void SetLink(bool checked);
  void SetLinkText(std::string_view text);
  // Link text double-clicked: `choose` runs the open dialog, preset with
  // the link text when it names an existing file (else with ""), and
  // answers the chosen file or nothing. A chosen file's full path becomes
  // the link text.
  void LinkDoubleClicked(
      const std::function<std::optional<std::string>(const std::string&)>& choose);
  void ToggleNote();
  void SetNote(std::string_view text);
  void SetReminder(TDateTime date_time);
  void SetHour(int hour);
  void SetMinute(int minute);
  void SetEndDate(TDateTime date);
  void SetWeekends(int index);
  void SetPriority(int value);
  void SetSchedule(int index);
  void SetShow(int index);
  void SetCategory(std::string_view text);

  // "Save": writes every control into the record, posts it, makes the next
  // occurrence of a recurring task just completed, runs the close steps and
  // reopens the reminder query. With the name box empty the task is
  // discarded instead (`SortIndex` 0, every stored field kept); the window
  // asks first, naming stored_name(). When writing or posting fails, the
  // record is left as it was and the error passes on; the editor stays
  // open.
  void Save();
  // The close steps, after Save, "Cancel", or any other closing: nothing
  // is written (a cancelled editor leaves the stored task as it was); the
  // task table's filter is switched on.
  void Close();
  // The task's name as stored when the editor opened (its sub-task name
  // for a sub-task).
  const std::string& stored_name() const { return stored_name_; }
  // What EditorPort::OpenModal promises: the close steps have run.
  bool closed() const { return closed_; }

 private:
  TaskTable& tasks() { return data_.Tasks(); }
  void LoadNameList();
  void LoadCategories();
  // Moves the task table back to the task being edited; false when it is
  // no longer there.
  bool LocateTask();
  void WriteControls(TDateTime today);
  EditorChoices Choices() const;

  DataModule& data_;
  const Clock& clock_;
  const MainWindowState& state_;
  EditorControls c_;
  int32_t record_id_ = 0;
  std::string stored_name_;
  TDateTime started_date_ = 0;
  bool complete_at_open_ = false;
  // The task was complete when the editor opened, or its next occurrence
  // has been made since: Save makes none (again).
  bool complete_handled_ = false;
  bool loaded_ = false;
  bool closed_ = true;
};

}  // namespace plenara
