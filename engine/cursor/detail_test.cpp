// Detail and link cursors over a directory and a container: a detail
// follows its master through a Link field and through an equate join, and
// one over a master without details is positioned nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor_test_util.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::Numbers;
using cursortest::Walk;
using cursortest::World;

class Details : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    cats_ = world_->Open("Cats");
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(tasks_, nullptr);
    const int32_t fruit = World::AddCat(*cats_, "Fruit", 3);
    const int32_t veg = World::AddCat(*cats_, "Veg", 5);
    World::AddCat(*cats_, "Empty", 1);
    World::AddTask(*tasks_, {"pear", 2, fruit, "Fruit"});
    World::AddTask(*tasks_, {"carrot", 4, veg, "Veg"});
    World::AddTask(*tasks_, {"apple", 1, fruit, "Fruit"});
    World::AddTask(*tasks_, {"leek", 3, veg, "Fruit"});
    master_ = world_->Cursor(*cats_);
    ASSERT_NE(master_, nullptr);
  }
  TVdbSession& session() { return world_->session(); }
  TVdbBrowser* Detail(const std::string& join, const std::string& order) {
    const int16_t h = session().OpenDetailCursor(master_->Handle, tasks_->GetHandle(), join, order);
    EXPECT_GT(h, 0) << world_->services().LastMessage();
    return h > 0 ? session().Browser(h) : nullptr;
  }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* cats_ = nullptr;
  TVdbRelation* tasks_ = nullptr;
  TVdbBrowser* master_ = nullptr;
};

TEST_P(Details, DetailFollowsItsMasterThroughALinkField) {
  ASSERT_EQ(master_->GotoPosition(1), 1);  // Fruit
  TVdbBrowser* d = Detail("", "");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->AccessMode, kAccessByMarks);
  EXPECT_EQ(d->LinkMaster, master_->Handle);
  EXPECT_EQ(d->GetPosition(), 1);
  EXPECT_EQ(Walk(*d), (std::vector<std::string>{"pear", "apple"}));
  // The master moves on; the detail's next reselect follows it, in the
  // order it was opened with.
  TVdbBrowser* sorted = Detail("", "Title");
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(Walk(*sorted), (std::vector<std::string>{"apple", "pear"}));
  ASSERT_EQ(master_->GotoPosition(2), 2);  // Veg
  ASSERT_EQ(d->Reselect(), 0);
  EXPECT_EQ(Walk(*d), (std::vector<std::string>{"carrot", "leek"}));
  ASSERT_EQ(sorted->Reselect(), 0);
  EXPECT_EQ(Walk(*sorted), (std::vector<std::string>{"carrot", "leek"}));
  // A change through the relation: the next First reselects.
  World::AddTask(*tasks_, {"bean", 1, World::IdOf(*cats_, master_->Record.data()), "Veg"});
  EXPECT_TRUE(sorted->NeedsRefresh);
  EXPECT_EQ(Walk(*sorted), (std::vector<std::string>{"bean", "carrot", "leek"}));
  // The session's current relation is what it was.
  EXPECT_EQ(session().CurrentRelation(), tasks_->RelationNumber);
}

TEST_P(Details, DetailFollowsItsMasterThroughAJoin) {
  ASSERT_EQ(master_->GotoPosition(1), 1);  // Fruit
  TVdbBrowser* d = Detail("Cats[Name] = Tasks[CatName]", "-Title");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(session().JoinCount(), 0u);  // the join was the detail's own
  EXPECT_EQ(Walk(*d), (std::vector<std::string>{"pear", "leek", "apple"}));
  ASSERT_EQ(master_->GotoPosition(2), 2);  // Veg
  ASSERT_EQ(d->Reselect(), 0);
  EXPECT_EQ(Walk(*d), (std::vector<std::string>{"carrot"}));
  EXPECT_EQ(session().JoinCount(), 0u);
}

TEST_P(Details, DetailOfAMasterWithoutDetailsIsNowhere) {
  ASSERT_EQ(master_->GotoPosition(3), 3);  // Empty
  TVdbBrowser* d = Detail("", "");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetPosition(), 0);
  EXPECT_EQ(d->GetRecordCount(), 0);
  EXPECT_EQ(d->First(), -11);
  // A master with no position at all has no details either.
  master_->SetPosition(0);
  ASSERT_EQ(d->Reselect(), 0);
  EXPECT_EQ(d->GetRecordCount(), 0);
}

TEST_P(Details, BadDetailsAnswerTheirCodes) {
  EXPECT_EQ(session().OpenDetailCursor(200, tasks_->GetHandle(), "", ""), -101);
  EXPECT_EQ(session().OpenDetailCursor(master_->Handle, 99, "", ""), -17);
  EXPECT_EQ(session().OpenDetailCursor(master_->Handle, tasks_->GetHandle(), "Cats[Name]", ""),
            -50);
  EXPECT_EQ(world_->services().LastMessage(), "'=' missing");
}

// Without a link between the tables the detail shows the whole table, in
// the order of an index that matches the order text.
TEST_P(Details, UnlinkedDetailShowsItsTable) {
  TVdbBrowser* task_master = world_->Cursor(*tasks_);
  ASSERT_EQ(task_master->GotoPosition(1), 1);
  const int16_t h =
      session().OpenDetailCursor(task_master->Handle, tasks_->GetHandle(), "", "Title");
  ASSERT_GT(h, 0);
  TVdbBrowser* d = session().Browser(h);
  EXPECT_EQ(d->AccessMode, kAccessByIndex);
  EXPECT_EQ(Walk(*d), (std::vector<std::string>{"apple", "carrot", "leek", "pear"}));
}

TEST_P(Details, LinkCursorShowsTheRecordsThatPointHere) {
  ASSERT_EQ(master_->GotoPosition(2), 2);  // Veg
  const int16_t h = session().OpenLinkCursor(master_->Handle, "Tasks.Cat");
  ASSERT_GT(h, 0) << world_->services().LastMessage();
  TVdbBrowser* link = session().Browser(h);
  EXPECT_TRUE(link->IsLinkCursor);
  EXPECT_EQ(link->LinkMaster, master_->Handle);
  EXPECT_EQ(Walk(*link), (std::vector<std::string>{"carrot", "leek"}));
  EXPECT_EQ(session().OpenLinkCursor(master_->Handle, "Tasks.Nope"), -10);
  EXPECT_EQ(session().OpenLinkCursor(222, "Cat"), -101);
  // Its records stay while the table changes.
  World::AddTask(*tasks_, {"zucchini", 1, 2, ""});
  EXPECT_TRUE(link->NeedsRefresh);
  ASSERT_EQ(link->Reselect(), 0);
  EXPECT_EQ(Walk(*link), (std::vector<std::string>{"carrot", "leek", "zucchini"}));
}

INSTANTIATE_TEST_SUITE_P(Fs, Details, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
