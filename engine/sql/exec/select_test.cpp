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
  // Builds the fixture every Select test reads. Two rows have no partner: the task Call Anna has
  // CatNo 9, which matches no category, and the category Garden (No 5) has no task. The outer-join
  // cases rely on both. Pay rent appears twice, with different status and DoDate, for the grouping
  // and self-join cases.
  void SetUp() override {
    world_.CreateTasks();
    world_.Run(u"CREATE TABLE Cats (No INTEGER, Name VARCHAR(20), Budget INTEGER)");
    world_.Run(u"ALTER TABLE ToDoEvents ADD CatNo INTEGER");
    // Each tuple gives, in order, Title, Category, Priority, status, typedo, DoDate, CatNo and
    // Note. The later tests expect RecordId to follow this order, so Buy milk is 5 and Call Anna
    // is 7.
    const char16_t* tasks[] = {
        u"('Pay rent', 'Finance', 1, 0, 0, '01.03.2024', 1, 'monthly')",
        u"('Call Tom', 'Home', 3, 2, 0, '02.03.2024', 2, '')",
        u"('Fix bike', 'Home', 2, 1, 1, '05.03.2024', 2, 'chain')",
        u"('Pay rent', 'Finance', 1, 2, 1, '01.02.2024', 1, '')",
        u"('Buy milk', 'Shopping', 5, 0, 2, '03.03.2024', 3, '')",
        u"('Write report', 'Work', 2, 1, 0, '10.03.2024', 4, 'quarterly')",
        u"('Call Anna', 'Family', 4, 0, 2, '02.03.2024', 9, '')",
    };
    // The fixed column list is joined to each tuple, so the tuples above must keep that column
    // order.
    for (const char16_t* t : tasks) {
      world_.Run(std::u16string(u"INSERT INTO ToDoEvents (Title, Category, Priority, status, "
                                u"typedo, DoDate, CatNo, Note) VALUES ") +
                 t);
    }
    // Budgets 50, 0 and 20 fall below 100, and 20 matches only Garden. The right- and full-join
    // cases pick rows by these values.
    world_.Run(u"INSERT INTO Cats VALUES (1, 'Finance', 500)");
    world_.Run(u"INSERT INTO Cats VALUES (2, 'Home', 100)");
    world_.Run(u"INSERT INTO Cats VALUES (3, 'Shopping', 50)");
    world_.Run(u"INSERT INTO Cats VALUES (4, 'Work', 0)");
    world_.Run(u"INSERT INTO Cats VALUES (5, 'Garden', 20)");
  }

  // dir_ is declared before world_, so it is built first and outlives world_, which is built from
  // it.
  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(Select, LiveOnlyWhereTheTableItselfCanBeTheResult) {
  struct Case {
    const char16_t* sql;
    bool live_browser;
  };
  // The cases expect a live browser for the plain table, for a projection filtered by WHERE, and
  // for ORDER BY Title ascending. They expect none for a sort on two columns, a descending sort or
  // a join.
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
    // Passing true asks for a live result, which the engine grants only in some of the cases.
    ASSERT_EQ(s.Execute(true), 0) << world_.Message();
    ASSERT_NE(s.ResultCursor(), nullptr);
    // The failure output names the query, since the loop runs several queries in one test.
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
  // Only Buy milk and Call Anna have status other than 2 with typedo 2. The empty Note reads back
  // as an empty string.
  EXPECT_EQ(reminders, (Rows{{"Buy milk", "", "0", "5"}, {"Call Anna", "", "0", "7"}}));
  // status <> 2 drops Call Tom and the second Pay rent. Fix bike and Write report share priority
  // 2, so the second key, Title ascending, puts Fix bike first.
  EXPECT_EQ(world_.Query(u"select Title, Priority from ToDoEvents where status <> 2 "
                         u"order by Priority desc, Title"),
            (Rows{{"Buy milk", "5"},
                  {"Call Anna", "4"},
                  {"Fix bike", "2"},
                  {"Write report", "2"},
                  {"Pay rent", "1"}}));
  // BETWEEN includes both ends: Call Tom and Call Anna fall on the lower bound and Buy milk on the
  // upper one.
  EXPECT_EQ(world_.Query(u"select Title from ToDoEvents where DoDate between '02.03.2024' and "
                         u"'03.03.2024' order by Title"),
            (Rows{{"Buy milk"}, {"Call Anna"}, {"Call Tom"}}));
}

