// A browser's record lifecycle over a directory and a container: begin,
// post and cancel of inserts and edits, deletes, failed posts, memo values
// in chunks, the lists that follow a posted record, and edits of records
// held by another cursor.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_util.h"
#include "engine/cursor/edit_test_util.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::GetText;
using cursortest::Numbers;
using cursortest::SetText;
using cursortest::Stored;
using cursortest::StoredTasks;
using cursortest::Walk;
using cursortest::World;
using cursortest::WriteChunks;

class Edit : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    cats_ = world_->Open("Cats");
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(tasks_, nullptr);
    for (int i = 1; i <= 3; ++i) World::AddTask(*tasks_, {"t" + std::to_string(i), i});
  }
  int32_t Id(TVdbBrowser& c) { return World::IdOf(*tasks_, c.Record.data()); }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* cats_ = nullptr;
  TVdbRelation* tasks_ = nullptr;
};

enum class Op {
  kBeginAppend,
  kBeginCopy,
  kPostAppend,
  kCancelAppend,
  kEdit,
  kPostEdit,
  kCancelEdit,
  kDelete,
  kGoto1,
  kGoto3,
  kGoNowhere,
  kReadOnly,
};

struct Step {
  Op op;
  int expected;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  int insert_level;
  int edit_level;
  int records;
};

TEST_P(Edit, LifecycleSequences) {
  const std::vector<Sequence> sequences = {
      {"posts without a pending insert",
       {{Op::kPostAppend, -57}, {Op::kCancelAppend, -57}},
       0,
       0,
       3},
      {"append and post",
       {{Op::kBeginAppend, 0}, {Op::kPostAppend, 0}, {Op::kPostAppend, -57}},
       0,
       0,
       4},
      {"nested inserts",
       {{Op::kBeginAppend, 0}, {Op::kBeginAppend, 0}, {Op::kPostAppend, 0}, {Op::kPostAppend, 0}},
       0,
       0,
       5},
      {"append and cancel", {{Op::kBeginAppend, 0}, {Op::kCancelAppend, 0}}, 0, 0, 3},
      {"copy without a position", {{Op::kGoNowhere, 0}, {Op::kBeginCopy, -11}}, 0, 0, 3},
      {"copy and post", {{Op::kGoto1, 1}, {Op::kBeginCopy, 0}, {Op::kPostAppend, 0}}, 0, 0, 4},
      {"a pending insert", {{Op::kBeginAppend, 0}}, 1, 0, 3},
      {"edit and post",
       {{Op::kGoto1, 1}, {Op::kEdit, 0}, {Op::kPostEdit, 0}, {Op::kPostEdit, -57}},
       0,
       0,
       3},
      {"edit and cancel",
       {{Op::kGoto1, 1}, {Op::kEdit, 0}, {Op::kCancelEdit, 0}, {Op::kCancelEdit, 0}},
       0,
       0,
       3},
      {"nested edits",
       {{Op::kGoto1, 1}, {Op::kEdit, 0}, {Op::kEdit, 0}, {Op::kPostEdit, 0}},
       0,
       1,
       3},
      {"edit without a position",
       {{Op::kGoNowhere, 0}, {Op::kEdit, 0}, {Op::kPostEdit, -38}},
       0,
       0,
       3},
      {"edit of a read-only table",
       {{Op::kGoto1, 1}, {Op::kEdit, 0}, {Op::kReadOnly, 0}, {Op::kPostEdit, -38}},
       0,
       0,
       3},
      {"delete without a position", {{Op::kGoNowhere, 0}, {Op::kDelete, -5}}, 0, 0, 3},
      {"delete with a record after it", {{Op::kGoto1, 1}, {Op::kDelete, 0}}, 0, 0, 2},
      {"delete of the last record", {{Op::kGoto3, 3}, {Op::kDelete, 1}}, 0, 0, 2},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    TVdbRelation* r = tasks_;
    ASSERT_EQ(r->EmptyTable(), 0);
    for (int i = 1; i <= 3; ++i) World::AddTask(*r, {"t" + std::to_string(i), i});
    TVdbBrowser& c = *world_->Cursor(*r);
    for (const Step& step : s.steps) {
      int got = 0;
      switch (step.op) {
        case Op::kBeginAppend:
          got = c.BeginAppend();
          break;
        case Op::kBeginCopy:
          got = c.BeginCopy();
          break;
        case Op::kPostAppend:
          got = c.PostAppend();
          break;
        case Op::kCancelAppend:
          got = c.CancelAppend();
          break;
        case Op::kEdit:
          got = c.Edit();
          break;
        case Op::kPostEdit:
          got = c.PostEdit();
          break;
        case Op::kCancelEdit:
          got = c.CancelEdit();
          break;
        case Op::kDelete:
          got = c.DeleteCurrent();
          break;
        case Op::kGoto1:
          got = c.GotoPosition(1) == 1 ? 1 : 0;
          break;
        case Op::kGoto3:
          got = c.GotoPosition(3) == 3 ? 3 : 0;
          break;
        case Op::kGoNowhere:
          c.SetPosition(0);
          break;
        case Op::kReadOnly:
          r->SetRights(kRightRead);
          break;
      }
      EXPECT_EQ(got, step.expected) << static_cast<int>(step.op);
    }
    EXPECT_EQ(c.InsertLevel, s.insert_level);
    EXPECT_EQ(c.EditLevel, s.edit_level);
    EXPECT_EQ(c.RecordLocked, s.edit_level > 0);
    EXPECT_EQ(r->GetRecordCount(), s.records);
    r->SetRights(kRightsAccessMask);
    EXPECT_EQ(world_->session().CloseCursor(c.Handle), 0);
  }
}

