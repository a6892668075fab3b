// The notifications over a directory and a container: record moves of a
// delete reach every cursor of every session, and of another process;
// changes, emptied tables and removed indexes reach the cursors they
// concern.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_test_util.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::Numbers;
using cursortest::Walk;
using cursortest::World;

using Move = std::tuple<int16_t, int16_t, int32_t, int32_t>;

class Notify : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(tasks_, nullptr);
    for (int i = 1; i <= 5; ++i) World::AddTask(*tasks_, {"t" + std::to_string(i), i});
  }
  // A browser with its record moves written down.
  TVdbBrowser* Cursor(World& world, TVdbRelation& r, std::vector<Move>& moves) {
    TVdbBrowser* c = world.Cursor(r);
    c->OnRecordMoved = [&moves](int16_t session, int16_t cursor, int32_t now, int32_t was) {
      moves.emplace_back(session, cursor, now, was);
    };
    return c;
  }
  static void SetList(TVdbIntegerList& list, const std::vector<int32_t>& values) {
    list.Clear();
    for (int32_t v : values) list.Append(v);
  }
  // Deletes record n as a cursor's delete does: the relation's delete, then
  // the record-moved notification.
  void Delete(int32_t n) {
    const int32_t count = tasks_->GetRecordCount();
    tasks_->DataFile->set_current_record(n);
    ASSERT_EQ(tasks_->ReadCurrent(), 0);
    bool no_next = false;
    ASSERT_EQ(tasks_->DeleteRecord(true, false, no_next, 0), 0);
    NotifyRecordMoved(tasks_->GetHandle(), n, count);
  }
  std::string Title(TVdbBrowser& c) { return World::StringOf(*c.Relation(), c.Record.data(), 2); }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* tasks_ = nullptr;
};

