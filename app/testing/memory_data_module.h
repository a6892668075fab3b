// A test double of the data module: the tables and queries held in memory.
//
// It behaves as the data module's interface promises (states, the filter,
// Locate, Edit on an empty table inserting, auto-increment values assigned
// when an insertion begins, typed field access with its conversions) so that
// the program's logic can be tested without a database. Its filter
// understands only comparisons of a field with an integer joined by "and"
// ("SortIndex = 1", "status < 2 and Priority <= 3"), which is what the
// program sets. Queries do not run SQL: a test gives each query the rows it
// answers.
//
// Files: BackupTo writes an image of the tables to a file and
// CheckIntegrity reads such an image back, finding it clean, damaged (its
// checksum no longer matches, or it ends early) or no database at all. With
// use_files set, CreateDatabase writes an empty image, Open loads the image
// at its location and Close writes the tables back there, so that a test can
// damage, restore and reopen a database file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/store/data_module.h"
#include "app/store/task_record.h"

namespace plenara::testing {

// Null, text, a number (integers and booleans) or a date-time.
using Value = std::variant<std::monostate, std::string, int64_t, double>;
using Row = std::vector<Value>;

class MemoryField;

class MemoryDataset {
 public:
  explicit MemoryDataset(std::span<const FieldDef> fields);
  virtual ~MemoryDataset();

  // Every stored row, filter or not.
  const std::vector<Row>& rows() const { return rows_; }
  std::vector<Row>& rows() { return rows_; }
  // The next Post (or Delete) throws DatabaseError with `message` and
  // changes nothing.
  void FailNextWrite(std::string message) { FailWriteAfter(0, std::move(message)); }
  // The same for the write after the next `writes` successful ones.
  void FailWriteAfter(int writes, std::string message) {
    fail_countdown_ = writes;
    fail_next_write_ = std::move(message);
  }
  // The value the next insertion's auto-increment field gets.
  int64_t next_autoinc() const { return next_autoinc_; }
  void set_next_autoinc(int64_t value) { next_autoinc_ = value; }
  int posts() const { return posts_; }
  // Opening fails while *connected is false (the data module's tables and
  // queries need the database).
  void SetConnection(const bool* connected) { connected_ = connected; }

 protected:
  friend class MemoryField;

  bool DoActive() const { return active_; }
  void DoOpen();
  void DoClose();
  DatasetState DoState() const { return state_; }
  void DoFirst();
  void DoNext();
  bool DoEof() const;
  int32_t DoRecordCount();
  std::string DoFilter() const { return filter_; }
  void DoSetFilter(std::string_view condition);
  bool DoFiltered() const { return filtered_; }
  void DoSetFiltered(bool on);
  int DoFieldCount() const { return static_cast<int>(defs_.size()); }
  Field& DoFieldAt(int position);
  Field& DoFieldByName(std::string_view name);
  void DoEdit();
  void DoInsert();
  void DoPost();
  void DoCancel();
  void DoDelete();
  bool DoLocate(int32_t record_id);
  void DoInsertWithId(int32_t record_id);

  // Posts an edit or insertion in progress, as moving does.
  void CheckBrowseMode();
  // Throws the failure a test asked for, when it is due.
  void MaybeFailWrite();
  void BeginInsert();
  // Index into rows_ of the current record, or nothing.
  std::optional<size_t> CurrentRow() const;
  // The values fields read: the edit buffer or the current row.
  const Row* ReadRow() const;
  Row* WriteRow();
  bool Passes(const Row& row) const;
  void Refresh();
  int FieldIndex(std::string_view name) const;
  void RequireActive() const;

  std::span<const FieldDef> defs_;
  std::vector<std::unique_ptr<MemoryField>> fields_;
  std::vector<Row> rows_;
  // Indexes into rows_ of the rows seen through the filter, in order.
  std::vector<size_t> visible_;
  size_t cursor_ = 0;
  bool active_ = false;
  DatasetState state_ = DatasetState::kInactive;
  Row buffer_;
  std::string filter_;
  bool filtered_ = false;
  int64_t next_autoinc_ = 1;
  std::string fail_next_write_;
  int fail_countdown_ = 0;
  int posts_ = 0;
  const bool* connected_ = nullptr;
  // When set, the row fields read instead of the current one.
  const Row* override_row_ = nullptr;
};

// The Dataset operations of MemoryDataset, for any interface derived from
// Dataset.
template <typename Interface>
class MemoryDatasetOf : public Interface, public MemoryDataset {
 public:
  using MemoryDataset::MemoryDataset;
  bool Active() const override { return DoActive(); }
  void Open() override { DoOpen(); }
  void Close() override { DoClose(); }
  DatasetState State() const override { return DoState(); }
  void First() override { DoFirst(); }
  void Next() override { DoNext(); }
  bool Eof() const override { return DoEof(); }
  int32_t RecordCount() override { return DoRecordCount(); }
  std::string Filter() const override { return DoFilter(); }
  void SetFilter(std::string_view condition) override { DoSetFilter(condition); }
  bool Filtered() const override { return DoFiltered(); }
  void SetFiltered(bool on) override { DoSetFiltered(on); }
  int FieldCount() const override { return DoFieldCount(); }
  Field& FieldAt(int position) override { return DoFieldAt(position); }
  Field& FieldByName(std::string_view name) override { return DoFieldByName(name); }
  void Edit() override { DoEdit(); }
  void Insert() override { DoInsert(); }
  void Post() override { DoPost(); }
  void Cancel() override { DoCancel(); }
  void Delete() override { DoDelete(); }
};

// A table found by its `RecordId`. Posts and deletions are told to
// `on_change`.
template <typename Interface>
class MemoryRecordTableOf : public MemoryDatasetOf<Interface> {
 public:
  using MemoryDatasetOf<Interface>::MemoryDatasetOf;
  bool Locate(int32_t record_id) override { return this->DoLocate(record_id); }
  void InsertWithId(int32_t record_id) override { this->DoInsertWithId(record_id); }
  void Post() override {
    const bool changing =
        this->State() == DatasetState::kEdit || this->State() == DatasetState::kInsert;
    this->DoPost();
    if (changing && on_change) on_change();
  }
  void Delete() override {
    this->DoDelete();
    if (on_change) on_change();
  }

