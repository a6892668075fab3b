// The views' widgets on Qt's offscreen platform: what the day grid draws,
// clicks and keys reaching the views, the filter and date controls, the
// category bars and pages, the command panel's hints, the task menu, the
// colours on a dark palette; and, under Xvfb, a picture of both views kept
// for review.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/main_window.h"
#include "app/shell/qt_dates.h"
#include "app/shell/tooltip_gate.h"
#include "app/store/settings.h"
#include "app/views/category_view_widget.h"
#include "app/views/day_view_widget.h"
#include "app/views/main_views.h"
#include "app/views/view_sql.h"
#include "app/views/views_test_util.h"
#include "data/vdb_database.h"
#include "data/vdb_table.h"

namespace plenara {
namespace {

using testing::SubTask;
using testing::Task;

// The fixed day every test works on. The clocks below stand at kToday + 0.4, since a TDateTime
// counts days and its fraction is the time of day.
const TDateTime kToday = EncodeDate(2004, 5, 10);

// A Sound that plays nothing, so a test that triggers a sound stays silent.
class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

// A Notifier that reports itself unavailable and refuses every notification by returning false.
class QuietNotifier : public Notifier {
 public:
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

// The main window with the views, over an in-memory database.
struct Window {
  // Order matters here. The data is opened and its view query wired with AnswerViewQueryFromTasks
  // before MainWindow is built over the context. MainViews is then made with the window, editor
  // and timer and handed to the window, which owns it, while views keeps a plain pointer into it.
  Window() {
    data.Open("ToDo.vdbd");
    testing::AnswerViewQueryFromTasks(data);
    window = std::make_unique<MainWindow>(context, [] { return false; });
    auto made = std::make_unique<MainViews>(*window, editor, timer);
    views = made.get();
    window->SetViews(std::move(made));
  }
  // Destroys the window, and the views it owns, while the data, context, editor and timer they
  // refer to are still alive.
  ~Window() { window.reset(); }

  // Adds the record, then writes its id into the kSubref field (index kSubref - 1) of the last
  // table row, taking that row as the one just added. Ids follow insertion order from 1: in
  // FillADay Gym gets 3 and Milk 5, as the tests below expect.
  int32_t Add(TaskRecord r) {
    const int32_t id = data.tasks().Add(r);
    data.tasks().rows().back()[kSubref - 1] = int64_t{id};
    return id;
  }
  // Shown and active, so that its keys work.
  void Show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Shortcuts into the day view: its grid, the grid's model, and the text of a row's name cell.
  DayGridView* grid() const { return views->day_widget()->grid(); }
  QAbstractItemModel* model() const { return grid()->model(); }
  QString Name(int row) const { return model()->index(row, kColName).data().toString(); }
  // Scrolls the cell into view first, since otherwise visualRect could lie outside the viewport
  // and the click would land elsewhere. It then left-clicks the cell's centre, in the name column
  // by default.
  void ClickRow(int row, int col = kColName) {
    grid()->scrollTo(model()->index(row, col));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(model()->index(row, col)).center());
  }
  // Dereferences Find unchecked, so it is only for ids that still exist.
  TaskRecord Get(int32_t id) { return *data.tasks().Find(id); }

