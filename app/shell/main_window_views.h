// The views that fill the main window: the day view, the category view and
// the command panel below them. The main window places their widget over its
// view area and calls them from its show and activate handlers and from the
// tray menu.
#pragma once

#include <QWidget>

#include "app/store/settings.h"

namespace plenara {

class MainWindowViews {
 public:
  virtual ~MainWindowViews() = default;

  // The widget laid over the whole view area.
  virtual QWidget* Widget() = 0;

  // Show handler: rebuilds the day view (UpdateDaily).
  virtual void UpdateDaily() = 0;
  // Activate handler, after the window applied `ShowHints` and its size:
  // applies `ShowTips` to the day grid's tool tips, expands all groups of
  // the day grid, rebuilds the day view query for the view date and the day
  // grid (DateUpdate, UpdateDaily).
  virtual void Activated(const SettingsRecord& settings) = 0;

  // Tray menu "DayView": hides the category view and rebuilds the day view.
  virtual void ShowDayView() = 0;
  // Tray menu "BulkView": shows the category view and rebuilds it.
  virtual void ShowCategoryView() = 0;
  // Tray menu "Add new task".
  virtual void AddTask() = 0;
};

}  // namespace plenara
