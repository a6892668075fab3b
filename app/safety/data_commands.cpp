/*
 * Carries out the data commands for both the menu and the command line, each answering a
 * plain-words string. Both exports go through one Export, which first refuses the database and its
 * listed backups as a target, then reads the tasks and replaces the file with CSV or iCalendar
 * text. The import reads the file up to a size limit and wraps any AppError from the parse with
 * the file name. Backups and restores work through the BackupFolder built from the database path.
 */
#include "app/safety/data_commands.h"

#include "app/exchange/csv_export.h"
#include "app/exchange/ics_export.h"
#include "app/exchange/ics_import.h"
#include "app/exchange/sync_items.h"
#include "app/exchange/task_list.h"
#include "app/safety/file_ops.h"
#include "app/store/errors.h"

#ifndef PLENARA_VERSION
// Used when the build defines no version; it goes into the iCalendar export.
#define PLENARA_VERSION "0"
#endif

namespace plenara {

namespace {

// Singular for one: 1 gives "1 task", while 0 and 2 give "0 tasks" and "2 tasks".
std::string Tasks(size_t n) {
  return std::to_string(n) + (n == 1 ? " task" : " tasks");
}

}  // namespace

DataCommands::DataCommands(DataModule& data, const Clock& clock, std::string database)
    : data_(data), clock_(clock), database_(std::move(database)), backups_(database_) {}

std::string DataCommands::BackUpNow() {
  const BackupFile made = MakeBackup(data_, backups_, clock_.Now());
  // Rotation runs after the new backup is made.
  backups_.Rotate();
  return "Your tasks were backed up to " + made.path + ".";
}

std::string DataCommands::Restore(const std::string& backup, std::optional<TDateTime> when) {
  const std::vector<BackupFile> all = backups_.List();
  std::string from = backup;
  // A listed backup is named by its date; any other file is named by its path as given.
  for (const BackupFile& b : all) {
    if (b.path == backup) from = "the backup of " + WhenText(b.made);
  }
  const std::string aside =
      RestoreBackup(data_, backup, database_, "replaced", when.value_or(clock_.Now()));
  std::string out = "Your tasks were restored from " + from + ".";
  // An empty answer means no file was set aside, and the note is left out.
  if (!aside.empty()) out += "\n\nThe tasks you had before are kept in " + aside + ".";
  return out;
}

void DataCommands::CheckExportTarget(const std::string& file) const {
  if (SameFile(file, database_)) {
    throw AppError("The file " + file + " is the database itself: choose another file.");
  }
  for (const BackupFile& b : backups_.List()) {
    if (SameFile(file, b.path)) {
      throw AppError("The file " + file + " is a backup of the database: choose another file.");
    }
  }
}

std::string DataCommands::Export(const std::string& file,
                                 const std::optional<ReportSelection>& selection, bool ics) {
  CheckExportTarget(file);
  const std::vector<TaskRecord> tasks = ReadTasks(data_, selection);
  if (ics) {
    const std::vector<ItemIdentity> ids = ExportIdentities(data_, tasks);
    WriteFileReplacing(file, TasksToIcs(tasks, clock_.Now(), PLENARA_VERSION, &ids));
  } else {
    WriteFileReplacing(file, TasksToCsv(tasks));
  }
  return "Wrote " + Tasks(tasks.size()) + " to " + file + ".";
}

std::string DataCommands::ExportCsv(const std::string& file,
                                    const std::optional<ReportSelection>& selection) {
  return Export(file, selection, false);
}

std::string DataCommands::ExportIcs(const std::string& file,
                                    const std::optional<ReportSelection>& selection) {
  return Export(file, selection, true);
}

std::string DataCommands::ImportIcs(const std::string& file, size_t listed) {
  // Checked before the file is read, so nothing is read for a closed database.
  if (!data_.Connected()) throw AppError("No database is open to import into.");
  // Only errors from the parse are wrapped below; errors from reading the file pass on as they
  // are.
  const std::string bytes = ReadWholeFile(file, kImportLimit);
  try {
    return plenara::ImportIcs(data_, bytes, clock_.Today()).Summary(file, listed);
  } catch (const AppError& e) {
    throw AppError("Nothing was imported from " + file + ".\n\n" + e.what());
  }
}

}  // namespace plenara
