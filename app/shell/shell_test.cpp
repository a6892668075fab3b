// The shell on the offscreen platform: start-up order, the single-instance
// guard (also across processes), the database location and its creation,
// the show and activate handlers, the hint switch, the tray and its
// fallback, help pages, the about window and errors in handlers.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/about_window.h"
#include "app/shell/application.h"
#include "app/shell/command_line.h"
#include "app/shell/database_location.h"
#include "app/shell/database_open.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "app/shell/single_instance.h"
#include "app/shell/splash_window.h"
#include "app/shell/tooltip_gate.h"
#include "app/store/errors.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

// Keeps every error and information text in order for comparison; Confirm is not overridden, so it
// answers no as the interface's default does.
class RecordingMessages : public Messages {
 public:
  void Error(const QString& text) override { errors << text; }
  void Information(const QString& text) override { infos << text; }
  QStringList errors, infos;
};

class QuietLinks : public Links {
 public:
  bool OpenUrl(const QString&) override { return true; }
  bool OpenFile(const QString&) override { return true; }
};

class QuietSound : public Sound {
 public:
  void Play(const QString&) override {}
};

// No notification service: Available is false and every Notify fails.
class QuietNotifier : public Notifier {
 public:
  bool Available() override { return false; }
  bool Notify(const QString&, const QString&, const QStringList&,
              std::function<void(const QString&)>) override {
    return false;
  }
};

// Views that note what the main window asked of them.
class RecordingViews : public MainWindowViews {
 public:
  QWidget* Widget() override { return &widget; }
  // The call is counted before the optional throw, so a failing rebuild still shows in
  // update_daily.
  void UpdateDaily() override {
    ++update_daily;
    if (!throw_text.empty()) throw DatabaseError(throw_text);
  }
  // Keeps the last settings passed in, for the activate handler checks.
  void Activated(const SettingsRecord& s) override {
    ++activated;
    settings = s;
  }
  void ShowDayView() override { ++day_view; }
  void ShowCategoryView() override { ++category_view; }
  void AddTask() override { ++add_task; }

  QWidget widget;
  int update_daily = 0, activated = 0, day_view = 0, category_view = 0, add_task = 0;
  SettingsRecord settings;
  std::string throw_text;
};

// Process id plus a per-process counter, so no two fixtures or processes share an instance key;
// for example, the third key made in process 4242 ends in '-4242-3'.
QString UniqueKey() {
  static int n = 0;
  return QStringLiteral("plenara-shell-test-%1-%2")
      .arg(QCoreApplication::applicationPid())
      .arg(++n);
}

// One program with its own fakes, database and instance key.
struct Fixture {
  explicit Fixture(QString key = UniqueKey()) {
    options.instance_key = std::move(key);
    // No splash wait, so each start is quick.
    options.splash_ms = 0;
    // A database path inside the fixture's temporary folder, marked as given on the command line.
    options.database = {dir.filePath(QStringLiteral("ToDo.vdbd")),
                        DatabaseLocation::Source::kCommandLine};
    // Reads the member on every call, so a test can switch the tray on or off while the program
    // runs.
    options.tray_available = [this] { return tray; };
    // Remembers the views it made, so tests can read what the main window asked of them.
    options.make_views = [this](MainWindow&) {
      auto v = std::make_unique<RecordingViews>();
      views = v.get();
      return v;
    };
  }
  // Builds the program without starting it, for tests that call Start themselves.
  Program& Make() {
    program = std::make_unique<Program>(
        ProgramServices{data, clock, messages, links, sound, notifier}, options);
    return *program;
  }
  Program& Started() {
    Make();
    const auto started = program->Start();
    // A refused start aborts the whole test run.
    if (started != Program::Started::kRunning) qFatal("the program did not start");
    return *program;
  }
  MainWindow& main() { return *program->main_window(); }

  QTemporaryDir dir;
  testing::MemoryDataModule data;
  // A fixed clock on 10 May 2004 with a fraction added; the main window's view date is expected to
  // be that date alone.
  FixedClock clock{EncodeDate(2004, 5, 10) + 0.4};
  RecordingMessages messages;
  QuietLinks links;
  QuietSound sound;
  QuietNotifier notifier;
  bool tray = false;
  RecordingViews* views = nullptr;
  ProgramOptions options;
  std::unique_ptr<Program> program;
};

