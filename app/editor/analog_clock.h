// A small analogue clock face showing an hour and a minute: the reminder
// time in the task editor.
#pragma once

#include <QWidget>

namespace plenara {

class AnalogClock : public QWidget {
  Q_OBJECT

 public:
  explicit AnalogClock(QWidget* parent = nullptr);

  void SetTime(int hour, int minute);
  int hour() const { return hour_; }
  int minute() const { return minute_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int hour_ = 0;
  int minute_ = 0;
};

}  // namespace plenara
