// The main window: the day and category views with their command panel, the
// tray icon with its menu, the button that hides the window in the tray, and
// the state the other windows share.
//
// Where the desktop has no tray (checked when the window is made and again
// whenever it would hide), the tray menu's commands are offered by the same
// button in the window, and nothing hides the window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/shell/main_window_state.h"
#include "app/shell/main_window_views.h"
#include "app/shell/shell_context.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
class QVBoxLayout;

namespace plenara {

class AboutWindow;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The window's size limits and the size the activate handler asks for
  // (the limits hold it at 260 x 415).
  static constexpr int kMinWidth = 259;
  static constexpr int kMaxWidth = 260;
  static constexpr int kMaxHeight = 415;
  static constexpr int kActivatedWidth = 270;
  static constexpr int kActivatedHeight = 430;

  // `tray_available` tells whether the desktop has a tray right now.
  MainWindow(ShellContext& context, std::function<bool()> tray_available,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  MainWindowState& state() { return state_; }
  ShellContext& context() { return context_; }

  // Places the views over the view area (the window owns them).
  void SetViews(std::unique_ptr<MainWindowViews> views);
  MainWindowViews* views() const { return views_.get(); }
  QWidget* ViewArea() const { return view_area_; }
  void SetAboutWindow(AboutWindow* about);

  // The tray menu and its items.
  QMenu* TrayMenu() const { return tray_menu_; }
  QAction* AddTaskAction() const { return add_task_; }
  QAction* DayViewAction() const { return day_view_; }
  QAction* BulkViewAction() const { return bulk_view_; }
  QAction* ExitAction() const { return exit_; }
  // The button that hides the window in the tray (the tray menu is its
  // drop-down), or without a tray the button that offers the tray menu.
  QToolButton* HideButton() const { return hide_button_; }
  // The tray icon is up.
  bool TrayInUse() const { return tray_icon_ != nullptr; }

 public slots:
  // Hides the window in the tray; does nothing where there is no tray.
  void HideToTray();
  // Shows the window, restores it when minimised, and brings it to the front.
  void BringToFront();
  // "Turn Hints on or off".
  void ToggleHints();
  // "View program information".
  void ShowAbout();

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnActivated();
  // Checks for a tray and sets up the icon or the fallback.
  void UpdateTrayMode();
  // Runs a handler's work; an error is shown once, not again each time the
  // window is activated by the closing of its box.
  void RunHandler(const char* handler, const std::function<void()>& work);
  void ApplyHints(const SettingsRecord& settings);

  ShellContext& context_;
  std::function<bool()> tray_available_;
  MainWindowState state_;
  std::unique_ptr<MainWindowViews> views_;
  QPointer<AboutWindow> about_;
  QWidget* view_area_;
  QVBoxLayout* view_layout_;
  QMenu* tray_menu_;
  QAction* add_task_;
  QAction* day_view_;
  QAction* bulk_view_;
  QAction* exit_;
  QToolButton* hide_button_;
  QSystemTrayIcon* tray_icon_ = nullptr;
  QString last_handler_error_;
};

}  // namespace plenara
