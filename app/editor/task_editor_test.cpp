// The task editor's logic over the in-memory data module: loading every
// control, the control events (weekday and day-of-month moves, units,
// reminder times), Save with the next occurrence of a completed recurring
// task, and the close steps that discard a task without a name.
#include "app/editor/task_editor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/store/codes.h"
#include "app/store/errors.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::Task;

// A Monday.
const TDateTime kToday = EncodeDate(2004, 5, 10);

// Builds a date-time from the date and the milliseconds of its day. For example, At(2004, 5, 10,
// 9, 36) adds ((9 * 60 + 36) * 60 + 0) * 1000 = 34,560,000 ms to 10 May. With no time given it
// equals the plain date, which is how tests compare day-only fields.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return CombineDateTime(EncodeDate(year, month, day), ((hour * 60 + minute) * 60 + second) * 1000);
}

// Each test builds its own Editing, so no table rows, query answers or clock settings carry over
// between tests or loop cases. The editor is the last member because it keeps references to data,
// clock and state, and members are constructed in declaration order.
struct Editing {
  Editing() { data.Open("ToDo.vdbd"); }

  // Appends the record, then writes the task's own id into the stored row's Subref column (index
  // kSubref - 1). Every task added here therefore refers to itself.
  int32_t Add(const TaskRecord& r) {
    const int32_t id = data.tasks().Add(r);
    data.tasks().rows().back()[kSubref - 1] = int64_t{id};
    return id;
  }
  // The editor opened on task `id`, as the commands open it.
  void Open(int32_t id) {
    // The editor loads from the task table's current record, so Locate must come first.
    // ASSERT_TRUE inside this void helper returns only from Open, not from the test: a failed
    // Locate skips Activate and the test goes on.
    ASSERT_TRUE(data.Tasks().Locate(id));
    editor.Activate();
  }
  // Reads through data.tasks() rather than the Tasks() dataset, so it also finds records that the
  // dataset's filter hides, such as discarded tasks with SortIndex 0.
  TaskRecord Get(int32_t id) { return *data.tasks().Find(id); }
  std::vector<TaskRecord> All() { return data.tasks().All(); }

  testing::MemoryDataModule data;
  // 0.4 of a day is 9.6 hours, so the clock reads 09:36 on Monday 10 May. The reminder tests
  // expect that time, and every "today" written by Save is kToday without it.
  FixedClock clock{kToday + 0.4};
  // The view date is the day that "Complete" scheduling counts from. One test moves it before
  // opening the editor.
  MainWindowState state{.view_date = kToday};
  TaskEditor editor{data, clock, state};
};

// A recurring task scheduled from its due date with no weekend move. Period is the unit's index as
// text ("0" Day, "1" Week, "2" Month(Days)), and Occur becomes the "Every" count.
TaskRecord Recurring(const std::string& name, TDateTime due, const std::string& period,
                     int32_t occur) {
  TaskRecord r = Task(name, due);
  r.typedo = Code(TaskType::kRecurring);
  r.Period = period;
  r.Occur = occur;
  r.Shedbase = Code(ScheduleBase::kDue);
  r.Weekends = 0;
  return r;
}

// Traces the stored-to-control mapping. Period "1" gives unit 1 (Week), which shows the weekday
// list. Occur 2 gives every 2. Shedbase 0 gives schedule 0 ("Complete"). showindailyoption 0 gives
// show 0 ("Never"). Status 1 brings in the stored StartDate as started_date.
TEST(EditorActivate, LoadsEveryControlFromTheRecord) {
  Editing e;
  TaskRecord r = Recurring("Water plants", At(2004, 5, 12), "1", 2);
  r.SubTitle = "Balcony";
  r.issub = true;
  r.HyperLinked = true;
  r.Hyperlink = "http://example.org/plants";
  r.UntilDate = At(2004, 12, 31);
  r.Weekends = 2;
  r.Monthdates = "10th day";
  r.Weekstring = 3;
  r.status = 1;
  r.StartDate = At(2004, 5, 1);
  r.daysbefore = 2;
  r.Category = "Home";
  r.showindailyoption = 0;
  // This overrides the kDue that Recurring set, so the test can see schedule index 0 loaded.
  r.Shedbase = 0;
  r.Priority = 4;
  r.Note = "Both pots";
  const int32_t id = e.Add(r);
  e.Open(id);

  const EditorControls& c = e.editor.controls();
  EXPECT_EQ(c.name, "Water plants");
  EXPECT_EQ(c.sub_name, "Balcony");
  EXPECT_TRUE(c.sub_task);
  EXPECT_TRUE(e.editor.sub_name_visible());
  EXPECT_TRUE(e.editor.name_list_button_visible());
  EXPECT_TRUE(c.link);
  EXPECT_EQ(c.link_text, "http://example.org/plants");
  EXPECT_EQ(c.due_date, At(2004, 5, 12));
  EXPECT_EQ(c.end_date, At(2004, 12, 31));
  EXPECT_EQ(c.weekends, 2);
  EXPECT_EQ(c.month_text, "10th day");
  // "10th day" sits at index 10 of kMonthDayItems, because index 0 is "Last day".
  EXPECT_EQ(e.editor.MonthDayIndex(), 10);
  EXPECT_EQ(c.weekday, 3);
  EXPECT_EQ(c.type, 1);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(e.editor.started_date(), At(2004, 5, 1));
  EXPECT_FALSE(c.completed_label_visible);
  EXPECT_EQ(c.days_before, 2);
  // The days count comes first with no padding, followed by kDaysBeforeSuffix.
  EXPECT_EQ(e.editor.ShowDaysItem(), "2 Days before due date");
  EXPECT_EQ(c.category, "Home");
  EXPECT_EQ(c.show, 0);
  EXPECT_EQ(c.every, 2);
  EXPECT_EQ(c.schedule, 0);
  EXPECT_EQ(c.priority, 4);
  EXPECT_EQ(c.note, "Both pots");
  EXPECT_EQ(c.unit, 1);
  EXPECT_TRUE(e.editor.recurring_visible());
  EXPECT_TRUE(e.editor.weekday_visible());
  EXPECT_FALSE(e.editor.month_day_visible());
  EXPECT_FALSE(e.editor.reminder_visible());
  // The task's type is Recurring, so no reminder time is loaded and the time boxes stay disabled.
  EXPECT_FALSE(c.reminder.has_value());
  EXPECT_FALSE(c.time_boxes_enabled);
  EXPECT_FALSE(c.note_visible);
}

