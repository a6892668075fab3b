// The engine's built-in text comparison and upper-casing.
//
// Keys, ranges and conditions order text by base letters of code page 1252:
// accents count only when the texts are otherwise equal, "ß" compares as
// "ss" and "^" as a blank. The UTF-16 form reads characters (a surrogate
// pair is one): a character Windows-1252 holds takes the same rules at its
// 8-bit code, so wide text orders as the same 8-bit text does; every other
// character sorts after those by its code point, case-insensitively by its
// Unicode simple case folding (engine/util/unicode_case.h pins the version).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vdb {

enum : int {
  kCompareCaseSensitive = 1,
  kCompareWildcard = 2,  // a trailing "*" on either side matches any rest
};

// -1, 0 or 1.
int CompareText1252(const char* a, size_t a_len, const char* b, size_t b_len, int flags);
int CompareTextUtf16(const char16_t* a, size_t a_len, const char16_t* b, size_t b_len, int flags);

// The base letter of a code page 1252 character (itself when it has none).
uint8_t BaseLetter1252(uint8_t c);

// The engine's upper-casing: a-z, the Latin-1 letters 224-246 and 248-254
// down by 32, 255 to 159; everything else (also "ß") unchanged.
char16_t EngineUpper(char16_t c);
char16_t EngineLower(char16_t c);
std::u16string EngineUpper(const std::u16string& text);

}  // namespace vdb
