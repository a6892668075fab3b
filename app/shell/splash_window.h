// The splash window shown while the program starts: borderless, cut to the
// shape of its 117 x 117 picture, and draggable with the mouse.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace plenara {

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
  QPoint drag_offset_;
};

}  // namespace plenara
