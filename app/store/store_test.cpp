/*
 * Checks the store's building blocks: the task table's field order as read by position, the period
 * unit letters, strict integer parsing, the settings record on an in-memory database, a full task
 * record written and read back with nulls, and ReportTakes against one task, changing one
 * condition at a time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"
#include "app/store/queries.h"
#include "app/store/report_selection.h"
#include "app/store/schema.h"
#include "app/store/settings.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

// The views address "select *" rows by these positions.
TEST(Schema, FieldPositionsMatchTheTableOrder) {
  // TaskFieldName subtracts 1, so kTitle (1) reads kTaskFields[0]; each pair pins a position the
  // views read.
  const std::pair<TaskField, std::string_view> read_by_position[] = {
      {kTitle, "Title"},         {kSubTitle, "SubTitle"},      {kIssub, "issub"},
      {kNote, "Note"},           {kDoDate, "DoDate"},          {kRecordId, "RecordId"},
      {kTypedo, "typedo"},       {kStatus, "status"},          {kCategory, "Category"},
      {kSortIndex, "SortIndex"}, {kHyperLinked, "HyperLinked"}};
  for (const auto& [position, name] : read_by_position) {
    EXPECT_EQ(TaskFieldName(position), name);
  }
  // A set drops duplicates, so equal sizes mean no two fields share a name.
  std::set<std::string> names;
  for (const FieldDef& f : kTaskFields) names.insert(std::string(f.name));
  EXPECT_EQ(names.size(), kTaskFields.size()) << "field names repeat";
  // kRecordId - 1 is 16, the array index of RecordId.
  EXPECT_EQ(kTaskFields[kRecordId - 1].specification, "$Title:50");
  EXPECT_EQ(kTaskFields[kHyperlink - 1].size, 200);
  // The queries over all fields read the same positions.
  EXPECT_EQ(Definition(QueryName::VdbQuery2).fields.data(), kTaskFields.data());
}

// Units 0, 1 and 2 map to D, W and M; any other number yields no letter.
TEST(Codes, PeriodCodesStepByTheirUnit) {
  EXPECT_EQ(UnitLetter(0), "D");
  EXPECT_EQ(UnitLetter(1), "W");
  EXPECT_EQ(UnitLetter(2), "M");
  EXPECT_FALSE(UnitLetter(3).has_value());
  EXPECT_FALSE(UnitLetter(-1).has_value());
}

TEST(Decimal, StrictConversion) {
  // Leading spaces, a sign and leading zeros are accepted, and both int32 bounds parse; the low
  // bound is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const std::pair<std::string_view, int32_t> good[] = {{"0", 0},
                                                       {"2", 2},
                                                       {"-1", -1},
                                                       {"+7", 7},
                                                       {"  12", 12},
                                                       {"007", 7},
                                                       {"2147483647", 2147483647},
                                                       {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;
  // Trailing spaces, a lone sign, decimals, hex forms, exponents and one past either bound are all
  // refused with a ConvertError whose message quotes the text.
  for (std::string_view text :
       {"", " ", "-", "1 ", "1.0", "0x1", "$1F", "2147483648", "-2147483649", "one", "1e3"}) {
    try {
      StrToInt(text);
      // Reached only when StrToInt returned instead of throwing.
      ADD_FAILURE() << "'" << text << "' was taken";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  // The module is a member, so each test opens its own empty in-memory database.
  void SetUp() override { dm.Open("ToDo.vdbd"); }
  testing::MemoryDataModule dm;
};

TEST_F(SettingsTest, AnEmptyTableReadsFalseAndTheFirstToggleCreatesTheRecord) {
  const SettingsRecord none = ReadSettings(dm.Settings());
  EXPECT_FALSE(none.show_hints || none.show_tips || none.expand_tree || none.shown_nodes);

  // The first toggle on an empty table creates the one record and answers true, the new value.
  EXPECT_TRUE(ToggleSetting(dm.Settings(), SettingField::kShowHints));
  ASSERT_EQ(dm.settings().rows().size(), 1u);
  EXPECT_TRUE(ReadSettings(dm.Settings()).show_hints);
  // The other fields of the new record are null and read as False.
  EXPECT_TRUE(dm.Settings().FieldByName("ShowTips").IsNull());
  EXPECT_FALSE(ReadSettings(dm.Settings()).show_tips);

  // Two more toggles still leave one row: toggles edit the first record and never add another.
  EXPECT_TRUE(ToggleSetting(dm.Settings(), SettingField::kShownNodes));
  EXPECT_FALSE(ToggleSetting(dm.Settings(), SettingField::kShowHints));
  EXPECT_EQ(dm.settings().rows().size(), 1u);
  const SettingsRecord now = ReadSettings(dm.Settings());
  EXPECT_FALSE(now.show_hints);
  EXPECT_TRUE(now.shown_nodes);
}

TEST_F(SettingsTest, AFailedToggleChangesNothing) {
  // Sets expand_tree to true so the failed toggle below has a value to keep.
  ToggleSetting(dm.Settings(), SettingField::kExpandTree);
  // The next write fails, so Post throws; afterwards the dataset must be back in browse state and
  // expand_tree still true.
  dm.settings().FailNextWrite("Writing record to dataset VdbTable2: disk full.");
  EXPECT_THROW(ToggleSetting(dm.Settings(), SettingField::kExpandTree), DatabaseError);
  EXPECT_EQ(dm.Settings().State(), DatasetState::kBrowse);
  EXPECT_TRUE(ReadSettings(dm.Settings()).expand_tree);
}

TEST(TaskRecord, WrittenAndReadBackWithNulls) {
  testing::MemoryDataModule dm;
  dm.Open("ToDo.vdbd");
  TaskRecord r;
  r.Title = "Shop";
  r.issub = true;
  // Reminderdate is a date-time field, so its fractional part must survive the round trip.
  r.DoDate = 38051;
  r.Reminderdate = 38051.625;
  r.Period = "2";
  r.Priority = 3;
  r.SortIndex = 1;
  dm.Tasks().Insert();
  WriteTaskRecord(dm.Tasks(), r);
  dm.Tasks().Post();
  const TaskRecord back = ReadTaskRecord(dm.Tasks());
  ASSERT_TRUE(back.RecordId.has_value());
  // The engine assigns RecordId, so it is copied from the read-back record before comparing every
  // field.
  r.RecordId = back.RecordId;
  EXPECT_EQ(back, r);
  // Fields never set come back null, not as zero or empty values.
  EXPECT_FALSE(back.UntilDate.has_value());
  EXPECT_FALSE(back.Note.has_value());
}

// The report's choice takes the tasks its statement would: one task checked
// against choices that differ in one condition at a time.
TEST(ReportSelection, TakesWhatTheReportStatementTakes) {
  // A live task completed (status 2) on June 30, entered May 20, due June 1 and listed June 15,
  // with priority 3, category Home and title Shop.
  TaskRecord t;
  t.Title = "Shop";
  t.Category = "Home";
  t.status = 2;
  t.Priority = 3;
  t.Enterdate = EncodeDate(2004, 5, 20);
  t.CompleteDate = EncodeDate(2004, 6, 30);
  t.DoDate = EncodeDate(2004, 6, 1);
  t.ListDate = EncodeDate(2004, 6, 15);
  t.SortIndex = 1;
  ReportSelection june;
  june.status = ReportStatus::kCompleted;
  june.date_column = ReportDateColumn::kCompleted;
  june.from_date = EncodeDate(2004, 6, 1);
  // Half a day past June 30 still takes a June 30 completion, since only days are compared.
  june.to_date = EncodeDate(2004, 6, 30) + 0.5;

  struct Case {
    std::string_view what;
    std::function<void(ReportSelection&)> change;
    bool taken;
  };
  // Each case changes the June choice in one way; for example, Entered (May 20) falls before from
  // and is refused, while Due date (June 1) is on from and is taken.
  const Case cases[] = {
      {"completed in June", [](ReportSelection&) {}, true},
      {"active means not complete", [](ReportSelection& s) { s.status = ReportStatus::kActive; },
       false},
      {"started", [](ReportSelection& s) { s.status = ReportStatus::kStarted; }, false},
      {"not started", [](ReportSelection& s) { s.status = ReportStatus::kNotStarted; }, false},
      {"priority 3", [](ReportSelection& s) { s.priority = 3; }, true},
      {"priority 2", [](ReportSelection& s) { s.priority = 2; }, false},
      {"the last day counts", [](ReportSelection& s) { s.to_date = EncodeDate(2004, 6, 30); },
       true},
      {"before the range", [](ReportSelection& s) { s.to_date = EncodeDate(2004, 6, 29); }, false},
      {"no dates", [](ReportSelection& s) { s.use_dates = false, s.to_date = 0; }, true},
      {"entered", [](ReportSelection& s) { s.date_column = ReportDateColumn::kEntered; }, false},
      {"due", [](ReportSelection& s) { s.date_column = ReportDateColumn::kDueDate; }, true},
      {"listed", [](ReportSelection& s) { s.date_column = ReportDateColumn::kListDate; }, true},
      {"overdue: listed before from",
       [](ReportSelection& s) {
         // ListDate June 15 is not before from June 15, so Overdue refuses the task.
         s.date_column = ReportDateColumn::kOverdue;
         s.from_date = EncodeDate(2004, 6, 15);
       },
       false},
      {"due to do: listed on or before from",
       [](ReportSelection& s) {
         // Due to do includes from itself, so a ListDate equal to from is taken.
         s.date_column = ReportDateColumn::kDueToDo;
         s.from_date = EncodeDate(2004, 6, 15);
       },
       true},
      {"group Home",
       [](ReportSelection& s) {
         // kGroup compares Category, which is Home here.
         s.group = ReportGroup::kGroup;
         s.group_value = "Home";
       },
       true},
      {"group Work",
       [](ReportSelection& s) {
         s.group = ReportGroup::kGroup;
         s.group_value = "Work";
       },
       false},
      {"task Shop",
       [](ReportSelection& s) {
         // kCategory compares Title, so Shop matches.
         s.group = ReportGroup::kCategory;
         s.group_value = "Shop";
       },
       true},
      {"task Bob's",
       [](ReportSelection& s) {
         // A value that is no title of the task is refused.
         s.group = ReportGroup::kCategory;
         s.group_value = "Bob's";
       },
       false},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of june, so changes never pile up.
    ReportSelection s = june;
    c.change(s);
    EXPECT_EQ(ReportTakes(s, t), c.taken) << c.what;
  }
  // With CompleteDate null, the Completed column's range cannot take the task.
  TaskRecord undated = t;
  undated.CompleteDate.reset();
  EXPECT_FALSE(ReportTakes(june, undated)) << "a null date is in no range";
  // Dates are turned off so only the null status decides the refusal.
  undated.status.reset();
  june.use_dates = false;
  EXPECT_FALSE(ReportTakes(june, undated)) << "a null status has no status";

  // "Not started" is status 0 alone, "Active" every task not completed;
  // a discarded task is taken by no choice.
  struct Status {
    ReportStatus choice;
    bool takes[3];
  };
  // takes[k] is the answer for status k: Completed takes only 2, Started only 1, Not started only
  // 0, Active 0 and 1.
  const Status statuses[] = {{ReportStatus::kCompleted, {false, false, true}},
                             {ReportStatus::kStarted, {false, true, false}},
                             {ReportStatus::kNotStarted, {true, false, false}},
                             {ReportStatus::kActive, {true, true, false}}};
  for (const Status& c : statuses) {
    for (int status = 0; status < 3; ++status) {
      // A default selection has priority 0, no group and Active status; dates are turned off so
      // only status and SortIndex decide.
      ReportSelection s;
      s.use_dates = false;
      s.status = c.choice;
      TaskRecord task = t;
      task.status = status;
      EXPECT_EQ(ReportTakes(s, task), c.takes[status]) << static_cast<int>(c.choice) << status;
      // SortIndex 0 is refused whatever the status choice.
      task.SortIndex = 0;
      EXPECT_FALSE(ReportTakes(s, task)) << "discarded";
    }
  }
}

}  // namespace
}  // namespace plenara
