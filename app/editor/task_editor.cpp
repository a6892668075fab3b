#include "app/editor/task_editor.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>

#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"
#include "app/store/queries.h"

namespace plenara {

namespace {

constexpr int kMsPerHour = 3600000;
constexpr int kMsPerMinute = 60000;

// A stored code as the index of a list of `count` items; -1 (nothing
// chosen) for a code that names no item.
int ItemIndex(int32_t code, int count) {
  return code >= 0 && code < count ? code : -1;
}

int HourOf(TDateTime value) {
  return MillisecondOfDay(value) / kMsPerHour;
}

int MinuteOf(TDateTime value) {
  return MillisecondOfDay(value) % kMsPerHour / kMsPerMinute;
}

}  // namespace

TaskEditor::TaskEditor(DataModule& data, const Clock& clock, const MainWindowState& state)
    : data_(data), clock_(clock), state_(state) {}

std::string TaskEditor::ShowDaysItem() const {
  return std::to_string(c_.days_before) + std::string(kDaysBeforeSuffix);
}

int TaskEditor::MonthDayIndex() const {
  for (size_t i = 0; i < kMonthDayItems.size(); ++i) {
    if (kMonthDayItems[i] == c_.month_text) return static_cast<int>(i);
  }
  return -1;
}

void TaskEditor::LoadNameList() {
  Query& names = data_.GetQuery(QueryName::VdbQuery1);
  names.Close();
  names.Open();
  for (names.First(); !names.Eof(); names.Next()) {
    c_.name_list.push_back(names.FieldByName("Title").AsString());
  }
}

void TaskEditor::LoadCategories() {
  TaskTable& t = tasks();
  Field& category = t.FieldByName("Category");
  Field& status = t.FieldByName("status");
  for (t.First(); !t.Eof(); t.Next()) {
    if (status.AsInteger() >= Code(TaskStatus::kComplete)) continue;
    std::string name = category.AsString();
    if (name.empty()) continue;
    if (std::find(c_.categories.begin(), c_.categories.end(), name) == c_.categories.end()) {
      c_.categories.push_back(std::move(name));
    }
  }
}

bool TaskEditor::LocateTask() {
  return tasks().Locate(record_id_);
}

void TaskEditor::Activate() {
  closed_ = false;
  loaded_ = false;
  c_ = EditorControls{};
  started_date_ = 0;
  TaskTable& t = tasks();
  const auto field = [&t](std::string_view name) -> Field& { return t.FieldByName(name); };
  record_id_ = field("RecordId").AsInteger();

  LoadNameList();
  LoadCategories();
  if (!LocateTask()) {
    throw DatabaseError("The task to edit is no longer in the database (record " +
                        std::to_string(record_id_) + ")");
  }

  const TDateTime today = clock_.Today();
  c_.name = field("Title").IsNull() ? std::string(kNoNameText) : field("Title").AsString();
  stored_name_ = field(field("issub").AsBoolean() ? "SubTitle" : "Title").AsString();
  c_.sub_name =
      field("SubTitle").IsNull() ? std::string(kNoNameText) : field("SubTitle").AsString();
  c_.link = field("HyperLinked").AsBoolean();
  // Kept while "Link" is unchecked, so that checking it again brings the
  // link back.
  c_.link_text = field("Hyperlink").AsString();
  c_.sub_task = field("issub").AsBoolean();
  c_.due_date = field("DoDate").IsNull() ? today : DateOf(field("DoDate").AsDateTime());
  c_.end_date = field("UntilDate").IsNull() ? 0 : DateOf(field("UntilDate").AsDateTime());
  c_.weekends =
      field("Weekends").IsNull()
          ? 0
          : ItemIndex(field("Weekends").AsInteger(), static_cast<int>(kWeekendRuleCaptions.size()));
  // Without a stored choice "on the" starts at the due date's own day.
  c_.month_text =
      field("Monthdates").IsNull()
          ? std::string(kMonthDayItems[static_cast<size_t>(DecodeDate(c_.due_date).day)])
          : field("Monthdates").AsString();
  // The misspelt item of earlier versions is the 23rd.
  if (c_.month_text == kOldMonthDay23) c_.month_text = std::string(kMonthDayItems[23]);
  {
    const int32_t weekday = field("Weekstring").AsInteger();
    c_.weekday = weekday < 0 ? 0 : ItemIndex(weekday, static_cast<int>(kWeekdayItems.size()));
  }
  c_.type = ItemIndex(field("typedo").AsInteger(), static_cast<int>(kTaskTypeCaptions.size()));
  c_.status = ItemIndex(field("status").AsInteger(), static_cast<int>(kTaskStatusCaptions.size()));

  // Loading the status is a change of the status control: a started task
  // counts as started on the day it was, or today when that was not noted.
  if (c_.status == Code(TaskStatus::kStarted)) {
    started_date_ = field("StartDate").IsNull() ? today : DateOf(field("StartDate").AsDateTime());
  }
  complete_at_open_ = c_.status == Code(TaskStatus::kComplete);
  complete_handled_ = complete_at_open_;
  c_.completed_label_visible = complete_at_open_;
  if (complete_at_open_) {
    c_.completed_label =
        std::string(kCompletedLabelPrefix) +
        (field("CompleteDate").IsNull() ? std::string()
                                        : ShortDateText(field("CompleteDate").AsDateTime()));
  }

  c_.days_before = std::max(kDaysMin, field("daysbefore").AsInteger());
  c_.days_max = std::max(kDaysMax, c_.days_before);
  c_.category = field("Category").AsString();
  c_.show = field("showindailyoption").IsNull()
                ? Code(ShowOption::kDaysBefore)
                : ItemIndex(field("showindailyoption").AsInteger(), 2);

  // Errors of single fields are raised once every control is loaded, so
  // that the editor opens on the task all the same.
  std::exception_ptr deferred;
  if (!field("Occur").IsNull()) {
    const int32_t occur = field("Occur").AsInteger();
    if (occur < std::numeric_limits<int16_t>::min() ||
        occur > std::numeric_limits<int16_t>::max()) {
      deferred = std::make_exception_ptr(
          RangeError("Range check error: the interval count " + std::to_string(occur) +
                     " of this task does not fit the \"Every\" box"));
    } else {
      c_.every = std::max(kEveryMin, static_cast<int>(occur));
      c_.every_max = std::max(kEveryMax, c_.every);
    }
  }
  c_.schedule = field("Shedbase").IsNull()
                    ? Code(ScheduleBase::kDue)
                    : ItemIndex(field("Shedbase").AsInteger(),
                                static_cast<int>(kScheduleBaseCaptions.size()));
  c_.priority = std::clamp(field("Priority").AsInteger(), kPriorityMin, kPriorityMax);
  c_.note = field("Note").AsString();

  if (field("Reminderdate").IsNull()) {
    c_.reminder.reset();
    c_.hour = c_.minute = 0;
    c_.time_boxes_enabled = false;
  } else {
    c_.reminder = field("Reminderdate").AsDateTime();
    c_.hour = HourOf(*c_.reminder);
    c_.minute = MinuteOf(*c_.reminder);
    c_.time_boxes_enabled = true;
  }

  // A recurring task's `Period` that is no number is an error the user
  // sees; any other task simply has no unit.
  try {
    c_.unit = ItemIndex(StrToInt(field("Period").AsString()),
                        static_cast<int>(kRepeatUnitCaptions.size()));
  } catch (const ConvertError&) {
    c_.unit = -1;
    if (c_.type == Code(TaskType::kRecurring) && !deferred) deferred = std::current_exception();
  }
  loaded_ = true;
  if (deferred) std::rethrow_exception(deferred);
}

void TaskEditor::SetName(std::string_view text) {
  c_.name = std::string(text);
}

void TaskEditor::SetSubName(std::string_view text) {
  c_.sub_name = std::string(text);
}

void TaskEditor::SetType(int index) {
  c_.type = index;
  if (index != Code(TaskType::kReminder)) return;
  // The hour and minute boxes take the current time, and the reminder
  // time with them; a task without a reminder time yet gets one on its due
  // date, which the user then moves.
  const TDateTime now = clock_.Now();
  if (!c_.reminder) {
    c_.reminder = c_.due_date;
    c_.time_boxes_enabled = true;
  }
  SetHour(HourOf(now));
  SetMinute(MinuteOf(now));
}

void TaskEditor::SetUnit(int index) {
  c_.unit = index;
  if (index == Code(RepeatUnit::kWeek)) c_.weekday = DayOfWeekFromSunday(c_.due_date) - 1;
}

void TaskEditor::SetDueDate(TDateTime date) {
  c_.due_date = DateOf(date);
  if (c_.unit == Code(RepeatUnit::kWeek)) c_.weekday = DayOfWeekFromSunday(c_.due_date) - 1;
}

void TaskEditor::ChooseWeekday(int index) {
  if (index < 0 || index >= static_cast<int>(kWeekdayItems.size())) return;
  c_.weekday = index;
  // Within the due date's Sunday-to-Saturday week, then off the weekend as
  // the weekend box says.
  const TDateTime moved = c_.due_date + index + 1 - DayOfWeekFromSunday(c_.due_date);
  c_.due_date = NextDueDate(moved, -1, 0, c_.weekends);
}

void TaskEditor::ChooseMonthDay(int index) {
  if (index < 0 || index >= static_cast<int>(kMonthDayItems.size())) return;
  c_.month_text = std::string(kMonthDayItems[index]);
  // That day of the due date's month, or of the next month when it has
  // passed: the task never moves back before its due date. A month too
  // short for the day takes its last day.
  const auto in_month = [index](int year, int month) {
    const int days = DaysInMonth(year, month);
    return EncodeDate(year, month, index == 0 || days < index ? days : std::max(index, 1));
  };
  const YearMonthDay ymd = DecodeDate(c_.due_date);
  TDateTime moved = in_month(ymd.year, ymd.month);
  if (moved < c_.due_date) {
    moved = ymd.month == 12 ? in_month(ymd.year + 1, 1) : in_month(ymd.year, ymd.month + 1);
  }
  c_.due_date = moved;
}

void TaskEditor::SetEvery(int count) {
  c_.every = std::clamp(count, kEveryMin, c_.every_max);
}

void TaskEditor::SetDaysBefore(int count) {
  c_.days_before = std::clamp(count, kDaysMin, c_.days_max);
}

void TaskEditor::SetStatus(int index) {
  if (index == Code(TaskStatus::kStarted) && c_.status != index) started_date_ = clock_.Today();
  c_.status = index;
}

void TaskEditor::SetSubTask(bool checked) {
  c_.sub_task = checked;
  if (checked && c_.sub_name.empty()) c_.sub_name = c_.name;
}

void TaskEditor::SetLink(bool checked) {
  c_.link = checked;
}

void TaskEditor::SetLinkText(std::string_view text) {
  c_.link_text = std::string(text);
}

void TaskEditor::LinkDoubleClicked(
    const std::function<std::optional<std::string>(const std::string&)>& choose) {
  std::error_code error;
  const bool existing =
      !c_.link_text.empty() && std::filesystem::is_regular_file(c_.link_text, error);
  const std::optional<std::string> chosen = choose(existing ? c_.link_text : std::string());
  if (!chosen || chosen->empty()) return;
  const std::filesystem::path full = std::filesystem::absolute(*chosen, error);
  c_.link_text = error ? *chosen : full.lexically_normal().string();
}

void TaskEditor::ToggleNote() {
  c_.note_visible = !c_.note_visible;
}

void TaskEditor::SetNote(std::string_view text) {
  c_.note = std::string(text);
}

void TaskEditor::SetReminder(TDateTime date_time) {
  c_.reminder = date_time;
  c_.time_boxes_enabled = true;
  c_.hour = HourOf(date_time);
  c_.minute = MinuteOf(date_time);
  c_.due_date = DateOf(date_time);
}

void TaskEditor::SetHour(int hour) {
  c_.hour = std::clamp(hour, 0, 23);
  if (!c_.reminder) return;
  const int of_day = MillisecondOfDay(*c_.reminder);
  c_.reminder = CombineDateTime(DateOf(*c_.reminder), c_.hour * kMsPerHour + of_day % kMsPerHour);
}

void TaskEditor::SetMinute(int minute) {
  c_.minute = std::clamp(minute, 0, 59);
  if (!c_.reminder) return;
  const int of_day = MillisecondOfDay(*c_.reminder);
  c_.reminder =
      CombineDateTime(DateOf(*c_.reminder), of_day / kMsPerHour * kMsPerHour +
                                                c_.minute * kMsPerMinute + of_day % kMsPerMinute);
}

void TaskEditor::SetEndDate(TDateTime date) {
  c_.end_date = DateOf(date);
}

void TaskEditor::SetWeekends(int index) {
  c_.weekends = index;
}

void TaskEditor::SetPriority(int value) {
  c_.priority = std::clamp(value, kPriorityMin, kPriorityMax);
}

void TaskEditor::SetSchedule(int index) {
  c_.schedule = index;
}

void TaskEditor::SetShow(int index) {
  c_.show = index;
}

void TaskEditor::SetCategory(std::string_view text) {
  c_.category = std::string(text);
}

EditorChoices TaskEditor::Choices() const {
  EditorChoices e;
  e.task_name = c_.name;
  e.sub_task = c_.sub_task;
  e.sub_task_name = c_.sub_name;
  e.type_index = c_.type;
  e.due_date = c_.due_date;
  e.unit_index = c_.unit;
  e.every = c_.every;
  e.weekend_index = c_.weekends;
  e.schedule_index = c_.schedule;
  e.end_date = c_.end_date;
  e.show_index = c_.show;
  e.days_before = c_.days_before;
  e.priority = c_.priority;
  e.category = c_.category;
  e.month_text = c_.month_text;
  e.weekday_index = c_.weekday;
  e.note = c_.note;
  e.link = c_.link;
  e.link_text = c_.link_text;
  return e;
}

void TaskEditor::WriteControls(TDateTime today) {
  TaskTable& t = tasks();
  const auto field = [&t](std::string_view name) -> Field& { return t.FieldByName(name); };
  field("Category").SetString(c_.category);
  field("status").SetInteger(c_.status);
  field("daysbefore").SetInteger(c_.days_before);
  if (c_.type == Code(TaskType::kReminder)) {
    if (c_.reminder) {
      field("Reminderdate").SetDateTime(*c_.reminder);
    } else {
      field("Reminderdate").Clear();
    }
  }
  field("showindailyoption").SetInteger(c_.show);
  field("typedo").SetInteger(c_.type);
  field("DoDate").SetDateTime(c_.due_date);
  field("issub").SetBoolean(c_.sub_task);
  // The name first: a text it cannot take is then reported as the Task's,
  // not as the sub-task name's it is copied to.
  field("Title").SetString(c_.name);
  field("SubTitle").SetString(c_.sub_task ? c_.sub_name : c_.name);
  field("Period").SetString(IntToStr(c_.unit));
  field("Occur").SetInteger(c_.every);
  // No end date clears the stored one; an end date from today on is taken;
  // one already past is not (the stored one stays).
  if (c_.end_date <= 0) {
    field("UntilDate").Clear();
  } else if (DateOf(c_.end_date) >= DateOf(today)) {
    field("UntilDate").SetDateTime(c_.end_date);
  }
  if (c_.schedule < 0) c_.schedule = Code(ScheduleBase::kComplete);
  field("Shedbase").SetInteger(c_.schedule);
  field("ListDate").SetDateTime(c_.due_date - c_.days_before);
  field("Monthdates").SetString(c_.month_text);
  field("Weekstring").SetInteger(c_.weekday);
  field("Weekends").SetInteger(c_.weekends);
  field("Hyperlink").SetString(c_.link_text);
  field("HyperLinked").SetBoolean(c_.link);
  field("Note").SetString(c_.note);
  if (c_.status == Code(TaskStatus::kStarted)) {
    field("StartDate").SetDateTime(started_date_);
  } else if (c_.status == Code(TaskStatus::kComplete)) {
    // A task that was complete already keeps the day it was completed.
    if (!complete_at_open_ || field("CompleteDate").IsNull()) {
      field("CompleteDate").SetDateTime(today);
    }
  }
  field("Priority").SetInteger(c_.priority);
}

void TaskEditor::Save() {
  TaskTable& t = tasks();
  if (!LocateTask()) {
    throw DatabaseError(
        "The task being edited is no longer in the database: it was removed "
        "while the editor was open");
  }
  const TDateTime today = clock_.Today();
  t.Edit();
  try {
    if (c_.name.empty()) {
      // Saved without a name: the task is discarded from every view as it
      // was stored, name and all, so that nothing of it is lost.
      t.FieldByName("SortIndex").SetInteger(Code(SortIndex::kDiscarded));
    } else {
      WriteControls(today);
    }
    t.Post();
  } catch (...) {
    t.Cancel();
    throw;
  }
  data_.GetQuery(QueryName::VdbQuery2).Close();

  // A recurring task completed here gets its next occurrence, once. A task
  // whose name was cleared is being discarded and gets none.
  if (c_.status == Code(TaskStatus::kComplete) && !complete_handled_ &&
      c_.type == Code(TaskType::kRecurring) && !c_.name.empty()) {
    MakeComplete(t, Choices(), state_.view_date, today);
  }
  if (c_.status == Code(TaskStatus::kComplete)) complete_handled_ = true;

  Close();
  // New and changed reminders are seen by the next scan.
  Query& reminders = data_.GetQuery(QueryName::VdbQuery3);
  reminders.Close();
  reminders.Open();
}

void TaskEditor::Close() {
  c_.note_visible = false;
  closed_ = true;
  tasks().SetFiltered(true);
}

}  // namespace plenara
