// Result sets over plans of one and two tables: their columns and ORDER BY,
// the materialised rows in order, navigation in row and marks order,
// selections, values, and the deletes that take rows away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_util.h"
#include "engine/cursor/plan_test_util.h"
#include "engine/cursor/result_set.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::LoopPlan;
using cursortest::World;

// Events: Name (String 20), Date (Date), Seq (Integer: the order of
// insertion).
struct Event {
  std::string name;
  std::string date;  // dd.mm.yyyy
};

class ResultSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(FsKind::kContainer, dir_);
    world_->CreateCats();
    world_->CreateTasks();
    cats_ = world_->Open("Cats");
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(cats_, nullptr);
    ASSERT_NE(tasks_, nullptr);
  }

  TVdbRelation* CreateEvents(const std::vector<Event>& events) {
    {
      TVdbRelation maker(world_->services(), &world_->session().Connection());
      maker.SetTableName("Events");
      TVdbDataFile& f = *maker.DataFile;
      f.SetLevel(3);
      EXPECT_EQ(f.AddFieldDef("Name", kFtString, "", "", 0, 20), 0);
      EXPECT_EQ(f.AddFieldDef("Date", kFtDate, "", "", 0, 0), 0);
      EXPECT_EQ(f.AddFieldDef("Seq", kFtInteger, "", "", 0, 0), 0);
      EXPECT_EQ(maker.CreateFiles(), 0) << world_->services().LastMessage();
    }
    TVdbRelation* r = world_->Open("Events");
    int seq = 0;
    for (const Event& e : events) {
      TVdbDataFile& f = *r->DataFile;
      f.BlankRecord(f.record());
      f.SetString(f.record(), 1, e.name);
      EXPECT_TRUE(r->SetField(f.record(), 2, e.date.c_str(), false, kValueText));
      f.SetInt(f.record(), 3, ++seq);
      EXPECT_EQ(r->AppendRecord(true, 0), 0);
    }
    return r;
  }

  // A result set over the plan, with columns and order, opened.
  std::unique_ptr<TVdbResultSet> Make(std::unique_ptr<TVdbQueryPlan> plan,
                                      const std::string& expressions, const std::string& order,
                                      const std::string& names = "") {
    auto rs = std::make_unique<TVdbResultSet>(world_->session(), std::move(plan));
    EXPECT_EQ(rs->DefineResultColumns(order, names, expressions), 0)
        << world_->services().LastMessage();
    EXPECT_EQ(rs->Open(), 0) << world_->services().LastMessage();
    return rs;
  }

  // The text of a column of every row, from First on.
  static std::vector<std::string> Column(TVdbResultSet& rs, int column) {
    std::vector<std::string> out;
    for (int16_t at = rs.First(); at >= 0; at = rs.Skip(1)) out.push_back(Text(rs, column));
    return out;
  }
  static std::string Text(TVdbResultSet& rs, int column) {
    char text[300] = {};
    bool is_null = false;
    EXPECT_EQ(rs.GetColumnValue(rs.Record.data(), column, kValueText, text, sizeof text, is_null),
              0);
    return text;
  }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* cats_ = nullptr;
  TVdbRelation* tasks_ = nullptr;
};

// '-Name,Date': Name descending, then Date ascending; rows with equal keys
// keep the order the plan produced them in (here backwards through the
// table), not their record order.
TEST_F(ResultSetTest, OrderByDescendingThenAscendingKeepsProductionOrder) {
  TVdbRelation* events = CreateEvents({{"b", "02.01.2024"},
                                       {"a", "05.01.2024"},
                                       {"b", "02.01.2024"},
                                       {"c", "01.01.2024"},
                                       {"b", "01.01.2024"},
                                       {"b", "02.01.2024"}});
  const int n = events->RelationNumber;
  auto rs = Make(std::make_unique<LoopPlan>(world_->session(), std::vector<int>{n}, nullptr, true),
                 "", "-Name,Date");
  ASSERT_EQ(rs->GetRecordCount(), 6);
  EXPECT_EQ(Column(*rs, 3), (std::vector<std::string>{"4", "5", "6", "3", "1", "2"}));
  EXPECT_EQ(rs->RowRecord(3, 0), 6);

  // Without an ORDER BY the rows stay in production order.
  auto plain = Make(
      std::make_unique<LoopPlan>(world_->session(), std::vector<int>{n}, nullptr, true), "", "");
  EXPECT_EQ(Column(*plain, 3), (std::vector<std::string>{"6", "5", "4", "3", "2", "1"}));
}

