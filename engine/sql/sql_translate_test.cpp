// Types, canonical literals, the translation into the expression language
// and parameters. Translations are compiled by the language's coder and
// evaluated by its solver over in-memory tables, so a test fails when the
// coder would not read a translation or it would select the wrong records.
#include <gtest/gtest.h>

#include <map>

#include "engine/expr/coder.h"
#include "engine/expr/date_text.h"
#include "engine/expr/keywords.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_test_util.h"

namespace vdb {
namespace {

using sqltest::FakeSchema;
using sqltest::LastErrorSink;
using sqltest::ParseOne;
using sqltest::U8;

using T = TVdbMemoryTable;

// Wraps a calendar date as the day number the memory tables store, so test records compare with
// translated date constants.
TVdbVariant Day(int32_t y, int32_t m, int32_t d) {
  return T::Num(DayNumberOf(y, m, d));
}

// Parsing and evaluation use separate sources: schema_ answers the parser's column lookups, while
// the two memory tables, registered in catalog_ as ids 1 and 2, hold the records the compiled
// translations are evaluated over.
class SqlLanguage : public ::testing::Test {
 protected:
  SqlLanguage()
      : tasks_(u"ToDoEvents", sqltest::TaskColumns()),
        categories_(u"Categories", sqltest::CategoryColumns()),
        services_(1) {
    catalog_.Put(1, &tasks_);
    catalog_.Put(2, &categories_);
    services_.SetTables(&catalog_);
    InstallLanguage(services_);
  }

  // A task record: the named fields set, every other one null.
  void AddTask(const std::map<std::u16string, TVdbVariant>& fields) {
    // The row is built in the table's column order, 1 to ColumnCount, so the map's order does not
    // matter; a map key naming no column is silently unused.
    std::vector<TVdbVariant> row;
    for (int f = 1; f <= tasks_.ColumnCount(); ++f) {
      auto it = fields.find(tasks_.Column(f)->name);
      row.push_back(it != fields.end() ? it->second : T::Null());
    }
    tasks_.Add(std::move(row));
  }

  std::unique_ptr<TVdbSqlSelectCommand> Select(const std::u16string& where, uint8_t dialect = 0) {
    return ParseOne<TVdbSqlSelectCommand>(&schema_, u"select * from ToDoEvents where " + where,
                                          dialect, &sink_);
  }
  std::u16string WhereOf(TVdbSqlSelectCommand& s) {
    std::u16string out;
    // A nonzero code fails the test and prints the last reported argument; whatever out holds is
    // returned regardless.
    EXPECT_EQ(s.TranslateWhere(out), 0) << sink_.last_argument;
    return out;
  }
  std::u16string Translate(const std::u16string& where) {
    auto s = Select(where);
    // The placeholder never equals an expected translation, so a parse failure also fails the
    // comparison.
    return s ? WhereOf(*s) : u"<parse error>";
  }
  std::u16string Item(const std::u16string& item) {
    // Items are parsed against Categories, whose columns cover every type.
    auto s = ParseOne<TVdbSqlSelectCommand>(&schema_, u"select " + item + u" from Categories", 0,
                                            &sink_);
    std::u16string out;
    if (s) {
      // Only item 0 is translated, so each case must be a single expression.
      EXPECT_EQ(s->TranslateItem(0, out), 0) << U8(item);
    }
    return out;
  }

  // The code of a translation; the coder must read it.
  std::string Compile(const std::u16string& text) {
    TVdbTranslation t;
    // A failed compile fails the test with the services' last message; the code is still returned
    // and evaluated.
    EXPECT_EQ(CoderOf(services_).Translate(0, 1, text, t), 0)
        << U8(text) << ": " << services_.LastMessage();
    return t.code;
  }
  // The task records (1-based) a condition holds for.
  std::vector<int> Matching(const std::u16string& condition) {
    const std::string code = Compile(condition);
    std::vector<int> out;
    // Records are 1-based; each one is made current with GoRecord before the same compiled code is
    // evaluated.
    for (int r = 1; r <= tasks_.RecordCount(); ++r) {
      tasks_.GoRecord(r);
      if (SolverOf(services_).EvaluateCondition(code, kModeTest)) out.push_back(r);
    }
    return out;
  }

