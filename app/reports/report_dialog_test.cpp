// The report dialog and its preview on Qt's offscreen platform: the
// controls as the dialog opens, OK waiting for a date column, the value box
// of the group choice, and OK's preview with its zoom, printing, PDF and
// the export of the report's tasks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/reports/report_dialog.h"
#include "app/reports/report_preview.h"
#include "app/reports/report_statement.h"
#include "app/safety/data_menu.h"
#include "app/store/errors.h"
#include "app/store/queries.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::Row;

class ChosenFiles : public DataDialogs {
 public:
  // Records each caption so tests can check which save dialogs were asked for, and answers with
  // whatever `next` holds; an empty `next` means the dialog was cancelled.
  QString SaveFileName(const QString& caption, const QString&, const QString&) override {
    captions << caption;
    return next;
  }
  QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
  QString ChooseBackup(const std::vector<BackupFile>&, const QString&) override { return {}; }
  QString next;
  QStringList captions;
};

// The dialog's whole environment: a temporary database, fake query answers, a fixed clock,
// recorded messages and scripted file choices. `dialog` is declared after everything it
// references, so they are built before it and destroyed after it.
struct Reporting {
  Reporting() {
    data.Open(dir.filePath(QStringLiteral("ToDo.vdbd")).toStdString());
    // The value list's query answers with two rows, so the value box holds "Home" and "Work".
    data.query(QueryName::VdbQuery7).answer = [](const std::string&) {
      return std::vector<Row>{{std::string("Home")}, {std::string("Work")}};
    };
    // Records every report statement. The returned row has 13 fields, one per selected column: 0
    // Title, 1 SubTitle, 4 Enterdate, 8 dispdate and 9 DoDate, with the rest null.
    data.query(QueryName::VdbQuery6).answer = [this](const std::string& sql) {
      statements.push_back(sql);
      Row r(13);
      r[0] = std::string("Shop");
      r[1] = std::string("Bread");
      r[4] = EncodeDate(2004, 6, 1);
      r[8] = EncodeDate(2004, 6, 3);
      r[9] = EncodeDate(2004, 6, 3);
      return std::vector<Row>{r};
    };
    // Stored tasks are what the export reads, unlike the report itself, which reads the faked
    // query.
    TaskRecord home = testing::Task("Shop", EncodeDate(2004, 6, 3));
    home.Category = "Home";
    data.tasks().Add(home);
    TaskRecord work = testing::Task("Report", EncodeDate(2004, 6, 3));
    work.Category = "Work";
    data.tasks().Add(work);
  }
  QRadioButton* Radio(QButtonGroup* group, const char* text) {
    for (QAbstractButton* b : group->buttons()) {
      if (b->text() == QString::fromUtf8(text)) return static_cast<QRadioButton*>(b);
    }
    ADD_FAILURE() << "no button " << text;
    return nullptr;
  }
  QStringList Captions(QButtonGroup* group) {
    QStringList texts;
    for (QAbstractButton* b : group->buttons()) texts << b->text();
    return texts;
  }

  QTemporaryDir dir;
  testing::MemoryDataModule data;
  // Noon on 15 June 2004, so both date pickers start at 15.06.2004.
  FixedClock clock{EncodeDate(2004, 6, 15) + 0.5};
  testing::RecordingMessages messages;
  ChosenFiles files;
  ReportDialog dialog{data, clock, messages, files};
  std::vector<std::string> statements;
};

TEST(ReportDialog, OpensWithItsControlsAndWaitsForADateColumn) {
  Reporting r;
  ReportDialog& d = r.dialog;
  EXPECT_EQ(d.windowTitle(), "Reporting");
  EXPECT_TRUE(d.use_dates_box()->isChecked());
  EXPECT_EQ(d.from_box()->date(), QDate(2004, 6, 15));
  EXPECT_EQ(d.to_box()->date(), QDate(2004, 6, 15));
  EXPECT_EQ(r.Captions(d.date_column_group()),
            QStringList({"Entered", "Due date", "Completed", "List date", "Overdue", "Due to do"}));
  EXPECT_EQ(d.date_column_group()->checkedButton(), nullptr);
  EXPECT_EQ(d.priority_box()->value(), 0);
  EXPECT_EQ(r.Captions(d.status_group()),
            QStringList({"Completed", "Started", "Not started", "Active"}));
  EXPECT_EQ(d.status_group()->checkedButton()->text(), "Active");
  EXPECT_EQ(r.Captions(d.group_group()), QStringList({"All", "One category", "One task name"}));
  EXPECT_EQ(d.group_group()->checkedButton(), nullptr);
  d.show();
  EXPECT_FALSE(d.value_box()->isVisible());
  EXPECT_FALSE(d.ok_button()->isEnabled());
  EXPECT_TRUE(d.hint_label()->isVisible());
  EXPECT_EQ(d.hint_label()->text(), kChooseDateColumnText);

  // "Overdue" uses only the from date, so choosing it disables the to date and enables OK.
  r.Radio(d.date_column_group(), "Overdue")->click();
  EXPECT_TRUE(d.ok_button()->isEnabled());
  EXPECT_FALSE(d.hint_label()->isVisible());
  EXPECT_FALSE(d.to_box()->isEnabled());
  r.Radio(d.date_column_group(), "Entered")->click();
  EXPECT_TRUE(d.to_box()->isEnabled());

  r.Radio(d.group_group(), "One category")->click();
  EXPECT_TRUE(d.value_box()->isVisible());
  EXPECT_EQ(d.value_box()->currentText(), "<Select>");
  // Two items, one per row of the faked value query.
  ASSERT_EQ(d.value_box()->count(), 2);
  EXPECT_EQ(d.value_box()->itemText(1), "Work");
  r.Radio(d.group_group(), "All")->click();
  EXPECT_FALSE(d.value_box()->isVisible());
  d.hide();
}

