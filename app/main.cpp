// plenara: the to-do manager.
#include <QCoreApplication>
#include <QPointer>
#include <cstdio>
#include <cstring>

#include "app/editor/editor_window.h"
#include "app/reminders/reminder_window.h"
#include "app/reports/report_dialog.h"
#include "app/safety/batch.h"
#include "app/safety/data_menu.h"
#include "app/safety/startup.h"
#include "app/shell/application.h"
#include "app/shell/command_line.h"
#include "app/shell/data_module_factory.h"
#include "app/shell/database_location.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "app/shell/qt_services.h"
#include "app/shell/termination.h"
#include "app/views/main_views.h"

namespace {

// --help and --version need no display: they are answered before the
// desktop is reached.
bool TextOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"-h", "--help", "-v", "--version", "-?", "--help-all"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

// The jobs for scripts (backup, export, import) run without a display too.
bool Batch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : plenara::kBatchOptions) {
      const size_t n = std::strlen(option);
      if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '=')) {
        return true;
      }
    }
  }
  return false;
}

int Answer(const plenara::CommandLine& line) {
  if (!line.error.isEmpty()) {
    std::fprintf(stderr, "plenara: %s\n\n%s", qPrintable(line.error), qPrintable(line.usage));
    return 2;
  }
  if (line.help) {
    std::fputs(qPrintable(line.usage), stdout);
  } else {
    std::printf("Plenara %s\n", PLENARA_VERSION);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (TextOnly(argc, argv)) {
    QCoreApplication text(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plenara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLENARA_VERSION));
    return Answer(plenara::ParseCommandLine(QCoreApplication::arguments()));
  }

  if (Batch(argc, argv)) {
    QCoreApplication batch(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plenara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLENARA_VERSION));
    const plenara::CommandLine line = plenara::ParseCommandLine(QCoreApplication::arguments());
    // A script learns of any failure by status 1, a wrong command line too.
    if (!line.error.isEmpty()) return Answer(line) != 0 ? 1 : 0;
    plenara::SystemClock clock;
    const std::unique_ptr<plenara::DataModule> data = plenara::CreateDataModule();
    return plenara::RunBatch(
        line, *data, clock,
        plenara::ResolveDatabaseLocation(line.database, QCoreApplication::applicationDirPath(),
                                         plenara::UserDataDirectory()),
        stdout, stderr);
  }

  plenara::Application app(argc, argv);
  const plenara::CommandLine line = plenara::ParseCommandLine(QCoreApplication::arguments());
  if (!line.error.isEmpty()) return Answer(line);

  plenara::SystemClock clock;
  plenara::QtMessages messages;
  plenara::QtLinks links;
  plenara::QtSound sound;
  plenara::DBusNotifier notifier;
  const std::unique_ptr<plenara::DataModule> data = plenara::CreateDataModule();
  app.SetMessages(&messages);
  // A termination signal ends every event loop, a message box's too; the
  // program then ends as when its main window closes.
  bool terminated = false;
  plenara::Termination termination([&terminated] {
    terminated = true;
    QCoreApplication::exit(0);
  });

  // Reminders scan from start-up on; the views pause them through the
  // timer's port.
  plenara::QtReminders reminders(*data, clock, sound, notifier, messages);
  sound.Register(QString::fromLatin1(plenara::kReminderSound),
                 QString::fromLatin1(plenara::kReminderSoundFile));
  plenara::QtDataDialogs report_files;

  plenara::ProgramOptions options;
  options.database = plenara::ResolveDatabaseLocation(
      line.database, QCoreApplication::applicationDirPath(), plenara::UserDataDirectory());
  // The editor and the report dialog belong to the main window, which
  // deletes them after its views.
  options.make_views = [&](plenara::MainWindow& window) {
    auto* editor = new plenara::EditorWindow(window.context(), window.state(), &window);
    auto views = std::make_unique<plenara::MainViews>(window, *editor, reminders.reminders());
    QPointer<plenara::ReportDialog> report =
        new plenara::ReportDialog(*data, clock, messages, report_files, &window);
    report_files.SetParent(report);
    views->SetReportOpener([report] {
      if (report) report->Open();
    });
    reminders.window().SetAnchor(&window);
    // A program left running across midnight backs the new day up too.
    views->on_new_day = [&data = *data, &messages](plenara::TDateTime now) {
      plenara::BackUpToday(data, data.Location(), now, messages);
    };
    return views;
  };
  plenara::Program program({*data, clock, messages, links, sound, notifier}, std::move(options));
  if (program.Start() == plenara::Program::Started::kAlreadyRunning || terminated) return 0;
  messages.SetParent(program.main_window());
  reminders.reminders().Start();
  QObject::connect(program.main_window(), &plenara::MainWindow::closed, &app,
                   &QCoreApplication::quit, Qt::QueuedConnection);
  return QCoreApplication::exec();
}
