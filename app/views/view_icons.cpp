/*
 * Paints every icon of the views in code at startup and picks readable colours for a day row's
 * name cell. Each drawing function paints on a 16 x 16 canvas; Make runs it into a 16-pixel and a
 * 32-pixel pixmap and joins both into one QIcon. The ViewIcons constructor fills the day, tree and
 * command arrays and the single icons once; the accessors then return copies. Luminance and
 * ContrastRatio follow the WCAG relative-luminance formula, and NameColors uses them to choose
 * background tints and text colour from the palette's Base colour.
 */
#include "app/views/view_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace plenara {

namespace {

using Paint = std::function<void(QPainter&)>;

// Every picture is drawn on a 16 x 16 canvas and rendered at two sizes.
QIcon Make(const Paint& paint) {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At 32 pixels the scale is 2.0, so every coordinate below and the pen widths double together;
    // one drawing serves both sizes.
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

const QColor kOutline(40, 40, 40);

// Round caps and joins keep the ends of short strokes such as ticks and arrows from looking
// clipped.
QPen Pen(const QColor& c, double width = 1.2) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void Circle(QPainter& p, const QColor& fill) {
  p.setPen(Pen(kOutline));
  p.setBrush(fill);
  // The rectangle spans 2.5 to 13.5, centring the 11-unit circle on point (8, 8) of the canvas.
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
}

// No brush, so the three-point polyline stays an open tick rather than a filled triangle.
void Check(QPainter& p, const QColor& c) {
  p.setPen(Pen(c, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(5, 8.2), QPointF(7.2, 10.5), QPointF(11, 5.5)}));
}

// A page with its top right corner cut off at (10, 1.5) to (12.5, 4), and three grey text lines
// across it.
void Sheet(QPainter& p) {
  p.setPen(Pen(kOutline));
  p.setBrush(QColor(250, 250, 245));
  QPainterPath page;
  page.moveTo(3.5, 1.5);
  page.lineTo(10, 1.5);
  page.lineTo(12.5, 4);
  page.lineTo(12.5, 14.5);
  page.lineTo(3.5, 14.5);
  page.closeSubpath();
  p.drawPath(page);
  p.setPen(Pen(QColor(120, 120, 120), 0.9));
  for (const double y : {6.0, 8.5, 11.0}) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

// The back shape carries the tab at top left; the front is a slanted polygon when open and a plain
// rectangle when closed, drawn in a lighter yellow over the back.
void Folder(QPainter& p, bool open) {
  p.setPen(Pen(QColor(110, 75, 0)));
  p.setBrush(QColor(240, 180, 40));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(14.5, 5);
  back.lineTo(14.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(255, 214, 90));
  if (open) {
    p.drawPolygon(
        QPolygonF({QPointF(3.5, 7), QPointF(15.5, 7), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
  } else {
    p.drawRect(QRectF(1.5, 6.5, 13, 7));
  }
}

void Arrow(QPainter& p, bool left, const QColor& c) {
  p.setPen(Pen(kOutline));
  p.setBrush(c);
  // Swapping a and b flips the triangle: for left, the tip is at x 4.5 and the base at 11.5; for
  // right, the other way round.
  const double a = left ? 11.5 : 4.5, b = left ? 4.5 : 11.5;
  p.drawPolygon(QPolygonF({QPointF(a, 2.5), QPointF(b, 8), QPointF(a, 13.5)}));
}

void Calendar(QPainter& p) {
  p.setPen(Pen(kOutline));
  p.setBrush(QColor(250, 250, 245));
  p.drawRect(QRectF(1.5, 2.5, 13, 12));
  p.setBrush(QColor(200, 50, 50));
  p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
}

void Plus(QPainter& p, const QColor& c, double width) {
  p.setPen(Pen(c, width));
  p.drawLine(QPointF(8, 3), QPointF(8, 13));
  p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

// The minus is always drawn; the vertical bar is added only when collapsed, turning it into a
// plus.
void NodeBox(QPainter& p, bool expanded) {
  p.setPen(Pen(QColor(90, 90, 90), 1));
  p.setBrush(QColor(245, 245, 245));
  p.drawRect(QRectF(3.5, 3.5, 9, 9));
  p.setPen(Pen(kOutline, 1.3));
  p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
  if (!expanded) p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
}

void TreeShape(QPainter& p) {
  p.setPen(Pen(QColor(70, 110, 170), 1.3));
  p.drawLine(QPointF(4, 3), QPointF(4, 13));
  p.drawLine(QPointF(4, 8), QPointF(8, 8));
  p.drawLine(QPointF(4, 13), QPointF(8, 13));
  p.setPen(Pen(kOutline));
  p.setBrush(QColor(130, 170, 230));
  // The box at y 3 sits at x 2 on the trunk; the boxes at y 8 and 13 sit at x 9, at the ends of
  // the two branches.
  for (const double y : {3.0, 8.0, 13.0}) p.drawRect(QRectF(y == 3.0 ? 2 : 9, y - 1.5, 4, 3));
}

}  // namespace

ViewIcons::ViewIcons() {
  day_[kImageNotStarted] = Make([](QPainter& p) { Circle(p, QColor(235, 235, 235)); });
  day_[kImageStarted] = Make([](QPainter& p) {
    Circle(p, QColor(235, 235, 235));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 220));
    // Qt angles are in sixteenths of a degree: starting at 90 (twelve o'clock) and sweeping -180
    // fills the right half of the circle.
    p.drawPie(QRectF(3, 3, 10, 10), 90 * 16, -180 * 16);
  });
  day_[kImageComplete] = Make([](QPainter& p) {
    Circle(p, QColor(40, 160, 70));
    Check(p, Qt::white);
  });
  day_[kImageTask] = Make(Sheet);
  day_[kImageRecurring] = Make([](QPainter& p) {
    p.setPen(Pen(QColor(30, 100, 200), 2));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 60 degrees and runs 280, leaving an 80-degree gap at the top right where
    // the arrowhead below is drawn.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(QColor(30, 100, 200));
    p.drawPolygon(QPolygonF({QPointF(9.5, 0.8), QPointF(13.5, 3.6), QPointF(9, 6)}));
  });
  day_[kImageReminder] = Make([](QPainter& p) {
    p.setPen(Pen(QColor(110, 75, 0)));
    p.setBrush(QColor(250, 200, 40));
    QPainterPath bell;
    bell.moveTo(3, 12);
    bell.cubicTo(4.5, 10, 4, 3, 8, 3);
    bell.cubicTo(12, 3, 11.5, 10, 13, 12);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QRectF(6.8, 12, 2.4, 2.4));
  });
  day_[kImageGroup] = Make([](QPainter& p) { Folder(p, false); });
  // Index 7 gets the open folder, the counterpart of the closed folder at kImageGroup.
  day_[7] = Make([](QPainter& p) { Folder(p, true); });

  tree_[kTreeGroupExpanded] = Make([](QPainter& p) { Folder(p, true); });
  tree_[kTreeGroupCollapsed] = Make([](QPainter& p) { Folder(p, false); });
  tree_[kTreeTask] = Make(Sheet);
  node_open_ = Make([](QPainter& p) { NodeBox(p, true); });
  node_closed_ = Make([](QPainter& p) { NodeBox(p, false); });
  overdue_ = Make([](QPainter& p) {
    p.setPen(Pen(QColor(120, 0, 0)));
    p.setBrush(QColor(215, 30, 30));
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14), QPointF(1, 14)}));
    p.setPen(Pen(Qt::white, 1.8));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
    p.drawPoint(QPointF(8, 12));
  });

  auto& c = commands_;
  // Indexes commands_ by the enum's value, so each command icon is set by name rather than by
  // position.
  const auto at = [&](CommandIcon i) -> QIcon& { return c[static_cast<size_t>(i)]; };
  at(CommandIcon::kAdd) = Make([](QPainter& p) { Plus(p, QColor(30, 140, 60), 2.6); });
  at(CommandIcon::kEdit) = Make([](QPainter& p) {
    p.setPen(Pen(kOutline));
    p.setBrush(QColor(250, 200, 40));
    p.drawPolygon(QPolygonF(
        {QPointF(11, 2), QPointF(14, 5), QPointF(6, 13), QPointF(3, 13.5), QPointF(3, 10)}));
    p.setBrush(QColor(230, 120, 120));
    p.drawPolygon(
        QPolygonF({QPointF(11, 2), QPointF(14, 5), QPointF(12.5, 6.5), QPointF(9.5, 3.5)}));
  });
  at(CommandIcon::kRemove) = Make([](QPainter& p) {
    p.setPen(Pen(QColor(200, 40, 40), 2.6));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  });
  at(CommandIcon::kExpandTree) = Make([](QPainter& p) {
    TreeShape(p);
    p.setPen(Pen(QColor(30, 140, 60), 1.4));
    p.drawLine(QPointF(13, 9), QPointF(13, 15));
    p.drawLine(QPointF(10.5, 12.5), QPointF(13, 15));
    p.drawLine(QPointF(15.5, 12.5), QPointF(13, 15));
  });
  at(CommandIcon::kNodes) = Make([](QPainter& p) { NodeBox(p, false); });
  at(CommandIcon::kAbout) = Make([](QPainter& p) {
    Circle(p, QColor(40, 110, 210));
    p.setPen(Pen(Qt::white, 1.8));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
    p.drawPoint(QPointF(8, 5));
  });
  at(CommandIcon::kToggleView) = Make([](QPainter& p) {
    p.setPen(Pen(kOutline));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(1.5, 2.5, 6, 11));
    p.setBrush(QColor(130, 170, 230));
    p.drawRect(QRectF(8.5, 2.5, 6, 3));
    p.drawRect(QRectF(8.5, 6.5, 6, 3));
    p.drawRect(QRectF(8.5, 10.5, 6, 3));
  });
  at(CommandIcon::kNoteTips) = Make([](QPainter& p) {
    p.setPen(Pen(kOutline));
    p.setBrush(QColor(255, 250, 200));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 8.5), 2, 2);
    bubble.moveTo(4, 11);
    bubble.lineTo(4, 14);
    bubble.lineTo(7, 11);
    p.drawPath(bubble.simplified());
    p.setPen(Pen(QColor(90, 90, 90), 0.9));
    p.drawLine(QPointF(4, 5.5), QPointF(12, 5.5));
    p.drawLine(QPointF(4, 8), QPointF(10, 8));
  });
  at(CommandIcon::kHints) = Make([](QPainter& p) {
    Circle(p, QColor(250, 200, 40));
    p.setPen(Pen(kOutline, 1.6));
    QPainterPath q;
    q.moveTo(6, 6.5);
    q.cubicTo(6, 3.5, 10.5, 3.5, 10.3, 6.5);
    q.cubicTo(10.2, 8, 8, 8, 8, 9.8);
    p.setBrush(Qt::NoBrush);
    p.drawPath(q);
    p.drawPoint(QPointF(8, 12));
  });
  at(CommandIcon::kNextDueDate) = Make([](QPainter& p) {
    Calendar(p);
    p.setPen(Pen(QColor(30, 100, 200), 1.6));
    p.drawLine(QPointF(4, 10.5), QPointF(11.5, 10.5));
    p.drawLine(QPointF(9, 8), QPointF(11.5, 10.5));
    p.drawLine(QPointF(9, 13), QPointF(11.5, 10.5));
  });
  at(CommandIcon::kShowTomorrow) = Make([](QPainter& p) {
    Calendar(p);
    p.setPen(Pen(QColor(30, 140, 60), 1.6));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 13.5));
    p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
  });
  at(CommandIcon::kPreviousDay) = Make([](QPainter& p) { Arrow(p, true, QColor(130, 170, 230)); });
  at(CommandIcon::kNextDay) = Make([](QPainter& p) { Arrow(p, false, QColor(130, 170, 230)); });
  at(CommandIcon::kReports) = Make([](QPainter& p) {
    p.setPen(Pen(kOutline));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(160, 160, 160));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
  });
  // The menu's Started and Completed icons are the day grid's own images, so the menu and the grid
  // show the same pictures.
  at(CommandIcon::kStarted) = day_[kImageStarted];
  at(CommandIcon::kCompleted) = day_[kImageComplete];
  at(CommandIcon::kOpenLink) = Make([](QPainter& p) {
    p.setPen(Pen(kOutline));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(1.5, 4.5, 10, 10));
    p.setPen(Pen(QColor(30, 100, 200), 1.8));
    p.drawLine(QPointF(7, 9), QPointF(14, 2));
    p.drawLine(QPointF(9.5, 2), QPointF(14, 2));
    p.drawLine(QPointF(14, 2), QPointF(14, 6.5));
  });
}