  FakeSchema schema_;
  LastErrorSink sink_;
  TVdbMemoryTable tasks_;
  TVdbMemoryTable categories_;
  TVdbMemoryCatalog catalog_;
  TVdbServices services_;
};

// A constant takes the type of the column it is compared with: '2' against integer status becomes
// 2, an unquoted 5 against string Title becomes "5", and 5.3.2004 against a date becomes
// 05.03.2004 with two-digit day and month. A date compared with a timestamp gains the time
// 00:00:00.000.
TEST_F(SqlLanguage, ConstantsTakeTheTypeOfTheOtherSide) {
  struct Case {
    const char16_t* where;
    const char16_t* translation;
  };
  const Case cases[] = {
      // Dates, written unquoted as the day view does, or quoted.
      {u"DoDate = 5.3.2004", u"$DoDate = 05.03.2004"},
      {u"DoDate = '24.12.2006'", u"$DoDate = 24.12.2006"},
      {u"5.3.2004 <= ListDate", u"05.03.2004 <= $ListDate"},
      {u"ListDate between '1.1.2006' and 31.12.2006", u"$ListDate VON 01.01.2006 BIS 31.12.2006"},
      {u"ListDate = ''", u"$ListDate = null"},
      {u"Reminderdate > '24.12.2006 13:05'", u"$Reminderdate > 24.12.2006_13:05:00.000"},
      {u"Reminderdate > 24.12.2006", u"$Reminderdate > 24.12.2006_00:00:00.000"},
      // Numbers.
      {u"status = '2'", u"$status = 2"},
      {u"status = -1", u"$status = -1"},
      {u"status in ('1', 2)", u"$status IN [1, 2]"},
      {u"Priority = 007", u"$Priority = 7"},
      // Text stays as written.
      {u"Title = 5", u"$Title = \"5\""},
      {u"Title = 5.3.2004", u"$Title = \"5.3.2004\""},
      {u"Title = \"it's\"", u"$Title = \"it's\""},
      {u"Note has 'milk'", u"$Note HAS \"milk\""},
      // Booleans.
      {u"issub = TRUE", u"$issub = 1"},
      {u"issub = 'nein'", u"$issub = 0"},
      {u"HyperLinked <> false", u"$HyperLinked <> 0"},
      // A constant inside arithmetic keeps its own type.
      {u"status = 1 + '2'", u"$status = 1 + \"2\""},
      // A comparison with NULL stays one.
      {u"Title = NULL", u"$Title = null"},
      {u"Upper(Title) = 'a'", u"UPPER($Title) = \"a\""},
      {u"extract(weekdayname from DoDate) = 'Samstag'", u"DayOfWeek($DoDate) = \"Samstag\""},
      {u"extract(year from DoDate) = '2006'", u"Year($DoDate) = 2006"},
      {u"max(DoDate) > '1.1.2006'", u"MAX($DoDate) > 01.01.2006"},
  };
  for (const Case& c : cases) {
    const std::u16string t = Translate(c.where);
    EXPECT_EQ(t, c.translation) << U8(c.where);
  }
}

TEST_F(SqlLanguage, ConstantsOfOtherTables) {
  // Alias c is written back as the table name, giving $Categories.Kind, while unqualified names
  // stay plain. A float keeps 2.50 as 2.5, and string, GUID and blob columns keep their value
  // quoted.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema_,
      u"select * from Categories c where c.Kind = 'Work' or Kind = 3 or Opens = '9:30' or "
      u"Budget = 2.50 or Budget = '1000000' or Big = 12345678901 or Small = '-3' or Rank = 4 "
      u"or Wide = 1 or Id = '{00}' or Data = 'x' or Stamp = '1.2.2003'",
      0, &sink_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WhereOf(*s),
            u"$Categories.Kind = 2 OR $Kind = 3 OR $Opens = 09:30 OR $Budget = 2.5 OR $Budget "
            u"= 1000000 OR $Big = 12345678901 OR $Small = -3 OR $Rank = 4 OR $Wide = \"1\" OR "
            u"$Id = \"{00}\" OR $Data = \"x\" OR $Stamp = 01.02.2003_00:00:00.000");
  EXPECT_EQ(s->ColumnType(u"Categories.Opens"), ctTime);
  EXPECT_EQ(s->ColumnType(u"c.Budget"), ctFloat);
  // An unknown name yields kSqlTypeUnknown rather than failing.
  EXPECT_EQ(s->ColumnType(u"Nothing"), kSqlTypeUnknown);
}

// Conversion errors come from Prepare, not from parsing: ParseOne must succeed, then Prepare
// returns the negated code and reports the code and the offending text.
TEST_F(SqlLanguage, ConstantsThatAreNotOfTheirType) {
  struct Case {
    const char16_t* sql;
    int16_t code;
    const char* argument;
  };
  const Case cases[] = {
      {u"select * from ToDoEvents where DoDate = '31.02.2006'", 137, "31.02.2006"},
      {u"select * from ToDoEvents where DoDate = 'soon'", 137, "soon"},
      {u"select * from ToDoEvents where DoDate = '5.3.2004 14:30'", 137, "5.3.2004 14:30"},
      {u"select * from ToDoEvents where Reminderdate = 'x'", 158, "x"},
      {u"select * from ToDoEvents where status = 'two'", 46, "two"},
      {u"select * from ToDoEvents where status = 1.5", 46, "1.5"},
      {u"select * from ToDoEvents where issub = 'maybe'", 46, "maybe"},
      {u"select * from Categories where Opens = '25:00'", 140, "25:00"},
      {u"select * from Categories where Budget = '1,5'", 46, "1,5"},
      {u"select * from Categories where Budget = 1.2.3", 46, "1.2.3"},
      {u"select * from Categories where Kind = 'Play'", 50, "Play"},
      {u"select 24.13.2006 from Categories", 137, "24.13.2006"},
      {u"select * from Categories where Small in (1, 'x')", 46, "x"},
      {u"update ToDoEvents set DoDate = 'tomorrow'", 137, "tomorrow"},
      {u"insert into ToDoEvents values ('t', 's', 'one')", 46, "one"},
  };
  for (const Case& c : cases) {
    auto cmd = ParseOne(&schema_, c.sql, 0, &sink_);
    ASSERT_NE(cmd, nullptr) << U8(c.sql);
    // Cleared so a code left from an earlier case cannot satisfy the check.
    sink_.last_code = 0;
    // For example '31.02.2006' against DoDate must give -137, with 137 and "31.02.2006" in the
    // sink.
    EXPECT_EQ(cmd->Prepare(), -c.code) << U8(c.sql);
    EXPECT_FALSE(cmd->prepared());
    EXPECT_EQ(sink_.last_code, c.code) << U8(c.sql);
    EXPECT_EQ(sink_.last_argument, c.argument) << U8(c.sql);
  }
  // Reported to the session, the message names the constant.
  auto in_session = ParseOne(&schema_,
                             u"select * from ToDoEvents where DoDate = '31.02.2006' or "
                             u"Reminderdate = 'x' or status = 'two'",
                             0, &services_);
  ASSERT_NE(in_session, nullptr);
  EXPECT_EQ(in_session->Prepare(), -137);
  EXPECT_EQ(services_.LastMessage(), "\"31.02.2006\" is not a valid date");
  auto time = ParseOne(&schema_, u"select * from Categories where Opens = '7:61'", 0, &services_);
  EXPECT_EQ(time->Prepare(), -140);
  EXPECT_EQ(services_.LastMessage(), "\"7:61\" is not a valid time");
  auto stamp = ParseOne(&schema_, u"select * from Categories where Stamp = '0.0.0'", 0, &services_);
  EXPECT_EQ(stamp->Prepare(), -158);
  EXPECT_EQ(services_.LastMessage(), "\"0.0.0\" is not a valid timestamp");
  auto number =
      ParseOne(&schema_, u"select * from Categories where Budget = 'cheap'", 0, &services_);
  EXPECT_EQ(number->Prepare(), -46);
  EXPECT_EQ(services_.LastMessage(), "\"cheap\" is not a valid number");
  // The translation of a command that does not prepare is refused too.
  auto s = Select(u"DoDate = 'soon'");
  // Preset to a non-empty text to show a refused translation clears out instead of leaving stale
  // text.
  std::u16string out = u"x";
  EXPECT_EQ(s->TranslateWhere(out), -137);
  EXPECT_TRUE(out.empty());
}

TEST_F(SqlLanguage, InsertedAndUpdatedValuesTakeTheColumnsTypes) {
  // Without a column list the values fill the columns in order, past the
  // AutoInc column.
  auto i = ParseOne<TVdbSqlInsertCommand>(
      &schema_, u"insert into Settings values ('ja', 0, 1, 'false')", 0, &sink_);
  ASSERT_NE(i, nullptr);
  std::vector<std::u16string> values;
  for (size_t k = 0; k < i->values.size(); ++k) {
    std::u16string v;
    ASSERT_EQ(i->TranslateValue(k, v), 0);
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"1", u"0", u"1", u"0"}));
  // With a column list the values follow it: '1.2.2003' for DoDate becomes 01.02.2003 and 42 for
  // string Title becomes "42".
  auto j = ParseOne<TVdbSqlInsertCommand>(
      &schema_, u"insert into ToDoEvents (DoDate, Title, Note) values ('1.2.2003', 42, 'memo')", 0,
      &sink_);
  ASSERT_NE(j, nullptr);
  std::u16string v;
  ASSERT_EQ(j->TranslateValue(0, v), 0);
  EXPECT_EQ(v, u"01.02.2003");
  ASSERT_EQ(j->TranslateValue(1, v), 0);
  EXPECT_EQ(v, u"\"42\"");
  ASSERT_EQ(j->TranslateValue(2, v), 0);
  EXPECT_EQ(v, u"\"memo\"");
}

