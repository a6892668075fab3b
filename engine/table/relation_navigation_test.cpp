// Orders, ranges and the choice of an index for a condition, over an OS
// directory and over a container.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/session/text_compare.h"
#include "engine/table/index_language.h"
#include "engine/table/navigation_test_util.h"
#include "engine/table/relation.h"

namespace vdb {
namespace {

using navtest::FsKind;
using navtest::Row;
using navtest::World;
using Titles = std::vector<std::string>;

class RelationNavigation : public ::testing::TestWithParam<FsKind> {
 protected:
  // The world is built from the test's file-system kind, so every test runs once over a directory
  // and once over a container.
  RelationNavigation() : world_(GetParam()) {}

  // Ten tasks; titles chosen so that case, prefixes and equal keys matter.
  TVdbRelation& Tasks(bool autoinc = false) {
    TVdbRelation& r = world_.CreateTasks("Tasks", autoinc);
    // Rows are appended in this order, so record n is the nth row. Record 4 is "cherry", 5 "Aq", 2
    // "apple", 7 "banana" and 9 "Date", and MarksOrder relies on these numbers.
    World::Fill(r, {{"Banana", 2, 10},
                    {"apple", 1, 20},
                    {"Apricot", 3, 30},
                    {"cherry", 2, 40},
                    {"Aq", 3, 50},
                    {"APEX", 1, 60},
                    {"banana", 2, 70},
                    {"Ao", 3, 80},
                    {"Date", 1, 90},
                    {"Apfel", 2, 100}});
    return r;
  }

  int Create(TVdbRelation& r, const std::string& name, const std::string& text_form) {
    // A failure only adds a nonfatal expectation with the text form and the last message. The slot
    // is returned either way, so the caller goes on.
    const int slot = r.CreateIndex(name, text_form, {}, false);
    EXPECT_GT(slot, 0) << text_form << ": " << world_.services().LastMessage();
    return slot;
  }

