// The editor window on Qt's offscreen platform: its controls with their
// captions, hints and ranges, and the user's clicks and keys reaching the
// editor: Save, Cancel, closing by Escape, the unit and type boxes, the
// note button and the link's file dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/editor/analog_clock.h"
#include "app/editor/editor_window.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/tooltip_gate.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::Task;

// A Monday, 10 May 2004, so the week tests below count from a Monday: with the due date on it, the
// weekday list shows "Monday".
const TDateTime kToday = EncodeDate(2004, 5, 10);

// Plays nothing, so running the tests makes no sound.
class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

// Reports itself unavailable and turns down every notification, so no test reaches a desktop
// notifier.
class QuietNotifier : public Notifier {
 public:
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

// A complete editor over the in-memory data module. The members are built in declaration order,
// and `context` takes references to the ones above it, so `editor` must stay last.
struct Window {
  Window() { data.Open("ToDo.vdbd"); }
  // Returns the id the table gives the new record; `Edit` and `Get` take that id.
  int32_t Add(const TaskRecord& r) { return data.tasks().Add(r); }
  // Dereferences `Find` without a check, so the id must name a stored record.
  TaskRecord Get(int32_t id) { return *data.tasks().Find(id); }
  // Opens the editor modally on task `id` and runs `user` once it shows.
  void Edit(int32_t id, std::function<void()> user) {
    // The editor loads the table's current record, so the task is made current first. A failed
    // ASSERT returns from `Edit` before the window opens.
    ASSERT_TRUE(data.Tasks().Locate(id));
    bool ran = false;
    // A zero-delay timer fires only once the modal loop inside `OpenModal` is running, so `user`
    // sees the window shown and loaded. The lambda captures `ran` by reference, which holds
    // because `OpenModal` does not return until the window has closed.
    QTimer::singleShot(0, &editor, [&] {
      ran = true;
      user();
      // Whatever the steps left, the window ends here.
      if (editor.isVisible()) editor.reject();
    });
    // Blocks until Save, Cancel, Escape or the final `reject` closes the window.
    editor.OpenModal();
    // False here would mean the window closed before the timer fired, so none of the user's steps
    // were checked.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(editor.isVisible());
  }
  // The item texts of a combo box, in list order, for comparing against a whole `QStringList`.
  QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  // The button texts in the order `buttons()` returns them, which the caption tests take as the
  // order the buttons were added.
  QStringList Captions(QButtonGroup* group) {
    QStringList texts;
    for (QAbstractButton* b : group->buttons()) texts << b->text();
    return texts;
  }