// A posted insert is the cursor's record; a cancelled one gives its AutoInc
// value back unless a later insert has taken one since.
TEST_P(Edit, InsertsPostAndCancel) {
  TVdbBrowser& a = *world_->Cursor(*tasks_);
  TVdbBrowser& b = *world_->Cursor(*tasks_);
  ASSERT_EQ(a.GotoPosition(2), 2);
  ASSERT_EQ(a.BeginAppend(), 0);
  EXPECT_EQ(a.GetPosition(), 0);
  const int32_t first = Id(a);
  EXPECT_EQ(first, 4);
  ASSERT_EQ(a.CancelAppend(), 0);
  EXPECT_EQ(a.GetPosition(), 2);  // back where the insert began
  EXPECT_EQ(GetText(a, "Title"), "t2");
  ASSERT_EQ(a.BeginAppend(), 0);
  EXPECT_EQ(Id(a), first);  // given back and taken again
  ASSERT_EQ(b.BeginAppend(), 0);
  EXPECT_EQ(Id(b), first + 1);
  ASSERT_EQ(a.CancelAppend(), 0);  // b's value came later: nothing goes back
  ASSERT_EQ(a.BeginAppend(), 0);
  EXPECT_EQ(Id(a), first + 2);
  SetText(a, "Title", "new");
  ASSERT_EQ(a.PostAppend(), 0);
  EXPECT_EQ(a.GetPosition(), 4);
  EXPECT_EQ(GetText(a, "Title"), "new");
  ASSERT_EQ(b.CancelAppend(), 0);
  EXPECT_EQ(tasks_->GetRecordCount(), 4);

  // A keyed insert takes its key text into the indication's fields.
  ASSERT_EQ(a.BeginKeyedInsert("Zed"), 0);
  EXPECT_EQ(GetText(a, "Title"), "Zed");
  EXPECT_EQ(Id(a), first + 3);
  ASSERT_EQ(a.PostAppend(), 0);
  EXPECT_EQ(StoredTasks(*tasks_).back().title, "Zed");
}

