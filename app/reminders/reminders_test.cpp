// The reminder scan with a clock the tests set: a reminder pops up strictly
// after its time, one at a time in the query's order, snoozed across the
// hour and the day, started reminders too, completed and discarded ones
// never; pauses; the desktop notification's answers; errors.
#include "app/reminders/reminders.h"

#include <gtest/gtest.h>

#include "app/store/codes.h"
#include "app/store/errors.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::Row;
using testing::Task;

// The millisecond of the day is ((hour * 60 + minute) * 60 + second) * 1000 + ms; for example,
// 10:00 gives 36,000,000.
TDateTime At(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(year, month, day),
                         ((hour * 60 + minute) * 60 + second) * 1000 + ms);
}

// 10:00 on the day the tests use; they step by 1 (a day), 1.0 / 86400 (a second) and 1.0 /
// 86400000 (a millisecond).
const TDateTime kTen = At(2004, 5, 10, 10, 0);

// Keeps each sound name played, so a test can tell whether and how often a reminder sounded.
class RecordingSound : public Sound {
 public:
  void Play(const QString& name) override { played << name; }
  QStringList played;
};

// Keeps every notification with its callback, so a test can answer it later; Notify always
// succeeds, available drives Available, and closed counts CloseAll calls.
class RecordingNotifier : public Notifier {
 public:
  struct Shown {
    QString summary, body;
    QStringList actions;
    std::function<void(const QString&)> on_action;
  };
  bool Available() override { return available; }
  bool Notify(const QString& summary, const QString& body, const QStringList& actions,
              std::function<void(const QString&)> on_action) override {
    shown.push_back({summary, body, actions, std::move(on_action)});
    return true;
  }
  void CloseAll() override { ++closed; }
  // The user picks `key` on the last notification.
  void Answer(const QString& key) { shown.back().on_action(key); }

  bool available = true;
  std::vector<Shown> shown;
  int closed = 0;
};

// Keeps each reminder shown and counts the closes, so a test can tell whether an answer closed the
// window.
class RecordingWindow : public ReminderWindowPort {
 public:
  void ShowReminder(const ShownReminder& r) override { shown.push_back(r); }
  void CloseReminder() override { ++closed; }
  std::vector<ShownReminder> shown;
  int closed = 0;
};

// The reminder query answered as the engine would: the open reminders of
// the task table (discarded ones too: its text does not test `SortIndex`),
// in table order.
void AnswerReminderQuery(testing::MemoryDataModule& data) {
  testing::MemoryTaskTable& tasks = data.tasks();
  // The check on the SQL makes sure the scan opens the query with its initial text.
  data.query(QueryName::VdbQuery3).answer = [&tasks](const std::string& sql) {
    EXPECT_EQ(sql, Definition(QueryName::VdbQuery3).initial_sql);
    std::vector<Row> rows;
    for (const TaskRecord& t : tasks.All()) {
      if (t.status == 2 || t.typedo != 2) continue;
      // Five columns, Title, Note, status, Reminderdate and RecordId; a field the task lacks stays
      // empty.
      Row row(5);
      if (t.Title) row[0] = *t.Title;
      if (t.Note) row[1] = *t.Note;
      if (t.status) row[2] = int64_t{*t.status};
      if (t.Reminderdate) row[3] = *t.Reminderdate;
      row[4] = int64_t{*t.RecordId};
      rows.push_back(row);
    }
    return rows;
  };
}

// Without a time the task is dated 2004-05-10. SubTitle is the name plus " (sub)", which is why
// captions read like "Reminder: Call the bank (sub)".
TaskRecord Reminder(const std::string& name, std::optional<TDateTime> when,
                    const std::string& note = "") {
  TaskRecord r = Task(name, when ? DateOf(*when) : EncodeDate(2004, 5, 10));
  r.typedo = Code(TaskType::kReminder);
  r.SubTitle = name + " (sub)";
  r.Reminderdate = when;
  if (!note.empty()) r.Note = note;
  return r;
}

