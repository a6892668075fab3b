// The report statement built piece by piece for the dialog's choices, a
// name holding quotes, the missing date column; the dialog's logic over the
// in-memory data module: the value lists, what its controls enable, and the
// rows of the report query grouped as the report prints them.
#include <gtest/gtest.h>

#include "app/reports/report_dialog_model.h"
#include "app/reports/report_statement.h"
#include "app/store/errors.h"
#include "app/store/queries.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

using testing::Row;

// The column list every expected statement starts with; its trailing ", " runs straight into the
// chosen column's "as dispdate" piece.
constexpr char kColumns[] =
    "select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, ";

// A selection for 1 to 30 June 2004 with `column` and `status`; every other field keeps its
// default, and each case changes only what it tests.
ReportSelection June(ReportDateColumn column, ReportStatus status = ReportStatus::kActive) {
  ReportSelection s;
  s.date_column = column;
  s.status = status;
  s.from_date = EncodeDate(2004, 6, 1);
  s.to_date = EncodeDate(2004, 6, 30);
  return s;
}

// Status kCompleted gives "status = 2" and the range is taken on CompleteDate; each piece after
// the fixed "SortIndex = 1 " begins with " and ", hence the double space.
TEST(ReportStatement, CompletedInJune) {
  const ReportSelection s = June(ReportDateColumn::kCompleted, ReportStatus::kCompleted);
  EXPECT_EQ(ReportStatement(s),
            std::string(kColumns) +
                "CompleteDate as dispdate, DoDate, Priority, status, Category from ToDoEvents "
                " where status = 2 and SortIndex = 1  and CompleteDate between 01.06.2004 and "
                "30.06.2004"
                " order by dispdate");
}

// One choice per case: kActive gives "status <> 2", kStarted "status = 1", kNotStarted "status =
// 0". Entered and Due date write the range dates bare, while List date, Overdue and Due to do
// compare ListDate with quoted dates.
TEST(ReportStatement, PiecesByChoice) {
  struct Case {
    const char* what;
    ReportSelection selection;
    // The statement after the column list, up to " order by dispdate".
    std::string middle;
  };
  const std::string from = "from ToDoEvents ";
  std::vector<Case> cases;
  cases.push_back({"entered", June(ReportDateColumn::kEntered),
                   "Enterdate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and Enterdate between 01.06.2004 and "
                       "30.06.2004"});
  cases.push_back(
      {"due date, started", June(ReportDateColumn::kDueDate, ReportStatus::kStarted),
       "DoDate as dispdate, DoDate, Priority, status, Category " + from +
           " where status = 1 and SortIndex = 1  and DoDate between 01.06.2004 and 30.06.2004"});
  cases.push_back({"list date, not started",
                   June(ReportDateColumn::kListDate, ReportStatus::kNotStarted),
                   "ListDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status = 0 and SortIndex = 1  and ListDate between '01.06.2004' and "
                       "'30.06.2004'"});
  // Overdue compares ListDate with the from date alone: from 15 June gives "ListDate <
  // '15.06.2004'", and the to date of 30 June left in the selection does not appear.
  ReportSelection overdue = June(ReportDateColumn::kOverdue);
  overdue.from_date = EncodeDate(2004, 6, 15);
  cases.push_back({"overdue: the to date is ignored", overdue,
                   "ListDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and ListDate < '15.06.2004'"});
  // Due to do differs from Overdue only by "<=", so a task listed on the from day itself is
  // included.
  ReportSelection due_to_do = June(ReportDateColumn::kDueToDo);
  due_to_do.from_date = EncodeDate(2004, 6, 15);
  cases.push_back({"due to do", due_to_do,
                   "ListDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and ListDate <= '15.06.2004'"});
  // With use_dates false no date piece is written for any column, Overdue included, and the
  // statement ends at "SortIndex = 1 " before " order by dispdate".
  for (const ReportDateColumn column :
       {ReportDateColumn::kEntered, ReportDateColumn::kListDate, ReportDateColumn::kOverdue}) {
    ReportSelection undated = June(column);
    undated.use_dates = false;
    cases.push_back({"dates not used", undated,
                     std::string(column == ReportDateColumn::kEntered ? "Enterdate" : "ListDate") +
                         " as dispdate, DoDate, Priority, status, Category " + from +
                         " where status <> 2 and SortIndex = 1 "});
  }
  // A priority of 0, as in the other cases, adds no piece; 3 adds " and Priority = 3".
  ReportSelection priority = June(ReportDateColumn::kDueDate);
  priority.priority = 3;
  priority.use_dates = false;
  cases.push_back({"priority 3", priority,
                   "DoDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and Priority = 3"});
  // Group kCategory filters on Title, the task name, while kGroup filters on Category.
  ReportSelection shop = June(ReportDateColumn::kDueDate);
  shop.use_dates = false;
  shop.group = ReportGroup::kCategory;
  shop.group_value = "Shop";
  cases.push_back({"one task name", shop,
                   "DoDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and Title = 'Shop'"});
  ReportSelection home = June(ReportDateColumn::kDueDate);
  home.priority = 2;
  home.group = ReportGroup::kGroup;
  home.group_value = "Home";
  // With every piece chosen the order is status, SortIndex, priority, date range, then the group's
  // name condition.
  cases.push_back({"every piece", home,
                   "DoDate as dispdate, DoDate, Priority, status, Category " + from +
                       " where status <> 2 and SortIndex = 1  and Priority = 2 and DoDate between "
                       "01.06.2004 and "
                       "30.06.2004 and Category = 'Home'"});
  for (const Case& k : cases) {
    // Labels a failure with the case's name, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ReportStatement(k.selection), kColumns + k.middle + " order by dispdate");
  }
}

