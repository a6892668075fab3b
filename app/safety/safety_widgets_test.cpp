// The safety net in the running program, on the offscreen platform: a start
// on a damaged database shows the damage dialog and restores the newest good
// backup; the data menu backs up, restores, exports and imports; the backup
// chooser lists the backups newest first.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/safety/data_menu.h"
#include "app/safety/safety_test_util.h"
#include "app/safety/startup.h"
#include "app/shell/application.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"

namespace plenara {
namespace {

using safety_test::Folder;

// Collects every message instead of showing it, so tests can count and read them.
class RecordingMessages : public Messages {
 public:
  void Error(const QString& text) override { errors << text; }
  void Information(const QString& text) override { infos << text; }
  QStringList errors, infos;
};

// Claims every link and file was opened without opening anything.
class QuietLinks : public Links {
 public:
  bool OpenUrl(const QString&) override { return true; }
  bool OpenFile(const QString&) override { return true; }
};

class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

// Reports notifications as unavailable and sends none.
class QuietNotifier : public Notifier {
 public:
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

// Counts rebuilds: UpdateDaily and ShowCategoryView each add one to `rebuilt`, which the menu test
// compares before and after an import or restore.
class CountingViews : public MainWindowViews {
 public:
  QWidget* Widget() override { return &widget; }
  void UpdateDaily() override { ++rebuilt; }
  void Activated(const SettingsRecord&) override {}
  void ShowDayView() override {}
  void ShowCategoryView() override { ++rebuilt; }
  void AddTask() override {}
  QWidget widget;
  int rebuilt = 0;
};

// Answers the menu's choosers as a test says.
class ScriptedDialogs : public DataDialogs {
 public:
  // Records each proposed file name and returns `save`; an empty `save` plays a cancelled chooser.
  QString SaveFileName(const QString&, const QString& proposed, const QString&) override {
    proposals << proposed;
    return save;
  }
  QString OpenFileName(const QString&, const QString&, const QString&) override { return open; }
  // Keeps the list and aside name offered so tests can check them, and returns `backup` as the
  // choice.
  QString ChooseBackup(const std::vector<BackupFile>& backups, const QString& aside) override {
    offered = backups;
    offered_aside = aside;
    return backup;
  }
  QString save, open, backup;
  QStringList proposals;
  std::vector<BackupFile> offered;
  QString offered_aside;
};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Runs `act` on the next modal window that opens.
void OnModal(std::function<void(QWidget*)> act) {
  // Polls every 10 ms because the modal window appears only once the code under test runs its own
  // event loop. The timer stops and deletes itself at the first modal window found.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start(10);
}

// Counts fixtures so no two in one process share an instance key, e.g.
// plenara-safety-test-<pid>-1, then -2.
int key = 0;

// The program on a database of the in-memory data module in a folder.
struct Fixture {
  Fixture() {
    data.use_files = true;
    options.instance_key = QStringLiteral("plenara-safety-test-%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++key);
    // No splash delay, so Start runs straight through.
    options.splash_ms = 0;
    options.database = {Q(db), DatabaseLocation::Source::kCommandLine};
    // Reports no tray, as on the offscreen platform.
    options.tray_available = [] { return false; };
    // The returned unique_ptr hands the views to the program; the fixture keeps a plain pointer to
    // read the rebuild count.
    options.make_views = [this](MainWindow&) {
      auto v = std::make_unique<CountingViews>();
      views = v.get();
      return v;
    };
  }
  Program& Start(bool scripted_dialogs = true) {
    // The scripted dialogs go in only when asked for, so a test can use the real ones.
    if (scripted_dialogs) options.data_dialogs = dialogs;
    program = std::make_unique<Program>(
        ProgramServices{data, clock, messages, links, sound, notifier}, options);
    // Aborts the whole test run if the program does not reach kRunning.
    if (program->Start() != Program::Started::kRunning) qFatal("the program did not start");
    return *program;
  }
  QAction* Entry(const QString& caption) {
    // Finds a data menu entry by its exact caption; an unknown caption aborts.
    for (QAction* a : program->data_menu()->menu()->actions()) {
      if (a->text() == caption) return a;
    }
    qFatal("no menu entry %s", qPrintable(caption));
  }

  Folder dir;
  // Declared after `dir`, so the folder exists when this path is built from it.
  std::string db = dir / "ToDo.vdbd";
  testing::MemoryDataModule data;
  // Day 2004-05-10 plus 0.375 of a day is 09:00, the time that appears in the damaged file's name
  // below.
  FixedClock clock{EncodeDate(2004, 5, 10) + 0.375};
  RecordingMessages messages;
  QuietLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  // Shared, so the program's options and the test hold the same scripted answers.
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  CountingViews* views = nullptr;
  ProgramOptions options;
  std::unique_ptr<Program> program;
};

}  // namespace

class SafetyWidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void aDamagedDatabaseIsRestoredAtStart();
  void theDataMenuBacksUpExportsImportsAndRestores();
  void theBackupChooserListsTheNewestFirst();
};

void SafetyWidgetsTest::aDamagedDatabaseIsRestoredAtStart() {
  Fixture f;
  safety_test::MakeDatabase(f.db, {"Shop", "Cook"});
  {
    testing::MemoryDataModule earlier;
    earlier.use_files = true;
    earlier.Open(f.db);
    // 0.75 of a day puts the backup at 18:00 on 9 May, the time the dialog must name.
    MakeBackup(earlier, BackupFolder(f.db), EncodeDate(2004, 5, 9) + 0.75);
    earlier.Close();
  }
  // The file is damaged only after the backup, so the backup is the newest clean one.
  safety_test::Damage(f.db);

  QString text, informative;
  QStringList buttons;
  // Set up before Start, since Start blocks in the dialog's exec until a button is clicked.
  OnModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    QCOMPARE(box->objectName(), QStringLiteral("recoveryDialog"));
    text = box->text();
    informative = box->informativeText();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    // Restore is the default because a clean backup exists.
    QCOMPARE(box->defaultButton()->text(), QString::fromUtf8(kRestoreCaption));
    box->defaultButton()->click();
  });
  Program& p = f.Start();

