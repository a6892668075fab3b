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

// dir_ is declared before world_, so it is constructed first and outlives it. Each test gets a new
// directory and world for each filesystem kind.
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

// Closing the table after Prepare makes Execute answer -46, with -88 left as the session's last
// error. Preparing the same text again resolves the table anew.
TEST_P(Statements, ATableClosedAfterPreparingIsNotRunOn) {
  world_.CreateTasks();
  TVdbStatement s(world_.session());
  ASSERT_EQ(s.Prepare(u"select Title from ToDoEvents"), 0);
  TVdbSession& session = world_.session();
  const int number = session.FindTable("ToDoEvents");
  ASSERT_NE(number, 0);
  session.CloseTable(session.HandleOf(number));
  EXPECT_EQ(s.Execute(), -46);
  EXPECT_EQ(session.Services().LastError(), -88);
  // Prepared again, it runs.
  ASSERT_EQ(s.Prepare(s.Text()), 0);
  EXPECT_EQ(s.Execute(), 0);
}

// The script ends by dropping the table it creates, so it can run a second time with the same
// answer. Afterwards Log is gone and a SELECT on it answers -46.
TEST_P(Statements, ATextThatChangesTheStructureRunsAgain) {
  TVdbStatement s(world_.session());
  ASSERT_EQ(s.Prepare(u"CREATE TABLE Log (Line VARCHAR(20)); INSERT INTO Log VALUES ('a'); "
                      u"DROP TABLE Log"),
            0)
      << world_.Message();
  EXPECT_EQ(s.Execute(), 1) << world_.Message();
  EXPECT_EQ(s.Execute(), 1) << world_.Message();
  EXPECT_EQ(world_.Exec(u"SELECT * FROM Log"), -46);
}

TEST_P(Statements, SyntaxErrorsKeepTheirPlace) {
  TVdbStatement s(world_.session());
  EXPECT_EQ(s.Prepare(u"select Title\nfrom ToDoEvents\nwhere Title = = 'x'"), -59);
  EXPECT_EQ(s.ErrorRow(), 3);
  EXPECT_EQ(s.ErrorColumn(), 15);
  ASSERT_NE(s.ParseError(), nullptr);
  EXPECT_EQ(world_.session().Services().LastMessage(), s.ParseError()->message());
  EXPECT_EQ(world_.session().Services().LastError(), -s.ParseError()->code());
  // Executing it answers the same.
  EXPECT_EQ(s.Execute(), -59);
}

// Runs every test once over an OS directory and once inside a container.
INSTANTIATE_TEST_SUITE_P(Fs, Statements,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
