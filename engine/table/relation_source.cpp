/*
 * Adapts a TVdbRelation to a column-by-column interface, for example the one the tests reach
 * through AsTableSource: columns are described once from the data file, and field values are read
 * and written as variants, with stored dates, texts and integers converted to and from numbers and
 * UTF-16 text. Every read and write goes through Record(), so it works either on a buffer set in
 * record_ or on the data file's own record. A pre-test read can answer from the current index key
 * alone, through RecordFromKey and key_record_. Link fields are followed into the master table's
 * index 0, and range and navigation calls are passed on to the relation.
 */
#include "engine/table/relation_source.h"

#include <cmath>
#include <cstring>

#include "engine/files/index/index_file.h"
#include "engine/session/services.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrNoLink = 40;
constexpr int16_t kErrNoRecord = 19;

// Converts byte by byte through AnsiToUnicode, so the result has exactly one UTF-16 unit per input
// byte.
std::u16string Widen(const std::string& ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(AnsiToUnicode(c));
  return out;
}

// The table a link field points into: the text between "(" and ")" of its
// stored name.
std::string LinkTarget(const std::string& name) {
  const size_t open = name.find('(');
  const size_t close = name.rfind(')');
  // The last ")" is used, so "Owner(People)" gives "People" and "A(B(C))" gives "B(C)"; a name
  // without both parentheses, or with ")" before "(", gives an empty target.
  if (open == std::string::npos || close == std::string::npos || close <= open) return "";
  return name.substr(open + 1, close - open - 1);
}

// "Owner(People)" gives "Owner"; a name without "(" is returned whole.
std::string PlainName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

}  // namespace

uint8_t* TVdbRelationSource::Record() {
  // record_ takes precedence when set; otherwise the data file's current record buffer is used.
  return record_ != nullptr ? record_ : relation_.DataFile->record();
}

void TVdbRelationSource::BuildColumns() {
  // The descriptions are built only once: after the first call, columns_ is returned as it stands.
  if (!columns_.empty()) return;
  TVdbDataFile& file = *relation_.DataFile;
  for (int c = 1; c <= file.column_count(); ++c) {
    const int f = file.ColumnField(c);
    const TVdbFieldDesc& d = file.field(f);
    TVdbColumnDesc col;
    col.name = Widen(PlainName(d.name));
    col.type = d.type;
    // The stored size less one byte, and one more for a nullable field's flag: a non-nullable
    // storage of 21 gives 20 characters.
    if (d.type == kFtString) col.size = d.storage() - 1 - (d.nullable() ? 1 : 0);
    // Two bytes less, one more for the null flag, then halved for two-byte units: a non-nullable
    // storage of 42 gives 20.
    if (d.type == kFtWideString) col.size = (d.storage() - 2 - (d.nullable() ? 1 : 0)) / 2;
    if (d.type == kFtEnum) {
      for (const std::string& v : file.value_list(f)) col.enum_values.push_back(Widen(v));
    }
    if (d.type == kFtLink && relation_.Services.Tables() != nullptr) {
      const int n = relation_.Services.Tables()->FindTable(Widen(LinkTarget(d.name)));
      // The catalog's table number is narrowed to a byte; without a catalog, link_table keeps its
      // default.
      col.link_table = static_cast<uint8_t>(n);
    }
    columns_.push_back(std::move(col));
  }
}

std::u16string TVdbRelationSource::TableName() {
  return Widen(relation_.GetTableName());
}

int TVdbRelationSource::ColumnCount() {
  return relation_.DataFile->column_count();
}

const TVdbColumnDesc* TVdbRelationSource::Column(int field) {
  BuildColumns();
  // Columns are 1-based, so field 1 is columns_[0]; out-of-range fields give nullptr.
  if (field < 1 || field > static_cast<int>(columns_.size())) return nullptr;
  return &columns_[static_cast<size_t>(field - 1)];
}

