/*
 * Puts the program's DataModule interface over the vdb components: one shared connection, four
 * tables (tasks, settings, sync items, sync account) and the queries listed in kQueries. Adapter
 * classes wrap each component and turn its errors into the program's ConvertError or
 * DatabaseError. Fields are looked up by name on every use, so Field references the program keeps
 * stay valid across reopenings. Open connects and opens only the task and settings tables; the
 * sync tables need OpenSyncTables; Close undoes unfinished transactions before closing tables and
 * disconnecting. The text upgrade runs only while this module is disconnected.
 */
#include "app/store/vdb_data_module.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/store/errors.h"
#include "app/store/text_limits.h"
#include "app/store/text_upgrade.h"
#include "data/errors.h"
#include "data/field.h"
#include "data/vdb_database.h"
#include "data/vdb_query.h"
#include "data/vdb_safety.h"
#include "data/vdb_table.h"

namespace plenara {

namespace {

namespace vd = vdb::data;

// The components' errors as the program's: the text stays the component's.
template <class Body>
auto Translated(Body&& body) -> decltype(body()) {
  // The return type follows the body, so the same wrapper serves void, value and reference lambdas
  // (FieldAt returns Field&); any other exception type passes through unchanged.
  try {
    return body();
  } catch (const vd::EConvertError& e) {
    throw ConvertError(e.what());
  } catch (const vd::EDatabaseError& e) {
    throw DatabaseError(e.what());
  }
}

// Lowers byte by byte; the cast to unsigned char keeps bytes above 127, such as the parts of a
// UTF-8 letter, from reaching tolower as negative values, which is undefined.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A field found by its name in the dataset each time it is used: the
// components make their field objects afresh at every opening, the
// program's field stays valid for the data module's life.
class ComponentField : public Field {
 public:
  // Holds only a reference: the dataset must outlive the field, which holds because the
  // ComponentDataset that owns the field also holds the dataset reference.
  ComponentField(vd::TVdbDataSet& dataset, std::string name)
      : dataset_(dataset), name_(std::move(name)) {}

  std::string_view Name() const override { return name_; }
  TVdbDataType DataType() const override {
    return Translated([&] { return dataset_.FieldDataType(Get()); });
  }
  bool IsNull() const override {
    return Translated([&] { return Get().IsNull(); });
  }
  std::string AsString() const override {
    return Translated([&] { return Get().AsString(); });
  }
  int32_t AsInteger() const override {
    return Translated([&] { return Get().AsInteger(); });
  }
  bool AsBoolean() const override {
    return Translated([&] { return Get().AsBoolean(); });
  }
  TDateTime AsDateTime() const override {
    return Translated([&] { return Get().AsDateTime(); });
  }
  std::string DisplayText() const override {
    return Translated([&] { return Get().DisplayText(); });
  }
  void SetString(std::string_view value) override {
    // The check uses the field's current type and size, so the same call is judged differently on
    // an old 8-bit table and a wide one; a refused value never reaches the component and the
    // record keeps its old text.
    Translated([&] {
      vd::TField& field = Get();
      // A text the field cannot hold is refused in the editor's words, not
      // the component's.
      if (auto refusal = TextRefusal(name_, dataset_.FieldDataType(field), field.Size(), value)) {
        throw DatabaseError(*refusal);
      }
      field.SetAsString(value);
    });
  }
  void SetInteger(int32_t value) override {
    Translated([&] { Get().SetAsInteger(value); });
  }
  void SetBoolean(bool value) override {
    Translated([&] { Get().SetAsBoolean(value); });
  }
  void SetDateTime(TDateTime value) override {
    Translated([&] { Get().SetAsDateTime(value); });
  }
  void Clear() override {
    Translated([&] { Get().Clear(); });
  }

 private:
  // Resolved anew each call, so a field missing from the dataset's current opening throws the
  // component's error, which the callers' Translated turns into DatabaseError.
  vd::TField& Get() const { return dataset_.FieldByName(name_); }

  vd::TVdbDataSet& dataset_;
  std::string name_;
};

template <class Interface>
class ComponentDataset : public Interface {
 public:
  explicit ComponentDataset(vd::TVdbDataSet& dataset) : dataset_(dataset) {}

