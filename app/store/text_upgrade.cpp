#include "app/store/text_upgrade.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/store/errors.h"
#include "app/store/schema.h"
#include "data/errors.h"
#include "data/field.h"
#include "data/vdb_database.h"
#include "data/vdb_query.h"
#include "data/vdb_safety.h"
#include "data/vdb_table.h"

namespace plenara {

namespace {

namespace vd = vdb::data;
namespace fs = std::filesystem;

constexpr char kFrom[] = "PlenaraUpgradeFrom";
constexpr char kTo[] = "PlenaraUpgradeTo";

// A connection that is let go however the change ends.
class Connection {
 public:
  Connection(const char* name, const std::string& location, bool exclusive, bool read_only,
             vd::TVdbFlushMode flush = vd::TVdbFlushMode::tfmDefault)
      : db_(nullptr, name) {
    db_.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
    db_.SetFlushMode(flush);
    db_.SetLocation(location);
    db_.SetExclusive(exclusive);
    db_.SetReadOnly(read_only);
    db_.SetConnected(true);
  }
  ~Connection() {
    try {
      db_.SetConnected(false);
    } catch (...) {
      // Nothing was changed through it; closing cannot lose anything.
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  vd::TVdbDatabase& db() { return db_; }

 private:
  vd::TVdbDatabase db_;
};

class TaskTableReader {
 public:
  explicit TaskTableReader(const char* database)
      : table_(nullptr, std::string(database) + "Tasks") {
    table_.SetDatabaseName(database);
    table_.SetTableName(std::string(kTaskTable.name));
    table_.SetReadOnly(true);
    table_.Open();
  }
  ~TaskTableReader() {
    try {
      table_.Close();
    } catch (...) {
      // Read only: nothing to lose.
    }
  }
  TaskTableReader(const TaskTableReader&) = delete;
  TaskTableReader& operator=(const TaskTableReader&) = delete;
  vd::TVdbTable& table() { return table_; }

 private:
  vd::TVdbTable table_;
};

bool IsWide(TVdbDataType type) {
  return type == dtWideString || type == dtWideMemo;
}

// The task table's text fields that the database keeps in 8 bits.
std::vector<const FieldDef*> NarrowFields(const char* database) {
  TaskTableReader reader(database);
  vd::TVdbTable& t = reader.table();
  std::vector<const FieldDef*> out;
  for (const FieldDef& f : kTaskFields) {
    if (!IsWide(f.type)) continue;
    const TVdbDataType now = t.FieldDataType(t.FieldByName(std::string(f.name)));
    if (now == dtString || now == dtMemo) out.push_back(&f);
  }
  return out;
}

std::string AlterStatement(const std::vector<const FieldDef*>& fields) {
  std::string sql = "alter table ToDoEvents ";
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = *fields[i];
    if (i > 0) sql += ", ";
    sql += "modify " + std::string(f.name) + " ";
    sql += f.type == dtWideMemo ? std::string("LONGVARWCHAR")
                                : "VARWCHAR(" + std::to_string(f.size) + ")";
  }
  return sql;
}

// Every task of the copy holds the texts and the RecordId it had.
void Compare() {
  TaskTableReader from(kFrom);
  TaskTableReader to(kTo);
  vd::TVdbTable& a = from.table();
  vd::TVdbTable& b = to.table();
  std::vector<std::string> names{"RecordId"};
  for (const FieldDef& f : kTaskFields) {
    if (IsWide(f.type)) names.emplace_back(f.name);
  }
  a.First();
  b.First();
  int64_t record = 0;
  for (; !a.Eof() && !b.Eof(); a.Next(), b.Next()) {
    ++record;
    for (const std::string& name : names) {
      if (a.FieldByName(name).AsString() != b.FieldByName(name).AsString() ||
          a.FieldByName(name).IsNull() != b.FieldByName(name).IsNull()) {
        throw DatabaseError("task " + std::to_string(record) + " would not keep its " + name +
                            " exactly");
      }
    }
  }
  if (!a.Eof() || !b.Eof()) throw DatabaseError("the changed table does not hold every task");
}

void RemoveCopy(const std::string& copy) {
  std::error_code ec;
  fs::remove(copy, ec);
  fs::remove(copy + "-journal", ec);
}

void SyncFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    throw DatabaseError("the changed copy could not be written to the disk");
  }
  ::close(fd);
}

// The rename reaches the disk with the folder's entry.
void SyncFolder(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool HasNarrowText(const std::string& location) {
  try {
    Connection c(kFrom, location, false, true);
    return !NarrowFields(kFrom).empty();
  } catch (const vd::EDatabaseError& e) {
    throw DatabaseError(e.what());
  }
}

TextUpgrade UpgradeTextFields(const std::string& location, const std::string& backup,
                              const std::function<void(UpgradeStep)>& before) {
  TextUpgrade out;
  std::error_code ec;
  if (!fs::is_regular_file(location, ec)) return out;
  const std::string copy = location + ".upgrade";
  // A copy left by a change that was cut off is of no use.
  RemoveCopy(copy);
  // A shared look first: a database in the new form is left alone at once,
  // without waiting for another program that has it open.
  try {
    if (!HasNarrowText(location)) return out;
  } catch (const std::exception&) {
    return out;  // the program's own opening reports what is wrong
  }
  std::unique_ptr<Connection> held;
  try {
    held = std::make_unique<Connection>(kFrom, location, true, true);
  } catch (const std::exception& e) {
    out.outcome = TextUpgrade::Outcome::kInUse;
    out.reason = e.what();
    return out;
  }
  const auto step = [&](UpgradeStep s) {
    if (before) before(s);
  };
  try {
    // Looked at again now that nobody else can change it.
    const std::vector<const FieldDef*> narrow = NarrowFields(kFrom);
    if (narrow.empty()) return out;
    step(UpgradeStep::kBackup);
    // The tasks are the user's own: so is a folder made for their backups.
    const fs::path folder = fs::path(backup).parent_path();
    if (!folder.empty() && !fs::is_directory(folder)) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    vd::BackupDatabase(held->db(), backup);
    out.backup = backup;
    step(UpgradeStep::kCopy);
    vd::BackupDatabase(held->db(), copy);
    {
      // The copy is nobody's until it is whole: no sync after each of its
      // writes, one when it is closed (SyncFile below).
      Connection changed(kTo, copy, true, false, vd::TVdbFlushMode::tfmFast);
      step(UpgradeStep::kChange);
      vd::TVdbQuery alter(nullptr, "PlenaraUpgradeAlter");
      alter.SetDatabaseName(kTo);
      alter.SetSQLText(AlterStatement(narrow));
      alter.ExecSQL();
      step(UpgradeStep::kCompare);
      Compare();
    }
    SyncFile(copy);
    step(UpgradeStep::kCheck);
    const vd::TVdbCheckResult check = vd::CheckDatabaseFile(copy);
    if (check.status != vd::TVdbCheckResult::kClean) {
      std::string first = "the changed copy is not in good order";
      for (const vd::TVdbCheckItem& item : check.items) {
        if (item.fault) {
          first += " (" + item.file + " " + item.position + ": " + item.text + ")";
          break;
        }
      }
      throw DatabaseError(first);
    }
    step(UpgradeStep::kReplace);
    fs::remove(copy + "-journal", ec);
    fs::rename(copy, location);
    SyncFolder(location);
  } catch (const std::exception& e) {
    RemoveCopy(copy);
    out.outcome = TextUpgrade::Outcome::kFailed;
    out.reason = e.what();
    return out;
  }
  out.outcome = TextUpgrade::Outcome::kUpgraded;
  return out;
}

}  // namespace plenara
