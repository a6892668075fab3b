// A value of the expression language.
//
// Every intermediate and final value of an evaluation is one of these. Text
// of both string kinds is held as UTF-16 code units; an ANSI string (type 1)
// holds code page 1252 characters, one per unit.
#pragma once

#include <cstdint>
#include <string>

#include "engine/util/wide_string.h"

namespace vdb {

inline constexpr int16_t vtEmpty = 0;
inline constexpr int16_t vtNull = -1;
inline constexpr int16_t vtAnsi = 1;
inline constexpr int16_t vtNumber = 3;
inline constexpr int16_t vtMemo = 7;
inline constexpr int16_t vtBlob = 11;
inline constexpr int16_t vtInteger = 16;
inline constexpr int16_t vtWide = 18;
inline constexpr int16_t vtWideMemo = 19;
inline constexpr int16_t vtPair = 20;
inline constexpr int16_t vtSpecial = 32;
inline constexpr int16_t vtFirstObject = 1000;

struct TVdbVariant {
  int16_t type = vtEmpty;
  std::u16string text;
  double number = 0;
  int32_t extra = 0;

  bool IsString() const { return type == vtAnsi || type == vtWide; }
  bool IsNumber() const { return type == vtNumber || type == vtInteger; }
  bool IsMemo() const { return type == vtMemo || type == vtWideMemo; }

  void SetNumber(double v) {
    type = vtNumber;
    number = v;
  }
  void SetWide(std::u16string v) {
    type = vtWide;
    text = std::move(v);
  }
  void SetNull() { type = vtNull; }
  void Clear() {
    type = vtEmpty;
    text.clear();
    number = 0;
    extra = 0;
  }
};

// "String", "Real", "Integer", "WideString", "Object" or "<Unknown type>".
const char* VariantTypeName(int16_t type);

// Between the engine's 8-bit texts (code page 1252, one unit per byte) and
// UTF-16 code units. NarrowToAnsi shows a character Windows-1252 has no
// place for as "?": it is for names and messages; text that is kept goes
// through Utf16ToAnsi, which refuses it.
std::u16string WidenAnsi(const std::string& text);
std::string NarrowToAnsi(const std::u16string& text);

}  // namespace vdb
