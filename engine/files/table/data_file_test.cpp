/*
 * Runs each case against every file-system kind from AllFsKinds: tables are created through
 * TVdbDataFile, then checked both as raw bytes read back with ReadAll and as the values a fresh
 * opening reports. CreateSimple and AppendRecords each use their own short-lived TVdbDataFile, so
 * a later opening sees only what reached the file. Damage comes from Patch and Resize, from raw
 * writes, or from a fault-injecting file system wrapped around fs. Errors are checked twice: as
 * the negated code OpenTable or a read/write returns, and as the (code, file name) pair the
 * RecordingSink received last.
 */
#include "engine/files/table/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/files/fs/fault_file_system.h"
#include "engine/files/table/file_codes.h"
#include "engine/files/table/test_file_systems.h"
#include "engine/util/byte_order.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)
namespace {

using testing_fs::FsKind;
using testing_fs::Patch;
using testing_fs::ReadAll;
using testing_fs::RecordingSink;
using testing_fs::Resize;
using testing_fs::TestFileSystem;

class DataFileTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // Members initialize in declaration order, so tfs exists before fs borrows its pointer; fs is
  // not owned and lives only as long as tfs.
  DataFileTest() : tfs(GetParam()), fs(tfs.get()) {}

  // A table with one String(50) column "Title" and one Integer "Num".
  void CreateSimple(const std::string& name, int level = 3, int32_t key = 0) {
    TVdbDataFile t(fs, &sink);
    t.SetLevel(level);
    t.SetFileName(name);
    t.SetKey(key);
    ASSERT_EQ(t.AddFieldDef("Title", kFtString, "", "", 0, 50), 0);
    // Level 1 gets a SmallInt rather than an Integer, which is why the layout test expects a
    // 53-byte record at level 1 and a 55-byte record otherwise.
    ASSERT_EQ(t.AddFieldDef("Num", level == 1 ? kFtSmallInt : kFtInteger, "", "", 0, 0), 0);
    ASSERT_EQ(t.CreateTable(), 0);
  }

  // Opens an existing table and appends count rows "row i" / i after the rows already there; the
  // on-disk count is written once, after the loop.
  void AppendRecords(const std::string& name, int count, int32_t key = 0) {
    TVdbDataFile t(fs, &sink);
    t.SetFileName(name);
    t.SetKey(key);
    ASSERT_EQ(t.OpenTable(), 0);
    for (int i = 1; i <= count; ++i) {
      t.BlankRecord(t.record());
      ASSERT_EQ(t.SetString(t.record(), 1, "row " + std::to_string(i)), 0);
      ASSERT_EQ(t.SetInt(t.record(), 2, i), 0);
      // Each row goes to position record_count()+1; the count is raised only in memory here and
      // reaches the file through WriteRecordCount below.
      ASSERT_EQ(t.WriteRecord(t.record(), t.record_count() + 1), 0);
      t.set_record_count(t.record_count() + 1);
    }
    ASSERT_EQ(t.WriteRecordCount(), 0);
  }

  TestFileSystem tfs;
  TnvFileSystem* fs;
  RecordingSink sink;
};

// Expected header positions for one level: start holds the leading bytes compared with the file
// (empty for level 1, so nothing is compared); count_offset holds the record count, then the
// record size (u16) and the field count (i16); index_offset holds the index count; field
// descriptors of descriptor_size bytes begin at descriptor_offset.
struct LevelLayout {
  int level;
  std::vector<uint8_t> start;
  int count_offset;
  int index_offset;
  int descriptor_offset;
  int descriptor_size;
};

