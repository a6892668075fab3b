#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"
#include "app/store/queries.h"
#include "app/store/schema.h"
#include "app/store/settings.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

// The views address "select *" rows by these positions.
TEST(Schema, FieldPositionsMatchTheTableOrder) {
  const std::pair<TaskField, std::string_view> read_by_position[] = {
      {kTitle, "Title"},         {kSubTitle, "SubTitle"},      {kIssub, "issub"},
      {kNote, "Note"},           {kDoDate, "DoDate"},          {kRecordId, "RecordId"},
      {kTypedo, "typedo"},       {kStatus, "status"},          {kCategory, "Category"},
      {kSortIndex, "SortIndex"}, {kHyperLinked, "HyperLinked"}};
  for (const auto& [position, name] : read_by_position) {
    EXPECT_EQ(TaskFieldName(position), name);
  }
  std::set<std::string> names;
  for (const FieldDef& f : kTaskFields) names.insert(std::string(f.name));
  EXPECT_EQ(names.size(), kTaskFields.size()) << "field names repeat";
  EXPECT_EQ(kTaskFields[kRecordId - 1].specification, "$Title:50");
  EXPECT_EQ(kTaskFields[kHyperlink - 1].size, 200);
  // The queries over all fields read the same positions.
  EXPECT_EQ(Definition(QueryName::VdbQuery2).fields.data(), kTaskFields.data());
}

TEST(Codes, PeriodCodesStepByTheirUnit) {
  EXPECT_EQ(UnitLetter(0), "D");
  EXPECT_EQ(UnitLetter(1), "W");
  EXPECT_EQ(UnitLetter(2), "M");
  EXPECT_FALSE(UnitLetter(3).has_value());
  EXPECT_FALSE(UnitLetter(-1).has_value());
}

TEST(Decimal, StrictConversion) {
  const std::pair<std::string_view, int32_t> good[] = {{"0", 0},
                                                       {"2", 2},
                                                       {"-1", -1},
                                                       {"+7", 7},
                                                       {"  12", 12},
                                                       {"007", 7},
                                                       {"2147483647", 2147483647},
                                                       {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;
  for (std::string_view text :
       {"", " ", "-", "1 ", "1.0", "0x1", "$1F", "2147483648", "-2147483649", "one", "1e3"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "'" << text << "' was taken";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { dm.Open("ToDo.vdbd"); }
  testing::MemoryDataModule dm;
};

TEST_F(SettingsTest, AnEmptyTableReadsFalseAndTheFirstToggleCreatesTheRecord) {
  const SettingsRecord none = ReadSettings(dm.Settings());
  EXPECT_FALSE(none.show_hints || none.show_tips || none.expand_tree || none.shown_nodes);

  EXPECT_TRUE(ToggleSetting(dm.Settings(), SettingField::kShowHints));
  ASSERT_EQ(dm.settings().rows().size(), 1u);
  EXPECT_TRUE(ReadSettings(dm.Settings()).show_hints);
  // The other fields of the new record are null and read as False.
  EXPECT_TRUE(dm.Settings().FieldByName("ShowTips").IsNull());
  EXPECT_FALSE(ReadSettings(dm.Settings()).show_tips);

  EXPECT_TRUE(ToggleSetting(dm.Settings(), SettingField::kShownNodes));
  EXPECT_FALSE(ToggleSetting(dm.Settings(), SettingField::kShowHints));
  EXPECT_EQ(dm.settings().rows().size(), 1u);
  const SettingsRecord now = ReadSettings(dm.Settings());
  EXPECT_FALSE(now.show_hints);
  EXPECT_TRUE(now.shown_nodes);
}

TEST_F(SettingsTest, AFailedToggleChangesNothing) {
  ToggleSetting(dm.Settings(), SettingField::kExpandTree);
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
  r.RecordId = back.RecordId;
  EXPECT_EQ(back, r);
  EXPECT_FALSE(back.UntilDate.has_value());
  EXPECT_FALSE(back.Note.has_value());
}

}  // namespace
}  // namespace plenara
