// Column values: copying one column between a record and a value.
//
// A column's bytes start at its offset; a nullable column ends with its flag
// byte (1 value, 0 null). Level-1 text is OEM and level-1 floats are 6-byte
// reals in the record. Stored lengths are checked against the field before
// any byte is copied, so a damaged record gives an error, never a read past
// its column.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "engine/files/table/data_file.h"
#include "engine/files/table/file_codes.h"
#include "engine/files/table/real48.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

namespace fc = file_codes;

namespace {

// 24 * 60 * 60 * 1000; SetDateTime accepts ms only in [0, kMsPerDay).
constexpr int32_t kMsPerDay = 86400000;

// Returns 0-15 for a hex digit of either case and -1 for anything else, which ParseGuid turns into
// failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Writes the 38-character braced form in upper case; d4's eight bytes are split 2 + 6 around the
// last hyphen, and buf has room for the terminating zero.
std::string GuidText(const TVdbGuid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.d1, g.d2,
                g.d3, g.d4[0], g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
  return buf;
}

// Leaves g untouched unless the whole text is valid; hex digits may be of either case. Each group
// is read with its first pair as the high byte, so "{01020304-..." gives d1 = 0x01020304, matching
// what GuidText writes.
bool ParseGuid(std::string_view text, TVdbGuid& g) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  int n = 0;
  // Hex pairs start at odd positions and the hyphens sit at 9, 14, 19 and 24, so the 32 digits in
  // between yield 16 bytes.
  for (size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return false;
  g.d1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
  g.d2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.d3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::copy(bytes + 8, bytes + 16, g.d4.begin());
  return true;
}

// Every column accessor starts here: it maps the 1-based column to its descriptor through
// column_field, which holds 1-based field numbers, and to its byte offset. d and offset are set
// only when 0 is returned; an out-of-range column reports kFieldNotFound with the number as text.
int16_t TVdbDataFile::Column(int column, const TVdbFieldDesc*& d, int& offset) {
  if (column < 1 || column > column_count())
    return Fail(fc::kFieldNotFound, std::to_string(column));
  d = &def_->fields[def_->column_field[column - 1] - 1];
  offset = def_->column_offset[column - 1];
  return 0;
}

int16_t TVdbDataFile::Mismatch(const TVdbFieldDesc& d) {
  return Fail(fc::kTypeMismatch, d.name);
}

// The flag is the last byte of the column's storage; non-nullable columns have none and are left
// alone.
void TVdbDataFile::MarkValue(uint8_t* record, const TVdbFieldDesc& d, int offset,
                             bool has_value) const {
  if (d.nullable()) record[offset + d.storage() - 1] = has_value ? 1 : 0;
}

// Gives false, with no report, for an out-of-range, non-nullable or unstored column, so callers
// can ask before knowing the column.
bool TVdbDataFile::IsNull(const uint8_t* record, int column) const {
  if (column < 1 || column > column_count()) return false;
  const TVdbFieldDesc& d = def_->fields[def_->column_field[column - 1] - 1];
  if (!d.nullable() || !d.stored()) return false;
  return record[def_->column_offset[column - 1] + d.storage() - 1] == 0;
}

// Zeroing all of the column's bytes also sets the flag to 0, so a nullable column then reads as
// null; a column with no stored bytes is a mismatch.
int16_t TVdbDataFile::SetNull(uint8_t* record, int column) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (!d->stored()) return Mismatch(*d);
  std::fill(record + off, record + off + d->storage(), uint8_t{0});
  return 0;
}

// The width follows the type, and the bytes are read before the null check; all of them lie inside
// the column. A null column returns kNull with value reset to 0.
int16_t TVdbDataFile::GetInt(const uint8_t* record, int column, int64_t& value) {
  const TVdbFieldDesc* d;
  int off;
  value = 0;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  const uint8_t* p = record + off;
  switch (d->type) {
    case kFtChar:
    case kFtByte:
    case kFtBoolean:
    case kFtEnum:
      value = p[0];
      break;
    case kFtSmallInt:
    case kFtTime:
      value = GetI16(p);
      break;
    case kFtDate:
    case kFtMemo:
    case kFtAutoInc:
    case kFtLink:
    case kFtBlob:
    case kFtInteger:
    case kFtWideMemo:
      value = GetI32(p);
      break;
    case kFtLargeInt:
      value = GetI64(p);
      break;
    default:
      return Mismatch(*d);
  }
  if (IsNull(record, column)) {
    value = 0;
    return kNull;
  }
  return 0;
}