TEST_P(DataFileTest, HeaderLayoutPerLevel) {
  const LevelLayout cases[] = {
      {3, {0x64, 0xAA, 0x57, 0xFF, 0x03, 0x00}, 10, 18, 695, 54},
      {2, {0x64, 0xAA, 0x57, 0xFF, 0x02, 0x00}, 6, 14, 691, 46},
      {1, {}, 0, 8, 75, 46},
  };
  for (const LevelLayout& c : cases) {
    SCOPED_TRACE(c.level);
    std::string name = "L" + std::to_string(c.level) + ".dat";
    CreateSimple(name, c.level);
    AppendRecords(name, 3);
    std::vector<uint8_t> b = ReadAll(fs, name);
    ASSERT_GT(b.size(), 300u);
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), b.begin()));
    EXPECT_EQ(GetI32(&b[c.count_offset]), 3);
    // String(50) takes 51 bytes (a length byte plus 50 characters), and Num adds 2 bytes at level
    // 1 or 4 bytes otherwise.
    const int record_size = 51 + (c.level == 1 ? 2 : 4);
    EXPECT_EQ(GetU16(&b[c.count_offset + 4]), record_size);
    EXPECT_EQ(GetI16(&b[c.count_offset + 6]), 2);
    // Count (4) + record size (2) + field count (2) take 8 bytes, so the index count must follow
    // directly.
    EXPECT_EQ(c.count_offset + 8, c.index_offset);
    EXPECT_EQ(GetI16(&b[c.index_offset]), 0);
    const uint8_t* d = &b[c.descriptor_offset];
    EXPECT_EQ(d[0], 1);  // layout column
    EXPECT_EQ(d[1], 1);  // layout row
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 3), d[2]), "Title");
    // Level 3 stores the size and the following value as 16-bit numbers, which moves the type byte
    // to 47; lower levels use single bytes, with the type at 45.
    if (c.level == 3) {
      EXPECT_EQ(GetU16(d + 43), 50);
      EXPECT_EQ(GetU16(d + 45), 40);
      EXPECT_EQ(d[47], kFtString);
    } else {
      EXPECT_EQ(d[43], 50);
      EXPECT_EQ(d[44], 40);
      EXPECT_EQ(d[45], kFtString);
    }
    const uint8_t* d2 = d + c.descriptor_size;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d2 + 3), d2[2]), "Num");
    // Header: descriptors, then the 11-byte password; records follow.
    const int header = c.descriptor_offset + 2 * c.descriptor_size + 11;
    // For level 3: 695 + 2 * 54 + 11 = 814 header bytes, plus 3 * 55 = 979 bytes in all, so no
    // padding may follow a record.
    EXPECT_EQ(b.size(), static_cast<size_t>(header + 3 * record_size));
    EXPECT_EQ(b[header], 5);  // record 1 begins with the length of "row 1"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[header + 1]), 5), "row 1");

    // A fresh opening must derive the same level, header size and count from those bytes and
    // decode record 2 through the column getters.
    TVdbDataFile t(fs, &sink);
    t.SetFileName(name);
    ASSERT_EQ(t.OpenTable(), 0);
    EXPECT_EQ(t.level(), c.level);
    EXPECT_EQ(t.header_size(), header);
    EXPECT_EQ(t.record_count(), 3);
    uint8_t rec[64];
    ASSERT_EQ(t.ReadRecord(rec, 2), 0);
    std::string s;
    int64_t v;
    EXPECT_EQ(t.GetString(rec, 1, s), 0);
    EXPECT_EQ(s, "row 2");
    EXPECT_EQ(t.GetInt(rec, 2, v), 0);
    EXPECT_EQ(v, 2);
  }
}