// Only SortIndex is set, so every other field is null and shows its default. Name and sub name
// show kNoNameText. The due date falls back to today's date without the clock's 09:36. "on the"
// follows that date's day: 10 May gives "10th day".
TEST(EditorActivate, NullFieldsShowTheirDefaults) {
  Editing e;
  TaskRecord bare;
  bare.SortIndex = 1;
  const int32_t id = e.Add(bare);
  e.Open(id);

  const EditorControls& c = e.editor.controls();
  EXPECT_EQ(c.name, "<New Task>");
  EXPECT_EQ(c.sub_name, "<New Task>");
  EXPECT_FALSE(c.sub_task);
  EXPECT_FALSE(c.link);
  EXPECT_EQ(c.due_date, kToday);
  EXPECT_EQ(c.end_date, 0);
  EXPECT_EQ(c.weekends, 0);
  EXPECT_EQ(c.month_text, "10th day") << "\"on the\" starts at the due date's day";
  EXPECT_EQ(c.weekday, 0);
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.days_before, 0);
  EXPECT_EQ(c.category, "");
  EXPECT_EQ(c.show, 1);
  EXPECT_EQ(c.every, 1);
  EXPECT_EQ(c.schedule, 1);
  EXPECT_EQ(c.priority, 1);
  EXPECT_EQ(c.note, "");
  EXPECT_EQ(c.unit, -1);
  EXPECT_FALSE(e.editor.recurring_visible());
}

TEST(EditorActivate, NothingCarriesOverFromTheTaskEditedBefore) {
  Editing e;
  TaskRecord first = Recurring("Gym", kToday, "2", 3);
  first.UntilDate = At(2004, 9, 1);
  // This turns the task into a reminder with a stored time. Closing it and opening another task
  // must leave no end date, reminder time, unit or started date behind.
  first.typedo = 2;
  first.Reminderdate = At(2004, 5, 11, 7, 30);
  first.status = 1;
  const int32_t a = e.Add(first);
  const int32_t b = e.Add(Task("Post", kToday));
  e.Open(a);
  // Marking the first task started here would set started_date. The second task must still open
  // with 0.
  e.editor.SetStatus(1);
  e.editor.Close();
  e.Open(b);
  const EditorControls& c = e.editor.controls();
  EXPECT_EQ(c.end_date, 0);
  EXPECT_FALSE(c.reminder.has_value());
  EXPECT_EQ(c.unit, -1);
  EXPECT_EQ(e.editor.started_date(), 0);
}

// The category list holds only open tasks seen through the task table's filter. "Archive" belongs
// to a completed task (status 2) and is left out. "Discarded" belongs to a task with SortIndex 0
// and is left out. "Work" appears on two tasks and is listed once.
TEST(EditorActivate, CategoriesOfOpenTasksAndTheNameList) {
  Editing e;
  TaskRecord work = Task("Report", kToday);
  work.Category = "Work";
  TaskRecord done = Task("Old", kToday, 2);
  done.Category = "Archive";
  TaskRecord home = Task("Dishes", kToday);
  home.Category = "Home";
  TaskRecord none = Task("Loose", kToday);
  none.Category.reset();
  TaskRecord gone = Task("", kToday);
  gone.Category = "Discarded";
  gone.SortIndex = 0;
  e.Add(work);
  e.Add(done);
  const int32_t id = e.Add(home);
  e.Add(none);
  e.Add(Task("Second", kToday));
  e.Add(work);
  e.Add(gone);
  // The name list comes from VdbQuery1 run with its definition's initial SQL unchanged. Its rows
  // become the list in the order they come back.
  e.data.query(QueryName::VdbQuery1).answer = [](const std::string& sql) {
    EXPECT_EQ(sql, Definition(QueryName::VdbQuery1).initial_sql);
    return std::vector<testing::Row>{{std::string("Dishes")}, {std::string("Report")}};
  };
  e.Open(id);
  // In table order, through the task table's filter, each once.
  EXPECT_EQ(e.editor.controls().categories, (std::vector<std::string>{"Work", "Home", "Default"}));
  EXPECT_EQ(e.editor.controls().name_list, (std::vector<std::string>{"Dishes", "Report"}));
  // The walk ends back on the task being edited.
  EXPECT_EQ(e.data.Tasks().FieldByName("RecordId").AsInteger(), id);
  EXPECT_EQ(e.editor.controls().name, "Dishes");
}