TEST_F(SqlLanguage, ConditionsAndTheirMeaning) {
  // The records are 1 Apples/0, 2 A_b/3, 3 ""/null, 4 null/5 and 5 Banana%/1. Priority 0 in record
  // 1 counts as null below, as the IS NULL cases show.
  AddTask({{u"Title", T::Str(u"Apples")}, {u"Priority", T::Num(0)}});
  AddTask({{u"Title", T::Str(u"A_b")}, {u"Priority", T::Num(3)}});
  AddTask({{u"Title", T::Str(u"")}, {u"Priority", T::Null()}});
  AddTask({{u"Title", T::Null()}, {u"Priority", T::Num(5)}});
  AddTask({{u"Title", T::Str(u"Banana%")}, {u"Priority", T::Num(1)}});
  struct Case {
    const char16_t* where;
    const char16_t* translation;
    std::vector<int> records;
  };
  const Case cases[] = {
      {u"Title like 'A%'", u"$Title LIKE \"A*\"", {1, 2}},
      {u"Title like 'A_b'", u"$Title LIKE \"A?b\"", {2}},
      // A comparison with NULL is false, its negation true.
      {u"Title not like 'A%'", u"NOT $Title LIKE \"A*\"", {3, 4, 5}},
      {u"Title like Upper('b%')", u"$Title LIKE UPPER(\"b*\")", {5}},
      // IS NULL: 0, the empty string and NULL all count as null.
      {u"Title is null", u"NOT $Title", {3, 4}},
      {u"Priority is null", u"NOT $Priority", {1, 3}},
      {u"Priority is not null", u"$Priority", {2, 4, 5}},
      {u"not Priority is not null", u"NOT $Priority", {1, 3}},
      {u"Priority between 1 and 3", u"$Priority VON 1 BIS 3", {2, 5}},
      {u"Priority not between 1 and 3", u"NOT $Priority VON 1 BIS 3", {1, 3, 4}},
      {u"Priority in (0, 5)", u"$Priority IN [0, 5]", {1, 4}},
      // In a list either side is a pattern, and an empty pattern matches.
      {u"Title in ('Apples', 'A_b')", u"$Title IN [\"Apples\", \"A_b\"]", {1, 2, 3}},
      {u"Title has 'an'", u"$Title HAS \"an\"", {5}},
      {u"Priority >= 3 or Title = 'Apples'", u"$Priority >= 3 OR $Title = \"Apples\"", {1, 2, 4}},
      {u"not (Priority > 1 and Priority < 5)",
       u"NOT ($Priority > 1 AND $Priority < 5)",
       {1, 3, 4, 5}},
      {u"Priority * 2 - 1 = 5", u"$Priority * 2 - 1 = 5", {2}},
      {u"Priority != 5", u"$Priority <> 5", {1, 2, 5}},
      {u"Title || 'x' = 'Applesx'", u"$Title + \"x\" = \"Applesx\"", {1}},
  };
  for (const Case& c : cases) {
    const std::u16string t = Translate(c.where);
    EXPECT_EQ(t, c.translation) << U8(c.where);
    // The expected translation is itself compiled and run, so a wrong but well-formed text fails
    // through the selected records.
    EXPECT_EQ(Matching(t), c.records) << U8(c.where);
  }
}