TEST_P(DataFileTest, DefinitionsSurviveReopen) {
  std::array<uint8_t, kIndicationSize> indication{};
  // Bytes 1..kIndicationSize, all different, so a shifted or reordered copy would not compare
  // equal after reopening.
  for (int i = 0; i < kIndicationSize; ++i) indication[i] = static_cast<uint8_t>(i + 1);
  {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("Def.dat");
    ASSERT_EQ(t.SetLanguage("DE"), 0);
    ASSERT_EQ(t.SetPassword("secret"), 0);
    t.SetIndication(indication);
    ASSERT_EQ(t.AddFieldDef("RecordId", kFtAutoInc, "$Title:50", "", 0, 7), 0);
    ASSERT_EQ(t.AddFieldDef("Title", kFtString, "", "", 0, 50), 0);
    ASSERT_EQ(t.AddFieldDef("Kind", kFtEnum, "", "one,two,three", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Total", kFtFloat, "Price*2", "", kFieldComputed, 4), 0);
    ASSERT_EQ(t.AddFieldDef("Price", kFtFloat, "0.5;99.25", "", kFieldHasRange, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Master", kFtLink, "", "Categories", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Notes", kFtMemo, "", "", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Tags", kFtRelation, "", "Tags", 0, 0), 0);
    ASSERT_EQ(t.AddFieldDef("Wide", kFtWideString, "", "", 0, 10), 0);
    ASSERT_EQ(t.SetIndexNames({"ByTitle", "ByPrice"}), 0);
    ASSERT_EQ(t.CreateTable(), 0);
  }
  std::vector<uint8_t> b = ReadAll(fs, "Def.dat");
  // Password: length unchanged, characters reversed with every bit inverted.
  const int pw = 695 + 9 * 54;
  EXPECT_EQ(b[pw], 6);
  EXPECT_EQ(b[pw + 1], static_cast<uint8_t>(~'t'));
  EXPECT_EQ(b[pw + 6], static_cast<uint8_t>(~'s'));
  // The enumeration list "one,two,three": 3 names of 21 bytes each.
  EXPECT_EQ(b[pw + 11], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[pw + 12]), 3), "one");
  EXPECT_EQ(b[pw + 11 + 21], 3);
  EXPECT_EQ(b[pw + 11 + 42], 5);
  // Each block follows the previous one with no gap: 11 password bytes, then 3 * 21 = 63
  // enumeration bytes, then a 256-byte slot for the one computed field.
  const int comp = pw + 11 + 63;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[comp + 1]), b[comp]), "Price*2");
  const int range = comp + 256;
  EXPECT_EQ(GetF64(&b[range]), 0.5);
  EXPECT_EQ(GetF64(&b[range + 8]), 99.25);
  // The AutoInc block ends the file, because no records were written: field number 1 at +0, the
  // byte 50 at +49 and the counter 7 (AddFieldDef's last argument) at +50, 54 bytes in all.
  const int autoinc = range + 16;
  EXPECT_EQ(b[autoinc], 1);
  EXPECT_EQ(b[autoinc + 49], 50);
  EXPECT_EQ(GetI32(&b[autoinc + 50]), 7);
  EXPECT_EQ(b.size(), static_cast<size_t>(autoinc + 54));

  TVdbDataFile t(fs, &sink);
  t.SetFileName("Def.dat");
  ASSERT_EQ(t.OpenTable(), 0);
  EXPECT_EQ(t.language(), "DE");
  EXPECT_EQ(t.password(), "secret");
  EXPECT_EQ(t.field_count(), 9);
  EXPECT_EQ(t.autoinc_field(), 1);
  EXPECT_EQ(t.counter(), 7);
  EXPECT_EQ(t.indication(), indication);
  EXPECT_TRUE(t.has_memo());
  EXPECT_FALSE(t.has_blob());
  EXPECT_EQ(t.value_list(3), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(t.computations().at(4), "Price*2");
  EXPECT_EQ(t.ranges().at(5), std::make_pair(0.5, 99.25));
  // The Float's last AddFieldDef argument, 4, returns in the low nibble of display_width.
  EXPECT_EQ(t.field(4).display_width & 0x0F, 4);  // the precision
  // Link and Relation columns come back with their target table appended in parentheses.
  EXPECT_EQ(t.field(6).name, "Master(Categories)");
  EXPECT_EQ(t.field(6).storage(), 4);
  EXPECT_EQ(t.field(8).name, "Tags(Tags)");
  EXPECT_EQ(t.field(9).storage(), 22);
  EXPECT_EQ(t.index_names(), (std::vector<std::string>{"ByTitle", "ByPrice"}));
  // 4 + 51 + 1 + 8 + 8 + 4 + 4 + 22 stored, plus the Relation's unused byte.
  EXPECT_EQ(t.record_size(), 103);
  EXPECT_EQ(t.column_count(), 9);
  // 4 + 51 + 1 + 8 + 8 + 4 + 4 = 80: the Relation column takes no room ahead of Wide.
  EXPECT_EQ(t.ColumnOffset(9), 80);
}

