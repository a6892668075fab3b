// TVdbRelationSource: a relation as the expression language sees it.
//
// Conditions, calculated fields and index expressions read the current
// record of the relation (or, while calculated fields are computed, the
// record being computed) through this view. Field numbers here are column
// numbers of the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/session/table_source.h"

namespace vdb {

class TVdbRelation;

class TVdbRelationSource : public TVdbTableSource {
 public:
  explicit TVdbRelationSource(TVdbRelation& relation) : relation_(relation) {}

  std::u16string TableName() override;
  int ColumnCount() override;
  const TVdbColumnDesc* Column(int field) override;
  int16_t ReadField(int field, uint8_t mode, TVdbVariant& out) override;
  int16_t WriteField(int field, const TVdbVariant& value) override;
  int16_t ReadBlobSize(int field, int64_t& size) override;
  int16_t FollowLink(int field) override;
  std::vector<TVdbKeyColumn> IndexKey() override;
  void SetRange(const std::u16string& low, const std::u16string& high) override;
  void ResetRange() override;
  int32_t RecordCount() override;
  int32_t CurrentRecord() override;
  bool GoRecord(int32_t record) override;

  // Reads and writes go to this record instead of the record buffer while it
  // is set (nullptr: the record buffer).
  void SetRecord(uint8_t* record) { record_ = record; }
  uint8_t* record() const { return record_; }
  // The column descriptions are built again (after the table was opened).
  void Reset() { columns_.clear(); }

 private:
  uint8_t* Record();
  void BuildColumns();
  // In index order: when the current key holds the column's whole stored
  // value, a record with that value (and nothing else) goes to key_record_.
  bool RecordFromKey(int field);

  TVdbRelation& relation_;
  uint8_t* record_ = nullptr;
  std::vector<TVdbColumnDesc> columns_;
  std::vector<uint8_t> key_record_;
};

}  // namespace vdb