  testing::MemoryDataModule data;
  // Today at 0.4 of a day, which is 9.6 hours, or 09:36. A task switched to Reminder therefore
  // gets hour 9 and minute 36.
  FixedClock clock{kToday + 0.4};
  testing::RecordingMessages messages;
  testing::RecordingLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  TooltipGate tooltips;
  HelpBook help;
  ShellContext context{data, clock, messages, links, sound, notifier, tooltips, help};
  // The view date is only set here; the editor reads it through `state` when it completes a
  // recurring task.
  MainWindowState state{.view_date = kToday};
  EditorWindow editor{context, state};
};

TEST(EditorWindow, ControlsHaveTheirCaptionsHintsAndRanges) {
  Window w;
  EditorWindow& e = w.editor;
  EXPECT_EQ(e.windowTitle(), "Edit");
  EXPECT_EQ(e.note_button()->toolTip(), "Enter a description or notes for the task.");
  EXPECT_EQ(e.name_box()->toolTip(), "Enter a task name.");
  EXPECT_EQ(e.name_box()->maxLength(), 50);
  EXPECT_EQ(e.type_box()->toolTip(), "Select a task type.");
  EXPECT_EQ(w.Items(e.type_box()), QStringList({"Task", "Recurring", "Reminder"}));
  EXPECT_FALSE(e.type_box()->itemIcon(1).isNull());
  EXPECT_EQ(e.sub_task_box()->text(), "S&ub task");
  EXPECT_EQ(e.due_box()->toolTip(), "Select a due date for the task");
  EXPECT_EQ(e.due_box()->displayFormat(), "dd/MM/yyyy");
  EXPECT_EQ(e.link_box()->text(), "&Link");
  EXPECT_EQ(e.every_box()->minimum(), 1);
  EXPECT_EQ(e.every_box()->maximum(), 100);
  EXPECT_EQ(e.unit_box()->toolTip(), "Select an occurrence of the task");
  EXPECT_EQ(w.Items(e.unit_box()), QStringList({"Day", "Week", "Month(Days)"}));
  EXPECT_EQ(e.weekday_box()->toolTip(), "Select a day of the week to perform the task.");
  EXPECT_EQ(w.Items(e.weekday_box()), QStringList({"Sunday", "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"}));
  EXPECT_EQ(e.month_day_box()->toolTip(), "Select a day of the month to perform the task.");
  const QStringList days = w.Items(e.month_day_box());
  // 32 items: "Last day" at index 0, then one item for each day 1 to 31, so an item's index is its
  // day number.
  ASSERT_EQ(days.size(), 32);
  EXPECT_EQ(days[0], "Last day");
  // Days below 10 carry a leading space, so " 1st" and "10th" are the same width.
  EXPECT_EQ(days[1], " 1st day");
  EXPECT_EQ(days[9], " 9th day");
  EXPECT_EQ(days[10], "10th day");
  EXPECT_EQ(days[22], "22nd day");
  EXPECT_EQ(days[23], "23rd day");
  EXPECT_EQ(days[31], "31st day");
  EXPECT_EQ(e.weekends_box()->toolTip(), "Move the task to a weekday if it is due on a weekend.");
  EXPECT_EQ(w.Items(e.weekends_box()),
            QStringList({"Don't Move", "Move to Friday", "Move to Monday"}));
  EXPECT_EQ(e.priority_box()->minimum(), 1);
  EXPECT_EQ(e.priority_box()->maximum(), 5);
  EXPECT_EQ(w.Captions(e.schedule_group()), QStringList({"Complete", "Due"}));
  // The hint sits on the buttons' parent widget, not on the radio buttons themselves.
  EXPECT_EQ(e.schedule_group()->buttons()[0]->parentWidget()->toolTip(),
            "When the task are completed, when must the new task be scheduled.  Based on the "
            "complete date or due date.");
  EXPECT_EQ(e.show_group()->buttons()[0]->text(), "Never");
  EXPECT_EQ(e.show_group()->buttons()[0]->parentWidget()->toolTip(),
            "Select when the task must display, never or set a number of days before the due "
            "date.");
  EXPECT_EQ(e.days_box()->minimum(), 0);
  EXPECT_EQ(e.days_box()->maximum(), 100);
  EXPECT_EQ(e.category_box()->toolTip(),
            "Select a category or enter a new category under which the task will display under "
            "the bulk view.");
  EXPECT_TRUE(e.category_box()->isEditable());
  EXPECT_EQ(w.Captions(e.status_group()), QStringList({"Not started", "Started", "Complete"}));
  EXPECT_EQ(e.cancel_button()->text(), "Cancel");
  EXPECT_EQ(e.save_button()->text(), "Save");
  EXPECT_EQ(e.hour_box()->maximum(), 23);
  EXPECT_EQ(e.hour_box()->toolTip(), "Select an hour");
  EXPECT_EQ(e.minute_box()->maximum(), 59);
  EXPECT_EQ(e.minute_box()->singleStep(), 2);
  EXPECT_EQ(e.minute_box()->toolTip(), "Select a minute");
  EXPECT_EQ(e.reminder_box()->displayFormat(), "dd/MM/yyyy hh:mm");
  EXPECT_EQ(HelpContextOf(&e), help::kEditor);
  EXPECT_EQ(HelpContextOf(e.note_button()), help::kEditorNote);
  EXPECT_EQ(HelpContextOf(e.priority_box()), help::kPriorities);
}

TEST(EditorWindow, ShowsTheTaskAndSavesWhatTheUserChanges) {
  Window w;
  TaskRecord r = Task("Gym", kToday);
  r.Category = "Health";
  const int32_t id = w.Add(r);
  EditorWindow& e = w.editor;
  w.Edit(id, [&] {
    EXPECT_EQ(e.name_box()->text(), "Gym");
    // The name box takes the focus when the window opens.
    EXPECT_EQ(e.focusWidget(), e.name_box());
    EXPECT_EQ(e.category_box()->currentText(), "Health");
    EXPECT_EQ(e.due_box()->date(), QDate(2004, 5, 10));
    EXPECT_TRUE(e.status_group()->button(0)->isChecked());
    EXPECT_FALSE(e.every_box()->isVisible());
    EXPECT_FALSE(e.reminder_panel()->isVisible());
    EXPECT_FALSE(e.note_box()->isVisible());
    EXPECT_FALSE(e.sub_name_box()->isVisible());
    EXPECT_FALSE(e.name_list_button()->isVisible());
    EXPECT_FALSE(e.completed_label()->isVisible());

    // Selecting all first means the typed keys replace "Gym" instead of being added to it.
    e.name_box()->selectAll();
    QTest::keyClicks(e.name_box(), "Gym class");
    // Recurring, weekly: the weekday list comes up on the due date's day.
    e.type_box()->setCurrentIndex(1);
    emit e.type_box()->activated(1);
    EXPECT_TRUE(e.every_box()->isVisible());
    EXPECT_TRUE(e.unit_box()->isVisible());
    EXPECT_FALSE(e.weekday_box()->isVisible());
    // Index 1 is "Week"; the weekday list shows only for this unit.
    e.unit_box()->setCurrentIndex(1);
    emit e.unit_box()->activated(1);
    EXPECT_TRUE(e.weekday_box()->isVisible());
    EXPECT_EQ(e.weekday_box()->currentText(), "Monday");
    // Thursday of the same week.
    e.weekday_box()->setCurrentIndex(4);
    emit e.weekday_box()->activated(4);
    EXPECT_EQ(e.due_box()->date(), QDate(2004, 5, 13));
    e.every_box()->setValue(2);
    e.days_box()->setValue(4);
    // The "days before" radio caption is built from the count, so it changes as soon as the count
    // does.
    EXPECT_EQ(e.show_group()->button(1)->text(), "4 Days before due date");
    e.status_group()->button(1)->click();
    QTest::mouseClick(e.note_button(), Qt::LeftButton);
    EXPECT_TRUE(e.note_box()->isVisible());
    QTest::keyClicks(e.note_box(), "Bring a towel");
    QTest::mouseClick(e.save_button(), Qt::LeftButton);
  });
  const TaskRecord saved = w.Get(id);
  EXPECT_EQ(saved.Title, "Gym class");
  EXPECT_EQ(saved.typedo, 1);
  // `Period` holds the unit index as text: "1" for Week.
  EXPECT_EQ(saved.Period, "1");
  EXPECT_EQ(saved.Occur, 2);
  EXPECT_EQ(saved.Weekstring, 4);
  EXPECT_EQ(saved.DoDate, kToday + 3);
  // `ListDate` is the due date minus the days before: (kToday + 3) − 4 = kToday − 1.
  EXPECT_EQ(saved.ListDate, kToday - 1);
  EXPECT_EQ(saved.status, 1);
  // Choosing Started notes the clock's day, kToday, as the start date.
  EXPECT_EQ(saved.StartDate, kToday);
  EXPECT_EQ(saved.Category, "Health");
  EXPECT_EQ(saved.Note, "Bring a towel");
  EXPECT_TRUE(w.messages.errors.isEmpty()) << w.messages.errors.join("\n").toStdString();
  // Closing the editor after Save switches the task table's filter back on.
  EXPECT_TRUE(w.data.Tasks().Filtered());
}

TEST(EditorWindow, CancelAndEscapeWriteNothing) {
  Window w;
  const int32_t kept = w.Add(Task("New", kToday));
  w.Edit(kept, [&] {
    QTest::keyClicks(w.editor.note_box(), "typed, then cancelled");
    w.editor.priority_box()->setValue(5);
    QTest::mouseClick(w.editor.cancel_button(), Qt::LeftButton);
  });
  // Priority and note are unchanged: Cancel writes nothing back to the record.
  EXPECT_EQ(w.Get(kept).Priority, 1);
  EXPECT_FALSE(w.Get(kept).Note.has_value());
  EXPECT_EQ(w.Get(kept).SortIndex, 1);

  const int32_t cleared = w.Add(Task("New", kToday));
  w.Edit(cleared, [&] {
    // An empty name discards the task only through Save; Escape only closes the window.
    w.editor.name_box()->selectAll();
    QTest::keyClick(w.editor.name_box(), Qt::Key_Backspace);
    QTest::keyClick(&w.editor, Qt::Key_Escape);
  });
  EXPECT_EQ(w.Get(cleared).SortIndex, 1) << "a name cleared, then Escape, keeps the task";
  EXPECT_EQ(w.Get(cleared).Title, "New");
}

// The editor over a database of the real engine.
struct EngineWindow {
  EngineWindow() { state.view_date = kToday; }
  void Edit(int32_t id, std::function<void()> user) {
    ASSERT_TRUE(db.data().Tasks().Locate(id));
    bool ran = false;
    QTimer::singleShot(0, &editor, [&] {
      ran = true;
      user();
      if (editor.isVisible()) editor.reject();
    });
    // `OpenModal` returns true only when the window closed by a save.
    saved = editor.OpenModal();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(editor.isVisible());
  }

