/*
 * Checks the little-endian buffer form byte for byte, how writing cuts to the buffer, and that
 * reading stays within the given length. It then runs the checked and message conversions on valid
 * text and on malformed cases. Each malformed case states both the replaced message text and the
 * prefix the checked form leaves.
 */
#include "engine/util/wide_string.h"

#include <gtest/gtest.h>

#include <vector>

namespace vdb {
namespace {

TEST(WideStringTest, BufferFormIsLittleEndian) {
  // The 0xEE fill shows that bytes past the written units stay untouched.
  std::vector<uint8_t> buf(8, 0xEE);
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"A\u20AC"), 2);
  EXPECT_EQ(buf, (std::vector<uint8_t>{2, 0, 'A', 0, 0xAC, 0x20, 0xEE, 0xEE}));
  EXPECT_EQ(ReadWideString(buf.data(), buf.size()), u"A\u20AC");
}

TEST(WideStringTest, WritingCutsToTheBuffer) {
  // Seven bytes leave room for (7-2)/2 = 2 units after the count.
  std::vector<uint8_t> buf(7);
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"abcdef"), 2);
  EXPECT_EQ(ReadWideString(buf.data(), buf.size()), u"ab");
  // A surrogate pair is never split.
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"a\U0001F600"), 1);
  // One byte cannot hold the count, while two bytes hold a zero count.
  EXPECT_EQ(WriteWideString(buf.data(), 1, u"a"), -1);
  EXPECT_EQ(WriteWideString(buf.data(), 2, u"a"), 0);
}

TEST(WideStringTest, ReadingStaysInsideTheBuffer) {
  // The count 3 needs 8 bytes, but only 6 are given.
  const uint8_t too_long[] = {3, 0, 'a', 0, 'b', 0};
  EXPECT_EQ(ReadWideString(too_long, sizeof too_long), std::nullopt);
  // 0xFFFF read as a signed count is -1.
  const uint8_t negative[] = {0xFF, 0xFF, 'a', 0};
  EXPECT_EQ(ReadWideString(negative, sizeof negative), std::nullopt);
  const uint8_t empty[] = {0, 0};
  EXPECT_EQ(ReadWideString(empty, 2), u"");
  // The same empty form is refused when the length leaves no room for the count.
  EXPECT_EQ(ReadWideString(empty, 1), std::nullopt);
}

TEST(WideStringTest, Utf8Conversions) {
  // Covers 2-, 3- and 4-byte sequences; the last becomes a surrogate pair in the wide text.
  const std::string text =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u16string wide = u"Stra\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToUtf16(text), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  std::u16string w;
  std::string n;
  EXPECT_TRUE(Utf8ToUtf16(text, w));
  EXPECT_EQ(w, wide);
  EXPECT_TRUE(Utf16ToUtf8(wide, n));
  EXPECT_EQ(n, text);
}

TEST(WideStringTest, MalformedTextIsRefusedOrShownAsReplacement) {
  struct Utf8Case {
    const char* text;
    const char16_t* shown;   // the message form
    const char16_t* prefix;  // what the checked form converted before refusing
  };
  // Each broken piece gives a single U+FFFD however many bytes it spans, and the checked prefix
  // stops before it.
  const Utf8Case utf8[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb", u"a"},
      {"a\xE2\x82", u"a\uFFFD", u"a"},
      {"\xC0\xAF", u"\uFFFD", u""},          // overlong
      {"x\xED\xA0\x80", u"x\uFFFD", u"x"},   // surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD", u""},  // beyond U+10FFFF
  };
  for (const Utf8Case& c : utf8) {
    EXPECT_EQ(Utf8ToUtf16(c.text), c.shown) << c.text;
    std::u16string out;
    EXPECT_FALSE(Utf8ToUtf16(c.text, out)) << c.text;
    EXPECT_EQ(out, c.prefix) << c.text;
  }
  struct Utf16Case {
    std::u16string text;
    const char* shown;
    const char* prefix;
  };
  // A lone high unit, a stray low unit in the middle, and a high unit at the end.
  const Utf16Case utf16[] = {
      {std::u16string(1, u'\xD800'), "\xEF\xBF\xBD", ""},
      {u"a" + std::u16string(1, u'\xDC00') + u"b",
       "a\xEF\xBF\xBD"
       "b",
       "a"},
      {u"ab" + std::u16string(1, u'\xD83D'), "ab\xEF\xBF\xBD", "ab"},
  };
  for (const Utf16Case& c : utf16) {
    EXPECT_EQ(Utf16ToUtf8(c.text), c.shown);
    std::string out;
    EXPECT_FALSE(Utf16ToUtf8(c.text, out));
    EXPECT_EQ(out, c.prefix);
  }
}

}  // namespace
}  // namespace vdb
