// TVdbDataFile: one table's data file (".dat") -- header, field descriptors,
// records, AutoInc counter and index list.
//
// Levels: 1 (no signature, 46-byte descriptors, 6-byte reals, OEM text, 5
// index names plus a ".cin" companion), 2 (signature, ANSI, doubles, Integer,
// 15 index names) and 3 (language code, 54-byte descriptors, DateTime,
// WideString, WideMemo, LargeInt, Guid).
//
// Numbering: fields, columns and records count from 1. A column is a named
// field that is stored (display width not 0) or a Relation.
//
// Results are 0 (or a value) on success and a negative engine code on
// failure; every failure is also reported to the error sink with its argument
// (the file name, or the field name where the message names a field).
// Record reads and writes answer the low file's result unchanged. After a
// failed write the object refuses further writes until it is opened again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files/fs/file_system.h"
#include "engine/files/fs/low_file.h"
#include "engine/files/table/column_names.h"
#include "engine/files/table/field_def.h"
#include "engine/files/table/record_cache.h"
#include "engine/util/error_sink.h"

namespace vdb {

inline constexpr uint32_t kTableSignature = 0xFF57AA64;
inline constexpr int kMaxTableFields = 1000;
inline constexpr int kMaxRecordSize = 32767;
inline constexpr int kMaxTableIndexes = 15;
inline constexpr int kIndicationSize = 50;
inline constexpr int kMaxEnumValues = 15;
inline constexpr int kMaxEnumName = 20;
inline constexpr int kMaxComputation = 255;
inline constexpr int kMaxPassword = 10;
inline constexpr int kMaxLanguage = 3;

// A GUID in its binary form: 32-bit, 16-bit, 16-bit, 8 bytes.
struct TVdbGuid {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  std::array<uint8_t, 8> d4{};
  bool operator==(const TVdbGuid&) const = default;
};
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidText(const TVdbGuid& g);
bool ParseGuid(std::string_view text, TVdbGuid& g);

// The password's stored form: characters reversed, every bit inverted. The
// transformation is its own inverse.
std::string ScramblePassword(std::string_view password);

class TVdbDataFile {
 public:
  // Result of a getter whose column holds null.
  static constexpr int16_t kNull = 1;

  explicit TVdbDataFile(TnvFileSystem* fs, TVdbErrorSink* sink = nullptr);
  ~TVdbDataFile();
  TVdbDataFile(const TVdbDataFile&) = delete;
  TVdbDataFile& operator=(const TVdbDataFile&) = delete;

  // --- Configuration (before CreateTable or OpenTable) ---
  void SetFileName(const std::string& name) { file_name_ = name; }
  void SetOpenMode(uint8_t mode) { mode_ = mode; }
  void SetKey(int32_t key) { key_ = key; }
  void SetErrorSink(TVdbErrorSink* sink) { sink_ = sink; }
  // For a new table: 1, 2 or 3 (any other value means 3). Clears the fields.
  void SetLevel(int level);
  // At most 3 characters; longer is error 117.
  int16_t SetLanguage(const std::string& code);
  // At most 10 characters; longer is error 117.
  int16_t SetPassword(const std::string& password);
  // The 50-byte indication of the AutoInc field, written by CreateTable.
  void SetIndication(const std::array<uint8_t, kIndicationSize>& indication);

  // --- Creating ---
  // Adds a field while a table is being defined. `param` is the computation
  // (flag bit 0), the range "min;max" (flag bit 1) or the AutoInc indication
  // text (such as "$Title:50"); `list_or_target` the Enum value list or the
  // Link/Relation target; `size_or_start` the String/WideString size, the
  // Float precision or the AutoInc counter start (negative: not stored).
  int16_t AddFieldDef(const std::string& name, int type, const std::string& param,
                      const std::string& list_or_target, uint8_t flags, int32_t size_or_start);
  int16_t CreateTable();