  std::function<void()> on_change;
};

class MemoryTaskTable : public MemoryRecordTableOf<TaskTable> {
 public:
  MemoryTaskTable();

  // Stores a record as it is (its RecordId too, when set; else the next
  // value) and answers its RecordId. The table need not be open.
  int32_t Add(const TaskRecord& record);
  // The stored record with that RecordId, filter or not.
  std::optional<TaskRecord> Find(int32_t record_id) const;
  std::vector<TaskRecord> All() const;

 private:
  TaskRecord RecordOf(const Row& row) const;
};

class MemoryQuery : public MemoryDatasetOf<Query> {
 public:
  explicit MemoryQuery(const QueryDef& def);
  std::string Sql() const override { return sql_; }
  void SetSql(std::string_view text) override;
  // Takes its rows from `answer`.
  void Open() override;

  // What Open answers for an SQL text; by default no rows.
  std::function<std::vector<Row>(const std::string& sql)> answer;
  // Every SQL text the query was opened with, in order.
  std::vector<std::string> opened;

 private:
  std::string sql_;
};

class MemoryDataModule : public DataModule {
 public:
  MemoryDataModule();
  ~MemoryDataModule() override;

  void CreateDatabase(const std::string& location) override;
  void Open(const std::string& location) override;
  void Close() override;
  std::vector<std::string> MissingTables(const std::string&) override { return missing_tables; }
  void CreateMissingTables(const std::string&) override { missing_tables.clear(); }
  bool Connected() const override { return connected_; }
  std::string Location() const override { return location_; }
  TaskTable& Tasks() override { return tasks_; }
  Dataset& Settings() override { return settings_; }
  Query& GetQuery(QueryName name) override;
  IntegrityReport CheckIntegrity(const std::string& location) override;
  void BackupTo(const std::string& target) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return transaction_.has_value(); }
  void OpenSyncTables() override;
  RecordTable& SyncItems() override { return sync_items_; }
  RecordTable& SyncAccount() override { return sync_account_; }
  void StartSyncTransaction() override;
  void CommitSync() override;
  void RollbackSync() override;
  void SetTaskChangeListener(std::function<void()> listener) override {
    tasks_.on_change = std::move(listener);
  }

  MemoryTaskTable& tasks() { return tasks_; }
  MemoryDatasetOf<Dataset>& settings() { return settings_; }
  MemoryRecordTableOf<RecordTable>& sync_items() { return sync_items_; }
  MemoryRecordTableOf<RecordTable>& sync_account() { return sync_account_; }
  MemoryQuery& query(QueryName name);

  // Run at the start of Open and of CreateDatabase with the location; a
  // test notes the moment or throws to make the step fail.
  std::function<void(const std::string&)> on_open;
  std::function<void(const std::string&)> on_create;
  std::vector<std::string> created;
  // Run at the start of BackupTo with the target; throwing fails it.
  std::function<void(const std::string&)> on_backup;
  // When set, CheckIntegrity answers this instead of reading the file.
  std::function<IntegrityReport(const std::string&)> on_check;
  // Every location CheckIntegrity was asked about, in order.
  std::vector<std::string> checked;
  bool use_files = false;
  // The tables the file lacks, as MissingTables answers; Open fails on the
  // first of them until CreateMissingTables made them.
  std::vector<std::string> missing_tables;
  int commits = 0, rollbacks = 0;
  // Those of the sync items.
  int sync_commits = 0;

 private:
  struct Snapshot {
    std::vector<Row> rows;
    int64_t next_autoinc;
  };
  std::string Image() const;
  // What reading the image file at `location` finds.
  IntegrityReport CheckImage(const std::string& location) const;
  void LoadImage(const std::string& location);

  bool connected_ = false;
  std::optional<Snapshot> transaction_;
  std::optional<Snapshot> sync_transaction_;
  std::string location_;
  MemoryTaskTable tasks_;
  MemoryDatasetOf<Dataset> settings_;
  MemoryRecordTableOf<RecordTable> sync_items_;
  MemoryRecordTableOf<RecordTable> sync_account_;
  std::vector<std::unique_ptr<MemoryQuery>> queries_;
};

}  // namespace plenara::testing
