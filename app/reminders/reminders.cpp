/*
 * Scans the reminder query on each tick, checks each due row against the task table, and shows at
 * most one reminder at a time through the window, a sound and a desktop notification. Tick stops
 * the scan by setting shown_, and only Finish clears it, after Complete or a snooze choice has
 * written the task; a failed write leaves the reminder shown. Running combines started_, the pause
 * depth, in_tick_ and shown_, and Update reports each change of it through on_running.
 * Notification answers go through Act: they are held in deferred_action_ while paused and dropped
 * when their generation is stale.
 */
#include "app/reminders/reminders.h"

#include <QStringList>

#include "app/store/codes.h"
#include "app/store/queries.h"

namespace plenara {

namespace {

// Milliseconds in a day, used by SnoozedTime to carry whole days into the date.
constexpr int kMsPerDay = 86400000;

}  // namespace

// A missing time counts as 0, so such a reminder is due at any later now; a reminder whose time
// equals now is not yet due, only one a moment past it.
bool ReminderDue(TDateTime now, std::optional<TDateTime> when) {
  return now > when.value_or(0);
}

TDateTime SnoozedTime(TDateTime now, int minutes) {
  TDateTime day = DateOf(now);
  // Works in milliseconds of the day so seconds and milliseconds survive: 23:58:30 plus 5 minutes
  // is 86,310,000 + 300,000 = 86,610,000, which the loop turns into 210,000 (0:03:30) of the next
  // day.
  int ms = MillisecondOfDay(now) + minutes * 60000;
  // A loop rather than one subtraction, so a span longer than a day carries as many days.
  while (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += 1;
  }
  return CombineDateTime(day, ms);
}

TDateTime TomorrowMorning(TDateTime now) {
  // kTomorrowHour 9 gives 32,400,000 ms, 9:00 of the next day; the time of day of now is dropped.
  return CombineDateTime(DateOf(now) + 1, kTomorrowHour * 3600000);
}

Reminders::Reminders(DataModule& data, const Clock& clock, Sound& sound, Notifier& notifier,
                     Messages& messages)
    : data_(data), clock_(clock), sound_(sound), notifier_(notifier), messages_(messages) {}

// The notification's callback holds this pointer, so the notification is closed before the object
// goes.
Reminders::~Reminders() {
  // No answer of a notification still up may reach this scan.
  if (shown_) notifier_.CloseAll();
}

bool Reminders::Running() const {
  // All four must hold: not started, a pause, a scan in progress or a shown reminder each stops
  // it.
  return started_ && depth_ == 0 && !in_tick_ && !shown_;
}

void Reminders::Update() {
  const bool running = Running();
  // Only changes are reported; was_running_ starts false, so the first Start reports true.
  if (running == was_running_) return;
  was_running_ = running;
  if (on_running) on_running(running);
}

void Reminders::Start() {
  started_ = true;
  Update();
}

void Reminders::Pause() {
  ++depth_;
  Update();
}

void Reminders::Resume() {
  // Clamped at zero, so an extra Resume does no harm.
  if (depth_ > 0) --depth_;
  if (depth_ == 0 && deferred_action_) {
    // Copied before the reset, so Act runs with deferred_action_ already cleared, and its Finish
    // clearing it again loses nothing.
    const std::string action = *deferred_action_;
    deferred_action_.reset();
    // Resumed as a pause ends, often in a destructor: nothing may leave.
    try {
      Act(action);
    } catch (const std::exception& e) {
      messages_.Error(QString::fromStdString(e.what()));
    }
  }
  Update();
}

void Reminders::Tick() {
  if (!Running()) return;
  // No second scan while this one runs (a message box shown meanwhile
  // runs the event loop).
  in_tick_ = true;
  // Reports the stop at once, so the timer is off while a message box runs the event loop.
  Update();
  try {
    if (data_.Connected()) {
      Query& query = data_.GetQuery(QueryName::VdbQuery3);
      // The scan that opens the query leaves ticks_since_read_ at 1, so the close and reopen come
      // 60 scans later; rows added without the editor show up then.
      if (query.Active() && ticks_since_read_ >= kRereadTicks) query.Close();
      if (!query.Active()) {
        query.Open();
        ticks_since_read_ = 0;
      }
      ++ticks_since_read_;
      const TDateTime now = clock_.Now();
      bool out_of_date = false;
      std::optional<ShownReminder> due;
      for (query.First(); !query.Eof(); query.Next()) {
        Field& when = query.FieldByName("Reminderdate");
        // The query's own copy of the time is checked first, so a row not yet due never touches
        // the task table.
        if (!ReminderDue(now, when.IsNull() ? std::nullopt : std::optional(when.AsDateTime()))) {
          continue;
        }
        // The first row the task table confirms wins, so due reminders come one by one in the
        // query's order.
        due = Confirm(query.FieldByName("RecordId").AsInteger(), now);
        if (due) break;
        // A due row the table rejects is stale, but the rows after it are still tried.
        out_of_date = true;
      }
      // Rows the task table no longer bears out: the next scan reads the
      // query afresh.
      if (out_of_date) query.Close();
      // Reset only after a scan reached the database, so the next failure is reported again.
      error_shown_ = false;
      if (due) {
        // Cleared before Show, so Show's Update sees shown_ set and no running true is reported
        // between the two.
        in_tick_ = false;
        Show(*due);
        return;
      }
    }
  } catch (const std::exception& e) {
    // A failure shows at most one message until a scan succeeds; the scan keeps running.
    if (!error_shown_) {
      error_shown_ = true;
      messages_.Error(QString::fromStdString(e.what()));
    }
  }
  in_tick_ = false;
  Update();
}

std::optional<ShownReminder> Reminders::Confirm(int32_t record_id, TDateTime now) {
  TaskTable& tasks = data_.Tasks();
  // Discarded tasks are no reminders.
  if (!tasks.Filtered()) tasks.SetFiltered(true);
  // Locate moves the table's current record; Tick only scans while unpaused, so no editor stands
  // on it then.
  if (!tasks.Locate(record_id)) return std::nullopt;
  const auto field = [&tasks](std::string_view name) -> Field& { return tasks.FieldByName(name); };
  // The query's copy may be stale, so status, type and time are read again from the table.
  if (field("status").AsInteger() == Code(TaskStatus::kComplete) ||
      field("typedo").AsInteger() != Code(TaskType::kReminder)) {
    return std::nullopt;
  }
  Field& when = field("Reminderdate");
  if (!ReminderDue(now, when.IsNull() ? std::nullopt : std::optional(when.AsDateTime()))) {
    return std::nullopt;
  }
  ShownReminder shown{record_id, kReminderCaptionPrefix + field("SubTitle").AsString(),
                      field("Note").AsString(), "", std::nullopt};
  shown.name = field(field("issub").AsBoolean() ? "SubTitle" : "Title").AsString();
  if (!when.IsNull()) shown.due = when.AsDateTime();
  return shown;
}

void Reminders::Show(const ShownReminder& reminder) {
  shown_ = reminder;
  // The callback below keeps this number; a later Show raises generation_ and Finish clears
  // shown_, and either one makes an old answer ignored.
  const uint64_t generation = ++generation_;
  Update();
  sound_.Play(QString::fromLatin1(kReminderSound));
  if (window_) window_->ShowReminder(reminder);
  // The desktop's notification answers as the window's buttons do; without
  // a notification service the window alone is there.
  if (notifier_.Available()) {
    // Keys and captions alternate, Complete first, then each SnoozeChoice in order: ten strings in
    // all.
    QStringList actions = {QString::fromLatin1(kCompleteAction),
                           QString::fromLatin1(kCompleteActionText)};
    for (const SnoozeChoice& c : kSnoozeChoices) {
      actions << QString::fromLatin1(c.key) << QString::fromLatin1(c.text);
    }
    notifier_.Notify(QString::fromStdString(reminder.caption),
                     QString::fromStdString(reminder.note), actions,
                     [this, generation](const QString& key) {
                       if (!shown_ || generation != generation_) return;
                       // While paused, the answer is kept for Resume to act on; a second answer
                       // replaces the first.
                       if (depth_ > 0) {
                         deferred_action_ = key.toStdString();
                         return;
                       }
                       // Errors end here, since the callback is not called from code that could
                       // handle them.
                       try {
                         Act(key.toStdString());
                       } catch (const std::exception& e) {
                         messages_.Error(QString::fromStdString(e.what()));
                       }
                     });
  }
}

void Reminders::Act(const std::string& action) {
  if (!shown_) return;
  // An unknown key does nothing and leaves the reminder shown.
  if (action == kCompleteAction) {
    Complete();
  } else {
    for (const SnoozeChoice& c : kSnoozeChoices) {
      if (action == c.key) SnoozeFor(c.minutes);
    }
  }
}

template <typename Change>
void Reminders::EditReminder(Change&& change) {
  if (!shown_) return;
  TaskTable& tasks = data_.Tasks();
  // A reminder removed meanwhile is simply gone, and so is one whose
  // record is no reminder any more (the database was restored meanwhile).
  if (tasks.Locate(shown_->record_id) &&
      tasks.FieldByName("typedo").AsInteger() == Code(TaskType::kReminder)) {
    tasks.Edit();
    try {
      change(tasks);
      tasks.Post();
    } catch (...) {
      tasks.Cancel();
      throw;
    }
  }
  Finish();
}

void Reminders::Complete() {
  // Read before the edit, so the completion date is the clock's day when the answer came.
  const TDateTime today = clock_.Today();
  EditReminder([today](TaskTable& tasks) {
    tasks.FieldByName("status").SetInteger(Code(TaskStatus::kComplete));
    tasks.FieldByName("CompleteDate").SetDateTime(today);
  });
}

void Reminders::Snooze() {
  // kSnoozeMs of 300,000 gives 5 minutes.
  SnoozeFor(kSnoozeMs / 60000);
}

void Reminders::SnoozeFor(int minutes) {
  const TDateTime now = clock_.Now();
  // 0 minutes is the last of kSnoozeChoices and means tomorrow morning.
  const TDateTime later = minutes > 0 ? SnoozedTime(now, minutes) : TomorrowMorning(now);
  EditReminder([later](TaskTable& tasks) { tasks.FieldByName("Reminderdate").SetDateTime(later); });
}

void Reminders::Finish() {
  shown_.reset();
  deferred_action_.reset();
  notifier_.CloseAll();
  if (window_) window_->CloseReminder();
  // Closing the query makes the next Tick reopen it, so the answered row is read afresh.
  if (data_.Connected()) data_.GetQuery(QueryName::VdbQuery3).Close();
  // Running again here unless a pause is still held.
  Update();
}

}  // namespace plenara