TEST_P(DataFileTest, RecordCountLargerThanFileIsRepaired) {
  CreateSimple("T.dat");
  AppendRecords("T.dat", 100);
  TVdbDataFile probe(fs, &sink);
  probe.SetFileName("T.dat");
  ASSERT_EQ(probe.OpenTable(), 0);
  const int64_t header = probe.header_size(), size = probe.record_size();
  probe.CloseTable();
  // The file keeps 90 whole records plus half of the 91st; opening must count only whole records
  // and rewrite the stored count.
  Resize(fs, "T.dat", header + 90 * size + size / 2);

  TVdbDataFile t(fs, &sink);
  t.SetFileName("T.dat");
  ASSERT_EQ(t.OpenTable(), 0);
  EXPECT_EQ(t.record_count(), 90);
  // Offset 10 is the level-3 record count, so the repair is written to disk, not only held in
  // memory.
  EXPECT_EQ(GetI32(&ReadAll(fs, "T.dat")[10]), 90);
}

TEST_P(DataFileTest, DamagedHeadersGiveErrorsWithTheFileName) {
  struct Case {
    const char* what;
    int64_t pos;  // -1: cut the file to `cut` bytes instead
    std::vector<uint8_t> bytes;
    int64_t cut;
    int16_t code;
  };
  // Positions follow the level-3 layout checked above: 4 the level, 6 the language, 14 the record
  // size, 16 the field count, 18 the index count, 695 the first descriptor and 695 + 54 the second
  // one (Num). A code of 0 means the patch must still open.
  const Case cases[] = {
      {"record size 0", 14, {0, 0}, 0, file_codes::kReadError},
      {"field count 1001", 16, {0xE9, 0x03}, 0, file_codes::kReadError},
      {"level 7", 4, {7, 0}, 0, file_codes::kReadError},
      {"language longer than 3", 6, {9}, 0, file_codes::kReadError},
      {"name longer than its room", 695 + 2, {200}, 0, file_codes::kReadError},
      {"field wider than the record", 695 + 43, {0xF0, 0x00}, 0, file_codes::kReadError},
      {"integer narrower than 4 bytes", 695 + 54 + 43, {0x01, 0x00}, 0, file_codes::kReadError},
      {"unknown type", 695 + 54 + 47, {14}, 0, file_codes::kReadError},
      {"index name longer than its slot", 18, {1, 0, 60}, 0, file_codes::kCannotOpenTable},
      {"index count with 16th name", 18, {0x0F, 0x00}, 0, 0},
      {"cut inside the descriptors", -1, {}, 700, file_codes::kReadError},
      {"cut inside the fixed header", -1, {}, 12, file_codes::kReadError},
      {"empty file", -1, {}, 0, file_codes::kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CreateTable refuses an existing file (see CreateRefusesAnExistingFile), so each case starts
    // by deleting the previous one.
    fs->DeleteFile("D.dat");
    CreateSimple("D.dat");
    if (c.pos >= 0)
      Patch(fs, "D.dat", c.pos, c.bytes);
    else
      Resize(fs, "D.dat", c.cut);
    sink.reports.clear();
    TVdbDataFile t(fs, &sink);
    t.SetFileName("D.dat");
    // OpenTable reports failure as the negated file code and 0 on success.
    EXPECT_EQ(t.OpenTable(), -c.code);
    if (c.code != 0) {
      // A failed open must leave the object closed and report the file name with the code, never
      // another name.
      EXPECT_FALSE(t.is_open());
      EXPECT_EQ(sink.last(), std::make_pair(c.code, std::string("D.dat")));
    }
  }
  TVdbDataFile t(fs, &sink);
  t.SetFileName("Missing.dat");
  EXPECT_EQ(t.OpenTable(), -file_codes::kNotFoundOrDenied);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kNotFoundOrDenied, std::string("Missing.dat")));
}

