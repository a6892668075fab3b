/*
 * Shows the report in a print preview that redraws it through `report_.Print` on every paint
 * request. Toolbar actions drive zoom, paging, printing, saving as PDF and exporting tasks. Saving
 * and exporting ask `DataDialogs` for a file name and run under `Guarded`, so failures become
 * messages. `last_folder_` carries the folder of the last chosen file into the next proposed name.
 */
#include "app/reports/report_preview.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reports/todo_report.h"
#include "app/safety/data_commands.h"
#include "app/safety/data_menu.h"
#include "app/safety/file_ops.h"
#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"

namespace plenara {

namespace {

constexpr char kPdfFilter[] = "PDF files (*.pdf)";
constexpr char kCsvFilter[] = "CSV files (*.csv)";
constexpr char kIcsFilter[] = "iCalendar files (*.ics)";
// `zoomIn` and `zoomOut` multiply and divide by this factor, so one step in and one step out
// return to the same zoom.
constexpr double kZoomStep = 1.25;

// Converts to the platform's local file-name encoding for the non-Qt file functions.
std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

void SaveReportAsPdf(BandedReport& report, const QString& file, const QString& database) {
  const QString target = QFileInfo(file).absoluteFilePath();
  // Compares absolute paths, and also asks `SameFile` on the encoded paths, so another spelling of
  // the database path is refused too; an empty database location skips the check.
  if (!database.isEmpty() && (target == QFileInfo(database).absoluteFilePath() ||
                              SameFile(LocalPath(target), LocalPath(database)))) {
    throw AppError("The report was not saved: \"" + target.toStdString() +
                   "\" is the database itself. Choose another file name.");
  }
  // The whole PDF is built in memory first, so an error while printing leaves any existing file
  // untouched.
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&pdf);
    writer.setTitle(QString::fromUtf8(kReportTitle));
    writer.setCreator(QStringLiteral("Plenara"));
    // 300 dots per inch on A4 with 15 mm margins on every side.
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    report.Print(writer);
  }
  WriteFileReplacing(LocalPath(target),
                     std::string_view(pdf.data().constData(), static_cast<size_t>(pdf.size())));
}

