// Field types and field descriptors of table data files.
//
// A descriptor is 54 bytes in level 3 and 46 bytes in levels 1 and 2; both
// forms decode into TVdbFieldDesc. A field occupies `size_less_one + 1` bytes
// of the record when its display width is not 0; a nullable field (flag bit
// 3) counts one trailing flag byte in that size (1 = has a value, 0 = null).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vdb {

// Engine column type codes as stored in the file (14 and 15 are unused).
enum : uint8_t {
  kFtChar = 0,
  kFtString = 1,
  kFtSmallInt = 2,
  kFtFloat = 3,
  kFtByte = 4,
  kFtBoolean = 5,
  kFtDate = 6,
  kFtMemo = 7,
  kFtEnum = 8,
  kFtAutoInc = 9,
  kFtLink = 10,
  kFtBlob = 11,
  kFtRelation = 12,
  kFtTime = 13,
  kFtInteger = 16,
  kFtDateTime = 17,
  kFtWideString = 18,
  kFtWideMemo = 19,
  kFtLargeInt = 20,
  kFtGuid = 21,
  kFtLast = 21,
};

// Descriptor flag bits.
enum : uint8_t {
  kFieldComputed = 0x01,
  kFieldHasRange = 0x02,
  kFieldComputeOnInsert = 0x04,
  kFieldNullable = 0x08,
};

inline constexpr int kMaxFieldName = 40;
inline constexpr int kMaxLinkFieldNameOld = 35;  // Link and Relation names, levels 1 and 2

struct TVdbFieldDesc {
  uint8_t layout_col = 1;
  uint8_t layout_row = 0;
  std::string name;  // ANSI in memory, whatever the level
  uint16_t size_less_one = 0;
  uint16_t display_width = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
  std::array<uint8_t, 4> extra{};  // kept for Link and Relation in levels 1 and 2

  bool stored() const { return display_width != 0; }
  int storage() const { return size_less_one + 1; }
  bool nullable() const { return (flags & kFieldNullable) != 0; }
  // A column of the table: named, and stored or a Relation.
  bool is_column() const { return !name.empty() && (stored() || type == kFtRelation); }
};

int DescriptorSize(int level);
// Bytes of the value itself (without the null flag); 0 for String,
// WideString and Relation, whose size comes from the descriptor.
int ValueSize(uint8_t type, int level);
bool TypeCanBeNull(uint8_t type);
// True for types a table of this level may hold.
bool TypeAllowedAtLevel(uint8_t type, int level);

// The name bytes are copied as they are; level-1 callers translate OEM text.
void EncodeDescriptor(const TVdbFieldDesc& d, int level, uint8_t* out);
// False when the bytes cannot be a descriptor (a name longer than its room).
bool DecodeDescriptor(const uint8_t* in, int level, TVdbFieldDesc& d);

}  // namespace vdb
