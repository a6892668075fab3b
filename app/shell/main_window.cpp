/*
 * Builds the main window's frame: a caption row with one button, a view area that receives the
 * views, and a tray menu shared by the tray icon and that button. UpdateTrayMode runs at
 * construction, on each activation and before each hide. It creates or drops the tray icon and
 * switches the button between hide-with-menu and menu-only. Show and activate events drive the
 * views through RunHandler, which keeps the same error from being shown again; menu commands and
 * slots go through Guarded instead.
 */
#include "app/shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/about_window.h"
#include "app/shell/guard.h"
#include "app/shell/tooltip_gate.h"

namespace plenara {

namespace {

constexpr char kHideHint[] = "Hide Plenara in the tray";
constexpr char kMenuHint[] = "Plenara menu";

}  // namespace

// The custom flags give a title bar with system menu, minimise and close buttons but no maximise
// button.
MainWindow::MainWindow(ShellContext& context, std::function<bool()> tray_available, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      context_(context),
      tray_available_(std::move(tray_available)) {
  setWindowTitle(QStringLiteral("Plenara"));
  setWindowIcon(QIcon(QStringLiteral(":/plenara.svg")));
  setMinimumWidth(kMinWidth);
  setMaximumWidth(kMaxWidth);
  setMaximumHeight(kMaxHeight);
  // With the width held to 259–260 and the height to at most 415, this resize gives the largest
  // size allowed.
  resize(kMaxWidth, kMaxHeight);
  // Set once here; nothing in this file changes it later.
  state_.view_date = context_.clock.Today();

  tray_menu_ = new QMenu(this);
  add_task_ = tray_menu_->addAction(QStringLiteral("Add new task"));
  day_view_ = tray_menu_->addAction(QStringLiteral("Day view"));
  bulk_view_ = tray_menu_->addAction(QStringLiteral("Category view"));
  // The category view item is built and connected but stays hidden in the menu.
  bulk_view_->setVisible(false);
  tray_menu_->addSeparator();
  exit_ = tray_menu_->addAction(QStringLiteral("Exit"));
  // Until the views are in place there is nothing to add a task to.
  add_task_->setEnabled(false);
  connect(add_task_, &QAction::triggered, this, [this] {
    Guarded(context_.messages, [this] {
      // views_ is null until SetViews; the view commands then only change the state and bring the
      // window up.
      if (views_) views_->AddTask();
    });
  });
  connect(day_view_, &QAction::triggered, this, [this] {
    Guarded(context_.messages, [this] {
      if (views_) views_->ShowDayView();
      state_.DayViewActive = true;
      BringToFront();
    });
  });
  connect(bulk_view_, &QAction::triggered, this, [this] {
    Guarded(context_.messages, [this] {
      if (views_) views_->ShowCategoryView();
      state_.DayViewActive = false;
      BringToFront();
    });
  });
  // Exit closes the window, and closeEvent then emits closed.
  connect(exit_, &QAction::triggered, this, &QWidget::close);

  hide_button_ = new QToolButton(this);
  hide_button_->setObjectName(QStringLiteral("hideButton"));
  hide_button_->setAutoRaise(true);
  // The same menu is the button's drop-down and the tray icon's context menu.
  hide_button_->setMenu(tray_menu_);
  connect(hide_button_, &QToolButton::clicked, this, &MainWindow::HideToTray);

  view_area_ = new QWidget(this);
  view_area_->setObjectName(QStringLiteral("viewArea"));
  view_layout_ = new QVBoxLayout(view_area_);
  view_layout_->setContentsMargins(0, 0, 0, 0);

  auto* caption = new QHBoxLayout;
  caption->setContentsMargins(0, 0, 0, 0);
  caption->addStretch();
  caption->addWidget(hide_button_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addLayout(caption);
  layout->addWidget(view_area_, 1);

  // Registered under kHints so ApplyHints and ToggleHints can show or hide this window's tooltips.
  context_.tooltips.Register(this, TooltipGroup::kHints);
  UpdateTrayMode();
}

MainWindow::~MainWindow() {
  // The views' widgets live in the view area; the views go before it does.
  views_.reset();
}

void MainWindow::SetViews(std::unique_ptr<MainWindowViews> views) {
  views_ = std::move(views);
  if (views_) view_layout_->addWidget(views_->Widget());
  // A second call replaces and destroys the earlier views object; the Add new task item is enabled
  // only while views are set.
  add_task_->setEnabled(views_ != nullptr);
}

void MainWindow::SetAboutWindow(AboutWindow* about) {
  about_ = about;
}

void MainWindow::UpdateTrayMode() {
  // An empty function counts as no tray.
  const bool available = tray_available_ && tray_available_();
  if (available && !tray_icon_) {
    tray_icon_ = new QSystemTrayIcon(windowIcon(), this);
    tray_icon_->setToolTip(QStringLiteral("Plenara"));
    tray_icon_->setContextMenu(tray_menu_);
    connect(tray_icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                BringToFront();
              }
            });
    tray_icon_->show();
  } else if (!available && tray_icon_) {
    tray_icon_->hide();
    tray_icon_->deleteLater();
    // The pointer is cleared at once so TrayInUse and HideToTray see no tray straight away; the
    // object itself is deleted later by the event loop.
    tray_icon_ = nullptr;
  }
  if (tray_icon_) {
    // A click hides; the arrow opens the tray menu.
    hide_button_->setPopupMode(QToolButton::MenuButtonPopup);
    hide_button_->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
    hide_button_->setToolTip(QString::fromUtf8(kHideHint));
    hide_button_->setAccessibleName(QString::fromUtf8(kHideHint));
  } else {
    // Without a tray the menu's commands stay in the window and nothing
    // hides it.
    hide_button_->setPopupMode(QToolButton::InstantPopup);
    hide_button_->setIcon(QIcon());
    // With no icon, the button shows a text character in its place.
    hide_button_->setText(QStringLiteral("\u2630"));
    hide_button_->setToolTip(QString::fromUtf8(kMenuHint));
    hide_button_->setAccessibleName(QString::fromUtf8(kMenuHint));
  }
}

void MainWindow::HideToTray() {
  UpdateTrayMode();
  // The tray is checked again first, so a tray that has vanished never leaves the window hidden
  // with no icon to bring it back.
  if (!tray_icon_) return;
  hide();
}

void MainWindow::BringToFront() {
  // showNormal restores a minimised window; a plain show would leave it minimised.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void MainWindow::ApplyHints(const SettingsRecord& settings) {
  context_.tooltips.SetShown(TooltipGroup::kHints, settings.show_hints);
  context_.tooltips.SetShown(TooltipGroup::kNoteTips, settings.show_tips);
}

void MainWindow::ToggleHints() {
  Guarded(context_.messages, [this] {
    // ToggleSetting answers the new ShowHints value; the tips setting is read again, not toggled.
    // Any throw, such as the detached data module's DatabaseError, goes to Guarded.
    const bool shown = ToggleSetting(context_.data.Settings(), SettingField::kShowHints);
    context_.tooltips.SetShown(TooltipGroup::kHints, shown);
    context_.tooltips.SetShown(TooltipGroup::kNoteTips,
                               ReadSettings(context_.data.Settings()).show_tips);
  });
}

void MainWindow::ShowAbout() {
  Guarded(context_.messages, [this] {
    if (about_) about_->Open(this);
  });
}

void MainWindow::RunHandler(const char* handler, const std::function<void()>& work) {
  try {
    work();
    // A success clears the remembered text, so the same error can be shown again after it.
    last_handler_error_.clear();
  } catch (const std::exception& e) {
    const QString text = QString::fromStdString(e.what());
    // Closing the error box activates the window again; the same error is
    // not shown again until the handler has once succeeded.
    if (text == last_handler_error_) return;
    last_handler_error_ = text;
    context_.messages.Error(text);
  } catch (...) {
    // Non-standard exceptions are shown every time, prefixed with the handler name, and leave
    // last_handler_error_ unchanged.
    context_.messages.Error(QStringLiteral("%1: %2").arg(QString::fromLatin1(handler),
                                                         QString::fromUtf8(kUnknownErrorText)));
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows caused by the program, such as show() or BringToFront, rebuild the day view; shows
  // that come from the window system are skipped.
  if (event->spontaneous()) return;
  RunHandler("show", [this] {
    if (views_) views_->UpdateDaily();
  });
}

bool MainWindow::event(QEvent* event) {
  // The base handler runs first, so the window is already active when OnActivated runs.
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) OnActivated();
  return handled;
}

void MainWindow::OnActivated() {
  UpdateTrayMode();
  RunHandler("activate", [this] {
    // Without a database every setting reads False, as from an empty
    // settings table.
    SettingsRecord settings;
    // The detached data module always answers not connected, so with it the defaults apply and
    // Settings is never read.
    if (context_.data.Connected()) settings = ReadSettings(context_.data.Settings());
    ApplyHints(settings);
    // Asked for on every activation, so a size the user set is undone at the next activation.
    resize(kActivatedWidth, kActivatedHeight);
    if (views_) views_->Activated(settings);
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The icon is hidden so it does not stay in the tray after the window closes; closed tells the
  // owner to end the program.
  if (tray_icon_) tray_icon_->hide();
  emit closed();
}

}  // namespace plenara
