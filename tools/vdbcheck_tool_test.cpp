// vdbcheck end to end: the built binary's exit status on a clean database, a
// damaged one and one that cannot be opened, and its report on standard
// output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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