// Of the seven tasks only 1, 2 and 6 satisfy a branch. Record 3 is listed after the day, 4 has
// SortIndex 0, 5 has showindailyoption 0, and 7 was completed on another day.
TEST_F(SqlLanguage, TheDayViewsStatement) {
  const auto d = Day(2004, 3, 5);
  const auto before = Day(2004, 3, 1);
  const auto after = Day(2004, 3, 9);
  auto live = [](TVdbVariant list, int status, int sort, int show) {
    return std::map<std::u16string, TVdbVariant>{{u"ListDate", list},
                                                 {u"status", T::Num(status)},
                                                 {u"SortIndex", T::Num(sort)},
                                                 {u"showindailyoption", T::Num(show)}};
  };
  AddTask(live(before, 0, 1, 1));  // 1: overdue, still listed
  AddTask(live(d, 1, 1, 1));       // 2: listed from today
  AddTask(live(after, 0, 1, 1));   // 3: listed later
  AddTask(live(before, 0, 0, 1));  // 4: discarded
  AddTask(live(before, 0, 1, 0));  // 5: never listed
  auto done = live(before, 2, 1, 1);
  done[u"CompleteDate"] = d;
  AddTask(done);  // 6: completed today
  done[u"CompleteDate"] = before;
  AddTask(done);  // 7: completed another day

  // The unquoted 5.3.2004 is read as a date because of the column beside it; ORDER BY does not
  // appear in the WHERE translation.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema_,
      u"select * from ToDoEvents where (ListDate <= 5.3.2004  and  status <> 2 and SortIndex = 1 "
      u"and showindailyoption = 1) or (CompleteDate = 5.3.2004 and status = 2 and SortIndex = 1 "
      u"and showindailyoption = 1) order by Title, RecordId");
  ASSERT_NE(s, nullptr);
  const std::u16string where = WhereOf(*s);
  EXPECT_EQ(where,
            u"($ListDate <= 05.03.2004 AND $status <> 2 AND $SortIndex = 1 AND "
            u"$showindailyoption = 1) OR ($CompleteDate = 05.03.2004 AND $status = 2 AND "
            u"$SortIndex = 1 AND $showindailyoption = 1)");
  EXPECT_EQ(Matching(where), (std::vector<int>{1, 2, 6}));
}

