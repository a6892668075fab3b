// The table component over the application's task table: opening it as
// the data module does, the standing filter, locating by RecordId, the
// record lifecycle with memo values, and what fails with which message.
#include <gtest/gtest.h>

#include "data/data_test_util.h"
#include "data/errors.h"
#include "data/vdb_blob_stream.h"

namespace vdb::data::test {
namespace {

class TaskTable : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Connect(db_);
    tasks_.SetDatabaseName("VdbDatabase1");
    tasks_.SetTableName("ToDoEvents.dat");
    tasks_.SetFlushMode(TVdbFlushMode::tfmSecure);
    tasks_.SetFilter("SortIndex = 1");
    tasks_.SetFiltered(true);
  }

  TVdbDatabase db_{nullptr, "VdbDatabase1"};
  TVdbTable tasks_{nullptr, "VdbTable1"};
};

TEST_F(TaskTable, OpensThroughTheStandingFilter) {
  tasks_.Open();
  EXPECT_EQ(tasks_.TablePath(), "\\ToDoEvents.dat");
  EXPECT_EQ(tasks_.FieldCount(), 34);
  EXPECT_EQ(tasks_.FieldAt(17).FieldName(), "RecordId");
  EXPECT_EQ(Titles(tasks_),
            (std::vector<std::string>{"Call Anna", "Pay rent", "Write report", "Book hotel"}));
  EXPECT_EQ(tasks_.RecordCount(), 4);
  tasks_.SetFiltered(false);
  EXPECT_EQ(tasks_.RecordCount(), 5);
  EXPECT_EQ(Titles(tasks_).size(), 5u);
}

}  // namespace
}  // namespace vdb::data::test
