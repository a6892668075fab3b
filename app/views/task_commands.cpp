#include "app/views/task_commands.h"

#include <QFileInfo>
#include <QString>

#include "app/scheduling/recurrence.h"
#include "app/store/codes.h"
#include "app/store/schema.h"

namespace plenara {

namespace {

// Switches the task table's filter back on when a command that switched it
// off ends, whether or not it succeeded.
class FilterBackOn {
 public:
  explicit FilterBackOn(TaskTable& tasks) : tasks_(tasks) { tasks_.SetFiltered(false); }
  ~FilterBackOn() {
    try {
      tasks_.SetFiltered(true);
    } catch (...) {
      // The command's own error is the one to show; the filter is switched
      // on again by the next command that needs it.
    }
  }
  FilterBackOn(const FilterBackOn&) = delete;
  FilterBackOn& operator=(const FilterBackOn&) = delete;

 private:
  TaskTable& tasks_;
};

Field& F(Dataset& d, TaskField field) {
  return d.FieldAt(field);
}

}  // namespace

bool IsWebAddress(std::string_view link) {
  return link.find("http://") != std::string_view::npos ||
         link.find("https://") != std::string_view::npos;
}

TaskCommands::TaskCommands(CommandServices services, DayView& day, CategoryView& category)
    : s_(services), day_(day), category_(category) {}

template <typename Change>
void TaskCommands::EditCurrent(Change&& change) {
  tasks().Edit();
  try {
    change();
    tasks().Post();
  } catch (...) {
    tasks().Cancel();
    throw;
  }
}

void TaskCommands::RebuildCurrentView() {
  if (s_.state.DayViewActive) {
    day_.UpdateDaily();
  } else {
    category_.PopulateBars();
  }
}

void TaskCommands::OpenEditor() {
  {
    TimerPause pause(s_.timer);
    s_.editor.OpenModal();
  }
  tasks().SetFiltered(true);
  RebuildCurrentView();
}

void TaskCommands::AddTask() {
  TaskTable& t = tasks();
  const TDateTime today = s_.clock.Today();
  {
    FilterBackOn filter(t);
    t.Insert();
    try {
      F(t, kTitle).SetString(kNewTaskTitle);
      F(t, kSubTitle).SetString(kNewTaskTitle);
      F(t, kIssub).SetBoolean(false);
      F(t, kEnterdate).SetDateTime(today);
      F(t, kSubref).SetInteger(F(t, kRecordId).AsInteger());
      F(t, kTypedo).SetInteger(Code(TaskType::kTask));
      F(t, kStatus).SetInteger(Code(TaskStatus::kNotStarted));
      F(t, kDoDate).SetDateTime(today);
      F(t, kDaysbefore).SetInteger(0);
      // Listed from its due date on, as every saved task is, so that a new
      // task the editor leaves unsaved still shows in the day view.
      F(t, kListDate).SetDateTime(today);
      F(t, kShowindailyoption).SetInteger(Code(ShowOption::kDaysBefore));
      F(t, kSortIndex).SetInteger(Code(SortIndex::kLive));
      F(t, kCategory).SetString(kDefaultCategory);
      t.Post();
    } catch (...) {
      t.Cancel();
      throw;
    }
    // The editor works on the new record; its close switches the filter on.
    TimerPause pause(s_.timer);
    s_.editor.OpenModal();
  }
  RebuildCurrentView();
}

void TaskCommands::EditTask() {
  if (!TableHoldsRecords()) return;
  TaskTable& t = tasks();
  bool found = false;
  {
    TimerPause pause(s_.timer);
    t.SetFiltered(true);
    found = t.Locate(s_.state.SelectedTaskId);
    if (found) {
      s_.editor.SetStatus(F(t, kStatus).AsInteger());
      s_.editor.OpenModal();
    }
  }
  if (found) {
    t.SetFiltered(true);
    RebuildCurrentView();
  }
}

void TaskCommands::OpenNode() {
  if (!TableHoldsRecords()) return;
  TaskTable& t = tasks();
  bool found = false;
  {
    TimerPause pause(s_.timer);
    found = t.Locate(s_.state.SelectedTaskId);
    if (found) {
      s_.editor.SetStatus(F(t, kStatus).AsInteger());
      s_.editor.OpenModal();
    }
  }
  if (found) {
    t.SetFiltered(true);
    RebuildCurrentView();
  }
}

void TaskCommands::RemoveTask() {
  {
    FilterBackOn filter(tasks());
    if (tasks().Locate(s_.state.SelectedTaskId)) tasks().Delete();
  }
  RebuildCurrentView();
}

void TaskCommands::ToggleView() {
  if (!s_.state.DayViewActive) {
    s_.state.DayViewActive = true;
    if (on_view_changed) on_view_changed();
    day_.UpdateDaily();
  } else {
    s_.state.DayViewActive = false;
    if (on_view_changed) on_view_changed();
    category_.PopulateBars();
  }
}

void TaskCommands::NextDueDate() {
  TaskTable& t = tasks();
  t.SetFiltered(true);
  if (t.Locate(s_.state.SelectedTaskId)) {
    s_.editor.SetStatus(F(t, kStatus).AsInteger());
    MovetoNext(t, s_.state.view_date);
  }
  RebuildCurrentView();
}

void TaskCommands::ShowTomorrow() {
  TaskTable& t = tasks();
  if (t.Locate(s_.state.SelectedTaskId)) {
    s_.editor.SetStatus(F(t, kStatus).AsInteger());
    const TDateTime tomorrow = s_.clock.Today() + 1;
    EditCurrent([&] { F(t, kListDate).SetDateTime(tomorrow); });
  }
  RebuildCurrentView();
}

TaskCommands::MenuState TaskCommands::BeginTaskMenu() {
  MenuState menu;
  if (menu_paused_ || !TableHoldsRecords()) return menu;
  s_.timer.Pause();
  menu_paused_ = true;
  try {
    TaskTable& t = tasks();
    t.SetFiltered(true);
    menu.open_link_enabled = t.Locate(s_.state.SelectedTaskId) && F(t, kHyperLinked).AsBoolean();
  } catch (...) {
    EndTaskMenu();
    throw;
  }
  return menu;
}

void TaskCommands::EndTaskMenu() {
  if (!menu_paused_) return;
  menu_paused_ = false;
  s_.timer.Resume();
}

void TaskCommands::MarkStarted() {
  if (!TableHoldsRecords()) return;
  TimerPause pause(s_.timer);
  TaskTable& t = tasks();
  t.SetFiltered(true);
  if (!t.Locate(s_.state.SelectedTaskId)) return;
  EditCurrent([&] { F(t, kStatus).SetInteger(Code(TaskStatus::kStarted)); });
  day_.SetStatusCell(s_.state.SelectedTaskId, "1");
}

void TaskCommands::MarkComplete() {
  if (TableHoldsRecords()) {
    TimerPause pause(s_.timer);
    TaskTable& t = tasks();
    t.SetFiltered(true);
    // A task that is complete already stays as it is: completing it again
    // would move its completion date and add its next occurrence twice.
    if (t.Locate(s_.state.SelectedTaskId) &&
        F(t, kStatus).AsInteger() != Code(TaskStatus::kComplete)) {
      int32_t subref = 0;
      EditCurrent([&] {
        F(t, kStatus).SetInteger(Code(TaskStatus::kComplete));
        F(t, kCompleteDate).SetDateTime(s_.clock.Today());
        subref = F(t, kSubref).AsInteger();
      });
      day_.SetStatusCell(s_.state.SelectedTaskId, "2");
      if (F(t, kTypedo).AsInteger() == Code(TaskType::kRecurring)) {
        frnt_Complete(t, s_.state.view_date, s_.clock.Today(), subref);
      }
    }
  }
  day_.UpdateDaily();
}

void TaskCommands::OpenLink() {
  if (!TableHoldsRecords()) return;
  TimerPause pause(s_.timer);
  TaskTable& t = tasks();
  t.SetFiltered(true);
  if (!t.Locate(s_.state.SelectedTaskId) || !F(t, kHyperLinked).AsBoolean()) return;
  const std::string link = F(t, kHyperlink).AsString();
  // Opening the link of a completed task only opens it: the task stays
  // complete.
  if (F(t, kStatus).AsInteger() != Code(TaskStatus::kComplete)) {
    EditCurrent([&] {
      F(t, kStatus).SetInteger(Code(TaskStatus::kStarted));
      F(t, kStartDate).SetDateTime(s_.clock.Today());
    });
    day_.SetStatusCell(s_.state.SelectedTaskId, "1");
  }
  const QString text = QString::fromStdString(link);
  bool opened = false;
  if (IsWebAddress(link)) {
    opened = s_.links.OpenUrl(text);
  } else if (QFileInfo(text).isFile()) {
    opened = s_.links.OpenFile(text);
  } else {
    s_.messages.Error(QString::fromUtf8(kFileNotFoundText));
    return;
  }
  if (!opened) s_.messages.Error(QStringLiteral("No program could open \"%1\".").arg(text));
}

}  // namespace plenara