  // The members ahead of context must stay declared before it, since context is built from
  // references to them; editor likewise needs data and timer first.
  testing::MemoryDataModule data;
  // Four tenths into kToday, so the clock's today is kToday.
  FixedClock clock{kToday + 0.4};
  testing::RecordingMessages messages;
  testing::RecordingLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  TooltipGate tooltips;
  HelpBook help;
  ShellContext context{data, clock, messages, links, sound, notifier, tooltips, help};
  NoReminderTimer timer;
  testing::RecordingEditor editor{data.tasks(), timer};
  std::unique_ptr<MainWindow> window;
  MainViews* views = nullptr;
};

// A day with a bit of everything.
void FillADay(Window& w) {
  // Three days overdue, with a note the grid shows as its tooltip.
  TaskRecord overdue = Task("Call the bank", kToday - 3);
  overdue.Note = "Ask about the new card";
  w.Add(overdue);
  TaskRecord done = Task("Bins out", kToday, 2);
  done.CompleteDate = kToday;
  w.Add(done);
  TaskRecord gym = Task("Gym", kToday);
  gym.typedo = 1;
  gym.Period = "0";
  gym.Occur = 2;
  w.Add(gym);
  w.Add(SubTask("Shop", "Bread", kToday));
  TaskRecord milk = SubTask("Shop", "Milk", kToday);
  milk.Note = "Oat milk";
  w.Add(milk);
  // Due in three days, with daysbefore 5, ListDate two days back and status 1. The grid draws it
  // in italics as listed ahead of its due date, and its status text reads "Started".
  TaskRecord ahead = Task("Tax return", kToday + 3);
  ahead.daysbefore = 5;
  ahead.ListDate = kToday - 2;
  ahead.status = 1;
  w.Add(ahead);
  TaskRecord call = Task("Dentist", kToday);
  call.typedo = 2;
  w.Add(call);
}

// Rows come in name order, with the Shop group row directly followed by its sub-tasks Bread and
// Milk.
TEST(DayGridWidget, DrawsTheRowsWithTheirStyles) {
  Window w;
  FillADay(w);
  w.Show();
  QAbstractItemModel* m = w.model();
  ASSERT_EQ(m->rowCount(), 8);
  const QStringList names = {"Bins out", "Call the bank", "Dentist", "Gym",
                             "Shop",     "Bread",         "Milk",    "Tax return"};
  for (int r = 0; r < m->rowCount(); ++r) EXPECT_EQ(w.Name(r), names[r]) << r;

  // Reads the font and background roles of a row's name cell; a role the model leaves unset yields
  // a default QFont or an invalid QColor.
  const auto font = [&](int row) {
    return m->index(row, kColName).data(Qt::FontRole).value<QFont>();
  };
  const auto background = [&](int row) {
    return m->index(row, kColName).data(Qt::BackgroundRole).value<QColor>();
  };
  EXPECT_TRUE(font(0).strikeOut()) << "complete";
  EXPECT_TRUE(font(1).bold()) << "overdue and not started";
  EXPECT_FALSE(m->index(1, kColName).data(Qt::DecorationRole).isNull())
      << "overdue carries a mark besides its colour";
  EXPECT_TRUE(m->index(1, kColName).data(Qt::AccessibleTextRole).toString().contains("overdue"));
  EXPECT_EQ(m->index(1, kColName).data(Qt::ToolTipRole).toString(), "Ask about the new card");
  EXPECT_TRUE(m->index(3, kColName).data(Qt::DecorationRole).isNull());
  EXPECT_TRUE(font(4).bold()) << "the group row";
  // The group row is pure yellow and its sub-task rows a pale tint. A plain row like Gym sets no
  // background at all, leaving the palette's Base.
  EXPECT_EQ(background(4), QColor(255, 255, 0));
  EXPECT_EQ(background(5), QColor(255, 251, 240));
  EXPECT_FALSE(m->index(3, kColName).data(Qt::BackgroundRole).isValid());
  EXPECT_TRUE(font(7).italic()) << "listed ahead of its due date";
  EXPECT_EQ(m->index(6, kColName).data(Qt::ToolTipRole).toString(), "Oat milk");

  // Icons: status, type, group.
  for (int r : {0, 1, 2, 3, 5, 6, 7}) {
    EXPECT_FALSE(m->index(r, kColStatus).data(Qt::DecorationRole).isNull()) << r;
    EXPECT_FALSE(m->index(r, kColType).data(Qt::DecorationRole).isNull()) << r;
  }
  EXPECT_FALSE(m->index(4, kColStatus).data(Qt::DecorationRole).isNull()) << "the group image";
  EXPECT_TRUE(m->index(4, kColType).data(Qt::DecorationRole).isNull());
  EXPECT_EQ(m->index(2, kColType).data(Qt::AccessibleTextRole).toString(), "Reminder");
  EXPECT_EQ(m->index(7, kColStatus).data(Qt::AccessibleTextRole).toString(), "Started");

  DayGridView* g = w.grid();
  // All columns from kColRecordId up to kDayColumnCount stay hidden.
  for (int col = kColRecordId; col < kDayColumnCount; ++col) EXPECT_TRUE(g->isColumnHidden(col));
  // Fixed geometry the views keep: 21-pixel rows and a 25-pixel status column.
  EXPECT_EQ(g->rowHeight(0), 21);
  EXPECT_EQ(g->columnWidth(kColStatus), 25);
  EXPECT_FALSE(g->accessibleName().isEmpty());
  EXPECT_EQ(HelpContextOf(g), help::kDayGrid);
}

TEST(DayGridWidget, ClicksAndTheNodeButton) {
  Window w;
  FillADay(w);
  w.Show();
  // Turning kShownNodes on and rebuilding with UpdateDaily collapses the group: 8 rows minus Bread
  // and Milk leaves 6.
  ToggleSetting(w.data.Settings(), SettingField::kShownNodes);
  w.views->UpdateDaily();
  ASSERT_EQ(w.model()->rowCount(), 6) << "the Shop group collapsed";
  // Row 3 is still Gym because the group sits below it; the selection stores the task id, 3.
  w.ClickRow(3);
  EXPECT_EQ(w.window->state().SelectedTaskId, 3) << "Gym";
  // A click in the node column of the group row opens it, giving eight rows again with Bread at
  // row 5.
  w.ClickRow(4, kColNode);
  EXPECT_EQ(w.model()->rowCount(), 8) << "the node button opens the group";
  EXPECT_EQ(w.Name(5), "Bread");
  // Row 6 is now Milk. SelectedTaskId holds its id, 5, and SelectedRealRow holds the grid row, 6,
  // so the two differ.
  w.ClickRow(6);
  EXPECT_EQ(w.window->state().SelectedTaskId, 5) << "Milk";
  EXPECT_EQ(w.window->state().SelectedRealRow, 6);
  w.ClickRow(4, kColNode);
  EXPECT_EQ(w.model()->rowCount(), 6);
  // The keys of the node button.
  w.grid()->setFocus();
  w.ClickRow(4);
  QTest::keyClick(w.grid(), Qt::Key_Right);
  EXPECT_EQ(w.model()->rowCount(), 8);
  QTest::keyClick(w.grid(), Qt::Key_Left);
  EXPECT_EQ(w.model()->rowCount(), 6);
  // A double-click opens the editor on the task.
  QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {},
                     w.grid()->visualRect(w.model()->index(1, kColName)).center());
  // Only the double-click opened the editor; the single clicks above left the count at 0.
  EXPECT_EQ(w.editor.opened, 1);
  EXPECT_EQ(w.editor.opened_on.Title, "Call the bank");
}

// Each case runs on a fresh day with Gym (row 3, id 3) selected and presses one key on the focused
// grid; check then reads the window, data or editor.
TEST(DayGridWidget, EveryCommandHasItsKey) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void(Window&)> check;
  };
  // Adding starts from FillADay's seven table rows, so a new task makes eight. Ctrl+D also ends at
  // eight, because completing Gym adds its next occurrence; Ctrl+M moves Gym's DoDate from kToday
  // to kToday + 2.
  const Case cases[] = {
      {"Ctrl+N adds", Qt::Key_N, Qt::ControlModifier,
       [](Window& w) {
         EXPECT_EQ(w.data.tasks().rows().size(), 8u);
         EXPECT_EQ(w.editor.opened, 1);
       }},
      {"Insert adds", Qt::Key_Insert, Qt::NoModifier,
       [](Window& w) { EXPECT_EQ(w.data.tasks().rows().size(), 8u); }},
      {"Return edits", Qt::Key_Return, Qt::NoModifier,
       [](Window& w) { EXPECT_EQ(w.editor.opened_on.Title, "Gym"); }},
      {"F2 edits", Qt::Key_F2, Qt::NoModifier,
       [](Window& w) { EXPECT_EQ(w.editor.opened_on.Title, "Gym"); }},
      {"Delete removes", Qt::Key_Delete, Qt::NoModifier,
       [](Window& w) { EXPECT_FALSE(w.data.tasks().Find(3)); }},
      {"Ctrl+B starts", Qt::Key_B, Qt::ControlModifier,
       [](Window& w) { EXPECT_EQ(w.Get(3).status, 1); }},
      {"Ctrl+D completes", Qt::Key_D, Qt::ControlModifier,
       [](Window& w) {
         EXPECT_EQ(w.Get(3).status, 2);
         EXPECT_EQ(w.data.tasks().rows().size(), 8u) << "the next occurrence of Gym";
       }},
      {"Ctrl+M moves to the next due date", Qt::Key_M, Qt::ControlModifier,
       [](Window& w) { EXPECT_EQ(w.Get(3).DoDate, kToday + 2); }},
      {"Ctrl+T shows tomorrow", Qt::Key_T, Qt::ControlModifier,
       [](Window& w) { EXPECT_EQ(w.Get(3).ListDate, kToday + 1); }},
      {"Alt+Right is the next day", Qt::Key_Right, Qt::AltModifier,
       [](Window& w) {
         // Alt+Right moves the view date, and the date edit follows with the matching QDate.
         EXPECT_EQ(w.window->state().view_date, kToday + 1);
         EXPECT_EQ(w.views->day_widget()->date_edit()->date(), QDate(2004, 5, 11));
       }},
      {"Alt+Left is the previous day", Qt::Key_Left, Qt::AltModifier,
       [](Window& w) { EXPECT_EQ(w.window->state().view_date, kToday - 1); }},
      {"Ctrl+PgDown is the next day", Qt::Key_PageDown, Qt::ControlModifier,
       [](Window& w) { EXPECT_EQ(w.window->state().view_date, kToday + 1); }},
      {"F6 toggles the view", Qt::Key_F6, Qt::NoModifier,
       [](Window& w) {
         // F6 leaves the day view: the state flag turns false and the stack shows the category
         // widget.
         EXPECT_FALSE(w.window->state().DayViewActive);
         EXPECT_EQ(w.views->stack()->currentWidget(), w.views->category_widget());
       }},
  };
  // A new Window per case, so no key's effect reaches the next case; SCOPED_TRACE names the case
  // in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    FillADay(w);
    w.Show();
    w.ClickRow(3);
    ASSERT_EQ(w.window->state().SelectedTaskId, 3);
    w.grid()->setFocus();
    // Keys are kept as int in the table, so they are cast back to Qt::Key for QTest.
    QTest::keyClick(w.grid(), static_cast<Qt::Key>(c.key), c.modifiers);
    c.check(w);
    // No key may report an error through the messages sink.
    EXPECT_TRUE(w.messages.errors.isEmpty()) << w.messages.errors.join("; ").toStdString();
  }
}

