// Key records of a table's indexes: their order and the forms of their
// segments.
//
// A key record is an i32 record number followed by the segments of the index
// description, each exactly `length` bytes. Keys order segment by segment;
// keys whose segments are all equal order by record number. These routines
// know nothing of relations: they work on a description, the table level and
// the session's text comparison, so the B-tree's comparison callback and the
// index builders can share them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/index/index_format.h"

namespace vdb {

class TVdbServices;
class TVdbDataFile;

// Segment type of a link segment keyed by the master's record number.
inline constexpr uint8_t kKeyTypeMasterRecord = 25;
// Field word bits of a segment.
inline constexpr int16_t kSegmentExpression = -1;
inline constexpr uint16_t kSegmentDescendingBit = 0x8000;
inline constexpr uint16_t kSegmentVariableBit = 0x4000;
// Room for an expression text behind the first segment of a description.
inline constexpr size_t kMaxIndexExpression = 45;
// The record number that asks BuildKeyFromText for upper-bound fillers.
inline constexpr int32_t kHighRecordNumber = 2147483647;

inline bool IsExpressionIndex(const TVdbIndexDescription& d) {
  return d.segments[0].field == kSegmentExpression;
}
inline bool SegmentDescending(int16_t field) {
  return field != kSegmentExpression && (static_cast<uint16_t>(field) & kSegmentDescendingBit);
}
inline bool SegmentIsVariable(int16_t field) {
  return field != kSegmentExpression && (static_cast<uint16_t>(field) & kSegmentVariableBit);
}
// Field (or variable) number of a segment, without its flag bits.
inline int SegmentNumber(int16_t field) {
  return static_cast<int>(static_cast<uint16_t>(field) & 0x3FFF);
}

// The expression text an expression index keeps behind its first segment.
std::string ExpressionText(const TVdbIndexDescription& d);
// Stores the text; false when it is longer than kMaxIndexExpression bytes.
bool SetExpressionText(TVdbIndexDescription& d, const std::string& text);

// Offset of a field's value in the record, -1 when the field is not stored.
int FieldOffset(const TVdbDataFile& file, int field);

// Compares one segment of `length` bytes of a field type, ascending: -1, 0
// or 1 (a byte after a shorter value is its null flag, null first).
int CompareKeySegment(uint8_t type, int length, int level, const TVdbServices* services,
                      const uint8_t* a, const uint8_t* b);
// Compares the segments of two key records (the record numbers are skipped):
// -1, 0 or 1, descending segments already reversed. services may be null
// (the built-in text comparison is then used).
int CompareKeySegments(const TVdbIndexDescription& d, int level, const TVdbServices* services,
                       const uint8_t* a, const uint8_t* b);
// a < b; equal (when given) tells whether all segments were equal, in which
// case the record numbers decided.
bool KeyRecordLess(const TVdbIndexDescription& d, int level, const TVdbServices* services,
                   const uint8_t* a, const uint8_t* b, bool* equal);

// "van ^Gogh" becomes "Gogh^van ": the text after the first "^", the "^" and
// the text before it. UnrotateCaret undoes it.
std::string RotateCaret(const std::string& text);
std::u16string RotateCaret(const std::u16string& text);
std::string UnrotateCaret(const std::string& text);
std::u16string UnrotateCaret(const std::u16string& text);

// Writes exactly `length` bytes of a String segment: the rotated text cut to
// length - 1 characters as a length-prefixed string, zero padded.
void PutStringSegment(uint8_t* out, int length, const std::string& text);
// The same for a WideString segment: i16 count, UTF-16LE units, cut to
// (length - 2) / 2 characters.
void PutWideSegment(uint8_t* out, int length, const std::u16string& text);
std::string GetStringSegment(const uint8_t* in, int length);
std::u16string GetWideSegment(const uint8_t* in, int length);

// A key text as 8-bit text: the last characters (U+10FFFF and U+FFFF, of
// which TVdbServices::HighWideText makes the greatest wide text) become 254,
// the greatest 8-bit character; a character 8-bit text cannot hold, which no
// 8-bit value contains, becomes "?".
std::string NarrowKeyText(const std::u16string& text);

// The text of the greatest value of a field type, filled into the missing
// trailing values of an upper range bound. Empty for types without one (and
// for Enum, whose last value the caller knows).
std::string HighValueText(uint8_t type, int length);

}  // namespace vdb
