// Browsers over a directory and a container: navigation in the three orders
// with ranges, selections, filters and marks, orders, columns, and what bad
// input answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_test_util.h"
#include "engine/util/byte_order.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::Numbers;
using cursortest::TaskRow;
using cursortest::Walk;
using cursortest::World;

// Runs each test twice, once over an OS directory and once over a container, as chosen by the test
// parameter. SetUp creates the Cats and Tasks tables in a fresh World and keeps the opened Tasks
// relation in tasks_, which the helpers then fill and browse. Each test takes a cursor from
// World::Cursor and checks the codes its calls return. A result of -11 goes with the message
// "Record not found". The tests also check what a cursor answers after its table has been closed.
class Browser : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    // The parameter picks the storage kind that the World is built on.
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateCats();
    world_->CreateTasks();
    tasks_ = world_->Open("Tasks");
    // A fatal failure here ends SetUp, and gtest then does not run the test body.
    ASSERT_NE(tasks_, nullptr);
  }
  void Fill(const std::vector<TaskRow>& rows) {
    for (const TaskRow& row : rows) World::AddTask(*tasks_, row);
  }
  // Tasks t1 .. t9 with priorities 1..3 and titles in reverse alphabetical
  // order of their record numbers.
  void FillNine() {
    // Record n gets priority (n - 1) % 3 + 1, so records 2, 5 and 8 have Prio 2 and records 3, 6
    // and 9 have Prio 3. The titles fall in reverse alphabetical order, so record order and the
    // title order of the Tasks.id index run opposite to each other.
    const char* titles[] = {"Iron", "Hang", "Grill", "Fold", "Edit", "Dust", "Call", "Buy", "Ask"};
    for (int i = 0; i < 9; ++i) Fill({{titles[i], i % 3 + 1}});
  }
  TVdbBrowser& Cursor() {
    // Each call asks the World for the cursor on Tasks; the non-fatal check lets the test go on to
    // report its other failures.
    TVdbBrowser* c = world_->Cursor(*tasks_);
    EXPECT_NE(c, nullptr);
    return *c;
  }
  // Reads field 2 of the cursor's current record buffer as text, which the tests compare against
  // the titles.
  std::string Title(TVdbBrowser& c) { return World::StringOf(*tasks_, c.Record.data(), 2); }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* tasks_ = nullptr;
};

TEST_P(Browser, EmptyTableHasNoRecordToGoTo) {
  TVdbBrowser& c = Cursor();
  // On an empty table every move fails alike and the position stays 0.
  EXPECT_EQ(c.First(), -11);
  EXPECT_EQ(c.Last(), -11);
  EXPECT_EQ(c.Skip(0), -11);
  EXPECT_EQ(c.GotoPosition(5), -11);
  EXPECT_EQ(world_->services().LastMessage(), "Record not found");
  EXPECT_EQ(c.GetPosition(), 0);
  EXPECT_EQ(c.GetRecordCount(), 0);
}

TEST_P(Browser, RecordOrderWithRange) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // Record order walks the records in the order they were added: record 1 is Iron and record 9 is
  // Ask.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Iron", "Hang", "Grill", "Fold", "Edit", "Dust",
                                               "Call", "Buy", "Ask"}));
  EXPECT_EQ(Walk(c, false).front(), "Ask");
  // Records 5 to 8: the low bound starts, the high bound stops, last is the
  // record count.
  std::vector<uint8_t> low(4), high(4);
  // In record order a bound is a 4-byte little-endian record number, so the walk covers records 5
  // (Edit) to 8 (Buy).
  le::PutI32(low.data(), 5);
  le::PutI32(high.data(), 8);
  c.RangeLow = low;
  c.RangeHigh = high;
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Edit", "Dust", "Call", "Buy"}));
  // When the walk ends, the position is the high bound's record.
  EXPECT_EQ(c.GetPosition(), 8);
  ASSERT_EQ(c.GotoPosition(5), 5);
  EXPECT_EQ(c.Skip(-1), 0);  // prior from the low bound is not held back
  // Last ignores the high bound and goes to record 9.
  EXPECT_EQ(c.Last(), 1);
  EXPECT_EQ(c.GetPosition(), 9);

  // Skipping beyond the end stays on the last record reached, and reads it.
  c.RangeLow.reset();
  c.RangeHigh.reset();
  ASSERT_EQ(c.GotoPosition(7), 7);
  // From record 7, a skip of 5 would pass record 9, so it fails but leaves the cursor read on
  // record 9.
  EXPECT_EQ(c.Skip(5), -11);
  EXPECT_EQ(c.GetPosition(), 9);
  EXPECT_EQ(Title(c), "Ask");
  EXPECT_EQ(c.Skip(0), 0);
  EXPECT_EQ(c.GotoPosition(42), 9);  // clamped to the record count
  // Position 0 is refused, and the cursor stays where it was.
  EXPECT_EQ(c.GotoPosition(0), -11);
  EXPECT_EQ(c.GetPosition(), 9);
}