TEST(DayViewWidget, FilterAndDateControls) {
  Window w;
  FillADay(w);
  w.Show();
  DayViewWidget* d = w.views->day_widget();
  // VdbQuery2 is the query whose filter text and SQL the day controls are checked against.
  Query& q = w.data.GetQuery(QueryName::VdbQuery2);
  EXPECT_EQ(d->date_edit()->date(), QDate(2004, 5, 10));
  // The start state: the view date in the date edit, priority 5, and completed tasks shown.
  EXPECT_EQ(d->priority_box()->value(), 5);
  EXPECT_FALSE(d->hide_completed_box()->isChecked());

  // Checking the box filters on status below 2 together with the priority limit. This hides the
  // completed Bins out, leaving 7 rows.
  QTest::mouseClick(d->hide_completed_box(), Qt::LeftButton);
  EXPECT_EQ(q.Filter(), "status < 2 and Priority <= 5");
  EXPECT_TRUE(q.Filtered());
  EXPECT_EQ(w.model()->rowCount(), 7) << "Bins out is hidden";
  // Stepping the priority down to 4 rewrites the filter at once.
  d->priority_box()->stepDown();
  EXPECT_EQ(q.Filter(), "status < 2 and Priority <= 4");
  // Unchecking the box turns the whole filter off, even with the priority still at 4, and all
  // eight rows return.
  QTest::mouseClick(d->hide_completed_box(), Qt::LeftButton);
  EXPECT_FALSE(q.Filtered());
  EXPECT_EQ(w.model()->rowCount(), 8);

  // Next and previous move the view a day at a time: one day forward, then twice back, ending at
  // kToday - 1.
  QTest::mouseClick(d->next_button(), Qt::LeftButton);
  EXPECT_EQ(w.window->state().view_date, kToday + 1);
  EXPECT_EQ(d->date_edit()->date(), QDate(2004, 5, 11));
  QTest::mouseClick(d->previous_button(), Qt::LeftButton);
  QTest::mouseClick(d->previous_button(), Qt::LeftButton);
  EXPECT_EQ(w.window->state().view_date, kToday - 1);
  // Setting the date edit directly also moves the view date, and it rewrites the query's SQL as
  // DayViewSql gives it for that day.
  d->date_edit()->setDate(QDate(2004, 3, 5));
  EXPECT_EQ(w.window->state().view_date, EncodeDate(2004, 3, 5));
  EXPECT_EQ(q.Sql(), DayViewSql(EncodeDate(2004, 3, 5)));
  // When nothing is listed, the grid keeps one row with an empty name.
  EXPECT_EQ(w.model()->rowCount(), 1) << "nothing listed then: one empty row";
  EXPECT_EQ(w.Name(0), "");

  // The report button stays disabled until SetReportOpener supplies what it calls; then one click
  // calls it once.
  EXPECT_FALSE(d->report_button()->isEnabled()) << "no report dialog to open yet";
  int reports = 0;
  w.views->SetReportOpener([&] { ++reports; });
  QTest::mouseClick(d->report_button(), Qt::LeftButton);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(d->report_button()->toolTip(), "Show reports");
  EXPECT_EQ(d->priority_box()->toolTip(), "Filter priorities");
  EXPECT_EQ(d->hide_completed_box()->toolTip(), "Hide/Show completed");
  EXPECT_EQ(HelpContextOf(d->priority_box()), help::kPriorities);
}

