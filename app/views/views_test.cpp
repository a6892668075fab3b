// The views' logic without widgets: the SQL they write, the result grid,
// the day grid row by row with its styles and groups, the filters and
// switches, the category bars and trees, and every task command's effect on
// the records.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <optional>

#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/errors.h"
#include "app/store/settings.h"
#include "app/views/category_view.h"
#include "app/views/day_view.h"
#include "app/views/task_commands.h"
#include "app/views/view_sql.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::AnswerViewQueryFromTasks;
using testing::RecordingEditor;
using testing::RecordingLinks;
using testing::RecordingMessages;
using testing::SubTask;
using testing::Task;

const TDateTime kToday = EncodeDate(2004, 5, 10);  // a Monday

// The views over an in-memory database whose view query answers from its
// task table.
struct Views {
  // Opens the in-memory database, puts the view date on the fixed Monday, and makes the view query
  // answer from the task table, so each rebuild reads the tasks as stored at that moment.
  Views() {
    data.Open("ToDo.vdbd");
    state.view_date = kToday;
    AnswerViewQueryFromTasks(data);
  }
  // Stores a task; its Subref is its own RecordId unless it says otherwise,
  // as for every task the program inserts.
  int32_t Add(const TaskRecord& r) {
    // Only the stored copy gets the Subref. The row vector is indexed one below the field
    // constant, so the Subref cell is at kSubref - 1, written as a 64-bit integer.
    const int32_t id = data.tasks().Add(r);
    if (!r.Subref) data.tasks().rows().back()[kSubref - 1] = int64_t{id};
    return id;
  }
  // Removes a task as another program would.
  void RemoveBehindTheViews(int32_t id) {
    // The filter goes off first so Locate can reach a row the filter would hide, and goes back on
    // afterwards. If the id is not found, nothing is deleted.
    TaskTable& t = data.Tasks();
    t.SetFiltered(false);
    if (t.Locate(id)) t.Delete();
    t.SetFiltered(true);
  }
  // The name column as shown.
  std::vector<std::string> Shown() const {
    // Each displayed row is mapped through RealRow, so rows inside a collapsed group are skipped
    // and the list matches what the user sees.
    std::vector<std::string> out;
    const DayGrid& g = day.grid();
    for (int d = 0; d < g.DisplayedRowCount(); ++d) out.push_back(g.Row(g.RealRow(d)).cells[2]);
    return out;
  }
  // The row showing `name` (the first one).
  const DayRow* RowNamed(const std::string& name) const {
    // Scans every real row, collapsed ones included, and returns null when no row matches. Callers
    // that dereference the result first assert that the row exists.
    const DayGrid& g = day.grid();
    for (int r = 0; r < g.RowCount(); ++r) {
      if (g.Row(r).cells[kColName] == name) return &g.Row(r);
    }
    return nullptr;
  }
  // Selects the task as a click on its row does.
  void Select(int32_t id) { state.SelectedTaskId = id; }
  TaskRecord Get(int32_t id) { return *data.tasks().Find(id); }
  // ToggleSetting flips the stored value, so it is called only when the stored value differs from
  // the one wanted. Asking twice for the same value leaves it unchanged.
  void SetSetting(SettingField field, bool value) {
    if (ReadSettings(data.Settings()).*Member(field) != value) {
      ToggleSetting(data.Settings(), field);
    }
  }
  // Maps each settings switch to its member of SettingsRecord, so SetSetting can compare the
  // stored value before it toggles.
  static bool SettingsRecord::*Member(SettingField field) {
    switch (field) {
      case SettingField::kShowHints:
        return &SettingsRecord::show_hints;
      case SettingField::kShowTips:
        return &SettingsRecord::show_tips;
      case SettingField::kExpandTree:
        return &SettingsRecord::expand_tree;
      case SettingField::kShownNodes:
        return &SettingsRecord::shown_nodes;
    }
    // Reached only for a value outside the four enumerators handled above.
    return &SettingsRecord::show_hints;
  }

  testing::MemoryDataModule data;
  MainWindowState state;
  // 0.375 of a day is 09:00 on kToday. Commands that stamp a date are expected to write kToday,
  // without the time.
  FixedClock clock{kToday + 0.375};
  bool visible = true;
  // Members are built in declaration order, so the database and state declared above exist before
  // the views take references to them. The lambda lets a test hide the window by clearing
  // `visible`.
  DayView day{data, state, [this] { return visible; }};
  CategoryView category{data, state};
  NoReminderTimer timer;
  RecordingEditor editor{data.tasks(), timer};
  RecordingLinks links;
  RecordingMessages messages;
  // Declared last because it takes references to every service and to both views above it.
  TaskCommands commands{{data, state, clock, links, messages, editor, timer}, day, category};
};

// ---------------------------------------------------------------- SQL text

TEST(ViewSql, DateTextHasNoLeadingZerosAndDots) {
  // The 987 case shows that the year is not padded to four digits. The 0.75 case shows that the
  // time of day is dropped.
  const std::pair<TDateTime, const char*> cases[] = {
      {EncodeDate(2004, 3, 5), "5.3.2004"},
      {EncodeDate(1999, 12, 31), "31.12.1999"},
      {EncodeDate(2000, 1, 1), "1.1.2000"},
      {EncodeDate(987, 10, 9), "9.10.987"},
      // A time of day is not part of it.
      {EncodeDate(2010, 7, 4) + 0.75, "4.7.2010"},
  };
  for (const auto& [date, text] : cases) EXPECT_EQ(ViewDateText(date), text);
}

// The whole text is pinned, spacing included, because the engine test runs exactly these strings
// against the real engine.
TEST(ViewSql, TheTextsTheViewsWrite) {
  EXPECT_EQ(DayViewSql(EncodeDate(2004, 3, 5)),
            "select * from ToDoEvents where (ListDate <= 5.3.2004  and  status <> 2 and "
            "SortIndex = 1 and showindailyoption = 1) or (CompleteDate = 5.3.2004 and status = "
            "2 and SortIndex = 1 and showindailyoption = 1) order by Title, RecordId");
  EXPECT_EQ(
      kCategoryViewSql,
      "select * from ToDoEvents where status <> 2 and SortIndex = 1 order by Category, Title");
}

// ------------------------------------------------------------- ResultGrid

TEST(ResultGrid, HoldsDisplayTextsOfTheRowsThroughTheFilter) {
  testing::MemoryDataModule data;
  data.Open("x");
  TaskRecord open = Task("Open", kToday, 0);
  open.Note = "a note";
  TaskRecord done = Task("Done", kToday, 2);
  done.issub = true;
  // Only status is set, so this row passes the status filter while every other field stays null.
  TaskRecord bare;  // every field null
  bare.status = 1;
  data.tasks().Add(open);
  data.tasks().Add(done);
  data.tasks().Add(bare);
  // The answer ignores the SQL and returns every stored row, so only the filter decides which rows
  // the grid reads.
  data.query(QueryName::VdbQuery2).answer = [&](const std::string&) { return data.tasks().rows(); };
  Query& q = data.GetQuery(QueryName::VdbQuery2);
  q.SetFilter("status < 2");
  q.SetFiltered(true);
  q.Open();
  ResultGrid g;
  g.Read(q);
  // Three tasks are stored and "status < 2" drops "Done" (status 2). That leaves "Open" and the
  // bare row, plus the row of field names, for a count of 3.
  ASSERT_EQ(g.RowCount(), 3) << "only the rows through the filter";
  // One indicator column plus one column for each task field.
  EXPECT_EQ(g.ColCount(), kTaskFieldCount + 1);
  EXPECT_EQ(g.Cell(kTitle, 0), "Title");
  EXPECT_EQ(g.Cell(kHyperLinked, 0), "HyperLinked");
  EXPECT_EQ(g.Cell(0, 1), "") << "column 0 is the indicator column";
  EXPECT_EQ(g.Cell(kTitle, 1), "Open");
  EXPECT_EQ(g.Cell(kNote, 1), "a note");
  EXPECT_EQ(g.Cell(kIssub, 1), "False");
  // Dates read as zero-padded day/month/year here, unlike the unpadded dotted form used in the
  // SQL.
  EXPECT_EQ(g.Cell(kDoDate, 1), "10/05/2004");
  EXPECT_EQ(g.Cell(kRecordId, 1), "1");
  EXPECT_EQ(g.Cell(kTitle, 2), "") << "null reads empty";
  EXPECT_EQ(g.Cell(kDoDate, 2), "");
  // The bare task was stored third, so its RecordId is 3 even though the filtered-out "Done" row
  // leaves it in grid row 2.
  EXPECT_EQ(g.Cell(kRecordId, 2), "3");
  EXPECT_EQ(g.Cell(kTitle, 3), "") << "outside the grid";
  // Asking past the last row or column gives an empty string rather than failing.
  EXPECT_EQ(g.Cell(kTaskFieldCount + 1, 1), "");

  q.Close();
  // With no answer the query yields no rows, and reading it again leaves only the row of field
  // names.
  data.query(QueryName::VdbQuery2).answer = nullptr;
  q.Open();
  g.Read(q);
  EXPECT_EQ(g.RowCount(), 1) << "no rows: the names alone";
}