  World world_;
};

TEST_P(RelationNavigation, RecordOrderRangeIsInclusive) {
  TVdbRelation& r = Tasks();
  // "Nummer" is used as the name of record-number order.
  r.SetAccessByName("Nummer");
  ASSERT_EQ(r.SetRangeLow("5"), 0);
  ASSERT_EQ(r.SetRangeHigh("8"), 0);
  EXPECT_EQ(World::Walk(r), (std::vector<int32_t>{5, 6, 7, 8}));

  bool end = false;
  r.DataFile->set_current_record(5);
  // Backward from the low bound ends the walk and keeps record 5.
  EXPECT_EQ(r.Skip(false, end), 5);
  EXPECT_TRUE(end);
  // The last record ignores the upper bound.
  EXPECT_EQ(r.GotoFirstOrLast(false, end), 10);
  EXPECT_FALSE(end);

  r.ClearRanges();
  EXPECT_EQ(World::Walk(r).size(), 10u);
  // Once the range is cleared, a backward walk starts at the last record, 10.
  EXPECT_EQ(World::Walk(r, false).front(), 10);
}

TEST_P(RelationNavigation, IndexOrdersAscendingAndDescending) {
  TVdbRelation& r = Tasks();
  const int asc = Create(r, "ByTitle", "Title");
  const int desc = Create(r, "ByTitleDown", "-Title");
  const int prio = Create(r, "ByPrio", "Prio, -Title");

  // The full file name with ".ind" is needed, because SetAccessByName compares names exactly.
  r.SetAccessByName("ByTitle.ind");
  ASSERT_EQ(r.AccessMode, kAccessByIndex);
  ASSERT_EQ(r.CurrentIndex, asc);
  // Case does not count; equal titles follow their record numbers.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Ao", "APEX", "Apfel", "apple", "Apricot", "Aq", "Banana",
                                          "banana", "cherry", "Date"}));
  EXPECT_EQ(World::WalkTitles(r, false).front(), "Date");

  r.SetAccess(desc, kAccessByIndex);
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Date", "cherry", "Banana", "banana", "Aq", "Apricot",
                                          "apple", "Apfel", "APEX", "Ao"}));

  // "Prio, -Title" sorts by Prio ascending and then by Title descending. Prio 1 gives "Date",
  // "apple", "APEX".
  r.SetAccess(prio, kAccessByIndex);
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Date", "apple", "APEX", "cherry", "Banana", "banana",
                                          "Apfel", "Aq", "Apricot", "Ao"}));
  // A bound with fewer values than segments is filled: Prio 2 whole.
  ASSERT_EQ(r.SetRangeLow("2"), 0);
  ASSERT_EQ(r.SetRangeHigh("2"), 0);
  // Prio 2 holds records 1, 4, 7 and 10. "Banana" (record 1) comes before "banana" (record 7):
  // equal keys keep their record-number order even though Title descends.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"cherry", "Banana", "banana", "Apfel"}));
  EXPECT_EQ(World::WalkTitles(r, false), (Titles{"Apfel", "banana", "Banana", "cherry"}));

  // An index range between two texts; both bounds inclusive.
  r.SetAccess(asc, kAccessByIndex);
  r.ClearRanges();
  ASSERT_EQ(r.SetRangeLow("apple"), 0);
  ASSERT_EQ(r.SetRangeHigh("banana"), 0);
  // Both "Banana" and "banana" are included, because the high bound carries the greatest record
  // number.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"apple", "Apricot", "Aq", "Banana", "banana"}));

  // Nothing in range: the end flag, and the current record stays.
  r.ClearRanges();
  ASSERT_EQ(r.SetRangeLow("x"), 0);
  r.DataFile->set_current_record(3);
  bool end = false;
  EXPECT_EQ(r.GotoFirstOrLast(true, end), 3);
  EXPECT_TRUE(end);
  EXPECT_EQ(r.GotoFirstOrLast(false, end), 3);
  EXPECT_TRUE(end);

  // Switching by name clears the range; an unknown name gives record order.
  r.SetAccessByName("ByTitle.ind");
  EXPECT_FALSE(r.RangeLow.has_value());
  // An unknown name falls back to record-number order.
  r.SetAccessByName("NoSuchIndex");
  EXPECT_EQ(r.AccessMode, kAccessByNumber);
}

TEST_P(RelationNavigation, SetRangeForSelectsAPrefix) {
  TVdbRelation& r = Tasks();
  const int asc = Create(r, "ByTitle", "Title");
  const int desc = Create(r, "ByTitleDown", "-Title");
  struct Case {
    int slot;
    const char* prefix;
    const char* value;
    Titles expected;
  } cases[] = {
      {asc, "", "Ap", {"APEX", "Apfel", "apple", "Apricot"}},
      {asc, "A", "p", {"APEX", "Apfel", "apple", "Apricot"}},
      {asc, "", "ba", {"Banana", "banana"}},
      {asc, "", "Zz", {}},
      {desc, "", "ap", {"Apricot", "apple", "Apfel", "APEX"}},
  };
  for (const Case& c : cases) {
    r.SetAccess(c.slot, kAccessByIndex);
    r.ClearRanges();
    ASSERT_EQ(r.SetRangeFor(c.prefix, c.value), 0);
    EXPECT_EQ(World::WalkTitles(r), c.expected) << c.prefix << c.value;
    // The backward walk must find the same number of records as the forward walk, so both ends of
    // the range agree.
    EXPECT_EQ(World::WalkTitles(r, false).size(), c.expected.size()) << c.prefix << c.value;
  }
  // A non-text first segment takes the value as an exact match.
  const int prio = Create(r, "ByPrio", "Prio");
  r.SetAccess(prio, kAccessByIndex);
  r.ClearRanges();
  ASSERT_EQ(r.SetRangeFor("", "3"), 0);
  // Equal Prio keys follow record order: "Apricot" is record 3, "Aq" 5, "Ao" 8.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Apricot", "Aq", "Ao"}));
  // When a walk ends, Skip leaves KeyBuffer at the last key inside the range, so the position is
  // not out of range.
  EXPECT_FALSE(r.IsOutOfRange());
}

