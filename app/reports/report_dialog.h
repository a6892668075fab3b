// The report dialog ("Reporting"): which tasks the report lists, by a date
// column and a range of dates, status, priority, and one category or task
// name. OK runs the report query and opens the preview; the dialog stays
// open behind it. OK waits for a date column, and the dialog says so.
//
// The dialog and its preview are modal to the main window only: a reminder
// that pops up meanwhile can be answered.
#pragma once

#include <QDialog>
#include <memory>

#include "app/reports/report_dialog_model.h"
#include "app/shell/services.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;

namespace plenara {

class BandedReport;
class DataDialogs;
class ReportPreview;

class ReportDialog : public QDialog {
  Q_OBJECT

 public:
  ReportDialog(DataModule& data, const Clock& clock, Messages& messages, DataDialogs& dialogs,
               QWidget* parent = nullptr);
  ~ReportDialog() override;

  // "Show reports": shows the dialog and returns when it is closed.
  void Open();

  ReportDialogModel& model() { return model_; }
  QCheckBox* use_dates_box() const { return use_dates_; }
  QDateEdit* from_box() const { return from_; }
  QDateEdit* to_box() const { return to_; }
  QButtonGroup* date_column_group() const { return date_column_; }
  QSpinBox* priority_box() const { return priority_; }
  QButtonGroup* status_group() const { return status_; }
  QButtonGroup* group_group() const { return group_; }
  QComboBox* value_box() const { return value_; }
  QLabel* hint_label() const { return hint_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  // While the preview is open; tests reach it from inside.
  ReportPreview* preview() const { return preview_; }

  // OK: the report for the choice, previewed.
  void RunReport();

 private:
  void Refresh();

  DataModule& data_;
  const Clock& clock_;
  Messages& messages_;
  DataDialogs& dialogs_;
  ReportDialogModel model_;
  QCheckBox* use_dates_;
  QDateEdit* from_;
  QDateEdit* to_;
  QButtonGroup* date_column_;
  QSpinBox* priority_;
  QButtonGroup* status_;
  QButtonGroup* group_;
  QComboBox* value_;
  QLabel* hint_;
  QPushButton* ok_;
  QPushButton* cancel_;
  ReportPreview* preview_ = nullptr;
};

}  // namespace plenara