TEST_P(DataFileTest, WrongKeyIsDetectedOnlyWhenThereIsARecord) {
  // Enum columns make a wrongly deciphered record fail the check reliably:
  // each holds a number up to 15 in a byte.
  const int32_t key = 0x5EC12E7;
  {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("K.dat");
    t.SetKey(key);
    ASSERT_EQ(t.AddFieldDef("Title", kFtString, "", "", 0, 8), 0);
    for (const char* e : {"E1", "E2", "E3", "E4"})
      ASSERT_EQ(t.AddFieldDef(e, kFtEnum, "", "a,b,c", 0, 0), 0);
    ASSERT_EQ(t.CreateTable(), 0);
  }
  struct Case {
    int32_t key;
    int16_t result;
  };
  // Without records nothing is there to check.
  for (Case c : {Case{key, 0}, Case{key + 1, 0}, Case{0, 0}}) {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("K.dat");
    t.SetKey(c.key);
    EXPECT_EQ(t.OpenTable(), c.result);
  }
  {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("K.dat");
    t.SetKey(key);
    ASSERT_EQ(t.OpenTable(), 0);
    ASSERT_EQ(t.SetString(t.record(), 1, "row 1"), 0);
    // Column 2 is E1, whose list "a,b,c" makes 2 a valid value.
    ASSERT_EQ(t.SetInt(t.record(), 2, 2), 0);
    ASSERT_EQ(t.WriteRecord(t.record(), 1), 0);
    t.set_record_count(1);
    ASSERT_EQ(t.WriteRecordCount(), 0);
  }
  // With one record present, the same key opens and both other keys are refused as kWrongKey,
  // leaving the object closed.
  for (Case c :
       {Case{key, 0}, Case{key + 1, -file_codes::kWrongKey}, Case{0, -file_codes::kWrongKey}}) {
    SCOPED_TRACE(c.key);
    sink.reports.clear();
    TVdbDataFile t(fs, &sink);
    t.SetFileName("K.dat");
    t.SetKey(c.key);
    EXPECT_EQ(t.OpenTable(), c.result);
    EXPECT_EQ(t.is_open(), c.result == 0);
    if (c.result != 0) {
      EXPECT_EQ(sink.last(), std::make_pair(file_codes::kWrongKey, std::string("K.dat")));
    }
  }
  // The record bytes on disk are not the clear text.
  std::vector<uint8_t> b = ReadAll(fs, "K.dat");
  // 695 + 5 * 54 + 11 + 4 * 3 * 21 = 1228 header bytes; one record is String(8) in 9 bytes plus
  // four 1-byte enums, 13 bytes.
  const int header = 695 + 5 * 54 + 11 + 4 * 3 * 21;
  ASSERT_EQ(b.size(), static_cast<size_t>(header + 13));
  EXPECT_NE(std::string(reinterpret_cast<const char*>(&b[header + 1]), 5), "row 1");
}

TEST_P(DataFileTest, RecordsGoThroughTheCache) {
  CreateSimple("C.dat");
  AppendRecords("C.dat", 2);
  TVdbDataFile t(fs, &sink);
  t.SetFileName("C.dat");
  ASSERT_EQ(t.OpenTable(), 0);
  uint8_t rec[64], again[64];
  ASSERT_EQ(t.ReadRecord(rec, 2), 0);
  // Changed behind the object's back: the cached copy answers.
  Patch(fs, "C.dat", t.header_size() + t.record_size() + 1, {'X'});
  ASSERT_EQ(t.ReadRecord(again, 2), 0);
  // Index 1 is the first character after the length byte, still the 'r' of "row 2" from the cached
  // copy.
  EXPECT_EQ(again[1], 'r');
  t.DropCache();
  ASSERT_EQ(t.ReadRecord(again, 2), 0);
  EXPECT_EQ(again[1], 'X');
  // Record 0 is refused with kReadError; record 9 lies past the end of the file, so the lower
  // layer's kLowReadFailed comes back. The last report to the sink is kReadError with the file
  // name.
  EXPECT_EQ(t.ReadRecord(rec, 0), -file_codes::kReadError);
  EXPECT_EQ(t.ReadRecord(rec, 9), -kLowReadFailed);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kReadError, std::string("C.dat")));

  t.set_record_count(1);
  // Truncation cuts the file to header plus one record, and record 2, read and cached earlier, is
  // no longer served.
  ASSERT_EQ(t.TruncateToRecordCount(), 0);
  EXPECT_EQ(ReadAll(fs, "C.dat").size(), static_cast<size_t>(t.header_size() + t.record_size()));
  EXPECT_EQ(t.ReadRecord(rec, 2), -kLowReadFailed);
}