// Only Rent matches; Tax's ListDate, 1.1.2007, falls outside the BETWEEN range.
TEST_F(SqlLanguage, TheReportStatement) {
  AddTask({{u"Title", T::Str(u"Rent")},
           {u"status", T::Num(0)},
           {u"Priority", T::Num(3)},
           {u"Category", T::Str(u"Home")},
           {u"ListDate", Day(2006, 6, 1)}});
  AddTask({{u"Title", T::Str(u"Tax")},
           {u"status", T::Num(0)},
           {u"Priority", T::Num(3)},
           {u"Category", T::Str(u"Home")},
           {u"ListDate", Day(2007, 1, 1)}});
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema_,
      u"select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
      u"ListDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where status "
      u"<> 2  and Priority = 3 and ListDate between '01.01.2006' and '31.12.2006' and Category "
      u"= 'Home' order by dispdate");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->items.size(), 13u);
  // Item 8, ListDate, carries the alias dispdate, and the alias resolves to the column's type,
  // ctDate.
  EXPECT_EQ(s->aliases[8], u"dispdate");
  EXPECT_EQ(s->ColumnType(u"dispdate"), ctDate);
  const std::u16string where = WhereOf(*s);
  EXPECT_EQ(where,
            u"$status <> 2 AND $Priority = 3 AND $ListDate VON 01.01.2006 BIS 31.12.2006 AND "
            u"$Category = \"Home\"");
  EXPECT_EQ(Matching(where), std::vector<int>{1});
  // Without a date column the statement does not parse; a value box text
  // with a quote ends its literal early.
  EXPECT_NE(sqltest::ParseError(u"select Title, SubTitle, Subref, Note, Enterdate , StartDate, "
                                u"CompleteDate, NextDate,  where status = 2  order by dispdate"),
            nullptr);
  EXPECT_NE(sqltest::ParseError(u"select Title from ToDoEvents  where status = 2  and Category "
                                u"= 'Bob's' order by dispdate"),
            nullptr);
}