// Each single quote is doubled and the whole wrapped in quotes, so SQL-looking text, double quotes
// and the empty name each stay inside one literal.
TEST(ReportStatement, NamesWithQuotesAreTakenAsTheyAre) {
  struct Case {
    std::string name;
    std::string literal;
  };
  const Case cases[] = {
      {"Bob's", "'Bob''s'"},
      {"'", "''''"},
      {"'; delete from ToDoEvents; '", "'''; delete from ToDoEvents; '''"},
      {"\"quoted\"", "'\"quoted\"'"},
      {"", "''"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(SqlStringLiteral(k.name), k.literal);
    ReportSelection s = June(ReportDateColumn::kEntered);
    s.use_dates = false;
    s.group = ReportGroup::kGroup;
    s.group_value = k.name;
    const std::string sql = ReportStatement(s);
    const std::string tail = " and Category = " + k.literal + " order by dispdate";
    // Guards the substr below: with a shorter statement the unsigned subtraction would wrap
    // around.
    ASSERT_GE(sql.size(), tail.size());
    EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail);
  }
}

// A default ReportSelection has no date column: ReportStatementPossible says so, and
// ReportStatement throws AppError carrying the dialog's text.
TEST(ReportStatement, NoDateColumnNoStatement) {
  ReportSelection s;
  EXPECT_FALSE(ReportStatementPossible(s));
  try {
    ReportStatement(s);
    FAIL() << "a statement without a date column";
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), kChooseDateColumnText);
  }
}

// The time of day (0.75, 18:00) is dropped, and a year below 1000 is padded to four digits, as
// 0987.
TEST(ReportStatement, DatesAreWrittenDayMonthYear) {
  EXPECT_EQ(ReportDateText(EncodeDate(2004, 6, 1)), "01.06.2004");
  EXPECT_EQ(ReportDateText(EncodeDate(2004, 12, 31) + 0.75), "31.12.2004");
  EXPECT_EQ(ReportDateText(EncodeDate(987, 12, 31)), "31.12.0987");
}

// Members are built in declaration order, so the data module and the clock exist before the model
// that takes them; the clock stands at noon on 15 June 2004.
struct Dialog {
  Dialog() { data.Open("ToDo.vdbd"); }
  testing::MemoryDataModule data;
  FixedClock clock{EncodeDate(2004, 6, 15) + 0.5};
  ReportDialogModel model{data, clock};
};

// Both dates start at the clock's day without its noon fraction; with no date column OK is
// disabled, and Run throws AppError without opening VdbQuery6.
TEST(ReportDialogModel, StartsAsTheDialogOpens) {
  Dialog d;
  const ReportSelection& s = d.model.selection();
  EXPECT_TRUE(s.use_dates);
  EXPECT_EQ(s.date_column, ReportDateColumn::kNone);
  EXPECT_EQ(s.from_date, EncodeDate(2004, 6, 15));
  EXPECT_EQ(s.to_date, EncodeDate(2004, 6, 15));
  EXPECT_EQ(s.priority, 0);
  EXPECT_EQ(s.status, ReportStatus::kActive);
  EXPECT_EQ(s.group, ReportGroup::kNone);
  EXPECT_EQ(s.group_value, "<Select>");
  EXPECT_FALSE(d.model.value_box_visible());
  EXPECT_FALSE(d.model.ok_enabled());
  EXPECT_THROW(d.model.Run(), AppError);
  EXPECT_TRUE(d.data.query(QueryName::VdbQuery6).opened.empty());
}

