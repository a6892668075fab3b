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
    : s_(services), day_(day), category_(category), history_(services.data) {}

bool TaskCommands::Shown(int32_t record_id) const {
  if (record_id <= 0) return false;
  if (s_.state.DayViewActive) {
    const std::string id = std::to_string(record_id);
    const DayGrid& grid = day_.grid();
    for (int row = 0; row < grid.RowCount(); ++row) {
      if (grid.Row(row).cells[kColRecordId] == id) return true;
    }
    return false;
  }
  const auto holds = [record_id](const std::vector<TreeNode>& nodes, const auto& self) -> bool {
    for (const TreeNode& node : nodes) {
      if (node.id == record_id || self(node.children, self)) return true;
    }
    return false;
  };
  for (int bar = 1; bar <= category_.bar_count(); ++bar) {
    const CategoryBar& b = category_.Bar(bar);
    if (b.used && holds(b.nodes, holds)) return true;
  }
  return false;
}

void TaskCommands::Told(StepEvent event, const std::string& what) {
  if (on_step) on_step(event, what);
}

void TaskCommands::Done(UndoRecording& recording) {
  if (recording.Finish()) Told(StepEvent::kDone, history_.UndoText());
}

void TaskCommands::Undo() {
  std::string what;
  if (!history_.Undo(&what)) return;
  RebuildCurrentView();
  Told(StepEvent::kUndone, what);
}

void TaskCommands::Redo() {
  std::string what;
  if (!history_.Redo(&what)) return;
  RebuildCurrentView();
  Told(StepEvent::kRedone, what);
}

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
  // Every record from here on is the new task's doing (its own, and a next
  // occurrence when it is saved complete).
  UndoRecording recording(history_, "Task added", 0, true);
  int32_t id = 0;
  bool saved = false;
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
      id = F(t, kRecordId).AsInteger();
      t.Post();
    } catch (...) {
      t.Cancel();
      throw;
    }
    // The editor works on the new record; its close switches the filter on.
    TimerPause pause(s_.timer);
    saved = s_.editor.OpenModal();
  }
  // A new task that was not saved (or saved without a name, discarding it)
  // leaves nothing behind.
  const std::optional<TaskRecord> now = history_.Snapshot(id);
  if (!saved || (now && now->SortIndex == Code(SortIndex::kDiscarded))) {
    FilterBackOn filter(t);
    if (t.Locate(id)) t.Delete();
  } else {
    Done(recording);
  }
  RebuildCurrentView();
}

void TaskCommands::EditTask() {
  if (!TableHoldsRecords()) return;
  TaskTable& t = tasks();
  UndoRecording recording(history_, "Task changed", s_.state.SelectedTaskId, true);
  bool found = false;
  bool saved = false;
  {
    TimerPause pause(s_.timer);
    t.SetFiltered(true);
    found = t.Locate(s_.state.SelectedTaskId);
    if (found) {
      s_.editor.SetStatus(F(t, kStatus).AsInteger());
      saved = s_.editor.OpenModal();
    }
  }
  if (found) {
    if (saved) Edited(recording);
    t.SetFiltered(true);
    RebuildCurrentView();
  }
}

void TaskCommands::OpenNode() {
  if (!TableHoldsRecords()) return;
  TaskTable& t = tasks();
  UndoRecording recording(history_, "Task changed", s_.state.SelectedTaskId, true);
  bool found = false;
  bool saved = false;
  {
    TimerPause pause(s_.timer);
    // The record must be found as the views show it: never a discarded one.
    t.SetFiltered(true);
    found = t.Locate(s_.state.SelectedTaskId);
    if (found) {
      s_.editor.SetStatus(F(t, kStatus).AsInteger());
      saved = s_.editor.OpenModal();
    }
  }
  if (found) {
    if (saved) Edited(recording);
    t.SetFiltered(true);
    RebuildCurrentView();
  }
}

void TaskCommands::Edited(UndoRecording& recording) {
  const std::optional<TaskRecord> now = history_.Snapshot(s_.state.SelectedTaskId);
  const bool discarded = recording.before() && now &&
                         recording.before()->SortIndex != Code(SortIndex::kDiscarded) &&
                         now->SortIndex == Code(SortIndex::kDiscarded);
  if (recording.Finish(discarded ? "Task discarded" : "Task changed")) {
    Told(StepEvent::kDone, history_.UndoText());
  }
}