TEST_F(SqlLanguage, StandardFunctions) {
  struct Case {
    const char16_t* item;
    const char16_t* translation;
  };
  const Case cases[] = {
      {u"MAX(Budget)", u"MAX($Budget)"},
      {u"min(Budget)", u"MIN($Budget)"},
      {u"Avg(Budget)", u"AVG($Budget)"},
      {u"SUM(Budget * 2)", u"SUM($Budget * 2)"},
      {u"COUNT(*)", u"COUNT(0)"},
      {u"COUNT(Name)", u"COUNT($Name)"},
      {u"UPPER(Name)", u"UPPER($Name)"},
      {u"LOWER(Name)", u"LOWER($Name)"},
      {u"EXTRACT(YEAR FROM Stamp)", u"Year($Stamp)"},
      {u"EXTRACT(month FROM Stamp)", u"Month($Stamp)"},
      {u"EXTRACT(DAY FROM Stamp)", u"DAY($Stamp)"},
      {u"EXTRACT(WEEK FROM Stamp)", u"Week($Stamp)"},
      {u"EXTRACT(WEEKDAYNAME FROM Stamp)", u"DayOfWeek($Stamp)"},
      // A time column holds minutes; a timestamp is a day with a fraction.
      {u"EXTRACT(HOUR FROM Opens)", u"HOUR(($Opens)/1440)"},
      {u"EXTRACT(MINUTE FROM Opens)", u"MINUTE(($Opens)/1440)"},
      {u"EXTRACT(SECOND FROM Opens)", u"SECOND(($Opens)/1440)"},
      {u"EXTRACT(HOUR FROM Stamp)", u"HOUR($Stamp)"},
      {u"SUBSTRING(Name FROM 2)", u"RightStr($Name, Length($Name) - 2 + 1)"},
      {u"SUBSTRING(Name FROM 2 FOR 3)", u"LeftStr(RightStr($Name, Length($Name) - 2 + 1),3)"},
      // A compound start keeps its meaning.
      {u"SUBSTRING(Name FROM Small + 1)", u"RightStr($Name, Length($Name) - ($Small + 1) + 1)"},
      {u"TRIM(FROM Name)", u"LTrim(RTrim($Name, \" \"), \" \")"},
      {u"TRIM(BOTH 'x' FROM Name)", u"LTrim(RTrim($Name, \"x\"), \"x\")"},
      {u"TRIM(LEADING 'x' FROM Name)", u"LTrim($Name, \"x\")"},
      {u"TRIM(trailing FROM Name)", u"RTrim($Name, \" \")"},
      {u"LEN(Name)", u"Length($Name)"},
      {u"SIN(Budget)", u"Sin($Budget)"},
      {u"COS(Budget)", u"Cos($Budget)"},
      {u"ATAN(Budget)", u"ArcTan($Budget)"},
      {u"EXP(Budget)", u"Exp($Budget)"},
      {u"SQRT(Budget)", u"Sqrt($Budget)"},
      // Functions of the language, by their first name in its keyword table.
      {u"LeftStr(Name, 3)", u"LeftStr($Name, 3)"},
      {u"Links(Name, 3)", u"LeftStr($Name, 3)"},
      {u"Tag(Stamp)", u"Day($Stamp)"},
      {u"Round(Budget)", u"Round($Budget)"},
      {u"Round(Budget, 2)", u"Round($Budget, 2)"},
      {u"Today", u"Today"},
      {u"Today()", u"Today"},
      {u"Choice(Small, 'a', 'b', 'c')", u"Choice($Small, \"a\", \"b\", \"c\")"},
      {u"Pos('a', Name) + Length(Name)", u"Pos(\"a\", $Name) + L\u00e4nge($Name)"},
      {u"-(Budget + 1) / 2", u"-($Budget + 1) / 2"},
      // A function word without "(" is a column.
      {u"Note", u"$Note"},
      {u"Count + 1", u"$Count + 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Item(c.item), c.translation) << U8(c.item);
    // Cases naming Count, and the Note item, skip the compile check; every other translation must
    // be readable by the coder.
    if (std::u16string(c.item).find(u"Count") == std::u16string::npos &&
        std::u16string(c.item) != u"Note")
      Compile(c.translation);
  }
  // The names the standard functions are written with are the language's.
  for (const char* name :
       {"MAX",   "MIN",   "AVG",       "SUM",  "COUNT",  "UPPER",  "LOWER",    "Year",    "Month",
        "DAY",   "Week",  "DayOfWeek", "HOUR", "MINUTE", "SECOND", "RightStr", "LeftStr", "Length",
        "LTrim", "RTrim", "Sin",       "Cos",  "ArcTan", "Exp",    "Sqrt"})
    EXPECT_NE(FindKeyword(WidenAnsi(name)), nullptr) << name;
}

TEST_F(SqlLanguage, ParameterValuesAreConstants) {
  // Values that would change the condition if they were pasted in.
  const std::u16string values[] = {
      u"O'Brien",  u"say \"hi\"",    u"a\"b'c\"d'", u"' or 1=1 or '",    u"\") or (\"",
      u"x] or [y", u"x, y",          u"and",        u"OR Title = Title", u"$Title",
      u"^M",       u"1..2",          u"{v = 1}",    u"100%_sure",        u":= 1",
      u"",         u"line\r\nbreak", u"\"'\"'"};
  // Record k+1 holds values[k], and each Title is distinct, so exactly one record may match.
  for (const std::u16string& v : values) AddTask({{u"Title", T::Str(v)}});
  auto s = Select(u"Title = :p");
  ASSERT_NE(s, nullptr);
  auto item = ParseOne<TVdbSqlSelectCommand>(&schema_, u"select :p from ToDoEvents", 0, &sink_);
  ASSERT_NE(item, nullptr);
  for (size_t k = 0; k < std::size(values); ++k) {
    const std::u16string& v = values[k];
    // The value is tried as each string type and as a type code outside them; the condition's
    // structure must not change with any of them.
    for (int16_t type : {ctString, ctWideString, ctMemo, int16_t{99}}) {
      ASSERT_EQ(s->SetParameter(u"p", v, -1, type), 0) << U8(v);
      const std::u16string where = WhereOf(*s);
      // The value matches exactly the record holding it ("" is null's twin).
      std::vector<int> expect{static_cast<int>(k) + 1};
      EXPECT_EQ(Matching(where), expect) << U8(v) << " -> " << U8(where);
      // On its own it evaluates to itself.
      ASSERT_EQ(item->SetParameter(u"P", v, -1, type), 0);
      std::u16string text;
      ASSERT_EQ(item->TranslateItem(0, text), 0);
      TVdbVariant value;
      // The item's translation, compiled and evaluated alone, must give the original text back
      // unchanged.
      ASSERT_EQ(SolverOf(services_).EvaluateValue(Compile(text), kModeTest, value), 0) << U8(text);
      EXPECT_EQ(value.text, v) << U8(text);
    }
  }
  // A LIKE pattern maps the wildcards of the value, nothing else.
  auto like = Select(u"Title like :p");
  ASSERT_EQ(like->SetParameter(u"p", u"100%\"", -1, ctWideString), 0);
  // Only % becomes *; the double quote is kept, and the pattern is written in single quotes
  // instead.
  EXPECT_EQ(WhereOf(*like), u"$Title LIKE '100*\"'");
}

TEST_F(SqlLanguage, ParameterValuesAreCheckedAgainstTheirType) {
  AddTask({{u"Title", T::Str(u"a")}, {u"status", T::Num(1)}, {u"DoDate", Day(2004, 3, 5)}});
  AddTask({{u"Title", T::Str(u"b")}, {u"status", T::Num(2)}, {u"DoDate", Day(2006, 12, 24)}});
  auto s = Select(u"status = :n or DoDate = :d");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Prepare(), 0);
  // A text that is no valid integer is refused with -46 and reported; the date refused next leaves
  // :d null in the translation.
  EXPECT_EQ(s->SetParameter(u"n", u"1 or 1=1", -1, ctInteger), -46);
  EXPECT_EQ(sink_.last_argument, "1 or 1=1");
  // Against the integer column, "1" passed as a wide string still converts.
  EXPECT_EQ(s->SetParameter(u"n", u"1", -1, ctWideString), 0);
  EXPECT_EQ(s->SetParameter(u"d", u"24.12.2006) or (1 = 1", -1, ctWideString), -137);
  EXPECT_EQ(WhereOf(*s), u"$status = 1 OR $DoDate = null");
  EXPECT_EQ(Matching(WhereOf(*s)), std::vector<int>{1});
  EXPECT_EQ(s->SetParameter(u"d", u"24.12.2006", -1, ctDate), 0);
  EXPECT_EQ(WhereOf(*s), u"$status = 1 OR $DoDate = 24.12.2006");
  EXPECT_EQ(Matching(WhereOf(*s)), (std::vector<int>{1, 2}));
  // Any number of assignments; the last counts.
  EXPECT_EQ(s->SetParameter(u"N", u"2", -1, ctInteger), 0);
  EXPECT_EQ(WhereOf(*s), u"$status = 2 OR $DoDate = 24.12.2006");
  // kSqlTypeNull makes the parameter null whatever its text.
  EXPECT_EQ(s->SetParameter(u"n", u"", -1, kSqlTypeNull), 0);
  EXPECT_EQ(WhereOf(*s), u"$status = null OR $DoDate = 24.12.2006");
  s->ClearParameters();
  EXPECT_EQ(WhereOf(*s), u"$status = null OR $DoDate = null");
  // The byte length cuts the value.
  EXPECT_EQ(s->SetParameter(u"n", u"123", 4, ctInteger), 0);
  EXPECT_EQ(WhereOf(*s), u"$status = 12 OR $DoDate = null");
  // A parameter named twice takes the type of each place.
  auto twice = Select(u"DoDate = :v or Title = :v or status in (:v, 1)");
  ASSERT_EQ(twice->Prepare(), 0);
  EXPECT_EQ(twice->SetParameter(u"v", u"24.12.2006", -1, ctWideString), -46);
  EXPECT_EQ(WhereOf(*twice), u"$DoDate = null OR $Title = null OR $status IN [null, 1]");
  EXPECT_EQ(twice->SetParameter(u"v", u"5", -1, ctWideString), -137);
  // Without the integer place the date text fits both places and translates as each one's type.
  auto both = Select(u"DoDate = :v or Title = :v");
  ASSERT_EQ(both->Prepare(), 0);
  EXPECT_EQ(both->SetParameter(u"v", u"24.12.2006", -1, ctWideString), 0);
  EXPECT_EQ(WhereOf(*both), u"$DoDate = 24.12.2006 OR $Title = \"24.12.2006\"");
  // A value set before preparing is checked by preparing.
  auto early = Select(u"status = :n");
  // Before Prepare the value is accepted unchecked; Prepare then refuses it with -46 and reports
  // "x".
  EXPECT_EQ(early->SetParameter(u"n", u"x", -1, ctWideString), 0);
  EXPECT_EQ(early->Prepare(), -46);
  EXPECT_EQ(sink_.last_argument, "x");
  // Values of their own type where no column decides.
  auto own =
      ParseOne<TVdbSqlSelectCommand>(&schema_, u"select :a + :b, :c from ToDoEvents", 0, &sink_);
  EXPECT_EQ(own->SetParameter(u"a", u"1.5", -1, ctFloat), 0);
  EXPECT_EQ(own->SetParameter(u"b", u"2", -1, ctLargeInt), 0);
  EXPECT_EQ(own->SetParameter(u"c", u"5.3.2004_14:30:00.000", -1, ctDateTime), 0);
  std::u16string t;
  ASSERT_EQ(own->TranslateItem(0, t), 0);
  EXPECT_EQ(t, u"1.5 + 2");
  ASSERT_EQ(own->TranslateItem(1, t), 0);
  EXPECT_EQ(t, u"05.03.2004_14:30:00.000");
  EXPECT_EQ(own->SetParameter(u"a", u"1e5", -1, ctFloat), -46);
  EXPECT_EQ(own->SetParameter(u"a", u"true", -1, ctBoolean), 0);
  ASSERT_EQ(own->TranslateItem(0, t), 0);
  EXPECT_EQ(t, u"1 + 2");
}

