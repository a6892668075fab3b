// CREATE, ALTER and DROP, and the temporary tables of grouped results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/cursor/browser.h"
#include "engine/sql/exec/exec_test_util.h"

namespace vdb {
namespace {

using exectest::FsKind;
using exectest::Rows;
using exectest::SqlWorld;

// The names of the files below a directory (recursively).
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  // Errors, such as a missing directory, land in ec and give an empty list rather than an
  // exception. The tests rely on this once the private directory is gone.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  }
  // The list is sorted so that two listings compare equal whatever order the directory iterator
  // gives.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test starts from Notes with alpha (12), beta (7) and gamma (40), an AutoInc Id shown
// through Title, and index ByWords. The suite runs once over a plain directory and once over a
// container file.
class Structure : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_.Run(
        u"CREATE TABLE Notes (Id AUTOINC('$Title:30'), Title VARCHAR(30), "
        u"Words INTEGER, Body LONGVARCHAR, Due DATE)");
    world_.Run(u"CREATE INDEX ByWords ON Notes (Words, Title)");
    world_.Run(
        u"INSERT INTO Notes (Title, Words, Body, Due) VALUES ('alpha', 12, 'first', "
        u"'01.05.2024')");
    world_.Run(u"INSERT INTO Notes (Title, Words, Body) VALUES ('beta', 7, 'second')");
    world_.Run(u"INSERT INTO Notes (Title, Words) VALUES ('gamma', 40)");
  }
  bool LiveFor(const std::u16string& sql) {
    // The query is run live. The answer is whether the result is a browser over the table, which
    // the tests take as the index serving the ORDER BY.
    TVdbStatement s(world_.session());
    EXPECT_EQ(s.Prepare(sql), 0) << world_.Message();
    EXPECT_EQ(s.Execute(true), 0) << world_.Message();
    return s.ResultCursor() != nullptr && s.ResultCursor()->IsBrowser();
  }

  TestDir dir_;
  // world_ is built from dir_. Members are initialized in declaration order, so dir_ must stay
  // declared first.
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(Structure, IndexesServeTheOrderOfLiveResults) {
  const std::u16string query = u"select Title, Words from Notes order by Words, Title";
  const Rows ordered{{"beta", "7"}, {"alpha", "12"}, {"gamma", "40"}};
  EXPECT_TRUE(LiveFor(query));
  EXPECT_EQ(world_.Query(query, true), ordered);
  EXPECT_EQ(world_.Run(u"DROP INDEX Notes.ByWords"), 0);
  // Without ByWords the same query is no longer live, yet its rows come in the same order.
  EXPECT_FALSE(LiveFor(query));
  EXPECT_EQ(world_.Query(query, true), ordered);
  // A result set orders by a column it does not show as well.
  EXPECT_EQ(world_.Query(u"select Title from Notes order by Words"),
            (Rows{{"beta"}, {"alpha"}, {"gamma"}}));
  // A second drop of the same index fails with -46, the answer of a failed command.
  EXPECT_EQ(world_.Exec(u"DROP INDEX Notes.ByWords"), -46);
  // A unique index over equal keys is refused and not left behind.
  world_.Run(u"INSERT INTO Notes (Title, Words) VALUES ('delta', 7)");
  EXPECT_EQ(world_.Exec(u"CREATE UNIQUE INDEX OneEach ON Notes (Words)"), -46);
  EXPECT_EQ(world_.session().Services().LastError(), -30);
  EXPECT_EQ(world_.Exec(u"DROP INDEX Notes.OneEach"), -46);
}

TEST_P(Structure, AlterKeepsTheRecordsTheirNumbersAndIndexes) {
  EXPECT_EQ(world_.Run(u"ALTER TABLE Notes ADD Done BOOLEAN, RENAME Words TO WordCount, "
                       u"MODIFY Title VARCHAR(60), MODIFY WordCount FLOAT PRECISION, "
                       u"DROP Due"),
            0);
  // Done is NULL on the old records. Gamma's unset Body reads as "" because ReadRows reads memos
  // as text. WordCount, now FLOAT, still shows 12.
  EXPECT_EQ(world_.Query(u"select * from Notes order by Id"),
            (Rows{{"1", "alpha", "12", "first", "NULL"},
                  {"2", "beta", "7", "second", "NULL"},
                  {"3", "gamma", "40", "", "NULL"}}));
  // The counter goes on; the user index moved to the renamed column.
  world_.Run(
      u"INSERT INTO Notes (Title, WordCount, Done) VALUES ('a much longer title than "
      u"thirty', 1.5, TRUE)");
  EXPECT_EQ(world_.Query(u"select Id, Title, WordCount from Notes where Done = TRUE"),
            (Rows{{"4", "a much longer title than thirty", "1.5"}}));
  EXPECT_TRUE(LiveFor(u"select Title, WordCount from Notes order by WordCount, Title"));
}

TEST_P(Structure, AnAlterThatCannotKeepTheValuesChangesNothing) {
  const std::vector<std::string> before = FilesIn(dir_.path());
  struct Case {
    const char16_t* sql;
    int32_t answer;
    int16_t engine;
  };
  // answer is what the statement returns, and engine is the error that the services then hold,
  // negated. The cases are: a text to INTEGER, a width that cuts "alpha", an unknown column, a
  // name already in use, and dropping every column.
  const Case cases[] = {
      {u"ALTER TABLE Notes MODIFY Title INTEGER", -21, 148},
      {u"ALTER TABLE Notes MODIFY Title VARCHAR(3)", -21, 148},
      {u"ALTER TABLE Notes DROP Nope", -10, 83},
      {u"ALTER TABLE Notes ADD Title INTEGER", -21, 71},
      {u"ALTER TABLE Notes DROP Id, DROP Title, DROP Words, DROP Body, DROP Due", -21, 117},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world_.Exec(c.sql), c.answer) << Utf16ToUtf8(c.sql);
    EXPECT_EQ(world_.session().Services().LastError(), -c.engine) << world_.Message();
  }
  EXPECT_EQ(world_.Query(u"select Title, Words, Id from Notes order by Id"),
            (Rows{{"alpha", "12", "1"}, {"beta", "7", "2"}, {"gamma", "40", "3"}}));
  // Failed alters leave no files behind, so the directory lists exactly as before.
  EXPECT_EQ(FilesIn(dir_.path()), before);
}