// A String key holding "^" sorts by the text after it: 'van ^Gogh' as
// 'Gogh^van '.
TEST_F(ResultSetTest, CaretRotatesStringKeys) {
  TVdbRelation* events =
      CreateEvents({{"Hals", "01.01.2024"}, {"van ^Gogh", "01.01.2024"}, {"Goya", "01.01.2024"}});
  auto rs =
      Make(std::make_unique<LoopPlan>(world_->session(), std::vector<int>{events->RelationNumber}),
           "Name\nSeq", "Name");
  EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"van ^Gogh", "Goya", "Hals"}));
}

TEST_F(ResultSetTest, BadOrderByFailsWithItsEngineError) {
  TVdbRelation* events = CreateEvents({{"a", "01.01.2024"}});
  const int n = events->RelationNumber;
  struct Case {
    const char* expressions;
    const char* order;
    const char* message;
  };
  const Case cases[] = {
      {"", "Name, -Nope", "Invalid index specification \"-Nope\""},
      {"", "Name,", "Invalid index specification \"\""},
      // Three texts of 256 bytes: a key of 4 + 3 * 255 bytes.
      {"Name + 'x'\nName + 'y'\nName + 'z'", "1,2,3", "Index key size must not exceed 512 bytes"},
  };
  for (const Case& c : cases) {
    TVdbResultSet rs(world_->session(),
                     std::make_unique<LoopPlan>(world_->session(), std::vector<int>{n}));
    EXPECT_EQ(rs.DefineResultColumns(c.order, "", c.expressions), -46) << c.order;
    EXPECT_EQ(world_->services().LastMessage(), c.message);
  }
  // Two of them fit.
  TVdbResultSet fits(world_->session(),
                     std::make_unique<LoopPlan>(world_->session(), std::vector<int>{n}));
  EXPECT_EQ(fits.DefineResultColumns("1,-2", "", "Name + 'x'\nName + 'y'"), 0);
}

TEST_F(ResultSetTest, NavigatesRowsAndMarks) {
  for (int i = 1; i <= 5; ++i) World::AddTask(*tasks_, {"t" + std::to_string(i), 6 - i});
  auto rs =
      Make(std::make_unique<LoopPlan>(world_->session(), std::vector<int>{tasks_->RelationNumber}),
           "Title\nPrio", "Prio");
  EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"t5", "t4", "t3", "t2", "t1"}));
  // At the last row a further step answers -11 and stays there.
  EXPECT_EQ(rs->GetPosition(), 5);
  EXPECT_EQ(rs->Skip(1), -11);
  EXPECT_EQ(rs->GetPosition(), 5);
  EXPECT_EQ(Text(*rs, 1), "t1");
  EXPECT_EQ(rs->Skip(-10), -11);
  EXPECT_EQ(rs->GetPosition(), 1);
  EXPECT_EQ(rs->Skip(0), 1);
  EXPECT_EQ(rs->Skip(2), 1);
  EXPECT_EQ(Text(*rs, 1), "t3");
  EXPECT_EQ(rs->GetRecordNumber(), 3);
  EXPECT_EQ(rs->GotoPosition(0), -11);
  EXPECT_EQ(world_->services().LastMessage(), "Record not found");
  EXPECT_EQ(rs->GotoPosition(6), -11);
  EXPECT_EQ(rs->GotoPosition(4), 4);
  EXPECT_EQ(Text(*rs, 1), "t2");
  EXPECT_EQ(rs->Last(), 1);
  EXPECT_EQ(Text(*rs, 1), "t1");

  // The primitive steps: past the last row there is no current row, a
  // further step fails, and a step back returns to the last row.
  ASSERT_EQ(rs->GoFirstOrLast(false), 0);
  EXPECT_EQ(rs->StepNextOrPrior(true), 0);
  EXPECT_EQ(rs->GetPosition(), 0);
  EXPECT_EQ(rs->StepNextOrPrior(true), 1);
  EXPECT_EQ(rs->StepNextOrPrior(false), 0);
  EXPECT_EQ(rs->GetPosition(), 5);
  ASSERT_EQ(rs->GoFirstOrLast(true), 0);
  EXPECT_EQ(rs->StepNextOrPrior(false), 1);
  EXPECT_EQ(rs->GetPosition(), 0);

  // Orders: only the two pseudo orders exist.
  EXPECT_EQ(rs->SetOrder("", false), -15);
  EXPECT_EQ(rs->SetOrder("Tasks.id", false), -15);
  rs->Marks.Append(4);
  rs->Marks.Append(2);
  ASSERT_EQ(rs->SetOrder("Markierung", false), 0);
  EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"t4", "t2"}));
  EXPECT_EQ(rs->Skip(-1), 1);
  EXPECT_EQ(Text(*rs, 1), "t4");
  EXPECT_EQ(rs->Skip(-1), -11);
  ASSERT_EQ(rs->GoFirstOrLast(true), 0);  // the first mark, in list order
  EXPECT_EQ(rs->GetPosition(), 4);
  ASSERT_EQ(rs->SetOrder("nummer", false), 0);
  EXPECT_EQ(rs->GetRecordCount(), 5);

  // Stepping through the selection.
  EXPECT_EQ(rs->SkipSelected(true, true), -11);
  rs->Selection.Append(3);
  rs->Selection.Append(5);
  EXPECT_EQ(rs->SkipSelected(true, true), 1);
  EXPECT_EQ(rs->GetPosition(), 3);
  EXPECT_EQ(rs->SkipSelected(true, false), 1);
  EXPECT_EQ(rs->GetPosition(), 5);
  EXPECT_EQ(rs->SkipSelected(true, false), -11);
  EXPECT_EQ(rs->GetPosition(), 5);
}