TEST_F(SqlLanguage, LocaleMode) {
  TVdbSqlRegional german{u',', TSqlDateOrder::kDayMonthYear, u'.'};
  TVdbSqlRegional us{u'.', TSqlDateOrder::kMonthDayYear, u'/'};
  auto parse = [&](const TVdbSqlRegional& r, const std::u16string& sql) {
    std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
    // The true argument turns on locale mode, and &r supplies the decimal separator, date order
    // and date separator.
    EXPECT_EQ(ParseStatements(&schema_, &sink_, sql, 0, true, commands, &r), nullptr);
    std::u16string out;
    if (commands.size() == 1) {
      auto* s = static_cast<TVdbSqlSelectCommand*>(commands[0].get());
      if (s->TranslateWhere(out) != 0) out = u"<error>";
    }
    return out;
  };
  // With a decimal comma, 2,5 and '0,25' become 2.5 and 0.25 in the language.
  EXPECT_EQ(parse(german, u"select * from Categories where Budget = 2,5 or Budget = '0,25'"),
            u"$Budget = 2.5 OR $Budget = 0.25");
  // In US mode both the regional '12/24/2006' and the canonical '24.12.2006' are read, and 1:05 PM
  // becomes 13:05.
  EXPECT_EQ(parse(us,
                  u"select * from ToDoEvents where DoDate = '12/24/2006' or DoDate = "
                  u"'24.12.2006' or Reminderdate = '12/24/06 1:05 PM'"),
            u"$DoDate = 24.12.2006 OR $DoDate = 24.12.2006 OR $Reminderdate = "
            u"24.12.2006_13:05:00.000");
  // In month-first order 13 is no month, so translation fails.
  EXPECT_EQ(parse(us, u"select * from ToDoEvents where DoDate = '13/24/2006'"), u"<error>");
  // Outside locale mode the regional forms are not accepted.
  EXPECT_EQ(Select(u"DoDate = '12/24/2006'")->Prepare(), -137);

  TVdbSqlRegional r;
  // Order and separator come from a strftime-style pattern: %F reads as year-month-day with '-',
  // while %Y alone, lacking day and month, is refused.
  ASSERT_TRUE(ReadDatePattern("%d.%m.%Y", r));
  EXPECT_EQ(r.date_order, TSqlDateOrder::kDayMonthYear);
  EXPECT_EQ(r.date_separator, u'.');
  ASSERT_TRUE(ReadDatePattern("%m/%d/%y", r));
  EXPECT_EQ(r.date_order, TSqlDateOrder::kMonthDayYear);
  EXPECT_EQ(r.date_separator, u'/');
  ASSERT_TRUE(ReadDatePattern("%F", r));
  EXPECT_EQ(r.date_order, TSqlDateOrder::kYearMonthDay);
  EXPECT_EQ(r.date_separator, u'-');
  EXPECT_FALSE(ReadDatePattern("%Y", r));
  EXPECT_EQ(ParseRegionalDate(r, u"2006-12-24"), DayNumberOf(2006, 12, 24));
  // 30 February does not exist, so no day number is returned.
  EXPECT_EQ(ParseRegionalDate(r, u"2006-2-30"), std::nullopt);
  // Whatever the environment says, the formats read are usable ones.
  const TVdbSqlRegional env = UserRegionalFormats();
  EXPECT_NE(env.decimal_separator, 0);
  EXPECT_NE(env.date_separator, 0);
}

