/*
 * Maps case one character at a time: ASCII by arithmetic, everything else by binary search in
 * generated tables sorted by code point, answering the character itself when no pair matches. Text
 * mappings decode UTF-16 with CharacterAt, map each character and encode it again with
 * AppendCharacter.
 */
#include "engine/util/unicode_case.h"

#include <algorithm>
#include <iterator>

namespace vdb {
namespace {

// Field order must match the {from, to} pairs in the included tables.
struct CasePair {
  char32_t from;
  char32_t to;
};

#include "engine/util/unicode_case_tables.inc"

// lower_bound needs the table sorted by `from`; it finds the first pair not below `c`, which maps
// only on an exact match.
template <size_t N>
char32_t Lookup(const CasePair (&table)[N], char32_t c) {
  const CasePair* end = table + N;
  const CasePair* at =
      std::lower_bound(table, end, c, [](const CasePair& p, char32_t v) { return p.from < v; });
  return at != end && at->from == c ? at->to : c;
}

template <typename Map>
std::u16string MapText(std::u16string_view text, Map map) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    // An unpaired surrogate comes back as its own value with one unit, below 0x10000, so
    // AppendCharacter writes it back as a single unit.
    const char32_t c = CharacterAt(text, i, &units);
    AppendCharacter(out, map(c));
    i += units;
  }
  return out;
}

}  // namespace

const char* UnicodeCaseVersion() {
  return kUnicodeCaseVersion;
}

char32_t FoldCase(char32_t c) {
  // Example: 'A' (0x41) plus 32 is 'a' (0x61).
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return Lookup(kCaseFold, c);
}

char32_t UpperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return Lookup(kCaseUpper, c);
}

char32_t LowerCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return Lookup(kCaseLower, c);
}

std::u16string FoldCase(std::u16string_view text) {
  return MapText(text, [](char32_t c) { return FoldCase(c); });
}

std::u16string UpperCase(std::u16string_view text) {
  return MapText(text, [](char32_t c) { return UpperCase(c); });
}

std::u16string LowerCase(std::u16string_view text) {
  return MapText(text, [](char32_t c) { return LowerCase(c); });
}

void AppendCharacter(std::u16string& out, char32_t c) {
  // Example: U+10400 less 0x10000 is 0x400, giving high unit 0xD801 and low unit 0xDC00.
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

size_t CharacterCount(std::u16string_view text) {
  size_t n = 0;
  // A surrogate pair advances `i` by two but raises `n` by one.
  for (size_t i = 0; i < text.size(); ++n) {
    size_t units = 1;
    CharacterAt(text, i, &units);
    i += units;
  }
  return n;
}

size_t CharacterOffset(std::u16string_view text, size_t index) {
  size_t i = 0;
  // Stops after `index` characters or at the end, so in "a👍🏽b" index 2 answers 3 and any index
  // past the end answers text.size().
  for (size_t n = 0; n < index && i < text.size(); ++n) {
    size_t units = 1;
    CharacterAt(text, i, &units);
    i += units;
  }
  return i;
}

}  // namespace vdb
