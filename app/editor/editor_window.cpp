/*
 * Shows one task in a modal dialog and passes every user change to a TaskEditor, which holds the
 * task's state. Each control's signal sends its editor call through Run, which wraps it in Guarded
 * so failures reach the shell's messages. Refresh then rewrites every control from
 * editor_.controls() with signals blocked, so the controls always mirror the editor and the writes
 * never feed back. Open must come first: it activates the editor before showing the window, and
 * OpenModal adds exec(). Save goes through SaveClicked, any other close through done, which closes
 * the editor; FitTo resizes the window after each show and refresh.
 */
#include "app/editor/editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/editor/analog_clock.h"
#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/qt_dates.h"
#include "app/shell/tooltip_gate.h"
#include "app/store/codes.h"

namespace plenara {

namespace {

// The first day a picker can show: "no date" of the task table.
const QDate kNoDate(1899, 12, 30);

// A string_view need not end in a NUL, so its size is passed; the bytes are read as UTF-8.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Back to UTF-8, the form the editor receives.
std::string S(const QString& s) {
  return s.toStdString();
}

QRadioButton* AddRadio(QButtonGroup* group, QLayout* layout, const QString& text, int id) {
  auto* button = new QRadioButton(text);
  group->addButton(button, id);
  layout->addWidget(button);
  return button;
}

// Checks the button `id`, or none for an id without a button.
void CheckOnly(QButtonGroup* group, int id) {
  // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
  // buttons are cleared. An id of -1, or any id without a button, leaves none checked.
  QAbstractButton* chosen = group->button(id);
  group->setExclusive(chosen != nullptr);
  for (QAbstractButton* b : group->buttons()) b->setChecked(b == chosen);
  group->setExclusive(true);
}

void SetText(QLineEdit* box, const std::string& text) {
  const QString t = QString::fromStdString(text);
  // Writing the same text again would still move the cursor and clear the undo history, and
  // Refresh runs after every keystroke in the box.
  if (box->text() != t) box->setText(t);
}

}  // namespace

// The window hints give a title bar with only minimise and close buttons.
EditorWindow::EditorWindow(ShellContext& context, const MainWindowState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      context_(context),
      editor_(context.data, context.clock, state) {
  setObjectName(QStringLiteral("editor"));
  setWindowTitle(QStringLiteral("Edit"));
  setModal(true);
  // LinkDoubleClicked calls this to ask for a file, starting from the preset text; an empty answer
  // from the dialog, which is what cancelling gives, becomes nullopt.
  choose_file = [this](const std::string& preset) -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Link"), Q(preset));
    if (file.isEmpty()) return std::nullopt;
    return S(file);
  };
  // Connect needs every widget Build makes, and the help contexts need note_button_ and priority_,
  // so these calls stay after Build.
  Build();
  Connect();
  context_.tooltips.Register(this, TooltipGroup::kHints);
  SetHelpContext(this, help::kEditor);
  SetHelpContext(note_button_, help::kEditorNote);
  SetHelpContext(priority_, help::kPriorities);
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::Build() {
  // The controls scroll above Save and Cancel when the screen is too small
  // for them all (a laptop, or a large scale factor): the buttons stay in
  // reach.
  auto* outer = new QVBoxLayout(this);
  // With horizontal scrolling off, FitTo instead widens the window by one scroll bar, so the
  // vertical bar never covers the controls.
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("editorControls"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_ = new QWidget;
  auto* top = new QVBoxLayout(body_);
  top->setContentsMargins(0, 0, 0, 0);

  auto* form = new QGridLayout;
  form->setHorizontalSpacing(6);
  form->setVerticalSpacing(4);
  int row = 0;

  note_button_ = new QToolButton;
  note_button_->setObjectName(QStringLiteral("noteButton"));
  note_button_->setText(QStringLiteral("Note"));
  note_button_->setIcon(icons_.Command(CommandIcon::kNoteTips));
  note_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  note_button_->setCheckable(true);
  note_button_->setToolTip(QStringLiteral("Enter a description or notes for the task."));
  note_button_->setAccessibleName(QStringLiteral("Note"));
  // The Note button spans both columns; row++ in each addWidget moves the grid down one row per
  // control pair.
  form->addWidget(note_button_, row++, 0, 1, 2, Qt::AlignLeft);

  auto* name_label = new QLabel(QStringLiteral("&Task"));
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("name"));
  name_->setMaxLength(kNameLength);
  name_->setToolTip(QStringLiteral("Enter a task name."));
  // The & in the label gives the Alt+T shortcut, and the buddy sends that focus to the name box.
  name_label->setBuddy(name_);
  name_list_button_ = new QToolButton;
  name_list_button_->setObjectName(QStringLiteral("nameList"));
  name_list_button_->setArrowType(Qt::DownArrow);
  name_list_button_->setPopupMode(QToolButton::InstantPopup);
  // Refresh fills the menu with names; InstantPopup opens it on any click of the arrow.
  name_list_button_->setMenu(new QMenu(name_list_button_));
  name_list_button_->setAccessibleName(QStringLiteral("Names of open tasks"));
  auto* name_row = new QHBoxLayout;
  name_row->setSpacing(0);
  name_row->addWidget(name_, 1);
  name_row->addWidget(name_list_button_);
  form->addWidget(name_label, row, 0);
  form->addLayout(name_row, row++, 1);

  auto* type_label = new QLabel(QStringLiteral("T&ype"));
  type_ = new QComboBox;
  type_->setObjectName(QStringLiteral("type"));
  type_->setToolTip(QStringLiteral("Select a task type."));
  for (int i = 0; i < static_cast<int>(kTaskTypeCaptions.size()); ++i) {
    // The combo's index is the type code given to SetType, so the items follow the order of
    // kTaskTypeCaptions.
    type_->addItem(icons_.Day(3 + i), Q(kTaskTypeCaptions[i]));
  }
  type_label->setBuddy(type_);
  form->addWidget(type_label, row, 0);
  form->addWidget(type_, row++, 1);

  sub_task_ = new QCheckBox(QStringLiteral("S&ub task"));
  sub_task_->setObjectName(QStringLiteral("subTask"));
  sub_name_ = new QLineEdit;
  sub_name_->setObjectName(QStringLiteral("subName"));
  sub_name_->setMaxLength(kNameLength);
  sub_name_->setAccessibleName(QStringLiteral("Sub-task name"));
  form->addWidget(sub_task_, row, 0);
  form->addWidget(sub_name_, row++, 1);

  auto* due_label = new QLabel(QStringLiteral("&Due date:"));
  due_ = new QDateEdit;
  due_->setObjectName(QStringLiteral("dueDate"));
  due_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  due_->setCalendarPopup(true);
  due_->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
  due_->setToolTip(QStringLiteral("Select a due date for the task"));
  due_label->setBuddy(due_);
  form->addWidget(due_label, row, 0);
  form->addWidget(due_, row++, 1, Qt::AlignLeft);

  link_ = new QCheckBox(QStringLiteral("&Link"));
  link_->setObjectName(QStringLiteral("link"));
  link_text_ = new QLineEdit;
  link_text_->setObjectName(QStringLiteral("linkText"));
  link_text_->setMaxLength(kLinkLength);
  link_text_->setAccessibleName(QStringLiteral("Link to a file or web address"));
  link_text_->setPlaceholderText(QStringLiteral("A web address, or double-click to pick a file"));
  // The filter lets eventFilter take double-clicks on this box.
  link_text_->installEventFilter(this);
  form->addWidget(link_, row, 0);
  form->addWidget(link_text_, row++, 1);

  // The recurring task's rules.
  every_label_ = new QLabel(QStringLiteral("E&very"));
  every_ = new QSpinBox;
  every_->setObjectName(QStringLiteral("every"));
  // Each Refresh replaces the maximum with the editor's every_max.
  every_->setRange(kEveryMin, kEveryMax);
  every_label_->setBuddy(every_);
  unit_ = new QComboBox;
  unit_->setObjectName(QStringLiteral("unit"));
  unit_->setToolTip(QStringLiteral("Select an occurrence of the task"));
  for (const std::string_view caption : kRepeatUnitCaptions) unit_->addItem(Q(caption));
  unit_->setAccessibleName(QStringLiteral("Unit"));
  auto* every_row = new QHBoxLayout;
  every_row->addWidget(every_);
  every_row->addWidget(unit_, 1);
  form->addWidget(every_label_, row, 0);
  form->addLayout(every_row, row++, 1);

  on_label_ = new QLabel(QStringLiteral("on"));
  weekday_ = new QComboBox;
  weekday_->setObjectName(QStringLiteral("weekday"));
  weekday_->setToolTip(QStringLiteral("Select a day of the week to perform the task."));
  for (const std::string_view day : kWeekdayItems) weekday_->addItem(Q(day));
  on_label_->setBuddy(weekday_);
  form->addWidget(on_label_, row, 0);
  form->addWidget(weekday_, row++, 1);

  on_the_label_ = new QLabel(QStringLiteral("on the"));
  month_day_ = new QComboBox;
  month_day_->setObjectName(QStringLiteral("monthDay"));
  month_day_->setToolTip(QStringLiteral("Select a day of the month to perform the task."));
  for (const std::string_view day : kMonthDayItems) month_day_->addItem(Q(day));
  on_the_label_->setBuddy(month_day_);
  form->addWidget(on_the_label_, row, 0);
  form->addWidget(month_day_, row++, 1);

  end_label_ = new QLabel(QStringLiteral("E&nd Date:"));
  end_ = new QDateEdit;
  end_->setObjectName(QStringLiteral("endDate"));
  end_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  end_->setCalendarPopup(true);
  end_->setDateRange(kNoDate, QDate(9999, 12, 31));
  // The range starts at kNoDate, and that minimum shows "None" instead of a date.
  end_->setSpecialValueText(QStringLiteral("None"));
  end_label_->setBuddy(end_);
  // The end date is cleared with one click (it has no other way back to
  // "None" than the first day of the calendar).
  end_clear_ = new QToolButton;
  end_clear_->setObjectName(QStringLiteral("clearEndDate"));
  end_clear_->setText(QStringLiteral("No end"));
  end_clear_->setToolTip(QStringLiteral("The task repeats without an end date"));
  auto* end_row = new QHBoxLayout;
  end_row->setContentsMargins(0, 0, 0, 0);
  end_row->addWidget(end_);
  end_row->addWidget(end_clear_);
  end_row->addStretch();
  form->addWidget(end_label_, row, 0);
  form->addLayout(end_row, row++, 1);

  weekends_label_ = new QLabel(QStringLiteral("&Weekends:"));
  weekends_ = new QComboBox;
  weekends_->setObjectName(QStringLiteral("weekends"));
  weekends_->setToolTip(QStringLiteral("Move the task to a weekday if it is due on a weekend."));
  for (const std::string_view rule : kWeekendRuleCaptions) weekends_->addItem(Q(rule));
  weekends_label_->setBuddy(weekends_);
  form->addWidget(weekends_label_, row, 0);
  form->addWidget(weekends_, row++, 1);

  completed_ = new QLabel;
  completed_->setObjectName(QStringLiteral("dateCompleted"));
  // The completion label spans both columns; its text and visibility come from the editor.
  form->addWidget(completed_, row++, 0, 1, 2);

  auto* priority_label = new QLabel(QStringLiteral("&Priority:"));
  priority_ = new QSpinBox;
  priority_->setObjectName(QStringLiteral("priority"));
  priority_->setRange(kPriorityMin, kPriorityMax);
  priority_label->setBuddy(priority_);
  form->addWidget(priority_label, row, 0);
  form->addWidget(priority_, row++, 1, Qt::AlignLeft);
  top->addLayout(form);

  auto* schedule_box = new QGroupBox(QStringLiteral("Scheduling based on "));
  schedule_box->setObjectName(QStringLiteral("schedule"));
  schedule_box->setToolTip(
      QStringLiteral("When the task are completed, when must the new task be scheduled.  Based "
                     "on the complete date or due date."));
  auto* schedule_layout = new QHBoxLayout(schedule_box);
  schedule_ = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(kScheduleBaseCaptions.size()); ++i) {
    // Radio ids are indexes into kScheduleBaseCaptions and reach SetSchedule through idClicked.
    AddRadio(schedule_, schedule_layout, Q(kScheduleBaseCaptions[i]), i);
  }
  top->addWidget(schedule_box);

  auto* show_box = new QGroupBox(QStringLiteral("Show:"));
  show_box->setObjectName(QStringLiteral("show"));
  show_box->setToolTip(
      QStringLiteral("Select when the task must display, never or set a number of days before "
                     "the due date."));
  auto* show_layout = new QHBoxLayout(show_box);
  show_ = new QButtonGroup(this);
  AddRadio(show_, show_layout, Q(kShowNeverItem), 0);
  // This radio's text is left empty here and set by each Refresh from ShowDaysItem.
  show_days_ = AddRadio(show_, show_layout, QString(), 1);
  days_ = new QSpinBox;
  days_->setObjectName(QStringLiteral("daysBefore"));
  days_->setRange(kDaysMin, kDaysMax);
  days_->setAccessibleName(QStringLiteral("Days before due date"));
  show_layout->addWidget(days_);
  top->addWidget(show_box);

  auto* category_row = new QHBoxLayout;
  auto* category_label = new QLabel(QStringLiteral("&Category:"));
  category_ = new QComboBox;
  category_->setObjectName(QStringLiteral("category"));
  category_->setEditable(true);
  // Typed text is never added to the list; the list comes from the editor's categories on each
  // Refresh.
  category_->setInsertPolicy(QComboBox::NoInsert);
  category_->lineEdit()->setMaxLength(kCategoryLength);
  category_->setToolTip(
      QStringLiteral("Select a category or enter a new category under which the task will "
                     "display under the bulk view."));
  category_label->setBuddy(category_);
  category_row->addWidget(category_label);
  category_row->addWidget(category_, 1);
  top->addLayout(category_row);

  auto* status_box = new QGroupBox(QStringLiteral("Status"));
  status_box->setObjectName(QStringLiteral("status"));
  status_box->setToolTip(QStringLiteral("Choose or set the status of  \nthe task."));
  auto* status_layout = new QHBoxLayout(status_box);
  status_ = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(kTaskStatusCaptions.size()); ++i) {
    // Ids are indexes into kTaskStatusCaptions, passed to SetStatus on a click.
    AddRadio(status_, status_layout, Q(kTaskStatusCaptions[i]), i);
  }
  top->addWidget(status_box);

