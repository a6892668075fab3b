/*
 * Checks how table data files lay out and return column values, over each file-system kind, plus
 * the 6-byte real and code-page helpers on their own. The fixture creates a table from field
 * definitions and reopens it, so descriptors come back from disk. Tests then fill the table's
 * record buffer with Set calls. RoundTrip writes that buffer as record 1 and reads it back through
 * a fresh opening. RecordBytes cuts the raw record out of the file so exact byte layouts can be
 * compared. Errors are checked twice: as the negated code returned, and as the positive code and
 * argument in the sink's last report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/files/table/data_file.h"
#include "engine/files/table/file_codes.h"
#include "engine/files/table/real48.h"
#include "engine/files/table/test_file_systems.h"
#include "engine/util/byte_order.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)
namespace {

using testing_fs::FsKind;
using testing_fs::ReadAll;
using testing_fs::RecordingSink;
using testing_fs::TestFileSystem;

class ColumnValueTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // fs is taken from tfs in the initializer list, which works because tfs is declared before fs.
  ColumnValueTest() : tfs(GetParam()), fs(tfs.get()) {}

  struct Def {
    const char* name;
    int type;
    int size;
    uint8_t flags;
    // Used for Enum value names and as the Link target; empty for other types.
    const char* list = "";
  };

  // Creates, then reopens, so every test reads descriptors back from disk.
  void Make(int level, const std::vector<Def>& defs) {
    {
      // The creating object lives in its own scope, so it is destroyed before the table is opened
      // again.
      TVdbDataFile c(fs, &sink);
      c.SetLevel(level);
      c.SetFileName("V.dat");
      // Only AutoInc fields get "$1" as their third argument; an ASSERT failing here leaves Make
      // early, but the calling test keeps running.
      for (const Def& d : defs)
        ASSERT_EQ(c.AddFieldDef(d.name, d.type, d.type == kFtAutoInc ? "$1" : "", d.list, d.flags,
                                d.size),
                  0)
            << d.name;
      ASSERT_EQ(c.CreateTable(), 0);
    }
    t = std::make_unique<TVdbDataFile>(fs, &sink);
    t->SetFileName("V.dat");
    ASSERT_EQ(t->OpenTable(), 0);
    // rec points into the table object's own buffer, so it must be fetched again whenever t is
    // replaced.
    rec = t->record();
  }

  // Writes the record as record 1 and reads it back through a fresh opening.
  void RoundTrip() {
    ASSERT_EQ(t->WriteRecord(rec, 1), 0);
    // The record count is set and written separately from the record before the reopen.
    t->set_record_count(1);
    ASSERT_EQ(t->WriteRecordCount(), 0);
    // Replacing t destroys the old object, leaving rec dangling until it is reassigned below.
    t = std::make_unique<TVdbDataFile>(fs, &sink);
    t->SetFileName("V.dat");
    ASSERT_EQ(t->OpenTable(), 0);
    ASSERT_EQ(t->ReadRecord(t->record(), 1), 0);
    rec = t->record();
  }

  std::vector<uint8_t> RecordBytes() {
    std::vector<uint8_t> b = ReadAll(fs, "V.dat");
    // Record 1 starts right after the header, at header_size, and spans record_size bytes.
    return std::vector<uint8_t>(b.begin() + t->header_size(),
                                b.begin() + t->header_size() + t->record_size());
  }

  TestFileSystem tfs;
  TnvFileSystem* fs;
  RecordingSink sink;
  std::unique_ptr<TVdbDataFile> t;
  uint8_t* rec = nullptr;
};

TEST_P(ColumnValueTest, IntegerKindsRoundTripAndKeepTheirRange) {
  struct Case {
    Def def;
    int64_t value;
    int64_t too_low;
    int64_t too_high;
  };
  // Each case gives a value that must be accepted and two that must be rejected, e.g. SmallInt
  // accepts -32768 but rejects -32769 and 32768. LargeInt has no int64 outside its range, so its
  // too_low of 0 skips the check.
  const Case cases[] = {
      {{"c", kFtChar, 0, kFieldNullable}, 200, -1, 256},
      {{"si", kFtSmallInt, 0, kFieldNullable}, -32768, -32769, 32768},
      {{"by", kFtByte, 0, 0}, 255, -1, 256},
      {{"d", kFtDate, 0, kFieldNullable}, PackDate(2026, 12, 10), INT64_MIN, int64_t{1} << 31},
      {{"m", kFtMemo, 0, 0}, 17, -1, int64_t{1} << 31},
      {{"e", kFtEnum, 0, 0, "a,b"}, 15, -1, 16},
      {{"ai", kFtAutoInc, 0, 0}, 2147483647, -2147483649LL, int64_t{1} << 31},
      {{"l", kFtLink, 0, 0, "M"}, 5, -1, int64_t{1} << 31},
      {{"bl", kFtBlob, 0, 0}, 3, -1, int64_t{1} << 31},
      {{"tm", kFtTime, 0, 0}, 1439, -32769, 32768},
      {{"i", kFtInteger, 0, kFieldNullable}, -2147483648LL, -2147483649LL, int64_t{1} << 31},
      {{"wm", kFtWideMemo, 0, 0}, 9, -1, int64_t{1} << 31},
      {{"li", kFtLargeInt, 0, kFieldNullable}, INT64_MIN, 0, 0},
  };
  std::vector<Def> defs;
  for (const Case& c : cases) defs.push_back(c.def);
  // Columns are numbered from 1 in definition order.
  Make(3, defs);
  for (int col = 1; col <= static_cast<int>(std::size(cases)); ++col) {
    const Case& c = cases[col - 1];
    SCOPED_TRACE(c.def.name);
    if (c.too_low != 0) {
      EXPECT_EQ(t->SetInt(rec, col, c.too_low), -file_codes::kRangeOverflow);
      // The sink receives the positive code and the column name, while the call returns the
      // negated code.
      EXPECT_EQ(sink.last(), std::make_pair(file_codes::kRangeOverflow, t->ColumnDesc(col).name));
      EXPECT_EQ(t->SetInt(rec, col, c.too_high), -file_codes::kRangeOverflow);
    }
    EXPECT_EQ(t->SetInt(rec, col, c.value), 0);
  }
  RoundTrip();
  for (int col = 1; col <= static_cast<int>(std::size(cases)); ++col) {
    SCOPED_TRACE(cases[col - 1].def.name);
    int64_t v = -1;
    EXPECT_EQ(t->GetInt(rec, col, v), 0);
    EXPECT_EQ(v, cases[col - 1].value);
    // Every column holds a value after SetInt, nullable ones included.
    EXPECT_FALSE(t->IsNull(rec, col));
  }
}

TEST_P(ColumnValueTest, NullableIntegerTakesFiveBytes) {
  Make(3, {{"n", kFtInteger, 0, kFieldNullable}, {"k", kFtInteger, 0, 0}});
  // The nullable Integer takes 4 value bytes plus a trailing flag byte; the non-nullable one takes
  // just 4.
  EXPECT_EQ(t->record_size(), 5 + 4);
  EXPECT_EQ(t->ColumnOffset(2), 5);
  ASSERT_EQ(t->SetInt(rec, 1, 0x01020304), 0);
  ASSERT_EQ(t->SetInt(rec, 2, 7), 0);
  RoundTrip();
  // 0x01020304 is stored little-endian, then the flag 1; column 2 holds 7 little-endian.
  EXPECT_EQ(RecordBytes(), (std::vector<uint8_t>{4, 3, 2, 1, 1, 7, 0, 0, 0}));
  ASSERT_EQ(t->SetNull(rec, 1), 0);
  int64_t v = -1;
  // A null read reports kNull rather than an error, and zeroes the output.
  EXPECT_EQ(t->GetInt(rec, 1, v), TVdbDataFile::kNull);
  EXPECT_EQ(v, 0);
  RoundTrip();
  // Setting null clears the value bytes as well as the flag.
  EXPECT_EQ(RecordBytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_TRUE(t->IsNull(rec, 1));
  EXPECT_FALSE(t->IsNull(rec, 2));
}

TEST_P(ColumnValueTest, TextColumns) {
  Make(3,
       {{"s", kFtString, 50, kFieldNullable}, {"w", kFtWideString, 4, 0}, {"ch", kFtChar, 0, 0}});
  // A String of size 50 takes 51 bytes and is never nullable.
  EXPECT_EQ(t->ColumnOffset(2), 51);
  // The nullable flag that was asked for is dropped, since a String type cannot be null.
  EXPECT_EQ(t->ColumnDesc(1).flags & kFieldNullable, 0);
  const std::string sixty(60, 'x');
  // Sixty characters are cut to the field's 50 without an error.
  ASSERT_EQ(t->SetString(rec, 1, sixty), 0);
  // The WideString holds 4 UTF-16 units, so "äbc€de" keeps "äbc€".
  ASSERT_EQ(t->SetWideString(rec, 2, u"\u00e4bc\u20acde"), 0);
  // A Char holds one byte, so only 'Z' is kept.
  ASSERT_EQ(t->SetString(rec, 3, "Zed"), 0);
  RoundTrip();
  std::string s;
  std::u16string w;
  EXPECT_EQ(t->GetString(rec, 1, s), 0);
  EXPECT_EQ(s, std::string(50, 'x'));
  EXPECT_EQ(t->GetWideString(rec, 2, w), 0);
  EXPECT_EQ(w, u"\u00e4bc\u20ac");
  EXPECT_EQ(t->GetString(rec, 3, s), 0);
  EXPECT_EQ(s, "Z");
  std::vector<uint8_t> b = RecordBytes();
  EXPECT_EQ(b[0], 50);
  // The WideString begins with a little-endian 16-bit unit count at byte 51; unit 3 (€) sits at 53
  // + 3 * 2.
  EXPECT_EQ(GetI16(&b[51]), 4);
  EXPECT_EQ(GetU16(&b[53 + 6]), 0x20AC);

  // Stored lengths beyond the field are errors, not reads past it.
  rec[0] = 51;
  // The report names the file, not the column.
  EXPECT_EQ(t->GetString(rec, 1, s), -file_codes::kReadError);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kReadError, std::string("V.dat")));
  PutI16(&rec[51], 5);
  EXPECT_EQ(t->GetWideString(rec, 2, w), -file_codes::kReadError);
  // A negative count is rejected too, so the stored count is read as signed.
  PutI16(&rec[51], -1);
  EXPECT_EQ(t->GetWideString(rec, 2, w), -file_codes::kReadError);

  // A cut at the field's size never keeps half of a surrogate pair.
  for (const std::u16string& text : {std::u16string(u"abc😀"), std::u16string(u"a👍🏽")}) {
    ASSERT_EQ(t->SetWideString(rec, 2, text), 0);
    EXPECT_EQ(t->GetWideString(rec, 2, w), 0);
    // "abc😀" would keep a lone high surrogate at unit 3, and so would "a👍🏽" with the skin-tone
    // pair, so both cuts stop after 3 units.
    EXPECT_EQ(w, text.substr(0, 3));
  }
}

TEST_P(ColumnValueTest, FloatsDateTimesAndGuids) {
  // The Float asks for size 4 but its value still takes 8 bytes, so its flag sits at byte 8. The
  // nullable DateTime follows at 9..17, and the first GUID begins at 18.
  Make(3, {{"f", kFtFloat, 4, kFieldNullable},
           {"dt", kFtDateTime, 0, kFieldNullable},
           {"g", kFtGuid, 0, 0},
           {"g2", kFtGuid, 0, kFieldNullable},
           {"b", kFtBoolean, 0, 0}});
  ASSERT_EQ(t->SetFloat(rec, 1, -1234.5625), 0);
  ASSERT_EQ(t->SetDateTime(rec, 2, PackDate(2026, 12, 12), 45296789), 0);
  // 86400000 ms is a full day and is rejected; 45296789 is 12:34:56.789.
  EXPECT_EQ(t->SetDateTime(rec, 2, 0, 86400000), -file_codes::kRangeOverflow);
  const std::string text = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  ASSERT_EQ(t->SetGuidText(rec, 3, text), 0);
  ASSERT_EQ(t->SetGuidText(rec, 4, "{not a guid}"), 0);
  // A Boolean set to 42 reads back as 1.
  ASSERT_EQ(t->SetInt(rec, 5, 42), 0);
  RoundTrip();
  double f;
  int32_t packed, ms;
  TVdbGuid g;
  int64_t b;
  EXPECT_EQ(t->GetFloat(rec, 1, f), 0);
  EXPECT_EQ(f, -1234.5625);
  EXPECT_EQ(t->GetDateTime(rec, 2, packed, ms), 0);
  EXPECT_EQ(packed, PackDate(2026, 12, 12));
  EXPECT_EQ(ms, 45296789);
  EXPECT_EQ(t->GetGuid(rec, 3, g), 0);
  EXPECT_EQ(GuidText(g), text);
  EXPECT_EQ(g.d1, 0x6B29FC40u);
  // Unparsable text stored the zero GUID, which is a value, not null.
  EXPECT_EQ(t->GetGuid(rec, 4, g), 0);
  EXPECT_EQ(g, TVdbGuid{});
  EXPECT_EQ(t->GetInt(rec, 5, b), 0);
  EXPECT_EQ(b, 1);
  std::vector<uint8_t> bytes = RecordBytes();
  EXPECT_EQ(bytes[8], 1);  // the Float's flag byte
  // The first three GUID groups are little-endian (0x6B29FC40 gives 40 FC 29 6B, CA47 gives 47
  // CA); the eight bytes after them follow text order.
  const uint8_t guid_le[] = {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10, 0xB3, 0x1D};
  EXPECT_EQ(std::memcmp(&bytes[18], guid_le, sizeof guid_le), 0);

  // Wrong type and wrong column.
  EXPECT_EQ(t->GetFloat(rec, 2, f), -file_codes::kTypeMismatch);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kTypeMismatch, std::string("dt")));
  EXPECT_EQ(t->SetString(rec, 1, "x"), -file_codes::kTypeMismatch);
  // Only 5 columns exist; the missing column is reported by its number as text.
  EXPECT_EQ(t->GetInt(rec, 6, b), -file_codes::kFieldNotFound);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kFieldNotFound, std::string("6")));
}

TEST_P(ColumnValueTest, LevelOneKeepsOemTextAndSixByteReals) {
  // Text in and out of the data file is Windows-1252.
  Make(1, {{"Gr\xF6\xDF"
            "e",
            kFtString, 10, 0},
           {"f", kFtFloat, 0, 0},
           {"Art", kFtEnum, 0, 0, "Z\xE4h,Weich"}});
  // String 10 takes 11 bytes, a level-1 Float 6, and an Enum 1; nothing here is nullable.
  EXPECT_EQ(t->record_size(), 11 + 6 + 1);
  EXPECT_EQ(t->field(1).name,
            "Gr\xF6\xDF"
            "e");
  // The value list is split at commas and handed back in ANSI.
  EXPECT_EQ(t->value_list(3), (std::vector<std::string>{"Z\xE4h", "Weich"}));
  ASSERT_EQ(t->SetString(rec, 1, "B\xE4r\x80"), 0);
  ASSERT_EQ(t->SetFloat(rec, 2, 1.0), 0);
  // 1e39 exceeds the 6-byte real's range.
  EXPECT_EQ(t->SetFloat(rec, 2, 1e39), -file_codes::kRealOverflow);
  RoundTrip();
  std::vector<uint8_t> b = RecordBytes();
  // "Bär€" in code page 850: ä is 0x84, € has no counterpart and becomes '?'.
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[2], 0x84);
  EXPECT_EQ(b[4], '?');
  const uint8_t one[] = {0x81, 0, 0, 0, 0, 0};
  // 1.0 is 1.0 * 2^0, so the exponent byte is 0 + 129 = 0x81 and the mantissa is zero.
  EXPECT_EQ(std::memcmp(&b[11], one, 6), 0);
  std::string s;
  double f;
  EXPECT_EQ(t->GetString(rec, 1, s), 0);
  // The substituted '?' comes back as '?', so € is lost for good.
  EXPECT_EQ(s, "B\xE4r?");
  EXPECT_EQ(t->GetFloat(rec, 2, f), 0);
  EXPECT_EQ(f, 1.0);
  // Descriptor names and value names are OEM in the file.
  std::vector<uint8_t> file = ReadAll(fs, "V.dat");
  // Name length sits at descriptor byte 2 and the name starts at byte 3, so +3 +2 is the third
  // character, ö.
  EXPECT_EQ(file[75 + 3 + 2], 0x94);  // ö
}

// Each TEST_P runs once per file-system kind, named by FsKindName.
INSTANTIATE_TEST_SUITE_P(FileSystems, ColumnValueTest,
                         ::testing::ValuesIn(testing_fs::AllFsKinds()), testing_fs::FsKindName);

TEST(Real48Test, Conversions) {
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  };
  // 10.0 is 1.25 * 2^3: exponent 132 = 0x84, and .25 sets mantissa bit 37, which is 0x20 in byte
  // 5. -3.75 is 1.875 * 2^1: 0x82, with .875 giving 0x70 plus the sign bit.
  const Case cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},        {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}}, {0.5, {0x80, 0, 0, 0, 0, 0}},
      {10.0, {0x84, 0, 0, 0, 0, 0x20}}, {-3.75, {0x82, 0, 0, 0, 0, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t b[6];
    ASSERT_TRUE(DoubleToReal48(c.value, b));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), c.bytes);
    EXPECT_EQ(Real48ToDouble(b), c.value);
  }
  uint8_t b[6];
  const double third = 1.0 / 3.0;
  ASSERT_TRUE(DoubleToReal48(third, b));
  // One third is not exact in 39 bits, so only a small rounding error is allowed.
  EXPECT_NEAR(Real48ToDouble(b), third, 1e-12);
  EXPECT_FALSE(DoubleToReal48(1e39, b));
  EXPECT_FALSE(DoubleToReal48(NAN, b));
  ASSERT_TRUE(DoubleToReal48(1e-40, b));  // below the smallest: 0
  EXPECT_EQ(Real48ToDouble(b), 0.0);
}

TEST(CodePageTest, OemAndAnsi) {
  struct Case {
    uint8_t ansi;
    uint8_t oem;
  };
  // Letters the two sets share, and the substitute both ways.
  const Case both_ways[] = {{'A', 'A'},   {0xE4, 0x84}, {0xC4, 0x8E}, {0xDF, 0xE1},
                            {0xFC, 0x81}, {0xE9, 0x82}, {0xA0, 0xFF}};
  for (const Case& c : both_ways) {
    EXPECT_EQ(static_cast<uint8_t>(AnsiToOem(static_cast<char>(c.ansi))), c.oem);
    EXPECT_EQ(static_cast<uint8_t>(OemToAnsi(static_cast<char>(c.oem))), c.ansi);
  }
  EXPECT_EQ(AnsiToOem('\x80'), kOemSubstitute);  // €
  EXPECT_EQ(OemToAnsi('\xC9'), kOemSubstitute);  // a box corner
  // Every character with a counterpart survives the round trip.
  for (int c = 0; c < 256; ++c) {
    char oem = AnsiToOem(static_cast<char>(c));
    if (oem != kOemSubstitute) {
      // Apart from the substitute, no two ANSI bytes share an OEM byte.
      EXPECT_EQ(static_cast<uint8_t>(OemToAnsi(oem)), c);
    }
  }
}

TEST(CodePageTest, Utf8) {
  EXPECT_EQ(AnsiToUtf8("Gr\xF6\xDF"
                       "e \x80"),
            "Größe €");
  std::string ansi;
  // U+201A maps to 0x82 in Windows-1252.
  EXPECT_TRUE(Utf8ToAnsi("Größe € ‚", ansi));
  EXPECT_EQ(ansi,
            "Gr\xF6\xDF"
            "e \x80 \x82");
  // All 256 bytes survive ANSI to UTF-8 and back.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(one), ansi));
    EXPECT_EQ(ansi, one);
  }
  // These are a cut-off sequence, characters Windows-1252 lacks, an overlong form, a byte never
  // valid in UTF-8, and a four-byte sequence.
  const char* refused[] = {"\xE2\x82", "Ω", "日本", "\xC0\xAF", "\xFF", "\xF0\x9F\x98\x80"};
  for (const char* s : refused) EXPECT_FALSE(Utf8ToAnsi(s, ansi)) << s;
}

}  // namespace
}  // namespace vdb