// A copy has the copied record's values, a new AutoInc value, and memo
// values of its own.
TEST_P(Edit, CopiesHaveValuesOfTheirOwn) {
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.GotoPosition(2), 2);
  ASSERT_EQ(c.Edit(), 0);
  WriteChunks(c, "Note", {"hello"});
  ASSERT_EQ(c.PostEdit(), 0);

  ASSERT_EQ(c.BeginCopy(), 0);
  EXPECT_EQ(GetText(c, "Title"), "t2");
  EXPECT_EQ(GetText(c, "Prio"), "2");
  EXPECT_EQ(Id(c), 4);
  std::string note;
  EXPECT_EQ(c.ReadMemo(c.ColumnByName("Note"), note), 0);
  EXPECT_EQ(note, "hello");
  SetText(c, "Title", "copy");
  ASSERT_EQ(c.PostAppend(), 0);
  ASSERT_EQ(c.Edit(), 0);
  WriteChunks(c, "Note", {"bye"});
  ASSERT_EQ(c.PostEdit(), 0);
  EXPECT_EQ(StoredTasks(*tasks_),
            (std::vector<Stored>{{"t1", ""}, {"t2", "hello"}, {"t3", ""}, {"copy", "bye"}}));

  // A cancelled copy leaves no value behind: the next copy takes its blocks
  // again, where each leaked copy would take new ones.
  ASSERT_EQ(c.GotoPosition(2), 2);
  ASSERT_EQ(c.BeginCopy(), 0);
  ASSERT_EQ(c.CancelAppend(), 0);
  const int32_t highest = tasks_->MemoFile->highest();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(c.BeginCopy(), 0);
    ASSERT_EQ(c.CancelAppend(), 0);
  }
  EXPECT_EQ(tasks_->MemoFile->highest(), highest);
  EXPECT_EQ(tasks_->GetRecordCount(), 4);
}

// A detail cursor's insert takes its link fields from the master's record.
TEST_P(Edit, DetailInsertTakesTheMastersLink) {
  const int32_t home = World::AddCat(*cats_, "Home", 1);
  const int32_t work = World::AddCat(*cats_, "Work", 2);
  TVdbBrowser& master = *world_->Cursor(*cats_);
  ASSERT_EQ(master.GotoPosition(2), 2);
  const int16_t h = world_->session().OpenDetailCursor(master.Handle, tasks_->GetHandle(), "", "");
  ASSERT_GT(h, 0);
  TVdbBrowser& detail = *world_->session().Browser(h);
  ASSERT_EQ(detail.BeginDetailAppend(master), 0);
  EXPECT_EQ(le::GetI32(detail.Record.data() + tasks_->FieldOffset(4)), work);
  EXPECT_EQ(Id(detail), 4);
  SetText(detail, "Title", "report");
  ASSERT_EQ(detail.PostAppend(), 0);
  EXPECT_EQ(detail.Reselect(), 0);
  EXPECT_EQ(Walk(detail), (std::vector<std::string>{"report"}));
  EXPECT_NE(home, work);
}

// A post that fails keeps the record and its pending values; the caller
// corrects and posts again. Nothing of the failed post stays in the files:
// neither the new memo value nor the loss of the old one.
TEST_P(Edit, FailedPostsKeepRecordAndValues) {
  ASSERT_GT(tasks_->CreateIndex("ByTitle", "Title", {}, true), 0)
      << world_->services().LastMessage();
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.BeginAppend(), 0);
  SetText(c, "Title", "t1");
  WriteChunks(c, "Note", {"first ", "note"});
  EXPECT_EQ(c.PostAppend(), -26);
  EXPECT_EQ(c.InsertLevel, 1);
  EXPECT_EQ(c.PendingBlobs.size(), 1u);
  EXPECT_EQ(tasks_->GetRecordCount(), 3);
  const int32_t highest = tasks_->MemoFile->highest();
  SetText(c, "Title", "t4");
  ASSERT_EQ(c.PostAppend(), 0);
  EXPECT_EQ(tasks_->MemoFile->highest(), highest);         // the blocks freed again were taken
  EXPECT_EQ(tasks_->MemoFile->first_free(), highest + 1);  // and none is left free

  ASSERT_EQ(c.GotoPosition(4), 4);
  ASSERT_EQ(c.Edit(), 0);
  WriteChunks(c, "Note", {"second"});
  SetText(c, "Title", "t2");
  EXPECT_EQ(c.PostEdit(), -25);
  EXPECT_EQ(c.EditLevel, 1);
  EXPECT_TRUE(c.RecordLocked);
  EXPECT_EQ(StoredTasks(*tasks_).back(), (Stored{"t4", "first note"}));
  SetText(c, "Title", "t5");
  ASSERT_EQ(c.PostEdit(), 0);
  EXPECT_EQ(StoredTasks(*tasks_).back(), (Stored{"t5", "second"}));
  EXPECT_FALSE(c.RecordLocked);
}