// Sent with sendEvent, so the activate handler has run when this returns, with no window manager
// needed.
void Activate(QWidget* w) {
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(w, &activate);
}

// An object whose event handler fails, for the last line of defence.
class Throwing : public QObject {
 public:
  // Throws out of event delivery for a user event, the case Application has to catch.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw DatabaseError("Writing record to dataset: disk full.");
    return QObject::event(e);
  }
};

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  void startupRunsInOrder();
  void databaseLocation_data();
  void databaseLocation();
  void openingTheDatabase_data();
  void openingTheDatabase();
  void commandLine();
  void secondStartIsRefused();
  void singleInstanceAcrossProcesses();
  void activateHandler();
  void hintSwitch();
  void trayAndHideButton();
  void trayFallback();
  void errorsStayOutOfTheEventLoop();
  void helpPages();
  void aboutWindow();
  void closingTheMainWindowEndsTheProgram();
};

void ShellTest::startupRunsInOrder() {
  Fixture f;
  f.options.splash_ms = 50;
  struct AtOpen {
    // about_made starts true, so the check below passes only if the open hook ran and saw no about
    // window.
    bool splash_shown = false, main_made = false, main_hidden = false, about_made = true;
  } at_open;
  // Runs when the data module opens the database and records the program's state at that moment.
  f.data.on_open = [&](const std::string&) {
    Program& p = *f.program;
    at_open.splash_shown = p.splash() && p.splash()->isVisible();
    at_open.main_made = p.main_window() != nullptr;
    at_open.main_hidden = p.main_window() && !p.main_window()->isVisible();
    at_open.about_made = p.about_window() != nullptr;
  };
  Program& p = f.Started();
  QVERIFY2(at_open.splash_shown, "the splash window is up while the database opens");
  QVERIFY2(at_open.main_made && at_open.main_hidden,
           "the main window is made before the data module, and shown only at the end");
  QVERIFY2(!at_open.about_made, "the other windows come after the data module");
  QVERIFY(p.database_open());
  // The database opened is the one named in the options.
  QCOMPARE(QString::fromStdString(f.data.Location()), f.options.database.path);
  QVERIFY(p.splash() == nullptr);
  QVERIFY(p.about_window() != nullptr);
  QVERIFY(f.main().isVisible());
  QCOMPARE(f.main().windowTitle(), QStringLiteral("Plenara"));
  QCOMPARE(QApplication::applicationName(), QStringLiteral("Plenara"));
  QCOMPARE(f.main().state().view_date, EncodeDate(2004, 5, 10));
  QVERIFY2(f.views->update_daily >= 1, "showing the main window rebuilds the day view");
  QVERIFY(f.messages.errors.isEmpty());
  // Activation reaches the views once the window is active.
  QVERIFY(QTest::qWaitForWindowActive(&f.main()));
  // Activation goes through the window system, so it is polled for.
  QTRY_VERIFY(f.views->activated >= 1);
}

void ShellTest::databaseLocation_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<bool>("portable");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("source");
  using S = DatabaseLocation::Source;
  // With no option the user-data folder is used, unless a database already sits beside the
  // program; --database wins even then.
  QTest::newRow("user data") << "" << false << "data/ToDo.vdbd" << int(S::kUserData);
  QTest::newRow("portable beside the program")
      << "" << true << "bin/ToDo.vdbd" << int(S::kPortable);
  QTest::newRow("--database wins")
      << "elsewhere/mine.vdbd" << true << "elsewhere/mine.vdbd" << int(S::kCommandLine);
}

