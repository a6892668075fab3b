// Filter conditions in SQL's form rewritten in the engine's condition
// language, and what the rewritten filters select.
#include "engine/api/filter_sql.h"

#include <gtest/gtest.h>

#include "engine/api/api_test_util.h"
#include "engine/session/variant.h"

namespace vdb {
namespace {

// Type codes as in vellixdb.h: 1 String, 2 SmallInt, 6 Date, 13 Time, 17 DateTime, 5 Boolean, 3
// Float, 8 Enum (names Task, Note). The column's type decides how a constant compared with it is
// checked and written.
const std::vector<TSqlFilterColumn> kColumns = {
    {u"Title", 1, {}},     {u"Prio", 2, {}},
    {u"Due", 6, {}},       {u"At", 13, {}},
    {u"Stamp", 17, {}},    {u"Done", 5, {}},
    {u"Price", 3, {}},     {u"Kind", 8, {u"Task", u"Note"}},
    {u"Cats.Name", 1, {}}, {u"Long Name", 1, {}}};

// A failure answers the engine number negated, so -56 comes back as "error 56"; the error details
// are copied out only when the caller asks for them.
std::string Translate(const char* condition, TSqlFilterError* error = nullptr) {
  std::u16string out;
  TSqlFilterError e;
  const int16_t r = TranslateSqlCondition(WidenAnsi(condition), kColumns, out, e);
  if (error != nullptr) *error = e;
  return r == 0 ? NarrowToAnsi(out) : "error " + std::to_string(-r);
}

TEST(FilterToCondition, Rewrites) {
  struct Case {
    const char* sql;
    const char* condition;
  };
  // Names missing from kColumns (SortIndex, status) still become "$Name". "Cats.dat.Name" loses
  // its ".dat". The Enum name 'note' matches "Note" without regard to case and becomes its
  // position, 2. A string holding double quotes keeps single quotes, and a doubled '' becomes one
  // quote. SUBSTRING FROM 2 FOR 3: RightStr keeps Length - 2 + 1 characters, starting at the
  // second, and LeftStr takes 3 of them. For HOUR the Time column's minutes are divided by 1440,
  // the minutes of a day.
  const Case cases[] = {
      {"SortIndex = 1", "$SortIndex = 1"},
      {"status < 2 and Priority <= 3", "$status < 2 AND $Priority <= 3"},
      {"Prio <> 2 OR Prio != 3", "$Prio <> 2 OR $Prio <> 3"},
      {"Title LIKE 'Call%'", "$Title LIKE \"Call*\""},
      {"Title like 'a_c'", "$Title LIKE \"a?c\""},
      {"Title NOT LIKE 'x%'", "NOT ($Title LIKE \"x*\")"},
      {"NOT Prio = 1", "NOT ($Prio = 1)"},
      {"Prio BETWEEN 1 AND 3", "$Prio VON 1 BIS 3"},
      {"Prio IN (1, 2, 3)", "$Prio IN [1, 2, 3]"},
      {"Title IN ('a', 'b')", "$Title IN [\"a\", \"b\"]"},
      {"Title IS NULL", "NOT $Title"},
      {"Title IS NOT NULL", "$Title"},
      {"(Prio = 1 OR Prio = 2) AND Title = 'x'", "($Prio = 1 OR $Prio = 2) AND $Title = \"x\""},
      {"(Prio + 1) * 2 > 4", "($Prio + 1) * 2 > 4"},
      {"$Prio = 1", "$Prio = 1"},
      {"Cats.Name = 'Home'", "$Cats.Name = \"Home\""},
      {"Cats.dat.Name = 'Home'", "$Cats.Name = \"Home\""},
      // Constants take the form of the column's type.
      {"Due = '24.12.2006'", "$Due = 24.12.2006"},
      {"Due >= 1.2.2024", "$Due >= 01.02.2024"},
      {"At < '9:05'", "$At < 09:05"},
      {"Stamp > '24.12.2006 18:30'", "$Stamp > 24.12.2006_18:30:00.000"},
      {"Done = TRUE", "$Done = 1"},
      {"Done = 'Nein'", "$Done = 0"},
      {"Price > 2.50", "$Price > 2.5"},
      {"Prio = '3'", "$Prio = 3"},
      {"Title = 5", "$Title = \"5\""},
      {"Kind = 'note'", "$Kind = 2"},
      {"Title = 'say \"hi\"'", "$Title = 'say \"hi\"'"},
      {"Title = 'it''s'", "$Title = \"it's\""},
      {"Title = NULL", "$Title = null"},
      // Dialect 0: double quotes delimit strings too.
      {"\"Long Name\" = 'x'", "\"Long Name\" = \"x\""},
      {"UPPER(Title) = 'X'", "UPPER($Title) = \"X\""},
      {"LEN(Title) > 3", "Length($Title) > 3"},
      {"SUBSTRING(Title FROM 2 FOR 3) = 'bc'",
       "LeftStr(RightStr($Title, Length($Title) - 2 + 1),3) = \"bc\""},
      {"TRIM(FROM Title) = 'a'", "LTrim(RTrim($Title, \" \"), \" \") = \"a\""},
      {"TRIM(LEADING '0' FROM Title) = 'a'", "LTrim($Title, \"0\") = \"a\""},
      {"EXTRACT(YEAR FROM Due) = 2024", "Year($Due) = 2024"},
      {"EXTRACT(HOUR FROM At) = 9", "HOUR(($At)/1440) = 9"},
      {"Prio = -1", "$Prio = -1"},
      {"Title = 'a' || 'b'", "$Title = \"a\" + \"b\""},
      {"Prio = 1 // a comment\n AND /* another */ Prio < 5", "$Prio = 1 AND $Prio < 5"},
  };
  // Each case streams its own SQL, so a failure names the condition that broke.
  for (const Case& c : cases) EXPECT_EQ(Translate(c.sql), c.condition) << c.sql;
}

TEST(FilterToCondition, Errors) {
  struct Case {
    const char* sql;
    int16_t code;
    const char* argument;
    int position;
  };
  // Positions are 1-based. At the end of the text they point one past the last character: "Prio"
  // has 4 characters, so 5. A bad constant is placed at its opening quote or first character. An
  // unknown Enum name, a parameter, CAST and an unknown function all give 50.
  const Case cases[] = {
      {"Prio", 56, "=", 5},  // a bare expression
      {"Prio = ", 56, "<identifier>", 8},
      {"Prio = 1 AND", 56, "<identifier>", 13},
      {"Prio = 1)", 56, "<end of statement>", 9},
      {"(Prio = 1", 56, ")", 10},
      {"Title = 'open", 56, "'", 14},
      {"Prio # 1", 50, "#", 6},
      {"Prio = :p", 50, ":p", 8},
      {"Due = 'tomorrow'", 137, "tomorrow", 7},
      {"At = '25:00'", 140, "25:00", 6},
      {"Stamp = 'x'", 158, "x", 9},
      {"Prio = 'many'", 46, "many", 8},
      {"Kind = 'Other'", 50, "Other", 8},
      {"NoSuchFunction(Title) = 1", 50, "NoSuchFunction", 1},
      {"CAST(Title) = 1", 50, "CAST", 1},
      {"Prio BETWEEN 1 OR 2", 56, "AND", 16},
      {"Title IS 'x'", 56, "NULL", 10},
      {"TRIM(Title) = 'a'", 56, "FROM", 11},
  };
  for (const Case& c : cases) {
    TSqlFilterError e;
    // Beyond the code, the token and the position are checked too.
    EXPECT_EQ(Translate(c.sql, &e), "error " + std::to_string(c.code)) << c.sql;
    EXPECT_EQ(e.argument, c.argument) << c.sql;
    EXPECT_EQ(e.position, c.position) << c.sql;
  }
  // Nesting is bounded: an error, not an exhausted stack.
  std::string deep(5000, '(');
  deep += "Prio = 1";
  deep += std::string(5000, ')');
  TSqlFilterError e;
  EXPECT_EQ(Translate(deep.c_str(), &e), "error 60");
}

using apitest::ApiTest;
using apitest::DbKind;
using apitest::W;
using apitest::Wide;

// The rewritten filters select through the cursor; a condition that does
// not parse leaves its engine error and position in the session.
TEST_F(ApiTest, FilterToSqlFeedsTheCursorsFilter) {
  const int16_t s = Open(DbKind::kContainer);
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  // The third field is the category that the "Cat = 'Home'" case below selects by.
  AddTasks(s, t, {{"Call Anna", 2, "Home"}, {"Call Bob", 1, "Work"}, {"Pay rent", 1, "Home"}});
  const int16_t c = EngOpenCursor(t);
  ASSERT_GT(c, 0);
  struct Case {
    const char* sql;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"Title LIKE 'Call%' AND Prio = 1", {"Call Bob"}},
      {"Cat = 'Home'", {"Call Anna", "Pay rent"}},
      {"Prio IN (2, 3) OR Title = 'Pay rent'", {"Call Anna", "Pay rent"}},
      {"NOT Title LIKE 'Call%'", {"Pay rent"}},
  };
  // The size passed is in characters, not bytes.
  VdbWideChar buffer[200];
  for (const Case& k : cases) {
    ASSERT_EQ(EngFilterToSql(c, Wide(W(k.sql)), buffer, 200), 0) << k.sql;
    // LastError is appended so a condition the cursor rejects shows the engine's message.
    ASSERT_EQ(EngSetFilter(c, buffer, VDB_SELECT_ADD), 0) << k.sql << apitest::LastError(s);
    ASSERT_EQ(EngSetFiltered(c, 1), 0) << k.sql;
    EXPECT_EQ(Titles(c), k.titles) << k.sql;
    // Filtering is switched off again so each case is judged on its own.
    ASSERT_EQ(EngSetFiltered(c, 0), 0);
  }
  // A condition that does not parse answers -7, records engine code 56 with the expected token in
  // the session, and leaves an empty text in the buffer.
  EXPECT_EQ(EngFilterToSql(c, Wide(W("Prio = = 1")), buffer, 200), VDB_INVALID_EXPRESSION);
  EXPECT_EQ(apitest::LastError(s), "56 \"<identifier>\" expected");
  EXPECT_EQ(buffer[0], 0);
  // Cut to the buffer like every text.
  ASSERT_EQ(EngFilterToSql(c, Wide(W("Prio = 1")), buffer, 4), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"$Pr");
}

}  // namespace
}  // namespace vdb
