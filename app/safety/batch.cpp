/*
 * Runs the window-less jobs on one database and answers the exit status. Before an import into a
 * file that already exists, it runs the integrity check and stops on any damage. It then upgrades
 * the stored text when the file exists, opens the database, and hands each requested job to
 * DataCommands in the fixed order backup, import, CSV export, iCalendar export, printing each
 * answer on `out`. Every failure goes through one path that prints the reason on `err`, closes the
 * database and answers 1.
 */
#include "app/safety/batch.h"

#include <QFile>
#include <QFileInfo>
#include <string>

#include "app/safety/data_commands.h"
#include "app/safety/startup.h"
#include "app/shell/database_open.h"
#include "app/shell/services.h"

namespace plenara {

namespace {

// Messages of the database step as lines on standard error.
class StreamMessages : public Messages {
 public:
  explicit StreamMessages(std::FILE* err) : err_(err) {}
  void Error(const QString& text) override { Write(text); }
  void Information(const QString& text) override { Write(text); }

 private:
  // Each line carries the same "plenara: " prefix that `fail` writes, so every line on `err` has
  // one form.
  void Write(const QString& text) { std::fprintf(err_, "plenara: %s\n", qPrintable(text)); }
  std::FILE* err_;
};

// Makes the path absolute and puts it in the file-system encoding, so a relative "in.ics" is
// reported and compared as the full path in the current folder.
std::string Local(const QString& path) {
  return QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
}

}  // namespace

int RunBatch(const CommandLine& line, DataModule& data, const Clock& clock,
             const DatabaseLocation& location, std::FILE* out, std::FILE* err) {
  StreamMessages messages(err);
  const std::string database = Local(location.path);
  // Every early exit after this point comes here: print the reason, close the database, answer 1.
  const auto fail = [&](const std::string& reason) {
    std::fprintf(err, "plenara: %s\n", reason.c_str());
    try {
      data.Close();
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    return 1;
  };
  // The check runs only when something is to be imported and the file already exists; a missing
  // file has nothing to check.
  if (!line.import_ics.isEmpty() && QFileInfo(location.path).isFile()) {
    try {
      const IntegrityReport report = data.CheckIntegrity(database);
      if (!report.clean()) {
        return fail(
            "The database " + database + " is damaged (" +
            (report.findings.empty() ? std::string("no details") : report.findings.front()) +
            "): nothing was imported. Start Plenara to restore a backup.");
      }
    } catch (const std::exception& e) {
      return fail("The database " + database + " could not be checked for damage (" + e.what() +
                  "): nothing was imported.");
    }
  }
  // The jobs run on the database in the form that holds every language
  // when it can be changed; on the old form (as it was) when not.
  if (QFileInfo(location.path).isFile()) UpgradeTextAtStart(data, database, messages, clock.Now());
  // OpenDatabase reports its own trouble through `messages` onto `err`, so `fail` adds only the
  // closing line.
  if (!OpenDatabase(data, location, messages)) return fail("Nothing was done.");

  DataCommands commands(data, clock, database);
  try {
    // The order of these tests fixes the job order, whatever the order of the options. With the
    // backup first, it holds the database as it was before the import.
    if (line.backup) std::fprintf(out, "%s\n", commands.BackUpNow().c_str());
    if (!line.import_ics.isEmpty()) {
      std::fprintf(out, "%s\n", commands.ImportIcs(Local(line.import_ics)).c_str());
    }
    if (!line.export_csv.isEmpty()) {
      std::fprintf(out, "%s\n", commands.ExportCsv(Local(line.export_csv)).c_str());
    }
    if (!line.export_ics.isEmpty()) {
      std::fprintf(out, "%s\n", commands.ExportIcs(Local(line.export_ics)).c_str());
    }
  } catch (const std::exception& e) {
    // The first job that throws ends the run; later jobs are not tried.
    return fail(e.what());
  }
  try {
    // This close stays outside `fail`, so a failed close is reported as such and Close is not
    // called a second time.
    data.Close();
  } catch (const std::exception& e) {
    std::fprintf(err, "plenara: closing the database: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace plenara
