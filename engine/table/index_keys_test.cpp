// Key record order and segment forms, without a table.
#include "engine/table/index_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/table/field_def.h"
#include "engine/files/table/real48.h"
#include "engine/util/byte_order.h"

namespace vdb {
namespace {

// Copies the given segments to the front of the description in order. The rest keep the
// description's defaults.
TVdbIndexDescription Describe(std::vector<TVdbIndexSegment> segments) {
  TVdbIndexDescription d;
  for (size_t i = 0; i < segments.size(); ++i) d.segments[i] = segments[i];
  return d;
}

// Sets the descending bit on a field number: Descending(1) gives the field word 0x8001.
int16_t Descending(int field) {
  return static_cast<int16_t>(static_cast<uint16_t>(field) | kSegmentDescendingBit);
}

// A key of one String segment of `length` bytes and an Integer segment.
std::vector<uint8_t> StringIntKey(int32_t record, const std::string& text, int length,
                                  int32_t value) {
  // The key is 4 bytes of record number, then the String segment, then the Integer. With length 11
  // the key has 19 bytes and the Integer starts at offset 15.
  std::vector<uint8_t> k(static_cast<size_t>(4 + length + 4));
  le::PutI32(k.data(), record);
  PutStringSegment(k.data() + 4, length, text);
  le::PutI32(k.data() + 4 + length, value);
  return k;
}

TEST(IndexKeys, StringAndIntegerOrder) {
  const TVdbIndexDescription asc = Describe({{1, 11, kFtString}, {2, 4, kFtInteger}});
  const TVdbIndexDescription desc = Describe({{Descending(1), 11, kFtString}, {2, 4, kFtInteger}});
  struct Case {
    const char* name;
    const TVdbIndexDescription* d;
    std::vector<uint8_t> a, b;
    bool less;
    bool equal;
  } cases[] = {
      {"text decides", &asc, StringIntKey(9, "A", 11, 5), StringIntKey(1, "B", 11, 1), true, false},
      {"case does not count", &asc, StringIntKey(1, "abc", 11, 1), StringIntKey(2, "ABC", 11, 1),
       true, true},
      {"second segment", &asc, StringIntKey(1, "A", 11, -3), StringIntKey(1, "A", 11, 2), true,
       false},
      {"record number last", &asc, StringIntKey(7, "A", 11, 2), StringIntKey(3, "A", 11, 2), false,
       true},
      {"descending B first", &desc, StringIntKey(5, "B", 11, 0), StringIntKey(1, "A", 11, 0), true,
       false},
      {"descending, rest ascends", &desc, StringIntKey(5, "B", 11, 1), StringIntKey(1, "B", 11, 2),
       true, false},
      {"descending equal by record", &desc, StringIntKey(1, "B", 11, 1),
       StringIntKey(2, "b", 11, 1), true, true},
  };
  for (const Case& c : cases) {
    bool equal = false;
    // Level 3 with no services compares text by CompareText1252. There "abc" and "ABC" tie, the
    // record numbers 1 and 2 decide, and equal reports that tie.
    EXPECT_EQ(KeyRecordLess(*c.d, 3, nullptr, c.a.data(), c.b.data(), &equal), c.less) << c.name;
    EXPECT_EQ(equal, c.equal) << c.name;
    // The reversed call must not also answer less. Passing null for equal covers that path of
    // KeyRecordLess.
    EXPECT_FALSE(KeyRecordLess(*c.d, 3, nullptr, c.b.data(), c.a.data(), nullptr) && c.less)
        << c.name;
  }
}

TEST(IndexKeys, FixedTypesAndNullFlag) {
  struct Case {
    uint8_t type;
    int length;
    std::vector<uint8_t> a, b;  // segment bytes only
    int expected;
  } cases[] = {
      {kFtSmallInt, 2, {0xFF, 0xFF}, {0x01, 0x00}, -1},       // -1 < 1
      {kFtByte, 1, {0xFF}, {0x01}, 1},                        // unsigned
      {kFtInteger, 4, {0, 0, 0, 0x80}, {0, 0, 0, 0}, -1},     // negative first
      {kFtInteger, 5, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, -1},  // null before zero
      {kFtInteger, 5, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, 1},   // value decides first
      {kFtDateTime, 8, {1, 0, 0, 0, 9, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0}, -1},
      {kFtDateTime, 8, {1, 0, 0, 0, 9, 0, 0, 0}, {1, 0, 0, 0, 8, 0, 0, 0}, 1},
      {kFtLargeInt, 8, {0, 0, 0, 0, 0, 0, 0, 0x80}, {1, 0, 0, 0, 0, 0, 0, 0}, -1},
      {kKeyTypeMasterRecord, 4, {3, 0, 0, 0}, {2, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    const TVdbIndexDescription d = Describe({{1, static_cast<uint16_t>(c.length), c.type}});
    // Each key gets four zero bytes of record number before its segment bytes, so only the segment
    // decides.
    std::vector<uint8_t> a(4, 0), b(4, 0);
    a.insert(a.end(), c.a.begin(), c.a.end());
    b.insert(b.end(), c.b.begin(), c.b.end());
    EXPECT_EQ(CompareKeySegments(d, 3, nullptr, a.data(), b.data()), c.expected)
        << "type " << int(c.type) << " length " << c.length;
  }
}

TEST(IndexKeys, FloatByLevel) {
  // Level 1 keeps 6-byte reals, the other levels doubles.
  const TVdbIndexDescription d = Describe({{1, 6, kFtFloat}});
  // The buffers hold four record-number bytes and a 6-byte real. At level 1 the value width is 6,
  // equal to the segment length, so no null flag is read.
  uint8_t a[10] = {}, b[10] = {};
  ASSERT_TRUE(DoubleToReal48(-2.5, a + 4));
  ASSERT_TRUE(DoubleToReal48(1.25, b + 4));
  EXPECT_EQ(CompareKeySegments(d, 1, nullptr, a, b), -1);
  EXPECT_EQ(CompareKeySegments(d, 1, nullptr, b, a), 1);
}

TEST(IndexKeys, LevelOneTextOrdersByAnsiBytes) {
  // Level-1 keys hold OEM text: "\x8E" is an A with umlaut in code page 850.
  const TVdbIndexDescription d = Describe({{1, 11, kFtString}});
  const auto umlaut = StringIntKey(1, "\x8E", 11, 0);
  const auto b = StringIntKey(2, "B", 11, 0);
  // At level 1 the byte goes through OemToAnsi and the converted bytes compare raw, so this key
  // does not order before "B".
  EXPECT_FALSE(KeyRecordLess(d, 1, nullptr, umlaut.data(), b.data(), nullptr));
  // Above level 1 the same byte is ANSI and orders under its base letter.
  const auto ansi_umlaut = StringIntKey(1, "\xC4", 11, 0);
  // At level 3 CompareText1252 decides instead of raw bytes.
  EXPECT_TRUE(KeyRecordLess(d, 3, nullptr, ansi_umlaut.data(), b.data(), nullptr));
  // Byte by byte at level 1: case counts.
  const auto lower = StringIntKey(1, "a", 11, 0);
  const auto upper = StringIntKey(2, "B", 11, 0);
  // Raw byte order puts 'a' (0x61) after 'B' (0x42), so the lowercase key is not less.
  EXPECT_FALSE(KeyRecordLess(d, 1, nullptr, lower.data(), upper.data(), nullptr));
}

TEST(IndexKeys, CaretRotationAndSegments) {
  EXPECT_EQ(RotateCaret(std::string("van ^Gogh")), "Gogh^van ");
  EXPECT_EQ(UnrotateCaret(RotateCaret(std::string("van ^Gogh"))), "van ^Gogh");
  EXPECT_EQ(RotateCaret(std::u16string(u"a^b^c")), u"b^c^a");
  EXPECT_EQ(UnrotateCaret(std::u16string(u"b^c^a")), u"a^b^c");
  EXPECT_EQ(RotateCaret(std::string("plain")), "plain");

  uint8_t seg[6];
  // A 6-byte segment holds a length byte and 5 characters of the rotated "Gogh^van ".
  PutStringSegment(seg, 6, "van ^Gogh");
  EXPECT_EQ(GetStringSegment(seg, 6), "Gogh^");  // cut to length - 1 characters
  uint8_t wide[8];
  // 8 bytes leave (8 - 2) / 2 = 3 units after the count.
  PutWideSegment(wide, 8, u"abcdef");
  EXPECT_EQ(GetWideSegment(wide, 8), u"abc");
  // A cut keeps whole characters: room for 4 units holds "a" and one pair.
  uint8_t pairs[10];
  PutWideSegment(pairs, 10, u"a😀😀");
  EXPECT_EQ(GetWideSegment(pairs, 10), u"a😀");
  // "ab😀" is exactly 4 units, so the pair fits whole and nothing is cut.
  PutWideSegment(pairs, 10, u"ab😀");
  EXPECT_EQ(GetWideSegment(pairs, 10), u"ab😀");

  // A rotated name orders by the part after the caret.
  const TVdbIndexDescription d = Describe({{1, 21, kFtString}});
  const auto gogh = StringIntKey(1, "van ^Gogh", 21, 0);
  const auto monet = StringIntKey(2, "Monet", 21, 0);
  // The key stores "Gogh^van ", and G orders before M.
  EXPECT_TRUE(KeyRecordLess(d, 3, nullptr, gogh.data(), monet.data(), nullptr));
}

TEST(IndexKeys, ExpressionTextBehindFirstSegment) {
  TVdbIndexDescription d = Describe({{kSegmentExpression, 40, kFtString}});
  ASSERT_TRUE(SetExpressionText(d, "Upper(Title)"));
  EXPECT_TRUE(IsExpressionIndex(d));
  EXPECT_EQ(d.SegmentCount(), 1);
  // KeySize counts the 4 record-number bytes plus the 40-byte segment.
  EXPECT_EQ(d.KeySize(), 44);
  uint8_t raw[kIndexDescriptionSize];
  d.Encode(raw);
  EXPECT_EQ(ExpressionText(TVdbIndexDescription::Decode(raw)), "Upper(Title)");
  // A text one byte over kMaxIndexExpression is refused.
  EXPECT_FALSE(SetExpressionText(d, std::string(kMaxIndexExpression + 1, 'x')));
}

TEST(IndexKeys, HighFillers) {
  // A String segment of 3 bytes gets three 0xFE bytes. The other types answer the text of their
  // largest value.
  EXPECT_EQ(HighValueText(kFtString, 3), "\xFE\xFE\xFE");
  EXPECT_EQ(HighValueText(kFtSmallInt, 2), "32767");
  EXPECT_EQ(HighValueText(kFtDate, 4), "1.1.3000");
  EXPECT_EQ(HighValueText(kFtLink, 4), "2147483647");
  EXPECT_EQ(HighValueText(kFtGuid, 16), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
}

}  // namespace
}  // namespace vdb
