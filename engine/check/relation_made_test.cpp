// Databases made by the relation itself -- appends, updates and deletes with
// memos and both of its system indexes -- check clean, in a directory and in
// a container.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/check/database_check.h"
#include "engine/table/record_test_util.h"

namespace vdb {
namespace {

using rectest::Append;
using rectest::FsKind;
using rectest::World;

// Each case runs once on a directory database and once on a container file.
class RelationMadeDatabase : public ::testing::TestWithParam<FsKind> {};

TEST_P(RelationMadeDatabase, ChecksClean) {
  TestDir dir;
  {
    // The inner block ends the World before CheckDatabase runs, so the check reads the files only
    // after the relation is done with them.
    World world(GetParam(), dir.path());
    world.Create("Tasks");
    TVdbRelation* r = world.Open("Tasks");
    ASSERT_NE(r, nullptr) << world.services().LastMessage();
    for (int i = 1; i <= 300; ++i) {
      r->DataFile->BlankRecord(r->DataFile->record());
      r->AssignAutoInc();
      r->DataFile->SetString(r->DataFile->record(), 2, "task " + std::to_string(i % 37));
      r->DataFile->SetInt(r->DataFile->record(), 3, i % 5);
      // Every fourth record gets no memo, so the memo file holds a mix of sizes.
      if (i % 4 != 0) {
        ASSERT_EQ(r->WriteMemo(4, std::string(static_cast<size_t>(i * 3), 'n')), 0);
      }
      ASSERT_EQ(r->AppendRecord(true, 0), 0) << world.services().LastMessage();
    }
    // Updates records 10, 20, and so on up to 200, which is 20 updates each with a 600-byte memo.
    for (int32_t n = 10; n <= 200; n += 10) {
      r->DataFile->set_current_record(n);
      ASSERT_EQ(r->ReadCurrent(), 0);
      std::vector<uint8_t> old(r->DataFile->record(),
                               r->DataFile->record() + r->DataFile->record_size());
      r->DataFile->SetString(r->DataFile->record(), 2, "changed " + std::to_string(n));
      ASSERT_EQ(r->WriteMemo(4, std::string(600, 'c')), 0);
      bool key_changed = false;
      ASSERT_EQ(r->UpdateRecord(old.data(), key_changed, 0, true, true, false), 0)
          << world.services().LastMessage();
    }
    // Deletes records 5, 20, 35, 50, 65, 80 and 95, which is seven records.
    for (int32_t n = 5; n <= 100; n += 15) {
      r->DataFile->set_current_record(n);
      ASSERT_EQ(r->ReadCurrent(), 0);
      bool no_next = false;
      ASSERT_EQ(r->DeleteRecord(true, true, no_next, 0), 0) << world.services().LastMessage();
    }
    ASSERT_EQ(Append(*r, "last"), 0);
  }
  // A container database is checked through its file, a directory database through the directory.
  const std::string path = GetParam() == FsKind::kContainer ? dir / "ToDo.vdbd" : dir.path();
  TVdbCheckReport report;
  std::ostringstream lines;
  const int status = CheckDatabase(path, report);
  for (const std::string& line : report.Lines()) lines << line << "\n";
  EXPECT_EQ(status, TVdbCheckReport::kClean) << lines.str();
  // 300 appends plus one more, less 7 deletes, leave 294 records, each with one key in the ".id"
  // index.
  EXPECT_NE(lines.str().find(".id: 294 keys"), std::string::npos) << lines.str();
  EXPECT_NE(lines.str().find(".mmo: "), std::string::npos) << lines.str();
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationMadeDatabase,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

}  // namespace
}  // namespace vdb
