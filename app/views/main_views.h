// The views that fill the main window: the day view and the category view
// on one surface, the command panel below them, the task menu over the
// whole window, and the keys of every command.
//
// Keys: Ctrl+N or Insert add, F2 or Return edit, Delete remove, Ctrl+Z undo,
// Ctrl+Shift+Z (or Ctrl+Y) redo, Ctrl+B
// started, Ctrl+D completed, Ctrl+L open link, Ctrl+M next due date, Ctrl+T
// show tomorrow, Alt+Left and Alt+Right (or Ctrl+Page Up and Ctrl+Page Down)
// previous and next day, F6 toggle view, Ctrl+P reports, the menu key or
// Shift+F10 the task menu, F1 help.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/main_window_views.h"
#include "app/views/category_view.h"
#include "app/views/day_view.h"
#include "app/views/ports.h"
#include "app/views/task_commands.h"
#include "app/views/view_icons.h"

class QAction;
class QLabel;
class QTimer;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace plenara {

class CategoryViewWidget;
class DayViewWidget;
class MainWindow;

enum class ViewCommand {
  kAdd,
  kEdit,
  kRemove,
  kExpandTree,
  kNodes,
  kAbout,
  kToggleView,
  kNoteTips,
  kHints,
  kNextDueDate,
  kShowTomorrow,
  kPreviousDay,
  kNextDay,
  kReports,
  kStarted,
  kCompleted,
  kOpenLink,
  kUndo,
  kRedo,
  kToday,
  kCount,
};

class MainViews : public MainWindowViews {
 public:
  MainViews(MainWindow& window, EditorPort& editor, ReminderTimerPort& timer);
  ~MainViews() override;

  QWidget* Widget() override;
  void UpdateDaily() override;
  void Activated(const SettingsRecord& settings) override;
  void ShowDayView() override;
  void ShowCategoryView() override;
  void AddTask() override;

  // Opens the report dialog; until one is given the report button is
  // disabled.
  void SetReportOpener(std::function<void()> open);

  QAction* action(ViewCommand command) const;
  // The command panel's button of a command (null for commands without one).
  QToolButton* button(ViewCommand command) const;
  QMenu* task_menu() const { return menu_; }
  QStackedWidget* stack() const { return stack_; }
  DayViewWidget* day_widget() const { return day_widget_; }
  CategoryViewWidget* category_widget() const { return category_widget_; }
  DayView& day() { return *day_; }
  CategoryView& category() { return *category_; }
  TaskCommands& commands() { return *commands_; }

  // Compares the clock's day with the day last seen; when it moved on,
  // the day view follows it (DayView::DayChanged) and on_new_day is told
  // the time. Run by a timer every half minute and on every activation, so
  // that midnight and a wake from sleep are both seen.
  void CheckDay();
  std::function<void(TDateTime now)> on_new_day;
  QTimer* day_timer() const { return day_timer_; }

  // Changes another program made to the database (an import, vdbsql)
  // appear in the open view within two seconds: every second a cheap look
  // at the database file's time and size, and the current view rebuilt when
  // they moved on. Not while a dialog or the task menu is open: then at the
  // first look after it closed.
  void CheckForChanges();
  // The file as it is now is the one the views show.
  void NoteDatabaseFile();
  QTimer* change_timer() const { return change_timer_; }

  // Opens the task menu at a global position.
  void ShowTaskMenu(QPoint at);

  // The short message under the views after a change ("Task removed —
  // Undo"), which hides itself after a while.
  QLabel* step_bar() const { return step_bar_; }

 private:
  QAction* MakeAction(ViewCommand command, const QString& text, const QString& hint,
                      CommandIcon icon, std::function<void()> run);
  QToolButton* MakeButton(ViewCommand command);
  // Shows the view `DayViewActive` names.
  void ShowCurrentView();
  // The undo and redo commands can be used exactly when there is a step
  // to undo or redo; the message bar tells of the last one.
  void ShowSteps(TaskCommands::StepEvent event, const std::string& what);
  void EnableUndoRedo();
  // The database file's modification time (ms) and size.
  std::pair<qint64, qint64> DatabaseFileState() const;
  // The switches' buttons show the settings.
  void ShowSettings(const SettingsRecord& settings);
  void ShowSettings();

  MainWindow& window_;
  ViewIcons icons_;
  std::unique_ptr<DayView> day_;
  std::unique_ptr<CategoryView> category_;
  std::unique_ptr<TaskCommands> commands_;
  QPointer<QWidget> root_;
  QStackedWidget* stack_ = nullptr;
  DayViewWidget* day_widget_ = nullptr;
  CategoryViewWidget* category_widget_ = nullptr;
  QMenu* menu_ = nullptr;
  QLabel* step_bar_ = nullptr;
  QTimer* step_timer_ = nullptr;
  QTimer* day_timer_ = nullptr;
  TDateTime today_seen_ = 0;
  QTimer* change_timer_ = nullptr;
  // The database file's modification time (ms) and size last seen.
  std::pair<qint64, qint64> file_seen_{0, -1};
  // The location they belong to.
  std::string file_location_;
  std::array<QAction*, static_cast<size_t>(ViewCommand::kCount)> actions_{};
  std::array<QToolButton*, static_cast<size_t>(ViewCommand::kCount)> buttons_{};
  std::function<void()> open_reports_;
};

}  // namespace plenara
