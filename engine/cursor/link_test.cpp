// The session's link machinery over a directory and a container: equate
// joins and their errors, the link tree in both directions, positioning
// and linked scans, and the language's multi-table functions over linked
// tables.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_util.h"
#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::Numbers;
using cursortest::Walk;
using cursortest::World;

uint64_t Bit(int n) {
  return uint64_t{1} << n;
}

// Cats: Fruit (rank 3), Veg (rank 5), Empty (rank 1). Tasks: apple and pear
// are Fruit, carrot is Veg, stone has no category; CatName repeats the
// category's name except for pear.
class Links : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    cats_ = world_->Open("Cats");
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(cats_, nullptr);
    ASSERT_NE(tasks_, nullptr);
    fruit_ = World::AddCat(*cats_, "Fruit", 3);
    veg_ = World::AddCat(*cats_, "Veg", 5);
    World::AddCat(*cats_, "Empty", 1);
    World::AddTask(*tasks_, {"apple", 1, fruit_, "Fruit"});
    World::AddTask(*tasks_, {"pear", 2, fruit_, "Other"});
    World::AddTask(*tasks_, {"carrot", 4, veg_, "Veg"});
    World::AddTask(*tasks_, {"stone", 8, 0, ""});
  }
  TVdbSession& session() { return world_->session(); }
  int Number(TVdbRelation* r) { return r->RelationNumber; }
  // Makes a relation current and positions it on record n.
  void At(TVdbRelation* r, int32_t n) {
    session().SetCurrentRelation(Number(r));
    r->DataFile->set_current_record(n);
    ASSERT_EQ(r->ReadCurrent(), 0);
  }
  double Value(const char16_t* text) {
    uint64_t mask = 0;
    std::string code;
    EXPECT_EQ(
        CoderOf(world_->services()).TranslateText(0, session().CurrentRelation(), text, mask, code),
        0)
        << world_->services().LastMessage();
    TVdbVariant v;
    EXPECT_EQ(SolverOf(world_->services()).EvaluateValue(code, kModeTest, v), 0)
        << Utf16ToUtf8(text) << ": " << world_->services().LastMessage();
    return v.number;
  }
  std::string Title(const uint8_t* record) { return World::StringOf(*tasks_, record, 2); }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* cats_ = nullptr;
  TVdbRelation* tasks_ = nullptr;
  int32_t fruit_ = 0;
  int32_t veg_ = 0;
};

TEST_P(Links, JoinsAreCheckedAndCounted) {
  struct Case {
    const char* text;
    int16_t result;
    const char* message;
  };
  const Case cases[] = {
      {"Cats[Name] Tasks[CatName]", -54, "'=' missing"},
      {"Cats[Name] = Nope[Title]", -58, "Table name expected"},
      {"Cats[Nope] = Tasks[CatName]", -98, "Invalid index specification \"Nope\""},
      {"Cats[Name] = Tasks[Prio]", -146, "Invalid join \"Cats[Name] = Tasks[Prio]\""},
      {"Cats[Name, Rank] = Tasks[CatName]", -146,
       "Invalid join \"Cats[Name, Rank] = Tasks[CatName]\""},
      {"Cats[Name] = Cats[Name]", -146, "Invalid join \"Cats[Name] = Cats[Name]\""},
      {"Cats Name = Tasks[CatName]", -58, "Table name expected"},
      {"Cats = Tasks[CatName]", -146, "Invalid join \"Cats = Tasks[CatName]\""},
      {" cats [ Name ] = Tasks[CatName:10]", 0, ""},
      {"Cats[Rank] = Tasks[Prio]", 0, ""},
  };
  for (const Case& c : cases) {
    world_->services().ClearError();
    EXPECT_EQ(session().AddJoin(c.text, true), c.result) << c.text;
    EXPECT_EQ(world_->services().LastMessage(), c.message) << c.text;
  }
  EXPECT_EQ(session().JoinCount(), 0u);  // only tested

  for (int i = 0; i < 62; ++i)
    ASSERT_EQ(session().AddJoin("Cats[Name] = Tasks[CatName]", false), 0);
  EXPECT_EQ(session().AddJoin("Cats[Name] = Tasks[CatName]", false), -99);
  EXPECT_EQ(world_->services().LastMessage(), "Not enough memory");
  // Joins of a table that closed go when the list is next used.
  session().CloseTable(tasks_->GetHandle());
  session().ComputeLinkTree();
  EXPECT_EQ(session().JoinCount(), 0u);
}