// The type's range is checked before any byte is written, so a Byte given 300 gets kRangeOverflow
// and the record stays unchanged. Booleans are first folded to 0 or 1, so 5 stores 1.
int16_t TVdbDataFile::SetInt(uint8_t* record, int column, int64_t value) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  int64_t lo, hi;
  switch (d->type) {
    case kFtChar:
    case kFtByte:
      lo = 0, hi = 255;
      break;
    case kFtBoolean:
      value = value != 0 ? 1 : 0;
      lo = 0, hi = 1;
      break;
    // An Enum number above 15 or a negative Link would make the table fail
    // its plausibility check when it is opened again.
    case kFtEnum:
      lo = 0, hi = kMaxEnumValues;
      break;
    case kFtLink:
    case kFtMemo:
    case kFtBlob:
    case kFtWideMemo:
      lo = 0, hi = INT32_MAX;
      break;
    case kFtSmallInt:
    case kFtTime:
      lo = INT16_MIN, hi = INT16_MAX;
      break;
    case kFtDate:
    case kFtAutoInc:
    case kFtInteger:
      lo = INT32_MIN, hi = INT32_MAX;
      break;
    case kFtLargeInt:
      lo = INT64_MIN, hi = INT64_MAX;
      break;
    default:
      return Mismatch(*d);
  }
  if (value < lo || value > hi) return Fail(fc::kRangeOverflow, d->name);
  uint8_t* p = record + off;
  // The stored width comes from ValueSize for the table's level, not from the range chosen above;
  // any width other than 1, 2 or 4 gets all 8 bytes.
  switch (ValueSize(d->type, def_->level)) {
    case 1:
      p[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      PutI16(p, static_cast<int16_t>(value));
      break;
    case 4:
      PutI32(p, static_cast<int32_t>(value));
      break;
    default:
      PutI64(p, value);
      break;
  }
  MarkValue(record, *d, off, true);
  return 0;
}

int16_t TVdbDataFile::GetFloat(const uint8_t* record, int column, double& value) {
  const TVdbFieldDesc* d;
  int off;
  value = 0;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtFloat) return Mismatch(*d);
  if (IsNull(record, column)) return kNull;
  // Level-1 records hold a 6-byte real, converted to double; other levels hold the double
  // directly.
  value = def_->level == 1 ? Real48ToDouble(record + off) : GetF64(record + off);
  return 0;
}

int16_t TVdbDataFile::SetFloat(uint8_t* record, int column, double value) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtFloat) return Mismatch(*d);
  if (def_->level == 1) {
    uint8_t real[6];
    // A value the 6-byte real cannot hold is refused with kRealOverflow before the record is
    // touched.
    if (!DoubleToReal48(value, real)) return Fail(fc::kRealOverflow, d->name);
    std::copy(real, real + 6, record + off);
  } else {
    PutF64(record + off, value);
  }
  MarkValue(record, *d, off, true);
  return 0;
}

int16_t TVdbDataFile::GetString(const uint8_t* record, int column, std::string& value) {
  const TVdbFieldDesc* d;
  int off;
  value.clear();
  if (int16_t r = Column(column, d, off); r < 0) return r;
  const uint8_t* p = record + off;
  if (d->type == kFtChar) {
    if (IsNull(record, column)) return kNull;
    // A zero byte means an empty value, not a one-character string.
    if (p[0] != 0) value.assign(1, static_cast<char>(p[0]));
  } else if (d->type == kFtString) {
    // A damaged length byte is caught before copying: in a String(50), a length of 60 gives
    // kReadError instead of reading past the column.
    if (p[0] > d->size_less_one) return Fail(fc::kReadError);
    value.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  } else {
    return Mismatch(*d);
  }
  // Level-1 text is converted back from OEM, so only what was stored with AnsiToOem round-trips.
  if (def_->level == 1) value = OemToAnsi(value);
  return 0;
}

int16_t TVdbDataFile::SetString(uint8_t* record, int column, std::string_view value) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  uint8_t* p = record + off;
  const bool oem = def_->level == 1;
  if (d->type == kFtChar) {
    // An empty value stores a zero byte, which GetString reads back as empty.
    char c = value.empty() ? '\0' : value[0];
    p[0] = static_cast<uint8_t>(oem ? AnsiToOem(c) : c);
    MarkValue(record, *d, off, true);
    return 0;
  }
  if (d->type != kFtString) return Mismatch(*d);
  // Longer text is cut to size_less_one without an error; the whole column is zeroed first, so no
  // bytes of a longer earlier value remain.
  size_t len = std::min<size_t>(value.size(), d->size_less_one);
  std::fill(p, p + d->storage(), uint8_t{0});
  p[0] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i)
    p[1 + i] = static_cast<uint8_t>(oem ? AnsiToOem(value[i]) : value[i]);
  return 0;
}

