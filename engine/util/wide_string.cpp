// The count is the number of UTF-16 code units, not of characters; each unit
// is written low byte first regardless of the host's byte order.
#include "engine/util/wide_string.h"

#include <algorithm>

namespace vdb {

namespace {

// Accepts the first unit of a surrogate pair; IsLowSurrogate below accepts the second.
bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Picks 1 to 4 bytes by the size of the code point. For example, 0x20AC gives E0|2, 80|0x02 and
// 80|0x2C, which is E2 82 AC. Callers pass only values up to 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Units below 0x10000 go out unchanged; others are split into a pair. For example, 0x1F600 less
// 0x10000 is 0xF600, whose top 10 bits 0x3D give D83D and whose low 10 bits 0x200 give DE00.
void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

int32_t WriteWideString(uint8_t* buffer, size_t buffer_length, std::u16string_view text) {
  if (buffer == nullptr || buffer_length < 2) return -1;
  // The count is bounded by the text, by the room after the 2 count bytes, and by the signed
  // 16-bit maximum. A 7-byte buffer gives (7-2)/2 = 2 units.
  size_t n = std::min({text.size(), (buffer_length - 2) / 2, size_t{kMaxWideStringChars}});
  // Backs off one unit when the cut would fall between a high and a low surrogate. For
  // u"a\U0001F600" in 7 bytes, n is 2 and ends on D83D, so only "a" is written.
  if (n > 0 && n < text.size() && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  // The count's high byte stays below 0x80 because n is at most 32767, so ReadWideString's signed
  // read of it is never negative.
  buffer[0] = static_cast<uint8_t>(n & 0xFF);
  buffer[1] = static_cast<uint8_t>(n >> 8);
  for (size_t i = 0; i < n; ++i) {
    buffer[2 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    buffer[3 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
  return static_cast<int32_t>(n);
}

std::optional<std::u16string> ReadWideString(const uint8_t* buffer, size_t buffer_length) {
  if (buffer == nullptr || buffer_length < 2) return std::nullopt;
  // The two bytes are read as a signed count, so 0xFF 0xFF means -1 and is refused below.
  const auto count = static_cast<int16_t>(static_cast<uint16_t>(buffer[0] | (buffer[1] << 8)));
  if (count < 0) return std::nullopt;
  const auto n = static_cast<size_t>(count);
  // Dividing the room instead of multiplying the count cannot overflow; an odd trailing byte is
  // ignored.
  if ((buffer_length - 2) / 2 < n) return std::nullopt;
  std::u16string text(n, u'\0');
  for (size_t i = 0; i < n; ++i) {
    text[i] = static_cast<char16_t>(buffer[2 + 2 * i] | (buffer[3 + 2 * i] << 8));
  }
  return text;
}

namespace {

// Converts up to the first malformed piece; answers the bytes that piece
// takes (0 at the end of the text).
size_t ConvertUtf8(std::string_view text, size_t& i, std::u16string& out) {
  // i moves only past converted pieces; on a fault it stays on the lead byte, so the caller can
  // resume after the broken bytes.
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra;
    uint32_t cp;
    uint32_t min;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      // Stray continuation bytes (80 to BF) and leads F8 to FF are a one-byte broken piece.
      return 1;
    }
    size_t j = 1;
    // Stops at the end of the text or at a byte that is not a continuation. j then counts only the
    // lead and its valid continuations, so "a\xE2b" answers 1 and 'b' is still converted.
    for (; j <= extra && i + j < text.size(); ++j) {
      const auto c = static_cast<uint8_t>(text[i + j]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    // A broken sequence is the bytes that belonged to it.
    if (j <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return j;
    // The min check refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80, so it
    // answers 2.
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return 0;
}

// Converts up to the first unpaired surrogate; false there.
bool ConvertUtf16(std::u16string_view text, size_t& i, std::string& out) {
  for (; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out,
                 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      // A lone low surrogate, or a high one not followed by a low one, ends here with i left on
      // it.
      return false;
    } else {
      AppendUtf8(out, u);
    }
  }
  return true;
}

}  // namespace

bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  size_t i = 0;
  return ConvertUtf8(text, i, out) == 0;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  return ConvertUtf16(text, i, out);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Each UTF-8 byte yields at most one UTF-16 unit, so the input size bounds the output.
  out.reserve(text.size());
  size_t i = 0;
  for (size_t bad; (bad = ConvertUtf8(text, i, out)) != 0; i += bad) out.push_back(u'\uFFFD');
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (!ConvertUtf16(text, i, out)) {
    AppendUtf8(out, 0xFFFD);
    // Skips only the unpaired unit, so a following unit is converted normally.
    ++i;
  }
  return out;
}

}  // namespace vdb