  testing::EngineDatabase db;
  FixedClock clock{kToday + 0.4};
  testing::RecordingMessages messages;
  testing::RecordingLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  TooltipGate tooltips;
  HelpBook help;
  ShellContext context{db.data(), clock, messages, links, sound, notifier, tooltips, help};
  MainWindowState state;
  EditorWindow editor{context, state};
  bool saved = false;
};

// Whatever is typed, Cancel, Escape and closing the window leave the stored
// task exactly as it was; Save with the name cleared discards it only when
// the user confirms a question that names it.
TEST(EditorWindow, OnTheEngineOnlyAConfirmedSaveWithoutANameDiscards) {
  // `confirms` is the answer the message recorder gives, `asked` says whether a question must
  // appear, `saved` is the result `OpenModal` must return, and `sort_index` is the value expected
  // after the window closes.
  struct Case {
    const char* what;
    std::function<void(EngineWindow&)> leave;
    bool confirms;
    bool asked;
    bool saved;
    int32_t sort_index;
  };
  const Case cases[] = {
      {"Escape", [](EngineWindow& w) { QTest::keyClick(&w.editor, Qt::Key_Escape); }, true, false,
       false, 1},
      {"Cancel",
       [](EngineWindow& w) { QTest::mouseClick(w.editor.cancel_button(), Qt::LeftButton); }, true,
       false, false, 1},
      {"window closed", [](EngineWindow& w) { w.editor.close(); }, true, false, false, 1},
      {"Save, not confirmed",
       [](EngineWindow& w) {
         // Declining the question leaves the window open, so Escape is what closes it here.
         QTest::mouseClick(w.editor.save_button(), Qt::LeftButton);
         EXPECT_TRUE(w.editor.isVisible()) << "the editor stays open";
         QTest::keyClick(&w.editor, Qt::Key_Escape);
       },
       false, true, false, 1},
      {"Save, confirmed",
       [](EngineWindow& w) { QTest::mouseClick(w.editor.save_button(), Qt::LeftButton); }, true,
       true, true, 0},
  };
  // Each case runs on a fresh database and window, so no case sees another's writes.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EngineWindow w;
    TaskRecord alpha = Task("Alpha", kToday);
    alpha.Note = "keep me";
    const int32_t id = w.db.Add(alpha);
    // A copy of the record taken before any edit; the comparison below allows only `SortIndex` to
    // differ from it.
    const TaskRecord stored = *w.db.Find(id);
    w.messages.confirms = k.confirms;
    w.Edit(id, [&] {
      w.editor.name_box()->selectAll();
      QTest::keyClick(w.editor.name_box(), Qt::Key_Backspace);
      QTest::keyClicks(w.editor.note_box(), " and more");
      w.editor.priority_box()->setValue(4);
      k.leave(w);
    });
    EXPECT_EQ(w.saved, k.saved);
    TaskRecord expected = stored;
    // 1 leaves the task as it was, and 0 is the discard mark a confirmed Save writes.
    expected.SortIndex = k.sort_index;
    EXPECT_EQ(w.db.Find(id), expected) << "nothing but the discard mark is written";
    if (k.asked) {
      ASSERT_EQ(w.messages.questions.size(), 1);
      // The question names the task by its stored name, even though the name box has been emptied.
      EXPECT_TRUE(w.messages.questions[0].contains("\"Alpha\""))
          << w.messages.questions[0].toStdString();
    } else {
      EXPECT_TRUE(w.messages.questions.isEmpty());
    }
    EXPECT_TRUE(w.db.data().Tasks().Filtered());
  }
}

