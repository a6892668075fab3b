// The day view: for the view date, every task due or coming up on it and
// every task completed on it, one row each, sub-tasks grouped under a row of
// their group's name.
//
// The rows come from the view query (VdbQuery2), whose SQL DateUpdate writes
// for the view date; UpdateDaily reads them through a ResultGrid and builds
// the DayGrid from scratch. The selection (`SelectedTaskId`, `SelectedRow`,
// `SelectedRealRow`) and the view date live in the main window's state and
// survive rebuilds.
#pragma once

#include <functional>
#include <string>

#include "app/shell/main_window_state.h"
#include "app/store/data_module.h"
#include "app/views/day_grid.h"
#include "app/views/result_grid.h"

namespace plenara {

enum class DayChange {
  // Every row was rebuilt.
  kRebuilt,
  // Nodes were added or removed, or groups expanded or collapsed.
  kNodes,
  // Texts or styles of rows changed; the rows themselves stayed.
  kCells,
};

class DayView {
 public:
  // `window_visible` tells whether the main window is shown: a hidden
  // window's day view is not rebuilt.
  DayView(DataModule& data, MainWindowState& state, std::function<bool()> window_visible);

  // Writes the view query's SQL for the view date and reopens it.
  void DateUpdate();
  // Rebuilds the day grid for the view date.
  void UpdateDaily();
  // Builds the collapsible groups: a node over every run of rows with the
  // same `Title`.
  void AddNodes();

  // A click on a displayed row: the task it shows becomes the selected one.
  void Click(int displayed_row);
  // The node button (or its key) on a displayed row.
  void SetGroupExpanded(int displayed_row, bool expanded);
  void ExpandAll();
  // Sets the status cell of the row that shows the task `record_id`: the
  // grid's current row when it shows that task, else the first task row that
  // does. Nothing when no row shows it.
  void SetStatusCell(int32_t record_id, const std::string& status);

  // "Hide completed" clicked, and the priority box changed.
  void SetHideCompleted(bool checked);
  void SetPriority(int value);
  bool hide_completed() const { return hide_completed_; }
  int priority() const { return priority_; }

  // The date picker, and the previous-day and next-day buttons.
  void SetViewDate(TDateTime date);
  void PreviousDay();
  void NextDay();
  // The day that was today ended (midnight passed while the program ran,
  // or the machine woke on a later day): a view that showed that day moves
  // to `today` and is rebuilt; a view the user moved to another day stays
  // there. Answers whether the view moved.
  bool DayChanged(TDateTime previous_today, TDateTime today);

  // The settings switches; each answers the new value.
  // "Expand or contract tree".
  bool ToggleExpandTree();
  // "Add or remove nodes from tree".
  bool ToggleShownNodes();
  // "Shows the note entered in the task area." (the caller applies the
  // value to the grid's tool tips).
  bool ToggleShowTips();

  const DayGrid& grid() const { return grid_; }
  const ResultGrid& result() const { return result_; }
  MainWindowState& state() { return state_; }

  // Told of every change of the grid.
  std::function<void(DayChange)> on_change;

 private:
  // Step 5 of the rebuild: the grid rows from the result rows.
  void Fill();
  void Changed(DayChange change);

  DataModule& data_;
  MainWindowState& state_;
  std::function<bool()> window_visible_;
  DayGrid grid_;
  ResultGrid result_;
  bool hide_completed_ = false;
  int priority_ = 5;
};

}  // namespace plenara
