// What the task commands need of the task editor and of the reminder timer,
// which are windows of their own. The program gives the real ones; tests
// give their own.
#pragma once

#include <cstdint>

#include "app/store/data_module.h"

namespace plenara {

// The task editor, shown modally on the current record of the task table.
class EditorPort {
 public:
  virtual ~EditorPort() = default;

  // Sets the editor's status control to `status` (0 "Not started",
  // 1 "Started", 2 "Complete") as when the user picks it; the commands do
  // this before they open the editor or change the task.
  virtual void SetStatus(int32_t status) = 0;

  // Shows the editor on the task table's current record and returns when
  // it has closed: true when the user saved the task, false when the
  // editor was cancelled or closed otherwise, which leaves the stored
  // record as it was. The task table's filter is on afterwards. The caller
  // pauses the reminder timer around this call and rebuilds the current
  // view after it; the editor does neither.
  virtual bool OpenModal() = 0;
};

// The reminder timer's scan for due reminders.
class ReminderTimerPort {
 public:
  virtual ~ReminderTimerPort() = default;

  // Pauses nest: the scan runs again only once every Pause has been
  // matched by a Resume. A Resume never restarts a scan that the reminder
  // window itself stopped while it shows a reminder.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

// Holds the reminder timer paused for its lifetime.
class TimerPause {
 public:
  explicit TimerPause(ReminderTimerPort& timer) : timer_(timer) { timer_.Pause(); }
  ~TimerPause() { timer_.Resume(); }
  TimerPause(const TimerPause&) = delete;
  TimerPause& operator=(const TimerPause&) = delete;

 private:
  ReminderTimerPort& timer_;
};

// A reminder timer that scans nothing and keeps count of the pauses, for
// tests of the commands.
class NoReminderTimer : public ReminderTimerPort {
 public:
  void Pause() override { ++depth_; }
  void Resume() override {
    if (depth_ > 0) --depth_;
  }
  int depth() const { return depth_; }

 private:
  int depth_ = 0;
};

}  // namespace plenara
