// AutoInc counter, index list, column lookup and the rules for new fields.
#include <gtest/gtest.h>

#include "engine/util/byte_order.h"
#include "engine/files/table/column_names.h"
#include "engine/files/table/data_file.h"
#include "engine/files/table/file_codes.h"
#include "engine/files/table/test_file_systems.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)
namespace {

using testing_fs::FsKind;
using testing_fs::ReadAll;
using testing_fs::RecordingSink;
using testing_fs::TestFileSystem;

class TableStructureTest : public ::testing::TestWithParam<FsKind> {
 protected:
  TableStructureTest() : tfs(GetParam()), fs(tfs.get()) {}

  std::unique_ptr<TVdbDataFile> Open(const std::string& name) {
    auto t = std::make_unique<TVdbDataFile>(fs, &sink);
    t->SetFileName(name);
    EXPECT_EQ(t->OpenTable(), 0);
    return t;
  }

  TestFileSystem tfs;
  TnvFileSystem* fs;
  RecordingSink sink;
};

// Creates A.dat with a 20-byte String and an AutoInc whose counter starts at 1, then watches both
// the in-memory counter and the copy in the file, which sits in the last four bytes of the header.
TEST_P(TableStructureTest, AutoIncCounter) {
  {
    TVdbDataFile c(fs, &sink);
    c.SetFileName("A.dat");
    ASSERT_EQ(c.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(c.AddFieldDef("RecordId", kFtAutoInc, "$Title:20", "", 0, 1), 0);
    ASSERT_EQ(c.CreateTable(), 0);
  }
  auto t = Open("A.dat");
  // Rereads the whole file on each call, so the value returned is what AssignAutoInc, UndoAutoInc
  // and RaiseCounter have actually written to disk, not what `t` holds in memory.
  auto file_counter = [&] {
    std::vector<uint8_t> b = ReadAll(fs, "A.dat");
    return GetI32(&b[t->header_size() - 4]);
  };
  ASSERT_EQ(t->counter(), 1);
  int64_t v;
  // Fresh records take the counter, which moves on.
  for (int expect = 1; expect <= 2; ++expect) {
    t->BlankRecord(t->record());
    ASSERT_EQ(t->AssignAutoInc(), 0);
    ASSERT_EQ(t->GetInt(t->record(), 2, v), 0);
    EXPECT_EQ(v, expect);
  }
  // Two assignments handed out 1 and 2, and each one wrote the moved counter straight away, so the
  // file already says 3 with no explicit WriteCounter.
  EXPECT_EQ(file_counter(), 3);
  // A value set by hand above the counter is kept and the counter passes it.
  t->BlankRecord(t->record());
  ASSERT_EQ(t->SetInt(t->record(), 2, 40), 0);
  ASSERT_EQ(t->AssignAutoInc(), 0);
  ASSERT_EQ(t->GetInt(t->record(), 2, v), 0);
  EXPECT_EQ(v, 40);
  // 40 is above the counter of 3, so it stays in the record and the counter becomes 40 + 1.
  EXPECT_EQ(file_counter(), 41);
  // Undo gives the last value back while nobody else moved the counter.
  ASSERT_EQ(t->UndoAutoInc(), 0);
  EXPECT_EQ(file_counter(), 40);
  EXPECT_EQ(t->counter(), 40);
  {
    // A second opening reads the counter 40 from the file, assigns it and stores 41; its scope
    // ends here, so it closes before `t` continues.
    auto other = Open("A.dat");
    ASSERT_EQ(other->AssignAutoInc(), 0);  // takes 40, counter 41
  }
  // Sets `t` back to 40 as though it still held the latest value, but the file now says 41, so the
  // undo leaves the file alone.
  t->set_counter(40);
  ASSERT_EQ(t->UndoAutoInc(), 0);  // the file says 41: nothing changes
  EXPECT_EQ(file_counter(), 41);
  // RaiseCounter follows values written directly.
  ASSERT_EQ(t->SetInt(t->record(), 2, 99), 0);
  // 99 + 1 = 100; the later 50 is below 100, so the counter does not move.
  ASSERT_EQ(t->RaiseCounter(), 0);
  EXPECT_EQ(file_counter(), 100);
  ASSERT_EQ(t->SetInt(t->record(), 2, 50), 0);
  ASSERT_EQ(t->RaiseCounter(), 0);
  EXPECT_EQ(file_counter(), 100);
  // The largest value cannot be followed by another one.
  ASSERT_EQ(t->SetInt(t->record(), 2, INT32_MAX), 0);
  // INT32_MAX + 1 would overflow, so the assignment fails with a negative code and the file keeps
  // 100.
  EXPECT_EQ(t->AssignAutoInc(), -file_codes::kRangeOverflow);
  EXPECT_EQ(file_counter(), 100);
}

// With a negative start, the AutoInc takes no bytes: the record is only the 5-byte String plus one
// byte (6), and only the String is a column, yet the header still has two 54-byte level-3
// descriptors.
TEST_P(TableStructureTest, NegativeCounterStartStoresNoAutoIncField) {
  TVdbDataFile c(fs, &sink);
  c.SetFileName("N.dat");
  ASSERT_EQ(c.AddFieldDef("Id", kFtAutoInc, "$1", "", 0, -1), 0);
  ASSERT_EQ(c.AddFieldDef("Title", kFtString, "", "", 0, 5), 0);
  ASSERT_EQ(c.CreateTable(), 0);
  c.CloseTable();
  auto t = Open("N.dat");
  EXPECT_FALSE(t->has_autoinc());
  EXPECT_EQ(t->record_size(), 6);
  EXPECT_EQ(t->column_count(), 1);
  EXPECT_EQ(t->header_size(), 695 + 2 * 54 + 11);
}

// Writes seven names, one with the ANSI byte 0xC4, at levels 1 and 3, then checks the raw bytes
// and reads them back.
TEST_P(TableStructureTest, IndexListPerLevel) {
  const std::vector<std::string> seven = {"I1", "I2", "I3", "I4", "I5", "\xC4nderung", "I7"};
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    const std::string name = "X" + std::to_string(level) + ".dat";
    {
      TVdbDataFile c(fs, &sink);
      c.SetLevel(level);
      c.SetFileName(name);
      ASSERT_EQ(c.AddFieldDef("A", kFtSmallInt, "", "", 0, 0), 0);
      ASSERT_EQ(c.CreateTable(), 0);
      ASSERT_EQ(c.SetIndexNames(seven), 0);
      ASSERT_EQ(c.WriteIndexList(), 0);
    }
    std::vector<uint8_t> b = ReadAll(fs, name);
    // The list starts 8 bytes after the record count, so the count sits at 0 at level 1 and at 10
    // at level 3. The list opens with a 16-bit name count, then length-prefixed name slots.
    const int list = level == 1 ? 8 : 18;
    EXPECT_EQ(GetI16(&b[list]), 7);
    // The length byte of "I1" is 2.
    EXPECT_EQ(b[list + 2], 2);
    std::string cin = "X" + std::to_string(level) + ".cin";
    if (level == 1) {
      // Names 6 and 7 live in the companion, OEM: "Ä" is 0x8E.
      std::vector<uint8_t> c = ReadAll(fs, cin);
      // Level-1 slots are 13 bytes (a length byte and 12 characters), so the main list holds 2 + 5
      // * 13 = 67 bytes. The companion's 130 bytes are 10 slots: c[0] is the length of the sixth
      // name (8) and c[13] the length of "I7".
      ASSERT_EQ(c.size(), 130u);
      EXPECT_EQ(c[0], 8);
      EXPECT_EQ(c[1], 0x8E);
      EXPECT_EQ(c[13], 2);
    } else {
      EXPECT_FALSE(fs->FileExists(cin));
      // Level-3 slots are 45 bytes (2 + 15 * 45 = 677), so the sixth name's length byte lies five
      // slots past the first.
      EXPECT_EQ(b[list + 2 + 5 * 45], 8);
    }
    auto t = Open(name);
    EXPECT_EQ(t->index_names(), seven);
  }
  // A level-1 list that needs its companion fails to open without it.
  fs->DeleteFile("X1.cin");
  TVdbDataFile t(fs, &sink);
  t.SetFileName("X1.dat");
  EXPECT_EQ(t.OpenTable(), -file_codes::kCannotOpenTable);

  TVdbDataFile c(fs, &sink);
  c.SetLevel(1);
  // 13 characters do not fit a level-1 slot; 16 names exceed kMaxTableIndexes (15).
  EXPECT_EQ(c.SetIndexNames({"ThirteenChars"}), -file_codes::kInvalidFileName);
  EXPECT_EQ(c.SetIndexNames(std::vector<std::string>(16, "I")), -file_codes::kTooManyIndexes);
}

// Lookups ignore letter case, trailing underscores and a parenthesised suffix, and treat spaces as
// underscores. 0xF6/0xD6 are the ANSI lower- and upper-case forms of the same letter.
TEST_P(TableStructureTest, FindColumnThroughTheNameHash) {
  {
    TVdbDataFile c(fs, &sink);
    c.SetFileName("F.dat");
    ASSERT_EQ(c.AddFieldDef("Title", kFtString, "", "", 0, 10), 0);
    ASSERT_EQ(c.AddFieldDef("Due Date", kFtDate, "", "", 0, 0), 0);
    ASSERT_EQ(c.AddFieldDef("Gr\xF6\xDF"
                            "e",
                            kFtInteger, "", "", 0, 0),
              0);
    // A Link stores its name as "Cat(Categories)", which is why both "Cat" and the full form find
    // column 4.
    ASSERT_EQ(c.AddFieldDef("Cat", kFtLink, "", "Categories", 0, 0), 0);
    ASSERT_EQ(c.AddFieldDef("e-mail@x.y", kFtString, "", "", 0, 5), 0);
    // This AutoInc has a negative start, so it is not stored and not a column; looking it up by
    // name gives 0.
    ASSERT_EQ(c.AddFieldDef("Hidden", kFtAutoInc, "$1", "", 0, -1), 0);
    ASSERT_EQ(c.CreateTable(), 0);
  }
  auto t = Open("F.dat");
  struct Case {
    const char* name;
    int column;
  };
  const Case cases[] = {
      {"Title", 1},
      {"TITLE", 1},
      {"title_", 1},
      {"Title(x)", 1},
      {"Due Date", 2},
      {"due_date", 2},
      {"Due_Date__", 2},
      {"GR\xD6\xDF"
       "E",
       3},
      {"Cat", 4},
      {"Cat(Categories)", 4},
      {"e-mail@x.y", 5},
      {"Hidden", 0},
      {"Missing", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(t->FindColumn(c.name), c.column) << c.name;
  EXPECT_EQ(NormalizeColumnName("Due Date (old)"), "Due_Date");
  // ('A' + 'B') % 128 = 131 % 128 = 3.
  EXPECT_EQ(ColumnBucket(ColumnKey("AB")), ('A' + 'B') % 128);
}

// At level 2, Integer and nullable flags survive a round trip. The record sizes show a nullable
// Integer and a nullable Char each taking one more byte, and each String taking its size plus one.
TEST_P(TableStructureTest, OlderLevelsKeepTypesAndNarrowWideStrings) {
  {
    TVdbDataFile c(fs, &sink);
    c.SetLevel(2);
    c.SetFileName("O.dat");
    ASSERT_EQ(c.AddFieldDef("I", kFtInteger, "", "", 0, 0), 0);
    ASSERT_EQ(c.AddFieldDef("NI", kFtInteger, "", "", kFieldNullable, 0), 0);
    ASSERT_EQ(c.AddFieldDef("C", kFtChar, "", "", kFieldNullable, 0), 0);
    ASSERT_EQ(c.AddFieldDef(std::string(40, 'n'), kFtString, "", "", 0, 40), 0);
    ASSERT_EQ(c.AddFieldDef("S", kFtString, "", "", 0, 60), 0);
    ASSERT_EQ(c.CreateTable(), 0);
  }
  auto t = Open("O.dat");
  const uint8_t types[] = {kFtInteger, kFtInteger, kFtChar, kFtString, kFtString};
  for (int f = 1; f <= 5; ++f) EXPECT_EQ(t->field(f).type, types[f - 1]) << f;
  EXPECT_TRUE(t->field(2).nullable());
  EXPECT_EQ(t->record_size(), 4 + 5 + 2 + 41 + 61);
  // A String shown as wide as it is narrows to fit 77 columns with its name;
  // one shown narrower than its size keeps its width.
  EXPECT_EQ(t->field(4).display_width, 77 - 1 - 40);
  EXPECT_EQ(t->field(5).display_width, 40);
}

// Each case builds a fresh object. A rejected field returns the negated code and is not added, so
// field_count stays 0; an accepted one gives 1.
TEST_P(TableStructureTest, FieldDefinitionRules) {
  struct Case {
    const char* what;
    int level;
    int type;
    int size;
    const char* param;
    uint8_t flags;
    int16_t code;
  };
  const Case cases[] = {
      {"type 22", 3, 22, 0, "", 0, file_codes::kUnknownFieldType},
      {"type -1", 3, -1, 0, "", 0, file_codes::kUnknownFieldType},
      {"type 14", 3, 14, 0, "", 0, file_codes::kUnknownFieldType},
      {"string of size 0", 3, kFtString, 0, "", 0, file_codes::kZeroFieldSize},
      {"string of size 256", 3, kFtString, 256, "", 0, file_codes::kInvalidStructure},
      {"wide string of size 256", 3, kFtWideString, 256, "", 0, file_codes::kInvalidStructure},
      {"integer in level 1", 1, kFtInteger, 0, "", 0, file_codes::kInvalidStructure},
      {"guid in level 2", 2, kFtGuid, 0, "", 0, file_codes::kInvalidStructure},
      {"autoinc without indication", 3, kFtAutoInc, 0, "", 0, file_codes::kNoIndication},
      {"range without ';'", 3, kFtFloat, 0, "1 2", kFieldHasRange, file_codes::kInvalidRange},
      {"range with text", 3, kFtFloat, 0, "a;2", kFieldHasRange, file_codes::kInvalidRange},
      {"range", 3, kFtFloat, 0, "-1.5; 2e3", kFieldHasRange, 0},
      {"string of size 255", 3, kFtString, 255, "", 0, 0},
      {"integer in level 2", 2, kFtInteger, 0, "", kFieldNullable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVdbDataFile t(fs, &sink);
    t.SetLevel(c.level);
    t.SetFileName("R.dat");
    EXPECT_EQ(t.AddFieldDef("F", c.type, c.param, "", c.flags, c.size), -c.code);
    EXPECT_EQ(t.field_count(), c.code == 0 ? 1 : 0);
  }

  TVdbDataFile t(fs, &sink);
  t.SetFileName("R.dat");
  ASSERT_EQ(t.AddFieldDef("Id", kFtAutoInc, "$1", "", 0, 1), 0);
  EXPECT_EQ(t.AddFieldDef("Id2", kFtAutoInc, "$1", "", 0, 1), -file_codes::kSecondAutoInc);
  // Names are compared without regard to case, so "id" collides with "Id".
  EXPECT_EQ(t.AddFieldDef("id", kFtInteger, "", "", 0, 0), -file_codes::kInvalidStructure);
  // Nine Links are accepted; the tenth fails. Field 1 is Id, so field 2 is the first Link.
  for (int i = 1; i <= 9; ++i)
    ASSERT_EQ(t.AddFieldDef("L", kFtLink, "", "T" + std::to_string(i), 0, 0), 0);
  EXPECT_EQ(t.AddFieldDef("L", kFtLink, "", "T10", 0, 0), -file_codes::kTooManyLinks);
  // Link is never nullable; the name carries the target.
  EXPECT_EQ(t.field(2).name, "L(T1)");
  EXPECT_EQ(t.field(2).flags & kFieldNullable, 0);
  // Records stop below 32768 bytes.
  for (int i = 0; i < 127; ++i)
    ASSERT_EQ(t.AddFieldDef("S" + std::to_string(i), kFtString, "", "", 0, 255), 0);
  // 128 Strings of 255 would need 128 * 256 = 32768 bytes on their own, one more than
  // kMaxRecordSize. The failure reports the file name to the sink.
  EXPECT_EQ(t.AddFieldDef("Last", kFtString, "", "", 0, 255), -file_codes::kTooManyColumns);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kTooManyColumns, std::string("R.dat")));
  // 1000 fields at most.
  TVdbDataFile many(fs, &sink);
  for (int i = 0; i < kMaxTableFields; ++i)
    ASSERT_EQ(many.AddFieldDef("B" + std::to_string(i), kFtByte, "", "", 0, 0), 0);
  EXPECT_EQ(many.AddFieldDef("One more", kFtByte, "", "", 0, 0), -file_codes::kTooManyColumns);
  // Enum lists keep 15 names of 20 characters.
  TVdbDataFile e(fs, &sink);
  std::string list;
  for (int i = 0; i < 17; ++i) list += (i ? "," : "") + std::string(25, static_cast<char>('a' + i));
  // Seventeen names of 25 letters are given. Only the first 15 are kept, each cut to 20
  // characters, so the last one is made of 'a' + 14 = 'o'.
  ASSERT_EQ(e.AddFieldDef("E", kFtEnum, "", list, 0, 0), 0);
  EXPECT_EQ(e.value_list(1).size(), 15u);
  EXPECT_EQ(e.value_list(1)[14], std::string(20, 'o'));
  EXPECT_EQ(e.field(1).display_width, 0xFF);
}

// Every test runs once per file-system kind, and each run is named by FsKindName.
INSTANTIATE_TEST_SUITE_P(FileSystems, TableStructureTest,
                         ::testing::ValuesIn(testing_fs::AllFsKinds()), testing_fs::FsKindName);

}  // namespace
}  // namespace vdb