TEST_P(Browser, IndexOrderWithRange) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // SetIndex returns 0 on success; the walk shows that this index orders the tasks by title.
  ASSERT_EQ(c.SetIndex("Tasks.id"), 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Ask", "Buy", "Call", "Dust", "Edit", "Fold",
                                               "Grill", "Hang", "Iron"}));
  EXPECT_EQ(Walk(c, false).front(), "Iron");
  // Keys from "C" to "F" and everything that starts with "F".
  TVdbRelation& r = *tasks_;
  std::vector<uint8_t> low(kKeyBufferSize), high(kKeyBufferSize);
  // The relation is put into the cursor's index so that BuildKeyFromText builds keys for that
  // index. The low key carries record 1 and the high key carries kUpperBoundRecord.
  r.AccessMode = kAccessByIndex;
  r.CurrentIndex = c.IndexSlot;
  ASSERT_EQ(r.BuildKeyFromText(c.IndexSlot, "C", low.data(), ',', 1), 0);
  ASSERT_EQ(r.BuildKeyFromText(c.IndexSlot, "F\xFE\xFE", high.data(), ',', kUpperBoundRecord), 0);
  c.RangeLow = low;
  c.RangeHigh = high;
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Call", "Dust", "Edit", "Fold"}));
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"Fold", "Edit", "Dust", "Call"}));
  // Unlike record order, a step back from the first record of an index range fails and the cursor
  // stays on Call, which is record 7.
  EXPECT_EQ(c.Skip(-1), -11);
  EXPECT_EQ(Title(c), "Call");
  EXPECT_EQ(c.GetRecordNumber(), 7);

  // Back to record order; an unknown index changes nothing.
  c.RangeLow.reset();
  c.RangeHigh.reset();
  EXPECT_EQ(c.SetIndex("Nope"), -16);
  EXPECT_EQ(c.SetIndex("tasks.id"), -16);  // index names compare exactly
  EXPECT_EQ(c.AccessMode, kAccessByIndex);
  // SetOrder reports an unknown name with -15, where SetIndex uses -16.
  EXPECT_EQ(c.SetOrder("Nope", false), -15);
  // "Nummer" switches to record order; the current record is kept, and the walk restarts at record
  // 1.
  ASSERT_EQ(c.SetOrder("Nummer", false), 0);
  EXPECT_EQ(c.GetRecordNumber(), 7);  // the position stays
  EXPECT_EQ(Walk(c).front(), "Iron");
}

