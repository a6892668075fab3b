// Expression code: the compiled form of the language.
//
// A byte string in the infix order of the source. Each item is one code
// byte, some followed by little-endian operands. The solver interprets it
// directly; these helpers read operands and measure items so that code can
// be skipped and decompiled without evaluating it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vdb {

inline constexpr uint8_t kCAnd = 44;
inline constexpr uint8_t kCMember = 46;
inline constexpr uint8_t kCOr = 92;
inline constexpr uint8_t kCNot = 126;
inline constexpr uint8_t kCNull = 63;
inline constexpr uint8_t kCReal = 64;
inline constexpr uint8_t kCString = 65;
inline constexpr uint8_t kCWord = 66;
inline constexpr uint8_t kCByte = 67;
inline constexpr uint8_t kCTable = 68;
inline constexpr uint8_t kCPrintFormat = 70;
inline constexpr uint8_t kCSuffixS = 71;
inline constexpr uint8_t kCIdent = 72;
inline constexpr uint8_t kCAlignLeft = 89;
inline constexpr uint8_t kCAlignRight = 90;
inline constexpr uint8_t kCBracket = 91;
inline constexpr uint8_t kCVon = 127;
inline constexpr uint8_t kCLess = 128;
inline constexpr uint8_t kCLessEq = 129;  // also "bis"
inline constexpr uint8_t kCEqual = 130;
inline constexpr uint8_t kCNotEqual = 131;
inline constexpr uint8_t kCGreaterEq = 132;
inline constexpr uint8_t kCGreater = 133;
inline constexpr uint8_t kCHas = 134;
inline constexpr uint8_t kCLike = 135;
inline constexpr uint8_t kCSimilar = 136;
inline constexpr uint8_t kCIn = 138;
inline constexpr uint8_t kCMod = 153;
inline constexpr uint8_t kCDiv = 154;
inline constexpr uint8_t kCObjectVar = 181;
inline constexpr uint8_t kCMethod = 182;
inline constexpr uint8_t kCProperty = 183;
inline constexpr uint8_t kCField = 185;
inline constexpr uint8_t kCPrint = 210;
inline constexpr uint8_t kCAlles = 211;
inline constexpr uint8_t kCChoice = 213;
inline constexpr uint8_t kCNLoop = 215;
inline constexpr uint8_t kCSel = 216;
inline constexpr uint8_t kCLink = 217;
inline constexpr uint8_t kCExists = 218;
inline constexpr uint8_t kCLinkCount = 219;
inline constexpr uint8_t kCLinkSum = 225;
inline constexpr uint8_t kCProcedure = 226;
inline constexpr uint8_t kCExternal = 231;
inline constexpr uint8_t kCClass = 232;
inline constexpr uint8_t kCSum = 240;
inline constexpr uint8_t kCMax = 241;
inline constexpr uint8_t kCMin = 242;
inline constexpr uint8_t kCCount = 243;
inline constexpr uint8_t kCAvg = 244;
inline constexpr uint8_t kCZSum = 245;
inline constexpr uint8_t kCZCount = 246;
inline constexpr uint8_t kCExecMacro = 247;
inline constexpr uint8_t kCFields = 248;
inline constexpr uint8_t kCArrayElement = 251;
inline constexpr uint8_t kCSkip = 252;
inline constexpr uint8_t kCAssign = 253;
inline constexpr uint8_t kCPath = 254;
inline constexpr uint8_t kCVariable = 255;

inline bool IsComparison(uint8_t c) {
  return (c >= kCVon && c <= kCSimilar) || c == kCIn;
}
inline bool IsSelection(uint8_t c) {
  return (c >= kCSel && c <= kCLinkCount) || c == kCLinkSum;
}

inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}
inline double ReadF64(const uint8_t* p) {
  uint64_t bits = ReadU64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void PutU8(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
}
inline void PutU16(std::string& out, uint32_t v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
inline void PutF64(std::string& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  PutU64(out, bits);
}

// Length of the item at pos (code byte and operands); prev is the code byte
// of the item before it (91 after 138 carries a list). 0 when the code ends
// inside the item.
size_t ItemLength(const uint8_t* code, size_t size, size_t pos, uint8_t prev);

// Position after the operand that starts at pos: the items up to the next
// AND, OR, comparison, "," or closing bracket outside brackets. Used to skip
// an operand that cannot change a result.
size_t SkipOperand(const uint8_t* code, size_t size, size_t pos, bool stop_at_comparison);

// Position of the bracket that closes the one at pos (on "(", "[" or "{"),
// or size when it is missing.
size_t MatchingBracket(const uint8_t* code, size_t size, size_t pos);

}  // namespace vdb