TEST_P(DataFileTest, SecondOpeningSharesTheFile) {
  CreateSimple("S.dat");
  AppendRecords("S.dat", 1);
  TVdbDataFile base(fs, &sink);
  base.SetFileName("S.dat");
  ASSERT_EQ(base.OpenTable(), 0);
  {
    TVdbDataFile second(fs, &sink);
    // The second object takes its definitions and file from base without opening the file itself.
    ASSERT_EQ(second.OpenShared(base), 0);
    EXPECT_EQ(second.FindColumn("Title"), 1);
    ASSERT_EQ(second.SetString(second.record(), 1, "shared"), 0);
    ASSERT_EQ(second.WriteRecord(second.record(), 2), 0);
  }
  // The second opening's end leaves the base's file open.
  EXPECT_TRUE(base.is_open());
  uint8_t rec[64];
  ASSERT_EQ(base.ReadRecord(rec, 2), 0);
  std::string s;
  EXPECT_EQ(base.GetString(rec, 1, s), 0);
  EXPECT_EQ(s, "shared");
}

TEST_P(DataFileTest, AFailedWriteRefusesFurtherWritesUntilReopened) {
  CreateSimple("W.dat");
  AppendRecords("W.dat", 1);
  TVdbFaultFileSystem faulty(fs);
  TVdbDataFile t(&faulty, &sink);
  t.SetFileName("W.dat");
  ASSERT_EQ(t.OpenTable(), 0);
  ASSERT_EQ(t.ReadRecord(t.record(), 1), 0);
  // Makes a write on the wrapped file system fail, so the next WriteRecord fails in the lower
  // layer.
  faulty.FailAt(FsOp::kWrite, 1);
  EXPECT_EQ(t.WriteRecord(t.record(), 2), -kLowWriteFailed);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kWriteError, std::string("W.dat")));
  faulty.ClearFaults();
  // After one failed write the object refuses every write itself with kWriteError, even once the
  // faults are cleared; the zero write count shows none of these refusals reached the file system.
  EXPECT_EQ(t.WriteRecord(t.record(), 2), -file_codes::kWriteError);
  EXPECT_EQ(t.WriteRecordCount(), -file_codes::kWriteError);
  EXPECT_EQ(t.WriteIndexList(), -file_codes::kWriteError);
  EXPECT_EQ(faulty.Calls(FsOp::kWrite), 0u);
  // Reading goes on; reopening clears the refusal.
  EXPECT_EQ(t.ReadRecord(t.record(), 1), 0);
  // OpenTable again on the same object lifts the refusal.
  ASSERT_EQ(t.OpenTable(), 0);
  EXPECT_EQ(t.WriteRecord(t.record(), 2), 0);
}

TEST_P(DataFileTest, AnAutoIncValueWhoseCounterWasNotWrittenIsNotHandedOut) {
  {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("A.dat");
    ASSERT_EQ(t.AddFieldDef("Id", kFtAutoInc, "$1", "", 0, 1), 0);
    ASSERT_EQ(t.AddFieldDef("S", kFtString, "", "", 0, 12), 0);
    ASSERT_EQ(t.CreateTable(), 0);
  }
  // Blanks the record, assigns the next AutoInc value, and reads column 1 back even when
  // assignment failed, so the caller sees what was left there.
  auto assign = [](TVdbDataFile& f, int64_t& id) {
    f.BlankRecord(f.record());
    const int16_t r = f.AssignAutoInc();
    f.GetInt(f.record(), 1, id);
    return r;
  };
  TVdbDataFile other(fs, &sink);
  other.SetFileName("A.dat");
  ASSERT_EQ(other.OpenTable(), 0);
  int64_t first = 0;
  ASSERT_EQ(assign(other, first), 0);

  // A user whose counter write is refused (here: a read-only opening).
  TVdbDataFile t(fs, &sink);
  t.SetFileName("A.dat");
  // A read-only opening cannot write the counter, so its assignment must fail.
  t.SetOpenMode(fmOpenRead | fmShareDenyNone);
  ASSERT_EQ(t.OpenTable(), 0);
  int64_t failed = -1;
  EXPECT_LT(assign(t, failed), 0);
  // The value the file's counter does not cover goes to nobody.
  EXPECT_EQ(failed, 0);
  int64_t next = 0;
  ASSERT_EQ(assign(other, next), 0);
  // The writable opening gets first + 1, so the failed attempt neither used up nor duplicated a
  // value.
  EXPECT_EQ(next, first + 1);
}

