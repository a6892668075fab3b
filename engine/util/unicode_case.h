// Case of Unicode characters: the simple case folding and the simple upper-
// and lower-case mappings of one pinned version of the Unicode Character
// Database (the files in engine/util/unicode/, turned into tables when the
// engine is built).
//
// The pinned version decides the order of case-insensitive wide-text keys.
// Moving to another version can move keys: every index with a WideString
// segment must then be rebuilt (vdbcheck reports such an index out of order).
#pragma once

#include <string>
#include <string_view>

namespace vdb {

// "15.0.0".
const char* UnicodeCaseVersion();

// One character each; a character without a mapping answers itself.
char32_t FoldCase(char32_t c);
char32_t UpperCase(char32_t c);
char32_t LowerCase(char32_t c);

// The mappings over UTF-16 text, surrogate pairs as one character. An
// unpaired surrogate is kept as it is.
std::u16string FoldCase(std::u16string_view text);
std::u16string UpperCase(std::u16string_view text);
std::u16string LowerCase(std::u16string_view text);

// The character starting at text[at] (a surrogate pair read as one) and
// the number of code units it takes.
inline char32_t CharacterAt(std::u16string_view text, size_t at, size_t* units) {
  const char16_t c = text[at];
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
  }
  *units = 1;
  return c;
}

// Appends one character as UTF-16.
void AppendCharacter(std::u16string& out, char32_t c);

// Characters (a surrogate pair counts once) in a text.
size_t CharacterCount(std::u16string_view text);
// The code unit offset of character `index` (from 0); text.size() past the end.
size_t CharacterOffset(std::u16string_view text, size_t index);

}  // namespace vdb