void TaskCommands::RemoveTask() {
  const int32_t id = s_.state.SelectedTaskId;
  if (!Shown(id)) return;
  UndoRecording recording(history_, "Task removed", id);
  {
    FilterBackOn filter(tasks());
    if (tasks().Locate(id)) tasks().Delete();
  }
  s_.state.SelectedTaskId = 0;
  Done(recording);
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
  UndoRecording recording(history_, "Task moved to its next due date", s_.state.SelectedTaskId);
  t.SetFiltered(true);
  if (t.Locate(s_.state.SelectedTaskId)) {
    // Only a recurring task has a next due date.
    if (F(t, kTypedo).AsInteger() != Code(TaskType::kRecurring)) {
      const std::string name = F(t, F(t, kIssub).AsBoolean() ? kSubTitle : kTitle).AsString();
      s_.messages.Information(
          QStringLiteral("\"%1\" does not repeat, so it has no next due date. To give it another "
                         "due date, edit the task.")
              .arg(QString::fromStdString(name)));
      return;
    }
    s_.editor.SetStatus(F(t, kStatus).AsInteger());
    MovetoNext(t, s_.state.view_date);
    Done(recording);
  }
  RebuildCurrentView();
}

void TaskCommands::ShowTomorrow() {
  TaskTable& t = tasks();
  UndoRecording recording(history_, "Task shown from tomorrow", s_.state.SelectedTaskId);
  t.SetFiltered(true);
  if (t.Locate(s_.state.SelectedTaskId)) {
    s_.editor.SetStatus(F(t, kStatus).AsInteger());
    const TDateTime tomorrow = s_.clock.Today() + 1;
    EditCurrent([&] { F(t, kListDate).SetDateTime(tomorrow); });
    Done(recording);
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
  UndoRecording recording(history_, "Task started", s_.state.SelectedTaskId);
  t.SetFiltered(true);
  if (!t.Locate(s_.state.SelectedTaskId)) return;
  EditCurrent([&] { F(t, kStatus).SetInteger(Code(TaskStatus::kStarted)); });
  day_.SetStatusCell(s_.state.SelectedTaskId, "1");
  Done(recording);
}

void TaskCommands::MarkComplete() {
  if (TableHoldsRecords()) {
    TimerPause pause(s_.timer);
    TaskTable& t = tasks();
    UndoRecording recording(history_, "Task completed", s_.state.SelectedTaskId, true);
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
        // The completion is kept to be undone even when the next
        // occurrence cannot be made.
        try {
          frnt_Complete(t, s_.state.view_date, s_.clock.Today(), subref);
        } catch (...) {
          Done(recording);
          throw;
        }
      }
      Done(recording);
    }
  }
  day_.UpdateDaily();
}

void TaskCommands::OpenLink() {
  if (!TableHoldsRecords()) return;
  TimerPause pause(s_.timer);
  TaskTable& t = tasks();
  UndoRecording recording(history_, "Task started", s_.state.SelectedTaskId);
  t.SetFiltered(true);
  if (!t.Locate(s_.state.SelectedTaskId) || !F(t, kHyperLinked).AsBoolean()) return;
  const std::string link = F(t, kHyperlink).AsString();
  // The task counts as started only once its link has really opened; a
  // link that cannot be opened leaves it as it was, and says why.
  const QString text = QString::fromStdString(link);
  bool opened = false;
  if (IsWebAddress(link)) {
    opened = s_.links.OpenUrl(text);
  } else if (QFileInfo(text).isFile()) {
    opened = s_.links.OpenFile(text);
  } else {
    s_.messages.Error(QStringLiteral("%1: \"%2\" is no web address and no file there. The task is "
                                     "left as it was.")
                          .arg(QString::fromUtf8(kFileNotFoundText), text));
    return;
  }
  if (!opened) {
    s_.messages.Error(
        QStringLiteral("No program could open \"%1\". The task is left as it was.").arg(text));
    return;
  }
  // Opening the link of a completed task only opens it: the task stays
  // complete.
  if (!t.Locate(s_.state.SelectedTaskId)) return;
  if (F(t, kStatus).AsInteger() != Code(TaskStatus::kComplete)) {
    EditCurrent([&] {
      F(t, kStatus).SetInteger(Code(TaskStatus::kStarted));
      F(t, kStartDate).SetDateTime(s_.clock.Today());
    });
    day_.SetStatusCell(s_.state.SelectedTaskId, "1");
    Done(recording);
  }
}

}  // namespace plenara