// Two tables: each task with its category, values from both, a selection
// over both, and memos read through the row's own records.
TEST_F(ResultSetTest, JoinsTwoTablesAndSelectsOverThem) {
  const int32_t home = World::AddCat(*cats_, "Home", 1);
  const int32_t work = World::AddCat(*cats_, "Work", 2);
  World::AddTask(*tasks_, {"paint", 3, home});
  World::AddTask(*tasks_, {"mail", 1, work});
  World::AddTask(*tasks_, {"cook", 2, home});
  World::AddTask(*tasks_, {"loose", 2, 0});
  tasks_->DataFile->set_current_record(2);
  ASSERT_EQ(tasks_->ReadCurrent(), 0);
  std::vector<uint8_t> old(tasks_->DataFile->record(),
                           tasks_->DataFile->record() + tasks_->DataFile->record_size());
  ASSERT_EQ(tasks_->WriteMemo(6, "answer the mail"), 0);
  bool key_changed = false;
  ASSERT_EQ(tasks_->UpdateRecord(old.data(), key_changed, 0, false, true, false), 0);

  TVdbRelation* t = tasks_;
  TVdbRelation* c = cats_;
  auto plan = std::make_unique<LoopPlan>(
      world_->session(), std::vector<int>{t->RelationNumber, c->RelationNumber}, [t, c]() {
        return World::IdOf(*c, c->DataFile->record()) ==
               static_cast<int32_t>(le::GetI32(t->DataFile->record() + t->FieldOffset(4)));
      });
  auto rs = Make(std::move(plan), "Title\nCats.Name\nPrio * 10\n$Note", "Category,-3",
                 "Task,\"Category\"");
  ASSERT_EQ(rs->ColumnCount(), 4);
  EXPECT_EQ(rs->Column(1)->Descriptor.name, "Task");
  EXPECT_EQ(rs->Column(2)->Descriptor.name, "Category");
  EXPECT_EQ(rs->GetColumnType(1), kFtString);
  EXPECT_EQ(rs->GetColumnType(3), kColumnTypeComputed);
  EXPECT_EQ(rs->RelationSet,
            (uint64_t{1} << t->RelationNumber) | (uint64_t{1} << c->RelationNumber));
  EXPECT_EQ(Column(*rs, 1), (std::vector<std::string>{"paint", "cook", "mail"}));
  EXPECT_EQ(Column(*rs, 2), (std::vector<std::string>{"Home", "Home", "Work"}));
  EXPECT_EQ(Column(*rs, 3), (std::vector<std::string>{"30", "20", "10"}));
  std::string text;
  EXPECT_EQ(rs->GetValueText("Category", text), 0);
  EXPECT_EQ(text, "Work");
  EXPECT_EQ(rs->GetValueText("Nope", text), -203);

  std::string note;
  ASSERT_EQ(rs->GotoPosition(3), 3);
  EXPECT_EQ(rs->ReadMemo(4, note), 0);
  EXPECT_EQ(note, "answer the mail");
  EXPECT_EQ(rs->ReadMemo(3, note), -1);
  // The memo in chunks through a read transfer.
  EXPECT_EQ(rs->BeginReadMemo("Note"), 15);
  EXPECT_EQ(rs->BeginReadMemo("Note"), -55);
  char chunk[8] = {};
  EXPECT_EQ(rs->ReadChunk(chunk, 8), 8);
  EXPECT_EQ(std::string(chunk, 8), "answer t");
  EXPECT_EQ(rs->ReadChunk(chunk, 8), 7);
  EXPECT_EQ(rs->ReadChunk(chunk, 8), 0);
  EXPECT_EQ(rs->EndRead(), 0);
  EXPECT_EQ(rs->EndRead(), -56);
  // Nothing can be written into a result set.
  EXPECT_EQ(rs->BeginWrite("Note"), -57);
  EXPECT_EQ(rs->CanModify(), 0);

  // A condition over both tables, by the result's column names too.
  ASSERT_EQ(rs->GotoPosition(2), 2);
  EXPECT_EQ(rs->Select(u"Cats.Rank = 1 and Prio < 3", kSelectAdd, {}), 1);
  EXPECT_EQ(cursortest::Numbers(rs->Selection), (std::vector<int32_t>{2}));
  EXPECT_EQ(rs->GetPosition(), 2);  // back where it was
  EXPECT_EQ(rs->Select(u"Category = 'Home'", kSelectToggle, {}), 2);
  EXPECT_EQ(cursortest::Numbers(rs->Selection), (std::vector<int32_t>{1}));
  int calls = 0;
  EXPECT_EQ(rs->Select(u"Prio > 0", kSelectAdd,
                       [&](int32_t, int32_t total) {
                         EXPECT_EQ(total, 3);
                         return ++calls == 2 ? 1 : 0;
                       }),
            -100);
  EXPECT_EQ(world_->services().LastMessage(), "Operation canceled");
  EXPECT_EQ(rs->Select(u"Task = 'mail'", kSelectStopRead, {}), 1);
  EXPECT_EQ(rs->GetPosition(), 3);
}