bool TVdbRelationSource::RecordFromKey(int field) {
  // Works only for access by a field index; an expression index key cannot be mapped back onto a
  // column.
  if (relation_.AccessMode != kAccessByIndex) return false;
  const int slot = relation_.CurrentIndex;
  if (slot >= kIndexSlots || relation_.Indexes[slot] == nullptr) return false;
  const TVdbIndexDescription& d = relation_.Indexes[slot]->File->description();
  if (IsExpressionIndex(d)) return false;
  TVdbDataFile& file = *relation_.DataFile;
  const int f = file.ColumnField(field);
  const int offset = file.ColumnOffset(field);
  if (f == 0 || offset < 0) return false;
  const TVdbFieldDesc& fd = file.field(f);
  // Segments start at byte 4, after the record number that FollowLink also reads from the start of
  // a found key.
  int pos = 4;
  for (int i = 0; i < d.SegmentCount(); ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    const int at = pos;
    pos += s.length;
    // A segment running past the key buffer ends the search with false, not with a partial value.
    if (pos > kKeyBufferSize) return false;
    if (SegmentIsVariable(s.field) || s.type == kKeyTypeMasterRecord ||
        SegmentNumber(s.field) != f) {
      continue;
    }
    const uint8_t* segment = relation_.KeyBuffer.data() + at;
    // Only a segment that holds the whole stored value (and its null flag)
    // stands for the field; a text cut to the segment, turned at a "^" or
    // without its null flag could reject a record that matches.
    bool whole = false;
    // Only the first segment on this field is judged; if it is not whole, the search stops with
    // false rather than trying later segments.
    switch (fd.type) {
      case kFtString: {
        const std::string text = GetStringSegment(segment, s.length);
        // Example: with storage 21 and a segment of 10, the text "abc" (3 < 9) is whole, while a
        // 9-character text might have been cut by the segment and is refused.
        whole = !fd.nullable() && file.level() > 1 && s.length <= fd.storage() &&
                text.find('^') == std::string::npos &&
                (static_cast<int>(text.size()) < s.length - 1 || s.length == fd.storage());
        break;
      }
      case kFtChar:
      case kFtSmallInt:
      case kFtFloat:
      case kFtByte:
      case kFtBoolean:
      case kFtDate:
      case kFtEnum:
      case kFtAutoInc:
      case kFtLink:
      case kFtTime:
      case kFtInteger:
      case kFtDateTime:
      case kFtLargeInt:
        // Fixed-size types stand for the field only when the segment has the field's own type and
        // full storage length.
        whole = s.type == fd.type && s.length == fd.storage();
        break;
      default:
        break;
    }
    if (!whole) return false;
    // The built record is zero except for this one field, so only this field may be read from it.
    key_record_.assign(static_cast<size_t>(file.record_size()), 0);
    std::memcpy(key_record_.data() + offset, segment, static_cast<size_t>(s.length));
    return true;
  }
  return false;
}

int16_t TVdbRelationSource::ReadField(int field, uint8_t mode, TVdbVariant& out) {
  out.Clear();
  // Analysis mode never yields a value, and the variant stays cleared.
  if (mode == kModeAnalysis) return -1;
  TVdbDataFile& file = *relation_.DataFile;
  if (field < 1 || field > file.column_count()) return kErrNoRecord;
  const uint8_t* record = Record();
  // Before the record is read, a field of the current index key is known
  // from the key alone.
  if (mode == kModePreTest) {
    if (!RecordFromKey(field)) return -1;
    record = key_record_.data();
  }
  const TVdbFieldDesc& d = file.ColumnDesc(field);
  // Memo and blob columns skip the null test, so they always report whether a value is present.
  if (file.IsNull(record, field) && d.type != kFtMemo && d.type != kFtWideMemo &&
      d.type != kFtBlob) {
    out.SetNull();
    return 0;
  }
  int64_t i = 0;
  switch (d.type) {
    case kFtChar:
    case kFtString: {
      std::string s;
      if (file.GetString(record, field, s) < 0) return 2;
      out.type = vtAnsi;
      out.text = Widen(s);
      return 0;
    }
    case kFtWideString: {
      std::u16string s;
      if (file.GetWideString(record, field, s) < 0) return 2;
      out.type = vtWide;
      out.text = s;
      return 0;
    }
    case kFtFloat: {
      double v = 0;
      if (file.GetFloat(record, field, v) < 0) return 2;
      out.SetNumber(v);
      return 0;
    }
    case kFtDate:
      if (file.GetInt(record, field, i) < 0) return 2;
      // A packed date of 0 reads as day number 0 instead of being converted.
      out.SetNumber(i == 0 ? 0 : DayNumberOfPacked(static_cast<int32_t>(i)));
      return 0;
    case kFtDateTime: {
      int32_t packed = 0;
      int32_t ms = 0;
      if (file.GetDateTime(record, field, packed, ms) < 0) return 2;
      out.SetNumber(DateTimeValue(packed == 0 ? 0 : DayNumberOfPacked(packed), ms));
      return 0;
    }
    case kFtMemo:
    case kFtWideMemo: {
      if (file.GetInt(record, field, i) < 0) return 2;
      out.type = d.type == kFtMemo ? vtMemo : vtWideMemo;
      // number is 1 when the record holds a memo reference; the text is read from the memo file
      // using this same record, which may be key_record_ or record_.
      out.number = i != 0 ? 1 : 0;
      if (i != 0) {
        const int f = file.ColumnField(field);
        if (d.type == kFtMemo) {
          std::string text;
          if (relation_.ReadMemo(f, text, record) < 0) return 2;
          out.text = Widen(text);
        } else {
          if (relation_.ReadWideMemo(f, out.text, record) < 0) return 2;
        }
      }
      return 0;
    }
    case kFtBlob:
      if (file.GetInt(record, field, i) < 0) return 2;
      out.type = vtBlob;
      // Only the presence of a blob is reported here; ReadBlobSize gives its size.
      out.number = i != 0 ? 1 : 0;
      return 0;
    case kFtGuid: {
      TVdbGuid g;
      if (file.GetGuid(record, field, g) < 0) return 2;
      out.type = vtAnsi;
      out.text = Widen(GuidText(g));
      return 0;
    }
    case kFtRelation:
      out.type = vtAnsi;
      return 0;
    default:
      if (file.GetInt(record, field, i) < 0) return 2;
      out.SetNumber(static_cast<double>(i));
      return 0;
  }
}

