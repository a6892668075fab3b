// The commands on tasks: add, edit, remove, toggle view, next due date, show
// tomorrow, and the right-click menu's started, completed and open link.
//
// Every command but Add acts on the task last clicked in either view
// (`SelectedTaskId`), located in the task table by `RecordId`. When that
// task is no longer there (removed, here or by another program, or nothing
// was clicked yet) a command changes no record. Commands that change a task
// rebuild the current view: the day view while `DayViewActive`, else the
// category view.
#pragma once

#include <functional>
#include <string>

#include "app/shell/main_window_state.h"
#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"
#include "app/views/category_view.h"
#include "app/views/day_view.h"
#include "app/views/ports.h"

namespace plenara {

inline constexpr char kFileNotFoundText[] = "File not found";

struct CommandServices {
  DataModule& data;
  MainWindowState& state;
  Clock& clock;
  Links& links;
  Messages& messages;
  EditorPort& editor;
  ReminderTimerPort& timer;
};

class TaskCommands {
 public:
  TaskCommands(CommandServices services, DayView& day, CategoryView& category);

  // "Add a new task": a task named "New", due today, then the editor on it.
  void AddTask();
  // "Edit selected task": the editor on the selected task.
  void EditTask();
  // "Remove selected task": deletes that one record, without asking.
  void RemoveTask();
  // "Toggle between bulk view or day view".
  void ToggleView();
  // "Move to next due date.": the selected occurrence moves one step.
  void NextDueDate();
  // "Show tomorow": the selected task is listed again from tomorrow on.
  void ShowTomorrow();
  // "Started", "Completed", "Open link".
  void MarkStarted();
  void MarkComplete();
  void OpenLink();
  // A double-click on a task in the category view.
  void OpenNode();

  // Right-click: the steps before the task menu opens. The reminder timer
  // stays paused until EndTaskMenu, which the caller runs once the menu has
  // closed (after the command chosen from it, if any).
  struct MenuState {
    bool open_link_enabled = false;
  };
  MenuState BeginTaskMenu();
  void EndTaskMenu();

  // The day view while `DayViewActive`, else the category view.
  void RebuildCurrentView();

  // Told when a command switched between the day view and the category
  // view (`DayViewActive` says which is shown).
  std::function<void()> on_view_changed;

 private:
  TaskTable& tasks() { return s_.data.Tasks(); }
  // Without a database the task table holds nothing.
  bool TableHoldsRecords() { return s_.data.Connected() && tasks().RecordCount() > 0; }
  // Pauses the reminder timer around the editor, then rebuilds the view.
  void OpenEditor();
  // Edits the current task record with `change`, posting it; the edit is
  // dropped when anything fails.
  template <typename Change>
  void EditCurrent(Change&& change);

  CommandServices s_;
  DayView& day_;
  CategoryView& category_;
  bool menu_paused_ = false;
};

// Whether the link text is opened as a web address: it contains "http://"
// or "https://" (the test is case-sensitive).
bool IsWebAddress(std::string_view link);

}  // namespace plenara