  bool Active() const override { return dataset_.Active(); }
  void Open() override {
    Translated([&] { dataset_.Open(); });
  }
  void Close() override {
    Translated([&] { dataset_.Close(); });
  }
  DatasetState State() const override {
    // The component's four states map one to one; any other value falls through to kInactive.
    switch (dataset_.State()) {
      case vd::TDataSetState::dsInactive:
        return DatasetState::kInactive;
      case vd::TDataSetState::dsBrowse:
        return DatasetState::kBrowse;
      case vd::TDataSetState::dsEdit:
        return DatasetState::kEdit;
      case vd::TDataSetState::dsInsert:
        return DatasetState::kInsert;
    }
    return DatasetState::kInactive;
  }
  void First() override {
    Translated([&] { dataset_.First(); });
  }
  void Next() override {
    Translated([&] { dataset_.Next(); });
  }
  // Checks Active first so a closed dataset reads as at its end, letting First/Eof/Next loops stop
  // without asking the component's Eof on a closed dataset.
  bool Eof() const override { return !dataset_.Active() || dataset_.Eof(); }
  int32_t RecordCount() override {
    return Translated([&] { return dataset_.RecordCount(); });
  }
  std::string Filter() const override { return dataset_.Filter(); }
  void SetFilter(std::string_view condition) override {
    Translated([&] { dataset_.SetFilter(condition); });
  }
  bool Filtered() const override { return dataset_.Filtered(); }
  void SetFiltered(bool on) override {
    // Setting the same value still moves to the first record, and so does a real change, so
    // callers always find the cursor on the first record afterwards.
    Translated([&] {
      if (dataset_.Filtered() == on) {
        // The interface promises the first record either way.
        if (dataset_.Active()) dataset_.First();
        return;
      }
      dataset_.SetFiltered(on);
      if (dataset_.Active()) dataset_.First();
    });
  }
  int FieldCount() const override { return dataset_.FieldCount(); }
  Field& FieldAt(int position) override {
    return Translated([&]() -> Field& {
      // Positions count from 1: position 0 or FieldCount()+1 is refused before the component is
      // asked.
      if (position < 1 || position > dataset_.FieldCount()) {
        throw DatabaseError("Field index out of range");
      }
      return Wrapped(dataset_.FieldAt(position).FieldName());
    });
  }
  Field& FieldByName(std::string_view name) override {
    // The component resolves the name, throwing if unknown, and its own spelling is used, so
    // "title" and "Title" share one wrapper.
    return Translated([&]() -> Field& { return Wrapped(dataset_.FieldByName(name).FieldName()); });
  }
  void Edit() override {
    Translated([&] { dataset_.Edit(); });
  }
  void Insert() override {
    Translated([&] { dataset_.Insert(); });
  }
  void Post() override {
    Translated([&] { dataset_.Post(); });
  }
  void Cancel() override {
    Translated([&] { dataset_.Cancel(); });
  }
  void Delete() override {
    Translated([&] { dataset_.Delete(); });
  }

 protected:
  vd::TVdbDataSet& dataset_;

 private:
  Field& Wrapped(const std::string& name) {
    // Keyed lowercase; a wrapper is made once and kept in the map, so the reference returned stays
    // valid for the adapter's whole life.
    auto& slot = fields_[Lower(name)];
    if (slot == nullptr) slot = std::make_unique<ComponentField>(dataset_, name);
    return *slot;
  }

  std::map<std::string, std::unique_ptr<ComponentField>> fields_;
};

template <class Interface>
class ComponentRecordTable : public ComponentDataset<Interface> {
 public:
  explicit ComponentRecordTable(vd::TVdbTable& table) : ComponentDataset<Interface>(table) {}

  bool Locate(int32_t record_id) override {
    // Looks up the RecordId field; the result says whether a record with that id was found.
    return Translated(
        [&] { return this->dataset_.Locate("RecordId", {vd::TVariant(record_id)}, 0); });
  }
  void InsertWithId(int32_t record_id) override {
    // If the id cannot be set, the insert is cancelled so the dataset does not stay in insert
    // state after the error.
    Translated([&] {
      this->dataset_.Insert();
      try {
        this->dataset_.SetInsertAutoInc(record_id);
      } catch (...) {
        this->dataset_.Cancel();
        throw;
      }
    });
  }
  void Post() override {
    // The state is read before posting because Post returns the dataset to browse; the listener
    // fires only when an edit or insert was actually posted.
    const bool changing = this->dataset_.State() != vd::TDataSetState::dsBrowse;
    ComponentDataset<Interface>::Post();
    if (changing && on_change) on_change();
  }
  void Delete() override {
    // The listener runs only after a delete that did not throw.
    ComponentDataset<Interface>::Delete();
    if (on_change) on_change();
  }

