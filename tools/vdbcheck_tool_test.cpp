// vdbcheck end to end: the built binary's exit status on a clean database, a
// damaged one and one that cannot be opened, and its report on standard
// output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/api/vellixdb.h"
#include "engine/check/check_test_db.h"
#include "tools/tool_run.h"

namespace vdb::check_test {
namespace {

using tool_test::ToolRun;

ToolRun RunTool(const TestDir& scratch, const std::vector<std::string>& args) {
  return tool_test::RunTool(VDBCHECK_BINARY, scratch.path(), args, false);
}

class VdbcheckTool : public ::testing::TestWithParam<Kind> {};

TEST_P(VdbcheckTool, ExitStatusSaysCleanOrDamaged) {
  TestDir scratch;
  TestDb db(GetParam());
  db.Build({.records = 12});
  ToolRun clean = RunTool(scratch, {db.path()});
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_NE(clean.out.find("checked: "), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("result: clean"), std::string::npos) << clean.out;

  db.PatchI32("Tasks.dat", db.FieldPos(2, kNoteColumn), 100000);
  ToolRun damaged = RunTool(scratch, {db.path()});
  EXPECT_EQ(damaged.status, 1) << damaged.out;
  EXPECT_NE(damaged.out.find("FAULT: "), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find("Tasks.mmo, record 2, field \"Note\""), std::string::npos)
      << damaged.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, VdbcheckTool, ::testing::Values(Kind::kDirectory, Kind::kContainer),
                         KindName);

// Wide-text keys order by their case foldings: an index whose keys are in
// that order checks clean although their code points are not ("ła" before
// "Łz"), and keys that changed places are out of order.
TEST(VdbcheckToolWide, WideKeysAreCheckedInTheirFoldedOrder) {
  TestDir scratch;
  TestDir db;
  {
    const int16_t s = EngCreateSession();
    ASSERT_GT(s, 0);
    ASSERT_EQ(EngOpenDatabase(s, db.path().c_str(), 0), 0);
    const int16_t st = EngCreateStatement(s);
    ASSERT_GT(st, 0);
    for (const char* sql :
         {"CREATE TABLE W (Id AUTOINC, Name NVARCHAR(20))", "CREATE INDEX WName ON W (Name)",
          "INSERT INTO W (Name) VALUES ('Łz')", "INSERT INTO W (Name) VALUES ('ła')",
          "INSERT INTO W (Name) VALUES ('Привет')", "INSERT INTO W (Name) VALUES ('日本')"}) {
      ASSERT_EQ(EngPrepareUtf8(st, sql), 0) << sql;
      ASSERT_GE(EngExecute(st, 0), 0) << sql;
    }
    EngFreeStatement(st);
    EngCloseAll(s);
    EngCloseFiles(s);
    EngFreeSession(s);
  }
  const ToolRun clean = RunTool(scratch, {db.path()});
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_NE(clean.out.find("WName.ind: 4 keys"), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("key size 46"), std::string::npos) << clean.out;

  // Items 1 and 2 of the root leaf ("ła" and "Łz"; 2 bytes and a key of 46
  // each, from byte 4 of page 1 of 4096 bytes) change places.
  const std::string index = db / "WName.ind";
  std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f);
  char a[48];
  char b[48];
  f.seekg(4096 + 4);
  f.read(a, sizeof a);
  f.read(b, sizeof b);
  f.seekp(4096 + 4);
  f.write(b, sizeof b);
  f.write(a, sizeof a);
  f.close();
  const ToolRun damaged = RunTool(scratch, {db.path()});
  EXPECT_EQ(damaged.status, 1) << damaged.out;
  EXPECT_NE(damaged.out.find("keys out of order"), std::string::npos) << damaged.out;
}

TEST(VdbcheckToolOpen, WhatCannotBeOpenedIsStatusTwo) {
  TestDir scratch;
  EXPECT_EQ(RunTool(scratch, {scratch / "no-such-database"}).status, 2);
  EXPECT_EQ(RunTool(scratch, {}).status, 2);
  std::ofstream(scratch / "notes.txt") << std::string(9000, 'n');
  EXPECT_EQ(RunTool(scratch, {scratch / "notes.txt"}).status, 2);
}

TEST(VdbcheckToolOpen, HelpAndVersionAnswerWithoutChecking) {
  TestDir scratch;
  for (const char* option : {"--help", "-h"}) {
    const ToolRun r = RunTool(scratch, {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out.rfind("usage: vdbcheck PATH\n", 0), 0u) << r.out;
  }
  const ToolRun version = RunTool(scratch, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vdbcheck ", 0), 0u) << version.out;
  // An unknown option is a wrong command line, not a path.
  EXPECT_EQ(RunTool(scratch, {"--quick"}).status, 2);
}

}  // namespace
}  // namespace vdb::check_test