  // The reminder's time.
  reminder_panel_ = new QGroupBox(QStringLiteral("Reminder"));
  reminder_panel_->setObjectName(QStringLiteral("reminderPanel"));
  auto* reminder_layout = new QHBoxLayout(reminder_panel_);
  // The clock only mirrors the time; Refresh gives it the editor's hour and minute.
  clock_ = new AnalogClock;
  reminder_layout->addWidget(clock_);
  auto* time_layout = new QGridLayout;
  hour_ = new QSpinBox;
  hour_->setObjectName(QStringLiteral("hour"));
  hour_->setRange(0, 23);
  hour_->setToolTip(QStringLiteral("Select an hour"));
  hour_->setAccessibleName(QStringLiteral("Hour"));
  minute_ = new QSpinBox;
  minute_->setObjectName(QStringLiteral("minute"));
  minute_->setRange(0, 59);
  // The arrows step by kMinuteStep, while typing can still give any minute from 0 to 59.
  minute_->setSingleStep(kMinuteStep);
  minute_->setToolTip(QStringLiteral("Select a minute"));
  minute_->setAccessibleName(QStringLiteral("Minute"));
  reminder_ = new QDateTimeEdit;
  reminder_->setObjectName(QStringLiteral("reminderDateTime"));
  reminder_->setDisplayFormat(QStringLiteral("dd/MM/yyyy hh:mm"));
  reminder_->setCalendarPopup(true);
  reminder_->setDateTimeRange(QDateTime(kNoDate, QTime(0, 0)),
                              QDateTime(QDate(9999, 12, 31), QTime(23, 59)));
  // The lowest date and time stands for no reminder and shows "Not set".
  reminder_->setSpecialValueText(QStringLiteral("Not set"));
  reminder_->setAccessibleName(QStringLiteral("Reminder date and time"));
  time_layout->addWidget(new QLabel(QStringLiteral("Hour")), 0, 0);
  time_layout->addWidget(hour_, 0, 1);
  time_layout->addWidget(new QLabel(QStringLiteral("Minute")), 1, 0);
  time_layout->addWidget(minute_, 1, 1);
  time_layout->addWidget(reminder_, 2, 0, 1, 2);
  reminder_layout->addLayout(time_layout, 1);
  top->addWidget(reminder_panel_);