TEST_P(Browser, SelectionOptionsAndMarksOrder) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // Select returns the number of matches and appends them to Selection in the order they are
  // found.
  EXPECT_EQ(c.Select(u"Prio = 2", kSelectAdd, {}), 3);  // records 2, 5, 8
  EXPECT_EQ(Numbers(c.Selection), (std::vector<int32_t>{2, 5, 8}));
  // Records 2, 5 and 8 are already selected, so they are not added twice. The count of 6 is all
  // the matches, not only the three new ones.
  EXPECT_EQ(c.Select(u"Prio = 2 or Prio = 3", kSelectAdd, {}), 6);
  EXPECT_EQ(Numbers(c.Selection), (std::vector<int32_t>{2, 5, 8, 3, 6, 9}));
  // The condition matches Dust (6), Buy (8) and Ask (9). All three are selected, so toggling
  // removes them.
  EXPECT_EQ(c.Select(u"Prio >= 2 and Title < 'E'", kSelectToggle, {}), 3);  // 6, 8, 9 go
  // The count is of matches, not of removals: 3, 6 and 9 match, although 6 and 9 were already
  // gone.
  EXPECT_EQ(c.Select(u"Prio = 3", kSelectRemove, {}), 3);
  const std::vector<int32_t> left = Numbers(c.Selection);
  EXPECT_EQ(left, (std::vector<int32_t>{2, 5}));

  // Marks order needs the selection handed over.
  EXPECT_EQ(c.SetOrder("Markierung", false), -15);
  // Passing true moves the selection into Marks and empties Selection.
  ASSERT_EQ(c.SetOrder("Markierung", true), 0);
  EXPECT_TRUE(c.Selection.Empty());
  EXPECT_EQ(Numbers(c.Marks), left);
  EXPECT_EQ(c.GetRecordCount(), 2);
  // The walk goes through the marked records 2 (Hang) and 5 (Edit) only.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Hang", "Edit"}));
  EXPECT_EQ(c.GotoPosition(3), -11);  // not marked
  // Position 5 is where the walk left the cursor.
  EXPECT_EQ(c.GetPosition(), 5);

  // A search stops at the first match in the marks, with or without reading.
  EXPECT_EQ(c.Select(u"Title = 'Edit'", kSelectStop, {}), 1);
  EXPECT_EQ(c.GetPosition(), 5);
  EXPECT_EQ(c.Select(u"Title = 'hang'", kSelectStopRead, {}), 0);  // case counts
  EXPECT_EQ(c.Select(u"Title = 'hang'", kSelectStopRead | kSelectNoCase, {}), 1);
  // kSelectStopRead moves the cursor to the match and reads it, so Title gives the new record.
  EXPECT_EQ(c.GetPosition(), 2);
  EXPECT_EQ(Title(c), "Hang");
  // Without kSelectPrefix the '*' is compared as it stands.
  EXPECT_EQ(c.Select(u"Title = 'Ed*'", kSelectStop, {}), 0);
  EXPECT_EQ(c.Select(u"Title = 'Ed*'", kSelectStop | kSelectPrefix, {}), 1);
  EXPECT_EQ(c.GetPosition(), 5);

  // Leaving marks order with the flag gives the marks back as selection.
  ASSERT_EQ(c.SetOrder("", true), 0);
  EXPECT_EQ(Numbers(c.Selection), left);
  EXPECT_TRUE(c.Marks.Empty());
}

