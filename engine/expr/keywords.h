// The language's vocabulary: the bilingual keyword table and the function
// description table.
//
// Keywords are sorted by the engine's text comparison (case-insensitive,
// accents folded), so a name is found by binary search in any case and in
// either language. Group 0 entries are operators and statements whose code
// byte stands alone; groups 200..209 are function groups emitted as group
// byte plus code byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vdb {

inline constexpr uint8_t kLangGerman = 1;
inline constexpr uint8_t kLangEnglish = 2;

struct TVdbKeyword {
  const char* name;  // code page 1252, at most 15 characters
  uint8_t code;
  uint8_t group;
  uint8_t language;
};

std::span<const TVdbKeyword> KeywordTable();
// The keyword of that name, or nullptr.
const TVdbKeyword* FindKeyword(const std::u16string& name);
// The first name of a (group, code) pair in table order, or nullptr.
const char* KeywordName(uint8_t group, uint8_t code);

inline constexpr uint8_t kKindFunction = 1;
inline constexpr uint8_t kKindOperator = 2;
inline constexpr uint8_t kKindStatement = 3;

struct TVdbFunctionDesc {
  uint8_t group;
  uint8_t code;
  uint8_t kind;
  const char* signature;  // result first: R number, S string, T table, X nothing
  uint8_t arg_count;      // the arguments a call needs; the signature names all it may have
  const char* description;
};

std::span<const TVdbFunctionDesc> FunctionTable();
// Every entry of a (group, code) pair: one, or one per form of a function
// whose types follow its arguments; empty for an unknown pair.
std::span<const TVdbFunctionDesc> FindFunctions(uint8_t group, uint8_t code);
// The first entry of a pair, or nullptr.
const TVdbFunctionDesc* FindFunction(uint8_t group, uint8_t code);

}  // namespace vdb