  // --- Opening and closing ---
  int16_t OpenTable();
  // A second opening of `base`'s open file: shares its low file, descriptors
  // and index list, has its own record cache and current record. Only the
  // owner closes the low file.
  int16_t OpenShared(TVdbDataFile& base);
  void CloseTable();
  bool is_open() const { return low_ != nullptr; }

  // --- Records ---
  int16_t ReadRecord(uint8_t* buffer, int32_t n);
  int16_t WriteRecord(const uint8_t* buffer, int32_t n);
  int16_t ReadRecordCount();
  int16_t WriteRecordCount();
  int16_t TruncateToRecordCount();
  void DropCache() { cache_.Clear(); }
  // A blank record: all bytes 0 (every nullable column null).
  void BlankRecord(uint8_t* record) const;

  // --- AutoInc ---
  int16_t ReadCounter();
  int16_t WriteCounter();
  // The record defaults to the object's record buffer.
  int16_t AssignAutoInc(uint8_t* record = nullptr);
  int16_t RaiseCounter(const uint8_t* record = nullptr);
  int16_t UndoAutoInc();

  // --- Index list ---
  int16_t ReadIndexList();
  int16_t WriteIndexList();
  // Replaces the names in memory; WriteIndexList stores them.
  int16_t SetIndexNames(const std::vector<std::string>& names);
  const std::vector<std::string>& index_names() const { return def_->index_names; }

  // --- Columns ---
  int FindColumn(std::string_view name) const;  // 0 when unknown
  int column_count() const { return static_cast<int>(def_->column_field.size()); }
  int ColumnField(int column) const;   // 0 when out of range
  int ColumnOffset(int column) const;  // -1 when out of range
  // Offset of field n in the record; -1 when it is not stored or out of
  // range.
  int FieldOffset(int n) const;
  const TVdbFieldDesc& ColumnDesc(int column) const;

  // Getters answer 0, kNull (the value is then zero or empty) or a negative
  // code; setters 0 or a negative code. Level-1 text is OEM in the record
  // and ANSI here; level-1 floats are 6-byte reals in the record.
  bool IsNull(const uint8_t* record, int column) const;
  int16_t SetNull(uint8_t* record, int column);
  // Char (the byte), SmallInt, Byte, Boolean, Date (packed), Memo, Blob and
  // WideMemo (references), Enum, AutoInc, Link, Time (minutes), Integer,
  // LargeInt. Setting checks the type's range (error 81).
  int16_t GetInt(const uint8_t* record, int column, int64_t& value);
  int16_t SetInt(uint8_t* record, int column, int64_t value);
  int16_t GetFloat(const uint8_t* record, int column, double& value);
  int16_t SetFloat(uint8_t* record, int column, double value);
  // Char and String, ANSI. Text longer than the field is cut.
  int16_t GetString(const uint8_t* record, int column, std::string& value);
  int16_t SetString(uint8_t* record, int column, std::string_view value);
  int16_t GetWideString(const uint8_t* record, int column, std::u16string& value);
  int16_t SetWideString(uint8_t* record, int column, std::u16string_view value);
  int16_t GetDateTime(const uint8_t* record, int column, int32_t& packed_date, int32_t& ms);
  int16_t SetDateTime(uint8_t* record, int column, int32_t packed_date, int32_t ms);
  int16_t GetGuid(const uint8_t* record, int column, TVdbGuid& value);
  int16_t SetGuid(uint8_t* record, int column, const TVdbGuid& value);
  // Braced text; text that does not parse stores the zero GUID.
  int16_t SetGuidText(uint8_t* record, int column, std::string_view text);