TEST_P(Browser, FilterSwitchedOnAndOffKeepsMarks) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // Switching the filter off when it is not on answers -15.
  EXPECT_EQ(c.SetFiltered(false), -15);
  // With nothing selected, switching the filter on answers 1; the following switch-off succeeds.
  EXPECT_EQ(c.SetFiltered(true), 1);  // nothing selected
  ASSERT_EQ(c.SetFiltered(false), 0);

  // In index order the filter's records are navigated in the index's order.
  ASSERT_EQ(c.SetIndex("Tasks.id"), 0);
  // SetFilterCondition fills Selection with the six records of Prio 2 or 3 but does not switch the
  // filter on.
  ASSERT_EQ(c.SetFilterCondition(u"Prio >= 2", kSelectAdd), 0);
  EXPECT_EQ(c.Selection.Count(), 6);
  // Record 4 (Fold) has Prio 1 and so is outside the filter.
  ASSERT_EQ(c.GotoPosition(4), 4);
  ASSERT_EQ(c.SetFiltered(true), 0);
  EXPECT_NE(c.GetPosition(), 4);  // not among them: the cursor moves to one of them
  // These are the records of Prio 2 or 3 in the index's title order: 9, 8, 6, 5, 3, 2.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Ask", "Buy", "Dust", "Edit", "Grill", "Hang"}));
  // A new filter while filtered is navigated at once.
  ASSERT_EQ(c.SetFilterCondition(u"Prio = 3", kSelectAdd), 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Ask", "Dust", "Grill"}));
  ASSERT_EQ(c.SetFiltered(false), 0);
  // Switching the filter off keeps the index order that was set before.
  EXPECT_EQ(c.AccessMode, kAccessByIndex);
  EXPECT_EQ(Walk(c).size(), 9u);

  // The user's own marks are set aside while filtered and come back.
  c.Selection.Clear();
  // Selects records 1, 4 and 7 (Iron, Fold, Call).
  ASSERT_EQ(c.Select(u"Prio = 1", kSelectAdd, {}), 3);
  ASSERT_EQ(c.SetOrder("Markierung", true), 0);
  ASSERT_EQ(c.SetIndex("Tasks.id"), 0);  // marks order stays; the marks follow the index
  // In title order the marks come as Call (7), Fold (4), Iron (1).
  EXPECT_EQ(Numbers(c.Marks), (std::vector<int32_t>{7, 4, 1}));
  // In marks order a filter looks at the marks.
  ASSERT_EQ(c.SetFilterCondition(u"Title < 'G'", kSelectAdd), 0);
  // Among the marks, Call and Fold fall below 'G', and Iron does not.
  EXPECT_EQ(Numbers(c.Selection), (std::vector<int32_t>{7, 4}));
  ASSERT_EQ(c.SetFiltered(true), 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Call", "Fold"}));
  ASSERT_EQ(c.SetFiltered(false), 0);
  // The marks come back whole, and Selection still holds the filter's result.
  EXPECT_EQ(Numbers(c.Marks), (std::vector<int32_t>{7, 4, 1}));
  EXPECT_EQ(Numbers(c.Selection), (std::vector<int32_t>{7, 4}));
  EXPECT_EQ(c.AccessMode, kAccessByMarks);
}

TEST_P(Browser, ReselectFollowsOtherChanges) {
  FillNine();
  TVdbBrowser& c = Cursor();
  ASSERT_EQ(c.SetFilterCondition(u"Prio = 1", kSelectAdd), 0);
  ASSERT_EQ(c.SetFiltered(true), 0);
  // Records 1, 4 and 7 have Prio 1.
  EXPECT_EQ(Walk(c).size(), 3u);
  // A record added through the relation reaches the filter at the next
  // First.
  World::AddTask(*tasks_, {"Jump", 1});
  // Adding a row directly through the relation flags the cursor for a refresh.
  EXPECT_TRUE(c.NeedsRefresh);
  // Jump is record 10 with Prio 1, so the reselect at First takes it in and clears the flag.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"Iron", "Fold", "Call", "Jump"}));
  EXPECT_FALSE(c.NeedsRefresh);
  // An order survives the reselect.
  ASSERT_EQ(c.SetFiltered(false), 0);
  // SetOrder also accepts an index name.
  ASSERT_EQ(c.SetOrder("Tasks.id", false), 0);
  World::AddTask(*tasks_, {"Aaa", 2});
  // The new row sorts first by title, which shows that the index order was kept through the
  // reselect.
  EXPECT_EQ(Walk(c).front(), "Aaa");
  EXPECT_EQ(c.AccessMode, kAccessByIndex);
}

// A selection through an index pre-tests keys; whatever the index holds,
// it finds what a plain scan finds.
TEST_P(Browser, SelectionThroughAnIndexFindsWhatAScanFinds) {
  // The titles include a case variant, two long titles that differ only in their last letter, and
  // a title with a leading word and a '^'.
  Fill({{"van ^Gogh", 1},
        {"Gogh", 2},
        {"Aardvark twenty long", 1},
        {"Aardvark twenty lonx", 2},
        {"aardvark", 3},
        {"Zebra", 1}});
  TVdbBrowser& c = Cursor();
  const char16_t* conditions[] = {u"Title = 'Gogh'",
                                  u"Title like 'Gog*'",
                                  u"Title >= 'Aardvark twenty lonw' and Title <= 'B'",
                                  u"Title = 'Aardvark twenty long'",
                                  u"Title = 'aardvark' and Prio = 3",
                                  u"Title von 'A' bis 'H'",
                                  u"Prio = 1 and Title > 'B'"};
  for (const char16_t* text : conditions) {
    std::string code;
    // Each condition must compile against the cursor before both selection paths run it.
    ASSERT_EQ(c.CompileCondition(text, code), 0);
    // A full walk of every record, with no index to help.
    std::vector<int32_t> expect;
    for (int32_t n = 1; n <= tasks_->GetRecordCount(); ++n) {
      // Sets the data file's current record and reads it, so that the solver evaluates the
      // condition on that record's values.
      tasks_->DataFile->set_current_record(n);
      tasks_->ReadCurrent();
      if (SolverOf(world_->services()).EvaluateCondition(code, kModeTest)) expect.push_back(n);
    }
    c.Selection.Clear();
    c.SelectByCondition(code, kSelectAdd | kSelectNoCase, {});
    std::vector<int32_t> got = Numbers(c.Selection);
    // Sorted, because the selection's order follows whatever path the selection took, while expect
    // is in record order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expect) << Utf16ToUtf8(text);
  }
}

TEST_P(Browser, ProgressRunsEveryPercentAndStops) {
  // Row i gets Prio i % 5, so 50 of the 250 rows have Prio 0.
  for (int i = 0; i < 250; ++i) Fill({{"t" + std::to_string(i), i % 5}});
  TVdbBrowser& c = Cursor();
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The callback receives records done and the total; returning 0 lets the selection go on.
  const int32_t found = c.Select(u"Prio = 0", kSelectAdd, [&](int32_t done, int32_t total) {
    calls.emplace_back(done, total);
    return 0;
  });
  EXPECT_EQ(found, 50);
  ASSERT_EQ(calls.size(), 127u);  // (0, 250), every second record, (250, 250)
  EXPECT_EQ(calls.front(), std::make_pair(0, 250));
  EXPECT_EQ(calls[1], std::make_pair(2, 250));
  EXPECT_EQ(calls.back(), std::make_pair(250, 250));

  c.Selection.Clear();
  int asked = 0;
  // A nonzero return on the third call cancels the selection, which then returns -100.
  EXPECT_EQ(
      c.Select(u"Prio = 0", kSelectAdd, [&](int32_t, int32_t) { return ++asked == 3 ? 1 : 0; }),
      -100);
  EXPECT_EQ(world_->services().LastMessage(), "Operation canceled");
  // Record 1 (i = 0) is the only Prio 0 record among the first few, which the selection has
  // already passed when the third call comes.
  EXPECT_EQ(c.Selection.Count(), 1);  // what it found before it stopped
}

TEST_P(Browser, BadInputAnswersTheInterfaceCodes) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // A malformed condition and an unknown name both answer -44.
  EXPECT_EQ(c.Select(u"Prio = = 2", kSelectAdd, {}), -44);
  EXPECT_EQ(c.Select(u"Nothing = 2", kSelectAdd, {}), -44);
  EXPECT_EQ(world_->services().LastMessage(), "Unknown identifier: Nothing");
  EXPECT_EQ(c.SetFilterCondition(u"(Prio", kSelectAdd), -44);
  EXPECT_EQ(c.SetMarksCondition(u"Prio +", kSelectAdd), -44);
  // An empty keyword field answers -7 and reports the full-text error.
  EXPECT_EQ(c.SetKeywordFilter("", "apple", false, 0), -7);
  EXPECT_EQ(world_->services().LastMessage(), "Full-text search condition contains an error");
  EXPECT_EQ(c.SetKeywordFilter("Keywords", "apple", false, 0), -17);
  EXPECT_EQ(c.GetColumnType(99), -10);
  std::string text;
  // Before any record has been read, GetValueText fails with -7.
  EXPECT_EQ(c.GetValueText("Prio + 1", text), -7);
  ASSERT_EQ(c.First(), 1);
  // "$Title" and "Tasks.Prio" read fields of the current record, which here is record 1.
  EXPECT_EQ(c.GetValueText("$Title", text), 0);
  EXPECT_EQ(text, "Iron");
  EXPECT_EQ(c.GetValueText("Tasks.Prio", text), 0);
  EXPECT_EQ(text, "1");
  // A cursor whose table was closed answers, and does not crash, also when
  // another table took the relation number.
  const int16_t handle = tasks_->GetHandle();
  // After the close, Cats reopens under the same handle. The cursor tells the two tables apart by
  // the opening it recorded when it was created.
  world_->session().CloseTable(handle);
  TVdbRelation* cats = world_->Open("Cats");
  ASSERT_EQ(cats->GetHandle(), handle);
  World::AddCat(*cats, "Fruit", 1);
  EXPECT_EQ(c.GetRecordCount(), 0);
  EXPECT_EQ(c.First(), -11);
  EXPECT_EQ(c.Skip(1), -11);
  EXPECT_EQ(c.GotoPosition(1), -11);
  // A condition over a cursor whose table is gone fails to compile, and Select reports this as
  // -44.
  EXPECT_EQ(c.Select(u"Prio = 1", kSelectAdd, {}), -44);
  EXPECT_EQ(c.SetOrder("", false), -17);
}

