/*
 * Renders an SVG once into a square pixmap that both paints and shapes a borderless splash window,
 * centres the window on its screen and lets the left mouse button drag it.
 */
#include "app/shell/splash_window.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace plenara {

namespace {

constexpr int kSide = 117;

}  // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("About"));
  setAttribute(Qt::WA_TranslucentBackground);
  picture_ = QPixmap(kSide, kSide);
  picture_.fill(Qt::transparent);
  {
    QPainter painter(&picture_);
    QSvgRenderer(QStringLiteral(":/plenara.svg")).render(&painter);
  }
  setFixedSize(kSide, kSide);
  // The mask is taken from the pixmap's transparent pixels, so the window exists only where the
  // picture is drawn.
  setMask(picture_.mask());
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void SplashWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Pressing at (500,300) with the frame at (450,260) keeps (50,40), so the grabbed point stays
    // under the cursor while moving.
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
}

void SplashWindow::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_offset_);
}

}  // namespace plenara