TEST_P(Links, TreeFollowsLinkFieldsBothWays) {
  const int link_slot = tasks_->IndexByName("Tasks.in1");
  ASSERT_GE(link_slot, 2);
  // From the master: the details through their link index, keyed by the
  // master's AutoInc field.
  session().SetCurrentRelation(Number(cats_));
  EXPECT_EQ(tasks_->MasterRelation, cats_->GetHandle());
  EXPECT_EQ(tasks_->LinkIndex, link_slot);
  EXPECT_EQ(tasks_->LinkSpec[0].field, cats_->DataFile->autoinc_field());
  EXPECT_EQ(tasks_->LinkSpec[0].length, 4);
  EXPECT_EQ(tasks_->LinkSpec[0].type, kFtLink);
  EXPECT_EQ(cats_->MasterRelation, 0);
  EXPECT_EQ(session().TreeSet(), Bit(Number(cats_)) | Bit(Number(tasks_)));
  // From the detail: the master through its record-id index, keyed by the
  // Link field.
  session().SetCurrentRelation(Number(tasks_));
  EXPECT_EQ(cats_->MasterRelation, tasks_->GetHandle());
  EXPECT_EQ(cats_->LinkIndex, 0);
  EXPECT_EQ(cats_->LinkSpec[0].field, 4);
  EXPECT_EQ(tasks_->MasterRelation, 0);
  // An equate join goes before the Link field: Tasks follows Cats by name,
  // through an index made for it.
  ASSERT_EQ(session().AddJoin("Cats[Name] = Tasks[CatName]", false), 0);
  session().SetCurrentRelation(Number(cats_));
  EXPECT_EQ(tasks_->MasterRelation, cats_->GetHandle());
  const TVdbIndexDescription& d = tasks_->Indexes[tasks_->LinkIndex]->File->description();
  EXPECT_EQ(d.segments[0].field, 5);
  EXPECT_EQ(tasks_->LinkSpec[0].field, 2);
  EXPECT_NE(tasks_->IndexName(tasks_->LinkIndex).find(".$$"), std::string::npos);
}

TEST_P(Links, LinkedScansWalkWhatBelongsTogether) {
  At(cats_, 1);  // Fruit
  ASSERT_EQ(session().BeginLinkedScan(Number(cats_), true, Bit(Number(tasks_))), 0);
  EXPECT_EQ(session().Scan().unmatched, 0u);
  ASSERT_EQ(session().Scan().order.size(), 2u);
  std::vector<std::string> seen{Title(tasks_->DataFile->record())};
  while (session().NextLinkedRow(3)) seen.push_back(Title(tasks_->DataFile->record()));
  EXPECT_EQ(seen, (std::vector<std::string>{"apple", "pear"}));

  // A root without linked details positions nothing.
  At(cats_, 3);  // Empty
  ASSERT_EQ(session().BeginLinkedScan(Number(cats_), true, Bit(Number(tasks_))), 0);
  EXPECT_EQ(session().Scan().unmatched, Bit(Number(tasks_)));
  EXPECT_EQ(tasks_->DataFile->current_record(), 0);
  EXPECT_FALSE(session().PositionLinked(*tasks_));

  // From a detail to its master.
  At(tasks_, 3);  // carrot
  ASSERT_EQ(session().BeginLinkedScan(Number(tasks_), true, Bit(Number(cats_))), 0);
  EXPECT_EQ(cats_->DataFile->current_record(), 2);
  EXPECT_FALSE(session().NextLinkedRow(3));
  At(tasks_, 4);  // stone: no category
  ASSERT_EQ(session().BeginLinkedScan(Number(tasks_), true, Bit(Number(cats_))), 0);
  EXPECT_EQ(session().Scan().unmatched, Bit(Number(cats_)));
}