TEST(EditorWindow, SubTaskNameListLinkDialogAndReminderPanel) {
  Window w;
  // The name list is filled from this query's rows, and each row's first value becomes one menu
  // entry.
  w.data.query(QueryName::VdbQuery1).answer = [](const std::string&) {
    return std::vector<testing::Row>{{std::string("Shop & cook")}, {std::string("Tidy")}};
  };
  const int32_t id = w.Add(Task("Bread", kToday));
  EditorWindow& e = w.editor;
  std::vector<std::string> presets;
  // Records each preset the dialog receives and always answers with the same absolute path. Made
  // absolute and normalised, that path stays as it is.
  e.choose_file = [&](const std::string& preset) -> std::optional<std::string> {
    presets.push_back(preset);
    return std::string("/tmp/list.txt");
  };
  w.Edit(id, [&] {
    e.sub_task_box()->click();
    EXPECT_TRUE(e.sub_name_box()->isVisible());
    EXPECT_EQ(e.sub_name_box()->text(), "Bread");
    EXPECT_TRUE(e.name_list_button()->isVisible());
    QMenu* names = e.name_list_button()->menu();
    ASSERT_EQ(names->actions().size(), 2);
    // The menu text doubles "&" so it is not read as a shortcut mark; choosing the entry still
    // puts the single "&" into the name.
    EXPECT_EQ(names->actions()[0]->text(), "Shop && cook");
    names->actions()[0]->trigger();
    EXPECT_EQ(e.name_box()->text(), "Shop & cook");

    e.link_box()->click();
    EXPECT_TRUE(e.link_text_box()->isVisible());
    // The link text is empty and names no existing file, so the dialog gets "" as its preset, as
    // checked at the end of the test.
    QTest::mouseDClick(e.link_text_box(), Qt::LeftButton);
    EXPECT_EQ(e.link_text_box()->text(), "/tmp/list.txt");

    // Switching to Reminder gives a task with no reminder time a time on its due date, then moves
    // the hour and minute to the clock's 09:36.
    e.type_box()->setCurrentIndex(2);
    emit e.type_box()->activated(2);
    EXPECT_TRUE(e.reminder_panel()->isVisible());
    EXPECT_TRUE(e.hour_box()->isEnabled());
    EXPECT_EQ(e.hour_box()->value(), 9);
    EXPECT_EQ(e.minute_box()->value(), 36);
    EXPECT_EQ(e.clock()->hour(), 9);
    // Setting the reminder also moves the due date to the reminder's day.
    e.reminder_box()->setDateTime(QDateTime(QDate(2004, 5, 12), QTime(17, 0)));
    EXPECT_EQ(e.due_box()->date(), QDate(2004, 5, 12));
    // Changing only the minute keeps hour 17, so the reminder becomes 17:30 and the clock hands
    // follow.
    e.minute_box()->setValue(30);
    EXPECT_EQ(e.reminder_box()->dateTime(), QDateTime(QDate(2004, 5, 12), QTime(17, 30)));
    EXPECT_EQ(e.clock()->minute(), 30);
    e.save_button()->click();
  });
  EXPECT_EQ(presets, std::vector<std::string>{""});
  const TaskRecord r = w.Get(id);
  EXPECT_EQ(r.Title, "Shop & cook");
  EXPECT_EQ(r.SubTitle, "Bread");
  EXPECT_EQ(r.issub, true);
  EXPECT_EQ(r.Hyperlink, "/tmp/list.txt");
  EXPECT_EQ(r.typedo, 2);
  // The time of day in milliseconds: (17 × 60 + 30) × 60000 = 63,000,000.
  EXPECT_EQ(r.Reminderdate, CombineDateTime(EncodeDate(2004, 5, 12), (17 * 60 + 30) * 60000));
}