struct Scan {
  // The query answer and the on_running hook are set before Start, so the first running true is
  // recorded.
  Scan() {
    data.Open("ToDo.vdbd");
    AnswerReminderQuery(data);
    reminders.SetWindow(&window);
    reminders.on_running = [this](bool on) { running.push_back(on); };
    reminders.Start();
  }
  int32_t Add(const TaskRecord& r) { return data.tasks().Add(r); }
  TaskRecord Get(int32_t id) { return *data.tasks().Find(id); }
  // A tick at `now`; answers the RecordId shown after it (0 for none).
  int32_t TickAt(TDateTime now) {
    clock.Set(now);
    reminders.Tick();
    return reminders.shown() ? reminders.shown()->record_id : 0;
  }

  testing::MemoryDataModule data;
  // The clock starts a day before kTen; each TickAt sets it.
  FixedClock clock{kTen - 1};
  RecordingSound sound;
  RecordingNotifier notifier;
  testing::RecordingMessages messages;
  RecordingWindow window;
  // Declared after all it refers to, so it is built after them and destroyed before them.
  Reminders reminders{data, clock, sound, notifier, messages};
  std::vector<bool> running;
};

TEST(ReminderScan, PopsUpStrictlyAfterItsTime) {
  Scan s;
  const int32_t id = s.Add(Reminder("Call the bank", kTen, "Ask about the card"));
  // One second early, then exactly on time: nothing is shown, because the time must have passed
  // strictly.
  EXPECT_EQ(s.TickAt(kTen - 1.0 / 86400), 0);
  EXPECT_EQ(s.TickAt(kTen), 0);
  EXPECT_TRUE(s.reminders.Running());
  EXPECT_TRUE(s.sound.played.isEmpty());
  // One millisecond late is enough to show it.
  EXPECT_EQ(s.TickAt(kTen + 1.0 / 86400000), id);
  EXPECT_FALSE(s.reminders.Running());
  ASSERT_EQ(s.window.shown.size(), 1u);
  EXPECT_EQ(s.window.shown[0].caption, "Reminder: Call the bank (sub)");
  EXPECT_EQ(s.window.shown[0].note, "Ask about the card");
  EXPECT_EQ(s.sound.played, QStringList{"notify"});
  // Stopped: further ticks show nothing more.
  EXPECT_EQ(s.TickAt(kTen + 1), id);
  EXPECT_EQ(s.window.shown.size(), 1u);
  // Start gives true; each of the first two ticks stops (false) and restarts (true); the third
  // stops and shows, so no true follows.
  EXPECT_EQ(s.running, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(ReminderScan, TwoDueAtOnceComeOneAfterTheOther) {
  Scan s;
  const int32_t first = s.Add(Reminder("First", kTen));
  const int32_t second = s.Add(Reminder("Second", kTen));
  const int32_t later = s.Add(Reminder("Later", kTen + 1));
  // First and Second are both due; the query's order decides.
  EXPECT_EQ(s.TickAt(kTen + 0.001), first);
  s.reminders.Complete();
  EXPECT_EQ(s.Get(first).status, 2);
  // The completion date is the clock's day, 2004-05-10, since the clock stands just after 10:00.
  EXPECT_EQ(s.Get(first).CompleteDate, EncodeDate(2004, 5, 10));
  EXPECT_EQ(s.window.closed, 1);
  EXPECT_TRUE(s.reminders.Running());
  // Complete closed the query, so this scan reads it afresh without First and shows Second.
  EXPECT_EQ(s.TickAt(kTen + 0.002), second);
  s.reminders.Complete();
  EXPECT_EQ(s.TickAt(kTen + 0.003), 0);
  // Later falls due a day after kTen and only then pops up.
  EXPECT_EQ(s.TickAt(kTen + 1.001), later);
}

TEST(ReminderScan, WhatPopsUpAndWhatNever) {
  struct Case {
    const char* what;
    TaskRecord task;
    bool pops;
  };
  TaskRecord started = Reminder("Started", kTen);
  started.status = Code(TaskStatus::kStarted);
  TaskRecord complete = Reminder("Complete", kTen);
  complete.status = Code(TaskStatus::kComplete);
  TaskRecord discarded = Reminder("", kTen);
  discarded.SortIndex = 0;
  TaskRecord task = Task("Task with a time", kTen);
  task.Reminderdate = kTen;
  // A started reminder still pops, since only completion excludes it; a reminder without a time
  // pops at once; the discarded one, with SortIndex 0, reaches Confirm and is refused there; a
  // plain task never reaches the query.
  const Case cases[] = {
      {"a started reminder", started, true},
      {"a reminder saved without a time", Reminder("No time", std::nullopt), true},
      {"a complete reminder", complete, false},
      {"a discarded reminder", discarded, false},
      {"a task that is no reminder", task, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh Scan for each case, so no case sees another's task.
    Scan s;
    const int32_t id = s.Add(k.task);
    EXPECT_EQ(s.TickAt(kTen + 0.5), k.pops ? id : 0);
  }
}

TEST(ReminderScan, FellDueWhileTheProgramWasNotRunning) {
  Scan s;
  const int32_t a = s.Add(Reminder("Monday", At(2004, 5, 3, 9, 0)));
  const int32_t b = s.Add(Reminder("Tuesday", At(2004, 5, 4, 9, 0)));
  const int32_t c = s.Add(Reminder("Wednesday", At(2004, 5, 5, 9, 0)));
  std::vector<int32_t> popped;
  for (int i = 0; i < 3; ++i) {
    popped.push_back(s.TickAt(kTen));
    // The second one is snoozed, to 10:05 of kTen's day, so it is not due again at the third tick,
    // and the Wednesday reminder comes next.
    i == 1 ? s.reminders.Snooze() : s.reminders.Complete();
  }
  EXPECT_EQ(popped, (std::vector<int32_t>{a, b, c}));
  // kTen (10:00) plus five minutes.
  EXPECT_EQ(s.Get(b).Reminderdate, At(2004, 5, 10, 10, 5));
}

TEST(ReminderScan, NoScanBeforeStart) {
  testing::MemoryDataModule data;
  data.Open("ToDo.vdbd");
  AnswerReminderQuery(data);
  data.tasks().Add(Reminder("Early", kTen));
  FixedClock clock{kTen + 1};
  RecordingSound sound;
  RecordingNotifier notifier;
  testing::RecordingMessages messages;
  Reminders reminders{data, clock, sound, notifier, messages};
  // Not started yet, so Tick returns before reading the query.
  reminders.Tick();
  EXPECT_FALSE(reminders.shown());
  reminders.Start();
  reminders.Tick();
  EXPECT_TRUE(reminders.shown());
}

TEST(ReminderSnooze, FiveMinutesOnKeepingSecondsAcrossTheHourAndTheDay) {
  struct Case {
    TDateTime now;
    TDateTime expected;
  };
  // Across an hour; a plain case; across midnight; across the year's end; and across 2004's leap
  // day, with seconds and milliseconds kept.
  const Case cases[] = {
      {At(2004, 5, 10, 10, 57, 41, 123), At(2004, 5, 10, 11, 2, 41, 123)},
      {At(2004, 5, 10, 10, 20), At(2004, 5, 10, 10, 25)},
      {At(2004, 5, 10, 23, 58, 30), At(2004, 5, 11, 0, 3, 30)},
      {At(2004, 12, 31, 23, 55), At(2005, 1, 1, 0, 0)},
      {At(2004, 2, 28, 23, 59, 59, 999), At(2004, 2, 29, 0, 4, 59, 999)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(ShortDateTimeText(k.now));
    EXPECT_EQ(SnoozedTime(k.now), k.expected);
  }
}

TEST(ReminderSnooze, ComesBackFiveMinutesLater) {
  Scan s;
  const int32_t id = s.Add(Reminder("Tea", At(2004, 5, 10, 10, 50)));
  const TDateTime now = At(2004, 5, 10, 10, 57, 41, 123);
  // The clock stands at 10:57:41.123, seven minutes after the time of the reminder.
  EXPECT_EQ(s.TickAt(now), id);
  const size_t opened = s.data.query(QueryName::VdbQuery3).opened.size();
  s.reminders.Snooze();
  // Five minutes after the clock, with its seconds and milliseconds kept.
  EXPECT_EQ(s.Get(id).Reminderdate, At(2004, 5, 10, 11, 2, 41, 123));
  EXPECT_EQ(s.Get(id).status, 0);
  EXPECT_EQ(s.window.closed, 1);
  // The next scan reads the query afresh.
  EXPECT_EQ(s.TickAt(At(2004, 5, 10, 11, 2, 41, 123)), 0);
  // Finish closed the query, so exactly one more opening follows.
  EXPECT_EQ(s.data.query(QueryName::VdbQuery3).opened.size(), opened + 1);
  // One millisecond later the reminder is strictly due and pops up again.
  EXPECT_EQ(s.TickAt(At(2004, 5, 10, 11, 2, 41, 124)), id);
}

TEST(ReminderScan, AReminderCompletedElsewhereDoesNotPopUp) {
  Scan s;
  // Due half a day after kTen, so the tick at kTen leaves the query open with it listed.
  const int32_t id = s.Add(Reminder("Done already", kTen + 0.5));
  EXPECT_EQ(s.TickAt(kTen), 0);
  // Completed from the task menu: the open query still lists it.
  ASSERT_TRUE(s.data.Tasks().Locate(id));
  s.data.Tasks().Edit();
  s.data.Tasks().FieldByName("status").SetInteger(2);
  s.data.Tasks().Post();
  const size_t opened = s.data.query(QueryName::VdbQuery3).opened.size();
  // The first tick finds the row due but rejected by the table and closes the query; the second
  // reopens it, which is the one opening counted below.
  EXPECT_EQ(s.TickAt(kTen + 1), 0);
  EXPECT_EQ(s.TickAt(kTen + 1), 0);
  EXPECT_EQ(s.data.query(QueryName::VdbQuery3).opened.size(), opened + 1);
  EXPECT_TRUE(s.sound.played.isEmpty());
}

TEST(ReminderScan, TheQueryIsReadAfreshOnceAMinute) {
  Scan s;
  EXPECT_EQ(s.TickAt(kTen), 0);
  // Added without the editor (an import, another program).
  const int32_t id = s.Add(Reminder("Imported", kTen - 1));
  int ticks = 1;
  while (s.TickAt(kTen) == 0 && ticks < 100) ++ticks;
  EXPECT_EQ(s.reminders.shown()->record_id, id);
  // The first tick opened the query, so the reread comes on the 60th tick of the loop, after 59
  // empty ones.
  EXPECT_EQ(ticks, kRereadTicks);
}

TEST(ReminderTimer, PausesNestAndNeverRestartAShownReminder) {
  Scan s;
  s.Add(Reminder("Due", kTen));
  s.reminders.Pause();
  s.reminders.Pause();
  // Paused twice, so the tick does nothing even though the reminder is due.
  EXPECT_EQ(s.TickAt(kTen + 1), 0);
  s.reminders.Resume();
  EXPECT_FALSE(s.reminders.Running());
  s.reminders.Resume();
  EXPECT_TRUE(s.reminders.Running());
  // A third Resume finds the depth at zero and leaves it there.
  s.reminders.Resume();
  EXPECT_EQ(s.reminders.pause_depth(), 0);
  EXPECT_NE(s.TickAt(kTen + 1), 0);
  // A command pauses and resumes while the reminder shows.
  { TimerPause pause(s.reminders); }
  // The pause has ended, but a shown reminder keeps the scan stopped; only an answer starts it
  // again.
  EXPECT_FALSE(s.reminders.Running());
  s.reminders.Complete();
  EXPECT_TRUE(s.reminders.Running());
}

TEST(ReminderNotification, AnswersAsTheWindowsButtonsDo) {
  Scan s;
  const int32_t a = s.Add(Reminder("Pills", kTen, "Two of them"));
  const int32_t b = s.Add(Reminder("Plants", kTen));
  const int32_t c = s.Add(Reminder("Post", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), a);
  ASSERT_EQ(s.notifier.shown.size(), 1u);
  EXPECT_EQ(s.notifier.shown[0].summary, "Reminder: Pills (sub)");
  EXPECT_EQ(s.notifier.shown[0].body, "Two of them");
  EXPECT_EQ(s.notifier.shown[0].actions,
            QStringList({"complete", "Complete", "snooze", "Add 5 minutes", "snooze15",
                         "15 minutes", "snooze60", "1 hour", "tomorrow", "Tomorrow morning"}));
  // Answers through the stored callback, as the desktop would.
  s.notifier.Answer("complete");
  EXPECT_EQ(s.Get(a).status, 2);
  EXPECT_EQ(s.window.closed, 1);
  EXPECT_EQ(s.notifier.closed, 1);
  EXPECT_TRUE(s.reminders.Running());

  EXPECT_EQ(s.TickAt(kTen + 0.01), b);
  s.notifier.Answer("snooze");
  EXPECT_EQ(s.Get(b).Reminderdate, SnoozedTime(kTen + 0.01));
  EXPECT_FALSE(s.reminders.shown());

  EXPECT_EQ(s.TickAt(kTen + 0.01), c);
  s.notifier.Answer("tomorrow");
  // 9 / 24.0 of a day is 9:00, kTomorrowHour on the next day.
  EXPECT_EQ(s.Get(c).Reminderdate, EncodeDate(2004, 5, 11) + 9 / 24.0);
  EXPECT_EQ(s.Get(c).status, 0);
}

TEST(ReminderNotification, AnOldNotificationDoesNotAnswerANewerReminder) {
  Scan s;
  const int32_t a = s.Add(Reminder("A", kTen));
  const int32_t b = s.Add(Reminder("B", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), a);
  // The callback of A's notification, kept after A is answered.
  auto old_answer = s.notifier.shown[0].on_action;
  // Answered in the window.
  s.reminders.Complete();
  EXPECT_EQ(s.TickAt(kTen + 0.01), b);
  // B's Show raised the generation, so A's old answer is dropped.
  old_answer("complete");
  EXPECT_EQ(s.Get(b).status, 0);
  EXPECT_EQ(s.reminders.shown()->record_id, b);
}

TEST(ReminderNotification, AnAnswerWhileTheEditorIsOpenWaitsForItToClose) {
  Scan s;
  const int32_t id = s.Add(Reminder("Wait", kTen));
  const int32_t other = s.Add(Task("Being edited", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), id);
  s.reminders.Pause();
  // The editor stands on the other record while the answer comes.
  ASSERT_TRUE(s.data.Tasks().Locate(other));
  s.notifier.Answer("complete");
  // Nothing moved under the editor.
  EXPECT_EQ(s.data.Tasks().FieldByName("RecordId").AsInteger(), other);
  EXPECT_EQ(s.Get(id).status, 0);
  s.reminders.Resume();
  // The last Resume runs the kept answer.
  EXPECT_EQ(s.Get(id).status, 2);
  EXPECT_FALSE(s.reminders.shown());
  EXPECT_TRUE(s.reminders.Running());
}

TEST(ReminderNotification, WithoutAServiceTheWindowAloneShows) {
  Scan s;
  // No notification service: Notify is never called, but the window and the sound still come.
  s.notifier.available = false;
  const int32_t id = s.Add(Reminder("Quiet desktop", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), id);
  EXPECT_TRUE(s.notifier.shown.empty());
  EXPECT_EQ(s.window.shown.size(), 1u);
  EXPECT_EQ(s.sound.played.size(), 1);
}

TEST(ReminderErrors, AFailingScanIsReportedOnceAndTheScanGoesOn) {
  Scan s;
  bool fail = true;
  auto engine = s.data.query(QueryName::VdbQuery3).answer;
  // Throws while fail is set, and otherwise passes on to the engine's answer.
  s.data.query(QueryName::VdbQuery3).answer = [&](const std::string& sql) {
    if (fail) throw DatabaseError("The table is locked");
    return engine(sql);
  };
  const int32_t id = s.Add(Reminder("Later", kTen));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.TickAt(kTen + 0.01), 0);
  // Five failing ticks, one message.
  EXPECT_EQ(s.messages.errors, QStringList{"The table is locked"});
  EXPECT_TRUE(s.reminders.Running());
  fail = false;
  // Once the query answers again, the due reminder comes.
  EXPECT_EQ(s.TickAt(kTen + 0.01), id);
}

TEST(ReminderErrors, AFailedAnswerKeepsTheReminderShown) {
  Scan s;
  const int32_t id = s.Add(Reminder("Sticky", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), id);
  // The next Post throws, so Complete's edit is cancelled and rethrown.
  s.data.tasks().FailNextWrite("Disk full");
  EXPECT_THROW(s.reminders.Complete(), DatabaseError);
  EXPECT_EQ(s.Get(id).status, 0);
  EXPECT_TRUE(s.reminders.shown());
  EXPECT_EQ(s.window.closed, 0);
  EXPECT_FALSE(s.reminders.Running());
  // Cancel has left the table browsing, so the second Complete below can edit again.
  EXPECT_EQ(s.data.Tasks().State(), DatasetState::kBrowse);
  s.reminders.Complete();
  EXPECT_EQ(s.Get(id).status, 2);
}

TEST(ReminderErrors, WithoutADatabaseNothingIsScanned) {
  Scan s;
  s.Add(Reminder("Closed", kTen));
  // With the database closed, Tick skips the scan: no error and no stop.
  s.data.Close();
  EXPECT_EQ(s.TickAt(kTen + 1), 0);
  EXPECT_TRUE(s.messages.errors.isEmpty());
  EXPECT_TRUE(s.reminders.Running());
}

TEST(ReminderScan, ARemovedOrReplacedReminderClosesQuietly) {
  Scan s;
  const int32_t id = s.Add(Reminder("Removed", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), id);
  ASSERT_TRUE(s.data.Tasks().Locate(id));
  s.data.Tasks().Delete();
  // The record is gone, so nothing is written; the reminder still closes.
  s.reminders.Snooze();
  EXPECT_FALSE(s.reminders.shown());
  EXPECT_EQ(s.window.closed, 1);
  EXPECT_TRUE(s.data.tasks().All().empty());

  // A record that is no reminder any more (another database was restored
  // under the window) is left alone.
  const int32_t other = s.Add(Reminder("Restored", kTen));
  EXPECT_EQ(s.TickAt(kTen + 0.01), other);
  ASSERT_TRUE(s.data.Tasks().Locate(other));
  s.data.Tasks().Edit();
  // No longer the reminder type, so Complete writes nothing to it but still closes the window.
  s.data.Tasks().FieldByName("typedo").SetInteger(0);
  s.data.Tasks().Post();
  s.reminders.Complete();
  EXPECT_FALSE(s.reminders.shown());
  EXPECT_EQ(s.Get(other).status, 0);
  EXPECT_FALSE(s.Get(other).CompleteDate.has_value());
}

}  // namespace
}  // namespace plenara