TEST_P(Select, GroupsThroughATemporaryTable) {
  // Three titles pass: Pay rent (0,0), Fix bike (1,1) and Write report (0,1). The second Pay rent
  // has status 2, and grouping folds duplicate titles into one row. Rows come out sorted by the
  // group key.
  EXPECT_EQ(world_.Query(u"select distinct Title from ToDoEvents where typedo <> 2 and "
                         u"status < 2 group by Title"),
            (Rows{{"Fix bike"}, {"Pay rent"}, {"Write report"}}));
  // GROUP BY may name the SELECT alias instead of the column.
  EXPECT_EQ(world_.Query(u"select Category as Description from ToDoEvents group by Description"),
            (Rows{{"Family"}, {"Finance"}, {"Home"}, {"Shopping"}, {"Work"}}));
  // Finance has priorities 1 and 1, giving count 2, sum 2, min 1 and max 1. Home has 3 and 2,
  // giving sum 5, min 2 and max 3. Every other category has a count of 1, so HAVING drops it.
  EXPECT_EQ(world_.Query(u"select Category, count(*) as N, sum(Priority) as S, "
                         u"min(Priority) as Lo, max(Priority) as Hi from ToDoEvents "
                         u"group by Category having count(*) > 1"),
            (Rows{{"Finance", "2", "2", "1", "1"}, {"Home", "2", "5", "2", "3"}}));
  // The priorities add up to 18 over 7 rows, and 18/7 is printed with full double precision.
  EXPECT_EQ(world_.Query(u"select count(*) as N, avg(Priority) as A from ToDoEvents"),
            (Rows{{"7", "2.5714285714285716"}}));
  EXPECT_EQ(world_.Query(u"select distinct Category from ToDoEvents order by Category desc"),
            (Rows{{"Work"}, {"Shopping"}, {"Home"}, {"Finance"}, {"Family"}}));
}

// Call Anna (CatNo 9) and Garden have no partner, so the inner join gives 6 rows. The comma form
// with WHERE must give the same rows.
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
  // WHERE is applied after the left join. Call Anna keeps its row, and its missing category reads
  // as the text NULL.
  EXPECT_EQ(world_.Query(u"select t.Title, c.Name from ToDoEvents t left join Cats c on "
                         u"t.CatNo = c.No where t.Priority > 3 order by t.Title"),
            (Rows{{"Buy milk", "Shopping"}, {"Call Anna", "NULL"}}));
  // Garden has a budget of 20 and no task, so the right join keeps it with a NULL Title. Home, at
  // exactly 100, fails Budget < 100.
  EXPECT_EQ(world_.Query(u"select Name, Title from ToDoEvents right join Cats on CatNo = No "
                         u"where Budget < 100 order by Name"),
            (Rows{{"Garden", "NULL"}, {"Shopping", "Buy milk"}, {"Work", "Write report"}}));
  // Priority > 3 keeps Buy milk and Call Anna, and Budget = 20 keeps Garden's unmatched row.
  // Ordered by Name, the NULL name of Call Anna sorts before Garden.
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
  // FindTable gives 0 when no table has that name, as the check after Unprepare relies on.
  const int second = world_.session().FindTable("ToDoEvents1");
  ASSERT_NE(second, 0);
  EXPECT_EQ(world_.session().Relation(second)->BaseRelation,
            world_.session().HandleOf(world_.session().FindTable("ToDoEvents")));
  ASSERT_EQ(s.Execute(), 0) << world_.Message();
  // Only the two Pay rent rows share a title. RecordId 1 < 4 puts row 4 on side b, so its DoDate
  // is read.
  EXPECT_EQ(exectest::ReadRows(*s.ResultCursor()), (Rows{{"Pay rent", "01.02.2024"}}));
  // The second opening goes when the statement does.
  s.Unprepare();
  EXPECT_EQ(world_.session().FindTable("ToDoEvents1"), 0);
}