TEST_P(RelationNavigation, ChooseIndexTakesTheHighestScore) {
  TVdbRelation& r = Tasks();
  const int title = Create(r, "ByTitle", "Title");
  const int prio = Create(r, "ByPrio", "Prio");
  struct Case {
    const char* condition;
    int slot;  // -1: no index helps
    Titles expected;
  } cases[] = {
      {"Prio = 3", prio, {"Apricot", "Aq", "Ao"}},
      {"Title wie \"Ap*\" und Prio = 1", prio, {"apple", "APEX"}},
      {"Title wie \"Ap*\"", title, {"APEX", "Apfel", "apple", "Apricot"}},
      {"Title = \"Date\" oder Prio = 1", -1, {}},
      {"Due > 0", -1, {}},
      {"Prio > 2", prio, {"Apricot", "Aq", "Ao"}},
      {"Prio < 2", prio, {"apple", "APEX", "Date"}},
      {"Prio von 2 bis 2", prio, {"Banana", "cherry", "banana", "Apfel"}},
  };
  for (const Case& c : cases) {
    r.SetAccessByName("Nummer");
    std::string code;
    ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber, c.condition, code), 0)
        << c.condition << ": " << world_.services().LastMessage();
    // The condition must first be translated into code, because ChooseIndexForCondition scores
    // code and not text.
    EXPECT_EQ(r.ChooseIndexForCondition(code), c.slot) << c.condition;
    if (c.slot < 0) {
      EXPECT_EQ(r.AccessMode, kAccessByNumber) << c.condition;
      EXPECT_FALSE(r.RangeLow.has_value() || r.RangeHigh.has_value()) << c.condition;
      continue;
    }
    EXPECT_EQ(r.AccessMode, kAccessByIndex);
    EXPECT_EQ(r.CurrentIndex, c.slot);
    // The range narrows the walk; the condition itself may narrow it further.
    Titles walked = World::WalkTitles(r);
    for (const std::string& t : c.expected)
      EXPECT_NE(std::find(walked.begin(), walked.end(), t), walked.end()) << c.condition << t;
    // Fewer than all ten records shows that the chosen index did set a range.
    EXPECT_LT(walked.size(), 10u) << c.condition;
    r.ClearRanges();
  }
  // Marks order and an existing range leave the order alone.
  std::string code;
  ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber, "Prio = 3", code), 0);
  // With marks order on, the choice refuses at once and the order stays as it was.
  r.SetAccess(-2, kAccessByMarks);
  EXPECT_EQ(r.ChooseIndexForCondition(code), -1);
  EXPECT_EQ(r.AccessMode, kAccessByMarks);
}

TEST_P(RelationNavigation, AConditionOnTheAutoIncFieldUsesTheRecordIdIndex) {
  // With autoinc the Id values follow the rows, so record 4, "cherry", has Id 104.
  TVdbRelation& r = Tasks(true);  // "cherry" is Id 104
  for (const char* condition : {"Id = 104", "Id von 104 bis 104"}) {
    r.SetAccessByName("Nummer");
    std::string code;
    ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber, condition, code), 0)
        << world_.services().LastMessage();
    // Slot 0 is the index expected to win for a condition on the Id field.
    EXPECT_EQ(r.ChooseIndexForCondition(code), 0) << condition;
    // The range over the record-id index holds exactly the wanted record.
    EXPECT_EQ(World::WalkTitles(r), Titles{"cherry"}) << condition;
    r.ClearRanges();
  }
}