ReportPreview::ReportPreview(BandedReport& report, ReportSelection selection, DataModule& data,
                             const Clock& clock, Messages& messages, DataDialogs& dialogs,
                             QWidget* parent)
    : QDialog(parent, Qt::Window),
      report_(report),
      selection_(std::move(selection)),
      data_(data),
      clock_(clock),
      messages_(messages),
      dialogs_(dialogs),
      printer_(QPrinter::HighResolution) {
  setObjectName(QStringLiteral("reportPreview"));
  setWindowTitle(QStringLiteral("%1 - Preview").arg(QString::fromUtf8(kReportTitle)));
  // Blocks input to the parent window chain only, so other top-level windows stay usable.
  setWindowModality(Qt::WindowModal);
  SetHelpContext(this, help::kReports);
  last_folder_ = QDir::homePath();

  view_ = new QPrintPreviewWidget(&printer_, this);
  view_->setObjectName(QStringLiteral("pages"));
  // The preview widget asks for pages again whenever it re-renders, and each time the report is
  // printed onto the preview's printer.
  connect(view_, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* printer) { report_.Print(*printer); });
  // Keeps the "Page x of y" label current after every re-render or page change.
  connect(view_, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::ShowPage);

  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("previewBar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Each toolbar action gets its text, an optional shortcut and a handler connected to this
  // dialog.
  const auto add = [this, bar](const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = bar->addAction(text);
    a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  zoom_in_ =
      add(QStringLiteral("Zoom in"), QKeySequence::ZoomIn, [this] { view_->zoomIn(kZoomStep); });
  zoom_out_ =
      add(QStringLiteral("Zoom out"), QKeySequence::ZoomOut, [this] { view_->zoomOut(kZoomStep); });
  fit_width_ = add(QStringLiteral("Fit width"), QKeySequence(), [this] { view_->fitToWidth(); });
  fit_page_ = add(QStringLiteral("Whole page"), QKeySequence(), [this] { view_->fitInView(); });
  bar->addSeparator();
  // Paging by the style's arrows; the page number between them.
  const auto nav = [this, bar, &add](QStyle::StandardPixmap icon, const QString& text,
                                     const QKeySequence& key, auto slot) {
    QAction* a = add(text, key, slot);
    a->setIcon(style()->standardIcon(icon));
    a->setToolTip(text);
    // Paging buttons show only their icon; the text remains as the tooltip.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return a;
  };
  nav(QStyle::SP_MediaSkipBackward, QStringLiteral("First page"),
      QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { view_->setCurrentPage(1); });
  nav(QStyle::SP_MediaSeekBackward, QStringLiteral("Previous page"), QKeySequence(Qt::Key_PageUp),
      [this] { view_->setCurrentPage(std::max(1, view_->currentPage() - 1)); });
  page_label_ = new QLabel(bar);
  page_label_->setObjectName(QStringLiteral("pageNumber"));
  page_label_->setMargin(6);
  bar->addWidget(page_label_);
  nav(QStyle::SP_MediaSeekForward, QStringLiteral("Next page"), QKeySequence(Qt::Key_PageDown),
      [this] { view_->setCurrentPage(std::min(view_->pageCount(), view_->currentPage() + 1)); });
  nav(QStyle::SP_MediaSkipForward, QStringLiteral("Last page"),
      QKeySequence(Qt::CTRL | Qt::Key_End), [this] { view_->setCurrentPage(view_->pageCount()); });
  bar->addSeparator();
  print_ = add(QStringLiteral("Print..."), QKeySequence::Print, [this] {
    QPrintDialog dialog(&printer_, this);
    // A cancelled print dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    // Prints on `printer_`, the same printer the preview uses, with the settings just chosen in
    // the dialog.
    Guarded(messages_, [this] { PrintTo(printer_); });
  });
  pdf_ = add(QStringLiteral("Save as PDF..."), QKeySequence::Save, [this] { SavePdf(); });
  // The report's tasks themselves, for a spreadsheet or a calendar.
  auto* exports = new QMenu(this);
  exports->setObjectName(QStringLiteral("exportMenu"));
  // Both exports share `Export`; the flag chooses iCalendar over CSV.
  csv_ = exports->addAction(QStringLiteral("As CSV..."), this, [this] { Export(false); });
  ics_ = exports->addAction(QStringLiteral("As iCalendar..."), this, [this] { Export(true); });
  auto* export_button = new QToolButton(bar);
  export_button->setObjectName(QStringLiteral("export"));
  export_button->setText(QStringLiteral("Export"));
  export_button->setToolTip(QStringLiteral("Export the report's tasks as CSV or iCalendar"));
  export_button->setMenu(exports);
  export_button->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(export_button);
  bar->addSeparator();
  add(QStringLiteral("Close"), QKeySequence(), [this] { accept(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  resize(860, 860);
  // The preview opens fitted to the page width.
  view_->fitToWidth();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::ShowPage() {
  page_label_->setText(
      QStringLiteral("Page %1 of %2").arg(view_->currentPage()).arg(view_->pageCount()));
}

void ReportPreview::PrintTo(QPrinter& printer) {
  report_.Print(printer);
}

QString ReportPreview::Local(const QString& path) const {
  return QFileInfo(path).absoluteFilePath();
}

void ReportPreview::SavePdf() {
  Guarded(messages_, [this] {
    QString file = dialogs_.SaveFileName(
        QStringLiteral("Save the report as PDF"),
        QDir(last_folder_).filePath(QString::fromUtf8(kReportTitle) + QStringLiteral(".pdf")),
        QString::fromUtf8(kPdfFilter));
    if (file.isEmpty()) return;
    // A name without a suffix gets ".pdf", so "june" becomes "june.pdf"; a name that already has
    // any suffix is kept as is.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".pdf");
    // Remembered only after a file was chosen, so a cancelled dialog keeps the previous folder.
    last_folder_ = QFileInfo(file).absolutePath();
    // The database location is passed so that `SaveReportAsPdf` can refuse to write over it.
    SaveReportAsPdf(report_, Local(file), QString::fromStdString(data_.Location()));
    messages_.Information(QStringLiteral("The report was saved as \"%1\".").arg(Local(file)));
  });
}

void ReportPreview::Export(bool ics) {
  Guarded(messages_, [this, ics] {
    const QString proposed =
        QDir(last_folder_)
            .filePath(ics ? QStringLiteral("To do list.ics") : QStringLiteral("To do list.csv"));
    const QString file =
        dialogs_.SaveFileName(ics ? QStringLiteral("Export the report's tasks as iCalendar")
                                  : QStringLiteral("Export the report's tasks as CSV"),
                              proposed, QString::fromUtf8(ics ? kIcsFilter : kCsvFilter));
    if (file.isEmpty()) return;
    last_folder_ = QFileInfo(file).absolutePath();
    // Exports `selection_`, the choice the preview was built with, so the exported tasks match the
    // report.
    DataCommands commands(data_, clock_, data_.Location());
    const std::string target = LocalPath(Local(file));
    const std::string result =
        ics ? commands.ExportIcs(target, selection_) : commands.ExportCsv(target, selection_);
    // The export's result text is shown as it comes back.
    messages_.Information(QString::fromStdString(result));
  });
}

}  // namespace plenara