  // --- State ---
  const std::string& file_name() const { return file_name_; }
  int level() const { return def_->level; }
  const std::string& language() const { return def_->language; }
  const std::string& password() const { return def_->password; }
  int32_t key() const { return key_; }
  int32_t record_count() const { return record_count_; }
  void set_record_count(int32_t n) { record_count_ = n; }
  int32_t counter() const { return counter_; }
  void set_counter(int32_t c) { counter_ = c; }
  int record_size() const { return def_->record_size; }
  int32_t header_size() const { return def_->header_size; }
  int field_count() const { return static_cast<int>(def_->fields.size()); }
  const TVdbFieldDesc& field(int n) const { return def_->fields[n - 1]; }
  bool has_memo() const { return def_->has_memo; }
  bool has_blob() const { return def_->has_blob; }
  bool has_autoinc() const { return def_->autoinc_field > 0; }
  int autoinc_field() const { return def_->autoinc_field; }
  const std::array<uint8_t, kIndicationSize>& indication() const { return def_->indication; }
  // By field number.
  const std::vector<std::string>& value_list(int field) const;
  const std::map<int, std::string>& computations() const { return def_->computations; }
  const std::map<int, std::pair<double, double>>& ranges() const { return def_->ranges; }
  // The AutoInc indication text given to AddFieldDef (the file keeps only the 50 bytes built from
  // it).
  const std::string& indication_text() const { return def_->indication_text; }

  int32_t current_record() const { return current_record_; }
  void set_current_record(int32_t n) { current_record_ = n; }
  uint8_t* record() { return buffer_.data(); }
  const uint8_t* record() const { return buffer_.data(); }

 private:
  // What two openings of one file share.
  struct Definition {
    int level = 3;
    std::string language;
    std::string password;  // clear text in memory
    std::vector<TVdbFieldDesc> fields;
    std::map<int, std::vector<std::string>> value_lists;
    std::map<int, std::string> computations;
    std::map<int, std::pair<double, double>> ranges;
    std::array<uint8_t, kIndicationSize> indication{};
    std::string indication_text;
    int32_t initial_counter = 0;
    std::vector<std::string> index_names;
    int record_size = 0;
    int32_t header_size = 0;
    bool has_memo = false;
    bool has_blob = false;
    int autoinc_field = 0;
    int link_fields = 0;
    std::vector<int> column_field;   // column - 1 -> field number
    std::vector<int> column_offset;  // column - 1 -> offset in the record
    std::vector<int> field_offset;   // field - 1 -> offset in the record, -1: not stored
    TVdbColumnHash hash;
  };

  int16_t Fail(int16_t code, const std::string& argument);
  int16_t Fail(int16_t code) { return Fail(code, file_name_); }
  int16_t LowResult(int16_t r, int16_t code);
  int16_t ReadAt(int32_t pos, int32_t count, uint8_t* out);
  int16_t WriteAt(int32_t pos, int32_t count, const uint8_t* data);
  int16_t CheckWritable();
  int32_t RecordCountOffset() const;
  int32_t IndexListOffset() const { return RecordCountOffset() + 8; }
  int IndexListSize() const { return def_->level == 1 ? 67 : 677; }
  std::string CinName() const;
  int16_t ReadHeader();
  int16_t CheckFieldSizes();
  void BuildColumns();
  bool PlausibleRecord(const uint8_t* record) const;
  std::vector<uint8_t> EncodeHeader() const;
  int16_t Column(int column, const TVdbFieldDesc*& d, int& offset);
  int16_t Mismatch(const TVdbFieldDesc& d);
  void MarkValue(uint8_t* record, const TVdbFieldDesc& d, int offset, bool has_value) const;
  bool AutoIncValue(const uint8_t* record, int32_t& value) const;

  TnvFileSystem* fs_;
  TVdbErrorSink* sink_;
  std::string file_name_;
  uint8_t mode_ = fmOpenReadWrite | fmShareDenyNone;
  int32_t key_ = 0;
  std::shared_ptr<Definition> def_;
  std::shared_ptr<TVdbLowFile> low_;
  bool owner_ = false;
  bool write_failed_ = false;
  int32_t record_count_ = 0;
  int32_t counter_ = 0;
  int32_t current_record_ = 0;
  std::vector<uint8_t> buffer_;
  TVdbRecordCache cache_;
};

}  // namespace vdb