// The to date is enabled only for the four range columns, while any date column enables OK.
TEST(ReportDialogModel, ToDateOnlyForRanges) {
  Dialog d;
  const std::pair<ReportDateColumn, bool> cases[] = {
      {ReportDateColumn::kEntered, true},   {ReportDateColumn::kDueDate, true},
      {ReportDateColumn::kCompleted, true}, {ReportDateColumn::kListDate, true},
      {ReportDateColumn::kOverdue, false},  {ReportDateColumn::kDueToDo, false}};
  for (const auto& [column, enabled] : cases) {
    d.model.ChooseDateColumn(column);
    EXPECT_EQ(d.model.to_date_enabled(), enabled);
    EXPECT_TRUE(d.model.ok_enabled());
  }
}

TEST(ReportDialogModel, ValueListsOfTheGroupChoice) {
  Dialog d;
  std::vector<std::string> asked;
  // One answer serves both value lists, told apart by the statement's text; `asked` records each
  // statement in order.
  d.data.query(QueryName::VdbQuery7).answer = [&asked](const std::string& sql) {
    asked.push_back(sql);
    if (sql.find("Category as Description") != std::string::npos) {
      return std::vector<Row>{{std::string("Home")}, {std::string("Work")}};
    }
    return std::vector<Row>{{std::string("Bob's party")}, {std::string("Shop")}};
  };
  d.model.ChooseGroup(ReportGroup::kGroup);
  EXPECT_TRUE(d.model.value_box_visible());
  EXPECT_EQ(d.model.values(), (std::vector<std::string>{"Home", "Work"}));
  d.model.SetGroupValue("Work");
  // Changing the group puts the chosen value "Work" back to "<Select>", so a value from the other
  // list is not kept.
  d.model.ChooseGroup(ReportGroup::kCategory);
  EXPECT_EQ(d.model.values(), (std::vector<std::string>{"Bob's party", "Shop"}));
  EXPECT_EQ(d.model.selection().group_value, "<Select>");
  // None hides the box and empties the list without a query, so `asked` ends with just two
  // statements.
  d.model.ChooseGroup(ReportGroup::kNone);
  EXPECT_FALSE(d.model.value_box_visible());
  EXPECT_TRUE(d.model.values().empty());
  EXPECT_EQ(
      asked,
      (std::vector<std::string>{
          "select Category as Description from ToDoEvents where SortIndex = 1 group by Description",
          "select Title as Description from ToDoEvents where SortIndex = 1 group by Description"}));
}

TEST(ReportDialogModel, RunsTheStatementAndGroupsTheRows) {
  Dialog d;
  const TDateTime june1 = EncodeDate(2004, 6, 1), june2 = EncodeDate(2004, 6, 2);
  // Builds a 13-column row in the statement's column order: 0 Title, 1 SubTitle, 3 Note, 4
  // Enterdate, 8 dispdate and 9 DoDate, both from `disp` because the due date is the chosen
  // column; unset columns stay null.
  const auto row = [](const char* title, const char* sub, std::optional<TDateTime> disp,
                      const char* note) {
    Row r(13);
    r[0] = std::string(title);
    r[1] = std::string(sub);
    if (note[0]) r[3] = std::string(note);
    r[4] = EncodeDate(2004, 5, 1);
    if (disp) {
      r[8] = *disp;
      r[9] = *disp;
    }
    return r;
  };
  std::string asked;
  d.data.query(QueryName::VdbQuery6).answer = [&](const std::string& sql) {
    asked = sql;
    // In dispdate order only, as the statement asks.
    return std::vector<Row>{row("Shop", "Bread", std::nullopt, ""),
                            row("Shop", "Milk", june1, "Oat"), row("Gym", "Gym", june1, ""),
                            row("Shop", "Eggs", june1, ""), row("Gym", "Gym", june2, "Legs")};
  };
  d.model.ChooseDateColumn(ReportDateColumn::kDueDate);
  d.model.SetUseDates(false);
  const std::vector<ReportRow> rows = d.model.Run();
  EXPECT_EQ(asked, d.model.Statement());
  // Run leaves the query closed once its rows are read.
  EXPECT_FALSE(d.data.query(QueryName::VdbQuery6).Active());
  // Within 1 June the rows are regrouped by task name in order of first appearance, Shop's Milk
  // and Eggs before Gym, keeping their order within each name; a null date or CompleteDate becomes
  // "".
  const std::vector<ReportRow> expected = {
      {"", "Shop", "Bread", "01.05.2004", "", "", ""},
      {"01.06.2004", "Shop", "Milk", "01.05.2004", "", "01.06.2004", "Oat"},
      {"01.06.2004", "Shop", "Eggs", "01.05.2004", "", "01.06.2004", ""},
      {"01.06.2004", "Gym", "Gym", "01.05.2004", "", "01.06.2004", ""},
      {"02.06.2004", "Gym", "Gym", "01.05.2004", "", "02.06.2004", "Legs"},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace plenara
