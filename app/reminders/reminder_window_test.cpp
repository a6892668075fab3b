// The reminder window on Qt's offscreen platform: its caption, note, size,
// stay-on-top and missing close button, its buttons, and the one-second
// timer that follows the scan; the sound resource it plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/reminders/reminder_window.h"
#include "app/store/codes.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

// 36000000 milliseconds is 10 hours, so this is 10:00 on 10 May 2004.
const TDateTime kTen = CombineDateTime(EncodeDate(2004, 5, 10), 36000000);

class QuietSound : public Sound {
 public:
  // Records each sound name played, so a test can check what was played without any audio.
  void Play(const QString& name) override { played << name; }
  QStringList played;
};

class NoNotifier : public Notifier {
 public:
  // Reports no notifier and refuses every notification.
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

struct Popup {
  Popup() {
    data.Open("ToDo.vdbd");
    // Answers the reminder query from the in-memory table. Each row holds the title, an empty
    // value, the status, the reminder date and the record id of the tasks passing the raw typedo
    // and status checks.
    data.query(QueryName::VdbQuery3).answer = [this](const std::string&) {
      std::vector<testing::Row> rows;
      for (const TaskRecord& t : data.tasks().All()) {
        if (t.typedo == 2 && t.status != 2) {
          rows.push_back({*t.Title, std::monostate{}, int64_t{*t.status}, *t.Reminderdate,
                          int64_t{*t.RecordId}});
        }
      }
      return rows;
    };
  }
  int32_t Add(const std::string& name, const std::string& note) {
    TaskRecord r = testing::Task(name, DateOf(kTen));
    r.typedo = Code(TaskType::kReminder);
    r.SubTitle = name;
    r.Note = note;
    r.Reminderdate = kTen;
    return data.tasks().Add(r);
  }

  testing::MemoryDataModule data;
  // 0.01 day is 14 minutes 24 seconds, so the clock reads 10:14:24 and the 10:00 reminder is due.
  FixedClock clock{kTen + 0.01};
  QuietSound sound;
  NoNotifier notifier;
  testing::RecordingMessages messages;
  // Declared last so it is built after, and destroyed before, the data, clock and sound it refers
  // to.
  QtReminders reminders{data, clock, sound, notifier, messages};
};

TEST(ReminderWindow, ShowsTheReminderAndAnswersWithItsButtons) {
  Popup p;
  const int32_t id = p.Add("Take the cake out", "180 degrees, 40 minutes");
  QTimer& timer = p.reminders.timer();
  // The timer stays idle until the engine is started.
  EXPECT_FALSE(timer.isActive());
  p.reminders.reminders().Start();
  EXPECT_TRUE(timer.isActive());
  EXPECT_EQ(timer.interval(), 1000);

  p.reminders.reminders().Tick();
  ReminderWindow& w = p.reminders.window();
  // The timer is stopped while a reminder is on screen.
  EXPECT_FALSE(timer.isActive());
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Reminder: Take the cake out");
  EXPECT_EQ(w.note()->toPlainText(), "180 degrees, 40 minutes");
  EXPECT_TRUE(w.note()->isReadOnly());
  EXPECT_EQ(w.size(), QSize(400, 270));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w.ok_button()->text(), "Ok");
  EXPECT_EQ(w.snooze_button()->text(), "Add 5 minutes");
  QStringList snoozes;
  for (QPushButton* b : w.snooze_buttons()) snoozes << b->text();
  EXPECT_EQ(snoozes, QStringList({"Add 5 minutes", "15 minutes", "1 hour", "Tomorrow morning"}));
  EXPECT_EQ(w.heading()->text(), "Take the cake out\nDue 10/05/2004 10:00")
      << "the task's name and its due time";
  EXPECT_EQ(p.sound.played, QStringList{"notify"});

  // The window's own closing does not answer it.
  w.close();
  EXPECT_TRUE(w.isVisible());

  // Escape closes it without completing: it comes back in five minutes.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(timer.isActive());
  // Escape clicks the first snooze, which moves the reminder date to SnoozedTime of the current
  // clock and leaves the status unchanged.
  EXPECT_EQ(p.data.tasks().Find(id)->Reminderdate, SnoozedTime(kTen + 0.01));
  EXPECT_EQ(p.data.tasks().Find(id)->status, 0);

  // Return is "Ok".
  p.clock.Set(kTen + 0.02);
  p.reminders.reminders().Tick();
  ASSERT_TRUE(w.isVisible());
  QTest::keyClick(&w, Qt::Key_Return);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(p.data.tasks().Find(id)->status, 2);
  EXPECT_TRUE(p.messages.errors.isEmpty());
}

