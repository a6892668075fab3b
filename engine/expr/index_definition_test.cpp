/*
 * Checks CompileIndexSpec and IndexSpecToSegments against a fixed in-memory table, and
 * ReadKeyLength on translated code. The fixture registers one table as relation 1, with six
 * columns of known types and sizes and one row. It then installs the language, so that CoderOf and
 * SolverOf reach the coder and the solver. Segments compares each segment's field, direction and
 * length with values worked out from the column sizes. Errors compares the returned code and the
 * last message for each rejected text, and ReadKeyLength reads both a literal length and a
 * variable length.
 */
#include <gtest/gtest.h>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"

namespace vdb {
namespace {

TVdbColumnDesc Col(const char16_t* name, int16_t type, int32_t size = 0) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = size;
  return d;
}

class IndexSpecTest : public ::testing::Test {
 protected:
  // The sizes exercise the length rules: Title of 40 gives 41-byte keys, Wide of 10 gives 22, and
  // the two 300-byte strings together exceed the 512-byte limit.
  IndexSpecTest()
      : table_(u"T", {Col(u"Title", ctString, 40), Col(u"Due", ctDate), Col(u"Note", ctMemo),
                      Col(u"Wide", ctWideString, 10), Col(u"Big", ctString, 300),
                      Col(u"Big2", ctString, 300)}),
        services_(1) {
    table_.Add({T::Str(u"x"), T::Num(730486), T::Null(), T::Str(u"w"), T::Str(u""), T::Str(u"")});
    catalog_.Put(1, &table_);
    services_.SetTables(&catalog_);
    InstallLanguage(services_);
  }
  using T = TVdbMemoryTable;
  TVdbMemoryTable table_;
  TVdbMemoryCatalog catalog_;
  TVdbServices services_;
};

TEST_F(IndexSpecTest, Segments) {
  struct Seg {
    int field;
    bool descending;
    int length;
  };
  struct Case {
    const char16_t* spec;
    std::vector<Seg> segments;
  };
  // Due is a date and so takes 4 bytes; "(Day(Due)):4" keeps the given 4, while "(Day(Due))" falls
  // back to 8 for a number.
  const Case cases[] = {
      {u"Title", {{1, false, 41}}},
      {u"-Due, +Title:20", {{2, true, 4}, {1, false, 20}}},
      {u"Title:1", {{1, false, 41}}},    // below 2: the column's size
      {u"Title:100", {{1, false, 41}}},  // above size + 1: the column's size
      {u"Wide", {{4, false, 22}}},
      {u"(Upper(Title))", {{0, false, 512}}},
      {u"(Day(Due)):4", {{0, false, 4}}},
      {u"(Day(Due))", {{0, false, 8}}},
      // An index's own description text reads back.
      {u"-$Due, $Title:20", {{2, true, 4}, {1, false, 20}}},
      // A number names the column at that position.
      {u"$2, -1:20", {{2, false, 4}, {1, true, 20}}},
  };
  TVdbCoreCoder& coder = CoderOf(services_);
  for (const Case& c : cases) {
    std::vector<TVdbSpecSegment> segs;
    uint64_t mask = 0;
    ASSERT_EQ(coder.CompileIndexSpec(c.spec, 1, mask, segs), 0)
        << Utf16ToUtf8(c.spec) << services_.LastMessage();
    ASSERT_EQ(segs.size(), c.segments.size()) << Utf16ToUtf8(c.spec);
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].field, c.segments[i].field) << Utf16ToUtf8(c.spec);
      EXPECT_EQ(segs[i].descending, c.segments[i].descending) << Utf16ToUtf8(c.spec);
      EXPECT_EQ(segs[i].length, c.segments[i].length) << Utf16ToUtf8(c.spec);
    }
  }
  // Two segments packed at five bytes each give exactly ten bytes.
  std::string five;
  ASSERT_EQ(coder.IndexSpecToSegments(1, u"-Due, Title", five), 0);
  EXPECT_EQ(five, std::string("\x02\x00\x06\x04\x00\x01\x00\x01\x29\x00", 10));
}

TEST_F(IndexSpecTest, Errors) {
  struct Case {
    const char16_t* spec;
    int16_t error;
    const char* message;
  };
  // The codes come back negated; "$7" loses its "$" and, with only six columns, is read as an
  // unknown variable named "7".
  const Case cases[] = {
      {u"", -41, "Expression not complete"},
      {u"Nope", -14, "\"Nope\" is not a data column"},
      {u"$7", -14, "\"7\" is not a data column"},
      {u"Note", -44, "Type mismatch: Note"},
      {u"Big, Big2", -11, "Index key size must not exceed 512 bytes"},
      {u"Title,", -98, "Invalid index specification \"Title,\""},
      {u"(Title +)", -98, "Invalid index specification \"(Title +)\""},
      {u"ThisNameIsLongerThanThirtyNineCharactersX", -60, "Expression too complex"},
  };
  for (const Case& c : cases) {
    std::vector<TVdbSpecSegment> segs;
    uint64_t mask = 0;
    EXPECT_EQ(CoderOf(services_).CompileIndexSpec(c.spec, 1, mask, segs), c.error)
        << Utf16ToUtf8(c.spec);
    EXPECT_EQ(services_.LastMessage(), c.message) << Utf16ToUtf8(c.spec);
  }
  // 256 parts pass the name rules but exceed the 255-segment bound, so the count check answers -60
  // before any key size check runs.
  std::u16string many;
  for (int i = 0; i < 256; ++i) many += i ? u",Due" : u"Due";
  std::vector<TVdbSpecSegment> segs;
  uint64_t mask = 0;
  EXPECT_EQ(CoderOf(services_).CompileIndexSpec(many, 1, mask, segs), -60);
}

TEST_F(IndexSpecTest, ReadKeyLength) {
  uint64_t mask = 0;
  std::string code;
  ASSERT_EQ(CoderOf(services_).TranslateText(0, 1, u"(Title):20", mask, code), 0);
  // The code starts with "(" (1 byte), the column item (4 bytes: code, table, 16-bit number) and
  // ")" (1 byte), so the ":" sits at offset 6.
  size_t position = 6;  // after "(" field ")"
  int32_t length = 0;
  EXPECT_EQ(SolverOf(services_).ReadKeyLength(position, code, length), 0);
  EXPECT_EQ(length, 20);
  // A successful read moves position past the length item, which here is the end of the code.
  EXPECT_EQ(position, code.size());
  services_.Variables().AddVariable("klen", 0, kVarFloat, 0);
  TVdbVariant v;
  v.SetNumber(12);
  // The code refers to the variable itself, so ReadKeyLength reads its value at call time, 12,
  // rather than a value fixed at translation.
  services_.Variables().Assign(services_.Variables().Find("klen"), kVarFloat, 0, v);
  ASSERT_EQ(CoderOf(services_).TranslateText(0, 1, u"(Title):klen", mask, code), 0);
  position = 6;
  EXPECT_EQ(SolverOf(services_).ReadKeyLength(position, code, length), 0);
  EXPECT_EQ(length, 12);
}

}  // namespace
}  // namespace vdb