// A delete through any cursor takes away every row that holds the deleted
// record, also rows next to each other, and the rows of the record moved
// into its place follow it; marks and selections follow their rows.
TEST_F(ResultSetTest, DeletesTakeRowsAway) {
  const int32_t home = World::AddCat(*cats_, "Home", 1);
  const int32_t work = World::AddCat(*cats_, "Work", 2);
  const int32_t shop = World::AddCat(*cats_, "Shop", 3);
  World::AddTask(*tasks_, {"a", 1, home});
  World::AddTask(*tasks_, {"b", 2, home});
  World::AddTask(*tasks_, {"c", 3, work});
  World::AddTask(*tasks_, {"d", 4, shop});
  World::AddTask(*tasks_, {"e", 5, shop});
  TVdbRelation* t = tasks_;
  TVdbRelation* c = cats_;
  auto rs = Make(std::make_unique<LoopPlan>(
                     world_->session(), std::vector<int>{t->RelationNumber, c->RelationNumber},
                     [t, c]() {
                       return World::IdOf(*c, c->DataFile->record()) ==
                              le::GetI32(t->DataFile->record() + t->FieldOffset(4));
                     }),
                 "Title\nCats.Name", "");
  ASSERT_EQ(Column(*rs, 1), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  rs->Marks.Append(4);
  rs->Marks.Append(2);
  rs->Selection.Append(5);
  ASSERT_EQ(rs->GotoPosition(4), 4);

  // Deleting category 1 (Home) through a browser moves Shop (3) into 1:
  // rows a and b go, d and e now hold category record 1.
  TVdbBrowser* cursor = world_->Cursor(*cats_);
  ASSERT_EQ(cursor->GotoPosition(1), 1);
  ASSERT_EQ(cursor->DeleteCurrent(), 0);
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(rs->RowRecord(2, 1), 1);
  EXPECT_EQ(rs->RowRecord(3, 1), 1);
  EXPECT_EQ(cursortest::Numbers(rs->Marks), (std::vector<int32_t>{2}));
  EXPECT_EQ(cursortest::Numbers(rs->Selection), (std::vector<int32_t>{3}));
  EXPECT_EQ(rs->GetPosition(), 2);  // still on d
  EXPECT_EQ(rs->Skip(0), 1);
  EXPECT_EQ(Text(*rs, 1), "d");
  EXPECT_EQ(Column(*rs, 2), (std::vector<std::string>{"Work", "Shop", "Shop"}));

  // Emptying a table of the plan leaves no row.
  ASSERT_EQ(cats_->EmptyTable(), 0);
  EXPECT_EQ(rs->GetRecordCount(), 0);
  EXPECT_EQ(rs->First(), -11);
  EXPECT_TRUE(rs->Marks.Empty());
}

}  // namespace
}  // namespace vdb
