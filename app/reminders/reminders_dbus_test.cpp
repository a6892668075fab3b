// A reminder's desktop notification over a real session bus (ctest runs
// these under dbus-run-session), with a notification service of the test's
// own: the notification carries the reminder's caption, note and the two
// actions; the service's "Complete" answers the reminder; an answer in the
// window takes the notification back; a note is escaped for a service that
// reads markup.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include "app/reminders/reminder_window.h"
#include "app/shell/qt_services.h"
#include "app/store/codes.h"
#include "app/testing/memory_data_module.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

const TDateTime kTen = CombineDateTime(EncodeDate(2004, 5, 10), 36000000);

}  // namespace

// The desktop's notification service, as far as the program uses it.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString summary, body;
    QStringList actions;
  };
  QStringList capabilities = {QStringLiteral("actions")};
  std::vector<Shown> shown;
  std::vector<uint> closed;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    shown.push_back({summary, body, actions});
    return static_cast<uint>(shown.size());
  }
  void CloseNotification(uint id) { closed.push_back(id); }
};

namespace {

class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

// The service on the session bus, and the reminders with the program's
// D-Bus notifier.
struct Desktop {
  Desktop() : bus(QDBusConnection::sessionBus()) {
    registered =
        bus.isConnected() && bus.registerService(QString::fromLatin1(kService)) &&
        bus.registerObject(QString::fromLatin1(kPath), &service, QDBusConnection::ExportAllSlots);
    data.Open("ToDo.vdbd");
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
  ~Desktop() {
    bus.unregisterObject(QString::fromLatin1(kPath));
    bus.unregisterService(QString::fromLatin1(kService));
  }
  int32_t Add(const std::string& name, const std::string& note) {
    TaskRecord r = testing::Task(name, DateOf(kTen));
    r.typedo = Code(TaskType::kReminder);
    r.Note = note;
    r.Reminderdate = kTen;
    return data.tasks().Add(r);
  }
  // The user picks `action` on notification `id`.
  void Invoke(uint id, const char* action) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kService), QStringLiteral("ActionInvoked"));
    signal << id << QString::fromLatin1(action);
    bus.send(signal);
  }

  QDBusConnection bus;
  FakeNotifications service;
  bool registered = false;
  testing::MemoryDataModule data;
  FixedClock clock{kTen + 0.01};
  QuietSound sound;
  DBusNotifier notifier;
  testing::RecordingMessages messages;
  QtReminders reminders{data, clock, sound, notifier, messages};
};

// Only on a bus of the test's own: on a desktop's bus the real service
// holds the name.
#define REQUIRE_BUS(desktop)                                               \
  if (qEnvironmentVariableIsEmpty("PLENARA_PRIVATE_BUS")) {                \
    GTEST_SKIP() << "not on a private session bus (ctest runs this under " \
                    "dbus-run-session with PLENARA_PRIVATE_BUS set)";      \
  }                                                                        \
  ASSERT_TRUE((desktop).registered)

TEST(DBusNotification, CompleteFromTheNotification) {
  Desktop d;
  REQUIRE_BUS(d);
  const int32_t id = d.Add("Pills", "Two of them");
  EXPECT_TRUE(d.notifier.Available());
  d.reminders.reminders().Start();
  d.reminders.reminders().Tick();
  ASSERT_EQ(d.service.shown.size(), 1u);
  EXPECT_EQ(d.service.shown[0].summary, "Reminder: Pills");
  EXPECT_EQ(d.service.shown[0].body, "Two of them");
  EXPECT_EQ(d.service.shown[0].actions,
            QStringList({"complete", "Complete", "snooze", "Add 5 minutes", "snooze15",
                         "15 minutes", "snooze60", "1 hour", "tomorrow", "Tomorrow morning"}));
  EXPECT_TRUE(d.reminders.window().isVisible());

  d.Invoke(1, "complete");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d.reminders.reminders().shown(); }, 5000));
  EXPECT_EQ(d.data.tasks().Find(id)->status, 2);
  EXPECT_FALSE(d.reminders.window().isVisible());
  EXPECT_TRUE(d.reminders.timer().isActive());
  EXPECT_TRUE(d.messages.errors.isEmpty());
}

TEST(DBusNotification, AnAnswerInTheWindowTakesTheNotificationBack) {
  Desktop d;
  REQUIRE_BUS(d);
  const int32_t id = d.Add("Tea", "Green & <strong>");
  d.service.capabilities << QStringLiteral("body-markup");
  d.reminders.reminders().Start();
  d.reminders.reminders().Tick();
  ASSERT_EQ(d.service.shown.size(), 1u);
  EXPECT_EQ(d.service.shown[0].body, "Green &amp; &lt;strong&gt;");
  d.reminders.window().snooze_button()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d.service.closed.empty(); }, 5000));
  EXPECT_EQ(d.service.closed, std::vector<uint>{1});
  EXPECT_EQ(d.data.tasks().Find(id)->Reminderdate, SnoozedTime(kTen + 0.01));
  // The old notification's answer no longer acts.
  d.Invoke(1, "complete");
  QTest::qWait(100);
  EXPECT_EQ(d.data.tasks().Find(id)->status, 0);
}

}  // namespace
}  // namespace plenara

#include "reminders_dbus_test.moc"