TEST(CategoryViewWidget, BarsTreesAndPages) {
  Window w;
  // Seven tasks in seven categories, Cat 1 to Cat 7, plus the Bread sub-task in Cat 1, which gets
  // id 8.
  for (int i = 1; i <= 7; ++i) {
    TaskRecord t = Task("Task " + std::to_string(i), kToday);
    t.Category = "Cat " + std::to_string(i);
    w.Add(t);
  }
  TaskRecord s1 = SubTask("Shop", "Bread", kToday);
  s1.Category = "Cat 1";
  const int32_t bread = w.Add(s1);
  w.Show();
  // Triggering kToggleView switches the stack to the category view.
  w.views->action(ViewCommand::kToggleView)->trigger();
  CategoryViewWidget* c = w.views->category_widget();
  ASSERT_EQ(w.views->stack()->currentWidget(), c);
  EXPECT_EQ(HelpContextOf(c), help::kCategoryView);
  // Seven categories take two pages of the tab bar. The first page shows bars 1 to 5, while bars 6
  // and 7 stay hidden.
  for (int b = 1; b <= kBarCount; ++b) {
    EXPECT_EQ(c->bar_button(b)->isVisible(), b <= 5) << b;
  }
  EXPECT_EQ(c->bar_button(1)->text(), "Cat 1");
  EXPECT_TRUE(c->tab_bar()->isVisible());
  EXPECT_EQ(c->tab_bar()->count(), 2);
  // The first bar's tree is open; in it the Shop group comes first, with Bread under it.
  EXPECT_EQ(c->open_tree(), c->tree(1));
  QTreeWidget* t = c->tree(1);
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(0)->text(0), "Shop");
  EXPECT_EQ(t->topLevelItem(0)->child(0)->text(0), "Bread");

  // A click selects, expanding changes the group's image, a double-click on
  // a task opens the editor.
  t->expandItem(t->topLevelItem(0));
  EXPECT_EQ(w.views->category().Node({1, 0, -1})->image, kTreeGroupExpanded);
  QTreeWidgetItem* item = t->topLevelItem(0)->child(0);
  // A person's double-click starts with a click.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
  // The click selected Bread by its id, and the double-click opened the editor once on it.
  EXPECT_EQ(w.window->state().SelectedTaskId, bread);
  EXPECT_EQ(w.editor.opened, 1);
  EXPECT_EQ(w.editor.opened_on.SubTitle, "Bread");
  t->collapseItem(t->topLevelItem(0));
  EXPECT_EQ(w.views->category().Node({1, 0, -1})->image, kTreeGroupCollapsed);

  // Paging.
  c->tab_bar()->setCurrentIndex(1);
  for (int b = 1; b <= kBarCount; ++b) {
    EXPECT_EQ(c->bar_button(b)->isVisible(), b == 6 || b == 7) << b;
  }
  EXPECT_EQ(c->open_tree(), c->tree(6));
  // Clicking bar 7 opens its tree and hides tree 6, so only one of the two trees is visible.
  QTest::mouseClick(c->bar_button(7), Qt::LeftButton);
  EXPECT_EQ(c->open_tree(), c->tree(7));
  EXPECT_TRUE(c->tree(7)->isVisible());
  EXPECT_FALSE(c->tree(6)->isVisible());
  // Return on a node edits it.
  QTreeWidget* seven = c->tree(7);
  seven->setFocus();
  seven->setCurrentItem(seven->topLevelItem(0));
  // Return on the current item opens the editor a second time, on Task 7.
  QTest::keyClick(seven, Qt::Key_Return);
  EXPECT_EQ(w.editor.opened, 2);
  EXPECT_EQ(w.editor.opened_on.Title, "Task 7");

  // Toggling again returns the stack to the day view.
  w.views->action(ViewCommand::kToggleView)->trigger();
  EXPECT_EQ(w.views->stack()->currentWidget(), w.views->day_widget());
}

TEST(CommandPanel, ButtonsCarryTheirHintsNamesAndHelp) {
  Window w;
  w.Show();
  struct Case {
    ViewCommand command;
    const char* hint;
    int help;
  };
  // Each command's button is checked for its exact tooltip text and help context and for being on
  // the panel; its accessible name and icon need only be set.
  const Case cases[] = {
      {ViewCommand::kAdd, "Add a new task", help::kTaskButtons},
      {ViewCommand::kEdit, "Edit selected task", help::kTaskButtons},
      {ViewCommand::kRemove, "Remove selected task", help::kTaskButtons},
      {ViewCommand::kExpandTree, "Expand or contract tree", help::kContents},
      {ViewCommand::kNodes, "Add or remove nodes from tree", help::kContents},
      {ViewCommand::kAbout, "View program information", help::kContents},
      {ViewCommand::kToggleView, "Toggle between bulk view or day view", help::kToggleView},
      {ViewCommand::kNoteTips, "Shows the note entered in the task area.", help::kContents},
      {ViewCommand::kHints, "Turn Hints on or off", help::kContents},
      {ViewCommand::kNextDueDate, "Move to next due date.", help::kContents},
      {ViewCommand::kShowTomorrow, "Show tomorrow", help::kContents},
  };
  for (const Case& c : cases) {
    QToolButton* b = w.views->button(c.command);
    ASSERT_TRUE(b) << c.hint;
    EXPECT_EQ(b->toolTip(), c.hint);
    EXPECT_FALSE(b->accessibleName().isEmpty()) << c.hint;
    EXPECT_FALSE(b->icon().isNull()) << c.hint;
    EXPECT_TRUE(b->isVisible()) << c.hint;
    EXPECT_EQ(HelpContextOf(b), c.help) << c.hint;
    // Each button shows its own tooltip exactly when the kHints group is shown.
    EXPECT_TRUE(w.tooltips.Shows(b) == w.tooltips.Shown(TooltipGroup::kHints));
  }
  // The task menu's actions in order; the action with empty text sits between the task commands
  // and undo/redo.
  QMenu* menu = w.views->task_menu();
  QStringList captions;
  for (QAction* a : menu->actions()) captions << a->text();
  EXPECT_EQ(captions,
            (QStringList{"Edit", "Started", "Completed", "Open link", "", "Undo", "Redo"}));
}

