// The columns of a cursor and the description of a column handed out by the
// engine.
//
// A cursor's row buffer holds its columns one after another: a table
// column in the stored form of its field, a computed column as an 8-byte
// number or a 256-byte text, an aggregate column as its value followed by a
// has-value byte.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/table/field_def.h"

namespace vdb {

enum : uint8_t {
  kColumnTable = 0,
  kColumnComputed = 1,
  kColumnAggregate = 2,
};

// Type reported for computed and aggregate columns of a result set.
inline constexpr int16_t kColumnTypeComputed = 999;

struct TVdbColumn {
  int32_t RowOffset = 0;
  // Layout, name (at most 40 characters), storage size less one, display
  // width, type, flags; extra: for a Link column the master relation handle.
  TVdbFieldDesc Descriptor;
  uint8_t Kind = kColumnTable;
  int16_t ColumnRelation = 0;  // relation number of a table column
  int16_t ColumnField = 0;     // field number of a table column
  std::string Code;            // compiled expression of the other kinds
  std::string ValueList;       // Enum values of an aggregate over an Enum column
  // Storage of the column in the row buffer (0 for a Relation column).
  int32_t Size() const { return Descriptor.type == kFtRelation ? 0 : Descriptor.storage(); }
};

// Flags of TVdbFieldInfo.
enum : uint8_t {
  kInfoCalculated = 0x01,
  kInfoRange = 0x02,
  kInfoNullFlag = 0x08,  // explicit null flag / unique indication
};

// A column as the engine describes it (and as a table's columns are given
// when it is created).
struct TVdbFieldInfo {
  static constexpr int kEncodedSize = 562;

  int16_t number = 0;
  std::string name;  // at most 40 characters
  uint8_t flags = 0;
  std::string expression;  // calculated column's expression, or "min;max"
  std::string details;     // Enum values, AutoInc indication, link target
  uint16_t type = 0;       // engine type code
  int32_t size = 0;

  // The 562-byte record: i16 number, name (41, NUL-terminated), flags,
  // expression (256), details (256), u16 type, i32 size.
  void Encode(uint8_t* out) const;
  static TVdbFieldInfo Decode(const uint8_t* in);
};

}  // namespace vdb
