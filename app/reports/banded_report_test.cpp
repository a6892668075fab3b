// The report "To do list" rendered to PDF by the banded renderer and read
// back as text with pdftotext: the page header, the date and name groups
// with their column labels, each row's dates and note, pages that break
// without losing a line, and the report without rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "app/reports/banded_report.h"
#include "app/reports/report_preview.h"
#include "app/reports/todo_report.h"
#include "app/store/errors.h"

namespace plenara {
namespace {

ReportRow Row(const char* date, const char* title, const char* sub, const char* note = "") {
  return {date, title, sub, "03.05.2004", "", date, note};
}

// The text of a PDF, pages separated by form feeds; empty when pdftotext
// is not there.
QString PdfText(const QString& file) {
#ifdef PDFTOTEXT
  QProcess p;
  p.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), file, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
#else
  (void)file;
  return QString();
#endif
}

// The report of `rows` as PDF, read back.
QString Rendered(const std::vector<ReportRow>& rows, int* pages = nullptr) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("report.pdf"));
  BandedReport report(ToDoListTemplate(), ToDoListRecords(rows));
  SaveReportAsPdf(report, file, QString());
  if (pages) *pages = report.page_count();
  return PdfText(file);
}

// The lines of a text with their runs of blanks made single.
QStringList Lines(const QString& text) {
  QStringList lines;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.simplified();
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

#ifdef PDFTOTEXT
constexpr bool kCanRead = true;
#else
constexpr bool kCanRead = false;
#endif

TEST(ToDoListReport, BandsGroupsAndDates) {
  if (!kCanRead) GTEST_SKIP() << "pdftotext is not installed";
  int pages = 0;
  const QString text = Rendered(
      {Row("01.06.2004", "Shop", "Bread", "Wholemeal"), Row("01.06.2004", "Shop", "Milk"),
       Row("01.06.2004", "Gym", "Gym", "Legs day"), Row("02.06.2004", "Shop", "Eggs", "A dozen")},
      &pages);
  EXPECT_EQ(pages, 1);
  const QStringList expected = {
      "To do list",
      "01.06.2004",
      "Shop Entered Completed Due",
      "Bread 03.05.2004 01.06.2004",
      "Wholemeal",
      "Milk 03.05.2004 01.06.2004",
      "Gym Entered Completed Due",
      "Gym 03.05.2004 01.06.2004",
      "Legs day",
      "02.06.2004",
      "Shop Entered Completed Due",
      "Eggs 03.05.2004 02.06.2004",
      "A dozen",
      "Page 1 of 1",
  };
  EXPECT_EQ(Lines(text), expected) << text.toStdString();
}

TEST(ToDoListReport, PagesBreakWithoutLosingALine) {
  if (!kCanRead) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<ReportRow> rows;
  for (int day = 1; day <= 12; ++day) {
    const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + ".06.2004";
    for (int i = 0; i < 6; ++i) {
      rows.push_back({date, "Task " + std::to_string(i % 2), "Item " + std::to_string(day * 10 + i),
                      "03.05.2004", "", date, "Note of item " + std::to_string(day * 10 + i)});
    }
  }
  // A note longer than a page.
  std::string long_note;
  for (int line = 1; line <= 90; ++line) long_note += "Line " + std::to_string(line) + "\n";
  rows.push_back({"13.06.2004", "Essay", "Draft", "03.05.2004", "", "13.06.2004", long_note});

  int pages = 0;
  const QString text = Rendered(rows, &pages);
  ASSERT_GE(pages, 3);
  const QStringList page_texts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_EQ(page_texts.size(), pages);
  for (int p = 0; p < pages; ++p) {
    const QStringList lines = Lines(page_texts[p]);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "To do list") << "page " << p + 1;
    EXPECT_EQ(lines.last(), QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    // No page ends on a group header.
    const QString before_footer = lines[lines.size() - 2];
    EXPECT_FALSE(before_footer.contains(QStringLiteral("Entered Completed Due")))
        << "page " << p + 1;
    EXPECT_FALSE(before_footer.endsWith(QStringLiteral(".2004")) && before_footer.size() == 10)
        << "page " << p + 1;
  }
  const QStringList all = Lines(text);
  for (int day = 1; day <= 12; ++day) {
    for (int i = 0; i < 6; ++i) {
      const int n = day * 10 + i;
      EXPECT_EQ(all.count(QStringLiteral("Note of item %1").arg(n)), 1) << n;
      EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^Item %1 ").arg(n))).size(), 1) << n;
    }
  }
  for (int line = 1; line <= 90; ++line) {
    EXPECT_EQ(all.count(QStringLiteral("Line %1").arg(line)), 1) << line;
  }
}

TEST(ToDoListReport, WithoutRowsSaysSo) {
  if (!kCanRead) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(Lines(Rendered({})),
            QStringList({"To do list", "No tasks match this choice.", "Page 1 of 1"}));
}

// Every script a task may be written in reaches the PDF as text, in fonts
// the file carries; a character no font has (an emoji, on a machine without
// an emoji font) costs its glyph, never the report.
TEST(ToDoListReport, EveryScriptInFontsTheFileCarries) {
  if (!kCanRead) GTEST_SKIP() << "pdftotext is not installed";
  struct Script {
    const char* title;
    const char* sub;
    bool readable;  // pdftotext gives it back as written
  };
  const bool cjk = QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"));
  const Script scripts[] = {
      {"Deutsch", "Müller grüßt", true},
      {"Polski", "Zażółć gęślą jaźń", true},
      {"Cestina", "Příliš žluťoučký kůň", true},
      {"Turkce", "Iğdır ılık İstanbul", true},
      {"Ellinika", "Αγορά δώρων", true},
      {"Russkij", "Привет мир", true},
      // Right-to-left and joined letters come back in their visual order.
      {"Ivrit", "שלום עולם", false},
      {"Arabiya", "مرحبا بالعالم", false},
      {"Nihongo", "日本語の予定", cjk},
      {"Zhongwen", "中文任务清单", cjk},
      {"Emoji", "👍🏽 👩‍👩‍👧 done", false},
      {"Marks", "e\u0301te\u0301 a\u0300 la\u0302", false},
  };
  std::vector<ReportRow> rows;
  for (const Script& s : scripts) rows.push_back(Row("01.06.2004", s.title, s.sub));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("scripts.pdf"));
  BandedReport report(ToDoListTemplate(), ToDoListRecords(rows));
  SaveReportAsPdf(report, file, QString());
  const QString text = PdfText(file);
  for (const Script& s : scripts) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(s.title))) << s.title;
    if (s.readable) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(s.sub))) << s.sub << "\n" << text.toStdString();
    }
  }
