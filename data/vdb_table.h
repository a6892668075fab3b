// TVdbTable: the dataset over one table of a database.
//
// Its file is TableName, relative to the database's directory ("\" inside a
// single-file database; ".dat" added when the name has none). Opening takes
// the table with the rights its mode gives (read-only when the database is,
// exclusive when either is), retries a table the engine cannot open in that
// mode read-only, asks for a password the engine refuses, opens the tables
// its Link and Relation columns point to, reads the table's index
// definitions and selects IndexName. A master source makes it a detail
// table that shows the records belonging to the master's current one.
//
// The table stays open in the engine while any dataset uses it; closing the
// last cursor on it closes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_source.h"
#include "data/vdb_dataset.h"

namespace vdb::data {

struct TVdbIndexDef {
  std::string Name;
  // Field names separated by ";", the descending ones among them too, for
  // an index on fields; empty for an expression index.
  std::string Fields;
  std::string DescFields;
  std::string Expression;
  bool Unique = false;
};

class TVdbIndexDefs {
 public:
  int Count() const { return static_cast<int>(defs_.size()); }
  const TVdbIndexDef& operator[](int index) const { return defs_.at(static_cast<size_t>(index)); }
  // Case-insensitive; nullptr when none.
  const TVdbIndexDef* Find(std::string_view name) const;
  void Clear() { defs_.clear(); }
  void Add(TVdbIndexDef def) { defs_.push_back(std::move(def)); }

 private:
  std::vector<TVdbIndexDef> defs_;
};

class TVdbTable : public TVdbDataSet {
 public:
  explicit TVdbTable(TComponent* owner = nullptr, std::string name = "");
  ~TVdbTable() override;

  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& name);
  // Only while closed.
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  TVdbFlushMode FlushMode() const { return flush_mode_; }
  void SetFlushMode(TVdbFlushMode mode) { flush_mode_ = mode; }
  // 1 .. 3; the opened table's level replaces it.
  int TableLevel() const { return table_level_; }
  void SetTableLevel(int level);
  // The language driver the opened table uses (read when it opens).
  const std::string& LangDriver() const { return lang_driver_; }
  // Given as the table's password and key when it opens.
  void SetPassword(const std::string& password) { password_ = password; }
  void SetKey(int32_t key) { key_ = key; }

  // The index the records are in; "" record order. Applied at once on an
  // open table.
  const std::string& IndexName() const { return index_name_; }
  void SetIndexName(const std::string& name);
  // "Title" -> "Title.ind"; names of the engine's index kinds stay.
  static std::string NormaliseIndexName(const std::string& name);
  const TVdbIndexDefs& IndexDefs() const { return index_defs_; }
  // Reads the index definitions of the open table.
  void RefreshIndexDefs();
  bool StoreDefs = true;

  TVdbFilterType FilterType() const { return filter_type_; }
  void SetFilterType(TVdbFilterType type) { filter_type_ = type; }
  // The keyword filter (needs FullTextTable open).
  const std::string& WordFilter() const { return word_filter_; }
  void SetWordFilter(const std::string& filter);
  TVdbTable* FullTextTable = nullptr;

  // Master and detail: with MasterSource set the table shows the records
  // belonging to the master dataset's current record, through MasterFields
  // (the master's) and DetailFields (this table's, separated by ";").
  TDataSource* MasterSource() const { return master_source_; }
  void SetMasterSource(TDataSource* source);
  std::string MasterFields;
  std::string DetailFields;

  // The file name the engine opens ("\ToDoEvents.dat").
  std::string TablePath() const;
  // The engine's handle of the open table (0 while closed).
  int16_t RelationHandle() const { return relation_; }

  // Makes the table from FieldDefsVdb at TableLevel (the table must not
  // exist).
  void CreateTable();
  // Deletes the table's files (the table closed).
  void DeleteTable();

 protected:
  int16_t OpenCursor() override;
  void CursorOpened() override;
  void CursorClosed() override;
  bool CursorCanModify() const override;
  bool ConditionFilter() const override { return filter_type_ == TVdbFilterType::tftCondition; }
  void InternalFilterChanged() override;

 private:
  int16_t OpenTableFile(const std::string& path, uint16_t mode);
  void OpenLinkedTables(uint16_t mode);
  int16_t OpenMasterDetailCursor();
  void ApplyIndex();
  void ApplyKeywordFilter();
  void CloseUnusedTables();
  // The path of a table name relative to this table's directory.
  std::string PathOf(const std::string& name) const;

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  TVdbFlushMode flush_mode_ = TVdbFlushMode::tfmDefault;
  int table_level_ = 3;
  std::string lang_driver_;
  std::string password_;
  int32_t key_ = 0;
  std::string index_name_;
  TVdbIndexDefs index_defs_;
  TVdbFilterType filter_type_ = TVdbFilterType::tftCondition;
  std::string word_filter_;
  TDataSource* master_source_ = nullptr;
  int16_t relation_ = 0;
  uint16_t linked_mode_ = 0;
};

}  // namespace vdb::data