TEST_P(Structure, DropAndCreateInOneText) {
  // The two INSERTs give one record each, and the text's answer of 2 matches them.
  EXPECT_EQ(world_.Run(u"DROP TABLE Notes; CREATE TABLE Notes (Name VARCHAR(10)); "
                       u"INSERT INTO Notes VALUES ('x'); INSERT INTO Notes VALUES ('y')"),
            2);
  EXPECT_EQ(world_.Query(u"select * from Notes"), (Rows{{"x"}, {"y"}}));
  // Creating a table of a name in use leaves that table as it was.
  EXPECT_EQ(world_.Exec(u"CREATE TABLE Notes (Other INTEGER)"), -46);
  EXPECT_EQ(world_.session().Services().LastError(), -72);
  EXPECT_EQ(world_.Query(u"select * from Notes"), (Rows{{"x"}, {"y"}}));
  // A table a cursor reads is not dropped from under it.
  const int16_t table = world_.session().OpenTable("Notes");
  ASSERT_GT(table, 0);
  const int16_t handle = world_.session().OpenCursor(table);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(world_.Exec(u"DROP TABLE Notes"), -46);
  world_.session().CloseCursor(handle);
  EXPECT_EQ(world_.Run(u"DROP TABLE Notes"), 0);
  // Once dropped, the table can no longer be queried.
  EXPECT_EQ(world_.Exec(u"SELECT * FROM Notes"), -46);
}

TEST_P(Structure, GroupedResultsLiveInTemporaryFilesThatGoWithThem) {
  const std::string private_dir = dir_ / "private";
  {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(u"select Words, count(*) as N from Notes group by Words"), 0);
    ASSERT_EQ(s.Execute(), 0) << world_.Message();
    // A grouped result is kept as a table in the session's private directory.
    EXPECT_FALSE(FilesIn(private_dir).empty());
    EXPECT_EQ(exectest::ReadRows(*s.ResultCursor()), (Rows{{"7", "1"}, {"12", "1"}, {"40", "1"}}));
    // Running again replaces the result and its table.
    const size_t files = FilesIn(private_dir).size();
    ASSERT_EQ(s.Execute(), 0);
    EXPECT_EQ(FilesIn(private_dir).size(), files);
  }
  // Once the statement is gone, only the session's lock file is left.
  EXPECT_EQ(FilesIn(private_dir), std::vector<std::string>{"owner.lck"});
  {
    // Handed out, the result is the session's until its cursor closes.
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(u"select distinct Body from Notes"), 0);
    ASSERT_EQ(s.Execute(), 0);
    const int16_t handle = s.HandOutResultCursor();
    ASSERT_GT(handle, 0);
    s.Unprepare();
    // The handed-out cursor keeps its table's files after Unprepare, until the cursor is closed.
    EXPECT_GT(FilesIn(private_dir).size(), 1u);
    EXPECT_EQ(world_.session().CloseCursor(handle), 0);
  }
  EXPECT_EQ(FilesIn(private_dir), std::vector<std::string>{"owner.lck"});
  // A HAVING that does not compile leaves no table behind.
  EXPECT_EQ(world_.Exec(u"select Words from Notes group by Words having Nope > 1"), -44);
  EXPECT_EQ(FilesIn(private_dir), std::vector<std::string>{"owner.lck"});
  world_.session().CloseAll();
  // CloseAll removes even the lock file, so nothing is listed.
  EXPECT_TRUE(FilesIn(private_dir).empty());
}

TEST_P(Structure, LeftOverPrivateDirectoriesAreRemovedWhenNoSessionHoldsThem) {
  const std::string private_dir = dir_ / "private";
  // Another session's directory, in use.
  SqlWorld other(GetParam(), dir_, 2);
  EXPECT_EQ(other.Query(u"select distinct Title from Notes").size(), 3u);
  // One a killed process left behind.
  std::filesystem::create_directories(private_dir + "/vdbtmp-abandon");
  std::ofstream(private_dir + "/vdbtmp-abandon/owner.lck") << "";
  std::ofstream(private_dir + "/vdbtmp-abandon/qwertyui.dat") << "old";
  EXPECT_EQ(world_.Query(u"select distinct Title from Notes").size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(private_dir + "/vdbtmp-abandon"));
  size_t held = 0;
  for (const auto& e : std::filesystem::directory_iterator(private_dir)) {
    // rfind with position 0 matches only at the start, so this counts the entries whose names
    // begin with "vdbtmp-".
    held += e.path().filename().string().rfind("vdbtmp-", 0) == 0 ? 1 : 0;
  }
  // Two remain, one for each live session; the abandoned one is gone.
  EXPECT_EQ(held, 2u);
}

// Each test runs over both kinds of storage, named by FsKindName.
INSTANTIATE_TEST_SUITE_P(Fs, Structure, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
