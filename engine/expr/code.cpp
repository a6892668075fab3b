/*
 * Steps through compiled expression code, in which each item is a code byte followed by its
 * operands. ItemLength gives the size of one item, and SkipOperand and MatchingBracket walk the
 * code item by item with it while counting bracket depth. A '[' right after kCIn opens an inline
 * list whose four-byte length covers its contents, so it is stepped over whole and not counted as
 * a bracket. A length of 0 marks an item cut off by size, and both walkers then return size.
 */
#include "engine/expr/code.h"

namespace vdb {

size_t ItemLength(const uint8_t* code, size_t size, size_t pos, uint8_t prev) {
  if (pos >= size) return 0;
  size_t rest = size - pos;
  uint8_t c = code[pos];
  size_t n = 1;
  switch (c) {
    case kCReal:
      n = 9;
      break;
    case kCString:
      if (rest < 3) return 0;
      // The length counts two-byte units, so a string of length 4 takes 3 + 2 * 4 = 11 bytes.
      n = 3 + 2 * static_cast<size_t>(ReadU16(code + pos + 1));
      break;
    case kCWord:
    case kCIdent:
    case kCObjectVar:
    case kCMethod:
    case kCProperty:
    case kCProcedure:
    case kCVariable:
      n = 3;
      break;
    case kCByte:
    case kCTable:
    case kCSkip:
      n = 2;
      break;
    case kCBracket:
      if (prev == kCIn) {
        if (rest < 5) return 0;
        n = 5 + static_cast<size_t>(ReadU32(code + pos + 1));
      }
      break;
    case kCField:
    case kCArrayElement:
      n = 4;
      break;
    case kCChoice:
      if (rest < 2) return 0;
      // The count byte gives two-byte entries, plus one more two-byte value, so 3 choices take 2 +
      // 6 + 2 = 10 bytes.
      n = 2 + 2 * static_cast<size_t>(code[pos + 1]) + 2;
      break;
    case kCPath:
      if (rest < 2) return 0;
      n = 2 + 3 * static_cast<size_t>(code[pos + 1]);
      break;
    case kCSel:
    case kCLink:
    case kCExists:
    case kCLinkCount:
    case kCLinkSum:
      if (rest < 11) return 0;
      n = 11 + 2 * static_cast<size_t>(ReadU16(code + pos + 9));
      break;
    default:
      if (c >= 200 && c <= 209) n = 2;
  }
  return n <= rest ? n : 0;
}

size_t SkipOperand(const uint8_t* code, size_t size, size_t pos, bool stop_at_comparison) {
  int depth = 0;
  uint8_t prev = 0;
  while (pos < size) {
    uint8_t c = code[pos];
    if (depth == 0) {
      // The position of the stopping byte is returned, not the position past it, so the caller
      // lands on the operator or bracket itself.
      if (c == kCAnd || c == kCOr || c == ')' || c == ']' || c == '}') return pos;
      if (stop_at_comparison && IsComparison(c)) return pos;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (!(c == '[' && prev == kCIn)) ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    }
    size_t n = ItemLength(code, size, pos, prev);
    if (n == 0) return size;
    prev = c;
    pos += n;
  }
  return size;
}

size_t MatchingBracket(const uint8_t* code, size_t size, size_t pos) {
  int depth = 0;
  uint8_t prev = 0;
  while (pos < size) {
    uint8_t c = code[pos];
    bool list = c == '[' && prev == kCIn;
    if (!list && (c == '(' || c == '[' || c == '{')) {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // The bracket at pos itself opens depth 1, so pos must be an opening bracket; the position
      // of its own closer is returned.
      if (--depth == 0) return pos;
    }
    size_t n = ItemLength(code, size, pos, prev);
    if (n == 0) return size;
    prev = c;
    pos += n;
  }
  return size;
}

}  // namespace vdb
