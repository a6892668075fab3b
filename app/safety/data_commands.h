// The commands on the user's data, without widgets: back up now, restore a
// backup, export as CSV or iCalendar, import from iCalendar. The menu and
// the command line run them; each answers what to tell the user, in plain
// words, and throws AppError with the reason when it fails (leaving the
// database and every file as they were).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/safety/backups.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"
#include "app/store/report_selection.h"

namespace plenara {

// The most an imported file may hold.
inline constexpr uint64_t kImportLimit = 64ull << 20;

class DataCommands {
 public:
  // `database`: the database file's path.
  DataCommands(DataModule& data, const Clock& clock, std::string database);

  const std::string& database() const { return database_; }
  const BackupFolder& backups() const { return backups_; }

  // A backup now, then the folder rotated.
  std::string BackUpNow();
  // Puts `backup` in place of the database; the current file is kept aside
  // under the name AsideName(database(), "replaced", when) (`when` by
  // default now), as the user may have been told.
  std::string Restore(const std::string& backup, std::optional<TDateTime> when = std::nullopt);
  // All tasks, or those of the report's choice, into `file` (replaced).
  std::string ExportCsv(const std::string& file,
                        const std::optional<ReportSelection>& selection = std::nullopt);
  std::string ExportIcs(const std::string& file,
                        const std::optional<ReportSelection>& selection = std::nullopt);
  // The to-dos of `file` as tasks, in one transaction; answers the summary
  // (listing at most `listed` skipped items and notes).
  std::string ImportIcs(const std::string& file, size_t listed = SIZE_MAX);

 private:
  // Refuses to write an export over the database or one of its backups.
  void CheckExportTarget(const std::string& file) const;
  std::string Export(const std::string& file, const std::optional<ReportSelection>& selection,
                     bool ics);

  DataModule& data_;
  const Clock& clock_;
  std::string database_;
  BackupFolder backups_;
};

}  // namespace plenara