TEST_P(Browser, ColumnsAreNamedFoundAndRead) {
  FillNine();
  TVdbBrowser& c = Cursor();
  // Expressions are given one per line and names are split at commas. The empty middle names keep
  // the defaults Column2 and Column3, and the second "Name" becomes Name_1.
  ASSERT_EQ(c.DefineTableColumns("Title\nPrio * 10\nTitle + '!'\nCatName", "Name,,,Name"), 0);
  ASSERT_EQ(c.ColumnCount(), 4);
  EXPECT_EQ(c.Column(1)->Descriptor.name, "Name");
  EXPECT_EQ(c.Column(2)->Descriptor.name, "Column2");
  EXPECT_EQ(c.Column(3)->Descriptor.name, "Column3");
  EXPECT_EQ(c.Column(4)->Descriptor.name, "Name_1");
  EXPECT_EQ(c.Column(2)->Kind, kColumnComputed);
  // Prio * 10 is numeric, so the column is an 8-byte float; Title + '!' is text, so it is a
  // 256-byte string.
  EXPECT_EQ(c.Column(2)->Descriptor.type, kFtFloat);
  EXPECT_EQ(c.Column(3)->Descriptor.type, kFtString);
  EXPECT_EQ(c.ColumnByName("$Name"), 1);
  // A number names a column by its position; 5 is past the 4 columns, so it answers -10.
  EXPECT_EQ(c.ColumnByName("3"), 3);
  EXPECT_EQ(c.ColumnByName("5"), -10);
  // A table prefix matches only table columns whose data file is named Tasks.dat.
  EXPECT_EQ(c.ColumnByName("Tasks.Name"), 1);
  EXPECT_EQ(c.ColumnByName("Other.Name"), -10);
  EXPECT_EQ(c.ColumnByName("name_1"), 4);
  // Title takes 21 bytes, the float 8, the computed text 256 and CatName 21, laid one after
  // another.
  EXPECT_EQ(c.RowSize(), 21 + 8 + 256 + 21);

  ASSERT_EQ(c.GotoPosition(2), 2);
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()));
  ASSERT_EQ(c.BuildRow(row.data()), 0);
  char text[64] = {};
  bool is_null = false;
  ASSERT_EQ(c.GetColumnValue(row.data(), 1, kValueText, text, sizeof text, is_null), 0);
  EXPECT_STREQ(text, "Hang");
  double number = 0;
  ASSERT_EQ(c.GetColumnValue(row.data(), 2, kValueFloat, &number, 8, is_null), 0);
  // Record 2 has Prio 2, and the column holds Prio * 10, which gives 20.
  EXPECT_EQ(number, 20);
  ASSERT_EQ(c.GetColumnValue(row.data(), 3, kValueText, text, sizeof text, is_null), 0);
  EXPECT_STREQ(text, "Hang!");
  EXPECT_EQ(c.GetColumnValue(row.data(), 9, kValueText, text, sizeof text, is_null), -10);

  // Conditions may use the result's column names.
  EXPECT_EQ(c.Select(u"Column2 > 25 and Name < 'F'", kSelectAdd, {}), 2);  // Dust, Ask
  TVdbFieldInfo info;
  ASSERT_EQ(c.GetColumnInfo(1, info), 0);
  EXPECT_EQ(info.name, "Name");
  EXPECT_EQ(info.type, kFtString);
  // Title stores 21 bytes, and the reported size leaves out the terminator.
  EXPECT_EQ(info.size, 20);
  ASSERT_EQ(c.GetColumnInfo(2, info), 0);
  EXPECT_EQ(info.flags & kInfoCalculated, kInfoCalculated);
  EXPECT_EQ(c.GetColumnInfo(0, info), -10);

  // A failing expression names its error.
  EXPECT_EQ(c.DefineTableColumns("Title\nNope + 1", ""), -46);
  EXPECT_EQ(world_->services().LastMessage(), "Unknown identifier: Nope");
  EXPECT_EQ(c.DefineTableColumns("Sum(Title)", ""), -46);
  EXPECT_EQ(world_->services().LastMessage(),
            "The argument of an aggregate must be a numeric expression");
  ASSERT_EQ(c.DefineTableColumns("Max(Prio)\nSum(Prio)", ""), 0);
  EXPECT_EQ(c.Column(1)->Kind, kColumnAggregate);
  // Max keeps Prio's own type, while Sum is always a float.
  EXPECT_EQ(c.Column(1)->Descriptor.type, kFtSmallInt);
  EXPECT_EQ(c.Column(2)->Descriptor.type, kFtFloat);
  // Each aggregate stores its value followed by one byte: 2 + 1 for the small integer and 8 + 1
  // for the float.
  EXPECT_EQ(c.RowSize(), 3 + 9);
}

