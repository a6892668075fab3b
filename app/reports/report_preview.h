// The report's preview: its pages as they print, with zoom, paging,
// printing, saving as PDF and the export of the report's tasks as CSV or
// iCalendar. It is modal over the report dialog, which stays open behind it.
#pragma once

#include <QDialog>
#include <QPrinter>
#include <QString>
#include <memory>

#include "app/reports/banded_report.h"
#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"
#include "app/store/report_selection.h"

class QAction;
class QLabel;
class QPrintPreviewWidget;

namespace plenara {

class DataDialogs;

// Writes the report to `file` as PDF on A4, replacing the file only once
// the new one is complete. Refuses to write over the database at
// `database`.
void SaveReportAsPdf(BandedReport& report, const QString& file, const QString& database);

class ReportPreview : public QDialog {
  Q_OBJECT

 public:
  ReportPreview(BandedReport& report, ReportSelection selection, DataModule& data,
                const Clock& clock, Messages& messages, DataDialogs& dialogs,
                QWidget* parent = nullptr);
  ~ReportPreview() override;

  QPrintPreviewWidget* view() const { return view_; }
  QAction* zoom_in() const { return zoom_in_; }
  QAction* zoom_out() const { return zoom_out_; }
  QAction* fit_width() const { return fit_width_; }
  QAction* fit_page() const { return fit_page_; }
  QAction* print_action() const { return print_; }
  QAction* pdf_action() const { return pdf_; }
  QAction* csv_action() const { return csv_; }
  QAction* ics_action() const { return ics_; }
  QLabel* page_label() const { return page_label_; }

  // Prints every page on `printer` (what "Print" does after its dialog).
  void PrintTo(QPrinter& printer);
  // "Save as PDF...", "Export as CSV...", "Export as iCalendar...".
  void SavePdf();
  void Export(bool ics);

 private:
  void ShowPage();
  QString Local(const QString& path) const;

  BandedReport& report_;
  ReportSelection selection_;
  DataModule& data_;
  const Clock& clock_;
  Messages& messages_;
  DataDialogs& dialogs_;
  QPrinter printer_;
  QPrintPreviewWidget* view_;
  QLabel* page_label_;
  QAction* zoom_in_;
  QAction* zoom_out_;
  QAction* fit_width_;
  QAction* fit_page_;
  QAction* print_;
  QAction* pdf_;
  QAction* csv_;
  QAction* ics_;
  QString last_folder_;
};

}  // namespace plenara