TEST(CommandPanel, SwitchesShowAndChangeTheSettings) {
  Window w;
  // Two sub-tasks make one Shop group, so when contracted the grid shows the group row alone.
  w.Add(SubTask("Shop", "Bread", kToday));
  w.Add(SubTask("Shop", "Milk", kToday));
  w.Show();
  QToolButton* nodes = w.views->button(ViewCommand::kNodes);
  QToolButton* expand = w.views->button(ViewCommand::kExpandTree);
  QToolButton* tips = w.views->button(ViewCommand::kNoteTips);
  QToolButton* hints = w.views->button(ViewCommand::kHints);
  EXPECT_FALSE(nodes->isChecked());
  EXPECT_FALSE(hints->isChecked());
  // The nodes switch writes shown_nodes to the settings straight away.
  QTest::mouseClick(nodes, Qt::LeftButton);
  EXPECT_TRUE(nodes->isChecked());
  EXPECT_TRUE(ReadSettings(w.data.Settings()).shown_nodes);
  // The expand switch toggles: the first click checks it, and the second contracts the tree to the
  // group row.
  QTest::mouseClick(expand, Qt::LeftButton);
  EXPECT_TRUE(expand->isChecked());
  QTest::mouseClick(expand, Qt::LeftButton);
  EXPECT_EQ(w.model()->rowCount(), 1) << "contracted";
  // The note tips switch decides whether the grid's tooltips show, turning them on and then off
  // again.
  QTest::mouseClick(tips, Qt::LeftButton);
  EXPECT_TRUE(tips->isChecked());
  EXPECT_TRUE(w.tooltips.Shows(w.grid()));
  QTest::mouseClick(tips, Qt::LeftButton);
  EXPECT_FALSE(w.tooltips.Shows(w.grid())) << "the note tips follow their switch";
  // The hints switch is stored as show_hints and lets the buttons' own tooltips show.
  QTest::mouseClick(hints, Qt::LeftButton);
  EXPECT_TRUE(hints->isChecked());
  EXPECT_TRUE(ReadSettings(w.data.Settings()).show_hints);
  EXPECT_TRUE(w.tooltips.Shows(hints));
  EXPECT_TRUE(w.messages.errors.isEmpty());
}

TEST(TaskMenu, OpensOverTheRowItActsOn) {
  Window w;
  FillADay(w);
  // A task with a link, id 8, so Open link has something to open.
  TaskRecord linked = Task("Read the plan", kToday);
  linked.HyperLinked = true;
  linked.Hyperlink = "https://example.org/plan";
  const int32_t id = w.Add(linked);
  w.Show();
  // Row 0 is selected first, so the event below must move the selection to the row under the
  // pointer.
  w.ClickRow(0);
  // Read the plan sits at grid row 4 (row - 3), right after Gym and before the Shop group.
  const int row = 7;  // "Read the plan" sorts before "Shop"
  ASSERT_EQ(w.Name(row - 3), "Read the plan");
  const QPoint at = w.grid()->visualRect(w.model()->index(row - 3, kColName)).center();
  // A mouse context-menu event sent straight to the viewport at that cell's centre, with the
  // matching global position.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.grid()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(w.grid()->viewport(), &event);
  QMenu* menu = w.views->task_menu();
  // The menu must be open right after sendEvent returns, so it is shown without running a blocking
  // loop of its own.
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(w.window->state().SelectedTaskId, id) << "the row under the pointer";
  EXPECT_TRUE(w.views->action(ViewCommand::kOpenLink)->isEnabled());
  // While the menu is open the reminder timer is held at depth 1; hiding the menu brings it back
  // to 0.
  EXPECT_EQ(w.timer.depth(), 1) << "the reminder timer waits while the menu is open";
  // Opening the link records its URL and marks the task started, status 1.
  w.views->action(ViewCommand::kOpenLink)->trigger();
  menu->hide();
  EXPECT_EQ(w.timer.depth(), 0);
  EXPECT_EQ(w.links.urls, QStringList{"https://example.org/plan"});
  EXPECT_EQ(w.Get(id).status, 1);

  // Over a task without a link, Open link is disabled in the menu only.
  w.ClickRow(0);
  // Row 0, Bins out, has no link. Showing the menu over it disables Open link, and hiding the menu
  // enables the action again.
  w.views->ShowTaskMenu(QPoint(10, 10));
  EXPECT_FALSE(w.views->action(ViewCommand::kOpenLink)->isEnabled());
  menu->hide();
  EXPECT_TRUE(w.views->action(ViewCommand::kOpenLink)->isEnabled());

  // The keys open it over the selected row.
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
    // Each key goes to the active window's handle with the grid focused. Both Shift+F10 and the
    // Menu key open the menu and hold the timer.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.grid()->setFocus();
    QTest::keyClick(w.window->windowHandle(), key, modifiers);
    EXPECT_TRUE(menu->isVisible()) << key;
    EXPECT_EQ(w.timer.depth(), 1);
    menu->hide();
  }

  // Anywhere else in the window the menu acts on the task last selected.
  QToolButton* add = w.views->button(ViewCommand::kAdd);
  QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(5, 5),
                              add->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(add, &elsewhere);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  EXPECT_EQ(w.timer.depth(), 0);
}