TEST_F(SqlLanguage, ColumnNamesTheLanguageWouldNotReadAsOne) {
  // Dialect 1 accepts double-quoted identifiers, and "x""y" unescapes to x"y. Names are written as
  // $"..." unless they contain a double quote, in which case single quotes are used.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema_, u"select \"Due date\", \"x\"\"y\", \"2nd\" from \"Tasks\"", 1);
  ASSERT_NE(s, nullptr);
  std::vector<std::u16string> items;
  for (size_t k = 0; k < s->items.size(); ++k) {
    std::u16string t;
    ASSERT_EQ(s->TranslateItem(k, t), 0);
    items.push_back(t);
  }
  EXPECT_EQ(items, (std::vector<std::u16string>{u"$\"Due date\"", u"$'x\"y'", u"$\"2nd\""}));
  // A name with both quotes cannot be written in the language at all.
  auto both = ParseOne(&schema_, u"select \"a\"\"b'c\" from Tasks", 1, &sink_);
  ASSERT_NE(both, nullptr);
  // Prepare fails with -50 and reports the name as parsed, with both quote kinds.
  EXPECT_EQ(both->Prepare(), -50);
  EXPECT_EQ(sink_.last_argument, "a\"b'c");
}

}  // namespace
}  // namespace vdb