  note_ = new QPlainTextEdit;
  note_->setObjectName(QStringLiteral("note"));
  note_->setAccessibleName(QStringLiteral("Note"));
  note_->setPlaceholderText(QStringLiteral("Enter a description or notes for the task."));
  // Tab moves focus on instead of inserting a tab character.
  note_->setTabChangesFocus(true);
  note_->setMinimumHeight(110);
  top->addWidget(note_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("cancel"));
  // Enter does not press Cancel; Save, the default button, takes it.
  cancel_->setAutoDefault(false);
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setObjectName(QStringLiteral("save"));
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  // The body is handed to the scroll area once it is fully laid out; widgetResizable lets it
  // follow the area's width.
  scroll_->setWidget(body_);
  outer->addWidget(scroll_, 1);
  outer->addLayout(buttons);
}

// For example, a body of 420 × 900 on a free area 768 high is bounded to 728 in height, and the
// scroll area scrolls the rest.
void EditorWindow::FitTo(const QRect& available) {
  // The size the controls ask for, and no more than the screen has (less
  // a title bar); the window is not resized by hand.
  const QMargins margins = layout()->contentsMargins();
  // The button row is as tall as its taller button.
  const int bar = qMax(cancel_->sizeHint().height(), save_->sizeHint().height());
  const QSize body = body_->sizeHint();
  const int scroll_bar = scroll_->verticalScrollBar()->sizeHint().width();
  QSize want(body.width() + margins.left() + margins.right() + scroll_bar,
             body.height() + bar + layout()->spacing() + margins.top() + margins.bottom());
  const int kTitleBar = 40;
  want = want.boundedTo(QSize(available.width(), available.height() - kTitleBar));
  // A fixed size stops resizing by hand; each call replaces the size set before.
  setFixedSize(want);
}