  std::function<void()> on_change;
};

class ComponentQuery : public ComponentDataset<Query> {
 public:
  explicit ComponentQuery(vd::TVdbQuery& query) : ComponentDataset(query), query_(query) {}

  std::string Sql() const override { return query_.SQLText(); }
  void SetSql(std::string_view text) override {
    Translated([&] {
      // Closing first means the new text takes effect at the next Open, not on a result already
      // fetched.
      query_.Close();
      query_.SetSQLText(text);
    });
  }

 private:
  vd::TVdbQuery& query_;
};

constexpr const char* kDatabaseName = "VdbDatabase1";

void DefineFields(vd::TVdbTable& table, const TableDef& def) {
  vd::TVdbFieldDefs& defs = table.FieldDefsVdb();
  // Cleared first so defining a table again does not double its fields; a specification is set
  // only when the FieldDef has one.
  defs.Clear();
  for (const FieldDef& f : def.fields) {
    vd::TVdbFieldDef& d = defs.Add(std::string(f.name), f.type, f.size);
    if (!f.specification.empty()) d.Specification = std::string(f.specification);
  }
}

class VdbDataModule : public DataModule {
 public:
  // Builds and configures every component but connects nothing; GetQuery indexes queries_ by the
  // QueryName value, so kQueries must list the queries in the enum's order.
  VdbDataModule()
      : database_(nullptr, kDatabaseName),
        task_table_(nullptr, "VdbTable1"),
        settings_table_(nullptr, "VdbTable2"),
        sync_items_table_(nullptr, "SyncItemsTable"),
        sync_account_table_(nullptr, "SyncAccountTable"),
        tasks_(task_table_),
        settings_(settings_table_),
        sync_items_(sync_items_table_),
        sync_account_(sync_account_table_) {
    database_.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
    database_.SetExclusive(false);
    database_.SetReadOnly(false);
    database_.SetFlushMode(vd::TVdbFlushMode::tfmDefault);
    database_.SetIndexPageSize(4096);
    database_.SetBlobBlockSize(512);

    // The task table opens under its standing filter; tasks and the sync account use the secure
    // flush mode, settings and sync items the default one.
    SetUpTable(task_table_, kTaskTable, vd::TVdbFlushMode::tfmSecure);
    task_table_.SetFilter(kTaskTable.standing_filter);
    task_table_.SetFiltered(true);
    SetUpTable(settings_table_, kSettingsTable, vd::TVdbFlushMode::tfmDefault);
    // The sync's records are written in transactions, each commit on disk.
    SetUpTable(sync_items_table_, kSyncItemsTable, vd::TVdbFlushMode::tfmDefault);
    SetUpTable(sync_account_table_, kSyncAccountTable, vd::TVdbFlushMode::tfmSecure);

    for (const QueryDef& def : kQueries) {
      auto query = std::make_unique<vd::TVdbQuery>(nullptr, std::string(def.object_name));
      query->SetDatabaseName(kDatabaseName);
      query->RequestLive = def.request_live;
      query->SetSQLText(def.initial_sql);
      // The view query carries the day view's "Hide completed" condition,
      // which the view switches on and off.
      if (def.name == QueryName::VdbQuery2) query->SetFilter(kViewQueryFilter);
      query_components_.push_back(std::move(query));
      queries_.push_back(std::make_unique<ComponentQuery>(*query_components_.back()));
    }
  }

  ~VdbDataModule() override {
    try {
      // Close may throw; a destructor cannot pass it on.
      Close();
    } catch (...) {
      // Closing at the end cannot report; the engine undoes an unfinished
      // transaction when the database next opens.
    }
  }

  void CreateDatabase(const std::string& location) override {
    std::error_code ec;
    // Refuses an existing file so a user's database is never overwritten by a new one.
    if (std::filesystem::exists(location, ec)) {
      throw DatabaseError("Cannot create the database \"" + location +
                          "\": a file of that name exists already.");
    }
    Translated([&] { vd::TVdbDatabase::CreateDatabase(location); });
    // A separate connection creates the task and settings tables; if either fails, the half-made
    // file is removed and the error rethrown; the sync tables are created later by OpenSyncTables.
    try {
      vd::TVdbDatabase maker(nullptr, "PlenaraCreate");
      maker.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
      maker.SetIndexPageSize(4096);
      maker.SetBlobBlockSize(512);
      maker.SetLocation(location);
      Translated([&] {
        maker.SetConnected(true);
        for (const TableDef* def : {&kTaskTable, &kSettingsTable}) {
          CreateTable("PlenaraCreate", *def);
        }
        maker.SetConnected(false);
      });
    } catch (...) {
      // A database that did not get both tables is no database of ours.
      std::filesystem::remove(location, ec);
      throw;
    }
  }

