// How the expression language reaches the tables of a session.
//
// The coder resolves table and column names, the solver reads the current
// record's fields, the index analysis sets key ranges, and the selection
// functions walk records. A relation implements TVdbTableSource; the session
// implements TVdbTableCatalog over its open relations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/variant.h"

namespace vdb {

// Engine column type codes.
inline constexpr int16_t ctChar = 0;
inline constexpr int16_t ctString = 1;
inline constexpr int16_t ctSmallInt = 2;
inline constexpr int16_t ctFloat = 3;
inline constexpr int16_t ctByte = 4;
inline constexpr int16_t ctBoolean = 5;
inline constexpr int16_t ctDate = 6;
inline constexpr int16_t ctMemo = 7;
inline constexpr int16_t ctEnum = 8;
inline constexpr int16_t ctAutoInc = 9;
inline constexpr int16_t ctLink = 10;
inline constexpr int16_t ctBlob = 11;
inline constexpr int16_t ctRelation = 12;
inline constexpr int16_t ctTime = 13;
inline constexpr int16_t ctInteger = 16;
inline constexpr int16_t ctDateTime = 17;
inline constexpr int16_t ctWideString = 18;
inline constexpr int16_t ctWideMemo = 19;
inline constexpr int16_t ctLargeInt = 20;
inline constexpr int16_t ctGuid = 21;

struct TVdbColumnDesc {
  std::u16string name;
  int16_t type = ctString;
  int32_t size = 0;                         // characters of a string column
  std::vector<std::u16string> enum_values;  // value i + 1 is enum_values[i]
  uint8_t link_table = 0;                   // table number a link column points into
};

struct TVdbKeyColumn {
  int16_t field = 0;
  bool descending = false;
};

class TVdbTableSource {
 public:
  virtual ~TVdbTableSource() = default;

  virtual std::u16string TableName() = 0;
  virtual int ColumnCount() = 0;
  // field is 1-based; nullptr outside the table.
  virtual const TVdbColumnDesc* Column(int field) = 0;

  // The current record's value of a field: 0, -1 when in pre-test mode the
  // value is not known from the index key, or a positive engine code.
  // Dates are day numbers, times minutes, timestamps day numbers with the
  // fraction of the day; memo columns give their text with type 7 or 19 and
  // number 1 when content is stored; a null field gives vtNull.
  virtual int16_t ReadField(int field, uint8_t mode, TVdbVariant& out) = 0;
  virtual int16_t WriteField(int field, const TVdbVariant& value) = 0;
  // The size in bytes of the current record's value of a blob column (0
  // when none is stored); 0 or a positive engine code. A table that keeps
  // no blobs answers 34.
  virtual int16_t ReadBlobSize(int field, int64_t& size) {
    (void)field;
    size = 0;
    return 34;
  }
  // Positions the table a link column of this table points into on the
  // linked record; 0 or engine code 40.
  virtual int16_t FollowLink(int field) = 0;

  // Index analysis: key columns of the index being analysed, and its range.
  // Key texts follow the column types (booleans "Ja"/"Nein", dates
  // "dd.mm.yyyy", times "hh:mm", enumeration values as one character of
  // their number, other numbers in decimal). A second key column's text
  // follows the first's after the session's list separator; a column value
  // that holds the separator or a parenthesis is enclosed in parentheses.
  // An open lower end is the empty text, an open upper end 255 characters
  // 254; an open end of the second column is left out, so that side of the
  // text names the first column alone.
  virtual std::vector<TVdbKeyColumn> IndexKey() = 0;
  virtual void SetRange(const std::u16string& low, const std::u16string& high) = 0;
  virtual void ResetRange() = 0;

  // Walking the records for selections; the current record is restored by
  // the caller with GoRecord.
  virtual int32_t RecordCount() = 0;
  virtual int32_t CurrentRecord() = 0;
  virtual bool GoRecord(int32_t record) = 0;
};

// A walk over combinations of records of several tables, for the
// selection functions (Sel, Exists, LinkCount, ...). Each Next positions
// the tables on the next combination; ending the walk puts every table back
// on the record it was on.
class TVdbTableScan {
 public:
  virtual ~TVdbTableScan() = default;
  // The first combination on the first call, then the next one; false when
  // there is none (or on an error, then in error).
  virtual bool Next() = 0;
  int16_t error = 0;  // 0 or a positive engine code
};

class TVdbTableCatalog {
 public:
  virtual ~TVdbTableCatalog() = default;
  // Table number 1..62, nullptr when that number is not open.
  virtual TVdbTableSource* Table(int number) = 0;
  // The number of the open table of that name (case-insensitive), 0 if none.
  virtual int FindTable(const std::u16string& name) = 0;
  // The combinations of records of `tables` (a mask of table numbers) that
  // belong to the current record of table `root` (0: none). Without links
  // between the tables: every combination of all their records, tables in
  // number order, the last one stepping fastest.
  virtual std::unique_ptr<TVdbTableScan> OpenScan(int root, uint64_t tables);
};

}  // namespace vdb