// An index outside the array gives a default, null QIcon instead of reading past its end.
QIcon ViewIcons::Day(int index) const {
  if (index < 0 || index >= kDayImageCount) return {};
  return day_[static_cast<size_t>(index)];
}

QIcon ViewIcons::Tree(int index) const {
  if (index < 0 || index >= kTreeImageCount) return {};
  return tree_[static_cast<size_t>(index)];
}

namespace {

double Luminance(const QColor& c) {
  const auto channel = [](double v) {
    v /= 255.0;
    // Each 0 to 255 channel is scaled to 0 to 1 and linearised: small values divided by 12.92, the
    // rest raised to the power 2.4.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The 0.05 added to both sides keeps black from dividing by zero: white against black gives 1.05
  // / 0.05 = 21, a colour against itself gives 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

NameCellColors NameColors(const DayRow& row, const QPalette& palette) {
  static const QColor kYellow(255, 255, 0);
  static const QColor kCream(255, 251, 240);
  // The same tints for a dark palette, dark enough for its light text and
  // for the light red of an overdue task.
  static const QColor kDarkYellow(60, 54, 0);
  static const QColor kDarkCream(48, 46, 36);
  static const QColor kDarkText(0, 0, 0);
  static const QColor kRedOnLight(180, 0, 0);
  static const QColor kRedOnDark(255, 120, 120);
  const QColor base = palette.color(QPalette::Base);
  // A Base colour with luminance below 0.2 counts as dark and switches to the dark tints.
  const bool dark = Luminance(base) < 0.2;
  NameCellColors colors;
  if (row.background == RowBackground::kGroup) colors.background = dark ? kDarkYellow : kYellow;
  if (row.background == RowBackground::kSubTask) colors.background = dark ? kDarkCream : kCream;
  // The colour the text will actually sit on: the row's tint when it has one, else the palette's
  // Base.
  const QColor behind = colors.background.isValid() ? colors.background : base;
  if (row.overdue) {
    // The red with the higher contrast wins. On white, (180, 0, 0) has luminance about 0.097, a
    // ratio of about 7.1, while (255, 120, 120) has about 0.36, a ratio of about 2.6, so the
    // darker red is chosen.
    colors.text = ContrastRatio(kRedOnLight, behind) >= ContrastRatio(kRedOnDark, behind)
                      ? kRedOnLight
                      : kRedOnDark;
  } else if (colors.background.isValid() && !dark) {
    // Black text only on the light yellow or cream tints.
    colors.text = kDarkText;
  } else {
    // With no tint, or on the dark tints, the palette's own Text colour is used, which is light on
    // a dark palette.
    colors.text = palette.color(QPalette::Text);
  }
  return colors;
}

}  // namespace plenara