TEST(ResultGrid, CellNumbers) {
  // An empty cell gives the fallback, which is 0 unless one is passed.
  EXPECT_EQ(CellNumber("17"), 17);
  EXPECT_EQ(CellNumber("-3"), -3);
  EXPECT_EQ(CellNumber(""), 0);
  EXPECT_EQ(CellNumber("", -1), -1);
  // A trailing letter, a leading space, and a value beyond the 32-bit range (99999999999 is over
  // 2147483647) all give the fallback.
  EXPECT_EQ(CellNumber("4x", 9), 9);
  EXPECT_EQ(CellNumber(" 4", 9), 9);
  EXPECT_EQ(CellNumber("99999999999", 9), 9);
}

// --------------------------------------------------------------- Day view

TEST(DayView, StylesFollowTheViewDateAndTheStatus) {
  struct Case {
    const char* name;
    int due;  // days from the view date; 99 for no due date
    int days_before;
    int status;
    bool italic, overdue, bold, strike;
  };
  // The cases pin the styles. A future due date is italic. Two or more days late is overdue, and
  // also bold while not started. A day late is plain. Completion strikes the row and clears any
  // late marks.
  const Case cases[] = {
      {"due in five days, listed five days before", 5, 5, 0, true, false, false, false},
      {"due today", 0, 0, 0, false, false, false, false},
      {"due yesterday, not done", -1, 0, 0, false, false, false, false},
      {"due two days ago, not started", -2, 0, 0, false, true, true, false},
      {"due two days ago, started", -2, 0, 1, false, true, false, false},
      {"due ten days ago, not started", -10, 0, 0, false, true, true, false},
      // Done, however late: no warning is left on it.
      {"completed today, due three days ago", -3, 0, 2, false, false, false, true},
      {"completed today, due today", 0, 0, 2, false, false, false, true},
      {"no due date", 99, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v;
    TaskRecord t = Task("T", kToday + c.due, c.status);
    // With no due date the list date is set directly, so the task still passes the ListDate branch
    // of the query.
    if (c.due == 99) {
      t.DoDate.reset();
      t.ListDate = kToday;
    }
    t.daysbefore = c.days_before;
    // The list date is the due date minus the days before. For the first case that is kToday + 5 -
    // 5 = kToday, so the task is listed on the view date.
    if (c.due != 99) t.ListDate = kToday + c.due - c.days_before;
    // Completed rows come from the query's second branch, which needs CompleteDate to equal the
    // view date.
    if (c.status == 2) t.CompleteDate = kToday;
    const int32_t id = v.Add(t);
    v.day.UpdateDaily();
    ASSERT_EQ(v.day.grid().RowCount(), 1);
    const DayRow& r = v.day.grid().Row(0);
    EXPECT_EQ(r.cells[kColName], "T");
    EXPECT_EQ(r.italic, c.italic);
    EXPECT_EQ(r.overdue, c.overdue);
    EXPECT_EQ(r.bold, c.bold);
    EXPECT_EQ(r.strike, c.strike);
    // For an ordinary task row the status icon index equals the status number, 0, 1 or 2.
    EXPECT_EQ(r.StatusImage(), c.status);
    EXPECT_EQ(r.TypeImage(), kImageTask);
    EXPECT_EQ(r.cells[kColRecordId], std::to_string(id));
    EXPECT_EQ(r.cells[kColStatusCode], std::to_string(c.status));
    EXPECT_EQ(r.background, RowBackground::kNone);
  }
}

// The view lists the task completed today, the overdue task and the reminder. It leaves out the
// task with showindailyoption 0, the discarded one (SortIndex 0), and "Later", which is not yet
// listed. The order is by Title.
TEST(DayView, WhatIsListedOnWhichDate) {
  Views v;
  TaskRecord done = Task("Done today", kToday - 3, 2);
  done.CompleteDate = kToday;
  v.Add(done);
  v.Add(Task("Overdue", kToday - 20));
  TaskRecord never = Task("Never listed", kToday);
  never.showindailyoption = 0;
  v.Add(never);
  TaskRecord discarded = Task("Discarded", kToday);
  discarded.SortIndex = 0;
  v.Add(discarded);
  v.Add(Task("Later", kToday + 2));
  TaskRecord reminder = Task("Call", kToday);
  reminder.typedo = 2;
  v.Add(reminder);

  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Call", "Done today", "Overdue"}));
  EXPECT_EQ(v.RowNamed("Call")->TypeImage(), kImageReminder);

  // On the next day "Done today" drops out, because its CompleteDate no longer equals the view
  // date, while the overdue and reminder tasks stay.
  v.day.NextDay();
  EXPECT_EQ(v.state.view_date, kToday + 1);
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Call", "Overdue"}))
      << "a task completed today is listed on no other date";
  v.day.NextDay();
  // At kToday + 2, "Later" reaches its list date and appears.
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Call", "Later", "Overdue"}));
  // Three steps back from kToday + 2 land on kToday - 1. The last text opened on the query is that
  // date's day SQL.
  v.day.PreviousDay();
  v.day.PreviousDay();
  v.day.PreviousDay();
  EXPECT_EQ(v.state.view_date, kToday - 1);
  EXPECT_EQ(v.data.query(QueryName::VdbQuery2).opened.back(), DayViewSql(kToday - 1));
  // The half day is dropped both from the stored view date and from the SQL.
  v.day.SetViewDate(EncodeDate(2004, 3, 5) + 0.5);
  EXPECT_EQ(v.state.view_date, EncodeDate(2004, 3, 5));
  EXPECT_EQ(v.data.query(QueryName::VdbQuery2).Sql(), DayViewSql(EncodeDate(2004, 3, 5)));
}

TEST(DayView, SubTasksAreGroupedUnderTheirName) {
  Views v;
  const int32_t apples = v.Add(Task("Apples", kToday));
  const int32_t a1 = v.Add(SubTask("Shop", "A1", kToday));
  v.Add(SubTask("Shop", "A2", kToday));
  TaskRecord a3 = SubTask("Shop", "A3", kToday);
  a3.Note = "only the red ones";
  v.Add(a3);
  v.Add(Task("Zoo", kToday));
  v.day.UpdateDaily();

  // Sub-tasks sort by their shared Title, so the group "Shop" sits between "Apples" and "Zoo". A
  // group row is inserted above its sub-tasks, and each sub-task row shows its own SubTitle.
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Apples", "Shop", "A1", "A2", "A3", "Zoo"}));
  const DayGrid& g = v.day.grid();
  const DayRow& group = g.Row(1);
  EXPECT_TRUE(group.group);
  EXPECT_TRUE(group.bold);
  EXPECT_EQ(group.background, RowBackground::kGroup);
  EXPECT_EQ(group.StatusImage(), kImageGroup);
  EXPECT_EQ(group.TypeImage(), -1) << "no type icon on a group row";
  // The group row carries its first sub-task's RecordId, so a click on it selects that sub-task.
  EXPECT_EQ(group.cells[kColRecordId], std::to_string(a1)) << "its first sub-task's id";
  EXPECT_EQ(group.cells[kColTitle], "Shop");
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(g.Row(r).background, RowBackground::kSubTask);
    EXPECT_FALSE(g.Row(r).bold);
    EXPECT_EQ(g.Row(r).cells[kColTitle], "Shop");
  }
  // The task's Note becomes its row's comment. A task without a note gets an empty comment.
  EXPECT_EQ(g.Row(4).comment, "only the red ones");
  EXPECT_EQ(g.Row(2).comment, "");
  EXPECT_EQ(g.Row(0).cells[kColRecordId], std::to_string(apples));
  EXPECT_FALSE(g.HasNode(1)) << "nodes are off while ShownNodes is False";

  v.SetSetting(SettingField::kShownNodes, true);
  v.day.UpdateDaily();
  // With nodes on, the span sits on the group row and covers 1 + 3 = 4 real rows. Rows inside the
  // node hold span 0.
  EXPECT_EQ(g.Row(1).node_span, 4) << "the group row and its three sub-tasks";
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Apples", "Shop", "Zoo"}))
      << "collapsed while ExpandTree is False";
  v.SetSetting(SettingField::kExpandTree, true);
  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown().size(), 6u);
}