void ShellTest::databaseLocation() {
  QFETCH(QString, option);
  QFETCH(bool, portable);
  QFETCH(QString, expected);
  QFETCH(int, source);
  QTemporaryDir root;
  const QDir dir(root.path());
  dir.mkpath(QStringLiteral("bin"));
  // A file in bin makes this the portable case.
  if (portable) {
    QFile file(dir.filePath(QStringLiteral("bin/ToDo.vdbd")));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  // A relative --database path is taken from the working directory; the
  // rest never depends on it.
  const QString cwd = QDir::currentPath();
  // The working directory is root only for this call, so the relative option 'elsewhere/mine.vdbd'
  // resolves under root.
  QDir::setCurrent(root.path());
  const DatabaseLocation at = ResolveDatabaseLocation(option, dir.filePath(QStringLiteral("bin")),
                                                      dir.filePath(QStringLiteral("data")));
  QDir::setCurrent(cwd);
  QCOMPARE(at.path, QFileInfo(dir.filePath(expected)).absoluteFilePath());
  QCOMPARE(int(at.source), source);
}

void ShellTest::openingTheDatabase_data() {
  QTest::addColumn<QString>("case_name");
  QTest::newRow("missing: folder and database created") << "missing";
  QTest::newRow("existing file opened") << "existing";
  QTest::newRow("a folder in the way") << "folder";
  QTest::newRow("--database into a missing folder") << "no folder";
  QTest::newRow("creation fails") << "create fails";
  QTest::newRow("opening fails") << "open fails";
}

void ShellTest::openingTheDatabase() {
  QFETCH(QString, case_name);
  QTemporaryDir root;
  const QDir dir(root.path());
  testing::MemoryDataModule data;
  RecordingMessages messages;
  // Every case starts from a user-data location inside the temporary root, with the plenara folder
  // absent unless the case makes it.
  DatabaseLocation at{dir.filePath(QStringLiteral("plenara/ToDo.vdbd")),
                      DatabaseLocation::Source::kUserData};
  if (case_name == "existing" || case_name == "folder" || case_name == "open fails") {
    dir.mkpath(QStringLiteral("plenara"));
  }
  if (case_name == "existing" || case_name == "open fails") {
    QFile file(at.path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  // A folder stands where the database file should be.
  if (case_name == "folder") dir.mkpath(QStringLiteral("plenara/ToDo.vdbd"));
  // A command-line location whose folder is missing; no folder may be made for it.
  if (case_name == "no folder") at.source = DatabaseLocation::Source::kCommandLine;
  if (case_name == "create fails") {
    data.on_create = [](const std::string&) { throw DatabaseError("Cannot create the file."); };
  }
  if (case_name == "open fails") {
    data.on_open = [](const std::string&) {
      throw DatabaseError("Cannot open VellixDB database \"ToDo.vdbd\": file is locked.");
    };
  }

  const bool opened = OpenDatabase(data, at, messages);

  // Only the missing case expects a created database, exactly one, at the location's path.
  const std::vector<std::string> created_missing{at.path.toStdString()};
  if (case_name == "missing") {
    QVERIFY(opened);
    QCOMPARE(data.created, created_missing);
    QVERIFY(data.Connected());
    QVERIFY(messages.errors.isEmpty());
  } else if (case_name == "existing") {
    QVERIFY(opened);
    QVERIFY2(data.created.empty(), "nothing is created over an existing file");
    QVERIFY(data.Connected());
  } else {
    QVERIFY(!opened);
    QVERIFY(!data.Connected());
    QCOMPARE(messages.errors.size(), 1);
    const QString& text = messages.errors.first();
    // The error names the missing folder rather than the file.
    if (case_name == "no folder") {
      QVERIFY2(!dir.exists(QStringLiteral("plenara")), "no folder made for --database");
      QVERIFY(data.created.empty());
      QVERIFY(text.contains(dir.filePath(QStringLiteral("plenara"))));
    } else {
      QVERIFY2(text.contains(at.path), qPrintable(text));
    }
    if (case_name == "create fails") QVERIFY(text.contains("Cannot create the file."));
    if (case_name == "open fails") {
      QVERIFY(data.created.empty());
      QVERIFY(text.contains("file is locked"));
      QVERIFY2(text.contains("vdbcheck"), "the message says what to do");
    }
  }
}

void ShellTest::commandLine() {
  const QString program = QStringLiteral("plenara");
  // --database takes the next argument; a missing value, a misspelt option or a stray argument
  // each set an error, and --version sets its flag.
  CommandLine line = ParseCommandLine({program, QStringLiteral("--database"), "/tmp/a.vdbd"});
  QVERIFY(line.error.isEmpty());
  QCOMPARE(line.database, QStringLiteral("/tmp/a.vdbd"));
  line = ParseCommandLine({program});
  QVERIFY(line.error.isEmpty() && line.database.isEmpty());
  QVERIFY(!ParseCommandLine({program, QStringLiteral("--database")}).error.isEmpty());
  QVERIFY(!ParseCommandLine({program, QStringLiteral("--databse=x")}).error.isEmpty());
  QVERIFY(!ParseCommandLine({program, QStringLiteral("stray")}).error.isEmpty());
  QVERIFY(ParseCommandLine({program, QStringLiteral("--version")}).version);
}

void ShellTest::secondStartIsRefused() {
  Fixture first;
  first.tray = true;
  first.Started();
  // Hidden in the tray, so the second start's activation request can be seen to bring it back.
  first.main().HideToTray();
  QVERIFY(!first.main().isVisible());

  // Same key as the first, so the claim fails.
  Fixture second(first.options.instance_key);
  Program& p = second.Make();
  QCOMPARE(p.Start(), Program::Started::kAlreadyRunning);
  QCOMPARE(second.messages.infos, QStringList{QString::fromUtf8(kAlreadyRunningText)});
  QVERIFY2(!p.main_window()->isVisible(), "the refused start never shows its main window");
  QVERIFY2(!second.data.Connected() && second.data.created.empty(),
           "the refused start does not touch the database");
  // The running one comes to the front.
  QTRY_VERIFY(first.main().isVisible());
}

// SINGLE_INSTANCE_PROBE is a helper program run with a key. As the checks read it, it prints
// 'first' and waits when it takes the key with --hold. It prints 'activated' on a request and
// quits on 'quit'. When refused, it prints 'running' and exits with 3.
void ShellTest::singleInstanceAcrossProcesses() {
  const QString probe = QStringLiteral(SINGLE_INSTANCE_PROBE);
  const auto run = [&](const QString& key) {
    QProcess p;
    p.start(probe, {key});
    p.waitForFinished(10000);
    return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()));
  };

  // This process holds the key: another is refused and asks it to the front.
  {
    SingleInstance here(UniqueKey());
    QCOMPARE(here.TryClaim(), SingleInstance::Claim::kFirst);
    QSignalSpy activated(&here, &SingleInstance::activationRequested);
    // The key is passed as the base name of this guard's server path.
    const auto [code, out] = run(QFileInfo(here.ServerPath()).completeBaseName());
    QCOMPARE(code, 3);
    QCOMPARE(out, QStringLiteral("running\n"));
    // The refused probe's activation request reaches this guard's signal.
    QTRY_COMPARE(activated.count(), 1);
  }

  // Another process holds it: this one is refused while it runs, and takes
  // the key once it has ended.
  const QString key = UniqueKey();
  QProcess holder;
  holder.start(probe, {key, QStringLiteral("--hold")});
  QVERIFY(holder.waitForReadyRead(10000));
  QCOMPARE(holder.readLine(), QByteArray("first\n"));
  {
    SingleInstance here(key);
    QCOMPARE(here.TryClaim(), SingleInstance::Claim::kAlreadyRunning);
    QVERIFY(here.RequestActivation());
  }
  QTRY_VERIFY(holder.canReadLine());
  QCOMPARE(holder.readLine(), QByteArray("activated\n"));
  holder.write("quit\n");
  QVERIFY(holder.waitForFinished(10000));
  {
    SingleInstance here(key);
    // Once the holder has quit, the key is free again.
    QCOMPARE(here.TryClaim(), SingleInstance::Claim::kFirst);
  }

  // A holder killed outright leaves its socket file behind; the next start
  // takes over.
  const QString killed_key = UniqueKey();
  QProcess killed;
  killed.start(probe, {killed_key, QStringLiteral("--hold")});
  QVERIFY(killed.waitForReadyRead(10000));
  killed.kill();
  QVERIFY(killed.waitForFinished(10000));
  SingleInstance after(killed_key);
  // The killed holder's socket file is still there, yet the claim succeeds.
  QVERIFY(QFileInfo::exists(after.ServerPath()));
  QCOMPARE(after.TryClaim(), SingleInstance::Claim::kFirst);
  const auto [code, out] = run(killed_key);
  QCOMPARE(code, 3);
  QCOMPARE(out, QStringLiteral("running\n"));
}

void ShellTest::activateHandler() {
  // Once with hints on and tips off, once the other way round.
  for (const bool hints : {false, true}) {
    Fixture f;
    // One settings row; the checks below show how its values are read, including a null that reads
    // as false.
    f.data.settings().rows().push_back(
        {int64_t{hints}, int64_t{!hints}, int64_t{1}, std::monostate{}, int64_t{1}});
    f.Started();
    const int before = f.views->activated;
    Activate(&f.main());
    QCOMPARE(f.views->activated, before + 1);
    QCOMPARE(f.views->settings.show_hints, hints);
    QCOMPARE(f.views->settings.show_tips, !hints);
    QVERIFY2(!f.views->settings.expand_tree, "a null setting reads False");
    QCOMPARE(f.views->settings.shown_nodes, true);
    TooltipGate& gate = f.program->tooltips();
    QCOMPARE(gate.Shows(f.main().HideButton()), hints);
    QCOMPARE(gate.Shown(TooltipGroup::kNoteTips), !hints);
    // Activation also sizes the window to its largest size.
    QCOMPARE(f.main().size(), QSize(MainWindow::kMaxWidth, MainWindow::kMaxHeight));
  }
  // Without a database the window still comes up, with every setting False.
  Fixture f;
  // The database fails to open; activation still works and adds no error of its own.
  f.data.on_open = [](const std::string&) { throw DatabaseError("no such file"); };
  f.Started();
  Activate(&f.main());
  QCOMPARE(f.views->settings.show_hints, false);
  QCOMPARE(f.messages.errors.size(), 1);  // the open error alone
}

void ShellTest::hintSwitch() {
  Fixture f;
  f.Started();
  TooltipGate& gate = f.program->tooltips();
  Activate(&f.main());
  QVERIFY2(!gate.Shown(TooltipGroup::kHints), "an empty settings table: no hints");

  // The first switch on an empty table writes a single row.
  f.main().ToggleHints();
  QCOMPARE(f.data.settings().rows().size(), size_t{1});
  QVERIFY(ReadSettings(f.data.Settings()).show_hints);
  QVERIFY(gate.Shown(TooltipGroup::kHints));
  QVERIFY(gate.Shows(f.main().HideButton()));
  QVERIFY(gate.Shows(f.views->Widget()));

  f.main().ToggleHints();
  QVERIFY(!ReadSettings(f.data.Settings()).show_hints);
  QVERIFY(!gate.Shows(f.main().HideButton()));

  // A switch that cannot be stored changes nothing and says why.
  f.data.settings().FailNextWrite("Writing record to dataset VdbTable2: locked.");
  // The failed write's text is shown as it is, and neither the stored setting nor the gate
  // changes.
  f.main().ToggleHints();
  QCOMPARE(f.messages.errors, QStringList{"Writing record to dataset VdbTable2: locked."});
  QVERIFY(!ReadSettings(f.data.Settings()).show_hints);
  QVERIFY(!gate.Shown(TooltipGroup::kHints));
}

void ShellTest::trayAndHideButton() {
  Fixture f;
  f.tray = true;
  f.Started();
  MainWindow& w = f.main();
  QVERIFY(w.TrayInUse());
  QToolButton* button = w.HideButton();
  QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
  QCOMPARE(button->menu(), w.TrayMenu());
  // x = 4 lands on the button's main part, not its menu arrow, so the press acts as a click
  // instead of opening the menu.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
  QVERIFY2(!w.isVisible(), "the caption button hides the window in the tray");

  // Set false first, so the action's effect on DayViewActive can be seen.
  w.state().DayViewActive = false;
  w.DayViewAction()->trigger();
  QVERIFY(w.isVisible());
  QVERIFY(w.state().DayViewActive);
  QCOMPARE(f.views->day_view, 1);

  // Hidden at this point, yet triggering it still switches to the category view.
  QVERIFY(!w.BulkViewAction()->isVisible());
  w.BulkViewAction()->trigger();
  QVERIFY(!w.state().DayViewActive);
  QCOMPARE(f.views->category_view, 1);

  w.AddTaskAction()->trigger();
  QCOMPARE(f.views->add_task, 1);
  // Separators are left out; hidden entries still count.
  QStringList captions;
  for (QAction* a : w.TrayMenu()->actions()) {
    if (!a->isSeparator()) captions << a->text();
  }
  QCOMPARE(captions, (QStringList{"Add new task", "Day view", "Category view",
                                  "Backup, export, import", "Exit"}));
}

void ShellTest::trayFallback() {
  Fixture f;
  f.tray = false;
  f.Started();
  MainWindow& w = f.main();
  QVERIFY(!w.TrayInUse());
  QToolButton* button = w.HideButton();
  QVERIFY(button->isVisible());
  // Without a tray, one click opens the menu, which becomes the way to the views and to Exit.
  QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
  QCOMPARE(button->menu(), w.TrayMenu());
  w.HideToTray();
  QVERIFY2(w.isVisible(), "nothing hides the window without a way back");
  QVERIFY(w.ExitAction()->isVisible() && w.DayViewAction()->isVisible() &&
          w.AddTaskAction()->isVisible());

  // The tray goes away while the program runs: the window stays.
  Fixture g;
  g.tray = true;
  g.Started();
  QVERIFY(g.main().TrayInUse());
  // The tray goes away after start-up; the next hide is refused and the button falls back to the
  // instant menu.
  g.tray = false;
  g.main().HideToTray();
  QVERIFY(g.main().isVisible());
  QVERIFY(!g.main().TrayInUse());
  QCOMPARE(g.main().HideButton()->popupMode(), QToolButton::InstantPopup);
  // And comes back: checked again when the window is activated.
  g.tray = true;
  // Activation checks the tray again and takes it back into use.
  Activate(&g.main());
  QVERIFY(g.main().TrayInUse());
}

void ShellTest::errorsStayOutOfTheEventLoop() {
  Fixture f;
  // No views at start, so the failing ones can be set afterwards.
  f.options.make_views = nullptr;
  Program& p = f.Make();
  QCOMPARE(p.Start(), Program::Started::kRunning);
  // Views whose rebuild fails: the error is shown and the program goes on.
  auto views = std::make_unique<RecordingViews>();
  views->throw_text = "Opening VellixDB query: table is locked.";
  RecordingViews* v = views.get();
  // Hiding and showing runs the show handler, which rebuilds the day view and meets the thrown
  // error.
  p.main_window()->hide();
  p.main_window()->SetViews(std::move(views));
  p.main_window()->show();
  QCOMPARE(f.messages.errors, QStringList{"Opening VellixDB query: table is locked."});
  // The box's closing activates the window again: the same error is not
  // shown over and over.
  p.main_window()->hide();
  p.main_window()->show();
  QCOMPARE(f.messages.errors.size(), 1);
  // A successful rebuild clears the remembered error, so the next failure is shown again.
  v->throw_text.clear();
  p.main_window()->hide();
  p.main_window()->show();
  v->throw_text = "Opening VellixDB query: table is locked.";
  p.main_window()->hide();
  p.main_window()->show();
  QCOMPARE(f.messages.errors.size(), 2);  // shown again after a success

  // What escapes a handler anyway is caught at the event loop.
  auto* app = qobject_cast<Application*>(qApp);
  QVERIFY(app);
  // Application reports exceptions that leave an event handler through these messages; it is set
  // back to none afterwards so later tests are not affected.
  app->SetMessages(&f.messages);
  Throwing target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  app->SetMessages(nullptr);
  QCOMPARE(f.messages.errors.last(), QStringLiteral("Writing record to dataset: disk full."));
}

void ShellTest::helpPages() {
  for (int context : {help::kToggleView, help::kTaskButtons, help::kEditor, help::kPriorities,
                      help::kReports, help::kEditorNote, help::kDayGrid, help::kCategoryView}) {
    const QString page = HelpPage(context);
    // Each page is named after its context number; for example, context 25 gives a page ending in
    // '/25.html'.
    QVERIFY2(page.endsWith(QStringLiteral("/%1.html").arg(context)), qPrintable(page));
    // mid(3) drops 'qrc' from 'qrc:/help/25.html', leaving the resource path ':/help/25.html' that
    // QFile can open.
    QVERIFY2(QFile::exists(page.mid(3)), qPrintable(page));
  }
  // An unknown context falls back to the contents page.
  QCOMPARE(HelpPage(777), QStringLiteral("qrc:/help/contents.html"));
  QFile priorities(QStringLiteral(":/help/25.html"));
  QVERIFY(priorities.open(QIODevice::ReadOnly));
  QVERIFY(priorities.readAll().contains(help::kPrioritiesKeyword));

  Fixture f;
  f.Started();
  // A help context set on the grid applies to the focused cell inside it.
  QWidget* grid = new QWidget(f.views->Widget());
  auto* cell = new QLabel(QStringLiteral("cell"), grid);
  cell->setFocusPolicy(Qt::StrongFocus);
  SetHelpContext(grid, help::kDayGrid);
  auto* layout = new QVBoxLayout(f.views->Widget());
  layout->addWidget(grid);
  // Moved off the corner, so the centring checks mean something.
  f.main().move(250, 80);
  QVERIFY(QTest::qWaitForWindowActive(&f.main()));
  cell->setFocus();
  QTRY_VERIFY(cell->hasFocus());
  QTest::keyClick(cell, Qt::Key_F1);
  HelpBook& book = f.program->help();
  QVERIFY(book.Window() && book.Window()->isVisible());
  QCOMPARE(book.CurrentPage(), QStringLiteral("qrc:/help/102.html"));
  // The hide button, outside the grid, gets the contents context.
  QCOMPARE(HelpContextOf(f.main().HideButton()), help::kContents);
  // Over the window F1 was pressed in, and whole on the screen.
  const QPoint main_centre = f.main().frameGeometry().center();
  // Within two pixels of the main window's centre, allowing for rounding.
  QVERIFY((book.Window()->frameGeometry().center() - main_centre).manhattanLength() <= 2);
  QVERIFY(f.main().screen()->availableGeometry().contains(book.Window()->frameGeometry()));
  // Escape closes the help.
  QVERIFY(QTest::qWaitForWindowActive(book.Window()));
  QTest::keyClick(book.Window(), Qt::Key_Escape);
  QTRY_VERIFY(!book.Window()->isVisible());
}

void ShellTest::aboutWindow() {
  Fixture f;
  for (int i = 0; i < 3; ++i) {
    // Three tasks with SortIndex 1 and one with 0; RecordsText counts only the three.
    TaskRecord r;
    r.SortIndex = 1;
    f.data.tasks().Add(r);
  }
  TaskRecord discarded;
  discarded.SortIndex = 0;
  f.data.tasks().Add(discarded);
  f.Started();
  f.main().move(250, 80);
  f.main().ShowAbout();
  AboutWindow* about = f.program->about_window();
  QVERIFY(about->isVisible());
  // Centred over the main window, not wherever the desktop puts it.
  QVERIFY((about->frameGeometry().center() - f.main().frameGeometry().center()).manhattanLength() <=
          2);
  QVERIFY(!about->isModal());
  QCOMPARE(about->windowTitle(), QStringLiteral("About"));
  QCOMPARE(about->VersionText(), QStringLiteral("Version: " PLENARA_VERSION));
  QCOMPARE(about->RecordsText(), QStringLiteral("3 Records"));
  QTest::mouseClick(about->OkButton(), Qt::LeftButton);
  QVERIFY(!about->isVisible());

  Fixture none;
  // No database: the about window says so instead of giving a count.
  none.data.on_open = [](const std::string&) { throw DatabaseError("no database"); };
  none.Started();
  none.main().ShowAbout();
  QCOMPARE(none.program->about_window()->RecordsText(), QStringLiteral("No database is open."));
  QCOMPARE(none.messages.errors.size(), 1);  // the open error; the about window adds none
}

void ShellTest::closingTheMainWindowEndsTheProgram() {
  Fixture f;
  f.Started();
  // Queued, so quit takes effect when the running event loop reaches it after the close.
  connect(&f.main(), &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  QTimer::singleShot(0, f.main().ExitAction(), &QAction::trigger);
  // A guard: if closing never ends the loop, exec returns 7 and the comparison fails.
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
  QCOMPARE(QCoreApplication::exec(), 0);
  QVERIFY(!f.main().isVisible());
  // Destroying the program closes the data module.
  f.program.reset();
  QVERIFY2(!f.data.Connected(), "ending closes the data module");
}

}  // namespace plenara

int main(int argc, char** argv) {
  // Offscreen unless the environment names a platform, so the tests run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  plenara::Application app(argc, argv);
  plenara::ShellTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "shell_test.moc"