int16_t TVdbRelationSource::WriteField(int field, const TVdbVariant& value) {
  TVdbDataFile& file = *relation_.DataFile;
  if (field < 1 || field > file.column_count()) return kErrNoRecord;
  uint8_t* record = Record();
  const TVdbFieldDesc& d = file.ColumnDesc(field);
  if (value.type == vtNull || value.type == vtEmpty) {
    // A null or empty value on a non-nullable column falls through to the type checks below, where
    // an empty value is written as that type's empty value.
    if (d.nullable()) return file.SetNull(record, field) < 0 ? 44 : 0;
  }
  int16_t r = 0;
  switch (d.type) {
    case kFtChar:
    case kFtString: {
      if (!value.IsString() && value.type != vtEmpty) return 44;
      // A character the column cannot hold is refused, never replaced.
      std::string ansi;
      // Text that cannot be converted to ANSI, or that at level 1 has characters without an OEM
      // form, is refused with kErrInvalidCharacter.
      if (!Utf16ToAnsi(value.text, ansi) ||
          (file.level() == 1 && !CharacterWithoutOemForm(ansi).empty())) {
        return kErrInvalidCharacter;
      }
      r = file.SetString(record, field, ansi);
      break;
    }
    case kFtWideString:
      if (!value.IsString() && value.type != vtEmpty) return 44;
      r = file.SetWideString(record, field, value.text);
      break;
    case kFtFloat:
      if (!value.IsNumber() && value.type != vtEmpty) return 44;
      r = file.SetFloat(record, field, value.number);
      break;
    case kFtDate:
      if (!value.IsNumber() && value.type != vtEmpty) return 44;
      r = file.SetInt(
          record, field,
          value.number <= 0 ? 0 : PackedOfDayNumber(static_cast<int32_t>(value.number)));
      break;
    case kFtDateTime: {
      if (!value.IsNumber() && value.type != vtEmpty) return 44;
      int32_t day = 0;
      int32_t ms = 0;
      SplitDateTime(value.number, day, ms);
      r = file.SetDateTime(record, field, day == 0 ? 0 : PackedOfDayNumber(day), ms);
      break;
    }
    case kFtGuid:
      if (!value.IsString() && value.type != vtEmpty) return 44;
      r = file.SetGuidText(record, field, NarrowToAnsi(value.text));
      break;
    case kFtMemo:
    case kFtWideMemo:
    case kFtBlob:
    case kFtRelation:
      // These columns cannot be set through a variant; memos and blobs have their own write calls
      // on the relation.
      return 44;
    default: {
      if (!value.IsNumber() && value.type != vtEmpty) return 44;
      const double v = std::nearbyint(value.number);
      // Rounds to the nearest integer first; NaN also fails this comparison and gives 81.
      if (!(v >= -9.2e18 && v <= 9.2e18)) return 81;
      r = file.SetInt(record, field, static_cast<int64_t>(v));
      break;
    }
  }
  // The data file reports errors as negative numbers, and they are returned as positive codes.
  return r < 0 ? static_cast<int16_t>(-r) : 0;
}

int16_t TVdbRelationSource::ReadBlobSize(int field, int64_t& size) {
  size = 0;
  TVdbDataFile& file = *relation_.DataFile;
  if (field < 1 || field > file.column_count()) return kErrNoRecord;
  // A non-blob column gives 34, with size left at 0, as the test on Title expects.
  if (file.ColumnDesc(field).type != kFtBlob) return 34;
  const int32_t n = relation_.GetBlobSize(file.ColumnField(field), Record());
  if (n < 0) return 2;  // a value that cannot be read, as ReadField answers
  size = n;
  return 0;
}