TEST(Colours, StayReadableOnLightAndDarkPalettes) {
  QPalette light;
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(35, 35, 38));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  // For every palette, row background and overdue flag, the text must reach a contrast ratio of at
  // least 4.5 against what is behind it. That is the row's background or, where NameColors gives
  // none, the palette's Base.
  for (const QPalette& palette : {light, dark}) {
    for (const RowBackground background :
         {RowBackground::kNone, RowBackground::kGroup, RowBackground::kSubTask}) {
      for (const bool overdue : {false, true}) {
        DayRow row;
        row.background = background;
        row.overdue = overdue;
        const NameCellColors c = NameColors(row, palette);
        const QColor behind = c.background.isValid() ? c.background : palette.color(QPalette::Base);
        EXPECT_GE(ContrastRatio(c.text, behind), 4.5)
            << "background " << static_cast<int>(background) << ", overdue " << overdue << ", base "
            << palette.color(QPalette::Base).name().toStdString();
        // Overdue text must stay clearly red, with red above twice the larger of green and blue.
        // For example, (200, 40, 40) passes, since 200 > 80.
        if (overdue) {
          EXPECT_GT(c.text.red(), 2 * std::max(c.text.green(), c.text.blue()));
        }
      }
    }
  }
  // The dark palette reaches the group and sub-task rows too: their tints
  // turn dark, under the palette's own light text.
  for (const RowBackground background : {RowBackground::kGroup, RowBackground::kSubTask}) {
    DayRow row;
    row.background = background;
    const NameCellColors on_dark = NameColors(row, dark);
    EXPECT_LT(on_dark.background.lightness(), 80) << static_cast<int>(background);
    EXPECT_EQ(on_dark.text, dark.color(QPalette::Text));
    const NameCellColors on_light = NameColors(row, light);
    EXPECT_GT(on_light.background.lightness(), 120) << static_cast<int>(background);
    EXPECT_NE(on_dark.background, on_light.background);
  }
  DayRow group;
  group.background = RowBackground::kGroup;
  // On the light palette the group tint is the same yellow that the day grid test reads from the
  // model.
  EXPECT_EQ(NameColors(group, light).background, QColor(255, 255, 0));
}

// Under Xvfb (ctest views_screenshot) the populated views are saved as
// pictures for review; they are not compared with anything.
TEST(Screenshot, PopulatedDayAndCategoryViews) {
  const QString dir = qEnvironmentVariable("PLENARA_SCREENSHOT_DIR");
  // Without the directory the test is skipped, so ordinary runs write no files.
  if (dir.isEmpty()) GTEST_SKIP() << "PLENARA_SCREENSHOT_DIR is not set";
  Window w;
  FillADay(w);
  // Three more tasks four days ahead, each in its own category, so the category view has several
  // bars.
  for (const char* category : {"Home", "Work", "Errands"}) {
    TaskRecord t = Task(std::string("Plan ") + category, kToday + 4);
    t.Category = category;
    w.Add(t);
  }
  // Nodes shown and the tree expanded, then UpdateDaily so the grid is rebuilt with both settings.
  ToggleSetting(w.data.Settings(), SettingField::kShownNodes);
  ToggleSetting(w.data.Settings(), SettingField::kExpandTree);
  w.Show();
  w.views->UpdateDaily();
  w.ClickRow(3);
  QDir().mkpath(dir);
  // Pending layout and paint events run before grab, so the picture shows the views as set up.
  QApplication::processEvents();
  ASSERT_TRUE(w.window->grab().save(dir + QStringLiteral("/day_view.png")));
  w.views->action(ViewCommand::kToggleView)->trigger();
  CategoryViewWidget* c = w.views->category_widget();
  // Opens the bar captioned Default, if any bar carries that caption, then expands its whole tree.
  for (int b = 1; b <= kBarCount; ++b) {
    if (c->bar_button(b)->text() == "Default") QTest::mouseClick(c->bar_button(b), Qt::LeftButton);
  }
  c->open_tree()->expandAll();
  QApplication::processEvents();
  ASSERT_TRUE(w.window->grab().save(dir + QStringLiteral("/category_view.png")));

  // The day view again on a dark palette.
  const QPalette before = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(55, 55, 58));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  // The toggle brings the day view back for the dark picture.
  w.views->action(ViewCommand::kToggleView)->trigger();
  QApplication::processEvents();
  // The save result is kept rather than asserted at once, so the palette is restored before a
  // failing ASSERT returns from the test.
  const bool saved = w.window->grab().save(dir + QStringLiteral("/day_view_dark.png"));
  QApplication::setPalette(before);
  ASSERT_TRUE(saved);
}

}  // namespace
}  // namespace plenara

namespace plenara {
namespace {

// The main window with the views over a database of the real engine.
struct EngineWindow {
  // Unlike Window, nothing is prepared first: db is ready as a member, and the window and views
  // are built over it the same way, with the views handed to the window.
  EngineWindow() {
    window = std::make_unique<MainWindow>(context, [] { return false; });
    auto made = std::make_unique<MainViews>(*window, editor, timer);
    views = made.get();
    window->SetViews(std::move(made));
  }
  // Destroys the window and its views while db, context, editor and timer are still alive.
  ~EngineWindow() { window.reset(); }
  void Show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  DayGridView* grid() const { return views->day_widget()->grid(); }
  // Does not scroll first, so it serves only rows already on screen, such as row 0 in these tests.
  void ClickRow(int row) {
    QAbstractItemModel* model = grid()->model();
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(model->index(row, kColName)).center());
  }
  // Sends one key to the grid widget, cast from int to Qt::Key.
  void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(grid(), static_cast<Qt::Key>(key), modifiers);
  }

