/*
 * Builds the main window's views and their commands. It creates DayView, CategoryView and
 * TaskCommands over the shell's services, then the widgets: a stack holding the two view widgets,
 * the command panel, the task menu, a step bar with undo and redo links, and a menu-key action.
 * Each command is a QAction made by MakeAction and kept in actions_ by its ViewCommand; the panel
 * buttons and the day widget's buttons share these actions. Two timers poll. Every 30 seconds
 * CheckDay looks for a change of date. Every second CheckForChanges compares the database file's
 * modification time and size, and rebuilds the current view when they change. The destructor
 * deletes root_ so that the widgets go before the views they draw.
 */
#include "app/views/main_views.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <span>

#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/main_window.h"
#include "app/shell/tooltip_gate.h"
#include "app/views/category_view_widget.h"
#include "app/views/day_view_widget.h"

namespace plenara {

namespace {

// The enum value is used directly as the index into actions_ and buttons_.
size_t At(ViewCommand command) {
  return static_cast<size_t>(command);
}

}  // namespace

MainViews::MainViews(MainWindow& window, EditorPort& editor, ReminderTimerPort& timer)
    : window_(window) {
  ShellContext& context = window.context();
  MainWindowState& state = window.state();
  // DayView asks the window whether it is shown through this lambda, which keeps a reference to
  // the window.
  day_ = std::make_unique<DayView>(context.data, state, [&window] { return window.isVisible(); });
  category_ = std::make_unique<CategoryView>(context.data, state);
  commands_ = std::make_unique<TaskCommands>(
      CommandServices{context.data, state, context.clock, context.links, context.messages, editor,
                      timer},
      *day_, *category_);

  root_ = new QWidget;
  root_->setObjectName(QStringLiteral("views"));
  stack_ = new QStackedWidget(root_);
  day_widget_ = new DayViewWidget(*day_, icons_, context.messages, stack_);
  category_widget_ = new CategoryViewWidget(*category_, icons_, context.messages, stack_);
  stack_->addWidget(day_widget_);
  stack_->addWidget(category_widget_);
  // Registers the day grid's tool tips under kNoteTips, so the note-tips switch below can turn
  // them on and off.
  context.tooltips.Register(day_widget_->grid(), TooltipGroup::kNoteTips);

  TaskCommands& c = *commands_;
  DayView& d = *day_;
  MakeAction(ViewCommand::kAdd, QStringLiteral("Add task"), QStringLiteral("Add a new task"),
             CommandIcon::kAdd, [&c] { c.AddTask(); })
      ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)});
  MakeAction(ViewCommand::kEdit, QStringLiteral("Edit"), QStringLiteral("Edit selected task"),
             CommandIcon::kEdit, [&c] { c.EditTask(); })
      ->setShortcut(QKeySequence(Qt::Key_F2));
  MakeAction(ViewCommand::kRemove, QStringLiteral("Remove task"),
             QStringLiteral("Remove selected task"), CommandIcon::kRemove, [&c] { c.RemoveTask(); })
      ->setShortcut(QKeySequence(QKeySequence::Delete));
  // The checked state is set from the value DayView answers, not from Qt's own toggling of the
  // check.
  MakeAction(ViewCommand::kExpandTree, QStringLiteral("Expand or contract groups"),
             QStringLiteral("Expand or contract tree"), CommandIcon::kExpandTree,
             [this, &d] { action(ViewCommand::kExpandTree)->setChecked(d.ToggleExpandTree()); });
  MakeAction(ViewCommand::kNodes, QStringLiteral("Groups on or off"),
             QStringLiteral("Add or remove nodes from tree"), CommandIcon::kNodes,
             [this, &d] { action(ViewCommand::kNodes)->setChecked(d.ToggleShownNodes()); });
  MakeAction(ViewCommand::kAbout, QStringLiteral("Program information"),
             QStringLiteral("View program information"), CommandIcon::kAbout,
             [&window] { window.ShowAbout(); });
  MakeAction(ViewCommand::kToggleView, QStringLiteral("Toggle view"),
             QStringLiteral("Toggle between bulk view or day view"), CommandIcon::kToggleView,
             [&c] { c.ToggleView(); })
      ->setShortcut(QKeySequence(Qt::Key_F6));
  MakeAction(ViewCommand::kNoteTips, QStringLiteral("Note tips on or off"),
             QStringLiteral("Shows the note entered in the task area."), CommandIcon::kNoteTips,
             [this, &d, &context] {
               const bool shown = d.ToggleShowTips();
               context.tooltips.SetShown(TooltipGroup::kNoteTips, shown);
               action(ViewCommand::kNoteTips)->setChecked(shown);
             });
  // After the switch, ShowSettings reads the stored settings back and sets the checks of all four
  // switches from them.
  MakeAction(ViewCommand::kHints, QStringLiteral("Hints on or off"),
             QStringLiteral("Turn Hints on or off"), CommandIcon::kHints, [this, &window] {
               window.ToggleHints();
               ShowSettings();
             });
  MakeAction(ViewCommand::kNextDueDate, QStringLiteral("Next due date"),
             QStringLiteral("Move to next due date."), CommandIcon::kNextDueDate,
             [&c] { c.NextDueDate(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  MakeAction(ViewCommand::kShowTomorrow, QStringLiteral("Show tomorrow"),
             QStringLiteral("Show tomorrow"), CommandIcon::kShowTomorrow,
             [&c] { c.ShowTomorrow(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  MakeAction(ViewCommand::kPreviousDay, QStringLiteral("Previous day"),
             QStringLiteral("Previous day"), CommandIcon::kPreviousDay, [&d] { d.PreviousDay(); })
      ->setShortcuts(
          {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
  MakeAction(ViewCommand::kNextDay, QStringLiteral("Next day"), QStringLiteral("Next day"),
             CommandIcon::kNextDay, [&d] { d.NextDay(); })
      ->setShortcuts(
          {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
  MakeAction(ViewCommand::kReports, QStringLiteral("Reports"), QStringLiteral("Show reports"),
             CommandIcon::kReports,
             [this] {
               if (open_reports_) open_reports_();
             })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Reports stay disabled until SetReportOpener supplies an opener.
  action(ViewCommand::kReports)->setEnabled(false);
  MakeAction(ViewCommand::kStarted, QStringLiteral("Started"), QStringLiteral("Started"),
             CommandIcon::kStarted, [&c] { c.MarkStarted(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  MakeAction(ViewCommand::kCompleted, QStringLiteral("Completed"), QStringLiteral("Completed"),
             CommandIcon::kCompleted, [&c] { c.MarkComplete(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  MakeAction(ViewCommand::kOpenLink, QStringLiteral("Open link"), QStringLiteral("Open link"),
             CommandIcon::kOpenLink, [&c] { c.OpenLink(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  // Undo starts with the previous-day icon, which the theme's undo icon replaces when the theme
  // has one; redo does the same just below.
  MakeAction(ViewCommand::kUndo, QStringLiteral("Undo"), QStringLiteral("Undo the last change"),
             CommandIcon::kPreviousDay, [&c] { c.Undo(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  action(ViewCommand::kUndo)
      ->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), action(ViewCommand::kUndo)->icon()));
  MakeAction(ViewCommand::kRedo, QStringLiteral("Redo"),
             QStringLiteral("Redo the last change undone"), CommandIcon::kNextDay,
             [&c] { c.Redo(); })
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  action(ViewCommand::kRedo)
      ->setIcon(QIcon::fromTheme(QStringLiteral("edit-redo"), action(ViewCommand::kRedo)->icon()));
  // Only the four settings switches show a check mark.
  for (const ViewCommand checkable : {ViewCommand::kExpandTree, ViewCommand::kNodes,
                                      ViewCommand::kNoteTips, ViewCommand::kHints}) {
    action(checkable)->setCheckable(true);
  }
  MakeAction(ViewCommand::kToday, QStringLiteral("Today"), QStringLiteral("Show today"),
             CommandIcon::kShowTomorrow,
             [this, &d, &context] {
               // CheckDay runs first, so that a date change is noticed and reported to DayView
               // before the view moves to the clock's today.
               CheckDay();
               d.SetViewDate(context.clock.Today());
             })
      ->setShortcut(QKeySequence(Qt::Key_Home));
  // The day widget's buttons take these same actions, so their shortcuts, texts and enabled states
  // are shared.
  day_widget_->SetActions(action(ViewCommand::kPreviousDay), action(ViewCommand::kNextDay),
                          action(ViewCommand::kReports), action(ViewCommand::kToday));

  // The command panel, in the order of its buttons.
  auto* panel = new QWidget(root_);
  panel->setObjectName(QStringLiteral("commandPanel"));
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const ViewCommand first_row[] = {ViewCommand::kAdd,    ViewCommand::kEdit,
                                   ViewCommand::kRemove, ViewCommand::kExpandTree,
                                   ViewCommand::kNodes,  ViewCommand::kAbout};
  const ViewCommand second_row[] = {ViewCommand::kToggleView, ViewCommand::kNoteTips,
                                    ViewCommand::kHints, ViewCommand::kNextDueDate,
                                    ViewCommand::kShowTomorrow};
  // Each MakeButton call stores its button in buttons_, so button() can be used only after this
  // loop, as the help contexts below do.
  for (const auto& commands :
       {std::span<const ViewCommand>(first_row), std::span<const ViewCommand>(second_row)}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (const ViewCommand command : commands) row->addWidget(MakeButton(command));
    row->addStretch();
    rows->addLayout(row);
  }
  for (const ViewCommand command : {ViewCommand::kAdd, ViewCommand::kEdit, ViewCommand::kRemove}) {
    SetHelpContext(button(command), help::kTaskButtons);
  }
  SetHelpContext(button(ViewCommand::kToggleView), help::kToggleView);

  menu_ = new QMenu(root_);
  menu_->setObjectName(QStringLiteral("taskMenu"));
  menu_->addAction(action(ViewCommand::kEdit));
  menu_->addAction(action(ViewCommand::kStarted));
  menu_->addAction(action(ViewCommand::kCompleted));
  menu_->addAction(action(ViewCommand::kOpenLink));
  menu_->addSeparator();
  menu_->addAction(action(ViewCommand::kUndo));
  menu_->addAction(action(ViewCommand::kRedo));
  // The reminder timer runs again once the menu has closed; a command
  // chosen from it pauses the timer on its own while it works.
  // Open link stays enabled outside the menu: its key works on any task
  // and does nothing for one without a link.
  QObject::connect(menu_, &QMenu::aboutToHide, root_, [this, &c] {
    c.EndTaskMenu();
    action(ViewCommand::kOpenLink)->setEnabled(true);
  });

  auto* layout = new QVBoxLayout(root_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(stack_, 1);
  step_bar_ = new QLabel(root_);
  step_bar_->setObjectName(QStringLiteral("stepBar"));
  step_bar_->setTextFormat(Qt::RichText);
  step_bar_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  step_bar_->setWordWrap(true);
  step_bar_->hide();
  QObject::connect(step_bar_, &QLabel::linkActivated, root_, [this](const QString& link) {
    // The "redo" link triggers Redo; any other link triggers Undo.
    action(link == QLatin1String("redo") ? ViewCommand::kRedo : ViewCommand::kUndo)->trigger();
  });
  step_timer_ = new QTimer(root_);
  // A single 10-second shot hides the step bar. ShowSteps restarts it, so each new step shows for
  // a full 10 seconds.
  step_timer_->setSingleShot(true);
  step_timer_->setInterval(10000);
  QObject::connect(step_timer_, &QTimer::timeout, step_bar_, &QWidget::hide);
  layout->addWidget(step_bar_);
  layout->addWidget(panel);

  // The menu key and Shift+F10 open the task menu over the selected row or
  // node when a view has the focus.
  auto* menu_key = new QAction(root_);
  menu_key->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
  menu_key->setShortcutContext(Qt::WindowShortcut);
  root_->addAction(menu_key);
  // Sends a keyboard context-menu event to the widget that has the focus, aimed at its centre.
  // When nothing in this window has the focus, the event goes to root_ instead. DayGridView then
  // places the menu over its current cell.
  QObject::connect(menu_key, &QAction::triggered, root_, [this] {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &window_) target = root_;
    const QPoint centre = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, target->mapToGlobal(centre));
    QApplication::sendEvent(target, &event);
  });

  // The task menu belongs to the whole window.
  window.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&window, &QWidget::customContextMenuRequested, root_,
                   [this](QPoint at) { ShowTaskMenu(window_.mapToGlobal(at)); });
  day_widget_->on_edit = [this] { action(ViewCommand::kEdit)->trigger(); };
  day_widget_->on_menu = [this](QPoint at) { ShowTaskMenu(at); };
  category_widget_->on_edit = [this] { action(ViewCommand::kEdit)->trigger(); };
  category_widget_->on_menu = [this](QPoint at) { ShowTaskMenu(at); };
  category_widget_->on_open_node = [this, &context] {
    // Opening a node goes through Guarded, the same as every other action.
    Guarded(context.messages, [this] { commands_->OpenNode(); });
  };
  commands_->on_view_changed = [this] { ShowCurrentView(); };
  commands_->on_step = [this](TaskCommands::StepEvent event, const std::string& what) {
    ShowSteps(event, what);
  };
  EnableUndoRedo();
  // Starting from today means the first CheckDay reports nothing until the date actually changes.
  today_seen_ = context.clock.Today();
  day_timer_ = new QTimer(root_);
  // A change of date is noticed within 30 seconds of it happening.
  day_timer_->setInterval(30000);
  QObject::connect(day_timer_, &QTimer::timeout, root_,
                   [this] { Guarded(window_.context().messages, [this] { CheckDay(); }); });
  day_timer_->start();
  change_timer_ = new QTimer(root_);
  // Each tick runs CheckForChanges; a tick that finds the program busy only postpones the rebuild
  // to the next tick.
  change_timer_->setInterval(1000);
  QObject::connect(change_timer_, &QTimer::timeout, root_,
                   [this] { Guarded(window_.context().messages, [this] { CheckForChanges(); }); });
  change_timer_->start();
  ShowCurrentView();
}

std::pair<qint64, qint64> MainViews::DatabaseFileState() const {
  const QFileInfo file(QString::fromStdString(window_.context().data.Location()));
  // A missing file gives {0, -1}. No real file has size -1, so a missing file never matches a file
  // that exists.
  if (!file.exists()) return {0, -1};
  return {file.lastModified().toMSecsSinceEpoch(), file.size()};
}

// Records the file's current location and state without rebuilding. Nothing is recorded while no
// database is connected.
void MainViews::NoteDatabaseFile() {
  DataModule& data = window_.context().data;
  if (!data.Connected()) return;
  file_location_ = data.Location();
  file_seen_ = DatabaseFileState();
}

void MainViews::CheckForChanges() {
  DataModule& data = window_.context().data;
  if (!data.Connected()) return;
  const std::string location = data.Location();
  const std::pair<qint64, qint64> now = DatabaseFileState();
  // A new location, such as a database just opened or restored, is only recorded on this tick;
  // changes are compared against it from then on.
  if (location != file_location_) {
    // A database opened (or restored) since the last look: its state now is
    // the one to compare with.
    file_location_ = location;
    file_seen_ = now;
    return;
  }
  if (now == file_seen_) return;
  // Busy: the editor, a message or the task menu; looked at again next time.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
      menu_->isVisible()) {
    // file_seen_ is left unchanged here, so the same change is still found on a later tick.
    return;
  }
  file_seen_ = now;
  // For example, a state that was {t, 4096} and is now {t2, 8192} is recorded, and the current
  // view is rebuilt once.
  commands_->RebuildCurrentView();
}

void MainViews::CheckDay() {
  const TDateTime now = window_.context().clock.Now();
  // Only the date part is compared, so ticks on the same day do nothing.
  const TDateTime today = DateOf(now);
  if (today == today_seen_) return;
  const TDateTime previous = today_seen_;
  today_seen_ = today;
  // DayView gets both days so it can tell whether it showed the day that ended. on_new_day gets
  // the full time.
  day_->DayChanged(previous, today);
  if (on_new_day) on_new_day(now);
}

void MainViews::EnableUndoRedo() {
  UndoHistory& h = commands_->history();
  QAction* undo = action(ViewCommand::kUndo);
  QAction* redo = action(ViewCommand::kRedo);
  undo->setEnabled(h.CanUndo());
  redo->setEnabled(h.CanRedo());
  // Each tool tip names the step the action would undo or redo, and says there is nothing to do
  // when the history is empty on that side.
  undo->setToolTip(h.CanUndo()
                       ? QStringLiteral("Undo: %1").arg(QString::fromStdString(h.UndoText()))
                       : QStringLiteral("Nothing to undo"));
  redo->setToolTip(h.CanRedo()
                       ? QStringLiteral("Redo: %1").arg(QString::fromStdString(h.RedoText()))
                       : QStringLiteral("Nothing to redo"));
}

void MainViews::ShowSteps(TaskCommands::StepEvent event, const std::string& what) {
  EnableUndoRedo();
  // Escaped because the step bar shows rich text, so any markup in the step's text shows as plain
  // characters.
  const QString text = QString::fromStdString(what).toHtmlEscaped();
  QString message;
  // A done or redone step offers Undo; an undone step offers Redo. The link names are the ones the
  // linkActivated handler reads.
  switch (event) {
    case TaskCommands::StepEvent::kDone:
    case TaskCommands::StepEvent::kRedone:
      message = QStringLiteral("%1 \u2014 <a href=\"undo\">Undo</a>").arg(text);
      break;
    case TaskCommands::StepEvent::kUndone:
      message = QStringLiteral("Undone: %1 \u2014 <a href=\"redo\">Redo</a>").arg(text);
      break;
  }
  step_bar_->setText(message);
  step_bar_->show();
  step_timer_->start();
}

// root_ is the parent of every widget made here. Deleting it in the body removes them before the
// member views they reference, which are destroyed only after the body.
MainViews::~MainViews() {
  // The widgets draw the views' objects: they go first.
  delete root_;
}

QAction* MainViews::MakeAction(ViewCommand command, const QString& text, const QString& hint,
                               CommandIcon icon, std::function<void()> run) {
  auto* a = new QAction(icons_.Command(icon), text, root_);
  a->setToolTip(hint);
  // With a window shortcut context, the shortcut works wherever the focus is in the window; adding
  // the action to root_ below makes it active.
  a->setShortcutContext(Qt::WindowShortcut);
  Messages& messages = window_.context().messages;
  // The run function is moved into the handler and called through Guarded. The Messages object is
  // held by reference, so it must outlive the action.
  QObject::connect(a, &QAction::triggered, root_,
                   [&messages, run = std::move(run)] { Guarded(messages, run); });
  root_->addAction(a);
  actions_[At(command)] = a;
  return a;
}

QToolButton* MainViews::MakeButton(ViewCommand command) {
  auto* b = new QToolButton(root_);
  QAction* a = action(command);
  b->setDefaultAction(a);
  b->setAutoRaise(true);
  b->setIconSize(QSize(16, 16));
  b->setAccessibleName(a->text());
  b->setAccessibleDescription(a->toolTip());
  // Tab focus only: clicking a button does not take the focus away from the grid or tree.
  b->setFocusPolicy(Qt::TabFocus);
  buttons_[At(command)] = b;
  return b;
}

QWidget* MainViews::Widget() {
  return root_;
}

QAction* MainViews::action(ViewCommand command) const {
  return actions_[At(command)];
}

QToolButton* MainViews::button(ViewCommand command) const {
  return buttons_[At(command)];
}

void MainViews::SetReportOpener(std::function<void()> open) {
  open_reports_ = std::move(open);
  // Reports are enabled only while an opener is set; passing an empty function disables them
  // again.
  action(ViewCommand::kReports)->setEnabled(static_cast<bool>(open_reports_));
}

void MainViews::ShowCurrentView() {
  const bool day = window_.state().DayViewActive;
  QWidget* shown = day ? static_cast<QWidget*>(day_widget_) : category_widget_;
  // The focus moves to the new view only when it was on the old view or inside it. Otherwise the
  // switch leaves the focus where it is.
  const bool had_focus = stack_->currentWidget() && stack_->currentWidget()->hasFocus();
  const bool focus_inside =
      had_focus || (QApplication::focusWidget() &&
                    stack_->currentWidget()->isAncestorOf(QApplication::focusWidget()));
  stack_->setCurrentWidget(shown);
  if (focus_inside) {
    if (day) {
      day_widget_->grid()->setFocus();
    } else if (QTreeWidget* tree = category_widget_->open_tree()) {
      tree->setFocus();
    }
  }
}

void MainViews::ShowSettings(const SettingsRecord& settings) {
  action(ViewCommand::kExpandTree)->setChecked(settings.expand_tree);
  action(ViewCommand::kNodes)->setChecked(settings.shown_nodes);
  action(ViewCommand::kNoteTips)->setChecked(settings.show_tips);
  action(ViewCommand::kHints)->setChecked(settings.show_hints);
}

void MainViews::ShowSettings() {
  ShellContext& context = window_.context();
  SettingsRecord settings;
  // Without a connection, the default SettingsRecord decides the four checks.
  if (context.data.Connected()) settings = ReadSettings(context.data.Settings());
  ShowSettings(settings);
}

void MainViews::UpdateDaily() {
  day_->UpdateDaily();
}

void MainViews::Activated(const SettingsRecord& settings) {
  ShowSettings(settings);
  // Every group is expanded again before the rebuild below.
  day_->ExpandAll();
  // Back from sleep, or shown again from the tray on a later day.
  CheckDay();
  // What the rebuild below shows is what the next look compares with.
  NoteDatabaseFile();
  // Because NoteDatabaseFile ran first, the next CheckForChanges sees no change for the file this
  // rebuild read.
  day_->UpdateDaily();
}

void MainViews::ShowDayView() {
  // The flag is set first, because ShowCurrentView reads it to choose the widget.
  window_.state().DayViewActive = true;
  ShowCurrentView();
  day_->UpdateDaily();
}

void MainViews::ShowCategoryView() {
  window_.state().DayViewActive = false;
  ShowCurrentView();
  category_->PopulateBars();
}

void MainViews::AddTask() {
  commands_->AddTask();
}

void MainViews::ShowTaskMenu(QPoint at) {
  // A menu already open is left as it is, so BeginTaskMenu never runs twice before EndTaskMenu.
  if (menu_->isVisible()) return;
  TaskCommands::MenuState state;
  // Guarded answers whether the work succeeded; when BeginTaskMenu fails, no menu is shown.
  if (!Guarded(window_.context().messages, [&] { state = commands_->BeginTaskMenu(); })) return;
  action(ViewCommand::kOpenLink)->setEnabled(state.open_link_enabled);
  // popup does not block: the aboutToHide handler finishes the menu when it closes.
  menu_->popup(at);
}

}  // namespace plenara