TEST(DayView, TasksOfOneNameShareANode) {
  struct Case {
    const char* name;
    std::vector<TaskRecord> tasks;  // in RecordId order
    std::vector<std::string> shown;
    std::vector<int> node_spans;  // per real row
  };
  // Rows arrive sorted by Title, then RecordId. Where an ordinary task of the name comes first it
  // heads the node without a separate group row. Where a sub-task comes first a group row is
  // added. A later sub-task joins the node already open.
  const Case cases[] = {
      {"ordinary task before its sub-tasks",
       {Task("Shop", kToday), SubTask("Shop", "A1", kToday), SubTask("Shop", "A2", kToday)},
       {"Shop", "A1", "A2"},
       {3, 0, 0}},
      {"ordinary task after its sub-tasks",
       {SubTask("Shop", "A1", kToday), Task("Shop", kToday)},
       {"Shop", "A1", "Shop"},
       {3, 0, 0}},
      {"a sub-task after an ordinary task of its name gets no group row",
       {SubTask("Shop", "A1", kToday), Task("Shop", kToday), SubTask("Shop", "A2", kToday)},
       {"Shop", "A1", "Shop", "A2"},
       {4, 0, 0, 0}},
      {"ordinary tasks of one name",
       {Task("Gym", kToday), Task("Gym", kToday)},
       {"Gym", "Gym"},
       {2, 0}},
      {"a group named like the field heads the list",
       {SubTask("Title", "T1", kToday), SubTask("Title", "T2", kToday)},
       {"Title", "T1", "T2"},
       {3, 0, 0}},
      {"one sub-task alone", {SubTask("Solo", "S1", kToday)}, {"Solo", "S1"}, {2, 0}},
      {"a task without a name sorts first and is listed",
       {Task("", kToday), Task("Named", kToday)},
       {"", "Named"},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v;
    v.SetSetting(SettingField::kShownNodes, true);
    v.SetSetting(SettingField::kExpandTree, true);
    for (const TaskRecord& t : c.tasks) v.Add(t);
    v.day.UpdateDaily();
    EXPECT_EQ(v.Shown(), c.shown);
    std::vector<int> spans;
    for (int r = 0; r < v.day.grid().RowCount(); ++r) {
      spans.push_back(v.day.grid().Row(r).node_span);
    }
    EXPECT_EQ(spans, c.node_spans);
  }
}

TEST(DayView, AViewWithNoRowsHoldsOneEmptyRow) {
  Views v;
  v.Add(Task("Tomorrow", kToday + 1));
  v.state.SelectedTaskId = 5;
  // No task is listed on kToday, because "Tomorrow" is listed only from kToday + 1.
  v.day.UpdateDaily();
  const DayGrid& g = v.day.grid();
  ASSERT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.DisplayedRowCount(), 1);
  for (const std::string& cell : g.Row(0).cells) EXPECT_EQ(cell, "");
  EXPECT_EQ(g.Row(0).StatusImage(), -1);
  EXPECT_EQ(g.Row(0).TypeImage(), -1);
  // The selection set to 5 before the rebuild does not survive: after the click on the blank row
  // the selected id is 0.
  v.day.Click(0);
  EXPECT_EQ(v.state.SelectedTaskId, 0) << "a click on the empty row selects nothing";
  v.day.Click(7);
  EXPECT_EQ(v.state.SelectedRow, 0) << "a click below the rows changes nothing";
}

TEST(DayView, AHiddenWindowIsNotRebuilt) {
  Views v;
  v.Add(Task("One", kToday));
  v.day.UpdateDaily();
  // Counts the query runs so far, to show that the hidden rebuild adds none.
  const size_t runs = v.data.query(QueryName::VdbQuery2).opened.size();
  v.Add(Task("Two", kToday));
  v.visible = false;
  // While hidden, the rebuild closes the query and leaves the old grid in place. The task added
  // meanwhile appears only once the window is visible again.
  v.day.UpdateDaily();
  EXPECT_FALSE(v.data.GetQuery(QueryName::VdbQuery2).Active()) << "the query is closed";
  EXPECT_EQ(v.data.query(QueryName::VdbQuery2).opened.size(), runs);
  EXPECT_EQ(v.Shown(), std::vector<std::string>{"One"});
  v.visible = true;
  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"One", "Two"}));
}

TEST(DayView, WithoutADatabaseTheViewsAreEmpty) {
  Views v;
  v.Add(Task("One", kToday));
  v.data.Close();
  // With the database closed, the day grid falls back to its single blank row and bar 1 stays
  // hidden.
  v.day.UpdateDaily();
  EXPECT_EQ(v.day.grid().RowCount(), 1);
  EXPECT_EQ(v.day.grid().Row(0).cells[kColName], "");
  v.category.PopulateBars();
  EXPECT_FALSE(v.category.Bar(1).visible);
}