  // The engine database behind the shell context and the editor; its location is also what a
  // second session opens below.
  testing::EngineDatabase db;
  FixedClock clock{kToday + 0.4};
  testing::RecordingMessages messages;
  testing::RecordingLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  TooltipGate tooltips;
  HelpBook help;
  ShellContext context{db.data(), clock, messages, links, sound, notifier, tooltips, help};
  NoReminderTimer timer;
  testing::RecordingEditor editor{db.data().Tasks(), timer};
  std::unique_ptr<MainWindow> window;
  MainViews* views = nullptr;
};

// Delete removes the task the grid shows selected, never one selected on
// another day; the message under the views offers the undo, and Ctrl+Z,
// the task menu's "Undo" and Ctrl+Shift+Z undo and redo through the
// database.
TEST(MainWindowOnTheEngine, DeleteOnlyWhatIsShownAndUndoItByKeyMenuAndMessage) {
  EngineWindow w;
  TaskRecord alpha = Task("Alpha", kToday);
  alpha.Note = "kept through the undo";
  // Alpha keeps its note, and stored is a full copy taken before any delete, so each undo must
  // give back the whole record.
  const int32_t id = w.db.Add(alpha);
  // Beta, dated four days back, is a second task in the database.
  w.db.Add(Task("Beta", kToday - 4));
  const TaskRecord stored = *w.db.Find(id);
  w.Show();
  // Undo starts disabled yet is already in the task menu.
  QAction* undo = w.views->action(ViewCommand::kUndo);
  QAction* redo = w.views->action(ViewCommand::kRedo);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(w.views->task_menu()->actions().contains(undo));
  ASSERT_EQ(w.grid()->model()->index(0, kColName).data().toString(), "Alpha");
  w.ClickRow(0);
  ASSERT_EQ(w.window->state().SelectedTaskId, id);

  // Selected, then the view moved to a day that does not list it.
  w.Key(Qt::Key_Left, Qt::AltModifier);
  w.Key(Qt::Key_Delete);
  EXPECT_TRUE(w.db.Find(id)) << "a task not on screen is not deleted";
  EXPECT_FALSE(undo->isEnabled());

  // Back on kToday, Alpha is clicked again before Delete removes it.
  w.Key(Qt::Key_Right, Qt::AltModifier);
  w.ClickRow(0);
  w.Key(Qt::Key_Delete);
  EXPECT_FALSE(w.db.Find(id));
  // The step bar under the views announces the removal with text starting "Task removed — ", and
  // undo turns enabled.
  QLabel* bar = w.views->step_bar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->text().startsWith(QString::fromUtf8("Task removed \u2014 ")))
      << bar->text().toStdString();
  EXPECT_TRUE(undo->isEnabled());

  // Ctrl+Z, then Ctrl+Shift+Z, then the message's link, then the menu.
  w.Key(Qt::Key_Z, Qt::ControlModifier);
  // Ctrl+Z restores a record equal to stored and enables redo.
  EXPECT_EQ(w.db.Find(id), stored);
  EXPECT_TRUE(redo->isEnabled());
  // Ctrl+Shift+Z redoes the delete.
  w.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(w.db.Find(id));
  // Emitting linkActivated with "undo" follows the bar's link, and it undoes like the key.
  emit bar->linkActivated(QStringLiteral("undo"));
  EXPECT_EQ(w.db.Find(id), stored);
  // The actions themselves, as the menu would trigger them: redo removes, undo restores.
  redo->trigger();
  EXPECT_FALSE(w.db.Find(id));
  undo->trigger();
  EXPECT_EQ(w.db.Find(id), stored);
  // After the last undo the grid lists Alpha again at row 0.
  EXPECT_EQ(w.grid()->model()->index(0, kColName).data().toString(), "Alpha")
      << "the view shows the task again";
  EXPECT_TRUE(w.messages.errors.isEmpty()) << w.messages.errors.join("\n").toStdString();
}