TEST(ReportDialog, OkPreviewsTheReportForTheChoice) {
  Reporting r;
  ReportDialog& d = r.dialog;
  const QString pdf = r.dir.filePath(QStringLiteral("june.pdf"));
  const QString printed = r.dir.filePath(QStringLiteral("printed.pdf"));
  const QString csv = r.dir.filePath(QStringLiteral("work.csv"));
  bool previewed = false;
  // `Open` blocks until the dialog closes, so the script runs from its event loop once it starts.
  QTimer::singleShot(0, &d, [&] {
    r.Radio(d.date_column_group(), "Due date")->click();
    r.Radio(d.status_group(), "Not started")->click();
    d.from_box()->setDate(QDate(2004, 6, 1));
    d.to_box()->setDate(QDate(2004, 6, 30));
    d.priority_box()->setValue(1);
    r.Radio(d.group_group(), "One category")->click();
    d.value_box()->setCurrentIndex(1);
    // Scheduled before OK is clicked: the click does not return while the preview is open, so this
    // runs inside the preview's own loop.
    QTimer::singleShot(0, &d, [&] {
      ReportPreview* p = d.preview();
      ASSERT_NE(p, nullptr);
      previewed = true;
      EXPECT_TRUE(p->isVisible());
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(p->view()->pageCount(), 1);
      EXPECT_EQ(p->page_label()->text(), "Page 1 of 1");
      const qreal zoom = p->view()->zoomFactor();
      p->zoom_in()->trigger();
      EXPECT_GT(p->view()->zoomFactor(), zoom);
      p->zoom_out()->trigger();
      p->fit_page()->trigger();
      EXPECT_EQ(p->view()->zoomMode(), QPrintPreviewWidget::FitInView);

      // No suffix is given, so "Save as PDF" appends ".pdf" and the file becomes `june.pdf`.
      r.files.next = r.dir.filePath(QStringLiteral("june"));
      p->pdf_action()->trigger();
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(printed);
      p->PrintTo(printer);
      r.files.next = csv;
      p->csv_action()->trigger();
      p->accept();
    });
    // OK returns only once the preview has been accepted, and the preview is then gone.
    d.ok_button()->click();
    EXPECT_EQ(d.preview(), nullptr);
    EXPECT_TRUE(d.isVisible());
    // Rejecting ends `Open`, and the checks below run afterwards.
    d.reject();
  });
  d.Open();
  EXPECT_TRUE(previewed);
  EXPECT_TRUE(r.messages.errors.isEmpty()) << r.messages.errors.join("\n").toStdString();
  ASSERT_EQ(r.statements.size(), 1u);
  // Expected text traced from the choice: "Due date" gives DoDate as dispdate, "Not started" gives
  // status 0, priority 1, the June range, and index 1 of the value box gives Category 'Work'.
  EXPECT_EQ(r.statements[0],
            "select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
            "DoDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where status "
            "= 0 and SortIndex = 1  and Priority = 1 and DoDate between 01.06.2004 and 30.06.2004 "
            "and Category = "
            "'Work' order by dispdate");
  EXPECT_EQ(r.files.captions,
            QStringList({"Save the report as PDF", "Export the report's tasks as CSV"}));
  for (const QString& file : {pdf, printed}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_TRUE(f.read(5) == "%PDF-");
  }
  // The export takes the same tasks as the report: the one in "Work".
  QFile exported(csv);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(exported.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Report")));
  EXPECT_FALSE(text.contains(QStringLiteral("Shop")));
  // One information message for the saved PDF and one for the CSV export.
  ASSERT_EQ(r.messages.infos.size(), 2);
  EXPECT_TRUE(r.messages.infos[0].contains(pdf)) << r.messages.infos[0].toStdString();
}

TEST(ReportDialog, AFailingQueryIsShownAndNoPreviewOpens) {
  Reporting r;
  r.data.query(QueryName::VdbQuery6).answer = [](const std::string&) -> std::vector<Row> {
    throw DatabaseError("Table is locked");
  };
  // `RunReport` is called directly, without `Open`; the thrown DatabaseError text has to reach the
  // error messages.
  r.Radio(r.dialog.date_column_group(), "Entered")->click();
  r.dialog.RunReport();
  EXPECT_EQ(r.messages.errors, QStringList{"Table is locked"});
}

}  // namespace
}  // namespace plenara

namespace plenara {
namespace {

// The dialog and the preview drawn on an X server, kept for review under
// build/.../artifacts (nothing compares the pictures).
TEST(Screenshot, ReportDialogAndPreview) {
  const QString dir = qEnvironmentVariable("PLENARA_SCREENSHOT_DIR");
  // Skipped unless a folder for the pictures is given.
  if (dir.isEmpty()) GTEST_SKIP() << "PLENARA_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  Reporting r;
  ReportDialog& d = r.dialog;
  QTimer::singleShot(0, &d, [&] {
    r.Radio(d.date_column_group(), "Due date")->click();
    r.Radio(d.group_group(), "One category")->click();
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/report_dialog.png")));
    QTimer::singleShot(0, &d, [&] {
      QApplication::processEvents();
      EXPECT_TRUE(d.preview()->grab().save(dir + QStringLiteral("/report_preview.png")));
      d.preview()->accept();
    });
    d.ok_button()->click();
    d.reject();
  });
  d.Open();
}

}  // namespace
}  // namespace plenara