// Memo values in chunks: stored once, at the post, as the concatenation of
// the chunks; a cancel stores nothing. The transfer states answer their
// codes.
TEST_P(Edit, MemoWrittenInChunks) {
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  char buffer[4] = {};
  EXPECT_EQ(c.WriteChunk("x", 1), -56);
  EXPECT_EQ(c.EndWrite(), -56);
  EXPECT_EQ(c.ReadChunk(buffer, 4), -56);
  EXPECT_EQ(c.BeginWrite("Note"), -57);
  EXPECT_EQ(c.AddPendingBlob(6, "x"), -57);

  ASSERT_EQ(c.BeginAppend(), 0);
  EXPECT_EQ(c.BeginWrite("Nope"), -10);
  ASSERT_EQ(c.BeginWrite("Note"), 0);
  EXPECT_EQ(c.BeginWrite("Note"), -55);
  EXPECT_EQ(c.BeginReadMemo("Note"), -55);
  for (const char* chunk : {"one, ", "two, ", "three"}) {
    ASSERT_EQ(c.WriteChunk(chunk, static_cast<int32_t>(std::strlen(chunk))), 0);
  }
  EXPECT_EQ(c.ReadChunk(buffer, 4), -55);
  EXPECT_EQ(c.EndRead(), -55);
  const int32_t highest = tasks_->MemoFile->highest();
  ASSERT_EQ(c.EndWrite(), 0);
  EXPECT_EQ(tasks_->MemoFile->highest(), highest);  // nothing written before the post
  SetText(c, "Title", "t4");
  ASSERT_EQ(c.PostAppend(), 0);
  EXPECT_EQ(StoredTasks(*tasks_).back(), (Stored{"t4", "one, two, three"}));
  EXPECT_EQ(c.BeginReadMemo("Note"), 15);
  EXPECT_EQ(c.ReadChunk(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "one,");
  EXPECT_EQ(c.EndRead(), 0);

  const int32_t stored = tasks_->MemoFile->highest();
  ASSERT_EQ(c.BeginAppend(), 0);
  WriteChunks(c, "Note", {"never ", "stored"});
  ASSERT_EQ(c.BeginWrite("Note"), 0);  // a transfer still open goes with the insert
  ASSERT_EQ(c.CancelAppend(), 0);
  EXPECT_EQ(c.WriteChunk("x", 1), -56);
  EXPECT_TRUE(c.PendingBlobs.empty());
  EXPECT_EQ(tasks_->MemoFile->highest(), stored);
  EXPECT_EQ(tasks_->GetRecordCount(), 4);
  // The same for an edit.
  ASSERT_EQ(c.GotoPosition(1), 1);
  ASSERT_EQ(c.Edit(), 0);
  WriteChunks(c, "Note", {"dropped"});
  ASSERT_EQ(c.CancelEdit(), 0);
  EXPECT_EQ(StoredTasks(*tasks_).front(), (Stored{"t1", ""}));
  EXPECT_EQ(tasks_->MemoFile->highest(), stored);
}

// Another cursor of the process may not edit or delete the record an edit
// holds.
TEST_P(Edit, RecordEditedThroughAnotherCursor) {
  TVdbBrowser& a = *world_->Cursor(*tasks_);
  TVdbBrowser& b = *world_->Cursor(*tasks_);
  ASSERT_EQ(a.GotoPosition(2), 2);
  ASSERT_EQ(b.GotoPosition(2), 2);
  ASSERT_EQ(a.Edit(), 0);
  EXPECT_EQ(b.Edit(), -31);
  EXPECT_EQ(world_->services().LastMessage(), "Record is being edited by another user");
  EXPECT_EQ(b.DeleteCurrent(), -31);
  EXPECT_EQ(b.EditLevel, 0);
  ASSERT_EQ(a.PostEdit(), 0);
  ASSERT_EQ(b.GotoPosition(2), 2);
  EXPECT_EQ(b.Edit(), 0);
  EXPECT_EQ(b.CancelEdit(), 0);
}

// A delete in marks order goes to the next mark; the record moved into the
// hole is renamed in every cursor's lists.
TEST_P(Edit, DeleteFollowsMarksAndRenumbersLists) {
  World::AddTask(*tasks_, {"t4", 4});
  World::AddTask(*tasks_, {"t5", 5});
  TVdbBrowser& a = *world_->Cursor(*tasks_);
  TVdbBrowser& b = *world_->Cursor(*tasks_);
  for (int32_t n : {2, 4, 5}) a.Selection.Append(n);
  ASSERT_EQ(a.SetOrder("Markierung", true), 0);
  ASSERT_EQ(a.GotoPosition(2), 2);
  for (int32_t n : {5, 1}) b.Selection.Append(n);
  ASSERT_EQ(b.GotoPosition(5), 5);
  ASSERT_EQ(a.DeleteCurrent(), 0);
  EXPECT_EQ(a.GetPosition(), 4);
  EXPECT_EQ(GetText(a, "Title"), "t4");
  EXPECT_EQ(Numbers(a.Marks), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(Numbers(b.Selection), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(b.GetPosition(), 2);
  EXPECT_EQ(GetText(b, "Title"), "t5");
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"t4", "t5"}));
  // The last mark: nothing follows.
  ASSERT_EQ(a.GotoPosition(2), 2);
  EXPECT_EQ(a.DeleteCurrent(), 1);
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"t4"}));
}

