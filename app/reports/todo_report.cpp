/*
 * Lays out the "To do list" report as bands whose item positions and widths are fractions of the
 * printable width, and turns the report query's rows into records keyed by the field names those
 * bands read. The task-name group nests inside the date group. Rows with an empty date get
 * kNoDateText, so they still form a date group of their own.
 */
#include "app/reports/todo_report.h"

namespace plenara {

namespace {

// Where the columns start, across the printable width.
constexpr double kNameColumn = 0.02;
// Each text column ends 0.01 before the next begins: SubTitle runs from 0.05 with width 0.45 −
// 0.05 − 0.01 = 0.39, and the last date column takes the rest, 1 − 0.81 = 0.19.
constexpr double kSubColumn = 0.05;
constexpr double kEnterColumn = 0.45;
constexpr double kCompleteColumn = 0.63;
constexpr double kDoColumn = 0.81;
constexpr double kDateWidth = 0.18;

// Fixed text for titles and labels, 10 point unless a size is given; FieldItem instead names the
// record field whose value is printed.
BandItem TextItem(const char* text, double left, double width, double top, bool bold = false,
                  double size = 10) {
  BandItem item;
  item.text = QString::fromUtf8(text);
  item.left = left;
  item.width = width;
  item.top = top;
  item.bold = bold;
  item.point_size = size;
  return item;
}

BandItem FieldItem(const char* field, double left, double width, double top, bool bold = false) {
  BandItem item;
  item.field = field;
  item.left = left;
  item.width = width;
  item.top = top;
  item.bold = bold;
  return item;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

ReportTemplate ToDoListTemplate() {
  ReportTemplate t;
  // Debian's DejaVu covers Latin, Greek, Cyrillic, Hebrew and Arabic; other
  // scripts take the font fontconfig finds for them, and the PDF embeds
  // whichever were used.
  t.font_family = QStringLiteral("DejaVu Sans");

  BandItem title = TextItem(kReportTitle, 0, 1, 2, true, 14);
  title.align = Qt::AlignHCenter;
  t.page_header = {{title}, 36};

  BandItem rule;
  rule.kind = BandItem::Kind::kRule;
  rule.row = 1;
  rule.top = 2;
  // Groups are pushed outer first: the date, then the task name inside it.
  t.groups.push_back({"dispdate", {{FieldItem("dispdate", 0, 1, 8, true), rule}, 28}});

  t.groups.push_back({"Title",
                      {{FieldItem("Title", kNameColumn, kEnterColumn - kNameColumn - 0.01, 4, true),
                        TextItem("Entered", kEnterColumn, kDateWidth, 4, true),
                        TextItem("Completed", kCompleteColumn, kDateWidth, 4, true),
                        TextItem("Due", kDoColumn, 1 - kDoColumn, 4, true)},
                       20}});

  // The note sits on row 1, under the row's other fields, and spans from the SubTitle column to
  // the right edge.
  BandItem note = FieldItem("Note", kSubColumn, 1 - kSubColumn, 1);
  note.row = 1;
  t.master = {{FieldItem("SubTitle", kSubColumn, kEnterColumn - kSubColumn - 0.01, 2),
               FieldItem("Enterdate", kEnterColumn, kDateWidth, 2),
               FieldItem("CompleteDate", kCompleteColumn, kDateWidth, 2),
               FieldItem("DoDate", kDoColumn, 1 - kDoColumn, 2), note},
              30};

  t.no_records = {{TextItem(kNoRecordsText, 0, 1, 12)}, 30};

  BandItem page = TextItem("Page {page} of {pages}", 0, 1, 8, false, 8);
  page.align = Qt::AlignRight;
  t.page_footer = {{page}, 20};
  return t;
}

std::vector<ReportRecord> ToDoListRecords(const std::vector<ReportRow>& rows) {
  std::vector<ReportRecord> records;
  records.reserve(rows.size());
  for (const ReportRow& r : rows) {
    records.push_back(
        {{"dispdate", r.dispdate.empty() ? QString::fromUtf8(kNoDateText) : Q(r.dispdate)},
         {"Title", Q(r.title)},
         {"SubTitle", Q(r.subtitle)},
         {"Enterdate", Q(r.enterdate)},
         {"CompleteDate", Q(r.completedate)},
         {"DoDate", Q(r.dodate)},
         {"Note", Q(r.note)}});
  }
  return records;
}

}  // namespace plenara