TEST(EditorActivate, CompletedTaskShowsItsCompletionDate) {
  Editing e;
  TaskRecord done = Task("Filed taxes", kToday, 2);
  done.CompleteDate = At(2004, 4, 30);
  e.Open(e.Add(done));
  EXPECT_TRUE(e.editor.controls().completed_label_visible);
  // The label is kCompletedLabelPrefix followed by CompleteDate in day/month/year form.
  EXPECT_EQ(e.editor.controls().completed_label, "Date completed: 30/04/2004");
}

TEST(EditorActivate, BadStoredValuesAreErrorsOnceLoaded) {
  struct Case {
    const char* what;
    int32_t typedo;
    const char* period;
    int32_t occur;
    bool error;
  };
  // A non-numeric Period is an error only for a recurring task. An Occur of 40000 passes 16 bits
  // and is an error. An Occur of 365 is above kEveryMax but not an error.
  const Case cases[] = {
      {"recurring, Period not a number", 1, "weekly", 1, true},
      {"one-off, Period not a number", 0, "weekly", 1, false},
      {"Occur past 16 bits", 1, "0", 40000, true},
      {"Occur past the box", 1, "0", 365, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Editing e;
    TaskRecord r = Recurring("Odd", kToday, k.period, k.occur);
    r.typedo = k.typedo;
    r.Note = "kept";
    const int32_t id = e.Add(r);
    ASSERT_TRUE(e.data.Tasks().Locate(id));
    if (k.error) {
      EXPECT_THROW(e.editor.Activate(), AppError);
    } else {
      EXPECT_NO_THROW(e.editor.Activate());
    }
    // The editor opens on the task all the same.
    EXPECT_TRUE(e.editor.loaded());
    EXPECT_EQ(e.editor.controls().note, "kept");
    // Period "0" loads unit 0 (Day). "weekly" cannot be read as a number, so no unit is chosen
    // (-1).
    EXPECT_EQ(e.editor.controls().unit, k.period[0] == '0' ? 0 : -1);
    if (k.occur == 365) {
      // Saving does not cut the interval down to the box's usual range.
      e.editor.Save();
      EXPECT_EQ(e.Get(id).Occur, 365);
    }
  }
}

TEST(EditorActivate, ARecordThatIsGoneLoadsNothing) {
  Editing e;
  const int32_t id = e.Add(Task("Here", kToday));
  ASSERT_TRUE(e.data.Tasks().Locate(id));
  // Removed while the editor reads its lists (by another program, say).
  e.data.query(QueryName::VdbQuery1).answer = [&e](const std::string&) {
    e.data.Tasks().Delete();
    return std::vector<testing::Row>{};
  };
  EXPECT_THROW(e.editor.Activate(), DatabaseError);
  EXPECT_FALSE(e.editor.loaded());
}

// Weekday chosen: the due date moves within its Sunday-to-Saturday week,
// then off the weekend as the weekend box says.
TEST(EditorEvents, WeekdayMoves) {
  // Trace: Saturday 12 June 2004 lies in the week Sunday 6 to Saturday 12. Choosing Saturday with
  // "Move to Friday" (1) gives the 11th. With "Move to Monday" (2) it gives the 14th, and Sunday
  // the 6th becomes Monday the 7th. Wednesday 29 Dec 2004 lies in the week Sunday 26 Dec to
  // Saturday 1 Jan 2005.
  struct Case {
    TDateTime due;
    int weekday;
    int weekends;
    TDateTime expected;
  };
  const Case cases[] = {
      // Saturday 12 June 2004 to Wednesday: back three days.
      {At(2004, 6, 12), 3, 0, At(2004, 6, 9)},
      // Wednesday to the Sunday that starts its week.
      {At(2004, 6, 9), 0, 0, At(2004, 6, 6)},
      // Sunday to Saturday: the end of the same week.
      {At(2004, 6, 6), 6, 0, At(2004, 6, 12)},
      {At(2004, 6, 6), 0, 0, At(2004, 6, 6)},
      // Saturday with "Move to Friday" and "Move to Monday".
      {At(2004, 6, 9), 6, 1, At(2004, 6, 11)},
      {At(2004, 6, 9), 6, 2, At(2004, 6, 14)},
      // Sunday with "Move to Monday": the Monday after.
      {At(2004, 6, 9), 0, 2, At(2004, 6, 7)},
      // A weekday is not moved by either rule.
      {At(2004, 6, 9), 2, 1, At(2004, 6, 8)},
      // Across a month and a year.
      {At(2004, 12, 29), 6, 0, At(2005, 1, 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(ShortDateText(k.due) + " weekday " + std::to_string(k.weekday));
    Editing e;
    e.Open(e.Add(Recurring("Weekly", k.due, "1", 1)));
    // The weekend box is set first because the weekend rule is applied when the weekday is chosen.
    e.editor.SetWeekends(k.weekends);
    e.editor.ChooseWeekday(k.weekday);
    EXPECT_EQ(e.editor.controls().due_date, k.expected);
    EXPECT_EQ(e.editor.controls().weekday, k.weekday);
  }
}

TEST(EditorEvents, DayOfMonthMoves) {
  struct Case {
    TDateTime due;
    int item;
    TDateTime expected;
  };
  // The item number is the day, clamped to the month's length: 31 in April gives 30. A day before
  // the due date's day moves to the next month. For example, 31 Jan with item 30 becomes February,
  // clamped to 29 in 2004. A day equal to the due day stays: 1 Mar with item 1 stays 1 Mar.
  const Case cases[] = {
      // "31st day" in April: the 30th.
      {At(2004, 4, 10), 31, At(2004, 4, 30)},
      // "Last day" in February of a leap year and of a common year.
      {At(2004, 2, 3), 0, At(2004, 2, 29)},
      {At(2003, 2, 3), 0, At(2003, 2, 28)},
      // A day already past in the due date's month is the next month's:
      // never a due date before the one the task had.
      {At(2004, 1, 31), 15, At(2004, 2, 15)},
      {At(2004, 2, 1), 30, At(2004, 2, 29)},
      {At(2004, 3, 15), 1, At(2004, 4, 1)},
      {At(2004, 3, 1), 1, At(2004, 3, 1)},
      {At(2004, 12, 1), 31, At(2004, 12, 31)},
      {At(2004, 12, 20), 3, At(2005, 1, 3)},
      {At(2004, 1, 31), 30, At(2004, 2, 29)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(ShortDateText(k.due) + " item " + std::to_string(k.item));
    Editing e;
    e.Open(e.Add(Recurring("Monthly", k.due, "2", 1)));
    e.editor.ChooseMonthDay(k.item);
    EXPECT_EQ(e.editor.controls().due_date, k.expected);
    // The box's text becomes the chosen item's text exactly.
    EXPECT_EQ(e.editor.controls().month_text, kMonthDayItems[static_cast<size_t>(k.item)]);
  }
}

// While the unit is Week, a due date sets the weekday index. Wednesday 12 May gives 3, and
// Saturday 15 May gives 6. Under Month(Days), the 16th leaves it at 6.
TEST(EditorEvents, UnitAndDueDateKeepTheWeekdayListInStep) {
  Editing e;
  // Wednesday 12 May 2004.
  e.Open(e.Add(Recurring("Swim", At(2004, 5, 12), "0", 1)));
  EXPECT_FALSE(e.editor.weekday_visible());
  e.editor.SetUnit(1);
  EXPECT_TRUE(e.editor.weekday_visible());
  EXPECT_EQ(e.editor.controls().weekday, 3);
  e.editor.SetDueDate(At(2004, 5, 15));
  EXPECT_EQ(e.editor.controls().weekday, 6);
  e.editor.SetUnit(2);
  EXPECT_FALSE(e.editor.weekday_visible());
  EXPECT_TRUE(e.editor.month_day_visible());
  // With another unit a new due date leaves the weekday alone.
  e.editor.SetDueDate(At(2004, 5, 16));
  EXPECT_EQ(e.editor.controls().weekday, 6);
  e.editor.SetUnit(0);
  EXPECT_FALSE(e.editor.month_day_visible());
  e.editor.SetType(0);
  EXPECT_FALSE(e.editor.recurring_visible());
}

TEST(EditorEvents, SubTaskLinkNoteAndDaysCount) {
  Editing e;
  TaskRecord r = Task("Shop", kToday);
  r.SubTitle.reset();
  e.Open(e.Add(r));
  // The sub name is empty when sub-task is checked, so it takes the task name "Shop". A non-empty
  // sub name ("Bread") survives unchecking and checking again.
  e.editor.SetSubName("");
  e.editor.SetSubTask(true);
  EXPECT_EQ(e.editor.controls().sub_name, "Shop");
  e.editor.SetSubName("Bread");
  e.editor.SetSubTask(false);
  e.editor.SetSubTask(true);
  EXPECT_EQ(e.editor.controls().sub_name, "Bread");

  EXPECT_FALSE(e.editor.link_text_visible());
  e.editor.SetLink(true);
  EXPECT_TRUE(e.editor.link_text_visible());

  e.editor.ToggleNote();
  EXPECT_TRUE(e.editor.controls().note_visible);
  e.editor.ToggleNote();
  EXPECT_FALSE(e.editor.controls().note_visible);

  e.editor.SetDaysBefore(7);
  EXPECT_EQ(e.editor.ShowDaysItem(), "7 Days before due date");
  // "Every" is clamped to its range: 0 becomes 1 and 101 becomes 100, with no stored count above
  // 100 loaded.
  e.editor.SetEvery(0);
  EXPECT_EQ(e.editor.controls().every, 1);
  e.editor.SetEvery(101);
  EXPECT_EQ(e.editor.controls().every, 100);
}

TEST(EditorEvents, LinkDoubleClickPresetsAnExistingFileAndTakesTheFullPath) {
  // The process id keeps the directory apart from other runs of the test. EXPECT failures do not
  // stop the test, so remove_all at the end still runs.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plenara_editor_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "plan.txt";
  std::ofstream(file) << "plan";

  Editing e;
  e.Open(e.Add(Task("Plan", kToday)));
  std::vector<std::string> presets;
  e.editor.SetLinkText("not a file");
  // "not a file" names no existing file, so the dialog is preset with "". Choosing nothing leaves
  // the link text as it was.
  e.editor.LinkDoubleClicked([&](const std::string& preset) -> std::optional<std::string> {
    presets.push_back(preset);
    return std::nullopt;
  });
  EXPECT_EQ(e.editor.controls().link_text, "not a file");
  e.editor.SetLinkText(file.string());
  e.editor.LinkDoubleClicked([&](const std::string& preset) -> std::optional<std::string> {
    presets.push_back(preset);
    // The chosen path goes through "sub/..". The stored link text must equal the file's plain
    // path, even though "sub" does not exist.
    return (dir / "sub" / ".." / "plan.txt").string();
  });
  EXPECT_EQ(presets, (std::vector<std::string>{"", file.string()}));
  EXPECT_EQ(e.editor.controls().link_text, file.string());
  std::filesystem::remove_all(dir);
}

TEST(EditorEvents, ReminderTimeCarriesTheDateIntoTheDueDate) {
  Editing e;
  e.Open(e.Add(Task("Call mum", kToday)));
  EXPECT_FALSE(e.editor.reminder_visible());
  // Switched to a reminder at 09:36: the time boxes take the current time.
  e.editor.SetType(2);
  EXPECT_TRUE(e.editor.reminder_visible());
  EXPECT_TRUE(e.editor.controls().time_boxes_enabled);
  EXPECT_EQ(e.editor.controls().hour, 9);
  EXPECT_EQ(e.editor.controls().minute, 36);
  EXPECT_EQ(e.editor.controls().reminder, At(2004, 5, 10, 9, 36));

  // A reminder's date becomes the due date, without its time.
  e.editor.SetReminder(At(2004, 5, 20, 18, 0));
  EXPECT_EQ(e.editor.controls().due_date, At(2004, 5, 20));
  e.editor.SetHour(7);
  e.editor.SetMinute(44);
  EXPECT_EQ(e.editor.controls().reminder, At(2004, 5, 20, 7, 44));
  e.editor.SetHour(23);
  EXPECT_EQ(e.editor.controls().reminder, At(2004, 5, 20, 23, 44));
}

TEST(EditorEvents, HourAndMinuteKeepTheOtherPartsOfTheTime) {
  Editing e;
  TaskRecord r = Task("Snoozed", kToday);
  r.typedo = 2;
  // 123.0 / 86400000 adds 123 ms as a fraction of a day. Changing the minute to 2 leaves 41 s and
  // 123 ms: ((10 * 60 + 2) * 60 + 41) * 1000 + 123 = 36,161,123 ms.
  r.Reminderdate = At(2004, 5, 10, 10, 57, 41) + 123.0 / 86400000;
  e.Open(e.Add(r));
  EXPECT_EQ(e.editor.controls().hour, 10);
  EXPECT_EQ(e.editor.controls().minute, 57);
  e.editor.SetMinute(2);
  EXPECT_EQ(MillisecondOfDay(*e.editor.controls().reminder),
            ((10 * 60 + 2) * 60 + 41) * 1000 + 123);
  e.editor.SetHour(11);
  EXPECT_EQ(MillisecondOfDay(*e.editor.controls().reminder),
            ((11 * 60 + 2) * 60 + 41) * 1000 + 123);
}

// A task not marked as a sub-task saves its name into SubTitle as well. Unit 2 is saved as Period
// "2".
TEST(EditorSave, WritesEveryControlIntoTheRecord) {
  Editing e;
  const int32_t id = e.Add(Task("New", kToday));
  e.Open(id);
  e.editor.SetName("Pay rent");
  e.editor.SetType(1);
  e.editor.SetUnit(2);
  e.editor.SetDueDate(At(2004, 5, 28));
  // "Last day" moves the due date from 28 May to 31 May. DoDate takes the 31st, while ListDate
  // keeps the 28th set by SetDueDate.
  e.editor.ChooseMonthDay(0);
  e.editor.SetEvery(1);
  e.editor.SetEndDate(At(2005, 5, 31));
  e.editor.SetWeekends(1);
  e.editor.SetPriority(5);
  e.editor.SetSchedule(1);
  e.editor.SetShow(1);
  e.editor.SetDaysBefore(3);
  e.editor.SetCategory("Money");
  e.editor.SetStatus(1);
  e.editor.SetLink(true);
  e.editor.SetLinkText("https://bank.example");
  e.editor.SetNote("Standing order?");
  e.editor.Save();

  const TaskRecord r = e.Get(id);
  EXPECT_EQ(r.Title, "Pay rent");
  EXPECT_EQ(r.SubTitle, "Pay rent");
  EXPECT_EQ(r.issub, false);
  EXPECT_EQ(r.typedo, 1);
  EXPECT_EQ(r.Period, "2");
  EXPECT_EQ(r.Occur, 1);
  EXPECT_EQ(r.DoDate, At(2004, 5, 31));
  EXPECT_EQ(r.ListDate, At(2004, 5, 28));
  EXPECT_EQ(r.Monthdates, "Last day");
  EXPECT_EQ(r.UntilDate, At(2005, 5, 31));
  EXPECT_EQ(r.Weekends, 1);
  EXPECT_EQ(r.Priority, 5);
  EXPECT_EQ(r.Shedbase, 1);
  EXPECT_EQ(r.showindailyoption, 1);
  EXPECT_EQ(r.daysbefore, 3);
  EXPECT_EQ(r.Category, "Money");
  EXPECT_EQ(r.status, 1);
  // The status became Started in the editor, so StartDate is today's date without the clock's
  // time.
  EXPECT_EQ(r.StartDate, kToday);
  EXPECT_EQ(r.HyperLinked, true);
  EXPECT_EQ(r.Hyperlink, "https://bank.example");
  EXPECT_EQ(r.Note, "Standing order?");
  // The weekday list was never touched, so its default index 0 is saved.
  EXPECT_EQ(r.Weekstring, 0);
  EXPECT_FALSE(r.Reminderdate.has_value());
  EXPECT_EQ(r.SortIndex, 1);
  EXPECT_TRUE(e.editor.closed());
}

TEST(EditorSave, SubTaskNameAndNothingChosen) {
  Editing e;
  const int32_t id = e.Add(Task("Shop", kToday));
  e.Open(id);
  e.editor.SetSubTask(true);
  e.editor.SetSubName("Milk");
  // With no scheduling item chosen, the save writes Shedbase 0. The unit was never chosen, so its
  // -1 is saved as Period "-1".
  e.editor.SetSchedule(-1);
  e.editor.Save();
  TaskRecord r = e.Get(id);
  EXPECT_EQ(r.Title, "Shop");
  EXPECT_EQ(r.SubTitle, "Milk");
  EXPECT_EQ(r.issub, true);
  // No scheduling item chosen: "Complete". No unit chosen: -1.
  EXPECT_EQ(r.Shedbase, 0);
  EXPECT_EQ(r.Period, "-1");
}

TEST(EditorSave, ReminderCarriesTheTimeAndTheDueDateOnlyTheDay) {
  Editing e;
  const int32_t id = e.Add(Task("Dentist", kToday));
  e.Open(id);
  e.editor.SetType(2);
  e.editor.SetReminder(At(2004, 5, 14, 15, 30));
  e.editor.Save();
  const TaskRecord r = e.Get(id);
  EXPECT_EQ(r.Reminderdate, At(2004, 5, 14, 15, 30));
  // The reminder keeps its 15:30. DoDate and ListDate take only 14 May.
  EXPECT_EQ(r.DoDate, At(2004, 5, 14));
  EXPECT_EQ(r.ListDate, At(2004, 5, 14));

  // A reminder loaded without a time is saved without one.
  TaskRecord bare = Task("Whenever", kToday);
  bare.typedo = 2;
  const int32_t other = e.Add(bare);
  e.Open(other);
  // The reminder was loaded without a time, so the boxes stay disabled and Save writes no
  // Reminderdate.
  EXPECT_FALSE(e.editor.controls().time_boxes_enabled);
  e.editor.Save();
  EXPECT_FALSE(e.Get(other).Reminderdate.has_value());
}

// An end date from today on is stored; none clears the stored one; one
// already past leaves the stored one.
TEST(EditorSave, EndDates) {
  struct Case {
    std::optional<TDateTime> stored;
    TDateTime chosen;
    std::optional<TDateTime> expected;
  };
  // Traces against kToday: tomorrow and today are stored. kToday - 5 with nothing stored leaves
  // nothing stored. kToday - 1 leaves the stored 1 Aug. 0 clears any stored date.
  const Case cases[] = {
      {std::nullopt, kToday + 1, kToday + 1},
      {std::nullopt, kToday, kToday},
      {std::nullopt, kToday - 5, std::nullopt},
      {std::nullopt, 0, std::nullopt},
      {At(2004, 8, 1), kToday, kToday},
      {At(2004, 8, 1), kToday - 1, At(2004, 8, 1)},
      {At(2004, 8, 1), At(2004, 9, 1), At(2004, 9, 1)},
      {At(2004, 8, 1), 0, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(ShortDateText(k.chosen));
    Editing e;
    TaskRecord r = Recurring("Daily", kToday, "0", 1);
    r.UntilDate = k.stored;
    const int32_t id = e.Add(r);
    e.Open(id);
    e.editor.SetEndDate(k.chosen);
    e.editor.Save();
    EXPECT_EQ(e.Get(id).UntilDate, k.expected);
  }
}

TEST(EditorSave, CompletingARecurringTaskMakesItsNextOccurrenceOnce) {
  Editing e;
  TaskRecord r = Recurring("Bins", At(2004, 5, 10), "1", 1);
  // Weekstring 1 is Monday, matching 10 May 2004, so the weekly occurrence lands on the next
  // Monday: 10 May + 7 = 17 May.
  r.Weekstring = 1;
  const int32_t id = e.Add(r);
  e.Open(id);
  e.editor.SetStatus(2);
  e.editor.Save();
  std::vector<TaskRecord> all = e.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, 2);
  // CompleteDate is today's date without the clock's 09:36.
  EXPECT_EQ(all[0].CompleteDate, kToday);
  EXPECT_EQ(all[1].Title, "Bins");
  EXPECT_EQ(all[1].status, 0);
  EXPECT_EQ(all[1].DoDate, At(2004, 5, 17));

  // Opened complete and saved again, a day later: no further occurrence,
  // and the day it was completed stays.
  e.clock.Set(kToday + 1.5);
  e.Open(id);
  EXPECT_TRUE(e.editor.controls().completed_label_visible);
  e.editor.SetNote("done on time");
  e.editor.Save();
  all = e.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].CompleteDate, kToday);
  EXPECT_EQ(all[0].Note, "done on time");
}

TEST(EditorSave, NoNextOccurrenceForOtherKindsOrDiscardedTasks) {
  struct Case {
    const char* what;
    int type;
    const char* name;
  };
  // A one-off task, a reminder, and a task saved without a name (discarded) all make no next
  // occurrence, even when marked complete.
  const Case cases[] = {{"one-off", 0, "Letter"}, {"reminder", 2, "Call"}, {"no name", 1, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Editing e;
    e.Open(e.Add(Recurring("Start", kToday, "0", 1)));
    e.editor.SetType(k.type);
    e.editor.SetName(k.name);
    e.editor.SetStatus(2);
    e.editor.Save();
    EXPECT_EQ(e.All().size(), 1u);
  }
}

TEST(EditorSave, CompletingFromTheViewDateWhenScheduledOnCompletion) {
  Editing e;
  TaskRecord r = Recurring("Stretch", kToday, "0", 1);
  r.Shedbase = 0;
  const int32_t id = e.Add(r);
  // The day view shows a date three days ahead.
  e.state.view_date = kToday + 3;
  e.Open(id);
  e.editor.SetStatus(2);
  e.editor.Save();
  ASSERT_EQ(e.All().size(), 2u);
  EXPECT_EQ(e.All()[1].DoDate, kToday + 4);
}

TEST(EditorSave, StartedDateIsTheDayTheTaskWasStarted) {
  Editing e;
  TaskRecord started = Task("Novel", kToday, 1);
  // A stored StartDate is kept on save.
  started.StartDate = At(2004, 3, 1);
  const int32_t a = e.Add(started);
  e.Open(a);
  e.editor.Save();
  EXPECT_EQ(e.Get(a).StartDate, At(2004, 3, 1));

  // Marked started from the menu, which notes no day: today.
  const int32_t b = e.Add(Task("Essay", kToday, 1));
  e.Open(b);
  e.editor.Save();
  // The status is Started but no StartDate is stored, so Save writes today.
  EXPECT_EQ(e.Get(b).StartDate, kToday);

  // Started in the editor.
  const int32_t c = e.Add(Task("Garden", kToday));
  // kToday + 2.25 is 06:00 two days later. The started date saved is that day, kToday + 2.
  e.clock.Set(kToday + 2.25);
  e.Open(c);
  e.editor.SetStatus(1);
  e.editor.Save();
  EXPECT_EQ(e.Get(c).StartDate, kToday + 2);
}

TEST(EditorSave, ReopensTheReminderQueryAndClosesTheViewQuery) {
  Editing e;
  e.data.query(QueryName::VdbQuery2).Open();
  const int32_t id = e.Add(Task("Anything", kToday));
  e.Open(id);
  e.editor.Save();
  // Save closes VdbQuery2 and reopens VdbQuery3 exactly once.
  EXPECT_FALSE(e.data.query(QueryName::VdbQuery2).Active());
  EXPECT_TRUE(e.data.query(QueryName::VdbQuery3).Active());
  EXPECT_EQ(e.data.query(QueryName::VdbQuery3).opened.size(), 1u);
}

TEST(EditorSave, AFailedPostChangesNothingAndTheEditorStaysOpen) {
  Editing e;
  const int32_t id = e.Add(Task("Keep", kToday));
  e.Open(id);
  e.editor.SetName("Changed");
  // The next write fails. The record must keep "Keep", the dataset must return to browsing, and
  // closed() stays false.
  e.data.tasks().FailNextWrite("Disk full");
  EXPECT_THROW(e.editor.Save(), DatabaseError);
  EXPECT_FALSE(e.editor.closed());
  EXPECT_EQ(e.Get(id).Title, "Keep");
  EXPECT_EQ(e.data.Tasks().State(), DatasetState::kBrowse);
  // "Cancel" afterwards writes none of the changes.
  e.editor.Close();
  EXPECT_EQ(e.Get(id).Title, "Keep");
}

TEST(EditorSave, ATaskRemovedMeanwhileIsNotWrittenElsewhere) {
  Editing e;
  const int32_t id = e.Add(Task("Doomed", kToday));
  const int32_t other = e.Add(Task("Bystander", kToday));
  e.Open(id);
  ASSERT_TRUE(e.data.Tasks().Locate(id));
  // The edited task is deleted and the cursor moved to another. Save cannot find the edited task
  // again and throws, so the bystander is never written.
  e.data.Tasks().Delete();
  ASSERT_TRUE(e.data.Tasks().Locate(other));
  e.editor.SetName("Renamed");
  EXPECT_THROW(e.editor.Save(), DatabaseError);
  EXPECT_EQ(e.Get(other).Title, "Bystander");
}

TEST(EditorSave, WritesTheTaskBeingEditedWhereverTheTableWasMoved) {
  Editing e;
  const int32_t id = e.Add(Task("Mine", kToday));
  const int32_t other = e.Add(Task("Other", kToday));
  e.Open(id);
  // Save moves back to the edited task's RecordId before writing, wherever the cursor was left.
  ASSERT_TRUE(e.data.Tasks().Locate(other));
  e.editor.SetName("Mine, renamed");
  e.editor.Save();
  EXPECT_EQ(e.Get(id).Title, "Mine, renamed");
  EXPECT_EQ(e.Get(other).Title, "Other");
}

// Closing without saving writes nothing; only a Save with the name box
// empty discards the task, keeping what was stored of it.
TEST(EditorClose, OnlyASaveWithoutANameDiscardsTheTask) {
  struct Case {
    const char* what;
    const char* name;
    bool save;
    std::optional<std::string> title;
    int32_t sort_index;
  };
  // Cancelling keeps the stored title even when the name box was cleared. Saving with an empty
  // name keeps the title "New" but sets SortIndex 0. The filter then hides the task, so Locate
  // fails.
  const Case cases[] = {
      {"new task cancelled", "New", false, "New", 1},
      {"name cleared and cancelled", "", false, "New", 1},
      {"name cleared and saved", "", true, "New", 0},
      {"renamed and saved", "Tidy up", true, "Tidy up", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Editing e;
    // As "Add a new task" leaves it: the filter off.
    const int32_t id = e.Add(Task("New", kToday));
    e.data.Tasks().SetFiltered(false);
    e.Open(id);
    e.editor.SetName(k.name);
    if (k.save) {
      e.editor.Save();
    } else {
      e.editor.Close();
    }
    const TaskRecord r = e.Get(id);
    EXPECT_EQ(r.Title, k.title);
    EXPECT_EQ(r.SortIndex, k.sort_index);
    EXPECT_EQ(r.DoDate, kToday);
    // After Save or Close, the filter is back on, whatever state the test left it in.
    EXPECT_TRUE(e.data.Tasks().Filtered());
    EXPECT_EQ(e.data.Tasks().Locate(id), k.sort_index == 1);
  }
}

TEST(EditorClose, ADiscardThatFailsLeavesTheTaskAndTheEditorOpen) {
  Editing e;
  const int32_t id = e.Add(Task("Alpha", kToday));
  e.Open(id);
  // stored_name is the name the window shows when asking before a discard.
  EXPECT_EQ(e.editor.stored_name(), "Alpha");
  e.editor.SetName("");
  e.data.tasks().FailNextWrite("Locked");
  // The discard's write fails. SortIndex stays 1, the editor stays open, and a later Close
  // switches the filter on and writes nothing.
  EXPECT_THROW(e.editor.Save(), DatabaseError);
  EXPECT_FALSE(e.editor.closed());
  EXPECT_EQ(e.Get(id).SortIndex, 1);
  EXPECT_EQ(e.data.Tasks().State(), DatasetState::kBrowse);
  e.editor.Close();
  EXPECT_TRUE(e.data.Tasks().Filtered());
  EXPECT_EQ(e.Get(id).Title, "Alpha");
}

}  // namespace
}  // namespace plenara