TEST_P(Links, SelectionFunctionsRangeOverLinkedRecords) {
  At(cats_, 1);  // Fruit: apple 1, pear 2
  EXPECT_EQ(Value(u"LinkCount(Tasks.Prio > 0)"), 2);
  EXPECT_EQ(Value(u"LinkSum(Tasks.Prio * 10, Tasks.Prio > 0)"), 30);
  EXPECT_EQ(Value(u"Exists(Tasks.Title = 'carrot')"), 0);
  EXPECT_EQ(Value(u"LinkCount(Tasks.Prio > Rank - 2)"), 1);  // the master's own field
  At(cats_, 2);                                              // Veg
  EXPECT_EQ(Value(u"Exists(Tasks.Title = 'carrot')"), 1);
  EXPECT_EQ(Value(u"LinkSum(Tasks.Prio, Tasks.Prio > 0)"), 4);
  At(cats_, 3);  // Empty
  EXPECT_EQ(Value(u"LinkCount(Tasks.Prio >= 0)"), 0);
  EXPECT_EQ(Value(u"LinkSum(Tasks.Prio, Tasks.Prio >= 0)"), 0);
  // The walk leaves the detail where it was.
  EXPECT_EQ(cats_->DataFile->current_record(), 3);

  // Sel gives the linked records.
  At(cats_, 1);
  uint64_t mask = 0;
  std::string code;
  ASSERT_EQ(CoderOf(world_->services())
                .TranslateText(0, Number(cats_), u"Sel(Tasks.Prio > 0)", mask, code),
            0);
  TVdbVariant set;
  ASSERT_EQ(SolverOf(world_->services()).EvaluateValue(code, kModeTest, set), 0);
  std::vector<int32_t> records;
  world_->services().Variables().AddRecordsTo(static_cast<int>(set.number), records);
  EXPECT_EQ(records, (std::vector<int32_t>{1, 2}));

  // From the detail: the master record it belongs to.
  At(tasks_, 3);
  EXPECT_EQ(Value(u"Exists(Cats.Rank > 4)"), 1);
  At(tasks_, 1);
  EXPECT_EQ(Value(u"Exists(Cats.Rank > 4)"), 0);
  EXPECT_EQ(Value(u"LinkSum(Cats.Rank, Cats.Rank > 0)"), 3);
  At(tasks_, 4);
  EXPECT_EQ(Value(u"LinkCount(Cats.Rank > 0)"), 0);
  // A table ranged over on its own: all its records.
  EXPECT_EQ(Value(u"LinkCount(Tasks.Prio > 1)"), 3);
  EXPECT_EQ(tasks_->DataFile->current_record(), 4);
  EXPECT_EQ(Title(tasks_->DataFile->record()), "stone");

  // Through an equate join: by name.
  ASSERT_EQ(session().AddJoin("Cats[Name] = Tasks[CatName]", false), 0);
  At(cats_, 1);
  session().ComputeLinkTree();
  EXPECT_EQ(Value(u"LinkCount(Tasks.Prio > 0)"), 1);  // pear names another category
}

