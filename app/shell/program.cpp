/*
 * Runs the program's start-up and owns every window and shared object for the program's lifetime.
 * The constructor fills unset options with desktop defaults. Start makes the shared context, then
 * the main window, and claims the single-instance key before touching the database, so a refused
 * start returns early with the database never opened. The data menu and about window are made only
 * after the open attempt, and both reach the data module through services_. The destructor takes
 * the windows down first and closes the data module last.
 */
#include "app/shell/program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>

#include "app/safety/data_menu.h"
#include "app/safety/recovery_dialog.h"
#include "app/safety/startup.h"
#include "app/shell/about_window.h"
#include "app/shell/help_book.h"
#include "app/shell/main_window.h"
#include "app/shell/resources.h"
#include "app/shell/single_instance.h"
#include "app/shell/splash_window.h"
#include "app/shell/tooltip_gate.h"

#ifndef PLENARA_VERSION
// Used for the application version and the about window when the build defines none.
#define PLENARA_VERSION "0"
#endif

namespace plenara {

Program::Program(ProgramServices services, ProgramOptions options)
    : services_(services), options_(std::move(options)) {
  // Registered before any window is made, so the windows can draw from the compiled-in pictures.
  LoadShellResources();
  if (!options_.tray_available) {
    // The default is asked on each call, so a tray that appears or goes away later is seen.
    options_.tray_available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  }
  if (!options_.recovery_prompt) options_.recovery_prompt = std::make_shared<QtRecoveryPrompt>();
  if (!options_.data_dialogs) options_.data_dialogs = std::make_shared<QtDataDialogs>();
}

Program::~Program() {
  // The data menu goes before the main window whose tray menu holds its menu; all windows and the
  // instance guard go before the data module is closed.
  data_menu_.reset();
  about_.reset();
  main_window_.reset();
  splash_.reset();
  instance_.reset();
  // A failure to close is logged and swallowed, since an exception must not leave a destructor.
  try {
    services_.data.Close();
  } catch (const std::exception& e) {
    qCritical("Plenara: closing the database: %s", e.what());
  }
}

SplashWindow* Program::splash() const {
  return splash_.get();
}

void Program::ShowSplash() {
  splash_ = std::make_unique<SplashWindow>();
  splash_->show();
  splash_->repaint();
  // Nothing else runs meanwhile: only the splash window's own drawing.
  QElapsedTimer waited;
  waited.start();
  do {
    // User input is held back, so no click reaches a window before start-up is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (waited.elapsed() >= options_.splash_ms) break;
    QThread::msleep(10);
  } while (waited.elapsed() < options_.splash_ms);
}

void Program::RefreshViews() {
  // Nothing to refresh before the main window exists or when no views were made.
  if (!main_window_ || !main_window_->views()) return;
  if (main_window_->state().DayViewActive) {
    main_window_->views()->UpdateDaily();
  } else {
    main_window_->views()->ShowCategoryView();
  }
}

void Program::CloseSplash() {
  // Closed before it is destroyed, so it leaves the screen first.
  if (splash_) splash_->close();
  splash_.reset();
}

Program::Started Program::Start() {
  ShowSplash();

  QApplication::setApplicationName(QStringLiteral("Plenara"));
  QApplication::setApplicationDisplayName(QStringLiteral("Plenara"));
  QApplication::setApplicationVersion(QStringLiteral(PLENARA_VERSION));
  // The desktop finds the menu entry, and with it the icon, of a running
  // window by this name (a Wayland app id; the installed .desktop file's).
  QApplication::setDesktopFileName(QStringLiteral("io.github.plenara.Plenara"));
  // The program lives on in the tray with no window shown; it ends when the
  // main window is closed.
  QApplication::setQuitOnLastWindowClosed(false);
  // The shared context holds references to these two, so they are made first; as earlier members
  // they also outlive it.
  tooltips_ = std::make_unique<TooltipGate>();
  help_ = std::make_unique<HelpBook>();
  context_ = std::make_unique<ShellContext>(
      ShellContext{services_.data, services_.clock, services_.messages, services_.links,
                   services_.sound, services_.notifier, *tooltips_, *help_});

  // Made before the single-instance check, so the guard's activation signal has a window to reach;
  // a refused start never shows it.
  main_window_ = std::make_unique<MainWindow>(*context_, options_.tray_available);
  if (options_.make_views) main_window_->SetViews(options_.make_views(*main_window_));
  instance_ = std::make_unique<SingleInstance>(options_.instance_key);
  if (instance_->TryClaim() == SingleInstance::Claim::kAlreadyRunning) {
    CloseSplash();
    // Reported through the messages service, then the running instance is asked to come forward.
    services_.messages.Information(QString::fromUtf8(kAlreadyRunningText));
    instance_->RequestActivation();
    return Started::kAlreadyRunning;
  }
  QObject::connect(instance_.get(), &SingleInstance::activationRequested, main_window_.get(),
                   &MainWindow::BringToFront);

  // A failure is reported by the open step and start-up goes on; database_open_ keeps the outcome.
  database_open_ = OpenDatabaseAtStart(services_.data, options_.database, services_.messages,
                                       *options_.recovery_prompt, services_.clock);

  data_menu_ = std::make_unique<DataMenu>(services_.data, services_.clock, services_.messages,
                                          *options_.data_dialogs, options_.database.path,
                                          [this] { RefreshViews(); });
  // Placed just above Exit, with a separator between them.
  main_window_->TrayMenu()->insertMenu(main_window_->ExitAction(), data_menu_->menu());
  main_window_->TrayMenu()->insertSeparator(main_window_->ExitAction());
  // Only the default Qt dialogs get the main window as parent; a chooser given in the options is
  // left as it is.
  if (auto* dialogs = dynamic_cast<QtDataDialogs*>(options_.data_dialogs.get())) {
    dialogs->SetParent(main_window_.get());
  }

  about_ = std::make_unique<AboutWindow>(QStringLiteral(PLENARA_VERSION),
                                         [this]() -> std::optional<int> {
                                           // Read each time the about window asks; absent when no
                                           // database is connected.
                                           if (!services_.data.Connected()) return std::nullopt;
                                           return services_.data.Tasks().RecordCount();
                                         });
  main_window_->SetAboutWindow(about_.get());

  CloseSplash();
  main_window_->show();
  return Started::kRunning;
}

}  // namespace plenara