// The program lives in the tray for days: a view that shows today moves on
// to the new today at midnight (the day timer) and after a wake from sleep
// (the next activation); a view the user moved to another day stays there.
// Home, the button beside the date and the calendar's button go back to
// today. The clock is the test's.
TEST(MainWindowOnTheEngine, TheDayViewFollowsTodayAcrossMidnightAndWake) {
  struct Case {
    const char* what;
    int user_moves;   // days the user moved the view before the clock moves
    double clock_to;  // the new time, in days after kToday's midnight
    bool activate;    // seen by an activation, not by the day timer
    int view_after;   // the view date after, in days after kToday
  };
  // For example, in "wake three days later" the view is on kToday, the clock moves to kToday +
  // 3.3, and an activation sees it, so the view goes to kToday + 3. A view the user moved keeps
  // its date: moved to kToday - 1, it stays there after midnight.
  const Case cases[] = {
      {"midnight, view on today", 0, 1.00001, false, 1},
      {"wake three days later, view on today", 0, 3.3, true, 3},
      {"midnight, view moved to tomorrow", 1, 1.00001, false, 1},
      {"midnight, view moved back a day", -1, 1.00001, false, -1},
      {"the same day, later", 0, 0.9, false, 0},
      {"wake on a later day, view on another day", 2, 4.5, true, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EngineWindow w;
    // The clock starts just before midnight, at kToday + 0.999, so 1.00001 lands a moment after
    // it.
    w.clock.Set(kToday + 0.999);
    w.db.Add(Task("Every day's", kToday - 10));
    std::vector<TDateTime> new_days;
    // on_new_day records each time the views announce a new day, with the time they pass.
    w.views->on_new_day = [&](TDateTime now) { new_days.push_back(now); };
    w.Show();
    // The day timer runs once the window is shown, firing at least once a minute.
    ASSERT_TRUE(w.views->day_timer()->isActive());
    EXPECT_LE(w.views->day_timer()->interval(), 60000);
    // The user's moves go through the next-day and previous-day actions, user_moves times: forward
    // when positive, back when negative.
    for (int i = 0; i < k.user_moves; ++i) w.views->action(ViewCommand::kNextDay)->trigger();
    for (int i = 0; i > k.user_moves; --i) w.views->action(ViewCommand::kPreviousDay)->trigger();
    w.clock.Set(kToday + k.clock_to);
    // A wake is seen through a WindowActivate event sent to the window; otherwise CheckDay is
    // called directly instead of waiting for the day timer.
    if (k.activate) {
      QEvent activate(QEvent::WindowActivate);
      QApplication::sendEvent(w.window.get(), &activate);
    } else {
      w.views->CheckDay();
    }
    EXPECT_EQ(w.window->state().view_date, kToday + k.view_after);
    EXPECT_EQ(w.views->day_widget()->date_edit()->date(), ToQDate(kToday + k.view_after))
        << "the date picker shows it";
    // A new day is told only when the clock crossed midnight (clock_to of 1 or more), and a second
    // CheckDay on the same day tells it no more.
    EXPECT_EQ(new_days.size(), k.clock_to >= 1 ? 1u : 0u) << "the new day is told once";
    w.views->CheckDay();
    EXPECT_EQ(new_days.size(), k.clock_to >= 1 ? 1u : 0u);
  }
}

TEST(MainWindowOnTheEngine, HomeTheTodayButtonAndTheCalendarGoBackToToday) {
  struct Case {
    const char* what;
    std::function<void(EngineWindow&)> today;
  };
  // Three ways back to today: the Home key, the Today button next to the date edit, and the button
  // in the date edit's calendar.
  const Case cases[] = {
      {"Home", [](EngineWindow& w) { w.Key(Qt::Key_Home); }},
      {"the button beside the date",
       [](EngineWindow& w) {
         // On failure the ASSERT inside the lambda ends only the lambda.
         QToolButton* b = w.views->day_widget()->today_button();
         ASSERT_TRUE(b->isVisible());
         EXPECT_EQ(b->text(), "Today");
         QTest::mouseClick(b, Qt::LeftButton);
       }},
      {"the calendar pop-up",
       [](EngineWindow& w) { w.views->day_widget()->calendar_today_button()->click(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EngineWindow w;
    w.db.Add(Task("Now", kToday));
    w.Show();
    // The view goes two days ahead by Alt+Right, then the clock moves to kToday + 5.5. Today now
    // means kToday + 5, the whole day of the clock, not the day the window opened.
    w.Key(Qt::Key_Right, Qt::AltModifier);
    w.Key(Qt::Key_Right, Qt::AltModifier);
    ASSERT_EQ(w.window->state().view_date, kToday + 2);
    // Two days later still, the program never closed.
    w.clock.Set(kToday + 5.5);
    k.today(w);
    EXPECT_EQ(w.window->state().view_date, kToday + 5);
    EXPECT_EQ(w.views->day_widget()->date_edit()->date(), ToQDate(kToday + 5));
    // The task dated kToday is the first row on that day.
    EXPECT_EQ(w.grid()->model()->index(0, kColName).data().toString(), "Now");
  }
}

// A task another program adds (an import, vdbsql) while the window is open
// appears in the open view by itself: the view looks for changes every
// second.
TEST(MainWindowOnTheEngine, ChangesByAnotherProgramAppearInTheOpenView) {
  EngineWindow w;
  w.db.Add(Task("Mine", kToday));
  w.Show();
  // The change timer runs once the window is shown, at most a second apart, which lets another
  // session's rows appear without any user action.
  EXPECT_TRUE(w.views->change_timer()->isActive());
  EXPECT_LE(w.views->change_timer()->interval(), 1000);
  // Names of all grid rows, read anew at each call.
  const auto names = [&w] {
    QStringList out;
    for (int r = 0; r < w.grid()->model()->rowCount(); ++r) {
      out << w.grid()->model()->index(r, kColName).data().toString();
    }
    return out;
  };
  ASSERT_EQ(names(), QStringList{"Mine"});
  // Another session on the same file, as a second program has.
  {
    namespace vd = vdb::data;
    vd::TVdbDatabase other(nullptr, "OtherProgram");
    other.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
    other.SetLocation(w.db.location());
    other.SetConnected(true);
    vd::TVdbTable table(nullptr, "Import");
    table.SetDatabaseName("OtherProgram");
    table.SetTableName("ToDoEvents.dat");
    table.Open();
    // One new row, with ListDate and DoDate at kToday and the fields from Title through issub
    // filled in.
    table.Insert();
    table.FieldByName("Title").SetAsString("Imported");
    table.FieldByName("SubTitle").SetAsString("Imported");
    table.FieldByName("ListDate").SetAsDateTime(kToday);
    table.FieldByName("DoDate").SetAsDateTime(kToday);
    table.FieldByName("status").SetAsInteger(0);
    table.FieldByName("typedo").SetAsInteger(0);
    table.FieldByName("SortIndex").SetAsInteger(1);
    table.FieldByName("showindailyoption").SetAsInteger(1);
    table.FieldByName("issub").SetAsBoolean(false);
    // Post writes the row. Closing the table and disconnecting end the second session before the
    // view is polled, and the block's end destroys both objects.
    table.Post();
    table.Close();
    other.SetConnected(false);
  }
  // Waits up to 200 times 50 ms, ten seconds in all, and stops as soon as Imported is listed.
  for (int i = 0; i < 200 && !names().contains("Imported"); ++i) QTest::qWait(50);
  // Imported sorts before Mine, so the row was both found and placed in order.
  EXPECT_EQ(names(), (QStringList{"Imported", "Mine"}));
  EXPECT_TRUE(w.messages.errors.isEmpty()) << w.messages.errors.join("\n").toStdString();
}

}  // namespace
}  // namespace plenara
