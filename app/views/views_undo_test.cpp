// The task commands on the real engine: a new task the editor does not save
// leaves nothing behind, Remove acts only on a task the view shows, and
// every change is undone and redone through the database, in order, with
// the records' exact content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/clock.h"
#include "app/store/task_record.h"
#include "app/views/category_view.h"
#include "app/views/day_view.h"
#include "app/views/task_commands.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::SubTask;
using testing::Task;

const TDateTime kToday = EncodeDate(2026, 3, 9);  // a Monday

struct Commands {
  Commands() { state.view_date = kToday; }
  DataModule& data() { return db.data(); }
  // Renames the task the editor is opened on, as the user's Save would.
  void SaveAs(const std::string& name) {
    editor.saves = true;
    editor.work = [this, name] {
      TaskTable& t = data().Tasks();
      t.Edit();
      t.FieldByName("Title").SetString(name);
      t.Post();
    };
  }

  testing::EngineDatabase db;
  MainWindowState state;
  FixedClock clock{kToday + 0.4};
  DayView day{db.data(), state, [] { return true; }};
  CategoryView category{db.data(), state};
  NoReminderTimer timer;
  testing::RecordingEditor editor{db.data().Tasks(), timer};
  testing::RecordingLinks links;
  testing::RecordingMessages messages;
  TaskCommands commands{{db.data(), state, clock, links, messages, editor, timer}, day, category};
};