// The filter's and the marks' lists follow a posted record.
TEST_P(Edit, ListsFollowPostedRecords) {
  World::AddTask(*tasks_, {"t4", 4});
  World::AddTask(*tasks_, {"t5", 5});
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.SetFilterCondition(u"Prio > 2", kSelectAdd), 0);
  ASSERT_EQ(c.SetFiltered(true), 0);
  ASSERT_EQ(Numbers(c.Marks), (std::vector<int32_t>{3, 4, 5}));
  ASSERT_EQ(c.GotoPosition(4), 4);
  // Edited out of the filter: the next filtered record is current.
  ASSERT_EQ(c.Edit(), 0);
  SetText(c, "Prio", "1");
  ASSERT_EQ(c.PostEdit(), 0);
  EXPECT_EQ(Numbers(c.Marks), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(c.GetPosition(), 5);
  // Inserted into it, and beside it.
  ASSERT_EQ(c.BeginAppend(), 0);
  SetText(c, "Title", "t6");
  SetText(c, "Prio", "9");
  ASSERT_EQ(c.PostAppend(), 0);
  EXPECT_EQ(Numbers(c.Marks), (std::vector<int32_t>{3, 5, 6}));
  EXPECT_EQ(c.GetPosition(), 6);
  ASSERT_EQ(c.BeginAppend(), 0);
  SetText(c, "Title", "t7");
  ASSERT_EQ(c.PostAppend(), 0);
  EXPECT_EQ(Numbers(c.Marks), (std::vector<int32_t>{3, 5, 6}));
  EXPECT_EQ(c.GetPosition(), 6);

  // A cursor in marks order over an index takes a new record at its place
  // in the index order.
  TVdbBrowser& d = *world_->Cursor(*tasks_);
  ASSERT_EQ(d.Select(u"Prio >= 4", kSelectAdd, {}), 2);
  ASSERT_EQ(d.SetIndex("Tasks.id"), 0);
  ASSERT_EQ(d.SetOrder("Markierung", true), 0);
  ASSERT_EQ(Walk(d), (std::vector<std::string>{"t5", "t6"}));
  ASSERT_EQ(d.BeginAppend(), 0);
  SetText(d, "Title", "t55");
  ASSERT_EQ(d.PostAppend(), 0);
  EXPECT_EQ(Walk(d), (std::vector<std::string>{"t5", "t55", "t6"}));

  // The marks of a marks condition: edited out of it, the record leaves
  // them and the next mark is current.
  TVdbBrowser& m = *world_->Cursor(*tasks_);
  ASSERT_EQ(m.SetMarksCondition(u"Prio >= 3", kSelectAdd), 0);
  ASSERT_EQ(m.Open(), 0);
  ASSERT_EQ(Walk(m), (std::vector<std::string>{"t3", "t5", "t6"}));
  ASSERT_EQ(m.GotoPosition(3), 3);
  ASSERT_EQ(m.Edit(), 0);
  SetText(m, "Prio", "0");
  ASSERT_EQ(m.PostEdit(), 0);
  EXPECT_EQ(m.GetPosition(), 5);
  EXPECT_EQ(Walk(m), (std::vector<std::string>{"t5", "t6"}));
}

INSTANTIATE_TEST_SUITE_P(Fs, Edit, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
