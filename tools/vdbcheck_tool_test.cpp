// vdbcheck end to end: the built binary's exit status on a clean database, a
// damaged one and one that cannot be opened, and its report on standard
// output.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/check/check_test_db.h"

extern char** environ;

namespace vdb::check_test {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool with the given arguments (no shell in between).
ToolRun RunTool(const TestDir& scratch, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s = {VDBCHECK_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = scratch / "vdbcheck.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ToolRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_path, std::ios::binary);
  run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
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

}  // namespace
}  // namespace vdb::check_test
