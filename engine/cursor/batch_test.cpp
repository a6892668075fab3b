// The batch operations over a directory and a container: deleting a
// browser's selection and copying a cursor's rows into a table, with
// progress, stop, failures and transactions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor_test_util.h"
#include "engine/cursor/edit_test_util.h"
#include "engine/cursor/plan_test_util.h"
#include "engine/cursor/result_set.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::GetText;
using cursortest::LoopPlan;
using cursortest::Numbers;
using cursortest::StoredTasks;
using cursortest::Walk;
using cursortest::World;

using Calls = std::vector<std::pair<int32_t, int32_t>>;

class Batch : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    cats_ = world_->Open("Cats");
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(tasks_, nullptr);
  }
  // Tasks "t1".."tN" with Prio = i % 6 (a sixth of them 0).
  void AddTasks(int count) {
    for (int i = 1; i <= count; ++i) World::AddTask(*tasks_, {"t" + std::to_string(i), i % 6});
  }
  // The progress callback that writes its calls down and answers 1 at
  // `stop_at` done.
  static TVdbProgress Recorder(Calls& calls, int32_t stop_at = -1) {
    return [&calls, stop_at](int32_t done, int32_t total) {
      calls.emplace_back(done, total);
      return done == stop_at ? 1 : 0;
    };
  }
  // Archive: Id (AutoInc), Title (String 20), Prio (Integer), Note (Memo),
  // Label (WideString 20).
  TVdbRelation* CreateArchive(bool unique_title) {
    {
      TVdbRelation maker(world_->services(), &world_->session().Connection());
      maker.SetTableName("Archive");
      TVdbDataFile& f = *maker.DataFile;
      f.SetLevel(3);
      EXPECT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
      EXPECT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
      EXPECT_EQ(f.AddFieldDef("Prio", kFtInteger, "", "", 0, 0), 0);
      EXPECT_EQ(f.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
      EXPECT_EQ(f.AddFieldDef("Label", kFtWideString, "", "", 0, 20), 0);
      std::array<uint8_t, kIndicationSize> ind{};
      ind[0] = 2;
      ind[2] = 21;
      ind[4] = kFtString;
      f.SetIndication(ind);
      maker.UniqueIndication = unique_title;
      EXPECT_EQ(maker.CreateFiles(), 0) << world_->services().LastMessage();
    }
    return world_->Open("Archive");
  }
  static std::vector<std::string> Titles(TVdbRelation& r) {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= r.GetRecordCount(); ++n) {
      std::vector<uint8_t> record(static_cast<size_t>(r.DataFile->record_size()));
      EXPECT_GE(r.DataFile->ReadRecord(record.data(), n), 0);
      out.push_back(World::StringOf(r, record.data(), 2));
    }
    return out;
  }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* cats_ = nullptr;
  TVdbRelation* tasks_ = nullptr;
};

// 250 of 300 records selected: progress at 0 and then every 2 records; an
// answer of 1 stops the batch, which a transaction undoes.
TEST_P(Batch, DeleteSelectedReportsProgressAndStops) {
  AddTasks(300);
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.Select(u"Prio > 0", kSelectAdd, {}), 250);

  ASSERT_EQ(tasks_->BeginTransaction(), 0);
  Calls calls;
  EXPECT_EQ(c.DeleteSelected(Recorder(calls, 10)), -114);
  EXPECT_EQ(world_->services().LastMessage(), "Operation canceled");
  EXPECT_EQ(calls, (Calls{{0, 250}, {2, 250}, {4, 250}, {6, 250}, {8, 250}, {10, 250}}));
  EXPECT_FALSE(tasks_->InTransaction);
  EXPECT_EQ(tasks_->GetRecordCount(), 300);
  EXPECT_EQ(c.Selection.Count(), 250);
  EXPECT_EQ(Titles(*tasks_).back(), "t300");

  // Without a transaction what was deleted stays deleted.
  calls.clear();
  EXPECT_EQ(c.DeleteSelected(Recorder(calls, 4)), -114);
  EXPECT_EQ(tasks_->GetRecordCount(), 297);
  EXPECT_EQ(c.Selection.Count(), 247);
  EXPECT_EQ(c.Select(u"Prio > 0", kSelectAdd, {}), 247);

  calls.clear();
  EXPECT_EQ(c.DeleteSelected(Recorder(calls)), 0);
  EXPECT_EQ(calls.size(), 1u + 247 / 2);
  EXPECT_EQ(tasks_->GetRecordCount(), 50);
  EXPECT_TRUE(c.Selection.Empty());
  EXPECT_EQ(c.Select(u"Prio > 0", kSelectAdd, {}), 0);
}