  QCOMPARE(text, QStringLiteral("Your task database is damaged."));
  QVERIFY2(informative.contains(QStringLiteral("Sunday, 9 May 2004 at 18:00")),
           qPrintable(informative));
  QVERIFY(buttons.contains(QString::fromUtf8(kOpenAnywayCaption)));
  QVERIFY(buttons.contains(QString::fromUtf8(kWithoutDatabaseCaption)));
  QVERIFY(p.database_open());
  QVERIFY(p.main_window()->isVisible());
  QCOMPARE(safety_test::TaskNames(f.data), (std::vector<std::string>{"Shop", "Cook"}));
  // The damaged file is kept under the fixture clock's time, 09:00:00 on 10 May.
  QVERIFY(QFile::exists(Q(f.dir / "ToDo-damaged-2004-05-10-090000.vdbd")));
  // The single information is the restore message; the restore path makes no daily backup.
  QCOMPARE(f.messages.infos.size(), 1);
  QVERIFY(f.messages.errors.isEmpty());
}

void SafetyWidgetsTest::theDataMenuBacksUpExportsImportsAndRestores() {
  Fixture f;
  safety_test::MakeDatabase(f.db, {"Shop"});
  Program& p = f.Start();
  QVERIFY(p.database_open());
  // Rebuild count after start, the base for the import and restore checks.
  const int rebuilt = f.views->rebuilt;

  // In the tray menu, before "Exit".
  QMenu* tray = p.main_window()->TrayMenu();
  const QList<QAction*> entries = tray->actions();
  const auto at = entries.indexOf(p.data_menu()->menu()->menuAction());
  QVERIFY(at >= 0 && at < entries.indexOf(p.main_window()->ExitAction()));

  // Backing up (the day's backup was made at start; this is a second one).
  f.clock.Set(f.clock.Now() + 0.1);
  f.Entry(QStringLiteral("Back up now"))->trigger();
  // BackUpToday tells nothing when it succeeds, so the backup message is the first information.
  QCOMPARE(f.messages.infos.size(), 1);
  QVERIFY2(f.messages.infos.last().contains(QStringLiteral("backed up to")),
           qPrintable(f.messages.infos.last()));
  // The backup made at start plus this one.
  QCOMPARE(f.dir.Names("backups").size(), size_t{2});

  // Exporting to the file chosen.
  f.dialogs->save = Q(f.dir / "tasks.csv");
  f.Entry(QStringLiteral("Export tasks as CSV..."))->trigger();
  // The first export's proposed name ends in the default file name.
  QVERIFY(f.dialogs->proposals.last().endsWith(QStringLiteral("/Plenara tasks.csv")));
  QVERIFY(safety_test::Read(f.dir / "tasks.csv").starts_with("Title,SubTitle,"));
  QCOMPARE(f.messages.infos.last(), QStringLiteral("Wrote 1 task to %1.").arg(f.dialogs->save));
  f.dialogs->save = Q(f.dir / "tasks.ics");
  f.Entry(QStringLiteral("Export tasks as iCalendar..."))->trigger();
  QVERIFY2(f.dialogs->proposals.last().startsWith(Q(f.dir.path())),
           "the next export is proposed in the folder of the last");
  QVERIFY(safety_test::Read(f.dir / "tasks.ics").find("SUMMARY:Shop") != std::string::npos);

  // Importing, which rebuilds the view.
  safety_test::Write(f.dir / "in.ics",
                     "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:Paint\r\nEND:VTODO\r\n"
                     "END:VCALENDAR\r\n");
  f.dialogs->open = Q(f.dir / "in.ics");
  f.Entry(QStringLiteral("Import tasks from iCalendar..."))->trigger();
  QVERIFY2(f.messages.infos.last().startsWith(QStringLiteral("Imported 1 task from")),
           qPrintable(f.messages.infos.last()));
  QCOMPARE(safety_test::TaskNames(f.data), (std::vector<std::string>{"Shop", "Paint"}));
  QCOMPARE(f.views->rebuilt, rebuilt + 1);

  // Restoring the backup made at start, the current file kept aside.
  const auto backups = BackupFolder(f.db).List();
  f.dialogs->backup = Q(backups.back().path);
  f.Entry(QStringLiteral("Restore a backup..."))->trigger();
  QCOMPARE(f.dialogs->offered.size(), size_t{2});
  QVERIFY(f.dialogs->offered_aside.contains(QStringLiteral("ToDo-replaced-")));
  QVERIFY2(f.messages.errors.isEmpty(), qPrintable(f.messages.errors.join('\n')));
  QCOMPARE(safety_test::TaskNames(f.data), std::vector<std::string>{"Shop"});
  QVERIFY(f.messages.infos.last().contains(QStringLiteral("kept in")));
  // The import and the restore each rebuilt the view once.
  QCOMPARE(f.views->rebuilt, rebuilt + 2);

  // Cancelling a chooser does nothing; a bad choice is told.
  const int told = static_cast<int>(f.messages.infos.size());
  f.dialogs->save.clear();
  f.Entry(QStringLiteral("Export tasks as CSV..."))->trigger();
  QCOMPARE(f.messages.infos.size(), told);
  // Exporting onto the database's own path is refused with an error.
  f.dialogs->save = Q(f.db);
  f.Entry(QStringLiteral("Export tasks as CSV..."))->trigger();
  QCOMPARE(f.messages.errors.size(), 1);
  QVERIFY(f.messages.errors.last().contains(QStringLiteral("is the database itself")));

  // While another window is open modally, nothing is done.
  QDialog editor(p.main_window());
  editor.setModal(true);
  editor.show();
  // Waits until the editor really is the active modal window before triggering.
  QTRY_VERIFY(QApplication::activeModalWidget() == &editor);
  f.Entry(QStringLiteral("Back up now"))->trigger();
  QCOMPARE(f.messages.infos.last(), QStringLiteral("Close the open window first, then try again."));
  // Still two backups: the refused backup made no file.
  QCOMPARE(f.dir.Names("backups").size(), size_t{2});
  editor.close();
}

