// Small in-memory tables behind the session's table interface, for tests
// and benchmarks of the language.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/session/table_source.h"
#include "engine/session/text_compare.h"

namespace vdb {

// Keeps rows as vectors of variants indexed by field - 1, and a 1-based current record that starts
// at 1. Tests reach the range, read count and link target through the public fields.
class TVdbMemoryTable : public TVdbTableSource {
 public:
  TVdbMemoryTable(std::u16string name, std::vector<TVdbColumnDesc> columns)
      : name_(std::move(name)), columns_(std::move(columns)) {}

  // Appends a record; values by column, in column order.
  void Add(std::vector<TVdbVariant> values) { rows_.push_back(std::move(values)); }
  static TVdbVariant Num(double d) {
    TVdbVariant v;
    v.SetNumber(d);
    return v;
  }
  // Sets the type and text directly. The same text member also carries blob bytes, as ReadBlobSize
  // reads them.
  static TVdbVariant Str(const std::u16string& s) {
    TVdbVariant v;
    v.type = vtAnsi;
    v.text = s;
    return v;
  }
  static TVdbVariant Null() {
    TVdbVariant v;
    v.SetNull();
    return v;
  }
  void SetIndexKey(std::vector<TVdbKeyColumn> key) { key_ = std::move(key); }

  std::u16string TableName() override { return name_; }
  int ColumnCount() override { return static_cast<int>(columns_.size()); }
  const TVdbColumnDesc* Column(int field) override {
    if (field < 1 || field > ColumnCount()) return nullptr;
    return &columns_[static_cast<size_t>(field - 1)];
  }
  // Mode 0 always answers -1. Mode 2 answers -1 unless the field is one of the index key columns.
  // Every other mode reads. Every call, refused or not, adds to reads.
  int16_t ReadField(int field, uint8_t mode, TVdbVariant& out) override {
    ++reads;
    if (mode == 0) return -1;
    if (mode == 2) {
      bool in_key = false;
      for (const TVdbKeyColumn& k : key_) in_key |= k.field == field;
      if (!in_key) return -1;
    }
    // GoRecord accepts 0, so a table positioned at 0, or an empty table, answers 19 here.
    if (current_ < 1 || current_ > static_cast<int32_t>(rows_.size())) return 19;
    const TVdbVariant& v = rows_[static_cast<size_t>(current_ - 1)][static_cast<size_t>(field - 1)];
    out.type = v.type;
    out.number = v.number;
    out.text.assign(v.text);
    return 0;
  }
  int16_t WriteField(int field, const TVdbVariant& value) override {
    if (current_ < 1 || current_ > static_cast<int32_t>(rows_.size())) return 19;
    rows_[static_cast<size_t>(current_ - 1)][static_cast<size_t>(field - 1)] = value;
    return 0;
  }
  // A blob value keeps its bytes in text, one unit per byte.
  int16_t ReadBlobSize(int field, int64_t& size) override {
    TVdbVariant v;
    // Mode 3 is neither 0 nor 2, so key columns do not limit it. The call still adds to reads.
    int16_t r = ReadField(field, 3, v);
    size = r == 0 && v.type == vtBlob ? static_cast<int64_t>(v.text.size()) : 0;
    return r;
  }
  int16_t FollowLink(int field) override {
    TVdbVariant v;
    // Takes the field's number as a record number in link_target. Every failure, including a
    // non-number value or no target, answers 40.
    if (ReadField(field, 3, v) != 0 || !v.IsNumber() || link_target == nullptr) return 40;
    if (!link_target->GoRecord(static_cast<int32_t>(v.number))) return 40;
    return 0;
  }
  std::vector<TVdbKeyColumn> IndexKey() override { return key_; }
  // Only stores the bounds. RecordCount and ReadField ignore them, so tests check range_low,
  // range_high and has_range.
  void SetRange(const std::u16string& low, const std::u16string& high) override {
    range_low = low;
    range_high = high;
    has_range = true;
  }
  void ResetRange() override {
    range_low.clear();
    range_high.clear();
    has_range = false;
  }
  int32_t RecordCount() override { return static_cast<int32_t>(rows_.size()); }
  int32_t CurrentRecord() override { return current_; }
  // Positions 0..RecordCount are accepted. Reading at 0 then answers 19.
  bool GoRecord(int32_t record) override {
    if (record < 0 || record > RecordCount()) return false;
    current_ = record;
    return true;
  }

  std::u16string range_low;
  std::u16string range_high;
  bool has_range = false;
  // Counts ReadField calls, including those made by ReadBlobSize and FollowLink.
  int reads = 0;
  TVdbTableSource* link_target = nullptr;

 private:
  std::u16string name_;
  std::vector<TVdbColumnDesc> columns_;
  std::vector<std::vector<TVdbVariant>> rows_;
  std::vector<TVdbKeyColumn> key_;
  int32_t current_ = 1;
};

class TVdbMemoryCatalog : public TVdbTableCatalog {
 public:
  // Registers a table under a number 1..62.
  void Put(int number, TVdbMemoryTable* table) {
    // Grows the vector so the number is an index. Slots in between stay null and are skipped by
    // FindTable.
    if (tables_.size() <= static_cast<size_t>(number))
      tables_.resize(static_cast<size_t>(number) + 1);
    tables_[static_cast<size_t>(number)] = table;
  }
  TVdbTableSource* Table(int number) override {
    if (number < 1 || static_cast<size_t>(number) >= tables_.size()) return nullptr;
    return tables_[static_cast<size_t>(number)];
  }
  // Scans upward from 1, so with duplicate names the lowest number wins. 0 means no table matched.
  int FindTable(const std::u16string& name) override {
    for (size_t i = 1; i < tables_.size(); ++i) {
      if (tables_[i] == nullptr) continue;
      std::u16string n = tables_[i]->TableName();
      if (CompareTextUtf16(n.data(), n.size(), name.data(), name.size(), 0) == 0)
        return static_cast<int>(i);
    }
    return 0;
  }

 private:
  // Indexed by table number, so element 0 is never read.
  std::vector<TVdbMemoryTable*> tables_;
};

}  // namespace vdb