  // Returns the shown names (without ".dat") of the task or settings table the file lacks; an
  // empty list means both are there; the sync tables are not looked for.
  std::vector<std::string> MissingTables(const std::string& location) override {
    return Translated([&] {
      vd::TVdbDatabase probe(nullptr, "PlenaraProbe");
      probe.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
      probe.SetLocation(location);
      probe.SetConnected(true);
      std::vector<std::string> missing;
      const std::vector<std::string> names = probe.TableNames();
      for (const TableDef* def : {&kTaskTable, &kSettingsTable}) {
        if (!Holds(names, *def)) missing.push_back(ShownName(*def));
      }
      probe.SetConnected(false);
      return missing;
    });
  }

  // Creates only what Holds finds absent, so running it on a complete database changes nothing.
  void CreateMissingTables(const std::string& location) override {
    Translated([&] {
      vd::TVdbDatabase maker(nullptr, "PlenaraCreate");
      maker.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
      maker.SetIndexPageSize(4096);
      maker.SetBlobBlockSize(512);
      maker.SetLocation(location);
      maker.SetConnected(true);
      const std::vector<std::string> names = maker.TableNames();
      for (const TableDef* def : {&kTaskTable, &kSettingsTable}) {
        if (!Holds(names, *def)) CreateTable("PlenaraCreate", *def);
      }
      maker.SetConnected(false);
    });
  }

  void Open(const std::string& location) override {
    Translated([&] {
      // Reopening closes everything first, including queries and sync tables, before switching
      // location.
      if (database_.Connected()) Close();
      database_.SetLocation(location);
      database_.SetConnected(true);
      task_table_.Open();
      settings_table_.Open();
    });
  }

  void Close() override {
    Translated([&] {
      // Queries go first, then the sync tables with any open transaction rolled back, then the
      // task table's transaction; unfinished work is dropped, never committed, before
      // disconnecting.
      for (auto& q : query_components_) q->Close();
      for (vd::TVdbTable* t : {&sync_items_table_, &sync_account_table_}) {
        if (t->Active() && vd::InTransaction(*t)) vd::Rollback(*t);
        t->Close();
      }
      if (task_table_.Active() && vd::InTransaction(task_table_)) vd::Rollback(task_table_);
      settings_table_.Close();
      task_table_.Close();
      database_.SetConnected(false);
    });
  }

  bool Connected() const override { return database_.Connected(); }
  std::string Location() const override { return database_.Location(); }
  TaskTable& Tasks() override { return tasks_; }
  Dataset& Settings() override { return settings_; }
  // vector::at throws std::out_of_range for a value beyond the queries built.
  Query& GetQuery(QueryName name) override { return *queries_.at(static_cast<size_t>(name)); }

  IntegrityReport CheckIntegrity(const std::string& location) override {
    const vd::TVdbCheckResult result = Translated([&] { return vd::CheckDatabaseFile(location); });
    IntegrityReport report;
    switch (result.status) {
      case vd::TVdbCheckResult::kClean:
        report.status = IntegrityReport::Status::kClean;
        break;
      case vd::TVdbCheckResult::kDamaged:
        report.status = IntegrityReport::Status::kDamaged;
        break;
      case vd::TVdbCheckResult::kCannotOpen:
        report.status = IntegrityReport::Status::kCannotOpen;
        break;
    }
    // Non-fault items are skipped unless the file could not be opened, when every item is kept;
    // e.g. file "A.dat", position "page 3", text "bad" gives "A.dat page 3: bad", and an item with
    // neither file nor position gives just its text.
    for (const vd::TVdbCheckItem& item : result.items) {
      // Notes say what was seen, not what is wrong.
      if (!item.fault && report.status != IntegrityReport::Status::kCannotOpen) continue;
      std::string line = item.file;
      if (!item.position.empty()) line += (line.empty() ? "" : " ") + item.position;
      report.findings.push_back(line.empty() ? item.text : line + ": " + item.text);
    }
    return report;
  }

  void BackupTo(const std::string& target) override {
    // Backs up through the live connection, so the module must be connected.
    Translated([&] { vd::BackupDatabase(database_, target); });
  }

  void StartTransaction() override {
    // The program's transactions run through the task table; sync transactions use the sync items
    // table.
    Translated([&] { vd::StartTransaction(task_table_); });
  }
  void Commit() override {
    Translated([&] { vd::Commit(task_table_); });
  }
  void Rollback() override {
    Translated([&] { vd::Rollback(task_table_); });
  }
  bool InTransaction() const override {
    return task_table_.Active() && vd::InTransaction(task_table_);
  }

