// What the main window holds for the whole run and the other windows share.
#pragma once

#include <cstdint>

#include "app/store/date_time.h"

namespace plenara {

struct MainWindowState {
  // RecordId of the task last clicked in either view; every task command
  // acts on it.
  int32_t SelectedTaskId = 0;
  // The day grid row last clicked, as shown and counting hidden rows.
  int SelectedRow = 0;
  int SelectedRealRow = 0;
  // The day view, not the category view, is the current view.
  bool DayViewActive = true;
  // The date the day view shows; today when the main window is created.
  TDateTime view_date = 0;
};

}  // namespace plenara