TEST_P(Browser, TableColumnsDescribeTheirFields) {
  TVdbBrowser& c = Cursor();
  // Without an expression list, the cursor's columns are the table's named stored fields.
  ASSERT_EQ(c.ColumnCount(), 6);
  TVdbFieldInfo info;
  ASSERT_EQ(c.GetColumnInfo(1, info), 0);
  EXPECT_EQ(info.name, "Id");
  EXPECT_EQ(info.type, kFtAutoInc);
  // The AutoInc column's details come from the description of the table's first index.
  EXPECT_EQ(info.details, "$Title:21");
  ASSERT_EQ(c.GetColumnInfo(4, info), 0);
  EXPECT_EQ(info.name, "Cat");
  EXPECT_EQ(info.type, kFtLink);
  // The Link column's details are the table named in parentheses after the field's name.
  EXPECT_EQ(info.details, "Cats");
  std::string table, field;
  ASSERT_EQ(c.GetColumnSource(4, table, field), 0);
  EXPECT_EQ(table, "Tasks");
  EXPECT_EQ(field, "Cat");
  uint8_t encoded[TVdbFieldInfo::kEncodedSize];
  info.Encode(encoded);
  const TVdbFieldInfo back = TVdbFieldInfo::Decode(encoded);
  EXPECT_EQ(back.name, info.name);
  EXPECT_EQ(back.details, info.details);
  EXPECT_EQ(back.type, info.type);
  // The encoded record also carries the column number.
  EXPECT_EQ(back.number, 4);
}