  void OpenSyncTables() override {
    Translated([&] {
      // Needs the connection because missing sync tables are created on it; tables already open
      // are skipped, so calling it again does nothing.
      if (!database_.Connected()) throw DatabaseError("The database is not connected");
      for (const auto& [table, def] : {std::pair{&sync_items_table_, &kSyncItemsTable},
                                       std::pair{&sync_account_table_, &kSyncAccountTable}}) {
        if (table->Active()) continue;
        if (!TableExists(*def)) CreateTable(kDatabaseName, *def);
        table->Open();
      }
    });
  }
  RecordTable& SyncItems() override { return sync_items_; }
  RecordTable& SyncAccount() override { return sync_account_; }
  void StartSyncTransaction() override {
    Translated([&] { vd::StartTransaction(sync_items_table_); });
  }
  void CommitSync() override {
    Translated([&] { vd::Commit(sync_items_table_); });
  }
  void RollbackSync() override {
    Translated([&] { vd::Rollback(sync_items_table_); });
  }

  TextUpgrade UpgradeText(const std::string& location, const std::string& backup) override {
    // UpgradeTextFields needs the database not connected in this process, as its exclusive open
    // would fail; this is reported as a failure with a reason instead.
    if (database_.Connected()) {
      TextUpgrade refused;
      refused.outcome = TextUpgrade::Outcome::kFailed;
      refused.reason = "the database is open in this program";
      return refused;
    }
    return UpgradeTextFields(location, backup);
  }

  void SetTaskChangeListener(std::function<void()> listener) override {
    tasks_.on_change = std::move(listener);
  }

 private:
  // Whether the connected database holds the table.
  bool TableExists(const TableDef& def) { return Holds(database_.TableNames(), def); }
  // A table is named with or without its file's ".dat", on either side.
  static bool Holds(const std::vector<std::string>& names, const TableDef& def) {
    // Compares lowercase without ".dat" on both sides, so "Name.DAT" in the file matches a
    // TableDef named "name".
    const std::string wanted = Lower(ShownName(def));
    for (const std::string& name : names) {
      if (Lower(WithoutDat(name)) == wanted) return true;
    }
    return false;
  }
  static std::string WithoutDat(std::string name) {
    // Requires more than four characters, so a name that is just ".dat" is kept whole.
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dat")
      name.resize(name.size() - 4);
    return name;
  }
  // The table's name as the user knows it: without the file's ".dat".
  static std::string ShownName(const TableDef& def) { return WithoutDat(std::string(def.name)); }

  static void CreateTable(const char* database, const TableDef& def) {
    // A temporary table component on the named connection; its level and fields come from the
    // TableDef.
    vd::TVdbTable table(nullptr, "PlenaraCreateTable");
    table.SetDatabaseName(database);
    table.SetTableName(std::string(def.name));
    table.SetTableLevel(def.level);
    DefineFields(table, def);
    table.CreateTable();
  }

  static void SetUpTable(vd::TVdbTable& table, const TableDef& def, vd::TVdbFlushMode flush) {
    // Condition filters, shared and writable; the filter itself is set by the caller where needed.
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(std::string(def.name));
    table.SetTableLevel(def.level);
    table.SetFlushMode(flush);
    table.SetFilterType(vd::TVdbFilterType::tftCondition);
    table.SetExclusive(false);
    table.SetReadOnly(false);
    DefineFields(table, def);
  }

  // Declared before the adapters that hold references to them, so they are built first and
  // destroyed last.
  vd::TVdbDatabase database_;
  vd::TVdbTable task_table_;
  vd::TVdbTable settings_table_;
  vd::TVdbTable sync_items_table_;
  vd::TVdbTable sync_account_table_;
  ComponentRecordTable<TaskTable> tasks_;
  ComponentDataset<Dataset> settings_;
  ComponentRecordTable<RecordTable> sync_items_;
  ComponentRecordTable<RecordTable> sync_account_;
  // Declared before queries_, whose adapters refer to these components, so the components are
  // destroyed after them.
  std::vector<std::unique_ptr<vd::TVdbQuery>> query_components_;
  std::vector<std::unique_ptr<ComponentQuery>> queries_;
};

}  // namespace

// The only way to get this module; callers see it only through DataModule.
std::unique_ptr<DataModule> CreateVdbDataModule() {
  return std::make_unique<VdbDataModule>();
}

}  // namespace plenara