// A plain column-equals-column conjunct across the two tables turns the cross join into an inner
// join, whichever side is written first. An equality under OR, under NOT or inside an expression
// leaves a cross join. An explicit left join stays left.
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
    // The plan's root must be an operator node, or the cast yields null and the case fails.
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
  // This first run happens before ByCat exists. The run after CREATE INDEX must give the same 6
  // rows.
  const Rows without = world_.Query(query);
  ASSERT_EQ(without.size(), 6u);
  world_.Run(u"CREATE INDEX ByCat ON ToDoEvents (CatNo)");
  EXPECT_EQ(world_.Query(query), without);
}

// Every Select test runs once for each of the two kinds, and FsKindName names each instance.
INSTANTIATE_TEST_SUITE_P(Fs, Select, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

// Two masters and two details of every kind of column: what a statement
// over them answers, value by value.
class TypedColumns : public ::testing::TestWithParam<FsKind> {
 protected:
  // Builds the TypedColumns fixture. M's AutoInc ids come out as 1 and 2, which D's Owner links
  // use. Bi holds 3000000000, above the signed 32-bit maximum of 2147483647, and Si holds a
  // negative value, so both range and sign are tested.
  void SetUp() override {
    world_.Run(u"CREATE TABLE M (Id AUTOINC('$N'), N VARCHAR(10))");
    world_.Run(
        u"CREATE TABLE D (Id AUTOINC('$T'), T VARCHAR(10), Owner LINK('M'), Si SMALLINT, "
        u"Tm TIME, Bo BOOLEAN, E ENUM('lo','hi'), Bi BIGINT, Due DATE)");
    world_.Run(u"INSERT INTO M (N) VALUES ('m1')");
    world_.Run(u"INSERT INTO M (N) VALUES ('m2')");
    world_.Run(
        u"INSERT INTO D (T, Owner, Si, Tm, Bo, E, Bi, Due) VALUES ('d1', 1, 5, '09:30', TRUE, "
        u"'lo', 3000000000, '10.05.2024')");
    world_.Run(
        u"INSERT INTO D (T, Owner, Si, Tm, Bo, E, Bi, Due) VALUES ('d2', 2, -3, '18:00', FALSE, "
        u"'hi', 5, '11.05.2024')");
  }

  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(TypedColumns, QueriesAnswerRight) {
  struct Case {
    const char16_t* sql;
    Rows rows;
  };
  // The enum case expects MIN lo and MAX hi, which is the declared order, not alphabetical order.
  // ORDER BY 0 - Si turns 5 into -5 and -3 into 3, so d1 sorts first. SUM(Bi) goes past 32 bits.
  // The weekday names are expected in German.
  const Case cases[] = {
      // A Link column compares with its master's AutoInc value.
      {u"SELECT T FROM D WHERE Owner = 1", {{"d1"}}},
      {u"SELECT T FROM D WHERE Owner BETWEEN 2 AND 2", {{"d2"}}},
      {u"SELECT T FROM D WHERE Owner IN (1)", {{"d1"}}},
      {u"SELECT T, N FROM D JOIN M ON D.Owner = M.Id ORDER BY T", {{"d1", "m1"}, {"d2", "m2"}}},
      {u"SELECT T, N FROM M INNER JOIN D ON M.Id = D.Owner WHERE N = 'm2'", {{"d2", "m2"}}},
      // MIN and MAX keep the column's type and range.
      {u"SELECT MIN(Si), MAX(Si), MIN(Tm), MAX(Tm) FROM D", {{"-3", "5", "09:30", "18:00"}}},
      {u"SELECT MIN(Bo), MAX(Bo), MIN(E), MAX(E) FROM D", {{"False", "True", "lo", "hi"}}},
      {u"SELECT MIN(Bi), MAX(Bi), SUM(Bi) FROM D", {{"5", "3000000000", "3000000005"}}},
      // A function giving text gives text in every row.
      {u"SELECT DateStr(Due), Str(Si), TimeStr(Tm) FROM D ORDER BY T",
       {{"10.05.2024", "5", "09:30"}, {"11.05.2024", "-3", "18:00"}}},
      {u"SELECT EXTRACT(WEEKDAYNAME FROM Due) FROM D ORDER BY T", {{"Freitag"}, {"Samstag"}}},
      // Sums over no rows are 0, as counts are.
      {u"SELECT SUM(Si), COUNT(*) FROM D WHERE Si > 100", {{"0", "0"}}},
      // Dates written as ISO 8601 has them.
      {u"SELECT T FROM D WHERE Due = '2024-05-10'", {{"d1"}}},
      {u"SELECT T FROM D WHERE Due BETWEEN '2024-05-11' AND '2024-12-31'", {{"d2"}}},
      // ORDER BY a column left out of the result, an expression or a number.
      {u"SELECT T FROM D ORDER BY Id", {{"d1"}, {"d2"}}},
      {u"SELECT T FROM D ORDER BY Id DESC", {{"d2"}, {"d1"}}},
      {u"SELECT T FROM D ORDER BY Si", {{"d2"}, {"d1"}}},
      {u"SELECT T FROM D ORDER BY 0 - Si", {{"d1"}, {"d2"}}},
      {u"SELECT T, Si FROM D ORDER BY 2 DESC", {{"d1", "5"}, {"d2", "-3"}}},
      {u"SELECT T FROM D, M WHERE D.Owner = M.Id ORDER BY M.N DESC", {{"d2"}, {"d1"}}},
      {u"SELECT Bo, COUNT(*) FROM D GROUP BY Bo ORDER BY 1 DESC", {{"True", "1"}, {"False", "1"}}},
  };
  // Each case must give the same rows read plainly and read live.
  for (const Case& c : cases) {
    EXPECT_EQ(world_.Query(c.sql), c.rows) << Utf16ToUtf8(c.sql);
    EXPECT_EQ(world_.Query(c.sql, true), c.rows) << "live: " << Utf16ToUtf8(c.sql);
  }
}

TEST_P(TypedColumns, ChangesFindTheirRowsThroughALinkColumn) {
  // Run returns the number of rows changed: one row per owner here.
  EXPECT_EQ(world_.Run(u"UPDATE D SET T = 'x1' WHERE Owner = 1"), 1);
  EXPECT_EQ(world_.Run(u"DELETE FROM D WHERE Owner BETWEEN 2 AND 2"), 1);
  // d2 is gone and d1 has been renamed.
  EXPECT_EQ(world_.Query(u"SELECT T, Owner FROM D"), (Rows{{"x1", "1"}}));
}

TEST_P(TypedColumns, IsoDatesAndTimesAreTakenAsTheDialectsOwn) {
  world_.Run(u"ALTER TABLE D ADD At TIMESTAMP");
  struct Case {
    const char16_t* iso;
    const char16_t* own;
  };
  const Case cases[] = {
      {u"'2024-05-12'", u"'12.05.2024'"},
      {u"'2024-05-12 09:30'", u"'12.05.2024 09:30'"},
      {u"'2024-05-12T18:05:30'", u"'12.05.2024 18:05:30'"},
  };
  for (const Case& c : cases) {
    world_.Run(u"UPDATE D SET At = " + std::u16string(c.iso) +
               u", Due = '2024-05-12' WHERE T = "
               u"'d1'");
    // The value stored from the ISO text must read back exactly like the value stored from the
    // dialect's own form.
    const Rows iso = world_.Query(u"SELECT At FROM D WHERE T = 'd1'");
    world_.Run(u"UPDATE D SET At = " + std::u16string(c.own) + u" WHERE T = 'd1'");
    EXPECT_EQ(world_.Query(u"SELECT At FROM D WHERE T = 'd1'"), iso) << Utf16ToUtf8(c.iso);
    EXPECT_EQ(world_.Query(u"SELECT T FROM D WHERE Due = '2024-05-12'"), (Rows{{"d1"}}));
  }
  // A date that is none, or a time on a date column, is refused.
  for (const char16_t* bad : {u"'2024-02-30'", u"'2024-05-12 09:30'", u"'2024-5-12'"}) {
    // Exec gives a negative result when a statement is refused. The three texts are a day past the
    // end of its month, a date with a time on a DATE column, and a month written with one digit.
    EXPECT_LT(world_.Exec(u"UPDATE D SET Due = " + std::u16string(bad)), 0) << Utf16ToUtf8(bad);
  }
}

TEST_P(TypedColumns, ThePlanSaysWhichIndexAndJoinsAStatementUsed) {
  world_.Run(u"CREATE INDEX BySi ON D (Si)");
  struct Case {
    const char16_t* sql;
    std::vector<std::string> lines;
  };
  // The expected lines show three things. An index is used only for a column it covers, while the
  // rest of WHERE is still tested. The inner table of a join is looked up by index, and its lines
  // are indented two spaces. A query with no usable condition reads every record.
  const Case cases[] = {
      {u"SELECT T FROM D WHERE Si > 0 ORDER BY T",
       {"D: index BySi.ind, within the key range WHERE allows",
        "the rest of WHERE tested on every row", "sorted by ORDER BY"}},
      {u"SELECT T FROM D WHERE Bo = TRUE",
       {"D: every record", "the rest of WHERE tested on every row"}},
      {u"SELECT T, N FROM D JOIN M ON D.Owner = M.Id",
       {"inner join on D.Owner = M.Id", "  D: every record",
        "  M: the records whose Id equals D.Owner, looked up in index M.inr"}},
      {u"SELECT Bo, COUNT(*) FROM D GROUP BY Bo",
       {"D: every record", "sorted by the groups, each group a row of a temporary table"}},
      {u"UPDATE D SET T = 'x' WHERE Si = 5",
       {"D: index BySi.ind, within the key range WHERE allows"}},
      {u"DELETE FROM D WHERE T = 'none'", {"D: index D.id, within the key range WHERE allows"}},
      {u"UPDATE D SET Bo = TRUE WHERE Tm > '23:00'", {"D: every record"}},
  };
  for (const Case& c : cases) {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(c.sql), 0) << world_.Message();
    // Success is any non-negative result, because UPDATE and DELETE are among the cases.
    ASSERT_GE(s.Execute(), 0) << world_.Message();
    // PlanLines is read after Execute, so it describes the statement as it was run.
    EXPECT_EQ(s.PlanLines(), c.lines) << Utf16ToUtf8(c.sql);
  }
}

TEST_P(TypedColumns, WhatCannotBeOrderedIsSaidInWords) {
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  // ORDER BY 3 names a column that the one-column result lacks. A grouped result cannot be ordered
  // by an expression over an ungrouped column. An unknown column must be named in the message.
  const Case cases[] = {
      {u"SELECT T FROM D ORDER BY 3", "The result cannot be ordered by column 3"},
      {u"SELECT Bo, COUNT(*) FROM D GROUP BY Bo ORDER BY 0 - Si",
       "The result cannot be ordered by"},
      {u"SELECT T FROM D ORDER BY Nope", "Nope"},
      {u"SELECT T FROM D, M WHERE D.Owner = M.Id ORDER BY M.Nope", "Nope"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(world_.Exec(c.sql), 0) << Utf16ToUtf8(c.sql);
    EXPECT_NE(world_.Message().find(c.message), std::string::npos)
        << Utf16ToUtf8(c.sql) << ": " << world_.Message();
    // None of these messages may speak of an index specification.
    EXPECT_EQ(world_.Message().find("index specification"), std::string::npos) << world_.Message();
  }
}

// TypedColumns runs over the same two kinds as Select.
INSTANTIATE_TEST_SUITE_P(Fs, TypedColumns,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
