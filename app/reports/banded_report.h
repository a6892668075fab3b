// A small banded report renderer on QPainter: a page header on every page,
// group headers printed whenever their group's field changes (an outer
// group's change starts every inner group again), one master band per
// record, and a page footer. Bands grow to hold the lines their texts wrap
// to; a band that does not fit the rest of a page goes to the next one, a
// group header only with room for what follows it, and a band taller than
// a whole page is split between lines of its texts, so nothing is cut off.
//
// Positions in a template are in points (1/72 inch) from the band's
// top-left corner, across the printable width as fractions of it; a report
// is laid out for the device it is painted on (a printer, a PDF writer, the
// preview), whose resolution turns points into its own units.
#pragma once

#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace plenara {

struct BandItem {
  enum class Kind { kText, kRule };
  Kind kind = Kind::kText;
  // The record's field printed, or, when empty, `text`. In a page header or
  // footer "{page}" and "{pages}" stand for the page's number and count.
  std::string field;
  QString text;
  // Across the printable width, as fractions of it.
  double left = 0;
  double width = 1;
  // Items of row 0 start at the band's top; those of each further row
  // under everything the rows above took (so a text that wraps pushes the
  // next row down). `top` is in points from there.
  int row = 0;
  double top = 0;
  double point_size = 10;
  bool bold = false;
  Qt::Alignment align = Qt::AlignLeft;
};

struct Band {
  std::vector<BandItem> items;
  // The least height, in points.
  double height = 0;
};

struct GroupBand {
  // Records with equal values of this field form one group.
  std::string field;
  Band header;
};

struct ReportTemplate {
  QString font_family = QStringLiteral("DejaVu Sans");
  Band page_header;
  // Outermost first.
  std::vector<GroupBand> groups;
  Band master;
  // Printed once when there are no records.
  Band no_records;
  Band page_footer;
};

// A record's fields by name, as printed.
using ReportRecord = std::map<std::string, QString>;

class BandedReport {
 public:
  BandedReport(ReportTemplate report_template, std::vector<ReportRecord> records);

  // Lays the report out for pages of `page_size` (device units of
  // `device`, the printable area) and answers the number of pages.
  int Layout(QPaintDevice& device, QSizeF page_size);
  int page_count() const { return static_cast<int>(pages_.size()); }
  // Paints page `index` (from 0) of the last layout, the painter on the
  // device it was laid out for, its origin at the printable area's corner.
  void PaintPage(QPainter& painter, int index) const;
  // Lays the report out for `device`'s printable area and paints every
  // page on it, starting a new page between them.
  void Print(QPagedPaintDevice& device);

  const std::vector<ReportRecord>& records() const { return records_; }

 private:
  // One item of a band as laid out: where it is and the lines its text
  // takes.
  struct PlacedItem {
    const BandItem* item;
    QString text;
    QRectF box;
    // Tops and bottoms of the text's lines, band coordinates.
    std::vector<std::pair<double, double>> lines;
  };
  struct Measured {
    std::vector<PlacedItem> items;
    double height = 0;
  };
  // Part of a band on a page: the band's stretch [from, to) drawn at y.
  struct Piece {
    Measured band;
    double from = 0;
    double to = 0;
    double y = 0;
  };
  struct Page {
    std::vector<Piece> pieces;
  };

  Measured Measure(const Band& band, const ReportRecord* record, int page, int pages) const;
  PlacedItem Place(const BandItem& item, const ReportRecord* record, int page, int pages,
                   double row_top) const;
  QFont FontOf(const BandItem& item) const;
  // Where a band taller than `room` can be cut at or above `from + room`:
  // the lowest line end that cuts through no line; `from` when none.
  static double CutAt(const Measured& band, double from, double room);
  void PaintPiece(QPainter& painter, const Piece& piece) const;

  ReportTemplate t_;
  std::vector<ReportRecord> records_;
  std::vector<Page> pages_;
  QPaintDevice* device_ = nullptr;
  double width_ = 0;
  double height_ = 0;
  // Device units per point.
  double scale_ = 1;
};

}  // namespace plenara
