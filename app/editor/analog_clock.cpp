/*
 * Draws a round clock face showing the hour and minute given to SetTime. It is scaled to the
 * widget's shorter side and coloured from its palette.
 */
#include "app/editor/analog_clock.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace plenara {

AnalogClock::AnalogClock(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Reminder clock"));
  setMinimumSize(64, 64);
}

void AnalogClock::SetTime(int hour, int minute) {
  // An unchanged time returns before any repaint or change to the accessible text.
  if (hour == hour_ && minute == minute_) return;
  hour_ = hour;
  minute_ = minute;
  // Screen readers get the time as zero-padded hours and minutes, so 9 and 5 read "09:05".
  setAccessibleDescription(QStringLiteral("%1:%2")
                               .arg(hour_, 2, 10, QLatin1Char('0'))
                               .arg(minute_, 2, 10, QLatin1Char('0')));
  update();
}

QSize AnalogClock::sizeHint() const {
  return {84, 84};
}

void AnalogClock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The face fits the shorter side, so a wide widget gets a centred circle, not an ellipse.
  const qreal side = std::min(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  // A face 200 units across, whatever the widget's size.
  p.scale(side / 200.0, side / 200.0);

  const QPalette& pal = palette();
  const QColor face = pal.color(QPalette::Base);
  const QColor ink = pal.color(QPalette::Text);
  QColor accent = pal.color(QPalette::Highlight);

  p.setPen(QPen(ink, 4));
  p.setBrush(face);
  p.drawEllipse(QPointF(0, 0), 94, 94);

  // Hour marks, the quarters longer.
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.rotate(i * 30.0);
    // Marks 0, 3, 6 and 9 (12, 3, 6 and 9 o'clock) are thicker and reach further in.
    p.setPen(QPen(ink, i % 3 == 0 ? 6 : 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -86), QPointF(0, i % 3 == 0 ? -70 : -78));
    p.restore();
  }

  const auto hand = [&p](qreal angle, qreal length, qreal width, const QColor& colour) {
    p.save();
    p.rotate(angle);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    // Each hand has a short tail past the centre and points to 12 o'clock before the rotation
    // turns it clockwise.
    p.drawLine(QPointF(0, 12), QPointF(0, -length));
    p.restore();
  };
  // The hour hand creeps with the minutes: 14:30 gives 30 × (2 + 0.5) = 75 degrees.
  hand(30.0 * ((hour_ % 12) + minute_ / 60.0), 50, 9, ink);
  // Six degrees a minute, so 45 minutes points at 270 degrees, the 9 o'clock mark.
  hand(6.0 * minute_, 76, 5, accent);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawEllipse(QPointF(0, 0), 7, 7);
}

}  // namespace plenara