// Every cursor follows the batch: lists are renumbered, a position on a
// deleted record moves on, and the cursors reselect.
TEST_P(Batch, DeleteSelectedKeepsOtherCursorsRight) {
  AddTasks(12);
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  TVdbBrowser& other = *world_->Cursor(*tasks_);
  TVdbBrowser& indexed = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.Select(u"Prio = 1 or Prio = 2", kSelectAdd, {}), 4);  // t1 t2 t7 t8
  for (int32_t n : {12, 3, 7}) other.Marks.Append(n);
  ASSERT_EQ(other.GotoPosition(11), 11);
  ASSERT_EQ(indexed.SetIndex("Tasks.id"), 0);
  ASSERT_EQ(indexed.GotoPosition(2), 2);  // t2, deleted
  EXPECT_EQ(c.DeleteSelected({}), 0);
  EXPECT_EQ(tasks_->GetRecordCount(), 8);
  std::vector<std::string> marked;
  for (int32_t n : other.Marks) {
    ASSERT_EQ(other.GotoPosition(n), n);
    marked.push_back(GetText(other, "Title"));
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"t12", "t3"}));
  EXPECT_TRUE(other.NeedsRefresh);
  EXPECT_FALSE(indexed.PositionInvalid);
  EXPECT_EQ(GetText(indexed, "Title"), "t3");  // the key after t2's
  EXPECT_EQ(Walk(indexed).size(), 8u);
}

// Rows of a browser and of a two-table result set copied into another
// table, each field converted from its column.
TEST_P(Batch, CopyRowsIntoTable) {
  const int32_t home = World::AddCat(*cats_, "Home", 1);
  World::AddTask(*tasks_, {"paint", 3, home});
  World::AddTask(*tasks_, {"mail", 1, 0});
  World::AddTask(*tasks_, {"cook", 2, home});
  TVdbBrowser& edit = *world_->Cursor(*tasks_);
  ASSERT_EQ(edit.GotoPosition(1), 1);
  ASSERT_EQ(edit.Edit(), 0);
  cursortest::WriteChunks(edit, "Note", {"walls"});
  ASSERT_EQ(edit.PostEdit(), 0);
  TVdbRelation* archive = CreateArchive(false);
  ASSERT_NE(archive, nullptr);

  TVdbBrowser& source = *world_->Cursor(*tasks_);
  ASSERT_EQ(source.SetFilterCondition(u"Prio >= 2", kSelectAdd), 0);
  ASSERT_EQ(source.SetFiltered(true), 0);
  world_->session().SetCurrentRelation(archive->RelationNumber);
  // Archive fields: Id, Title, Prio, Note, Label <- Tasks columns: Id (not
  // copied), Title, Prio, Note, Title.
  const std::vector<int16_t> map = {1, 2, 3, 6, 2};
  Calls calls;
  EXPECT_EQ(source.CopyRowsInto(map, Recorder(calls), false), 2);
  EXPECT_EQ(calls.front(), std::make_pair(0, 2));
  EXPECT_EQ(calls.back(), std::make_pair(100, 100));
  ASSERT_EQ(archive->GetRecordCount(), 2);
  std::vector<uint8_t> record(static_cast<size_t>(archive->DataFile->record_size()));
  ASSERT_GE(archive->DataFile->ReadRecord(record.data(), 1), 0);
  EXPECT_EQ(World::StringOf(*archive, record.data(), 2), "paint");
  int64_t prio = 0;
  ASSERT_EQ(archive->DataFile->GetInt(record.data(), 3, prio), 0);
  EXPECT_EQ(prio, 3);
  std::string note;
  ASSERT_EQ(archive->ReadMemo(4, note, record.data()), 0);
  EXPECT_EQ(note, "walls");
  std::u16string label;
  ASSERT_EQ(archive->DataFile->GetWideString(record.data(), 5, label), 0);
  EXPECT_EQ(label, u"paint");
  EXPECT_EQ(World::IdOf(*archive, record.data()), 1);  // its own AutoInc value

  // A result set over two tables, into the same table.
  TVdbRelation* t = tasks_;
  TVdbRelation* c = cats_;
  TVdbResultSet rs(
      world_->session(),
      std::make_unique<LoopPlan>(world_->session(),
                                 std::vector<int>{t->RelationNumber, c->RelationNumber}, [t, c]() {
                                   return World::IdOf(*c, c->DataFile->record()) ==
                                          le::GetI32(t->DataFile->record() + t->FieldOffset(4));
                                 }));
  ASSERT_EQ(rs.DefineResultColumns("", "", "Cats.Name + ': ' + Title\nPrio * 10\n$Note"), 0);
  ASSERT_EQ(rs.Open(), 0);
  world_->session().SetCurrentRelation(archive->RelationNumber);
  EXPECT_EQ(rs.CopyRowsInto({0, 1, 2, 3}, {}, true), 2);
  EXPECT_EQ(Titles(*archive),
            (std::vector<std::string>{"paint", "cook", "Home: paint", "Home: cook"}));
  ASSERT_GE(archive->DataFile->ReadRecord(record.data(), 3), 0);
  ASSERT_EQ(archive->DataFile->GetInt(record.data(), 3, prio), 0);
  EXPECT_EQ(prio, 30);
  ASSERT_EQ(archive->ReadMemo(4, note, record.data()), 0);
  EXPECT_EQ(note, "walls");

  // A table copied into itself gets each of its rows once, not the copies
  // again.
  world_->session().SetCurrentRelation(tasks_->RelationNumber);
  TVdbBrowser& self = *world_->Cursor(*tasks_);
  EXPECT_EQ(self.CopyRowsInto({0, 2, 3}, {}, false), 3);
  EXPECT_EQ(Titles(*tasks_),
            (std::vector<std::string>{"paint", "mail", "cook", "paint", "mail", "cook"}));
}

