/*
 * Builds the reporting dialog: date range, date column, priority, status and group controls that
 * feed a report model, and buttons that run the report into a preview. Each control's signal
 * writes its choice into model_; the choices that can change other controls then call Refresh.
 * Refresh copies the model's selection and its enabled and visible states back into the widgets
 * with their signals blocked, so this copying does not write back into the model. RunReport builds
 * a BandedReport from the records the model selects and shows it modally in a ReportPreview.
 */
#include "app/reports/report_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>

#include "app/reports/banded_report.h"
#include "app/reports/report_preview.h"
#include "app/reports/report_statement.h"
#include "app/reports/todo_report.h"
#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/qt_dates.h"

namespace plenara {

namespace {

// Uses the view's length, so the view need not end in a null character.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Button ids are first_id plus the caption's index, filled row by row across `columns` columns:
// the fifth of five captions in two columns sits at row 2, column 0.
template <size_t N>
QGroupBox* RadioBox(const QString& title, const std::array<std::string_view, N>& captions,
                    int first_id, QButtonGroup* group, int columns) {
  auto* box = new QGroupBox(title);
  auto* grid = new QGridLayout(box);
  for (size_t i = 0; i < N; ++i) {
    auto* radio = new QRadioButton(Q(captions[i]));
    group->addButton(radio, first_id + static_cast<int>(i));
    grid->addWidget(radio, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  return box;
}

QDateEdit* DatePicker(const QString& name) {
  auto* picker = new QDateEdit;
  picker->setObjectName(name);
  picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  picker->setCalendarPopup(true);
  // The range runs from year 1 to 9999, so the picker does not confine the dates the model hands
  // it to a narrower span.
  picker->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
  return picker;
}

}  // namespace

ReportDialog::ReportDialog(DataModule& data, const Clock& clock, Messages& messages,
                           DataDialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      data_(data),
      clock_(clock),
      messages_(messages),
      dialogs_(dialogs),
      model_(data, clock) {
  setObjectName(QStringLiteral("reporting"));
  setWindowTitle(QStringLiteral("Reporting"));
  // Modal to the main window alone, so that a reminder can be answered.
  setWindowModality(Qt::WindowModal);
  SetHelpContext(this, help::kReports);

  use_dates_ = new QCheckBox(QStringLiteral("&Use dates"));
  use_dates_->setObjectName(QStringLiteral("useDates"));
  from_ = DatePicker(QStringLiteral("fromDate"));
  to_ = DatePicker(QStringLiteral("toDate"));
  auto* dates = new QFormLayout;
  dates->addRow(use_dates_);
  dates->addRow(QStringLiteral("&From date"), from_);
  dates->addRow(QStringLiteral("&To date"), to_);

  date_column_ = new QButtonGroup(this);
  // Ids start at ReportDateColumn::kEntered, so a clicked id casts straight back to the enum.
  QGroupBox* column_box = RadioBox(QStringLiteral("Date"), kReportDateColumnCaptions,
                                   static_cast<int>(ReportDateColumn::kEntered), date_column_, 2);
  column_box->setObjectName(QStringLiteral("datesel"));

  priority_ = new QSpinBox;
  priority_->setObjectName(QStringLiteral("priority"));
  priority_->setRange(0, 5);
  // Shown in place of 0, the spin box's minimum.
  priority_->setSpecialValueText(QStringLiteral("0 (any)"));
  SetHelpContext(priority_, help::kPriorities);
  auto* priority_row = new QFormLayout;
  priority_row->addRow(QStringLiteral("&Priority"), priority_);

  status_ = new QButtonGroup(this);
  QGroupBox* status_box = RadioBox(QStringLiteral("Status"), kReportStatusCaptions, 0, status_, 2);
  status_box->setObjectName(QStringLiteral("status"));

  group_ = new QButtonGroup(this);
  QGroupBox* group_box = RadioBox(QStringLiteral("Tasks of"), kReportGroupCaptions, 0, group_, 3);
  group_box->setObjectName(QStringLiteral("group"));
  value_ = new QComboBox;
  value_->setObjectName(QStringLiteral("value"));
  value_->setEditable(true);
  // Typed text reaches the model as the group value without being added to the list.
  value_->setInsertPolicy(QComboBox::NoInsert);
  value_->setAccessibleName(QStringLiteral("Category or task name"));
  // Put in row 1 under the group radios, spanning all three columns.
  static_cast<QGridLayout*>(group_box->layout())->addWidget(value_, 1, 0, 1, 3);

  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("hint"));
  hint_->setWordWrap(true);
  hint_->setText(QString::fromUtf8(kChooseDateColumnText));

  ok_ = new QPushButton(QStringLiteral("OK"));
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(dates);
  layout->addWidget(column_box);
  layout->addLayout(priority_row);
  layout->addWidget(status_box);
  layout->addWidget(group_box);
  layout->addWidget(hint_);
  layout->addLayout(buttons);
  // A fixed size makes the dialog resize to its contents when the value box is shown or hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(use_dates_, &QCheckBox::toggled, this, [this](bool on) {
    model_.SetUseDates(on);
    Refresh();
  });
  connect(from_, &QDateEdit::dateChanged, this, [this](QDate date) {
    TDateTime d = 0;
    // A date that FromQDate cannot convert leaves the model unchanged.
    if (FromQDate(date, d)) model_.SetFromDate(d);
  });
  connect(to_, &QDateEdit::dateChanged, this, [this](QDate date) {
    TDateTime d = 0;
    if (FromQDate(date, d)) model_.SetToDate(d);
  });
  connect(date_column_, &QButtonGroup::idClicked, this, [this](int id) {
    model_.ChooseDateColumn(static_cast<ReportDateColumn>(id));
    Refresh();
  });
  connect(priority_, &QSpinBox::valueChanged, this, [this](int n) { model_.SetPriority(n); });
  connect(status_, &QButtonGroup::idClicked, this,
          [this](int id) { model_.SetStatus(static_cast<ReportStatus>(id)); });
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    // Guarded reports a failure of ChooseGroup through messages_; Refresh runs either way to show
    // the model's state.
    Guarded(messages_, [&] { model_.ChooseGroup(static_cast<ReportGroup>(id)); });
    Refresh();
  });
  connect(value_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { model_.SetGroupValue(text.toStdString()); });
  connect(ok_, &QPushButton::clicked, this, &ReportDialog::RunReport);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // As the dialog first opens: dates used, no date column, any priority,
  // "Active", no group.
  status_->button(static_cast<int>(model_.selection().status))->setChecked(true);
  // The status radios are set only here; Refresh sets neither radio group, so both keep what was
  // last clicked.
  Refresh();
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::Refresh() {
  const ReportSelection& s = model_.selection();
  // Blocked so that setting these controls does not call back into the model, nor toggle
  // use_dates_ into another Refresh.
  const QSignalBlocker block_use(use_dates_), block_from(from_), block_to(to_),
      block_priority(priority_), block_value(value_);
  use_dates_->setChecked(s.use_dates);
  from_->setDate(ToQDate(s.from_date));
  to_->setDate(ToQDate(s.to_date));
  from_->setEnabled(s.use_dates);
  to_->setEnabled(s.use_dates && model_.to_date_enabled());
  priority_->setValue(s.priority);
  value_->setVisible(model_.value_box_visible());
  QStringList values;
  for (const std::string& v : model_.values()) values << QString::fromStdString(v);
  QStringList shown;
  for (int i = 0; i < value_->count(); ++i) shown << value_->itemText(i);
  // The list is rebuilt only when its items differ, so unchanged items are not cleared while the
  // user types.
  if (shown != values) {
    value_->clear();
    value_->addItems(values);
  }
  if (value_->currentText() != QString::fromStdString(s.group_value)) {
    // The edit text is replaced only when it differs from the model's group value.
    value_->setEditText(QString::fromStdString(s.group_value));
  }
  ok_->setEnabled(model_.ok_enabled());
  // The hint shows exactly when OK is disabled.
  hint_->setVisible(!model_.ok_enabled());
}

void ReportDialog::Open() {
  // Refreshed first, so the controls show the model's current state each time the dialog opens.
  Refresh();
  exec();
}

void ReportDialog::RunReport() {
  if (!model_.ok_enabled()) return;
  std::unique_ptr<BandedReport> report;
  // Running the selection or building its records may throw; Guarded reports it and no preview
  // opens.
  if (!Guarded(messages_, [&] {
        report = std::make_unique<BandedReport>(ToDoListTemplate(), ToDoListRecords(model_.Run()));
      })) {
    return;
  }
  ReportPreview preview(*report, model_.selection(), data_, clock_, messages_, dialogs_, this);
  // preview_ points to the preview only while its exec runs and is cleared once it returns.
  preview_ = &preview;
  preview.exec();
  preview_ = nullptr;
}

}  // namespace plenara
