// Text between the components' callers (UTF-8) and the engine (8-bit texts
// in Windows-1252, wide texts in UTF-16).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vdb::data {

// Windows-1252 bytes as UTF-8. Every byte has a character (the five bytes the
// code page leaves free stand for the control characters of the same
// number), so this never fails.
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 as Windows-1252; nothing when the text is not UTF-8 or holds a
// character the code page cannot store (`bad` then holds that character, or
// the bytes that are not UTF-8).
std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::string* bad = nullptr);

// UTF-16 (as the engine's wide texts hold it) as UTF-8; a lone surrogate
// becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 as UTF-16; nothing when the text is not UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace vdb::data
