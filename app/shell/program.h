// Start-up and the program's lifetime, in this order:
//  1. the application exists (main);
//  2. the splash window is shown, painted at once and left for a second;
//  3. the application's title and the help pages are set up;
//  4. the main window is made (view date today); its single-instance guard
//     runs: when Plenara is already running, this start says so, brings the
//     running one to the front and ends, its main window never shown;
//  5. the database is checked for damage (a damaged one is reported with the
//     offer to restore a backup), then opened, or created when there is
//     none, and backed up once a day; an error is shown and start-up goes
//     on;
//  6. the other windows are made;
//  7. the splash window closes;
//  8. the main window is shown, which runs its show and activate handlers,
//     and the event loop runs until the main window is closed.
// Ending closes the windows, then the data module.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/shell/database_location.h"
#include "app/shell/main_window_views.h"
#include "app/shell/shell_context.h"

namespace plenara {

class AboutWindow;
class DataDialogs;
class DataMenu;
class HelpBook;
class MainWindow;
class RecoveryPrompt;
class SingleInstance;
class SplashWindow;
class TooltipGate;

// The services the program runs with (the real ones in main, others in
// tests).
struct ProgramServices {
  DataModule& data;
  Clock& clock;
  Messages& messages;
  Links& links;
  Sound& sound;
  Notifier& notifier;
};

struct ProgramOptions {
  DatabaseLocation database;
  // The single-instance key.
  QString instance_key = QStringLiteral("Plenara");
  int splash_ms = 1000;
  // Whether the desktop has a tray; by default asked of the desktop.
  std::function<bool()> tray_available;
  // Makes the views of the main window; none when not set.
  std::function<std::unique_ptr<MainWindowViews>(MainWindow&)> make_views;
  // Asks what to do about a damaged database; by default a dialog.
  std::shared_ptr<RecoveryPrompt> recovery_prompt;
  // The file and backup choosers of the data menu; by default dialogs.
  std::shared_ptr<DataDialogs> data_dialogs;
};

inline constexpr char kAlreadyRunningText[] = "Plenara is already running!";

class Program {
 public:
  Program(ProgramServices services, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  enum class Started { kRunning, kAlreadyRunning };
  // Steps 2 to 8; the event loop is the caller's.
  Started Start();

  SplashWindow* splash() const;
  MainWindow* main_window() const { return main_window_.get(); }
  AboutWindow* about_window() const { return about_.get(); }
  // Backup, restore, export and import, in the tray menu.
  DataMenu* data_menu() const { return data_menu_.get(); }
  SingleInstance* instance() const { return instance_.get(); }
  HelpBook& help() { return *help_; }
  TooltipGate& tooltips() { return *tooltips_; }
  // The database was opened at start.
  bool database_open() const { return database_open_; }

 private:
  void ShowSplash();
  void CloseSplash();
  // Rebuilds the view that is shown after the tasks changed under it.
  void RefreshViews();

  ProgramServices services_;
  ProgramOptions options_;
  std::unique_ptr<TooltipGate> tooltips_;
  std::unique_ptr<HelpBook> help_;
  std::unique_ptr<ShellContext> context_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<SplashWindow> splash_;
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<AboutWindow> about_;
  std::unique_ptr<DataMenu> data_menu_;
  bool database_open_ = false;
};

}  // namespace plenara
