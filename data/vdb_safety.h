// Keeping a database safe through the components: transactions on a table
// component's table, a consistent copy of a connected single-file database,
// and the integrity check of a database file.
#pragma once

#include <string>
#include <vector>

namespace vdb::data {

class TVdbDatabase;
class TVdbTable;

// A transaction on the open table of `table`: its inserts, changes and
// deletes until Commit are kept or undone together, also across a crash.
// Other users wait for the table meanwhile. After a rollback the table
// component shows the records as they were at the start. EVellixDBError on
// failure (one already open, none open, the table held by another user).
void StartTransaction(TVdbTable& table);
void Commit(TVdbTable& table);
void Rollback(TVdbTable& table);
bool InTransaction(const TVdbTable& table);

// Writes a copy of the connected single-file database to the new file
// `target`: every change posted before the call, synced when it returns.
// A file already at `target` is never written over; on failure no file is
// left there. EVellixDBError naming the target and the reason.
void BackupDatabase(TVdbDatabase& database, const std::string& target);

struct TVdbCheckItem {
  bool fault = true;
  std::string file;
  std::string position;
  std::string text;
};

struct TVdbCheckResult {
  enum Status { kClean = 0, kDamaged = 1, kCannotOpen = 2 };
  Status status = kClean;
  std::vector<TVdbCheckItem> items;
};

// Checks the database at `path` (it need not be open; other processes'
// commits wait while it is read). EVellixDBError when the check cannot run.
TVdbCheckResult CheckDatabaseFile(const std::string& path);

}  // namespace vdb::data
