/*
 * Lays out and paints a banded report. Layout measures each band for the device, wrapping its
 * texts into lines with QTextLayout, and stacks the results on pages as pieces; a band that does
 * not fit moves to the next page or is split between lines. Measure places a band's items row by
 * row through Place, and CutAt finds where a band too tall for the room left may be split without
 * cutting a line. PaintPage measures the page header and footer again with the real page number
 * and count, and paints them around the page's pieces. Layout must run before PaintPage, since it
 * sets the device, sizes and scale that measuring and painting read.
 */
#include "app/reports/banded_report.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

namespace plenara {

namespace {

// Line ends closer than this (device units) count as the same place.
constexpr double kSlack = 0.01;
// Thickness of a rule in points; scale_ turns it into device units both for the rule's box and for
// its pen.
constexpr double kRulePoints = 0.75;

// Every occurrence is replaced, and "{page}" never matches inside "{pages}", so the order of the
// two replacements does not matter; "Page {page} of {pages}" with 2 and 5 gives "Page 2 of 5".
QString Filled(QString text, int page, int pages) {
  text.replace(QStringLiteral("{page}"), QString::number(page));
  text.replace(QStringLiteral("{pages}"), QString::number(pages));
  return text;
}

// QTextLayout breaks lines only at line separators.
QString ForLayout(QString text) {
  // A "\r\n" pair must become one "\n" before lone "\r" are replaced, or it would turn into two
  // breaks and an empty line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

// Lays `text` out in lines of `width`; answers the lines' tops and bottoms
// from 0.
std::vector<std::pair<double, double>> LayOut(QTextLayout& layout, const QString& text,
                                              const QFont& font, QPaintDevice* device,
                                              Qt::Alignment align, double width) {
  layout.setText(ForLayout(text));
  // Sized for the device's resolution, not the screen's.
  layout.setFont(QFont(font, device));
  QTextOption option(align);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<std::pair<double, double>> lines;
  double y = 0;
  layout.beginLayout();
  // Lines are created until the text runs out; each gets the full width and is stacked directly
  // under the one before, so three lines of 14 units give (0, 14), (14, 28) and (28, 42).
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    lines.emplace_back(y, y + line.height());
    y += line.height();
  }
  layout.endLayout();
  return lines;
}

}  // namespace

BandedReport::BandedReport(ReportTemplate report_template, std::vector<ReportRecord> records)
    : t_(std::move(report_template)), records_(std::move(records)) {}

// LayOut rebinds this font to the device, so the point size turns into the device's own units.
QFont BandedReport::FontOf(const BandItem& item) const {
  QFont font(t_.font_family);
  font.setPointSizeF(item.point_size);
  font.setBold(item.bold);
  return font;
}

BandedReport::Measured BandedReport::Measure(const Band& band, const ReportRecord* record, int page,
                                             int pages) const {
  Measured m;
  int rows = 0;
  // rows is the highest row number used plus one; a row with no items adds no height, since its
  // bottom stays at its top.
  for (const BandItem& item : band.items) rows = std::max(rows, item.row + 1);
  // Each row starts under everything the rows above it took.
  double row_top = 0;
  for (int row = 0; row < rows; ++row) {
    double row_bottom = row_top;
    for (const BandItem& item : band.items) {
      if (item.row != row) continue;
      PlacedItem placed = Place(item, record, page, pages, row_top);
      // A row ends at its lowest box, so the next row starts under its tallest item.
      row_bottom = std::max(row_bottom, placed.box.bottom());
      m.items.push_back(std::move(placed));
    }
    row_top = row_bottom;
  }
  // Never less than the template's height; a 20-point band on a 144 dpi device is at least 40
  // units high.
  m.height = std::max(row_top, band.height * scale_);
  return m;
}

BandedReport::PlacedItem BandedReport::Place(const BandItem& item, const ReportRecord* record,
                                             int page, int pages, double row_top) const {
  PlacedItem placed{&item, QString(), QRectF(), {}};
  const double x = item.left * width_;
  const double w = item.width * width_;
  const double top = row_top + item.top * scale_;
  if (item.kind == BandItem::Kind::kRule) {
    placed.box = QRectF(x, top, w, kRulePoints * scale_);
  } else {
    // An item with no field prints its own text with placeholders filled; one with a field prints
    // the record's value, and stays empty when there is no record or the record lacks the field.
    if (item.field.empty()) {
      placed.text = Filled(item.text, page, pages);
    } else if (record) {
      const auto value = record->find(item.field);
      if (value != record->end()) placed.text = value->second;
    }
    const QFont font = FontOf(item);
    QTextLayout layout;
    const auto lines = LayOut(layout, placed.text, font, device_, item.align, w);
    // An empty text still takes one line of the font's height, so its row does not collapse;
    // wrapped text that is taller wins.
    double height = QFontMetricsF(font, device_).height();
    if (!lines.empty()) height = std::max(height, lines.back().second);
    // Shifted from the item's own 0 into band coordinates, which CutAt and PaintPiece compare
    // against.
    for (const auto& [a, b] : lines) placed.lines.emplace_back(top + a, top + b);
    placed.box = QRectF(x, top, w, height);
  }
  return placed;
}

double BandedReport::CutAt(const Measured& band, double from, double room) {
  const double limit = from + room;
  double best = from;
  const auto cuts_no_line = [&band](double at) {
    for (const PlacedItem& item : band.items) {
      for (const auto& [top, bottom] : item.lines) {
        // kSlack lets a cut touch a line's top or bottom; only a cut inside a line by more than
        // kSlack on both sides is refused.
        if (top + kSlack < at && at < bottom - kSlack) return false;
      }
      // A rule or an empty text is drawn whole.
      if (item.lines.empty() && item.box.top() + kSlack < at && at < item.box.bottom() - kSlack) {
        return false;
      }
    }
    return true;
  };
  const auto consider = [&](double at) {
    // A candidate must lie lower than the best so far and within the room, so `from` comes back
    // when nothing fits.
    if (at > best + kSlack && at <= limit + kSlack && cuts_no_line(at)) best = at;
  };
  consider(band.height);
  for (const PlacedItem& item : band.items) {
    for (const auto& line : item.lines) consider(line.second);
    consider(item.box.bottom());
  }
  return best;
}

int BandedReport::Layout(QPaintDevice& device, QSizeF page_size) {
  device_ = &device;
  width_ = page_size.width();
  height_ = page_size.height();
  // Device units per point: a 300 dpi printer gives 300 / 72, about 4.17.
  scale_ = device.logicalDpiY() / 72.0;
  pages_.clear();

  // Measured with "1" for both placeholders, only to find how much of the page the body may use.
  const double header = Measure(t_.page_header, nullptr, 1, 1).height;
  const double footer = Measure(t_.page_footer, nullptr, 1, 1).height;
  double top = header;
  double bottom = height_ - footer;
  // A page too small for its header and footer prints bands over them
  // rather than nothing at all.
  if (bottom - top < height_ / 4) {
    top = 0;
    bottom = height_;
  }
  const double body = bottom - top;
  double y = top;
  const auto new_page = [&] {
    pages_.emplace_back();
    y = top;
  };
  // Places a band; `keep` is room that must be left under it on its page
  // for what belongs to it (a group header's first record).
  const auto place = [&](Measured band, double keep) {
    const double height = band.height;
    // It fits where y stands with `keep` left free under it; kSlack lets an exact fit through.
    if (height + keep <= bottom - y + kSlack) {
      pages_.back().pieces.push_back({std::move(band), 0, height, y});
      y += height;
      return;
    }
    // Otherwise the band moves whole to a new page, but only when this page already holds
    // something and the band with its keep fits an empty body.
    if (y > top + kSlack && height + keep <= body + kSlack) {
      new_page();
      pages_.back().pieces.push_back({std::move(band), 0, height, y});
      y += height;
      return;
    }
    // Taller than a page: split between lines.
    double from = 0;
    while (from < height - kSlack) {
      double cut = CutAt(band, from, bottom - y);
      // No clean cut fits in what is left: on a page that holds something, start a new page and
      // try again with the full body.
      if (cut <= from + kSlack) {
        if (y > top + kSlack) {
          new_page();
          continue;
        }
        // Not even one line fits a whole page: cut it where the page ends.
        cut = std::min(height, from + body);
      }
      // Every piece holds its own copy of the measured band, since later pieces of it draw from
      // the same items.
      pages_.back().pieces.push_back({band, from, cut, y});
      y += cut - from;
      from = cut;
      // A new page starts only while part of the band remains, so the next band may follow on this
      // page.
      if (from < height - kSlack) new_page();
    }
  };

  // One page always exists before placing, so pages_.back() is valid and a report without records
  // still has a page.
  new_page();
  if (records_.empty()) place(Measure(t_.no_records, nullptr, 1, 1), 0);
  // A group header needs room under it for a master band of at least its template height, plus
  // every inner group's header.
  const double master_least = t_.master.height * scale_;
  const ReportRecord* previous = nullptr;
  for (const ReportRecord& record : records_) {
    const auto value = [](const ReportRecord* r, const std::string& field) {
      const auto it = r->find(field);
      return it == r->end() ? QString() : it->second;
    };
    // changed is the outermost group whose field differs from the previous record's, a missing
    // field reading as empty; the first record has no previous one, so every header prints.
    size_t changed = t_.groups.size();
    for (size_t g = 0; g < t_.groups.size(); ++g) {
      if (!previous || value(previous, t_.groups[g].field) != value(&record, t_.groups[g].field)) {
        changed = g;
        break;
      }
    }
    // Every group from changed inward prints its header again: with groups date and name, a new
    // date prints both, a new name only the name header.
    for (size_t g = changed; g < t_.groups.size(); ++g) {
      double keep = master_least;
      for (size_t inner = g + 1; inner < t_.groups.size(); ++inner) {
        keep += t_.groups[inner].header.height * scale_;
      }
      // Group headers and master bands are measured with page 0 of 0, so any placeholders in them
      // read 0.
      place(Measure(t_.groups[g].header, &record, 0, 0), keep);
    }
    place(Measure(t_.master, &record, 0, 0), 0);
    previous = &record;
  }
  return page_count();
}

void BandedReport::PaintPiece(QPainter& painter, const Piece& piece) const {
  painter.save();
  // The clip keeps only the stretch [from, to), and translating by y - from puts band coordinate
  // `from` at page coordinate y.
  painter.setClipRect(QRectF(0, piece.y, width_, piece.to - piece.from));
  painter.translate(0, piece.y - piece.from);
  for (const PlacedItem& placed : piece.band.items) {
    const BandItem& item = *placed.item;
    if (item.kind == BandItem::Kind::kRule) {
      painter.setPen(QPen(Qt::black, kRulePoints * scale_));
      // The rule is drawn through the middle of its box with a pen as thick as the box is high.
      const double y = placed.box.top() + placed.box.height() / 2;
      painter.drawLine(QPointF(placed.box.left(), y), QPointF(placed.box.right(), y));
      continue;
    }
    if (placed.text.isEmpty()) continue;
    QTextLayout layout;
    // Laid out again with the same text, font, width and alignment as in Place, so its lines break
    // where CutAt saw them.
    LayOut(layout, placed.text, FontOf(item), device_, item.align, placed.box.width());
    painter.setPen(Qt::black);
    // Only the lines of this piece: a line drawn outside the clip would
    // still be in a PDF's text.
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      const double top = placed.box.top() + line.y();
      // A line is drawn only when it lies wholly inside this piece, within kSlack.
      if (top + kSlack >= piece.from && top + line.height() <= piece.to + kSlack) {
        line.draw(&painter, placed.box.topLeft());
      }
    }
  }
  painter.restore();
}

void BandedReport::PaintPage(QPainter& painter, int index) const {
  if (index < 0 || index >= page_count()) return;
  const int pages = page_count();
  // Measured again with this page's number and the page count, so the placeholders read true; the
  // footer is drawn at the page's bottom.
  const Measured header = Measure(t_.page_header, nullptr, index + 1, pages);
  PaintPiece(painter, {header, 0, header.height, 0});
  for (const Piece& piece : pages_[static_cast<size_t>(index)].pieces) PaintPiece(painter, piece);
  const Measured footer = Measure(t_.page_footer, nullptr, index + 1, pages);
  PaintPiece(painter, {footer, 0, footer.height, height_ - footer.height});
}

void BandedReport::Print(QPagedPaintDevice& device) {
  // The layout size is the printable rectangle in device pixels at the device's resolution.
  const QRectF printable = device.pageLayout().paintRectPixels(device.logicalDpiX());
  Layout(device, printable.size());
  QPainter painter(&device);
  for (int i = 0; i < page_count(); ++i) {
    if (i > 0) device.newPage();
    PaintPage(painter, i);
  }
}

}  // namespace plenara