TEST(EditorWindow, AnErrorIsShownAndTheEditorStaysOpen) {
  Window w;
  TaskRecord bad = Task("Odd", kToday);
  // A recurring task whose `Period` is not a number: loading fills every control, then raises the
  // conversion error once.
  bad.typedo = 1;
  bad.Period = "x";
  const int32_t id = w.Add(bad);
  w.Edit(id, [&] {
    // The load error does not close the window; it appears as one message naming the bad text.
    EXPECT_TRUE(w.editor.isVisible());
    ASSERT_EQ(w.messages.errors.size(), 1);
    EXPECT_TRUE(w.messages.errors[0].contains("'x'")) << w.messages.errors[0].toStdString();
    // The next write fails, so Save cancels its edit, shows the error and keeps the window open.
    w.data.tasks().FailNextWrite("The disk is full");
    w.editor.save_button()->click();
    EXPECT_TRUE(w.editor.isVisible());
    ASSERT_EQ(w.messages.errors.size(), 2);
    EXPECT_EQ(w.messages.errors[1], "The disk is full");
  });
  // Nothing was written: the failed save was cancelled and the window was then rejected.
  EXPECT_EQ(w.Get(id).Period, "x");
}

TEST(EditorWindow, HintsFollowTheHintSwitch) {
  Window w;
  // The type box's hint shows while hints are on and stops when the hint group is switched off.
  EXPECT_TRUE(w.tooltips.Shows(w.editor.type_box()));
  w.tooltips.SetShown(TooltipGroup::kHints, false);
  EXPECT_FALSE(w.tooltips.Shows(w.editor.type_box()));
}

}  // namespace
}  // namespace plenara