TEST_P(Links, ConditionsOfCursorsUseLinkedTables) {
  TVdbBrowser* cats = world_->Cursor(*cats_);
  TVdbBrowser* tasks = world_->Cursor(*tasks_);
  ASSERT_NE(cats, nullptr);
  ASSERT_NE(tasks, nullptr);
  ASSERT_EQ(cats->SetFilterCondition(
                u"LinkCount(Tasks.Prio > 0) >= 2 or not Exists(Tasks.Prio > 0)", kSelectAdd),
            0);
  EXPECT_EQ(Numbers(cats->Selection), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(tasks->SetFilterCondition(u"Exists(Cats.Rank >= 3)", kSelectAdd), 0);
  EXPECT_EQ(Numbers(tasks->Selection), (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(tasks->SetFiltered(true), 0);
  EXPECT_EQ(Walk(*tasks), (std::vector<std::string>{"apple", "pear", "carrot"}));
}

// An n:m relation: Items have a Relation field Tagged to Tags, whose pairs
// the relation table Tagged.rel holds as two Link fields.
TEST_P(Links, RelationFieldsLeadThroughTheirRelationTable) {
  TVdbServices& services = world_->services();
  auto create = [&](const std::string& name, auto&& fields) {
    TVdbRelation maker(services, &session().Connection());
    maker.SetTableName(name);
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    fields(f);
    ASSERT_EQ(maker.CreateFiles(), 0) << services.LastMessage();
  };
  std::array<uint8_t, kIndicationSize> by_name{};
  by_name[0] = 2;
  by_name[2] = 21;
  by_name[4] = kFtString;
  create("Tags", [&](TVdbDataFile& f) {
    ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Name:20", "", 0, 1), 0);
    ASSERT_EQ(f.AddFieldDef("Name", kFtString, "", "", 0, 20), 0);
    f.SetIndication(by_name);
  });
  create("Items", [&](TVdbDataFile& f) {
    ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Name:20", "", 0, 1), 0);
    ASSERT_EQ(f.AddFieldDef("Name", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(f.AddFieldDef("Tagged", kFtRelation, "", "Tags", 0, 0), 0);
    f.SetIndication(by_name);
  });
  create("Tagged.rel", [&](TVdbDataFile& f) {
    ASSERT_EQ(f.AddFieldDef("R-Items", kFtLink, "", "Items", 0, 0), 0);
    ASSERT_EQ(f.AddFieldDef("R-Tags", kFtLink, "", "Tags", 0, 0), 0);
  });
  TVdbRelation* tags = world_->Open("Tags");
  TVdbRelation* items = world_->Open("Items");
  TVdbRelation* pairs = world_->Open("Tagged.rel");
  ASSERT_NE(pairs, nullptr);
  EXPECT_TRUE(pairs->IsRelationTable);
  const int32_t red = World::AddCat(*tags, "red", 0);
  const int32_t big = World::AddCat(*tags, "big", 0);
  World::AddCat(*tags, "old", 0);
  const int32_t ball = World::AddCat(*items, "ball", 0);
  const int32_t box = World::AddCat(*items, "box", 0);
  auto pair = [&](int32_t item, int32_t tag) {
    TVdbDataFile& f = *pairs->DataFile;
    f.BlankRecord(f.record());
    f.SetInt(f.record(), 1, item);
    f.SetInt(f.record(), 2, tag);
    ASSERT_EQ(pairs->AppendRecord(true, 0), 0);
  };
  pair(ball, red);
  pair(box, big);
  pair(ball, big);

  At(items, 1);  // ball
  EXPECT_EQ(pairs->MasterRelation, items->GetHandle());
  EXPECT_EQ(tags->MasterRelation, pairs->GetHandle());
  EXPECT_EQ(Value(u"LinkCount(Tags.Name > '')"), 2);
  EXPECT_EQ(Value(u"Exists(Tags.Name = 'big')"), 1);
  EXPECT_EQ(Value(u"Exists(Tags.Name = 'old')"), 0);
  At(items, 2);  // box
  EXPECT_EQ(Value(u"LinkCount(Tags.Name > '')"), 1);
  (void)box;
}

INSTANTIATE_TEST_SUITE_P(Fs, Links, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