// Random damage to the header or to record 1 must end in an error or in a
// table whose every column reads without touching memory outside it.
TEST_P(DataFileTest, RandomDamageNeverReadsOutsideTheRecord) {
  {
    TVdbDataFile t(fs, &sink);
    t.SetFileName("Z.dat");
    ASSERT_EQ(t.AddFieldDef("Id", kFtAutoInc, "$1", "", 0, 1), 0);
    ASSERT_EQ(t.AddFieldDef("S", kFtString, "", "", 0, 12), 0);
    ASSERT_EQ(t.AddFieldDef("W", kFtWideString, "", "", 0, 4), 0);
    ASSERT_EQ(t.AddFieldDef("E", kFtEnum, "", "a,b", kFieldComputed, 0), 0);
    ASSERT_EQ(t.AddFieldDef("F", kFtFloat, "0;9", "", kFieldHasRange | kFieldNullable, 0), 0);
    ASSERT_EQ(t.AddFieldDef("G", kFtGuid, "", "", kFieldNullable, 0), 0);
    ASSERT_EQ(t.AddFieldDef("L", kFtLink, "", "M", 0, 0), 0);
    ASSERT_EQ(t.CreateTable(), 0);
    for (int n = 1; n <= 3; ++n) {
      t.BlankRecord(t.record());
      ASSERT_EQ(t.AssignAutoInc(), 0);
      ASSERT_EQ(t.SetString(t.record(), 2, "value"), 0);
      ASSERT_EQ(t.WriteRecord(t.record(), n), 0);
    }
    t.set_record_count(3);
    ASSERT_EQ(t.WriteRecordCount(), 0);
  }
  const std::vector<uint8_t> good = ReadAll(fs, "Z.dat");
  // A fixed seed makes every run damage the same bytes, so a failure can be reproduced.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bad = good;
    // Three random positions anywhere in the file get random bytes, which may hit the header, the
    // definitions or a record.
    for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    fs->DeleteFile("Z.dat");
    // The damaged bytes are written through the raw file system, so no repair by TVdbDataFile
    // happens before OpenTable.
    int32_t h = fs->FileCreate("Z.dat");
    ASSERT_GE(h, 0);
    fs->FileWrite(h, bad.data(), static_cast<int32_t>(bad.size()), 0);
    fs->FileClose(h);
    TVdbDataFile t(fs, &sink);
    t.SetFileName("Z.dat");
    // Refusing to open is an allowed outcome; only a table that opens has to be read through.
    if (t.OpenTable() < 0) continue;
    // The buffer is exactly record_size bytes, so any getter reading outside its column would run
    // past the vector.
    std::vector<uint8_t> rec(t.record_size());
    for (int n = 1; n <= t.record_count(); ++n) {
      if (t.ReadRecord(rec.data(), n) < 0) continue;
      // Every getter is called on every column whatever its type; mismatch and read errors are
      // expected and ignored, since only reads out of bounds count as failures.
      for (int c = 1; c <= t.column_count(); ++c) {
        int64_t i;
        double d;
        std::string s;
        std::u16string w;
        int32_t p, ms;
        TVdbGuid g;
        t.GetInt(rec.data(), c, i);
        t.GetFloat(rec.data(), c, d);
        t.GetString(rec.data(), c, s);
        t.GetWideString(rec.data(), c, w);
        t.GetDateTime(rec.data(), c, p, ms);
        t.GetGuid(rec.data(), c, g);
        t.IsNull(rec.data(), c);
      }
    }
  }
}

TEST_P(DataFileTest, CreateRefusesAnExistingFile) {
  CreateSimple("E.dat");
  TVdbDataFile t(fs, &sink);
  t.SetFileName("E.dat");
  ASSERT_EQ(t.AddFieldDef("A", kFtInteger, "", "", 0, 0), 0);
  EXPECT_EQ(t.CreateTable(), -file_codes::kTableExists);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kTableExists, std::string("E.dat")));
  TVdbDataFile empty(fs, &sink);
  empty.SetFileName("N.dat");
  // A table with no field definitions is refused as kInvalidStructure, and no file is left behind.
  EXPECT_EQ(empty.CreateTable(), -file_codes::kInvalidStructure);
  EXPECT_FALSE(fs->FileExists("N.dat"));
}

// One instance of every test per file-system kind, named by FsKindName.
INSTANTIATE_TEST_SUITE_P(FileSystems, DataFileTest, ::testing::ValuesIn(testing_fs::AllFsKinds()),
                         testing_fs::FsKindName);

}  // namespace
}  // namespace vdb
