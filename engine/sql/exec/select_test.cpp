// SELECT: plans, joins, live results, grouping and order.
#include <gtest/gtest.h>

#include "engine/cursor/browser.h"
#include "engine/cursor/result_set.h"
#include "engine/sql/exec/exec_test_util.h"
#include "engine/sql/exec/query_plan.h"

namespace vdb {
namespace {

using exectest::FsKind;
using exectest::Rows;
using exectest::SqlWorld;

using Row = std::vector<std::string>;

// A few tasks and their categories; the tasks refer to a category by its
// number (CatNo) and by its name.
class Select : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_.CreateTasks();
    world_.Run(u"CREATE TABLE Cats (No INTEGER, Name VARCHAR(20), Budget INTEGER)");
    world_.Run(u"ALTER TABLE ToDoEvents ADD CatNo INTEGER");
    const char16_t* tasks[] = {
        u"('Pay rent', 'Finance', 1, 0, 0, '01.03.2024', 1, 'monthly')",
        u"('Call Tom', 'Home', 3, 2, 0, '02.03.2024', 2, '')",
        u"('Fix bike', 'Home', 2, 1, 1, '05.03.2024', 2, 'chain')",
        u"('Pay rent', 'Finance', 1, 2, 1, '01.02.2024', 1, '')",
        u"('Buy milk', 'Shopping', 5, 0, 2, '03.03.2024', 3, '')",
        u"('Write report', 'Work', 2, 1, 0, '10.03.2024', 4, 'quarterly')",
        u"('Call Anna', 'Family', 4, 0, 2, '02.03.2024', 9, '')",
    };
    for (const char16_t* t : tasks) {
      world_.Run(std::u16string(u"INSERT INTO ToDoEvents (Title, Category, Priority, status, "
                                u"typedo, DoDate, CatNo, Note) VALUES ") +
                 t);
    }
    world_.Run(u"INSERT INTO Cats VALUES (1, 'Finance', 500)");
    world_.Run(u"INSERT INTO Cats VALUES (2, 'Home', 100)");
    world_.Run(u"INSERT INTO Cats VALUES (3, 'Shopping', 50)");
    world_.Run(u"INSERT INTO Cats VALUES (4, 'Work', 0)");
    world_.Run(u"INSERT INTO Cats VALUES (5, 'Garden', 20)");
  }

  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(Select, LiveOnlyWhereTheTableItselfCanBeTheResult) {
  struct Case {
    const char16_t* sql;
    bool live_browser;
  };
  const Case cases[] = {
      {u"select * from ToDoEvents", true},
      {u"select Title, Note, status, Reminderdate, RecordId from ToDoEvents where status <> 2 "
       u"and typedo = 2",
       true},
      {u"select * from ToDoEvents where status <> 2 order by Category, Title", false},
      {u"select * from ToDoEvents order by Title", true},
      {u"select * from ToDoEvents order by Title desc", false},
      {u"select * from ToDoEvents, Cats where CatNo = No", false},
  };
  for (const Case& c : cases) {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(c.sql), 0) << world_.Message();
    ASSERT_EQ(s.Execute(true), 0) << world_.Message();
    ASSERT_NE(s.ResultCursor(), nullptr);
    EXPECT_EQ(s.ResultCursor()->IsBrowser(), c.live_browser) << Utf16ToUtf8(c.sql);
    // Without the live request the result is always the query's own.
    ASSERT_EQ(s.Execute(false), 0) << world_.Message();
    EXPECT_FALSE(s.ResultCursor()->IsBrowser()) << Utf16ToUtf8(c.sql);
  }
}

TEST_P(Select, ProjectsFiltersAndOrders) {
  const Rows reminders = world_.Query(
      u"select Title, Note, status, RecordId from ToDoEvents where status <> 2 "
      u"and typedo = 2",
      true);
  EXPECT_EQ(reminders, (Rows{{"Buy milk", "", "0", "5"}, {"Call Anna", "", "0", "7"}}));
  EXPECT_EQ(world_.Query(u"select Title, Priority from ToDoEvents where status <> 2 "
                         u"order by Priority desc, Title"),
            (Rows{{"Buy milk", "5"},
                  {"Call Anna", "4"},
                  {"Fix bike", "2"},
                  {"Write report", "2"},
                  {"Pay rent", "1"}}));
  EXPECT_EQ(world_.Query(u"select Title from ToDoEvents where DoDate between '02.03.2024' and "
                         u"'03.03.2024' order by Title"),
            (Rows{{"Buy milk"}, {"Call Anna"}, {"Call Tom"}}));
}

