#include "engine/util/wide_string.h"

#include <gtest/gtest.h>

#include <vector>

namespace vdb {
namespace {

TEST(WideStringTest, BufferFormIsLittleEndian) {
  std::vector<uint8_t> buf(8, 0xEE);
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"A\u20AC"), 2);
  EXPECT_EQ(buf, (std::vector<uint8_t>{2, 0, 'A', 0, 0xAC, 0x20, 0xEE, 0xEE}));
  EXPECT_EQ(ReadWideString(buf.data(), buf.size()), u"A\u20AC");
}

TEST(WideStringTest, WritingCutsToTheBuffer) {
  std::vector<uint8_t> buf(7);
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"abcdef"), 2);
  EXPECT_EQ(ReadWideString(buf.data(), buf.size()), u"ab");
  // A surrogate pair is never split.
  EXPECT_EQ(WriteWideString(buf.data(), buf.size(), u"a\U0001F600"), 1);
  EXPECT_EQ(WriteWideString(buf.data(), 1, u"a"), -1);
  EXPECT_EQ(WriteWideString(buf.data(), 2, u"a"), 0);
}

TEST(WideStringTest, ReadingStaysInsideTheBuffer) {
  const uint8_t too_long[] = {3, 0, 'a', 0, 'b', 0};
  EXPECT_EQ(ReadWideString(too_long, sizeof too_long), std::nullopt);
  const uint8_t negative[] = {0xFF, 0xFF, 'a', 0};
  EXPECT_EQ(ReadWideString(negative, sizeof negative), std::nullopt);
  const uint8_t empty[] = {0, 0};
  EXPECT_EQ(ReadWideString(empty, 2), u"");
  EXPECT_EQ(ReadWideString(empty, 1), std::nullopt);
}

TEST(WideStringTest, Utf8Conversions) {
  const std::string text =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u16string wide = u"Stra\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToUtf16(text), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // Malformed input turns into replacement characters.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");      // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");  // surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vdb
