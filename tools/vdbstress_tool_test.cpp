// vdbstress end to end: the built tool's runs -- several processes at once,
// and processes killed again and again -- leave a database that its verify
// finds whole, in a container and in a directory; and verify finds a record
// that is lost, one that is there twice and damage to an index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/check/check_test_db.h"
#include "tools/todo_table.h"
#include "tools/tool_run.h"

namespace vdb::check_test {
namespace {

using tool_test::ToolRun;

ToolRun RunTool(const TestDir& scratch, const std::vector<std::string>& args) {
  return tool_test::RunTool(VDBSTRESS_BINARY, scratch.path(), args, true);
}

class VdbstressTool : public ::testing::TestWithParam<Kind> {
 protected:
  std::vector<std::string> With(std::vector<std::string> args) const {
    if (GetParam() == Kind::kDirectory) args.push_back("--dir");
    return args;
  }
  TestDir scratch_;
  std::string db_ = scratch_ / "db";
};

TEST_P(VdbstressTool, ConcurrentProcessesLoseAndDuplicateNothing) {
  const ToolRun run = RunTool(scratch_, With({db_, "--procs", "3", "--ops", "150", "--seed", "7"}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("lost: 0, duplicated: 0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("vdbcheck: clean"), std::string::npos) << run.out;

  // The same seed again would repeat its records' tokens: refused.
  EXPECT_EQ(RunTool(scratch_, With({db_, "--procs", "1", "--ops", "5", "--seed", "7"})).status, 2);
  // A second run adds to the first; verify alone reads the logs of both.
  EXPECT_EQ(RunTool(scratch_, With({db_, "--procs", "2", "--ops", "60", "--seed", "8"})).status, 0);
  const ToolRun verify = RunTool(scratch_, With({db_, "--verify"}));
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("logs: 5,"), std::string::npos) << verify.out;
}

// Kills inside a container leave every change that was done; a directory
// has no atomic updates, so only the container is killed.
TEST(VdbstressCrash, KilledProcessesLeaveEveryDoneChange) {
  TestDir scratch;
  const std::string db = scratch / "db";
  const ToolRun run = RunTool(scratch, {db, "--crash", "12", "--procs", "2", "--seed", "3"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("12 rounds, 24 processes killed"), std::string::npos) << run.out;
  EXPECT_EQ(RunTool(scratch, {db, "--verify"}).status, 0);
}

// What verify must find, each made by hand in a database a clean run left:
// a logged record deleted behind the logs' back, a record appended twice,
// and a damaged index.
TEST(VdbstressVerify, FindsLossDuplicatesAndDamage) {
  enum class Harm { kDeleteOne, kCopyOne, kBreakIndex };
  struct Case {
    Harm harm;
    const char* finding;
  };
  for (const Case& c : {Case{Harm::kDeleteOne, "lost: 1,"}, Case{Harm::kCopyOne, "duplicated: 1,"},
                        Case{Harm::kBreakIndex, "vdbcheck: damaged"}}) {
    TestDir scratch;
    const std::string db = scratch / "db";
    ASSERT_EQ(RunTool(scratch, {db, "--procs", "1", "--ops", "40", "--seed", "1", "--dir"}).status,
              0);
    {
      todo::DatabaseOptions options;
      options.container = false;
      todo::Database d(db, options);
      TVdbRelation* r = d.Open(todo::kTaskTable);
      ASSERT_NE(r, nullptr) << d.LastMessage();
      ASSERT_GT(r->GetRecordCount(), 2);
      ASSERT_EQ(r->LockTableWrite(), 0);
      r->DataFile->set_current_record(2);
      ASSERT_EQ(r->ReadCurrent(), 0);
      if (c.harm == Harm::kDeleteOne) {
        bool no_next = false;
        ASSERT_EQ(r->DeleteRecord(true, true, no_next, 0), 0);
      } else if (c.harm == Harm::kCopyOne) {
        // The same content under a fresh RecordId, its note a copy.
        std::string note;
        ASSERT_EQ(r->ReadMemo(todo::kNote, note), 0);
        uint8_t* rec = r->DataFile->record();
        const int at = r->FieldOffset(todo::kNote);
        std::fill(rec + at, rec + at + r->DataFile->field(todo::kNote).storage(), uint8_t{0});
        ASSERT_EQ(r->WriteMemo(todo::kNote, note), 0);
        r->AssignAutoInc();
        ASSERT_EQ(r->AppendRecord(true, 0), 0);
      } else {
        // Record 2's key leaves the Title index.
        std::vector<uint8_t> key(kKeyBufferSize, 0);
        ASSERT_TRUE(r->BuildKey(1, r->DataFile->record(), key.data(), 2));
        ASSERT_EQ(r->Indexes[1]->File->DeleteKey(key.data()), 0);
        r->FlushChanges(true);
      }
      r->UnlockTableWrite();
    }
    const ToolRun verify = RunTool(scratch, {db, "--verify", "--dir"});
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_NE(verify.out.find(c.finding), std::string::npos) << verify.out;
  }
}

TEST(VdbstressUsage, WrongCommandLinesAndMissingDatabasesAreStatusTwo) {
  TestDir scratch;
  const std::string db = scratch / "db";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--verify"},
                                             {db},
                                             {db, "--procs", "0", "--ops", "5"},
                                             {db, "--ops", "5x"},
                                             {db, "--verify", "--ops", "5"},
                                             {db, "--ops", "5", "--frobnicate"},
                                             {db, "--verify"}}) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(RunTool(scratch, args).status, 2) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VdbstressTool,
                         ::testing::Values(Kind::kDirectory, Kind::kContainer), KindName);

}  // namespace
}  // namespace vdb::check_test