TEST_P(RelationNavigation, WildcardComparisonTakesNoKeyRange) {
  // A search that compares texts as prefixes ("Ap*" equals "apple") must
  // not narrow the walk to the key "Ap*".
  TVdbRelation& r = Tasks();
  Create(r, "ByTitle", "Title");
  const uint8_t saved = world_.services().CompareMode();
  // The compare mode belongs to the shared services, so the test saves it and puts it back at the
  // end.
  world_.services().SetCompareMode(kCompareWildcard);
  for (const char* condition : {"Title = \"Ap*\"", "Title >= \"Ap*\""}) {
    r.SetAccessByName("Nummer");
    std::string code;
    ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber, condition, code), 0)
        << world_.services().LastMessage();
    EXPECT_EQ(r.ChooseIndexForCondition(code), -1) << condition;
    EXPECT_EQ(r.AccessMode, kAccessByNumber) << condition;
  }
  // Numbers keep their ranges.
  const int prio = Create(r, "ByPrio", "Prio");
  r.SetAccessByName("Nummer");
  std::string code;
  ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber, "Prio = 3", code), 0);
  EXPECT_EQ(r.ChooseIndexForCondition(code), prio);
  r.ClearRanges();
  world_.services().SetCompareMode(saved);
}

TEST_P(RelationNavigation, MarksOrder) {
  TVdbRelation& r = Tasks();
  // A mark for record 0 is refused with -19.
  EXPECT_EQ(r.AddMark(0), -19);
  r.SetAccess(-2, kAccessByMarks);
  bool end = false;
  r.GotoFirstOrLast(true, end);
  EXPECT_TRUE(end);

  for (int32_t n : {7, 2, 9}) ASSERT_EQ(r.AddMark(n), 0);
  // Marks keep the order they were added in: 7, 2, 9.
  EXPECT_EQ(World::Walk(r), (std::vector<int32_t>{7, 2, 9}));
  EXPECT_EQ(World::Walk(r, false), (std::vector<int32_t>{9, 2, 7}));
  EXPECT_TRUE(r.IsMarked(2));
  EXPECT_EQ(r.GetMarkCount(), 3);

  ASSERT_EQ(r.SortMarks("Title", *r.Marks), 0) << world_.services().LastMessage();
  // Sorting by Title turns records 7, 2, 9 ("banana", "apple", "Date") into "apple", "banana",
  // "Date".
  EXPECT_EQ(World::WalkTitles(r), (Titles{"apple", "banana", "Date"}));
  const int asc = Create(r, "ByTitle", "Title");
  // InsertMarkSorted places the new mark by the ByTitle index into a list already sorted by title.
  ASSERT_EQ(r.InsertMarkSorted(5, *r.Marks, asc), 0);  // "Aq"
  ASSERT_EQ(r.InsertMarkSorted(4, *r.Marks, asc), 0);  // "cherry"
  EXPECT_EQ(World::WalkTitles(r), (Titles{"apple", "Aq", "banana", "cherry", "Date"}));
  ASSERT_EQ(r.SortMarks("-Prio, Title", *r.Marks), 0);
  // "-Prio, Title": "Aq" has Prio 3, then "banana" and "cherry" with 2, then "apple" and "Date"
  // with 1.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Aq", "banana", "cherry", "apple", "Date"}));

  // Renumbering moves the mark of record 9 onto record 3.
  r.RenumberMark(9, 3);
  EXPECT_TRUE(r.IsMarked(3));
  EXPECT_FALSE(r.IsMarked(9));
  EXPECT_TRUE(r.RemoveMark(3));
  // Removing a mark that is no longer there returns false.
  EXPECT_FALSE(r.RemoveMark(3));
  // Sorting by a field that does not exist returns -98.
  EXPECT_EQ(r.SortMarks("NoSuchField", *r.Marks), -98);
}

TEST_P(RelationNavigation, ChooseIndexOverTwoSegments) {
  TVdbRelation& r = Tasks();
  const int both = Create(r, "ByPrioTitle", "Prio, Title");
  std::string code;
  ASSERT_EQ(TranslateExpression(world_.services(), r.RelationNumber,
                                "Prio = 2 und Title = \"cherry\"", code),
            0);
  // One index over both fields scores for a condition that names both.
  EXPECT_EQ(r.ChooseIndexForCondition(code), both);
  // The range spans both key columns: the walk holds exactly the record
  // the condition wants.
  EXPECT_EQ(World::WalkTitles(r), Titles{"cherry"});
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationNavigation,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         navtest::FsKindName);

}  // namespace
}  // namespace vdb