void EditorWindow::Connect() {
  // Each lambda holds e by reference to editor_, which lives as long as the window and its
  // connections.
  TaskEditor& e = editor_;
  connect(note_button_, &QToolButton::clicked, this, [this, &e] { Run([&] { e.ToggleNote(); }); });
  connect(name_, &QLineEdit::textEdited, this,
          [this, &e](const QString& t) { Run([&] { e.SetName(S(t)); }); });
  connect(name_list_button_->menu(), &QMenu::triggered, this,
          [this, &e](QAction* chosen) { Run([&] { e.SetName(S(chosen->data().toString())); }); });
  // activated fires only on a user's choice, not on the setCurrentIndex calls in Refresh.
  connect(type_, &QComboBox::activated, this, [this, &e](int i) { Run([&] { e.SetType(i); }); });
  connect(sub_task_, &QCheckBox::clicked, this,
          [this, &e](bool on) { Run([&] { e.SetSubTask(on); }); });
  connect(sub_name_, &QLineEdit::textEdited, this,
          [this, &e](const QString& t) { Run([&] { e.SetSubName(S(t)); }); });
  connect(due_, &QDateEdit::dateChanged, this, [this, &e](QDate date) {
    TDateTime d = 0;
    // A date that FromQDate cannot convert is not passed on.
    if (FromQDate(date, d)) Run([&] { e.SetDueDate(d); });
  });
  connect(link_, &QCheckBox::clicked, this, [this, &e](bool on) { Run([&] { e.SetLink(on); }); });
  connect(link_text_, &QLineEdit::textEdited, this,
          [this, &e](const QString& t) { Run([&] { e.SetLinkText(S(t)); }); });
  connect(every_, &QSpinBox::valueChanged, this,
          [this, &e](int n) { Run([&] { e.SetEvery(n); }); });
  connect(unit_, &QComboBox::activated, this, [this, &e](int i) { Run([&] { e.SetUnit(i); }); });
  connect(weekday_, &QComboBox::activated, this,
          [this, &e](int i) { Run([&] { e.ChooseWeekday(i); }); });
  connect(month_day_, &QComboBox::activated, this,
          [this, &e](int i) { Run([&] { e.ChooseMonthDay(i); }); });
  connect(end_, &QDateEdit::dateChanged, this, [this, &e](QDate date) {
    TDateTime d = 0;
    // The special first date, and any date that cannot be converted, become 0, the editor's "no
    // end date".
    if (date == kNoDate || !FromQDate(date, d)) d = 0;
    Run([&] { e.SetEndDate(d); });
  });
  // Setting the date emits dateChanged, which runs the handler above with kNoDate and so clears
  // the end date.
  connect(end_clear_, &QToolButton::clicked, this, [this] { end_->setDate(kNoDate); });
  connect(weekends_, &QComboBox::activated, this,
          [this, &e](int i) { Run([&] { e.SetWeekends(i); }); });
  connect(priority_, &QSpinBox::valueChanged, this,
          [this, &e](int n) { Run([&] { e.SetPriority(n); }); });
  connect(schedule_, &QButtonGroup::idClicked, this,
          [this, &e](int i) { Run([&] { e.SetSchedule(i); }); });
  connect(show_, &QButtonGroup::idClicked, this, [this, &e](int i) { Run([&] { e.SetShow(i); }); });
  connect(days_, &QSpinBox::valueChanged, this,
          [this, &e](int n) { Run([&] { e.SetDaysBefore(n); }); });
  // editTextChanged fires both for typing and for picking a list item, so both reach SetCategory.
  connect(category_, &QComboBox::editTextChanged, this,
          [this, &e](const QString& t) { Run([&] { e.SetCategory(S(t)); }); });
  connect(status_, &QButtonGroup::idClicked, this,
          [this, &e](int i) { Run([&] { e.SetStatus(i); }); });
  // The whole note text is sent on each change.
  connect(note_, &QPlainTextEdit::textChanged, this,
          [this, &e] { Run([&] { e.SetNote(S(note_->toPlainText())); }); });
  connect(reminder_, &QDateTimeEdit::dateTimeChanged, this, [this, &e](const QDateTime& when) {
    TDateTime t = 0;
    // Moving the box to "Not set" sends nothing, so the editor keeps its reminder.
    if (when.date() == kNoDate || !FromQDateTime(when, t)) return;
    Run([&] { e.SetReminder(t); });
  });
  connect(hour_, &QSpinBox::valueChanged, this, [this, &e](int h) { Run([&] { e.SetHour(h); }); });
  connect(minute_, &QSpinBox::valueChanged, this,
          [this, &e](int m) { Run([&] { e.SetMinute(m); }); });
  // Save goes to SaveClicked; Cancel goes through reject to done.
  connect(save_, &QPushButton::clicked, this, &EditorWindow::SaveClicked);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
  // The double-click is consumed, so the line edit does not also select a word.
  if (watched == link_text_ && event->type() == QEvent::MouseButtonDblClick) {
    Run([&] { editor_.LinkDoubleClicked(choose_file); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void EditorWindow::Run(const std::function<void()>& work) {
  // While Refresh writes the controls, no handler reaches the editor, even for a signal the
  // blockers in Refresh do not cover.
  if (refreshing_) return;
  Guarded(context_.messages, work);
  // Refresh runs even after a failure, so the controls return to what the editor holds.
  Refresh();
}

void EditorWindow::Refresh() {
  refreshing_ = true;
  const EditorControls& c = editor_.controls();
  const TaskEditor& e = editor_;
  // Each QSignalBlocker restores its object's signals only when this vector is destroyed at the
  // end of the method, after FitTo.
  std::vector<std::unique_ptr<QSignalBlocker>> blocks;
  for (QObject* o : std::initializer_list<QObject*>{
           name_,      type_,     sub_task_, sub_name_, due_,       link_,
           link_text_, every_,    unit_,     weekday_,  month_day_, end_,
           weekends_,  priority_, schedule_, show_,     days_,      category_,
           status_,    note_,     reminder_, hour_,     minute_,    note_button_}) {
    blocks.push_back(std::make_unique<QSignalBlocker>(o));
  }

  note_button_->setChecked(c.note_visible);
  SetText(name_, c.name);
  QMenu* names = name_list_button_->menu();
  names->clear();
  for (const std::string& n : c.name_list) {
    // A name is shown as it is: "&" marks no shortcut.
    QString shown = QString::fromStdString(n);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    names->addAction(shown)->setData(QString::fromStdString(n));
  }
  name_list_button_->setVisible(e.name_list_button_visible());
  // With no names the arrow still shows but is disabled.
  name_list_button_->setEnabled(!c.name_list.empty());
  type_->setCurrentIndex(c.type);
  sub_task_->setChecked(c.sub_task);
  SetText(sub_name_, c.sub_name);
  sub_name_->setVisible(e.sub_name_visible());
  due_->setDate(ToQDate(c.due_date));
  link_->setChecked(c.link);
  SetText(link_text_, c.link_text);
  link_text_->setVisible(e.link_text_visible());

  const bool recurring = e.recurring_visible();
  for (QWidget* w : std::initializer_list<QWidget*>{every_label_, every_, unit_, end_label_, end_,
                                                    end_clear_, weekends_label_, weekends_}) {
    w->setVisible(recurring);
  }
  // The maximum is set before the value, so a value above the old maximum is not clamped.
  every_->setMaximum(c.every_max);
  every_->setValue(c.every);
  unit_->setCurrentIndex(c.unit);
  on_label_->setVisible(e.weekday_visible());
  weekday_->setVisible(e.weekday_visible());
  weekday_->setCurrentIndex(c.weekday);
  on_the_label_->setVisible(e.month_day_visible());
  month_day_->setVisible(e.month_day_visible());
  // An index below zero shows no item; the editor's month text then fills the placeholder.
  month_day_->setCurrentIndex(e.MonthDayIndex());
  if (e.MonthDayIndex() < 0) month_day_->setPlaceholderText(QString::fromStdString(c.month_text));
  // An end date of 0 shows as kNoDate, the "None" value.
  end_->setDate(c.end_date == 0 ? kNoDate : ToQDate(c.end_date));
  weekends_->setCurrentIndex(c.weekends);

  completed_->setVisible(c.completed_label_visible);
  completed_->setText(QString::fromStdString(c.completed_label));
  priority_->setValue(c.priority);
  CheckOnly(schedule_, c.schedule);
  show_days_->setText(QString::fromStdString(e.ShowDaysItem()));
  CheckOnly(show_, c.show);
  days_->setMaximum(c.days_max);
  days_->setValue(c.days_before);

  // The list is rebuilt only when its items differ, because clear() would also wipe the text being
  // typed.
  if (category_->count() != static_cast<int>(c.categories.size()) || [&] {
        for (int i = 0; i < category_->count(); ++i) {
          if (S(category_->itemText(i)) != c.categories[static_cast<size_t>(i)]) return true;
        }
        return false;
      }()) {
    category_->clear();
    for (const std::string& name : c.categories) category_->addItem(QString::fromStdString(name));
  }
  // Set only when it differs, so typing in the box is not interrupted.
  if (S(category_->currentText()) != c.category) {
    category_->setEditText(QString::fromStdString(c.category));
  }
  CheckOnly(status_, c.status);

  note_->setVisible(c.note_visible);
  // Rewritten only when it differs, because setPlainText would reset the cursor and undo history
  // on every keystroke.
  if (S(note_->toPlainText()) != c.note) note_->setPlainText(QString::fromStdString(c.note));

  reminder_panel_->setVisible(e.reminder_visible());
  hour_->setEnabled(c.time_boxes_enabled);
  minute_->setEnabled(c.time_boxes_enabled);
  hour_->setValue(c.hour);
  minute_->setValue(c.minute);
  clock_->SetTime(c.hour, c.minute);
  // No reminder shows the minimum, the "Not set" value.
  reminder_->setDateTime(c.reminder ? ToQDateTime(*c.reminder) : reminder_->minimumDateTime());
  // refreshing_ is cleared before FitTo, while the signal blockers are still in place.
  refreshing_ = false;
  // Controls shown or hidden change the size the window needs.
  if (isVisible() && screen()) FitTo(screen()->availableGeometry());
}

// Goes straight to the editor, without Guarded or Refresh; the controls show the new status only
// at the next Refresh.
void EditorWindow::SetStatus(int32_t status) {
  editor_.SetStatus(status);
}

void EditorWindow::Open() {
  // Guarded's result tells whether Activate ran without error.
  const bool activated = Guarded(context_.messages, [this] { editor_.Activate(); });
  // A failed Activate with a task still loaded opens the window anyway.
  if (!activated && !editor_.loaded()) {
    // Nothing to edit: the close steps still leave the table as promised.
    Guarded(context_.messages, [this] { editor_.Close(); });
    return;
  }
  Refresh();
  show();
  name_->setFocus();
  name_->selectAll();
}

bool EditorWindow::OpenModal() {
  Open();
  // Open leaves the window hidden when there was nothing to edit, and then exec() is never
  // entered.
  if (!isVisible()) return false;
  return exec() == QDialog::Accepted;
}

void EditorWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the desktop the main window is on, and whole on it.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  FitTo(screen->availableGeometry());
  // It is centred first; a window larger than the free area is then pushed down or right so its
  // top-left corner, with the title bar, stays on screen.
  move(screen->availableGeometry().center() - rect().center());
  const QRect free = screen->availableGeometry();
  if (y() < free.top()) move(x(), free.top());
  if (x() < free.left()) move(free.left(), y());
}

void EditorWindow::SaveClicked() {
  // A task saved without a name is discarded; the user says so first.
  if (name_->text().isEmpty() &&
      !context_.messages.Confirm(
          QStringLiteral("Discard the task \"%1\"? It will no longer be listed anywhere.")
              .arg(QString::fromStdString(editor_.stored_name())))) {
    name_->setFocus();
    return;
  }
  if (Guarded(context_.messages, [this] { editor_.Save(); })) {
    // The base done is called directly, so after a save this class's done, and its
    // editor_.Close(), are skipped.
    QDialog::done(QDialog::Accepted);
    return;
  }
  // A failed save keeps the dialog open, with the controls reset from the editor.
  Refresh();
}

void EditorWindow::done(int result) {
  // Reached through reject (Cancel, Escape or the close button) and accept; an editor already
  // closed is not closed again.
  if (!editor_.closed()) Guarded(context_.messages, [this] { editor_.Close(); });
  // Refresh after Close, so the controls match the closed editor.
  Refresh();
  QDialog::done(result);
}

}  // namespace plenara
