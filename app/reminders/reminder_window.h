// The reminder pop-up ("Reminder: " and the task's sub-task name): the
// task's name and due time, its note, and a bar with "Ok" and the ways to
// put it off ("Add 5 minutes", "15 minutes", "1 hour", "Tomorrow morning"),
// 400 x 270, on top of every window, centred on the main window. It has no
// close button. It does not take the keyboard from the window the user types
// in, so no key answers it by accident; once the user is in it, Return is
// "Ok" and Escape closes it without completing (the reminder comes back in
// five minutes).
//
// QtReminders runs the scan on a one-second timer and shows this window;
// the program hands the views its ReminderTimerPort.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/reminders/reminders.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace plenara {

// The reminder's sound, a Qt resource.
inline constexpr char kReminderSoundFile[] = ":/sounds/notify.wav";
// Registers the reminder's resources (the sound); safe to call again.
void LoadReminderResources();

class ReminderWindow : public QWidget, public ReminderWindowPort {
  Q_OBJECT

 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 270;

  explicit ReminderWindow(Reminders& reminders, Messages& messages, QWidget* parent = nullptr);

  // The window it is centred on (the main window).
  void SetAnchor(QWidget* anchor) { anchor_ = anchor; }

  void ShowReminder(const ShownReminder& reminder) override;
  void CloseReminder() override;

  QPlainTextEdit* note() const { return note_; }
  // The task's name and its due time.
  QLabel* heading() const { return heading_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* snooze_button() const { return snoozes_.front(); }
  // One per kSnoozeChoices, in its order.
  const std::vector<QPushButton*>& snooze_buttons() const { return snoozes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Reminders& reminders_;
  Messages& messages_;
  QPointer<QWidget> anchor_;
  QLabel* heading_;
  QPlainTextEdit* note_;
  QPushButton* ok_;
  std::vector<QPushButton*> snoozes_;
  bool closing_ = false;
};

// The scan on its one-second timer, with the window.
class QtReminders : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 1000;

  QtReminders(DataModule& data, const Clock& clock, Sound& sound, Notifier& notifier,
              Messages& messages, QObject* parent = nullptr);
  ~QtReminders() override;

  Reminders& reminders() { return reminders_; }
  ReminderWindow& window() { return *window_; }
  QTimer& timer() { return *timer_; }

 private:
  Messages& messages_;
  Reminders reminders_;
  std::unique_ptr<ReminderWindow> window_;
  QTimer* timer_;
};

}  // namespace plenara