namespace plenara {
namespace {

// The editor drawn on an X server, kept for review under
// build/.../artifacts (nothing compares the pictures).
TEST(Screenshot, EditorOnARecurringTaskAndAReminder) {
  const QString dir = qEnvironmentVariable("PLENARA_SCREENSHOT_DIR");
  // Without a target directory the test is skipped, so normal runs make no pictures.
  if (dir.isEmpty()) GTEST_SKIP() << "PLENARA_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  Window w;
  TaskRecord weekly = Task("Water the plants", kToday);
  weekly.typedo = 1;
  weekly.Period = "1";
  weekly.Occur = 1;
  weekly.Weekstring = 1;
  weekly.Category = "Home";
  weekly.Note = "The balcony ones twice in summer";
  const int32_t a = w.Add(weekly);
  TaskRecord call = Task("Call the dentist", kToday);
  call.typedo = 2;
  // 0.6 of a day after midnight, which is 14:24 on kToday.
  call.Reminderdate = kToday + 0.6;
  const int32_t b = w.Add(call);
  w.Edit(a, [&] {
    w.editor.note_button()->click();
    // Lets pending layout and paint events run so the grabbed picture shows the opened note.
    QApplication::processEvents();
    EXPECT_TRUE(w.editor.grab().save(dir + QStringLiteral("/editor_recurring.png")));
  });
  w.Edit(b, [&] {
    QApplication::processEvents();
    EXPECT_TRUE(w.editor.grab().save(dir + QStringLiteral("/editor_reminder.png")));
  });
}

// The editor on a 1366 x 768 screen at scale factor 1 and on a 1920 x 1080
// screen at scale factor 2 (960 x 540 for the window), with every panel
// open: it fits, what does not fit scrolls, and Save and Cancel are always
// on the screen.
TEST(EditorWindow, FitsSmallScreensWithSaveAndCancelInReach) {
  // Each rectangle is a screen's free area. The editor must fit within its width and height.
  for (const QRect available : {QRect(0, 0, 1366, 728), QRect(0, 0, 960, 510)}) {
    SCOPED_TRACE(available.height());
    Window w;
    TaskRecord r = Task("Everything", kToday);
    r.typedo = 1;
    r.Period = "2";
    const int32_t id = w.Add(r);
    w.Edit(id, [&] {
      // Type Reminder together with the note opens every panel at once, giving the tallest window.
      w.editor.type_box()->setCurrentIndex(2);
      emit w.editor.type_box()->activated(2);
      QTest::mouseClick(w.editor.note_button(), Qt::LeftButton);
      w.editor.FitTo(available);
      EXPECT_LE(w.editor.width(), available.width());
      EXPECT_LE(w.editor.height(), available.height());
      for (QWidget* button : {static_cast<QWidget*>(w.editor.save_button()),
                              static_cast<QWidget*>(w.editor.cancel_button())}) {
        // The button's rectangle in the window's coordinates; it must lie fully inside the
        // window's own rectangle.
        const QRect at(button->mapTo(&w.editor, QPoint(0, 0)), button->size());
        EXPECT_TRUE(w.editor.rect().contains(at)) << "the button is inside the window";
        EXPECT_TRUE(button->isVisible());
      }
      // Most of the height goes to the scrolling controls, not to the button row.
      EXPECT_GT(w.editor.controls_area()->height(), available.height() / 2)
          << "most of the window is the controls";
    });
  }
}

}  // namespace
}  // namespace plenara
