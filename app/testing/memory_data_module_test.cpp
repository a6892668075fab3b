// The test double keeps the promises of the data module's interface that the
// program's tests rely on.
#include "app/testing/memory_data_module.h"

#include <gtest/gtest.h>

#include "app/store/errors.h"

namespace plenara::testing {
namespace {

class MemoryDataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      TaskRecord r;
      r.Title = "T" + std::to_string(i);
      r.SortIndex = i == 1 ? 0 : 1;
      r.status = i;
      ids[i] = dm.tasks().Add(r);
    }
    dm.Open("ToDo.vdbd");
  }
  MemoryDataModule dm;
  int32_t ids[4] = {};
};

TEST_F(MemoryDataModuleTest, TheStandingFilterHidesDiscardedRecords) {
  TaskTable& t = dm.Tasks();
  EXPECT_EQ(t.Filter(), "SortIndex = 1");
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_FALSE(t.Locate(ids[1]));
  ASSERT_TRUE(t.Locate(ids[2]));
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);
  // Switching the filter moves to the first record.
  EXPECT_EQ(t.FieldByName("Title").AsString(), "T0");
  EXPECT_TRUE(t.Locate(ids[1]));
  t.SetFilter("status < 3 and SortIndex = 1");
  t.SetFiltered(true);
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(MemoryDataModuleTest, LocateMissKeepsThePosition) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[3]));
  EXPECT_FALSE(t.Locate(999));
  EXPECT_EQ(t.FieldByName("RecordId").AsInteger(), ids[3]);
}

TEST_F(MemoryDataModuleTest, InsertHoldsItsIdAndCancelLeavesNothing) {
  TaskTable& t = dm.Tasks();
  t.Insert();
  const int32_t id = t.FieldByName("RecordId").AsInteger();
  EXPECT_GT(id, ids[3]);
  t.FieldByName("Title").SetString("gone");
  t.Cancel();
  EXPECT_EQ(dm.tasks().rows().size(), 4u);
  t.Insert();
  EXPECT_NE(t.FieldByName("RecordId").AsInteger(), id) << "a cancelled value is not reused";
}

TEST_F(MemoryDataModuleTest, FieldsConvertAsTheComponentsDo) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[0]));
  t.Edit();
  t.FieldByName("Period").SetString("x");
  EXPECT_THROW(t.FieldByName("Period").AsInteger(), ConvertError);
  t.FieldByName("issub").SetBoolean(true);
  EXPECT_EQ(t.FieldByName("issub").AsString(), "True");
  t.FieldByName("DoDate").SetDateTime(38051.75);
  EXPECT_EQ(t.FieldByName("DoDate").AsDateTime(), 38051) << "a date field keeps the day only";
  EXPECT_EQ(t.FieldByName("DoDate").AsString(), "05/03/2004");
  EXPECT_THROW(t.FieldByName("RecordId").SetInteger(5), DatabaseError);
  EXPECT_THROW(t.FieldByName("NoSuchField"), DatabaseError);
  t.Post();
  EXPECT_THROW(t.FieldByName("Title").SetString("browse"), DatabaseError);
}

TEST_F(MemoryDataModuleTest, AFailedPostKeepsTheEdit) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[0]));
  t.Edit();
  t.FieldByName("Title").SetString("changed");
  dm.tasks().FailNextWrite("Writing record to dataset VdbTable1: locked.");
  EXPECT_THROW(t.Post(), DatabaseError);
  EXPECT_EQ(t.State(), DatasetState::kEdit);
  t.Cancel();
  EXPECT_EQ(dm.tasks().Find(ids[0])->Title, "T0");
}

TEST_F(MemoryDataModuleTest, QueriesAnswerWhatTheTestGives) {
  MemoryQuery& q = dm.query(QueryName::VdbQuery2);
  q.answer = [](const std::string&) { return std::vector<Row>(2, Row(kTaskFieldCount)); };
  q.SetSql("select * from ToDoEvents");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.opened.back(), "select * from ToDoEvents");
  q.SetSql("");
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.Open(), DatabaseError);
  dm.Close();
  q.SetSql("select 1");
  EXPECT_THROW(q.Open(), DatabaseError) << "no database connected";
}

}  // namespace
}  // namespace plenara::testing