TEST(CommandsOnTheEngine, ANewTaskLeavesARecordOnlyWhenSaved) {
  struct Case {
    const char* what;
    bool saves;
    const char* name;  // what the editor saves, or nullptr for no change
    bool kept;
  };
  const Case cases[] = {
      {"cancelled (Cancel, Escape or closed)", false, nullptr, false},
      {"typed into, then cancelled", false, "Half typed", false},
      {"saved as it is", true, nullptr, true},
      {"named and saved", true, "Call Anna", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Commands c;
    const int32_t before = c.db.Add(Task("Existing", kToday));
    if (k.name) {
      c.SaveAs(k.name);
    }
    c.editor.saves = k.saves;
    c.commands.AddTask();
    const std::vector<TaskRecord> all = c.db.All();
    ASSERT_EQ(all.size(), k.kept ? 2u : 1u);
    EXPECT_EQ(all[0].RecordId, before);
    if (k.kept) {
      EXPECT_EQ(all[1].Title, k.name ? k.name : "New");
    }
    EXPECT_TRUE(c.data().Tasks().Filtered());
    EXPECT_EQ(c.commands.history().CanUndo(), k.kept) << "only a kept task can be undone";
    // The view shows what is stored.
    int rows = 0;
    for (int r = 0; r < c.day.grid().RowCount(); ++r) {
      if (!c.day.grid().Row(r).cells[kColRecordId].empty()) ++rows;
    }
    EXPECT_EQ(rows, k.kept ? 2 : 1);
  }
}

TEST(CommandsOnTheEngine, RemoveActsOnlyOnATaskTheViewShows) {
  struct Case {
    const char* what;
    std::function<void(Commands&)> move;
    bool removed;
  };
  const Case cases[] = {
      {"still shown", [](Commands&) {}, true},
      {"the day view moved to a day that does not list it",
       [](Commands& c) { c.day.PreviousDay(); }, false},
      {"the day view moved away and back",
       [](Commands& c) {
         c.day.PreviousDay();
         c.day.NextDay();
       },
       true},
      {"the category view shows it", [](Commands& c) { c.commands.ToggleView(); }, true},
      {"selected in the category view, then the day view on another day",
       [](Commands& c) {
         c.commands.ToggleView();
         c.day.PreviousDay();
         c.commands.ToggleView();
       },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Commands c;
    const int32_t id = c.db.Add(Task("Alpha", kToday));
    const int32_t other = c.db.Add(Task("Beta", kToday - 5));
    c.day.UpdateDaily();
    c.state.SelectedTaskId = id;
    k.move(c);
    c.commands.RemoveTask();
    EXPECT_EQ(!c.db.Find(id).has_value(), k.removed);
    EXPECT_TRUE(c.db.Find(other).has_value());
    EXPECT_EQ(c.commands.history().CanUndo(), k.removed);
  }
}

// Each sequence runs from the same database; its end must be the database
// exactly as it stood after the first `equals` steps of the same sequence
// (0: as it began). Steps: R remove "milk" (a sub-task with a note),
// C complete "Weekly" (which adds its next occurrence), E edit "Weekly",
// N move "Weekly" to its next due date, S mark "milk" started, T show the
// next day (the views rebuilt on another date), U undo, D redo.
TEST(CommandsOnTheEngine, UndoAndRedoSequences) {
  struct Case {
    const char* steps;
    size_t equals;
  };
  const Case cases[] = {
      {"RU", 0},   {"RUD", 1},    {"RUDU", 0}, {"CU", 0},     {"CUD", 1},
      {"EU", 0},   {"EUD", 1},    {"NU", 0},   {"NUD", 1},    {"SU", 0},
      {"RCUU", 0}, {"RCU", 1},    {"CEUU", 0}, {"CNEUUU", 0}, {"CNEUUUDDD", 3},
      {"RTTU", 0}, {"RTTUTD", 1}, {"RUC", 3},  {"RUCD", 3},   {"U", 0},
      {"D", 0},    {"CUUUD", 1},  {"NNUU", 0}, {"NNU", 1},    {"SRUU", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.steps);
    Commands c;
    TaskRecord milk = SubTask("Shop", "milk", kToday);
    milk.Note = "two litres, not the skimmed one";
    milk.Ref = 7;
    milk.Hyperlink = "https://example.org/list";
    milk.HyperLinked = true;
    const int32_t milk_id = c.db.Add(milk);
    c.db.Add(SubTask("Shop", "bread", kToday));
    TaskRecord weekly = Task("Weekly", kToday - 1);
    weekly.typedo = 1;
    weekly.Period = "1";
    weekly.Occur = 1;
    weekly.Shedbase = 1;
    weekly.Weekends = 0;
    const int32_t weekly_id = c.db.Add(weekly);
    c.day.UpdateDaily();

    std::vector<std::vector<TaskRecord>> states{c.db.All()};
    for (const char step : std::string(k.steps)) {
      switch (step) {
        case 'R':
          c.state.SelectedTaskId = milk_id;
          c.commands.RemoveTask();
          break;
        case 'S':
          c.state.SelectedTaskId = milk_id;
          c.commands.MarkStarted();
          break;
        case 'C':
          c.state.SelectedTaskId = weekly_id;
          c.commands.MarkComplete();
          break;
        case 'E':
          c.state.SelectedTaskId = weekly_id;
          c.SaveAs("Weekly review");
          c.commands.EditTask();
          break;
        case 'N':
          c.state.SelectedTaskId = weekly_id;
          c.commands.NextDueDate();
          break;
        case 'T':
          c.day.NextDay();
          break;
        case 'U':
          c.commands.Undo();
          break;
        case 'D':
          c.commands.Redo();
          break;
      }
      states.push_back(c.db.All());
    }
    ASSERT_LT(k.equals, states.size());
    EXPECT_EQ(states.back(), states[k.equals]);
    // Something really changed along the way where a step was done.
    if (std::string(k.steps).find_first_of("RCEN") != std::string::npos) {
      bool changed = false;
      for (const auto& s : states) changed = changed || s != states[0];
      EXPECT_TRUE(changed);
    }
    EXPECT_TRUE(c.messages.errors.isEmpty()) << c.messages.errors.join("\n").toStdString();
  }
}

TEST(CommandsOnTheEngine, AnUndoneRemovalComesBackWithItsIdNoteAndLinks) {
  Commands c;
  TaskRecord milk = SubTask("Shop", "milk", kToday);
  milk.Note = std::string(3000, 'n');  // beyond one block of the memo file
  milk.Ref = 4;
  const int32_t id = c.db.Add(milk);
  const int32_t later = c.db.Add(Task("Later", kToday));
  const TaskRecord stored = *c.db.Find(id);
  c.day.UpdateDaily();
  std::vector<std::string> told;
  c.commands.on_step = [&](TaskCommands::StepEvent, const std::string& what) {
    told.push_back(what);
  };
  c.state.SelectedTaskId = id;
  c.commands.RemoveTask();
  ASSERT_FALSE(c.db.Find(id));
  c.day.NextDay();
  c.commands.ToggleView();
  c.commands.Undo();
  EXPECT_EQ(c.db.Find(id), stored);
  EXPECT_EQ(c.db.Find(later)->RecordId, later);
  EXPECT_EQ(told, (std::vector<std::string>{"Task removed", "Task removed"}));
  // A task added afterwards takes a new id, never the restored one.
  c.commands.ToggleView();
  c.commands.AddTask();
  const std::vector<TaskRecord> all = c.db.All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_GT(*all.back().RecordId, later);
}

}  // namespace
}  // namespace plenara
