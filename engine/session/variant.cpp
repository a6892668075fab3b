/*
 * Names the expression language's value types and converts text between 8-bit Windows-1252 strings
 * and UTF-16, one unit per byte.
 */
#include "engine/session/variant.h"

#include "engine/util/code_pages.h"

namespace vdb {

const char* VariantTypeName(int16_t type) {
  switch (type) {
    case vtAnsi:
      return "String";
    case vtNumber:
      return "Real";
    case vtInteger:
      return "Integer";
    case vtWide:
      return "WideString";
    case vtSpecial:
      return "Object";
    default:
      // Codes from vtFirstObject (1000) up count as objects; other unlisted codes, vtEmpty and
      // vtNull among them, are unknown.
      return type >= vtFirstObject ? "Object" : "<Unknown type>";
  }
}

// 8-bit text is Windows-1252 throughout the engine.
std::u16string WidenAnsi(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(AnsiToUnicode(c));
  return out;
}

std::string NarrowToAnsi(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    char a = '?';
    // A failed conversion still yields '?', so the output keeps exactly one byte per input unit.
    out.push_back(UnicodeToAnsi(c, a) ? a : '?');
  }
  return out;
}

}  // namespace vdb
