// Statements end to end: prepare, parameters, execute, results, and what
// the statement leaves behind.
#include <gtest/gtest.h>

#include "engine/cursor/browser.h"
#include "engine/cursor/result_set.h"
#include "engine/sql/exec/exec_test_util.h"

namespace vdb {
namespace {

using exectest::FsKind;
using exectest::Rows;
using exectest::SqlWorld;

class Statements : public ::testing::TestWithParam<FsKind> {
 protected:
  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(Statements, InsertsAndSelectsTasks) {
  world_.CreateTasks();
  EXPECT_EQ(world_.Run(u"INSERT INTO ToDoEvents (Title, Priority, status, DoDate, Note) "
                       u"VALUES ('Pay rent', 2, 0, '01.03.2024', 'by transfer')"),
            1);
  EXPECT_EQ(world_.Run(u"INSERT INTO ToDoEvents (Title, Priority, status, DoDate) "
                       u"VALUES ('Call Tom', 1, 2, '02.03.2024')"),
            1);
  const Rows rows =
      world_.Query(u"select Title, Priority, RecordId, Note from ToDoEvents order by Priority");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Call Tom", "1", "2", ""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Pay rent", "2", "1", "by transfer"}));
}

INSTANTIATE_TEST_SUITE_P(Fs, Statements,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