// Deleting record 2 of 5 moves record 5 into 2: in every cursor of the
// process 5 becomes 2 and 2 goes, whatever order the cursor is in.
TEST_P(Notify, DeleteRenumbersEveryCursorsLists) {
  std::vector<Move> moves;
  TVdbBrowser* a = Cursor(*world_, *tasks_, moves);
  TVdbBrowser* b = Cursor(*world_, *tasks_, moves);
  TVdbBrowser* c = Cursor(*world_, *tasks_, moves);
  SetList(a->Selection, {5, 2, 3});
  SetList(a->Marks, {1, 5});
  ASSERT_EQ(a->GotoPosition(5), 5);
  SetList(b->Marks, {4, 2, 5});
  ASSERT_EQ(b->SetOrder("Markierung", true), 0);  // marks {5, 2, 3} from the selection
  SetList(b->Marks, {4, 2, 5});
  ASSERT_EQ(b->GotoPosition(2), 2);
  ASSERT_EQ(c->SetIndex("Tasks.id"), 0);
  ASSERT_EQ(c->GotoPosition(2), 2);
  // A second session on the same database hears of it through the table.
  World other(GetParam(), dir_, 2, 2);
  TVdbRelation* other_tasks = other.Open("Tasks");
  ASSERT_NE(other_tasks, nullptr);
  std::vector<Move> other_moves;
  TVdbBrowser* d = Cursor(other, *other_tasks, other_moves);
  SetList(d->Selection, {2, 5});
  ASSERT_EQ(d->GotoPosition(5), 5);

  Delete(2);
  EXPECT_EQ(Numbers(a->Selection), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Numbers(a->Marks), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(a->GetPosition(), 2);
  EXPECT_EQ(Title(*a), "t5");
  EXPECT_EQ(Numbers(b->Marks), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(b->GetPosition(), 2);  // the mark after the deleted one, renumbered
  EXPECT_EQ(Title(*b), "t5");
  EXPECT_EQ(c->GetPosition(), 3);  // the key after the deleted one
  EXPECT_EQ(Title(*c), "t3");
  EXPECT_TRUE(c->PositionInvalid);
  c->Resync();  // finds the same record from its key
  EXPECT_FALSE(c->PositionInvalid);
  EXPECT_EQ(c->GetPosition(), 3);
  EXPECT_EQ(Walk(*c), (std::vector<std::string>{"t1", "t3", "t4", "t5"}));
  const int16_t s = world_->session().Number();
  EXPECT_EQ(moves,
            (std::vector<Move>{{s, a->Handle, 2, 5}, {s, b->Handle, 2, 5}, {s, c->Handle, 2, 5}}));

  EXPECT_TRUE(other_moves.empty());
  EXPECT_EQ(d->Skip(0), 0);  // its next lock takes the move in
  EXPECT_EQ(Numbers(d->Selection), (std::vector<int32_t>{2}));
  EXPECT_EQ(d->GetPosition(), 2);
  EXPECT_EQ(Title(*d), "t5");
  EXPECT_EQ(other_moves, (std::vector<Move>{{2, d->Handle, 2, 5}}));
  other.session().CloseAll();

  // Deleting the last record renumbers nothing; a cursor on it goes back.
  moves.clear();
  SetList(a->Selection, {3, 4, 1});
  ASSERT_EQ(a->GotoPosition(4), 4);
  Delete(4);
  EXPECT_EQ(Numbers(a->Selection), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(a->GetPosition(), 3);
  EXPECT_EQ(Title(*a), "t3");
}

TEST_P(Notify, ChangesMarkTheOtherCursorsForReselecting) {
  TVdbBrowser* a = world_->Cursor(*tasks_);
  TVdbBrowser* b = world_->Cursor(*tasks_);
  tasks_->DataFile->BlankRecord(tasks_->DataFile->record());
  tasks_->AssignAutoInc();
  ASSERT_EQ(tasks_->AppendRecord(true, a->Handle), 0);
  EXPECT_FALSE(a->NeedsRefresh);  // the origin
  EXPECT_TRUE(b->NeedsRefresh);
  EXPECT_EQ(b->First(), 1);
  EXPECT_FALSE(b->NeedsRefresh);
  // A cursor of another table is not concerned.
  TVdbRelation* cats = world_->Open("Cats");
  TVdbBrowser* c = world_->Cursor(*cats);
  World::AddTask(*tasks_, {"t7", 7});
  EXPECT_FALSE(c->NeedsRefresh);
  EXPECT_TRUE(a->NeedsRefresh);
}

TEST_P(Notify, EmptiedTableEmptiesEveryCursor) {
  TVdbBrowser* a = world_->Cursor(*tasks_);
  ASSERT_EQ(a->Select(u"Prio > 2", kSelectAdd, {}), 3);
  ASSERT_EQ(a->SetOrder("Markierung", true), 0);
  ASSERT_GT(a->GetPosition(), 0);
  ASSERT_EQ(tasks_->EmptyTable(), 0);
  EXPECT_TRUE(a->Marks.Empty());
  EXPECT_EQ(a->GetPosition(), 0);
  EXPECT_EQ(a->First(), -11);
}

TEST_P(Notify, IndexesInUseStayAndRemovedOnesShiftCursors) {
  ASSERT_GT(tasks_->CreateIndex("ByPrio", "-Prio", {}, false), 0);
  ASSERT_GT(tasks_->CreateIndex("ByTitle", "-Title", {}, false), 0);
  TVdbBrowser* low = world_->Cursor(*tasks_);
  TVdbBrowser* high = world_->Cursor(*tasks_);
  ASSERT_EQ(low->SetIndex("ByPrio.ind"), 0);
  ASSERT_EQ(high->SetIndex("ByTitle"), 0);
  const int slot = low->IndexSlot;
  EXPECT_LT(tasks_->DeleteIndex(slot), 0);
  EXPECT_EQ(world_->services().LastMessage(), "Index is in use");
  EXPECT_EQ(tasks_->IndexByName("ByPrio"), slot);
  ASSERT_EQ(low->SetIndex(""), 0);
  ASSERT_EQ(tasks_->DeleteIndex(slot), 0) << world_->services().LastMessage();
  EXPECT_EQ(high->IndexSlot, slot);
  EXPECT_EQ(Walk(*high), (std::vector<std::string>{"t5", "t4", "t3", "t2", "t1"}));
}

// Another process deletes while this one's cursors browse: their next lock
// takes the move in, and the move callback gets the right numbers.
TEST_P(Notify, OtherProcessDeletesWhileCursorsBrowse) {
  std::vector<Move> moves;
  TVdbBrowser* a = Cursor(*world_, *tasks_, moves);
  TVdbBrowser* b = Cursor(*world_, *tasks_, moves);
  ASSERT_EQ(a->GotoPosition(5), 5);
  ASSERT_EQ(b->Select(u"Prio >= 2", kSelectAdd, {}), 4);
  ASSERT_EQ(b->SetOrder("Markierung", true), 0);
  ASSERT_EQ(b->GotoPosition(2), 2);
  const pid_t child = fork();
  if (child == 0) {
    bool ok = false;
    {
      World there(GetParam(), dir_, 3, 7);
      TVdbRelation* r = there.Open("Tasks");
      if (r != nullptr) {
        r->DataFile->set_current_record(2);
        bool no_next = false;
        ok = r->ReadCurrent() == 0 && r->DeleteRecord(true, false, no_next, 0) == 0 &&
             r->GetRecordCount() == 4;
      }
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(a->Skip(-1), 0);  // from 5, renumbered 2, back to 1
  EXPECT_EQ(Title(*a), "t1");
  const int16_t s = world_->session().Number();
  EXPECT_EQ(moves, (std::vector<Move>{{s, a->Handle, 2, 5}, {s, b->Handle, 2, 5}}));
  EXPECT_EQ(Numbers(b->Marks), (std::vector<int32_t>{3, 4, 2}));
  EXPECT_EQ(b->GetPosition(), 3);  // its record went: the next mark
  EXPECT_EQ(Title(*b), "t3");
  EXPECT_EQ(b->Skip(1), 0);
  EXPECT_EQ(Title(*b), "t4");
  EXPECT_EQ(b->Skip(1), 0);
  EXPECT_EQ(Title(*b), "t5");
  EXPECT_EQ(b->Skip(1), -11);
  EXPECT_EQ(a->GetRecordCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Fs, Notify, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