TEST_P(Browser, PushedPositionComesBack) {
  FillNine();
  TVdbBrowser& c = Cursor();
  ASSERT_EQ(c.SetIndex("Tasks.id"), 0);
  // Positions here are record numbers: record 4 is Fold, and the next record in title order is
  // Grill.
  ASSERT_EQ(c.GotoPosition(4), 4);
  // Pushing also makes the cursor's relation the session's current one.
  ASSERT_EQ(c.PushPosition(), 0);
  EXPECT_EQ(world_->session().CurrentRelation(), c.RelationNumber);
  ASSERT_EQ(c.Last(), 1);
  ASSERT_EQ(c.SetOrder("Nummer", false), 0);
  // Popping restores the position, the record and the index order, even after the order was
  // changed to record order.
  ASSERT_EQ(c.PopPosition(), 0);
  EXPECT_EQ(c.GetPosition(), 4);
  EXPECT_EQ(Title(c), "Fold");
  EXPECT_EQ(c.AccessMode, kAccessByIndex);
  EXPECT_EQ(c.Skip(1), 0);
  EXPECT_EQ(Title(c), "Grill");
}

TEST_P(Browser, CursorSlotsRunOutAndAreReused) {
  TVdbCursorTable& table = TVdbCursorTable::Instance();
  const int before = table.Count();
  std::vector<int16_t> handles;
  for (;;) {
    // Opens cursors until the table is full, which OpenCursor reports as -2.
    const int16_t h = world_->session().OpenCursor(tasks_->GetHandle());
    if (h < 0) {
      EXPECT_EQ(h, -2);
      break;
    }
    handles.push_back(h);
    ASSERT_LE(handles.size(), 255u);
  }
  // The table holds 255 cursors in all, counting those already open before this test.
  EXPECT_EQ(static_cast<int>(handles.size()) + before, 255);
  const int16_t freed = handles[10];
  ASSERT_EQ(world_->session().CloseCursor(freed), 0);
  // A second close of the same handle answers -101.
  EXPECT_EQ(world_->session().CloseCursor(freed), -101);
  // The freed slot is the one handed out next.
  EXPECT_EQ(world_->session().OpenCursor(tasks_->GetHandle()), freed);
  // 42 names no open relation, so the answer is -17.
  EXPECT_EQ(world_->session().OpenCursor(42), -17);
}

// FsKindName gives each instance a readable suffix made from its storage kind.
INSTANTIATE_TEST_SUITE_P(Fs, Browser, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
