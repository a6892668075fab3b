/*
 * Supplies a data module in which nothing touches a database: state queries answer empty or
 * inactive, and every operation that would need a database throws DatabaseError through
 * NoDatabase. DetachedDataset implements the shared dataset interface once as a template. The task
 * table, the settings dataset and one query per kQueries entry are built on it. Filter and SQL
 * text set on these objects are kept and answered back, so code that only configures datasets runs
 * without error.
 */
#include "app/shell/data_module_factory.h"

#include <string>
#include <vector>

#include "app/store/errors.h"

namespace plenara {

namespace {

// Marked noreturn so the overrides that must return a value (RecordCount, FieldAt, FieldByName,
// Locate, CheckIntegrity) can simply call it with no return statement.
[[noreturn]] void NoDatabase() {
  throw DatabaseError(
      "This build of Plenara has no database components yet: it cannot create, open or "
      "change a database.");
}

// Close and Cancel do nothing, so shutdown paths never throw, and Eof answers true so a loop over
// records ends at once.
template <typename Interface>
class DetachedDataset : public Interface {
 public:
  bool Active() const override { return false; }
  void Open() override { NoDatabase(); }
  void Close() override {}
  DatasetState State() const override { return DatasetState::kInactive; }
  void First() override { NoDatabase(); }
  void Next() override { NoDatabase(); }
  bool Eof() const override { return true; }
  int32_t RecordCount() override { NoDatabase(); }
  // The filter text and the on/off flag are only stored and read back; they select no records.
  std::string Filter() const override { return filter_; }
  void SetFilter(std::string_view condition) override { filter_ = std::string(condition); }
  bool Filtered() const override { return filtered_; }
  void SetFiltered(bool on) override { filtered_ = on; }
  int FieldCount() const override { return 0; }
  Field& FieldAt(int) override { NoDatabase(); }
  Field& FieldByName(std::string_view) override { NoDatabase(); }
  void Edit() override { NoDatabase(); }
  void Insert() override { NoDatabase(); }
  void Post() override { NoDatabase(); }
  void Cancel() override {}
  void Delete() override { NoDatabase(); }

 private:
  std::string filter_;
  bool filtered_ = false;
};

class DetachedTaskTable : public DetachedDataset<TaskTable> {
 public:
  bool Locate(int32_t) override { NoDatabase(); }
};

class DetachedQuery : public DetachedDataset<Query> {
 public:
  // Starts from the definition's initial SQL; SetSql replaces it in memory only.
  explicit DetachedQuery(const QueryDef& def) : sql_(def.initial_sql) {}
  std::string Sql() const override { return sql_; }
  void SetSql(std::string_view text) override { sql_ = std::string(text); }

 private:
  std::string sql_;
};

class DetachedDataModule : public DataModule {
 public:
  DetachedDataModule() {
    // One query per kQueries entry, in that order, which GetQuery relies on when it indexes by the
    // QueryName value.
    for (const QueryDef& def : kQueries) queries_.emplace_back(def);
  }
  void CreateDatabase(const std::string&) override { NoDatabase(); }
  void Open(const std::string&) override { NoDatabase(); }
  void Close() override {}
  // Always false, so callers that check Connected, such as MainWindow::OnActivated, never read
  // settings from this module.
  bool Connected() const override { return false; }
  std::string Location() const override { return {}; }
  TaskTable& Tasks() override { return tasks_; }
  Dataset& Settings() override { return settings_; }
  Query& GetQuery(QueryName name) override { return queries_[static_cast<size_t>(name)]; }
  IntegrityReport CheckIntegrity(const std::string&) override { NoDatabase(); }
  void BackupTo(const std::string&) override { NoDatabase(); }
  void StartTransaction() override { NoDatabase(); }
  void Commit() override { NoDatabase(); }
  void Rollback() override { NoDatabase(); }
  bool InTransaction() const override { return false; }

 private:
  DetachedTaskTable tasks_;
  DetachedDataset<Dataset> settings_;
  std::vector<DetachedQuery> queries_;
};

}  // namespace

// Each call makes a new, independent module owned by the caller.
std::unique_ptr<DataModule> CreateDataModule() {
  return std::make_unique<DetachedDataModule>();
}

}  // namespace plenara
