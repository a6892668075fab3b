// Field values between their stored form and the value kinds callers use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/table/relation.h"

namespace vdb {
namespace {

// Builds a descriptor whose size_less_one holds storage minus one, so storage 11 gives 10; flags
// are set to kFieldNullable only when nullable is asked for.
TVdbFieldDesc Field(uint8_t type, int storage, bool nullable = false) {
  TVdbFieldDesc d;
  d.name = "F";
  d.type = type;
  d.display_width = 10;
  d.size_less_one = static_cast<uint16_t>(storage - 1);
  if (nullable) d.flags = kFieldNullable;
  return d;
}

// Sets a field from a text of kind 3 and reads it back as kind 3.
struct TextCase {
  uint8_t type;
  int storage;
  std::string in;
  bool accepted;
  std::string out;
};

// Reads a field back through GetFieldValue into a zeroed 300-byte buffer and returns "<fails>"
// when the call refuses; for short text the first byte is a length with the text after it, so a
// buffer holding length 1 then '3' gives "3".
std::string ReadText(const TVdbFieldDesc& d, const uint8_t* stored, int kind = kValueText,
                     int level = 3, const std::vector<std::string>* values = nullptr) {
  char buf[300] = {};
  bool is_null = false;
  if (!TVdbRelation::GetFieldValue(stored, d, level, kind, is_null, sizeof buf, buf, values)) {
    return "<fails>";
  }
  // The cast keeps a length above 127 from turning negative when taken from a signed char.
  if (kind == kValueShortText) return std::string(buf + 1, static_cast<uint8_t>(buf[0]));
  return buf;
}

TEST(RelationValues, TextRoundTrips) {
  // Each case stores a text and expects it back in the listed form: text longer than the field
  // keeps storage minus one characters (storage 6 gives "trunc"), a Boolean reads "True" for
  // "TRUE" but "False" for "yes", an impossible date such as 31 February is refused, and a time
  // needs two hour digits.
  const std::vector<TextCase> cases = {
      {kFtString, 11, "hello", true, "hello"},
      {kFtString, 6, "truncated", true, "trunc"},
      {kFtChar, 1, "xyz", true, "x"},
      {kFtSmallInt, 2, "-1234", true, "-1234"},
      {kFtSmallInt, 2, "12a", false, ""},
      {kFtSmallInt, 2, "40000", false, ""},
      {kFtInteger, 4, " 2147483647 ", true, "2147483647"},
      {kFtFloat, 8, "2.5", true, "2.5"},
      {kFtFloat, 8, "two", false, ""},
      {kFtByte, 1, "255", true, "255"},
      {kFtBoolean, 1, "TRUE", true, "True"},
      {kFtBoolean, 1, "yes", true, "False"},
      {kFtDate, 4, "24.12.2026", true, "24.12.2026"},
      {kFtDate, 4, "31.02.2026", false, ""},
      {kFtTime, 2, "08:30", true, "08:30"},
      {kFtTime, 2, "8:30", false, ""},
      {kFtDateTime, 8, "01.03.2024_13:45:10.250", true, "01.03.2024_13:45:10.250"},
      {kFtLargeInt, 8, "-9000000000", true, "-9000000000"},
      {kFtGuid, 16, "{0123ABCD-4567-89EF-0123-456789ABCDEF}", true,
       "{0123ABCD-4567-89EF-0123-456789ABCDEF}"},
      {kFtGuid, 16, "{nonsense}", false, ""},
      {kFtWideString, 12, "wide", true, "wide"},
  };
  for (const TextCase& c : cases) {
    const TVdbFieldDesc d = Field(c.type, c.storage);
    // One byte more than the field's storage, all zero.
    std::vector<uint8_t> stored(static_cast<size_t>(c.storage) + 1, 0);
    const bool ok =
        TVdbRelation::SetFieldValue(c.in.c_str(), false, kValueText, 3, d, stored.data());
    EXPECT_EQ(ok, c.accepted) << "type " << int(c.type) << " from '" << c.in << "'";
    // Reads back only accepted values; a mismatch in acceptance has already been reported above.
    if (ok && c.accepted) {
      EXPECT_EQ(ReadText(d, stored.data()), c.out) << "type " << int(c.type);
    }
  }
}

TEST(RelationValues, NumbersRoundAndClamp) {
  struct Case {
    uint8_t type;
    int storage;
    double in;
    int64_t stored;
  };
  // Floats go into integer fields rounded half to even (2.5 to 2, 3.5 to 4, -2.5 to -2) and are
  // clamped to plus or minus 2147483647, so -1e12 stops one above the lowest 32-bit value.
  const std::vector<Case> cases = {
      {kFtInteger, 4, 2.5, 2},
      {kFtInteger, 4, 3.5, 4},
      {kFtInteger, 4, -2.5, -2},
      {kFtInteger, 4, 1e12, 2147483647},
      {kFtInteger, 4, -1e12, -2147483647},
      {kFtByte, 1, 7.6, 8},
      {kFtLargeInt, 8, -3.0, -3},
  };
  for (const Case& c : cases) {
    const TVdbFieldDesc d = Field(c.type, c.storage);
    std::vector<uint8_t> stored(8, 0);
    ASSERT_TRUE(TVdbRelation::SetFieldValue(&c.in, false, kValueFloat, 3, d, stored.data()));
    int64_t v = 0;
    // Rebuilds the stored integer from little-endian bytes, shifting in the highest byte first.
    for (int i = c.storage - 1; i >= 0; --i) v = (v << 8) | stored[static_cast<size_t>(i)];
    // Sign-extends the 4-byte results; a Byte stays unsigned, so a stored 8 stays 8.
    if (c.storage < 8 && c.type != kFtByte) v = static_cast<int32_t>(v);
    EXPECT_EQ(v, c.stored) << c.in;
  }
  // A LargeInt from an i32 is sign-extended; read as i32 it gives its low bits.
  const TVdbFieldDesc large = Field(kFtLargeInt, 8);
  uint8_t stored[8] = {};
  const int32_t minus = -5;
  ASSERT_TRUE(TVdbRelation::SetFieldValue(&minus, false, kValueInt32, 3, large, stored));
  int64_t wide = 0;
  bool is_null = false;
  ASSERT_TRUE(TVdbRelation::GetFieldValue(stored, large, 3, kValueInt64, is_null, 8, &wide));
  EXPECT_EQ(wide, -5);
}

TEST(RelationValues, KindsEachTypeRefuses) {
  struct Case {
    uint8_t type;
    int storage;
    int kind;
  };
  // Each pair is a type read as a value kind that GetFieldValue must refuse, such as a String read
  // as a number or an AutoInc or Link read as text.
  const std::vector<Case> refused = {
      {kFtString, 11, kValueInt32}, {kFtString, 11, kValueFloat}, {kFtFloat, 8, kValueInt32},
      {kFtAutoInc, 4, kValueText},  {kFtLink, 4, kValueText},     {kFtLink, 4, kValueFloat},
      {kFtInteger, 4, kValueFloat}, {kFtMemo, 4, kValueFloat},    {kFtRelation, 1, kValueInt32},
  };
  for (const Case& c : refused) {
    const TVdbFieldDesc d = Field(c.type, c.storage);
    uint8_t stored[16] = {};
    uint8_t out[64] = {};
    bool is_null = false;
    EXPECT_FALSE(TVdbRelation::GetFieldValue(stored, d, 3, c.kind, is_null, sizeof out, out))
        << "type " << int(c.type) << " kind " << c.kind;
  }
  // Memo fields take only a reference.
  const int32_t ref = 7;
  uint8_t stored[4] = {};
  EXPECT_FALSE(
      TVdbRelation::SetFieldValue("text", false, kValueText, 3, Field(kFtMemo, 4), stored));
  // A Memo accepts a native value, here the reference 7, while the text above is refused.
  EXPECT_TRUE(TVdbRelation::SetFieldValue(&ref, false, kValueNative, 3, Field(kFtMemo, 4), stored));
}

TEST(RelationValues, BlobAndMemoTexts) {
  const TVdbFieldDesc blob = Field(kFtBlob, 4);
  const TVdbFieldDesc memo = Field(kFtMemo, 4);
  uint8_t empty[4] = {0, 0, 0, 0};
  uint8_t full[4] = {3, 0, 0, 0};
  // A Blob never shows its content: a zero reference reads "(Blob)" and a nonzero one "(BLOB)",
  // and as short text the same pair reads "(Memo)" and "(MEMO)".
  EXPECT_EQ(ReadText(blob, empty), "(Blob)");
  EXPECT_EQ(ReadText(blob, full), "(BLOB)");
  EXPECT_EQ(ReadText(blob, empty, kValueShortText), "(Memo)");
  EXPECT_EQ(ReadText(blob, full, kValueShortText), "(MEMO)");
  // A Memo reads as empty text with a zero reference and as "Memo" with a nonzero one.
  EXPECT_EQ(ReadText(memo, empty), "");
  EXPECT_EQ(ReadText(memo, full), "Memo");
  bool is_null = false;
  int32_t ref = 0;
  // Reading a zero Memo reference as Int32 succeeds but reports null.
  ASSERT_TRUE(TVdbRelation::GetFieldValue(empty, memo, 3, kValueInt32, is_null, 4, &ref));
  EXPECT_TRUE(is_null);
}

TEST(RelationValues, NullFlagsAndLinkAndEnum) {
  // A nullable Integer: the byte after the value says whether it has one.
  const TVdbFieldDesc d = Field(kFtInteger, 5, true);
  // Storage 5 is four value bytes plus the flag byte at index 4, which is set to 1 with a value
  // and to 0 for null.
  uint8_t stored[5] = {};
  const int32_t v = 42;
  ASSERT_TRUE(TVdbRelation::SetFieldValue(&v, false, kValueInt32, 3, d, stored));
  EXPECT_EQ(stored[4], 1);
  // Starts true so the read must clear it.
  bool is_null = true;
  int32_t back = 0;
  ASSERT_TRUE(TVdbRelation::GetFieldValue(stored, d, 3, kValueInt32, is_null, 4, &back));
  EXPECT_FALSE(is_null);
  EXPECT_EQ(back, 42);
  ASSERT_TRUE(TVdbRelation::SetFieldValue(nullptr, true, kValueInt32, 3, d, stored));
  EXPECT_EQ(stored[4], 0);
  ASSERT_TRUE(TVdbRelation::GetFieldValue(stored, d, 3, kValueInt32, is_null, 4, &back));
  EXPECT_TRUE(is_null);

  // A Link from a text that is not a number stores 0.
  const TVdbFieldDesc link = Field(kFtLink, 4);
  // Filled with 9s so that the zeros checked below must have been written.
  uint8_t l[4] = {9, 9, 9, 9};
  // A short text: length byte 3, then the characters.
  const char short_text[] =
      "\x03"
      "abc";
  ASSERT_TRUE(TVdbRelation::SetFieldValue(short_text, false, kValueShortText, 3, link, l));
  EXPECT_EQ(l[0] | l[1] | l[2] | l[3], 0);

  // An Enum by its value's name, read back by name and as a number.
  const std::vector<std::string> values = {"Low", "Mid", "High"};
  const TVdbFieldDesc e = Field(kFtEnum, 1);
  uint8_t en[1] = {};
  // The lowercase "high" matches "High" and is stored as its one-based position 3; text reads the
  // name back, short text the number.
  ASSERT_TRUE(TVdbRelation::SetFieldValue("high", false, kValueText, 3, e, en, &values));
  EXPECT_EQ(en[0], 3);
  EXPECT_EQ(ReadText(e, en, kValueText, 3, &values), "High");
  EXPECT_EQ(ReadText(e, en, kValueShortText, 3, &values), "3");
}

TEST(RelationValues, LevelOneStoresOemTextAndSixByteReals) {
  const TVdbFieldDesc s = Field(kFtString, 6);
  uint8_t stored[6] = {};
  // At level 1 a String's text starts at byte 1 and is held in code page 850, then read back as
  // the original character.
  ASSERT_TRUE(TVdbRelation::SetFieldValue("\xE4", false, kValueText, 1, s, stored));  // a-umlaut
  EXPECT_EQ(stored[1], 0x84);  // its code page 850 form
  EXPECT_EQ(ReadText(s, stored, kValueText, 1), "\xE4");
  const TVdbFieldDesc f = Field(kFtFloat, 6);
  uint8_t real[6] = {};
  const double value = 1.5;
  // A Float of storage 6 at level 1 holds a six-byte real, and the test expects 1.5 to come back
  // exactly.
  ASSERT_TRUE(TVdbRelation::SetFieldValue(&value, false, kValueFloat, 1, f, real));
  double back = 0;
  bool is_null = false;
  ASSERT_TRUE(TVdbRelation::GetFieldValue(real, f, 1, kValueFloat, is_null, 8, &back));
  EXPECT_EQ(back, 1.5);
}

TEST(RelationValues, DatesCrossAsDateTimeValues) {
  const TVdbFieldDesc d = Field(kFtDate, 4);
  uint8_t stored[4] = {};
  // The date 31.12.1899 reads as the float 1.0; a float 2.75 stores only its whole day
  // (01.01.1900), while a Time field takes the fraction .75 as 18:00.
  ASSERT_TRUE(TVdbRelation::SetFieldValue("31.12.1899", false, kValueText, 3, d, stored));
  double value = 0;
  bool is_null = false;
  ASSERT_TRUE(TVdbRelation::GetFieldValue(stored, d, 3, kValueFloat, is_null, 8, &value));
  EXPECT_EQ(value, 1.0);
  const double next_day = 2.75;
  ASSERT_TRUE(TVdbRelation::SetFieldValue(&next_day, false, kValueFloat, 3, d, stored));
  EXPECT_EQ(ReadText(d, stored), "01.01.1900");
  const TVdbFieldDesc t = Field(kFtTime, 2);
  uint8_t minutes[2] = {};
  ASSERT_TRUE(TVdbRelation::SetFieldValue(&next_day, false, kValueFloat, 3, t, minutes));
  EXPECT_EQ(ReadText(t, minutes), "18:00");
}

}  // namespace
}  // namespace vdb