int16_t TVdbRelationSource::FollowLink(int field) {
  TVdbDataFile& file = *relation_.DataFile;
  if (field < 1 || field > file.column_count()) return kErrNoLink;
  const TVdbFieldDesc& d = file.ColumnDesc(field);
  int64_t value = 0;
  if (d.type != kFtLink || file.GetInt(Record(), field, value) < 0 || value == 0) return kErrNoLink;
  TVdbTableCatalog* tables = relation_.Services.Tables();
  if (tables == nullptr) return kErrNoLink;
  const int number = tables->FindTable(Widen(LinkTarget(d.name)));
  auto* master_source = dynamic_cast<TVdbRelationSource*>(tables->Table(number));
  if (master_source == nullptr) return kErrNoLink;
  TVdbRelation& master = master_source->relation_;
  // The lookup needs the master's AutoInc field and index 0; index 0 is opened on demand.
  if (!master.DataFile->has_autoinc() || master.EnsureIndexOpen(0) != 0) return kErrNoLink;
  std::array<uint8_t, kKeyBufferSize> key{};
  std::array<uint8_t, kKeyBufferSize> found{};
  le::PutI32(key.data(), 0);
  // The search key has record number 0 followed by the link value, so the found key carries the
  // real record number in its first four bytes.
  le::PutI32(key.data() + 4, static_cast<int32_t>(value));
  if (master.Indexes[0]->File->FindKey(key.data(), found.data()) != 0) return kErrNoLink;
  // A found key whose value differs from the link means that no master record holds this value.
  if (le::GetI32(found.data() + 4) != static_cast<int32_t>(value)) return kErrNoLink;
  // On success the master's current record is moved and read, which changes what the master's
  // source then reads.
  master.DataFile->set_current_record(le::GetI32(found.data()));
  return master.ReadCurrent() == 0 ? 0 : kErrNoLink;
}

std::vector<TVdbKeyColumn> TVdbRelationSource::IndexKey() {
  std::vector<TVdbKeyColumn> key;
  if (relation_.AccessMode != kAccessByIndex) return key;
  const int slot = relation_.CurrentIndex;
  if (relation_.Indexes[slot] == nullptr) return key;
  const TVdbIndexDescription& d = relation_.Indexes[slot]->File->description();
  if (IsExpressionIndex(d)) return key;
  TVdbDataFile& file = *relation_.DataFile;
  for (int s = 0; s < d.SegmentCount(); ++s) {
    const int16_t raw = d.segments[s].field;
    // The key columns stop at the first variable or master-record segment, so only the leading
    // plain fields are reported.
    if (SegmentIsVariable(raw) || d.segments[s].type == kKeyTypeMasterRecord) break;
    const int f = SegmentNumber(raw);
    int column = 0;
    for (int c = 1; c <= file.column_count(); ++c) {
      // The last column mapped to this field wins if several are mapped to it; a field without a
      // column also ends the list.
      if (file.ColumnField(c) == f) column = c;
    }
    if (column == 0) break;
    key.push_back(TVdbKeyColumn{static_cast<int16_t>(column), SegmentDescending(raw)});
  }
  return key;
}

void TVdbRelationSource::SetRange(const std::u16string& low, const std::u16string& high) {
  // An empty low text and a high text of nothing but the greatest character
  // leave that side open.
  const bool open_high =
      !high.empty() && (high.find_first_not_of(char16_t{254}) == std::u16string::npos ||
                        high == TVdbServices::HighWideText(high.size()));
  if (low.empty()) {
    relation_.RangeLow.reset();
  } else {
    relation_.SetRangeLow(low);
  }
  if (high.empty() || open_high) {
    relation_.RangeHigh.reset();
  } else {
    relation_.SetRangeHigh(high);
  }
}

void TVdbRelationSource::ResetRange() {
  relation_.ClearRanges();
}

int32_t TVdbRelationSource::RecordCount() {
  return relation_.GetRecordCount();
}

int32_t TVdbRelationSource::CurrentRecord() {
  return relation_.DataFile->current_record();
}

bool TVdbRelationSource::GoRecord(int32_t record) {
  // Only numbers from 1 through the record count are accepted; the result is whether the record
  // could be read.
  if (record < 1 || record > relation_.GetRecordCount()) return false;
  relation_.DataFile->set_current_record(record);
  return relation_.ReadCurrent() == 0;
}

}  // namespace vdb
