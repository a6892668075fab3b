// Field descriptors, byte by byte.
//
// Level 3 (54 bytes): 0 layout column, 1 layout row, 2..42 name (short
// string, 40), 43 u16 size less one, 45 u16 display width, 47 type, 48 flags,
// 49..53 zero.
// Levels 1 and 2 (46 bytes): 0..42 as above, except that Link and Relation
// names hold at most 35 characters (2..37) and bytes 38..41 carry four further
// bytes; 43 u8 size less one, 44 u8 display width, 45 type in the low 4 bits
// and flags in the high 4 bits.
// The 4-bit type cannot hold Integer (16) of level 2: it is written as 0 and
// read back as Integer when the field is wider than a Char (more than 2
// bytes), which a Char never is.
#include "engine/files/table/field_def.h"

#include <algorithm>

#include "engine/util/byte_order.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

int DescriptorSize(int level) {
  return level >= 3 ? 54 : 46;
}

int ValueSize(uint8_t type, int level) {
  switch (type) {
    case kFtChar:
    case kFtByte:
    case kFtBoolean:
    case kFtEnum:
      return 1;
    case kFtSmallInt:
    case kFtTime:
      return 2;
    case kFtFloat:
      return level == 1 ? 6 : 8;
    case kFtDate:
    case kFtMemo:
    case kFtAutoInc:
    case kFtLink:
    case kFtBlob:
    case kFtInteger:
    case kFtWideMemo:
      return 4;
    case kFtDateTime:
    case kFtLargeInt:
      return 8;
    case kFtGuid:
      return 16;
    default:
      return 0;
  }
}

bool TypeCanBeNull(uint8_t type) {
  switch (type) {
    case kFtChar:
    case kFtSmallInt:
    case kFtFloat:
    case kFtByte:
    case kFtBoolean:
    case kFtDate:
    case kFtEnum:
    case kFtAutoInc:
    case kFtTime:
    case kFtInteger:
    case kFtDateTime:
    case kFtLargeInt:
    case kFtGuid:
      return true;
    default:
      return false;
  }
}

bool TypeAllowedAtLevel(uint8_t type, int level) {
  if (type > kFtLast || type == 14 || type == 15) return false;
  if (type == kFtInteger) return level >= 2;
  if (type >= kFtDateTime) return level >= 3;
  return true;
}

namespace {

int NameRoom(uint8_t type, int level) {
  if (level < 3 && (type == kFtLink || type == kFtRelation)) return kMaxLinkFieldNameOld;
  return kMaxFieldName;
}

}  // namespace

void EncodeDescriptor(const TVdbFieldDesc& d, int level, uint8_t* out) {
  std::fill(out, out + DescriptorSize(level), uint8_t{0});
  out[0] = d.layout_col;
  out[1] = d.layout_row;
  size_t len = std::min<size_t>(d.name.size(), NameRoom(d.type, level));
  out[2] = static_cast<uint8_t>(len);
  std::copy(d.name.begin(), d.name.begin() + len, out + 3);
  if (level >= 3) {
    PutU16(out + 43, d.size_less_one);
    PutU16(out + 45, d.display_width);
    out[47] = d.type;
    out[48] = d.flags;
    return;
  }
  if (d.type == kFtLink || d.type == kFtRelation)
    std::copy(d.extra.begin(), d.extra.end(), out + 38);
  out[43] = static_cast<uint8_t>(d.size_less_one);
  out[44] = static_cast<uint8_t>(d.display_width);
  out[45] = static_cast<uint8_t>((d.type & 0x0F) | (d.flags << 4));
}

bool DecodeDescriptor(const uint8_t* in, int level, TVdbFieldDesc& d) {
  d = TVdbFieldDesc{};
  d.layout_col = in[0];
  d.layout_row = in[1];
  if (level >= 3) {
    d.size_less_one = GetU16(in + 43);
    d.display_width = GetU16(in + 45);
    d.type = in[47];
    d.flags = in[48];
  } else {
    d.size_less_one = in[43];
    d.display_width = in[44];
    d.type = in[45] & 0x0F;
    d.flags = in[45] >> 4;
    if (level == 2 && d.type == kFtChar && d.size_less_one >= 2) d.type = kFtInteger;
    if (d.type == kFtLink || d.type == kFtRelation) std::copy(in + 38, in + 42, d.extra.begin());
  }
  int len = in[2];
  if (len > NameRoom(d.type, level)) return false;
  d.name.assign(reinterpret_cast<const char*>(in + 3), len);
  return true;
}

}  // namespace vdb
