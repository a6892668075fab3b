// The commands on tasks: add, edit, remove, toggle view, next due date, show
// tomorrow, and the right-click menu's started, completed and open link.
//
// Every command but Add acts on the task last clicked in either view
// (`SelectedTaskId`), located in the task table by `RecordId`. When that
// task is no longer there (removed, here or by another program, or nothing
// was clicked yet) a command changes no record. Commands that change a task
// rebuild the current view: the day view while `DayViewActive`, else the
// category view.
//
// Every change a command makes (adding, editing, removing, completing,
// starting, moving to the next due date, showing tomorrow) can be undone
// and redone, in order, for the whole run (UndoHistory).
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
#include "app/views/undo_history.h"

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
  // A new task the editor does not save leaves no record behind.
  void AddTask();
  // "Edit selected task": the editor on the selected task.
  void EditTask();
  // "Remove selected task": deletes that one record, without asking (it
  // can be undone). Only a task the current view shows is removed: a task
  // selected on another day, or in the other view, is not on screen and
  // stays.
  void RemoveTask();
  // Undo the latest change still done, redo the latest undone; each
  // rebuilds the current view. Nothing when there is nothing to undo or
  // redo.
  void Undo();
  void Redo();
  UndoHistory& history() { return history_; }
  // Whether the current view shows the task `record_id`.
  bool Shown(int32_t record_id) const;
  // "Toggle between bulk view or day view".
  void ToggleView();
  // "Move to next due date.": the selected occurrence moves one step.
  void NextDueDate();
  // "Show tomorrow": the selected task is listed again from tomorrow on.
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
  // Told after a change was done, undone or redone, with what it was
  // ("Task removed") and how (kDone, kUndone, kRedone).
  enum class StepEvent { kDone, kUndone, kRedone };
  std::function<void(StepEvent, const std::string&)> on_step;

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

  // Keeps a recorded step and tells on_step.
  void Done(UndoRecording& recording);
  // The same after the editor saved the selected task.
  void Edited(UndoRecording& recording);
  void Told(StepEvent event, const std::string& what);

  CommandServices s_;
  DayView& day_;
  CategoryView& category_;
  UndoHistory history_;
  bool menu_paused_ = false;
};

// Whether the link text is opened as a web address: it contains "http://"
// or "https://" (the test is case-sensitive).
bool IsWebAddress(std::string_view link);

}  // namespace plenara
