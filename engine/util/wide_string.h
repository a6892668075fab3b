// Wide strings in a buffer: a signed 16-bit character count followed by that
// many UTF-16 code units, all little-endian (the WideString field form).
// The engine works on std::u16string; the layers above use UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vdb {

// Most code units a buffer form can describe.
constexpr int32_t kMaxWideStringChars = 32767;

// Bytes the buffer form of `chars` code units takes.
constexpr size_t WideStringBytes(size_t chars) {
  return 2 + 2 * chars;
}

// Writes `text` cut to what fits into `buffer_length` bytes (and to 32767
// units); a cut never separates a surrogate pair. Answers the number of code
// units written, or -1 when the buffer cannot even hold the count.
int32_t WriteWideString(uint8_t* buffer, size_t buffer_length, std::u16string_view text);

// Reads the form at the start of the buffer; nothing when the count is
// negative or the characters would run past `buffer_length`.
std::optional<std::u16string> ReadWideString(const uint8_t* buffer, size_t buffer_length);

// Conversions between UTF-8 and UTF-16, the one implementation the engine
// has. Text that is kept (written to a file, a key, a variable) goes through
// the checked forms: malformed input (an invalid UTF-8 sequence, an unpaired
// surrogate) answers false, with `out` holding the text converted before the
// fault, and nothing is replaced.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view text, std::string& out);
// For messages only: each malformed piece shows as U+FFFD, so that an error
// about broken text can still be reported.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace vdb