int16_t TVdbDataFile::GetWideString(const uint8_t* record, int column, std::u16string& value) {
  const TVdbFieldDesc* d;
  int off;
  value.clear();
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtWideString) return Mismatch(*d);
  const uint8_t* p = record + off;
  int count = GetI16(p);
  // A 2-byte count precedes the UTF-16 units, so room is (size_less_one - 1) / 2: 21 gives 10
  // units. A negative or larger count is refused as kReadError before any unit is read.
  int room = (d->size_less_one - 1) / 2;
  if (count < 0 || count > room) return Fail(fc::kReadError);
  value.resize(count);
  for (int i = 0; i < count; ++i) value[i] = static_cast<char16_t>(GetU16(p + 2 + 2 * i));
  return 0;
}

int16_t TVdbDataFile::SetWideString(uint8_t* record, int column, std::u16string_view value) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtWideString) return Mismatch(*d);
  uint8_t* p = record + off;
  int room = (d->size_less_one - 1) / 2;
  int count = static_cast<int>(std::min<size_t>(value.size(), room));
  // A cut keeps whole characters: half a surrogate pair is none.
  if (count > 0 && static_cast<size_t>(count) < value.size() && value[count - 1] >= 0xD800 &&
      value[count - 1] < 0xDC00)
    --count;
  std::fill(p, p + d->storage(), uint8_t{0});
  PutI16(p, static_cast<int16_t>(count));
  for (int i = 0; i < count; ++i) PutU16(p + 2 + 2 * i, value[i]);
  return 0;
}

int16_t TVdbDataFile::GetDateTime(const uint8_t* record, int column, int32_t& packed_date,
                                  int32_t& ms) {
  const TVdbFieldDesc* d;
  int off;
  packed_date = ms = 0;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtDateTime) return Mismatch(*d);
  if (IsNull(record, column)) return kNull;
  // The packed date and the milliseconds are two 4-byte values, the date first.
  packed_date = GetI32(record + off);
  ms = GetI32(record + off + 4);
  return 0;
}

int16_t TVdbDataFile::SetDateTime(uint8_t* record, int column, int32_t packed_date, int32_t ms) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtDateTime) return Mismatch(*d);
  // Only ms is range-checked; packed_date is stored as given.
  if (ms < 0 || ms >= kMsPerDay) return Fail(fc::kRangeOverflow, d->name);
  PutI32(record + off, packed_date);
  PutI32(record + off + 4, ms);
  MarkValue(record, *d, off, true);
  return 0;
}

int16_t TVdbDataFile::GetGuid(const uint8_t* record, int column, TVdbGuid& value) {
  const TVdbFieldDesc* d;
  int off;
  value = TVdbGuid{};
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtGuid) return Mismatch(*d);
  if (IsNull(record, column)) return kNull;
  const uint8_t* p = record + off;
  // The three number groups use the same Get/Put helpers as other fields and d4 is copied as raw
  // bytes, 16 bytes in all.
  value.d1 = GetU32(p);
  value.d2 = GetU16(p + 4);
  value.d3 = GetU16(p + 6);
  std::copy(p + 8, p + 16, value.d4.begin());
  return 0;
}

int16_t TVdbDataFile::SetGuid(uint8_t* record, int column, const TVdbGuid& value) {
  const TVdbFieldDesc* d;
  int off;
  if (int16_t r = Column(column, d, off); r < 0) return r;
  if (d->type != kFtGuid) return Mismatch(*d);
  uint8_t* p = record + off;
  PutU32(p, value.d1);
  PutU16(p + 4, value.d2);
  PutU16(p + 6, value.d3);
  std::copy(value.d4.begin(), value.d4.end(), p + 8);
  MarkValue(record, *d, off, true);
  return 0;
}

int16_t TVdbDataFile::SetGuidText(uint8_t* record, int column, std::string_view text) {
  TVdbGuid g;
  // Text that does not parse stores a zeroed TVdbGuid instead, and only SetGuid's result is
  // returned, so bad text gets no error of its own.
  if (!ParseGuid(text, g)) g = TVdbGuid{};
  return SetGuid(record, column, g);
}

}  // namespace vdb
