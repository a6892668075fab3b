/*
 * Wraps the engine's transaction, backup and check calls for table and database components. Each
 * table operation first gets the open table's relation handle from OpenTableHandle, which throws
 * when the table is closed. It then hands the engine's result to Check, which raises an engine
 * error naming the operation. Paths are converted from UTF-8 to the engine's code page before any
 * engine call.
 */
#include "data/vdb_safety.h"

#include <cstdint>
#include <optional>

#include "data/code_page.h"
#include "data/errors.h"
#include "data/vdb_database.h"
#include "data/vdb_table.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

namespace {

// Any handle of zero or below throws EDatabaseError, so no engine call here receives the handle of
// a closed table.
int16_t OpenTableHandle(const TVdbTable& table, const char* operation) {
  if (table.RelationHandle() <= 0) {
    throw EDatabaseError(Format("%s: %s is not open", {operation, table.Name()}));
  }
  return table.RelationHandle();
}

// Only negative results are errors; zero and positive results pass unreported.
void Check(const TVdbTable& table, int16_t result, const std::string& operation) {
  if (result < 0) RaiseEngineError(table.SessionHandle(), result, operation);
}

std::string Ansi(const std::string& text, const std::string& what) {
  std::optional<std::string> ansi = Utf8ToAnsi(text);
  if (!ansi) throw EDatabaseError(Format("Invalid file name \"%s\"", {what}));
  return *ansi;
}

}  // namespace

void StartTransaction(TVdbTable& table) {
  const int16_t t = OpenTableHandle(table, "Start transaction");
  table.CheckBrowseMode();
  Check(table, EngBeginTransaction(t), "Start transaction on " + table.TableName());
}

void Commit(TVdbTable& table) {
  const int16_t t = OpenTableHandle(table, "Commit");
  table.CheckBrowseMode();
  Check(table, EngCommitTransaction(t), "Commit on " + table.TableName());
}

void Rollback(TVdbTable& table) {
  const int16_t t = OpenTableHandle(table, "Rollback");
  // An insert or edit still pending belongs to the transaction: dropped.
  if (table.State() != TDataSetState::dsBrowse) table.Cancel();
  const int16_t result = EngRollbackTransaction(t);
  // The records went back to what they were: read them again either way.
  table.Refresh();
  Check(table, result, "Rollback on " + table.TableName());
}

bool InTransaction(const TVdbTable& table) {
  // A closed table counts as outside a transaction, and only an engine answer of exactly 1 means
  // inside.
  return table.RelationHandle() > 0 && EngInTransaction(table.RelationHandle()) == 1;
}

void BackupDatabase(TVdbDatabase& database, const std::string& target) {
  if (!database.Connected()) {
    throw EDatabaseError(Format("Cannot back up \"%s\": the database is not connected", {target}));
  }
  const int16_t result = EngBackupDatabase(database.SessionHandle(), Ansi(target, target).c_str());
  if (result < 0)
    RaiseEngineError(database.SessionHandle(), result, "Back up to \"" + target + "\"");
}

TVdbCheckResult CheckDatabaseFile(const std::string& path) {
  TVdbCheckResult result;
  const int16_t status = EngCheckDatabase(
      Ansi(path, path).c_str(),
      [](void* user, int16_t kind, const char* file, const char* position, const char* text) {
        // The engine calls back once per reported item with user set to &result; kind 1 marks a
        // fault, any other kind an item that is not.
        static_cast<TVdbCheckResult*>(user)->items.push_back(
            {kind == 1, AnsiToUtf8(file), AnsiToUtf8(position), AnsiToUtf8(text)});
      },
      &result);
  // Session 0 is passed because the check works on a file, not a connected session; a non-negative
  // status is cast straight to Status.
  if (status < 0) RaiseEngineError(0, status, "Check \"" + path + "\"");
  result.status = static_cast<TVdbCheckResult::Status>(status);
  return result;
}

}  // namespace vdb::data