TEST_P(Select, GroupsThroughATemporaryTable) {
  EXPECT_EQ(world_.Query(u"select distinct Title from ToDoEvents where typedo <> 2 and "
                         u"status < 2 group by Title"),
            (Rows{{"Fix bike"}, {"Pay rent"}, {"Write report"}}));
  EXPECT_EQ(world_.Query(u"select Category as Description from ToDoEvents group by Description"),
            (Rows{{"Family"}, {"Finance"}, {"Home"}, {"Shopping"}, {"Work"}}));
  EXPECT_EQ(world_.Query(u"select Category, count(*) as N, sum(Priority) as S, "
                         u"min(Priority) as Lo, max(Priority) as Hi from ToDoEvents "
                         u"group by Category having count(*) > 1"),
            (Rows{{"Finance", "2", "2", "1", "1"}, {"Home", "2", "5", "2", "3"}}));
  EXPECT_EQ(world_.Query(u"select count(*) as N, avg(Priority) as A from ToDoEvents"),
            (Rows{{"7", "2.5714285714285716"}}));
  EXPECT_EQ(world_.Query(u"select distinct Category from ToDoEvents order by Category desc"),
            (Rows{{"Work"}, {"Shopping"}, {"Home"}, {"Finance"}, {"Family"}}));
}

TEST_P(Select, JoinsOnAndWhere) {
  const Rows inner = world_.Query(
      u"select Title, Name from ToDoEvents inner join Cats on CatNo = No order by Title");
  EXPECT_EQ(inner, (Rows{{"Buy milk", "Shopping"},
                         {"Call Tom", "Home"},
                         {"Fix bike", "Home"},
                         {"Pay rent", "Finance"},
                         {"Pay rent", "Finance"},
                         {"Write report", "Work"}}));
  EXPECT_EQ(world_.Query(u"select Title, Name from ToDoEvents, Cats where CatNo = No "
                         u"order by Title"),
            inner);
  EXPECT_EQ(world_.Query(u"select t.Title, c.Name from ToDoEvents t left join Cats c on "
                         u"t.CatNo = c.No where t.Priority > 3 order by t.Title"),
            (Rows{{"Buy milk", "Shopping"}, {"Call Anna", "NULL"}}));
  EXPECT_EQ(world_.Query(u"select Name, Title from ToDoEvents right join Cats on CatNo = No "
                         u"where Budget < 100 order by Name"),
            (Rows{{"Garden", "NULL"}, {"Shopping", "Buy milk"}, {"Work", "Write report"}}));
  EXPECT_EQ(world_.Query(u"select Title, Name from ToDoEvents full outer join Cats on "
                         u"CatNo = No where Priority > 3 or Budget = 20 order by Name"),
            (Rows{{"Call Anna", "NULL"}, {"NULL", "Garden"}, {"Buy milk", "Shopping"}}));
}

TEST_P(Select, ATableListedTwiceIsOpenedAgainUnderItsNameAndANumber) {
  TVdbStatement s(world_.session());
  ASSERT_EQ(s.Prepare(u"select a.Title, b.DoDate from ToDoEvents a, ToDoEvents b where "
                      u"a.Title = b.Title and a.RecordId < b.RecordId"),
            0)
      << world_.Message();
  const int second = world_.session().FindTable("ToDoEvents1");
  ASSERT_NE(second, 0);
  EXPECT_EQ(world_.session().Relation(second)->BaseRelation,
            world_.session().HandleOf(world_.session().FindTable("ToDoEvents")));
  ASSERT_EQ(s.Execute(), 0) << world_.Message();
  EXPECT_EQ(exectest::ReadRows(*s.ResultCursor()), (Rows{{"Pay rent", "01.02.2024"}}));
  // The second opening goes when the statement does.
  s.Unprepare();
  EXPECT_EQ(world_.session().FindTable("ToDoEvents1"), 0);
}

TEST_P(Select, EqualitiesOfTwoTablesInWhereBecomeJoins) {
  struct Case {
    const char16_t* sql;
    uint8_t root_kind;
  };
  const Case cases[] = {
      {u"select Title, Name from ToDoEvents, Cats where CatNo = No and Budget > 0", kJoinInner},
      {u"select Title, Name from ToDoEvents, Cats where No = CatNo", kJoinInner},
      {u"select Title, Name from ToDoEvents, Cats where CatNo = No or Budget = 50", kJoinCross},
      {u"select Title, Name from ToDoEvents, Cats where not (CatNo = No)", kJoinCross},
      {u"select Title, Name from ToDoEvents, Cats where CatNo + 0 = No", kJoinCross},
      {u"select Title, Name from ToDoEvents left join Cats on CatNo = No where CatNo = Budget",
       kJoinLeft},
  };
  for (const Case& c : cases) {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(c.sql), 0) << world_.Message();
    const auto* root = dynamic_cast<const TVdbQueryOperatorNode*>(s.PlanOf(0)->Root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind(), c.root_kind) << Utf16ToUtf8(c.sql);
  }
  // What stays of WHERE still holds.
  EXPECT_EQ(world_
                .Query(u"select Title, Name from ToDoEvents, Cats where CatNo = No or "
                       u"Budget = 50 order by Title, Name")
                .size(),
            12u);
}

TEST_P(Select, JoinsFindTheirPartnersThroughAnIndexOrWithout) {
  const std::u16string query =
      u"select Title, Name from Cats inner join ToDoEvents on No = CatNo order by Title, Name";
  const Rows without = world_.Query(query);
  ASSERT_EQ(without.size(), 6u);
  world_.Run(u"CREATE INDEX ByCat ON ToDoEvents (CatNo)");
  EXPECT_EQ(world_.Query(query), without);
}

INSTANTIATE_TEST_SUITE_P(Fs, Select, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
