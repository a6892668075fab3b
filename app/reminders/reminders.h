// Reminders, without widgets: the once-a-second scan of the open reminders,
// the reminder shown (its window, its sound and a desktop notification), and
// the two answers, "Ok" (the reminder is complete) and "Add 5 minutes".
//
// The scan runs while it is started, nobody holds it paused (the editor and
// the task commands do while they work) and no reminder is shown. Each scan
// reads the reminder query (VdbQuery3) as it stands; the query is read
// afresh after an answer, after the editor saved, and once a minute. A row
// pops up only when the task table agrees: the task is still there (not
// discarded), still an open reminder, and its time has passed. So a
// reminder completed any way never pops up again, and reminders that fell
// due while the program was not running pop up at start, one after another.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"
#include "app/views/ports.h"

namespace plenara {

inline constexpr char kReminderCaptionPrefix[] = "Reminder: ";
inline constexpr char kReminderSound[] = "notify";
inline constexpr char kOkText[] = "Ok";
inline constexpr char kSnoozeText[] = "Add 5 minutes";
// The desktop notification's actions: keys and captions.
inline constexpr char kCompleteAction[] = "complete";
inline constexpr char kCompleteActionText[] = "Complete";
inline constexpr char kSnoozeAction[] = "snooze";
// How long "Add 5 minutes" puts a reminder off, in milliseconds.
inline constexpr int kSnoozeMs = 5 * 60 * 1000;
// The ways to put a reminder off, in the window's order and as the
// notification offers them: a key, a caption and the minutes (0: tomorrow
// morning at kTomorrowHour).
struct SnoozeChoice {
  const char* key;
  const char* text;
  int minutes;
};
inline constexpr std::array<SnoozeChoice, 4> kSnoozeChoices = {
    {{kSnoozeAction, kSnoozeText, 5},
     {"snooze15", "15 minutes", 15},
     {"snooze60", "1 hour", 60},
     {"tomorrow", "Tomorrow morning", 0}}};
inline constexpr int kTomorrowHour = 9;
// Scans between two fresh readings of the reminder query.
inline constexpr int kRereadTicks = 60;

// What the reminder window shows.
struct ShownReminder {
  int32_t record_id = 0;
  // "Reminder: " and the task's `SubTitle`.
  std::string caption;
  std::string note;
  // The task's name (its sub-task name for a sub-task) and its reminder
  // time (none for a reminder saved without one).
  std::string name = {};
  std::optional<TDateTime> due = {};
};

// The reminder window.
class ReminderWindowPort {
 public:
  virtual ~ReminderWindowPort() = default;
  virtual void ShowReminder(const ShownReminder& reminder) = 0;
  virtual void CloseReminder() = 0;
};

// When a reminder falls due: `now` strictly later than its time (a
// reminder without a time is due at once).
bool ReminderDue(TDateTime now, std::optional<TDateTime> when);

// The time "Add 5 minutes" gives: five minutes after `now`, its seconds and
// milliseconds kept, minutes carried into the next hour and day.
TDateTime SnoozedTime(TDateTime now, int minutes = kSnoozeMs / 60000);
// Tomorrow at kTomorrowHour o'clock.
TDateTime TomorrowMorning(TDateTime now);

class Reminders : public ReminderTimerPort {
 public:
  Reminders(DataModule& data, const Clock& clock, Sound& sound, Notifier& notifier,
            Messages& messages);
  ~Reminders() override;

  void SetWindow(ReminderWindowPort* window) { window_ = window; }
  // Told whenever the scan starts or stops running (to run its timer).
  std::function<void(bool running)> on_running;

  // The scan runs from start-up on.
  void Start();
  bool Running() const;
  // ReminderTimerPort: pauses nest; a notification answered meanwhile acts
  // once the last pause ends.
  void Pause() override;
  void Resume() override;
  int pause_depth() const { return depth_; }

  // One scan: the first due reminder is shown and the scan stops; without
  // one it goes on. An error is shown once (until a scan succeeds again)
  // and the scan goes on.
  void Tick();

  // The shown reminder, if any.
  const std::optional<ShownReminder>& shown() const { return shown_; }
  // "Ok": the reminder becomes complete today. "Add 5 minutes": it comes
  // back five minutes from now. Either closes the window and its
  // notification and runs the scan again; when writing fails the error
  // passes on and the reminder stays shown.
  void Complete();
  void Snooze();
  // Put off by `minutes`, or to tomorrow morning for 0 (kSnoozeChoices).
  void SnoozeFor(int minutes);

 private:
  // The task table's word on a due row of the query: what to show, or
  // nothing when the row is out of date.
  std::optional<ShownReminder> Confirm(int32_t record_id, TDateTime now);
  void Show(const ShownReminder& reminder);
  // Reminder answered: window and notification closed, query read afresh.
  void Finish();
  void Act(const std::string& action);
  void Update();
  template <typename Change>
  void EditReminder(Change&& change);

  DataModule& data_;
  const Clock& clock_;
  Sound& sound_;
  Notifier& notifier_;
  Messages& messages_;
  ReminderWindowPort* window_ = nullptr;
  bool started_ = false;
  bool in_tick_ = false;
  int depth_ = 0;
  bool was_running_ = false;
  int ticks_since_read_ = 0;
  bool error_shown_ = false;
  std::optional<ShownReminder> shown_;
  // Counts reminders shown, so that an old notification's answer is not
  // taken for a newer reminder's.
  uint64_t generation_ = 0;
  std::optional<std::string> deferred_action_;
};

}  // namespace plenara