#ifdef PDFFONTS
  QProcess p;
  p.start(QStringLiteral(PDFFONTS), {file});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
  // "name type encoding emb sub uni object ID": two heading lines, then one
  // line per font.
  int fonts = 0;
  for (int i = 2; i < lines.size(); ++i) {
    const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
    if (cols.size() < 7) continue;
    ++fonts;
    EXPECT_EQ(cols[cols.size() - 5], QStringLiteral("yes")) << lines[i].toStdString();
  }
  EXPECT_GT(fonts, 0);
  EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("DejaVuSans")));
  if (cjk) {
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("WenQuanYi")));
  }
#endif
}

TEST(ToDoListReport, RowsWithoutADateFormTheirOwnGroup) {
  const std::vector<ReportRecord> records = ToDoListRecords({Row("", "Shop", "Bread")});
  EXPECT_EQ(records[0].at("dispdate"), "(no date)");
  EXPECT_EQ(records[0].at("SubTitle"), "Bread");
}

TEST(ToDoListReport, NeverSavedOverTheDatabase) {
  QTemporaryDir dir;
  const QString database = dir.filePath(QStringLiteral("ToDo.vdbd"));
  QFile db(database);
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  db.write("database");
  db.close();
  BandedReport report(ToDoListTemplate(), {});
  EXPECT_THROW(SaveReportAsPdf(report, database, database), AppError);
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  EXPECT_EQ(db.readAll(), "database");
}

}  // namespace
}  // namespace plenara