// Each way to put a reminder off, on the real engine: the stored time.
TEST(ReminderWindow, OnTheEngineEachSnoozeStoresItsTime) {
  const TDateTime now = kTen + 0.01;  // 10:14:24 on 10 May 2004
  for (size_t i = 0; i < kSnoozeChoices.size(); ++i) {
    SCOPED_TRACE(kSnoozeChoices[i].text);
    // A fresh database and engine for each choice, so every snooze starts from the same unanswered
    // 10:00 reminder.
    testing::EngineDatabase db;
    TaskRecord r = testing::Task("Call Anna", DateOf(kTen));
    r.typedo = Code(TaskType::kReminder);
    r.Reminderdate = kTen;
    r.Note = "about Sunday";
    const int32_t id = db.Add(r);
    FixedClock clock{now};
    QuietSound sound;
    NoNotifier notifier;
    testing::RecordingMessages messages;
    QtReminders reminders{db.data(), clock, sound, notifier, messages};
    reminders.reminders().Start();
    reminders.reminders().Tick();
    ReminderWindow& w = reminders.window();
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.note()->toPlainText(), "about Sunday");
    QTest::mouseClick(w.snooze_buttons()[i], Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // Minutes become days by dividing by 1440; for example, 15 minutes adds about 0.0104 day. The
    // next-morning choice expects 09:00 on 11 May.
    const TDateTime expected = kSnoozeChoices[i].minutes > 0
                                   ? now + kSnoozeChoices[i].minutes / 1440.0
                                   : EncodeDate(2004, 5, 11) + 9 / 24.0;
    const std::optional<TaskRecord> stored = db.Find(id);
    ASSERT_TRUE(stored && stored->Reminderdate);
    // 1/86400000 day is one millisecond, so the stored time may differ by two milliseconds.
    EXPECT_NEAR(*stored->Reminderdate, expected, 1.0 / 86400000 * 2);
    EXPECT_EQ(stored->status, 0);
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join("\n").toStdString();
  }
}

TEST(ReminderWindow, AFailedAnswerIsShownAndTheWindowStays) {
  Popup p;
  p.Add("Stay", "");
  p.reminders.reminders().Start();
  p.reminders.reminders().Tick();
  ReminderWindow& w = p.reminders.window();
  ASSERT_TRUE(w.isVisible());
  // The Ok button's write fails, so the error must be reported and the window must stay up.
  p.data.tasks().FailNextWrite("The disk is full");
  w.ok_button()->click();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(p.messages.errors, QStringList{"The disk is full"});
}

// The sound is a short PCM wave of our own, compiled into the program.
TEST(ReminderSound, IsAShortWave) {
  LoadReminderResources();
  QFile file(QString::fromLatin1(kReminderSoundFile));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray wav = file.readAll();
  // 44 bytes is the size of the basic RIFF WAVE header, which the reads below rely on.
  ASSERT_GE(wav.size(), 44);
  EXPECT_EQ(wav.left(4), "RIFF");
  EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
  // From byte 20, the fmt chunk holds the format, channels, sample rate, byte rate, block
  // alignment and bits per sample.
  QDataStream in(wav.mid(20, 16));
  in.setByteOrder(QDataStream::LittleEndian);
  quint16 format = 0, channels = 0, block = 0, bits = 0;
  quint32 rate = 0, bytes_per_second = 0;
  in >> format >> channels >> rate >> bytes_per_second >> block >> bits;
  // Format 1 is uncompressed PCM.
  EXPECT_EQ(format, 1);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(bits, 16);
  // Length is the data after the header divided by bytes per second. For mono 16-bit sound at
  // 22050 Hz, that rate is 44100 bytes a second, so 0.3 to 1.5 seconds is about 13 to 66 kB of
  // samples.
  const double seconds = (wav.size() - 44) / static_cast<double>(bytes_per_second);
  EXPECT_GT(seconds, 0.3);
  EXPECT_LT(seconds, 1.5);
}

}  // namespace
}  // namespace plenara

namespace plenara {
namespace {

// The pop-up drawn on an X server, kept for review under
// build/.../artifacts (nothing compares the picture).
TEST(Screenshot, ReminderPopup) {
  const QString dir = qEnvironmentVariable("PLENARA_SCREENSHOT_DIR");
  // Without a directory to write to, the test is skipped, not failed.
  if (dir.isEmpty()) GTEST_SKIP() << "PLENARA_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  Popup p;
  p.Add("Call the dentist", "Ask whether Thursday afternoon is free.\nNumber: 0123 456 789");
  p.reminders.reminders().Start();
  p.reminders.reminders().Tick();
  // Processing pending events lets the window lay itself out and paint before it is grabbed.
  QApplication::processEvents();
  EXPECT_TRUE(p.reminders.window().grab().save(dir + QStringLiteral("/reminder.png")));
  // Completes the reminder, as the Ok button would, before the fixture is destroyed.
  p.reminders.reminders().Complete();
}

}  // namespace
}  // namespace plenara
