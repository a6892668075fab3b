// Character sets of table files.
//
// Text in table files is Windows-1252 ("ANSI"), except in level-1 tables,
// which keep code page 850 ("OEM"). The two 256-entry tables translate between
// them; a character that has no counterpart in the other set becomes
// kOemSubstitute ('?'), which is the one place where text is knowingly
// altered. Callers that hold UTF-8 or UTF-16 text that is to be kept convert
// through Utf8ToAnsi or Utf16ToAnsi, which refuse (rather than replace) a
// character Windows-1252 cannot hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

inline constexpr char kOemSubstitute = '?';

char OemToAnsi(char c);
char AnsiToOem(char c);
std::string OemToAnsi(std::string_view oem);
std::string AnsiToOem(std::string_view ansi);

// Windows-1252 to UTF-8. The five bytes 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 controls of the same number, so every byte
// string survives the round trip.
std::string AnsiToUtf8(std::string_view ansi);
// False (`out` then holds a prefix) when the text is not valid UTF-8 or holds a
// character outside Windows-1252.
bool Utf8ToAnsi(std::string_view utf8, std::string& out);

// UTF-16 code unit of one Windows-1252 byte, and the reverse; false when the
// unit has no Windows-1252 form.
char16_t AnsiToUnicode(char c);
bool UnicodeToAnsi(char32_t u, char& out);

// The engine error that refuses such a character, "Invalid character "%s""
// with the character's name.
inline constexpr int16_t kErrInvalidCharacter = 45;

// UTF-16 to Windows-1252: false when the text holds a character (a surrogate
// pair counts as one) that has no Windows-1252 form, or an unpaired
// surrogate; `out` then holds the text before it and `bad`, when given, the
// character.
bool Utf16ToAnsi(std::u16string_view text, std::string& out, char32_t* bad = nullptr);
// How an error names a character that 8-bit text cannot show: "U+03A9".
std::string CharacterName(char32_t c);
// The name of the first character of `text` that Windows-1252 cannot hold
// (with `oem`, also one code page 850 cannot hold); empty when there is none.
std::string UnstorableCharacter(std::u16string_view text, bool oem = false);
// Whether a Windows-1252 character has a code page 850 form, which a
// level-1 table needs; the name of the first one that has none, or empty.
bool HasOemForm(char c);
std::string CharacterWithoutOemForm(std::string_view ansi);

}  // namespace vdb
