// Backups of the database in the folder "backups" beside it, one file per
// backup named after the database and the local time it was made
// ("ToDo-2004-05-10-093000.vdbd"). The folder keeps the backups of the
// seven most recent days on which backups were made: a day of many backups
// (each "back up now" adds one) never pushes a week's history out, and days
// on which the program did not run cost nothing.
//
// The database file is set aside, never deleted or written over: before a
// restore, or when it is damaged, it is renamed beside itself with the
// reason and the time ("ToDo-damaged-2004-05-10-093000.vdbd").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/data_module.h"
#include "app/store/date_time.h"

namespace plenara {

struct BackupFile {
  std::string path;
  // Local time, from the name.
  TDateTime made = 0;
};

class BackupFolder {
 public:
  static constexpr int kDaysKept = 7;

  explicit BackupFolder(const std::string& database);

  const std::string& folder() const { return folder_; }
  // The backups of this database (files of other names are not looked at),
  // the newest first.
  std::vector<BackupFile> List() const;
  // A new file name in the folder for a backup made at `when`.
  std::string NameFor(TDateTime when) const;
  bool HasBackupOn(TDateTime day) const;
  // Removes the backups older than the `days` most recent days that have
  // backups; answers the files removed.
  std::vector<std::string> Rotate(int days = kDaysKept) const;

 private:
  std::string folder_;
  std::string base_;
  std::string suffix_;
};

// Copies the connected database into a new backup (a consistent snapshot,
// checked before it gets its name). Throws AppError saying what failed; no
// backup file is left behind then.
BackupFile MakeBackup(DataModule& data, const BackupFolder& backups, TDateTime now);

// The backup of the day at start: made when none was made on `now`'s day,
// then the folder rotated. Nothing when today's backup was there already.
std::optional<BackupFile> DailyBackup(DataModule& data, const BackupFolder& backups, TDateTime now);

// The newest backup that passes the integrity check.
std::optional<BackupFile> NewestCleanBackup(DataModule& data, const BackupFolder& backups);

// The name `database` is set aside under for `reason` ("damaged",
// "replaced") at `when`: beside it, not yet taken.
std::string AsideName(const std::string& database, std::string_view reason, TDateTime when);

// Renames the database file aside; answers its new path.
std::string KeepAside(const std::string& database, std::string_view reason, TDateTime when);

// Puts the backup in place of the database and opens it: the backup is
// checked first, the data module closed, the backup copied beside the
// database, the database file kept aside for `reason`, the copy given the
// database's name. Answers where the former file is kept ("" when there was
// none). On failure before the copy has its place, everything is as it was
// (the database opened again when it was open); AppError says what failed.
std::string RestoreBackup(DataModule& data, const std::string& backup, const std::string& database,
                          std::string_view reason, TDateTime now);

// "Monday, 10 May 2004 at 09:30".
std::string WhenText(TDateTime when);

}  // namespace plenara