TEST(DayView, PriorityAndHideCompletedFilters) {
  Views v;
  for (int p = 1; p <= 5; ++p) {
    TaskRecord open = Task("Open" + std::to_string(p), kToday);
    open.Priority = p;
    v.Add(open);
    TaskRecord done = Task("Done" + std::to_string(p), kToday, 2);
    done.CompleteDate = kToday;
    done.Priority = p;
    v.Add(done);
  }
  Query& q = v.data.GetQuery(QueryName::VdbQuery2);
  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown().size(), 10u) << "no filter at first";

  struct Step {
    const char* what;
    std::function<void()> act;
    std::string filter;
    bool filtered;
    std::vector<std::string> shown;
  };
  // SetPriority writes a "Priority <=" filter. Hide Completed puts "status < 2 and" in front of
  // it. Unchecking Hide Completed turns filtering off but keeps the text, and the next SetPriority
  // rewrites the text and turns filtering back on.
  const Step steps[] = {
      {"priority 3, completed shown",
       [&] { v.day.SetPriority(3); },
       "Priority <= 3",
       true,
       {"Done1", "Done2", "Done3", "Open1", "Open2", "Open3"}},
      {"hide completed",
       [&] { v.day.SetHideCompleted(true); },
       "status < 2 and Priority <= 3",
       true,
       {"Open1", "Open2", "Open3"}},
      {"priority 2 while hiding",
       [&] { v.day.SetPriority(2); },
       "status < 2 and Priority <= 2",
       true,
       {"Open1", "Open2"}},
      {"unchecking switches every filter off, the priority bound too",
       [&] { v.day.SetHideCompleted(false); },
       "status < 2 and Priority <= 2",
       false,
       {"Done1", "Done2", "Done3", "Done4", "Done5", "Open1", "Open2", "Open3", "Open4", "Open5"}},
      {"priority 5",
       [&] { v.day.SetPriority(5); },
       "Priority <= 5",
       true,
       {"Done1", "Done2", "Done3", "Done4", "Done5", "Open1", "Open2", "Open3", "Open4", "Open5"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(q.Filter(), s.filter);
    EXPECT_EQ(q.Filtered(), s.filtered);
    EXPECT_EQ(v.Shown(), s.shown);
  }
}

TEST(DayView, ClicksKeepRowsAsShownAndAsStored) {
  Views v;
  v.SetSetting(SettingField::kShownNodes, true);
  const int32_t alpha = v.Add(Task("Alpha", kToday));
  const int32_t a1 = v.Add(SubTask("Shop", "A1", kToday));
  v.Add(SubTask("Shop", "A2", kToday));
  const int32_t zed = v.Add(Task("Zed", kToday));
  v.day.UpdateDaily();
  // Nodes are on but ExpandTree is off, so the group is collapsed. The real rows are Alpha 0, Shop
  // 1, A1 2, A2 3, Zed 4.
  ASSERT_EQ(v.Shown(), (std::vector<std::string>{"Alpha", "Shop", "Zed"}));

  // Displayed row 2 is Zed, which is real row 4 because the two collapsed sub-task rows come
  // before it.
  v.day.Click(2);
  EXPECT_EQ(v.state.SelectedTaskId, zed);
  EXPECT_EQ(v.state.SelectedRow, 2);
  EXPECT_EQ(v.state.SelectedRealRow, 4) << "counting the two hidden sub-task rows";

  v.day.Click(1);
  EXPECT_EQ(v.state.SelectedTaskId, a1) << "a group row stands for its first sub-task";
  v.day.SetGroupExpanded(1, true);
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Alpha", "Shop", "A1", "A2", "Zed"}));
  // With the group open, displayed row 3 is A2, the next RecordId after A1, and its real row is
  // also 3.
  v.day.Click(3);
  EXPECT_EQ(v.state.SelectedTaskId, a1 + 1);
  EXPECT_EQ(v.state.SelectedRealRow, 3);

  // A rebuild collapses every group again, then opens the one at the row
  // last clicked as shown (row 3 is Zed's once collapsed: nothing opens).
  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Alpha", "Shop", "Zed"}));
  EXPECT_EQ(v.day.grid().current_row(), 3) << "AddNodes makes the real row current";
  // Clicking the group at displayed row 1 and rebuilding reopens that group, because the last
  // clicked row now holds it.
  v.day.Click(1);
  v.day.UpdateDaily();
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Alpha", "Shop", "A1", "A2", "Zed"}))
      << "the group at the row last clicked is opened";
  v.day.Click(0);
  EXPECT_EQ(v.state.SelectedTaskId, alpha);
  v.day.UpdateDaily();
  // Row 0 was clicked last, and a rebuild never reopens a group at row 0.
  EXPECT_EQ(v.Shown().size(), 3u) << "row 0 is never reopened";
}

TEST(DayView, SettingsSwitches) {
  Views v;
  v.Add(SubTask("Shop", "A1", kToday));
  v.Add(SubTask("Shop", "A2", kToday));
  v.day.UpdateDaily();
  ASSERT_EQ(v.data.settings().rows().size(), 0u);

  // With no settings record every switch reads False, so the first toggle returns True and writes
  // the record.
  EXPECT_TRUE(v.day.ToggleShownNodes()) << "an empty settings table reads False";
  EXPECT_EQ(v.data.settings().rows().size(), 1u) << "the first toggle makes the record";
  EXPECT_EQ(v.day.grid().Row(0).node_span, 3);
  // Turning nodes on here leaves the group open. A plain rebuild with ExpandTree False collapses
  // it, as the grouping test shows.
  EXPECT_EQ(v.Shown().size(), 3u) << "built expanded";

  EXPECT_TRUE(v.day.ToggleExpandTree());
  EXPECT_EQ(v.Shown().size(), 3u);
  // Collapsing leaves only the group row of the three.
  EXPECT_FALSE(v.day.ToggleExpandTree());
  EXPECT_EQ(v.Shown().size(), 1u) << "contracting collapses every group";
  EXPECT_TRUE(v.day.ToggleExpandTree());
  EXPECT_EQ(v.Shown().size(), 3u);

  // With nodes off the group has no node, and all three rows show flat whatever ExpandTree holds.
  EXPECT_FALSE(v.day.ToggleShownNodes());
  EXPECT_FALSE(v.day.grid().HasNode(0));
  EXPECT_EQ(v.Shown().size(), 3u);

  EXPECT_TRUE(v.day.ToggleShowTips());
  EXPECT_FALSE(v.day.ToggleShowTips());
  // Every toggle above wrote to the one settings record, which holds each switch's last value.
  const SettingsRecord s = ReadSettings(v.data.Settings());
  EXPECT_FALSE(s.shown_nodes);
  EXPECT_TRUE(s.expand_tree);
  EXPECT_FALSE(s.show_tips);
  EXPECT_EQ(v.data.settings().rows().size(), 1u);
}

// ---------------------------------------------------------- Category view

std::vector<int> VisibleBars(const CategoryView& c) {
  std::vector<int> out;
  // Bars are numbered from 1 to bar_count, which can exceed the bars on one page.
  for (int b = 1; b <= c.bar_count(); ++b) {
    if (c.Bar(b).visible) out.push_back(b);
  }
  return out;
}

TEST(CategoryView, BarsAndPagesByNumberOfCategories) {
  struct Case {
    int categories;
    std::vector<std::string> tabs;
    std::vector<int> visible;
    int pressed;
  };
  const Case cases[] = {
      {1, {}, {1}, 1},
      {2, {}, {1, 2}, 2},
      {5, {}, {1, 2, 3, 4, 5}, 5},
      {6, {"1", "2"}, {1, 2, 3, 4, 5}, 1},
      {7, {"1", "2"}, {1, 2, 3, 4, 5}, 1},
      {11, {"1", "2", "3"}, {1, 2, 3, 4, 5}, 1},
      {15, {"1", "2", "3"}, {1, 2, 3, 4, 5}, 1},
      // Every category has its bar: the 16th and later on pages of their own.
      {16, {"1", "2", "3", "4"}, {1, 2, 3, 4, 5}, 1},
      {17, {"1", "2", "3", "4"}, {1, 2, 3, 4, 5}, 1},
      {23, {"1", "2", "3", "4", "5"}, {1, 2, 3, 4, 5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.categories) + " categories");
    Views v;
    // Tasks are stored in reverse category order. The query sorts by Category, so bar b still
    // holds category b. Zero padding keeps C10 after C09 in string order.
    for (int i = c.categories; i >= 1; --i) {
      TaskRecord t = Task("Task of " + std::to_string(i), kToday);
      t.Category = "C" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      v.Add(t);
    }
    v.category.PopulateBars();
    // The cases page by five bars. Five or fewer categories need no tabs and press the last used
    // bar. More need one tab per five: 6 gives 2 tabs, 16 gives 4, 23 gives 5. The first bar is
    // pressed.
    EXPECT_EQ(v.category.tabs(), c.tabs);
    EXPECT_EQ(v.category.tab_row_visible(), !c.tabs.empty());
    EXPECT_EQ(VisibleBars(v.category), c.visible);
    EXPECT_EQ(v.category.pressed_bar(), c.pressed);
    const int used = c.categories;
    // Every used category gets a bar, so the bar count grows past the page size when needed.
    EXPECT_GE(v.category.bar_count(), std::max(used, kBarCount));
    for (int b = 1; b <= v.category.bar_count(); ++b) {
      const CategoryBar& bar = v.category.Bar(b);
      EXPECT_EQ(bar.used, b <= used);
      if (b <= used) {
        EXPECT_EQ(bar.caption, "C" + std::string(b < 10 ? "0" : "") + std::to_string(b));
        ASSERT_EQ(bar.nodes.size(), 1u);
        EXPECT_EQ(bar.nodes[0].text, "Task of " + std::to_string(b));
      } else {
        EXPECT_EQ(bar.caption, "Blank");
        EXPECT_TRUE(bar.nodes.empty());
      }
    }
    // Each tab shows its own five bars, or fewer on the last page. For 23 categories, page 5 shows
    // bars 21 to 23 and presses bar 21.
    for (int page = 2; page <= static_cast<int>(c.tabs.size()); ++page) {
      v.category.TabSet1Click(page);
      const int first = (page - 1) * 5 + 1;
      std::vector<int> expected;
      for (int b = first; b < first + 5 && b <= used; ++b) expected.push_back(b);
      EXPECT_EQ(VisibleBars(v.category), expected) << "page " << page;
      EXPECT_EQ(v.category.pressed_bar(), first);
      EXPECT_EQ(v.category.page(), page);
    }
  }
}

TEST(CategoryView, TreesHoldTasksAndGroups) {
  Views v;
  const auto in_errands = [](TaskRecord r) {
    r.Category = "Errands";
    return r;
  };
  TaskRecord chores = Task("Clean", kToday);
  chores.Category = "Home";
  v.Add(chores);
  const int32_t a1 = v.Add(in_errands(SubTask("Shop", "A1", kToday)));
  v.Add(in_errands(SubTask("Shop", "A2", kToday)));
  v.Add(in_errands(SubTask("Shop", "A3", kToday)));
  v.Add(in_errands(Task("Finished", kToday, 2)));
  const int32_t plain = v.Add(in_errands(Task("Zed", kToday)));
  v.category.PopulateBars();

  // Bars follow the category order, so "Errands" comes before "Home".
  EXPECT_EQ(VisibleBars(v.category), (std::vector<int>{1, 2}));
  EXPECT_EQ(v.category.Bar(1).caption, "Errands");
  EXPECT_EQ(v.category.Bar(2).caption, "Home");
  const std::vector<TreeNode>& errands = v.category.Bar(1).nodes;
  // "Finished" has status 2, which the category query leaves out. That leaves the Shop group and
  // Zed.
  ASSERT_EQ(errands.size(), 2u) << "complete tasks are not listed";
  EXPECT_EQ(errands[0].text, "Shop");
  EXPECT_EQ(errands[0].image, kTreeGroupCollapsed);
  // Add gave each sub-task its own id as Subref, so the group's id equals A1's RecordId here.
  EXPECT_EQ(errands[0].id, a1) << "the Subref of the first sub-task";
  ASSERT_EQ(errands[0].children.size(), 3u);
  EXPECT_EQ(errands[0].children[2].text, "A3");
  EXPECT_EQ(errands[0].children[0].image, kTreeTask);
  EXPECT_EQ(errands[0].children[0].id, a1);
  EXPECT_EQ(errands[1].text, "Zed");
  EXPECT_EQ(errands[1].id, plain);
  EXPECT_EQ(errands[1].image, kTreeTask);
}

TEST(CategoryView, GroupingCases) {
  struct Case {
    const char* name;
    std::vector<TaskRecord> rows;  // already in the query's order
    // Per bar: root texts, each followed by its children in brackets.
    std::vector<std::string> bars;
  };
  auto in = [](TaskRecord r, const char* category) {
    r.Category = category;
    return r;
  };
  const Case cases[] = {
      {"an ordinary task takes the sub-tasks of its name that follow it",
       {in(Task("Shop", kToday), "A"), in(SubTask("Shop", "S1", kToday), "A"),
        in(SubTask("Shop", "S2", kToday), "A")},
       {"Shop[S1,S2]"}},
      {"a sub-task in the next category starts a node of its own",
       {in(SubTask("Shop", "S1", kToday), "A"), in(SubTask("Shop", "S2", kToday), "B")},
       {"Shop[S1]", "Shop[S2]"}},
      {"a single open task", {in(Task("Only", kToday), "Work")}, {"Only"}},
      {"a category named like the field starts the first bar",
       {in(Task("X", kToday), "Category"), in(Task("Y", kToday), "Other")},
       {"X", "Y"}},
      {"a category named like an unused bar", {in(Task("X", kToday), "Blank")}, {"X"}},
      {"tasks without a category", {in(Task("X", kToday), ""), in(Task("Y", kToday), "")}, {"X,Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v;
    for (const TaskRecord& r : c.rows) v.Add(r);
    // The copy is kept for the whole case because the answer captures it by reference. It bypasses
    // the SQL's sort, so PopulateBars sees the rows exactly in the order stored.
    const std::vector<testing::Row> stored = v.data.tasks().rows();
    v.data.query(QueryName::VdbQuery2).answer = [&](const std::string&) { return stored; };
    v.category.PopulateBars();
    std::vector<std::string> bars;
    // Reading stops at the first unused bar, so the expected list names only the bars in use.
    for (int b = 1; b <= kBarCount && v.category.Bar(b).used; ++b) {
      std::string text;
      for (const TreeNode& n : v.category.Bar(b).nodes) {
        if (!text.empty()) text += ",";
        text += n.text;
        if (!n.children.empty()) {
          text += "[";
          for (size_t i = 0; i < n.children.size(); ++i) {
            text += (i ? "," : "") + n.children[i].text;
          }
          text += "]";
        }
      }
      bars.push_back(text);
    }
    EXPECT_EQ(bars, c.bars);
  }
}

TEST(CategoryView, ARebuildForgetsWhatWentAndIgnoresTheDayFilter) {
  Views v;
  std::vector<int32_t> ids;
  for (int i = 1; i <= 7; ++i) {
    TaskRecord t = Task("T" + std::to_string(i), kToday);
    t.Category = "C" + std::to_string(i);
    t.Priority = i <= 2 ? 1 : 5;
    ids.push_back(v.Add(t));
  }
  // Discarded with SortIndex 0 in category C1, so C1 lists only T1.
  TaskRecord discarded = Task("", kToday);
  discarded.SortIndex = 0;
  discarded.Category = "C1";
  v.Add(discarded);
  v.category.PopulateBars();
  // Seven categories make two pages, and page 2 shows bars 6 and 7.
  v.category.TabSet1Click(2);
  ASSERT_EQ(VisibleBars(v.category), (std::vector<int>{6, 7}));
  EXPECT_EQ(v.category.Bar(1).nodes.size(), 1u) << "a discarded task is never listed";

  // The day view's priority box and "Hide completed" narrow the day view
  // only: every category is still listed, and the day view keeps its
  // filter.
  v.day.SetPriority(1);
  v.day.SetHideCompleted(true);
  // Both day filters are on, yet the category rebuild still finds all seven categories over two
  // tabs.
  v.category.PopulateBars();
  EXPECT_EQ(v.category.tabs(), (std::vector<std::string>{"1", "2"}));
  v.day.UpdateDaily();
  // Priority 1 only holds for T1 and T2, so the day view shows just those two.
  EXPECT_EQ(v.Shown(), (std::vector<std::string>{"T1", "T2"}));

  // Categories whose tasks were completed leave their bars.
  for (size_t i = 2; i < ids.size(); ++i) {
    ASSERT_TRUE(v.data.Tasks().Locate(ids[i]));
    v.data.Tasks().Edit();
    v.data.Tasks().FieldByName("status").SetInteger(2);
    v.data.Tasks().Post();
  }
  v.category.PopulateBars();
  EXPECT_TRUE(v.category.tabs().empty());
  EXPECT_EQ(VisibleBars(v.category), (std::vector<int>{1, 2}));
  for (int page = 1; page <= 3; ++page) v.category.TabSet1Click(page);
  EXPECT_EQ(VisibleBars(v.category), (std::vector<int>{1, 2}))
      << "bars a category left stay hidden on every page";
  // A bar whose category left goes back to the unused caption.
  EXPECT_EQ(v.category.Bar(6).caption, "Blank");
}

TEST(CategoryView, TreeEvents) {
  Views v;
  const int32_t s1 = v.Add(SubTask("Shop", "S1", kToday));
  const int32_t s2 = v.Add(SubTask("Shop", "S2", kToday));
  const int32_t lone = v.Add(Task("Lone", kToday));
  // The group node's id is the first sub-task's Subref, whatever that holds.
  v.data.tasks().rows()[0][kSubref - 1] = int64_t{77};
  v.category.PopulateBars();
  std::vector<std::string> changed;
  v.category.on_node_changed = [&](const NodeRef& n) {
    changed.push_back(std::to_string(n.bar) + "/" + std::to_string(n.root));
  };
  // A NodeRef gives bar, root and child index, with -1 naming the root itself. "Lone" sorts before
  // "Shop", so it is root 0.
  const NodeRef lone_node{1, 0, -1}, group{1, 1, -1}, second{1, 1, 1};
  ASSERT_EQ(v.category.Node(lone_node)->text, "Lone");
  ASSERT_EQ(v.category.Node(group)->text, "Shop");

  v.category.Click(second);
  EXPECT_EQ(v.state.SelectedTaskId, s2);
  v.category.Click(group);
  EXPECT_EQ(v.state.SelectedTaskId, 77);
  v.category.Click(lone_node);
  EXPECT_EQ(v.state.SelectedTaskId, lone);
  v.category.Click({1, 5, -1});
  EXPECT_EQ(v.state.SelectedTaskId, lone) << "no such node: nothing changes";

  // A group node does not open on double-click, while sub-task and task nodes do.
  EXPECT_FALSE(v.category.OpensOnDoubleClick(group));
  EXPECT_TRUE(v.category.OpensOnDoubleClick(second));
  EXPECT_TRUE(v.category.OpensOnDoubleClick(lone_node));
  // Expanding and collapsing swap the group's image. A selection change keeps the expanded image.
  v.category.Expanding(group);
  EXPECT_EQ(v.category.Node(group)->image, kTreeGroupExpanded);
  v.category.SelectionChanged(group);
  EXPECT_EQ(v.category.Node(group)->image, kTreeGroupExpanded);
  v.category.Collapsing(group);
  EXPECT_EQ(v.category.Node(group)->image, kTreeGroupCollapsed);
  v.category.SelectionChanged(lone_node);
  v.category.Expanding(lone_node);
  v.category.Collapsing(lone_node);
  EXPECT_EQ(v.category.Node(lone_node)->image, kTreeTask) << "a task node keeps its image";
  // Three reports, all for the group node (bar 1, root 1). The events on the task node report
  // nothing.
  EXPECT_EQ(changed, (std::vector<std::string>{"1/1", "1/1", "1/1"}));
  EXPECT_EQ(s1 + 1, s2);
}

// ---------------------------------------------------------------- Commands

TEST(Commands, AddTaskMakesANewTaskDueTodayAndOpensTheEditor) {
  Views v;
  v.day.UpdateDaily();
  // Runs while the editor is open, to check that the task table's filter stays off until the
  // editor closes.
  v.editor.work = [&] {
    EXPECT_FALSE(v.data.Tasks().Filtered()) << "the filter is off until the editor closes";
  };
  v.commands.AddTask();
  ASSERT_EQ(v.data.tasks().rows().size(), 1u);
  const TaskRecord t = v.Get(1);
  EXPECT_EQ(t.Title, "New");
  EXPECT_EQ(t.SubTitle, "New");
  EXPECT_EQ(t.issub, false);
  // The clock is at 09:00 on kToday, and the dates written carry only the day.
  EXPECT_EQ(t.Enterdate, kToday);
  EXPECT_EQ(t.Subref, 1);
  EXPECT_EQ(t.typedo, 0);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.DoDate, kToday);
  EXPECT_EQ(t.ListDate, kToday);
  EXPECT_EQ(t.daysbefore, 0);
  EXPECT_EQ(t.showindailyoption, 1);
  EXPECT_EQ(t.SortIndex, 1);
  EXPECT_EQ(t.Category, "Default");
  EXPECT_FALSE(t.Priority.has_value());
  EXPECT_EQ(v.editor.opened, 1);
  EXPECT_EQ(v.editor.opened_on.RecordId, 1) << "the editor works on the new record";
  EXPECT_TRUE(v.editor.paused_while_open);
  // Depth 0 with paused_while_open set means the timer was paused for the editor and resumed after
  // it.
  EXPECT_EQ(v.timer.depth(), 0);
  EXPECT_TRUE(v.data.Tasks().Filtered());
  EXPECT_EQ(v.Shown(), std::vector<std::string>{"New"}) << "the view is rebuilt";
}

TEST(Commands, AddTaskThatCannotBePostedLeavesNothing) {
  Views v;
  // The insert's Post throws, and AddTask passes the error on after cancelling the insert and
  // restoring the filter. The editor is never opened.
  v.data.tasks().FailNextWrite("Disk full");
  EXPECT_THROW(v.commands.AddTask(), DatabaseError);
  EXPECT_TRUE(v.data.tasks().rows().empty());
  EXPECT_TRUE(v.data.Tasks().Filtered());
  EXPECT_EQ(v.data.Tasks().State(), DatasetState::kBrowse);
  EXPECT_EQ(v.editor.opened, 0);
}

TEST(Commands, EditOpensTheEditorOnTheSelectedTask) {
  Views v;
  v.Add(Task("First", kToday));
  const int32_t id = v.Add(Task("Second", kToday, 1));
  v.day.UpdateDaily();
  // Rows sort by Title, so displayed row 1 is "Second".
  v.day.Click(1);
  ASSERT_EQ(v.state.SelectedTaskId, id);
  v.data.Tasks().SetFiltered(false);
  v.editor.work = [&] { v.data.tasks().Add(Task("Made meanwhile", kToday)); };
  v.commands.EditTask();
  EXPECT_EQ(v.editor.statuses, std::vector<int32_t>{1});
  EXPECT_EQ(v.editor.opened, 1);
  EXPECT_EQ(v.editor.opened_on.Title, "Second");
  EXPECT_TRUE(v.editor.paused_while_open);
  EXPECT_EQ(v.timer.depth(), 0);
  // The editor work adds "Made meanwhile", so the rebuilt day view lists three tasks.
  EXPECT_EQ(v.Shown().size(), 3u) << "the current view is rebuilt";

  v.state.DayViewActive = false;
  v.commands.EditTask();
  // The second edit adds another task, so the category view, now current, lists 4 tasks in its
  // first bar.
  EXPECT_EQ(v.category.Bar(1).nodes.size(), 4u) << "the category view is the current one";
}

TEST(Commands, RemoveDeletesOnlyThatOccurrence) {
  Views v;
  TaskRecord week = Task("Weekly", kToday - 7, 2);
  week.typedo = 1;
  week.CompleteDate = kToday;
  // The completed occurrence and its open successor share a title, and both are listed today.
  const int32_t done = v.Add(week);
  week.status = 0;
  week.CompleteDate.reset();
  week.DoDate = week.ListDate = kToday;
  const int32_t next = v.Add(week);
  TaskRecord discarded = Task("", kToday);
  discarded.SortIndex = 0;
  const int32_t gone = v.Add(discarded);
  v.day.UpdateDaily();
  ASSERT_EQ(v.Shown(), (std::vector<std::string>{"Weekly", "Weekly"}));

  v.Select(done);
  v.commands.RemoveTask();
  EXPECT_FALSE(v.data.tasks().Find(done));
  EXPECT_TRUE(v.data.tasks().Find(next));
  EXPECT_TRUE(v.data.Tasks().Filtered());
  EXPECT_EQ(v.Shown(), std::vector<std::string>{"Weekly"});

  // A discarded task is on no screen: Delete leaves it.
  v.Select(gone);
  v.commands.RemoveTask();
  EXPECT_TRUE(v.data.tasks().Find(gone));
  EXPECT_EQ(v.data.tasks().rows().size(), 2u);

  v.Select(next);
  v.data.tasks().FailNextWrite("Record locked");
  // When the delete fails, the error is passed on, the record stays, and the filter is back on.
  EXPECT_THROW(v.commands.RemoveTask(), DatabaseError);
  EXPECT_TRUE(v.data.tasks().Find(next));
  EXPECT_TRUE(v.data.Tasks().Filtered()) << "the filter is back on after a failure";
}

TEST(Commands, ToggleViewSwitchesAndRebuilds) {
  Views v;
  TaskRecord t = Task("Later", kToday + 9);
  t.Category = "Work";
  v.Add(t);
  int told = 0;
  v.commands.on_view_changed = [&] { ++told; };
  // Each switch sets the query text to the newly shown view's SQL and calls on_view_changed once.
  v.commands.ToggleView();
  EXPECT_FALSE(v.state.DayViewActive);
  EXPECT_EQ(v.data.GetQuery(QueryName::VdbQuery2).Sql(), kCategoryViewSql);
  // "Later" is due in nine days, so only the category view lists it.
  EXPECT_EQ(v.category.Bar(1).caption, "Work");
  v.commands.ToggleView();
  EXPECT_TRUE(v.state.DayViewActive);
  EXPECT_EQ(v.data.GetQuery(QueryName::VdbQuery2).Sql(), DayViewSql(kToday));
  EXPECT_EQ(told, 2);
}

TEST(Commands, NextDueDateMovesTheOccurrence) {
  Views v;
  TaskRecord weekly = Task("Weekly", kToday);
  weekly.typedo = 1;
  weekly.Period = "1";
  weekly.Occur = 1;
  weekly.Weekends = 0;
  weekly.Shedbase = 1;
  weekly.daysbefore = 2;
  weekly.UntilDate = kToday + 1;
  weekly.status = 1;
  // These schedule fields move the due date seven days. The list date is the due date minus the
  // two days before: kToday + 7 - 2 = kToday + 5.
  const int32_t id = v.Add(weekly);
  v.Select(id);
  v.commands.NextDueDate();
  const TaskRecord moved = v.Get(id);
  EXPECT_EQ(moved.DoDate, kToday + 7);
  EXPECT_EQ(moved.ListDate, kToday + 5);
  EXPECT_EQ(moved.status, 1);
  EXPECT_EQ(v.editor.statuses, std::vector<int32_t>{1});
  // The until date kToday + 1 falls before the new due date, yet the record still moves and no
  // record is added.
  EXPECT_EQ(v.data.tasks().rows().size(), 1u) << "no end date test, no new record";

  // A one-off task or a reminder does not repeat: the user is told so, in
  // words, and the task stays as it was.
  for (const int32_t type : {0, 2}) {
    TaskRecord once = Task("Once", kToday);
    once.typedo = type;
    const int32_t single = v.Add(once);
    const TaskRecord before = v.Get(single);
    v.Select(single);
    v.messages.infos.clear();
    v.commands.NextDueDate();
    EXPECT_EQ(v.Get(single), before);
    ASSERT_EQ(v.messages.infos.size(), 1);
    EXPECT_EQ(v.messages.infos[0].toStdString(),
              "\"Once\" does not repeat, so it has no next due date. To give it another due date, "
              "edit the task.");
    EXPECT_TRUE(v.messages.errors.isEmpty());
    EXPECT_EQ(v.data.Tasks().State(), DatasetState::kBrowse);
  }
}

TEST(Commands, ShowTomorrowListsTheTaskFromTomorrowOn) {
  Views v;
  TaskRecord t = Task("Report", kToday + 10);
  t.daysbefore = 10;
  t.ListDate = kToday;
  const int32_t id = v.Add(t);
  v.day.UpdateDaily();
  ASSERT_EQ(v.Shown(), std::vector<std::string>{"Report"});
  // The system date counts, not the view date.
  v.state.view_date = kToday - 4;
  v.Select(id);
  v.commands.ShowTomorrow();
  EXPECT_EQ(v.Get(id).ListDate, kToday + 1);
  EXPECT_EQ(v.Get(id).DoDate, kToday + 10);
  v.day.SetViewDate(kToday);
  // Today's list falls back to its single blank row.
  EXPECT_TRUE(v.Shown() == std::vector<std::string>{""}) << "gone from today's list";
  v.day.NextDay();
  EXPECT_EQ(v.Shown(), std::vector<std::string>{"Report"});
}

TEST(Commands, MarkStartedTwiceLeavesStarted) {
  Views v;
  v.Add(Task("Other", kToday));
  const int32_t id = v.Add(Task("Work", kToday));
  v.day.UpdateDaily();
  // The current grid row is "Other" while "Work" is the selected task, so the status update
  // follows the selected id, not the current row.
  v.day.Click(0);  // the current row shows another task
  v.Select(id);
  v.commands.MarkStarted();
  v.commands.MarkStarted();
  EXPECT_EQ(v.Get(id).status, 1);
  EXPECT_FALSE(v.Get(id).StartDate.has_value()) << "only the editor and Open link write it";
  // Only the grid row's icon is checked, with no rebuild between the command and the check.
  EXPECT_EQ(v.RowNamed("Work")->StatusImage(), kImageStarted) << "the icon changes at once";
  EXPECT_EQ(v.RowNamed("Other")->StatusImage(), kImageNotStarted);
  EXPECT_EQ(v.timer.depth(), 0);

  v.data.tasks().FailNextWrite("Record locked");
  const int32_t other = 1;
  v.Select(other);
  // On a failed write the status and icon stay at not started, and the paused timer runs again.
  EXPECT_THROW(v.commands.MarkStarted(), DatabaseError);
  EXPECT_EQ(v.Get(other).status, 0);
  EXPECT_EQ(v.RowNamed("Other")->StatusImage(), kImageNotStarted);
  EXPECT_EQ(v.timer.depth(), 0) << "the timer runs again after a failure";
}

TEST(Commands, MarkComplete) {
  struct Case {
    const char* name;
    int typedo;
    std::optional<TDateTime> until;
    int status;
    size_t records_after;
  };
  // The completed record always keeps its due date. A recurring one gets a next occurrence due at
  // kToday - 7 + 7 = kToday, unless that passes the until date (kToday - 2). A task complete
  // already keeps its CompleteDate and gets none.
  const Case cases[] = {
      {"a one-off task", 0, std::nullopt, 0, 1},
      {"a recurring task gets its next occurrence", 1, std::nullopt, 1, 2},
      {"a recurring task past its end date", 1, kToday - 2, 0, 1},
      {"a recurring task ending on its next due date", 1, kToday + 7, 0, 2},
      {"a recurring task complete already", 1, std::nullopt, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v;
    TaskRecord t = Task("Water plants", kToday - 7, c.status);
    t.typedo = c.typedo;
    t.Period = "1";
    t.Occur = 1;
    t.Weekends = 0;
    t.Shedbase = 1;
    t.Subref = 41;
    t.Enterdate = kToday - 30;
    t.UntilDate = c.until;
    if (c.status == 2) t.CompleteDate = kToday - 3;
    const TaskRecord before = t;
    const int32_t id = v.Add(t);
    v.Select(id);
    v.commands.MarkComplete();
    const TaskRecord after = v.Get(id);
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.CompleteDate, c.status == 2 ? kToday - 3 : kToday);
    EXPECT_EQ(after.DoDate, kToday - 7) << "the completed record keeps its due date";
    ASSERT_EQ(v.data.tasks().rows().size(), c.records_after);
    if (c.records_after == 2) {
      const TaskRecord next = v.data.tasks().All()[1];
      EXPECT_EQ(next.DoDate, kToday);
      EXPECT_EQ(next.status, 0);
      // The new occurrence's Ref is the completed record's Subref, 41 here, not its RecordId.
      EXPECT_EQ(next.Ref, 41) << "the Subref of the completed occurrence";
      EXPECT_EQ(next.Title, "Water plants");
      // The completed record (CompleteDate today) and the next one (listed by today) both appear
      // on today's list.
      EXPECT_EQ(v.Shown(), (std::vector<std::string>{"Water plants", "Water plants"}))
          << "the completed one and the next one, both listed today";
    }
    EXPECT_EQ(v.timer.depth(), 0);
  }
}

TEST(Commands, MarkCompleteRebuildsTheDayViewWhicheverViewIsShown) {
  Views v;
  const int32_t id = v.Add(Task("Bins", kToday));
  v.commands.ToggleView();
  ASSERT_EQ(v.category.Bar(1).nodes.size(), 1u);
  v.Select(id);
  v.commands.MarkComplete();
  // The day query is rebuilt even though the category view stays current, and the bars are not
  // rebuilt.
  EXPECT_EQ(v.data.GetQuery(QueryName::VdbQuery2).Sql(), DayViewSql(kToday));
  EXPECT_TRUE(v.RowNamed("Bins")->strike);
  EXPECT_EQ(v.category.Bar(1).nodes.size(), 1u) << "the trees wait for their next rebuild";
  EXPECT_FALSE(v.state.DayViewActive);
}

TEST(Commands, OpenLink) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("plan.txt"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* name;
    std::string link;
    bool linked;
    int status;
    QString url, opened_file, error;
    int status_after;
    bool opens = true;
  };
  const std::string path = file.toStdString();
  // Text holding a lowercase web prefix, even after other words, goes whole to the URL opener.
  // Other text must name an existing file. A folder fails, and a failure leaves the task as it
  // was.
  const Case cases[] = {
      {"a web address", "see http://example.org/x", true, 0, "see http://example.org/x", "", "", 1},
      {"a secure web address", "https://example.org", true, 1, "https://example.org", "", "", 1},
      {"a capital prefix is a file name", "HTTP://example.org", true, 0, "", "", "File not found",
       0},
      {"an existing file", path, true, 0, "", QString::fromStdString(path), "", 1},
      {"a missing file", path + ".gone", true, 0, "", "", "File not found", 0},
      {"a folder is not a file", dir.path().toStdString(), true, 0, "", "", "File not found", 0},
      {"a completed task stays complete", "http://example.org", true, 2, "http://example.org", "",
       "", 2},
      {"no link", "http://example.org", false, 0, "", "", "", 0},
      {"no program opens it", "https://example.org", true, 0, "https://example.org", "",
       "No program could open", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Views v;
    v.links.opens = c.opens;
    TaskRecord t = Task("Read", kToday, c.status);
    t.Hyperlink = c.link;
    t.HyperLinked = c.linked;
    if (c.status == 2) t.CompleteDate = kToday;
    const int32_t id = v.Add(t);
    v.day.UpdateDaily();
    v.Select(id);
    v.commands.OpenLink();
    EXPECT_EQ(v.links.urls, c.url.isEmpty() ? QStringList() : QStringList{c.url});
    EXPECT_EQ(v.links.files, c.opened_file.isEmpty() ? QStringList() : QStringList{c.opened_file});
    if (c.error.isEmpty()) {
      EXPECT_TRUE(v.messages.errors.isEmpty());
    } else {
      ASSERT_EQ(v.messages.errors.size(), 1);
      EXPECT_TRUE(v.messages.errors[0].startsWith(c.error)) << v.messages.errors[0].toStdString();
      EXPECT_TRUE(v.messages.errors[0].contains("left as it was"));
    }
    const TaskRecord after = v.Get(id);
    EXPECT_EQ(after.status, c.status_after);
    // A task starts, with status 1 and StartDate today, only when it is linked, not already
    // complete, and its link opened without error.
    const bool started = c.linked && c.status != 2 && c.error.isEmpty();
    EXPECT_EQ(after.StartDate.has_value(), started);
    if (started) {
      EXPECT_EQ(after.StartDate, kToday);
      EXPECT_EQ(v.RowNamed("Read")->StatusImage(), kImageStarted);
    }
    EXPECT_EQ(v.timer.depth(), 0);
  }
}

TEST(Commands, TheTaskMenuKnowsWhetherTheTaskHasALink) {
  Views v;
  TaskRecord linked = Task("Linked", kToday);
  linked.HyperLinked = true;
  linked.Hyperlink = "http://example.org";
  const int32_t with = v.Add(linked);
  const int32_t without = v.Add(Task("Plain", kToday));
  // Even an id that matches no task pauses the timer while the menu is open, and its link entry is
  // disabled.
  const std::pair<int32_t, bool> cases[] = {{with, true}, {without, false}, {999, false}};
  for (const auto& [id, enabled] : cases) {
    v.Select(id);
    EXPECT_EQ(v.commands.BeginTaskMenu().open_link_enabled, enabled) << id;
    EXPECT_EQ(v.timer.depth(), 1) << "paused while the menu is open";
    v.commands.OpenLink();
    // OpenLink within the menu keeps the depth at 1, so its own pause is undone before it returns.
    EXPECT_EQ(v.timer.depth(), 1);
    v.commands.EndTaskMenu();
    EXPECT_EQ(v.timer.depth(), 0);
  }
  v.RemoveBehindTheViews(with);
  v.RemoveBehindTheViews(without);
  EXPECT_FALSE(v.commands.BeginTaskMenu().open_link_enabled);
  // With the table empty, BeginTaskMenu pauses nothing, and the following EndTaskMenu leaves the
  // depth at 0.
  EXPECT_EQ(v.timer.depth(), 0) << "an empty table pauses nothing";
  v.commands.EndTaskMenu();
  EXPECT_EQ(v.timer.depth(), 0);
}

TEST(Commands, ATaskThatIsGoneIsLeftAlone) {
  const std::pair<const char*, void (TaskCommands::*)()> commands[] = {
      {"Edit", &TaskCommands::EditTask},
      {"Remove", &TaskCommands::RemoveTask},
      {"Next due date", &TaskCommands::NextDueDate},
      {"Show tomorrow", &TaskCommands::ShowTomorrow},
      {"Started", &TaskCommands::MarkStarted},
      {"Completed", &TaskCommands::MarkComplete},
      {"Open link", &TaskCommands::OpenLink},
      {"Open node", &TaskCommands::OpenNode},
  };
  for (const auto& [name, command] : commands) {
    for (const bool clicked : {false, true}) {
      SCOPED_TRACE(std::string(name) +
                   (clicked ? ", removed since it was clicked" : ", nothing clicked"));
      Views v;
      // "Stays" repeats and has a link, so any command that fell back to the other task would
      // leave a visible change.
      TaskRecord t = Task("Stays", kToday);
      t.typedo = 1;
      t.Period = "0";
      t.Occur = 1;
      t.HyperLinked = true;
      t.Hyperlink = "http://example.org";
      v.Add(t);
      const int32_t doomed = v.Add(Task("Removed elsewhere", kToday));
      v.day.UpdateDaily();
      if (clicked) {
        // The clicked row is "Removed elsewhere", which sorts first and is then deleted, so the
        // selected id names a task that is gone.
        v.day.Click(0);
        v.Select(doomed);
        v.RemoveBehindTheViews(doomed);
      }
      const std::vector<TaskRecord> before = v.data.tasks().All();
      (v.commands.*command)();
      EXPECT_EQ(v.data.tasks().All(), before);
      EXPECT_EQ(v.editor.opened, 0);
      EXPECT_TRUE(v.editor.statuses.empty());
      EXPECT_TRUE(v.links.urls.isEmpty());
      EXPECT_TRUE(v.messages.errors.isEmpty());
      EXPECT_EQ(v.timer.depth(), 0);
      ASSERT_TRUE(v.RowNamed("Stays"));
      EXPECT_EQ(v.RowNamed("Stays")->StatusImage(), kImageNotStarted);
    }
  }
}

TEST(Commands, AnEmptyTableOrNoDatabaseLeavesTheMenuCommandsIdle) {
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "an empty task table" : "no database");
    Views v;
    // The same commands run against an empty table and against a closed database. Nothing opens,
    // and the timer is left at depth 0.
    if (!connected) v.data.Close();
    v.Select(1);
    v.commands.EditTask();
    v.commands.OpenNode();
    v.commands.MarkStarted();
    v.commands.MarkComplete();
    v.commands.OpenLink();
    EXPECT_FALSE(v.commands.BeginTaskMenu().open_link_enabled);
    v.commands.EndTaskMenu();
    EXPECT_EQ(v.editor.opened, 0);
    EXPECT_EQ(v.timer.depth(), 0);
  }
}

}  // namespace
}  // namespace plenara