void SafetyWidgetsTest::theBackupChooserListsTheNewestFirst() {
  Folder dir;
  const std::string db = dir / "ToDo.vdbd";
  safety_test::MakeDatabase(db, {"Shop"});
  testing::MemoryDataModule data;
  data.use_files = true;
  data.Open(db);
  const BackupFolder backups(db);
  // Two backups at noon (0.5 of a day) on 8 and 9 May.
  MakeBackup(data, backups, EncodeDate(2004, 5, 8) + 0.5);
  MakeBackup(data, backups, EncodeDate(2004, 5, 9) + 0.5);
  QtDataDialogs dialogs;

  QStringList rows;
  OnModal([&](QWidget* modal) {
    QCOMPARE(modal->objectName(), QStringLiteral("backupChooser"));
    auto* list = modal->findChild<QListWidget*>(QStringLiteral("backupList"));
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    // Row 1 is the older backup, since rows run newest first.
    list->setCurrentRow(1);
    modal->findChild<QPushButton*>(QStringLiteral("restoreButton"))->click();
  });
  const QString chosen = dialogs.ChooseBackup(backups.List(), QStringLiteral("aside.vdbd"));
  // The chosen path is the second entry of List, so rows and List share one order.
  QCOMPARE(chosen, Q(backups.List()[1].path));
  QCOMPARE(rows.size(), 2);
  QVERIFY2(rows[0].startsWith(QStringLiteral("Sunday, 9 May 2004 at 12:00 (")),
           qPrintable(rows[0]));

  // Rejecting the chooser makes it return an empty string.
  OnModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  QCOMPARE(dialogs.ChooseBackup(backups.List(), QStringLiteral("aside.vdbd")), QString());
  data.Close();
}

}  // namespace plenara

int main(int argc, char** argv) {
  // Runs on the offscreen platform unless the environment already names one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  plenara::Application app(argc, argv);
  plenara::SafetyWidgetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "safety_widgets_test.moc"