// A copy that fails or is stopped ends there: with the transaction flag
// nothing of it stays, without it the rows before stay.
TEST_P(Batch, CopyRowsIntoStopsAndFails) {
  AddTasks(250);
  World::AddTask(*tasks_, {"t1", 9});  // a second "t1"
  TVdbRelation* archive = CreateArchive(true);
  ASSERT_NE(archive, nullptr);
  TVdbBrowser& source = *world_->Cursor(*tasks_);
  const std::vector<int16_t> map = {0, 2, 3};
  world_->session().SetCurrentRelation(archive->RelationNumber);

  Calls calls;
  EXPECT_EQ(source.CopyRowsInto(map, Recorder(calls, 6), true), -114);
  EXPECT_EQ(world_->services().LastMessage(), "Operation canceled");
  EXPECT_EQ(calls, (Calls{{0, 251}, {2, 251}, {4, 251}, {6, 251}}));
  EXPECT_EQ(archive->GetRecordCount(), 0);
  EXPECT_FALSE(archive->InTransaction);

  world_->session().SetCurrentRelation(archive->RelationNumber);
  EXPECT_EQ(source.CopyRowsInto(map, {}, true), -25);  // the second "t1"
  EXPECT_EQ(world_->services().LastError(), -30);
  EXPECT_EQ(archive->GetRecordCount(), 0);

  world_->session().SetCurrentRelation(archive->RelationNumber);
  EXPECT_EQ(source.CopyRowsInto(map, {}, false), -25);
  EXPECT_EQ(archive->GetRecordCount(), 250);

  // The session's stop request ends a copy as well.
  TVdbBrowser& again = *world_->Cursor(*tasks_);
  world_->session().SetCurrentRelation(cats_->RelationNumber);
  int rows = 0;
  EXPECT_EQ(again.CopyRowsInto(
                {0, 2},
                [&](int32_t done, int32_t) {
                  if (done > 0 && ++rows == 3) world_->session().RequestStop();
                  return 0;
                },
                false),
            -114);
  EXPECT_EQ(cats_->GetRecordCount(), 6);
  EXPECT_FALSE(world_->session().StopRequested());
}

INSTANTIATE_TEST_SUITE_P(Fs, Batch, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
