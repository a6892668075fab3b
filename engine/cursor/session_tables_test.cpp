// The session's database and relations: where it opens, which tables it
// refuses, second openings and the current relation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/cursor/cursor_test_util.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::World;

// A missing path and a file that is not a container both fail with -37 and leave the session
// unconnected. A connected session can open another database directly, and CloseAll disconnects
// it.
TEST(SessionDatabase, OpensADirectoryOrAContainerAndNothingElse) {
  TestDir dir;
  TVdbSession session(1);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.OpenDatabase(dir / "missing", 0), -37);
  EXPECT_FALSE(session.Connected());
  {
    std::ofstream junk(dir / "junk.vdbd");
    junk << "not a container";
  }
  EXPECT_EQ(session.OpenDatabase(dir / "junk.vdbd", 0), -37);
  ASSERT_EQ(session.OpenDatabase(dir.path(), kOpenReadOnly), 0);
  EXPECT_FALSE(session.IsContainer());
  EXPECT_TRUE(session.ReadOnly());
  // The second OpenDatabase follows the first without a close in between, and it switches the
  // session from the directory to the container.
  ASSERT_EQ(session.OpenDatabase(cursortest::Location(FsKind::kContainer, dir), 0), 0);
  EXPECT_TRUE(session.IsContainer());
  session.CloseAll();
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.OpenTable("Tasks"), -37);
}

// Every test runs on both an OS directory and a container, and each starts with the Cats and Tasks
// tables created.
class SessionTables : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
  }
  TVdbSession& session() { return world_->session(); }
  std::string Message() { return world_->services().LastMessage(); }

  TestDir dir_;
  std::unique_ptr<World> world_;
};

TEST_P(SessionTables, RefusedTablesLeaveNothingOpen) {
  EXPECT_LT(session().OpenTable("Nope"), 0);
  EXPECT_EQ(Message(), "File not found or access denied: \"Nope.dat\"");
  const int16_t tasks = session().OpenTable("Tasks");
  ASSERT_GT(tasks, 0);
  // The name is matched without case and with ".dat" assumed, so "tasks.DAT" is the table already
  // open as "Tasks", and the call fails with -35.
  EXPECT_EQ(session().OpenTable("tasks.DAT"), -35);
  EXPECT_EQ(Message(), "A table with this name is already open");
  // The result is a bitmask by relation number: Tasks, as relation 1, sets bit 1, giving the value
  // 2.
  EXPECT_EQ(session().OpenRelations(), uint64_t{1} << 1);
  // 62 relations at most, second openings counted.
  for (int i = 2; i <= 62; ++i) ASSERT_GT(session().OpenSecondOpening(tasks), 0) << i;
  EXPECT_EQ(session().OpenTable("Cats"), -94);
  EXPECT_EQ(Message(), "Cannot open more than 62 tables per session");
  EXPECT_EQ(session().OpenSecondOpening(tasks), -94);
}

TEST_P(SessionTables, SecondOpeningsKeepTheirOwnerOpen) {
  const int16_t tasks = session().OpenTable("Tasks");
  const int16_t cats = session().OpenTable("Cats");
  EXPECT_EQ(session().CurrentRelation(), 2);  // the table opened last
  const int16_t second = session().OpenSecondOpening(tasks);
  ASSERT_GT(second, 0);
  TVdbRelation* r = session().RelationOfHandle(second);
  EXPECT_EQ(r->BaseRelation, tasks);
  World::AddTask(*session().RelationOfHandle(tasks), {"one", 1});
  // Closing the base while its second opening is open returns 0 but keeps its relation, and the
  // second opening still reads the record added through the base.
  EXPECT_EQ(session().CloseTable(tasks), 0);
  EXPECT_NE(session().RelationOfHandle(tasks), nullptr);  // its second opening needs it
  TVdbBrowser* c = world_->Cursor(*r);
  ASSERT_EQ(c->First(), 1);
  EXPECT_EQ(World::StringOf(*r, c->Record.data(), 2), "one");
  EXPECT_EQ(session().CloseTable(second), 0);
  // Once the second opening is closed, closing the base again removes it, and a third close fails
  // with -17.
  EXPECT_EQ(session().CloseTable(tasks), 0);
  EXPECT_EQ(session().RelationOfHandle(tasks), nullptr);
  EXPECT_EQ(session().CloseTable(tasks), -17);
  // After Tasks (relation 1) is closed, Cats is still current; closing the last table leaves
  // current relation 0.
  EXPECT_EQ(session().CurrentRelation(), 2);
  EXPECT_EQ(session().CloseTable(cats), 0);
  EXPECT_EQ(session().CurrentRelation(), 0);
}

TEST_P(SessionTables, ReadOnlySessionCannotModify) {
  TVdbSession reader(2);
  ASSERT_EQ(reader.OpenDatabase(cursortest::Location(GetParam(), dir_), kOpenReadOnly), 0);
  reader.Connection().connection_id = 9;
  const int16_t h = reader.OpenTable("Tasks");
  ASSERT_GT(h, 0) << reader.Services().LastMessage();
  const int16_t c = reader.OpenCursor(h);
  ASSERT_GT(c, 0);
  EXPECT_EQ(reader.Browser(c)->CanModify(), 0);
  EXPECT_EQ(reader.CloseCursor(c), 0);
  // A session beyond the relation table's reach owns no relations.
  TVdbSession far(26);
  ASSERT_EQ(far.OpenDatabase(cursortest::Location(GetParam(), dir_), 0), 0);
  EXPECT_EQ(far.OpenTable("Tasks"), -94);
}

// FsKindName names each instance after its file system kind.
INSTANTIATE_TEST_SUITE_P(Fs, SessionTables,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
