// SQL statements through the flat interface: preparing, parameters,
// running, results handed out as cursors, the errors a caller sees, and
// statements outliving (or not) their session's database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/api_test_util.h"

namespace vdb::apitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class Statements : public ApiTest, public ::testing::WithParamInterface<DbKind> {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    s_ = Open(GetParam());
    st_ = EngCreateStatement(s_);
    ASSERT_GT(st_, 0);
  }
  void TearDown() override {
    EngFreeStatement(st_);
    ApiTest::TearDown();
  }

  // Prepares and runs a text on the fixture's statement.
  int32_t Run(const char* sql, int16_t option = 0) {
    const int16_t p = EngSetStatementText(st_, sql);
    if (p < 0) return p;
    return EngExecute(st_, option);
  }

  // Every row of a cursor from its first on, each column as text.
  static Rows Read(int16_t cursor) {
    Rows rows;
    const int16_t columns = EngGetColumnCount(cursor);
    std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(cursor)) + 1);
    for (int16_t at = EngFirst(cursor); at >= 0 && rows.size() < 100; at = EngSkip(cursor, 1)) {
      EXPECT_EQ(EngGetRecord(cursor, row.data()), 0);
      std::vector<std::string> values;
      for (int16_t col = 1; col <= columns; ++col) {
        // AutoInc and Link values read as numbers only.
        const int16_t type = EngGetColumnType(cursor, col);
        const bool number = type == VDB_TYPE_AUTOINC || type == VDB_TYPE_LINK;
        char text[100] = {};
        int32_t value = 0;
        int16_t is_null = 0;
        EXPECT_EQ(
            EngGetColumnValue(cursor, row.data(), 0, col, number ? VDB_VALUE_INT32 : VDB_VALUE_TEXT,
                              number ? static_cast<void*>(&value) : text,
                              number ? sizeof value : sizeof text, &is_null),
            0)
            << "column " << col << " type " << type;
        values.push_back(is_null ? "NULL" : number ? std::to_string(value) : text);
      }
      rows.push_back(values);
    }
    return rows;
  }

  // Runs a SELECT on a statement of its own and reads its result.
  Rows Query(const char* sql) {
    const int16_t st = EngCreateStatement(s_);
    EXPECT_GT(st, 0);
    EXPECT_EQ(EngSetStatementText(st, sql), 0) << LastError(s_);
    EXPECT_EQ(EngExecute(st, 0), 0) << LastError(s_);
    const int16_t c = EngGetResultCursor(st);
    EXPECT_GT(c, 0);
    Rows rows = c > 0 ? Read(c) : Rows{};
    EngCloseCursor(c);
    EngFreeStatement(st);
    return rows;
  }

  void MakeNotes() {
    ASSERT_EQ(Run("CREATE TABLE Notes (Id AUTOINC('$Title:20'), Title VARCHAR(30), "
                  "Prio INTEGER, Due DATE)"),
              0)
        << LastError(s_);
    ASSERT_EQ(Run("INSERT INTO Notes (Title, Prio, Due) VALUES ('Pay rent', 2, '01.03.2024'); "
                  "INSERT INTO Notes (Title, Prio, Due) VALUES ('Call Tom', 1, '02.03.2024'); "
                  "INSERT INTO Notes (Title, Prio) VALUES ('Book hotel', 3)"),
              3)
        << LastError(s_);
  }

  int16_t s_ = 0;
  int16_t st_ = 0;
};

TEST_P(Statements, CreateInsertSelectUpdateDelete) {
  MakeNotes();
  EXPECT_EQ(Query("SELECT Title, Prio, Due FROM Notes ORDER BY Prio"),
            (Rows{{"Call Tom", "1", "02.03.2024"},
                  {"Pay rent", "2", "01.03.2024"},
                  {"Book hotel", "3", "NULL"}}));
  EXPECT_EQ(Run("UPDATE Notes SET Prio = Prio + 10 WHERE Prio >= 2"), 2);
  EXPECT_EQ(Run("DELETE FROM Notes WHERE Title = 'Call Tom'"), 1);
  EXPECT_EQ(Query("SELECT Title, Prio FROM Notes ORDER BY Title"),
            (Rows{{"Book hotel", "13"}, {"Pay rent", "12"}}));
  // Counts beyond 16 bits come back whole.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "INSERT INTO Notes (Title, Prio) VALUES ('n', 0);";
  EXPECT_EQ(Run(many.c_str()), 40);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Notes"), (Rows{{"42"}}));
}

TEST_P(Statements, ParametersAreBoundAndChecked) {
  MakeNotes();
  ASSERT_EQ(EngSetStatementText(st_,
                                "SELECT Title FROM Notes WHERE Prio <= :p AND Due >= :d "
                                "ORDER BY Title"),
            0)
      << LastError(s_);
  const std::u16string p = W("p"), d = W("d"), two = W("2"), day = W("01.03.2024");
  EXPECT_EQ(EngSetParam(st_, Wide(p), Wide(two), VDB_PARAM_INTEGER, -1), 0);
  EXPECT_EQ(EngSetParam(st_, Wide(d), Wide(day), VDB_PARAM_DATE, -1), 0);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  int16_t c = EngGetResultCursor(st_);
  EXPECT_EQ(Read(c), (Rows{{"Call Tom"}, {"Pay rent"}}));
  EngCloseCursor(c);

  // New values, same prepared text; a value its places cannot take is
  // refused with the engine's reason.
  const std::u16string one = W("1"), bad = W("31.02.2024");
  EXPECT_EQ(EngSetParam(st_, Wide(d), Wide(bad), VDB_PARAM_DATE, -1), VDB_UNSPECIFIED);
  EXPECT_EQ(LastError(s_), "137 \"31.02.2024\" is not a valid date");
  // The refused value is no value: the parameter needs one again.
  EXPECT_EQ(EngSetParam(st_, Wide(d), Wide(day), VDB_PARAM_DATE, -1), 0);
  EXPECT_EQ(EngSetParam(st_, Wide(p), Wide(one), VDB_PARAM_INTEGER, -1), 0);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  c = EngGetResultCursor(st_);
  EXPECT_EQ(Read(c), (Rows{{"Call Tom"}}));
  EngCloseCursor(c);

  // The byte length cuts a longer text.
  ASSERT_EQ(EngSetStatementText(st_, "INSERT INTO Notes (Title, Prio) VALUES (:t, :p)"), 0);
  const std::u16string t = W("t"), text = W("Walk the dog, twice");
  EXPECT_EQ(EngSetParam(st_, Wide(t), Wide(text), VDB_PARAM_WIDESTRING, 2 * 12), 0);
  EXPECT_EQ(EngSetParam(st_, Wide(p), Wide(two), VDB_PARAM_NULL, -1), 0);
  EXPECT_EQ(EngExecute(st_, 0), 1) << LastError(s_);
  EXPECT_EQ(Query("SELECT Title, Prio FROM Notes WHERE Title LIKE 'Walk%'"),
            (Rows{{"Walk the dog", "NULL"}}));
}

TEST_P(Statements, ResultsLiveAndMaterialised) {
  MakeNotes();
  // A live result of one table is the table itself: a table cursor that
  // sees changes made after it was handed out.
  ASSERT_EQ(Run("SELECT * FROM Notes WHERE Prio < 3", VDB_EXECUTE_LIVE), 0) << LastError(s_);
  const int16_t live = EngGetResultCursor(st_);
  ASSERT_GT(live, 0);
  EXPECT_EQ(EngGetResultCursor(st_), 0);  // handed out once
  EXPECT_EQ(EngCanModify(live), 1);
  EXPECT_EQ(EngSetIndex(live, ""), 0);  // table-cursor functions apply

  // Without the live option, a result set: a copy the table functions
  // refuse.
  ASSERT_EQ(Run("SELECT Title FROM Notes WHERE Prio < 3"), 0) << LastError(s_);
  const int16_t copy = EngGetResultCursor(st_);
  ASSERT_GT(copy, 0);
  EXPECT_EQ(EngSetIndex(copy, ""), VDB_INVALID_CURSOR);
  EXPECT_EQ(EngGetColumnCount(copy), 1);

  EXPECT_EQ(Run("INSERT INTO Notes (Title, Prio) VALUES ('Water plants', 1)"), 1);
  EXPECT_EQ(Read(live).size(), 3u);
  EXPECT_EQ(Read(copy).size(), 2u);
  EXPECT_EQ(EngCloseCursor(live), 0);
  EXPECT_EQ(EngCloseCursor(copy), 0);

  // A grouped result is a table of its own, gone with its cursor.
  EXPECT_EQ(Query("SELECT Prio, COUNT(*) FROM Notes GROUP BY Prio"),
            (Rows{{"1", "2"}, {"2", "1"}, {"3", "1"}}));
  // Statements without a result hand out none.
  EXPECT_EQ(Run("UPDATE Notes SET Prio = 1 WHERE Prio = 3"), 1);
  EXPECT_EQ(EngGetResultCursor(st_), 0);
}

TEST_P(Statements, AResultIsFilteredLikeATable) {
  MakeNotes();
  ASSERT_EQ(Run("SELECT Title, Prio FROM Notes ORDER BY Title"), 0) << LastError(s_);
  const int16_t c = EngGetResultCursor(st_);
  ASSERT_GT(c, 0);
  EXPECT_EQ(EngSetFiltered(c, 0), VDB_INVALID_ACCESS);  // not filtered
  const std::u16string low = u"Prio < 3";
  ASSERT_EQ(EngSetFilter(c, reinterpret_cast<const VdbWideChar*>(low.c_str()), 1), 0);
  EXPECT_EQ(Read(c).size(), 3u);  // installed, not yet on
  ASSERT_EQ(EngSetFiltered(c, 1), 0);
  EXPECT_EQ(EngGetRecordCount(c), 2);
  EXPECT_EQ(Read(c), (Rows{{"Call Tom", "1"}, {"Pay rent", "2"}}));
  // A new filter while filtered selects among all rows again.
  const std::u16string high = u"Prio >= 2";
  ASSERT_EQ(EngSetFilter(c, reinterpret_cast<const VdbWideChar*>(high.c_str()), 1), 0);
  EXPECT_EQ(Read(c), (Rows{{"Book hotel", "3"}, {"Pay rent", "2"}}));
  const std::u16string none = u"Prio > 5";
  ASSERT_EQ(EngSetFilter(c, reinterpret_cast<const VdbWideChar*>(none.c_str()), 1), 0);
  EXPECT_TRUE(Read(c).empty());
  ASSERT_EQ(EngSetFiltered(c, 0), 0);
  EXPECT_EQ(Read(c).size(), 3u);
  EXPECT_EQ(EngCloseCursor(c), 0);
}

TEST_P(Statements, MemoTextsOfResults) {
  ASSERT_EQ(Run("CREATE TABLE Log (Line INTEGER, Text LONGVARCHAR); "
                "INSERT INTO Log VALUES (1, 'first, with \"quotes\"'); "
                "INSERT INTO Log VALUES (2, '')"),
            2)
      << LastError(s_);
  // A live result and a result set alike give a memo's content as its text.
  for (const int16_t option : {int16_t{VDB_EXECUTE_LIVE}, int16_t{0}}) {
    ASSERT_EQ(Run("SELECT Text AS Body, Line FROM Log", option), 0) << LastError(s_);
    const int16_t c = EngGetResultCursor(st_);
    ASSERT_GT(c, 0);
    char text[64];
    ASSERT_EQ(EngFirst(c), 1);
    EXPECT_EQ(EngGetValueText(c, "Body", text, sizeof text), 0) << option;
    EXPECT_STREQ(text, "first, with \"quotes\"");
    ASSERT_EQ(EngSkip(c, 1), option == 0 ? 1 : 0);
    EXPECT_EQ(EngGetValueText(c, "Body", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EngCloseCursor(c);
  }
}

TEST_P(Statements, ErrorsCarryTheirPlaceAndReason) {
  MakeNotes();
  EXPECT_EQ(EngSetStatementText(st_, "SELECT Title\nFROM Notes\nWHERE Prio = = 1"), VDB_SQL_SYNTAX);
  int16_t row = 0, column = 0;
  EXPECT_EQ(EngGetErrorPosition(st_, &row, &column), 0);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 14);
  EXPECT_NE(LastError(s_).find("expected"), std::string::npos) << LastError(s_);
  char text[100];
  EngGetErrorText(VDB_SQL_SYNTAX, text, sizeof text);
  EXPECT_STREQ(text, "The SQL command has an error at row %d, column %d");
  // Running the text again answers the same.
  EXPECT_EQ(EngExecute(st_, 0), VDB_SQL_SYNTAX);

  // Commands that cannot be prepared or run: the code, and the engine's
  // reason naming what is at fault. A prepare that succeeds clears the
  // position.
  struct Case {
    const char* sql;
    int32_t code;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT * FROM Nowhere", VDB_COMMAND_FAILED, "37 File not found or access denied"},
      {"SELECT Colour FROM Notes", VDB_COMMAND_FAILED, "50 Unknown identifier: Colour"},
      {"INSERT INTO Notes (Id, Title) VALUES (7, 'x')", -25,
       "157 AutoInc field must not be modified"},
      {"INSERT INTO Notes (Title, Due) VALUES ('x', '30.02.2024')", VDB_COMMAND_FAILED,
       "137 \"30.02.2024\" is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Run(c.sql), c.code);
    EXPECT_EQ(LastError(s_).substr(0, c.error.size()), c.error);
    EXPECT_EQ(EngGetErrorPosition(st_, &row, &column), 0);
    EXPECT_EQ(row, 0);
  }
  // Nothing half done.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Notes"), (Rows{{"3"}}));
}

TEST_P(Statements, EightBitTextsAreWindows1252) {
  ASSERT_EQ(Run("CREATE TABLE Menu (Name VARCHAR(20))"), 0) << LastError(s_);
  ASSERT_EQ(Run("INSERT INTO Menu VALUES ('cr\xE8me br\xFBl\xE9\x65')"), 1) << LastError(s_);
  const std::u16string wide = u"SELECT Name FROM Menu WHERE Name = 'cr\u00E8me br\u00FBl\u00E9e'";
  ASSERT_EQ(EngPrepare(st_, Wide(wide)), 0) << LastError(s_);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  const int16_t c = EngGetResultCursor(st_);
  EXPECT_EQ(Read(c), (Rows{{"cr\xE8me br\xFBl\xE9\x65"}}));
  EngCloseCursor(c);
}

// A character an 8-bit column cannot hold is refused with error 45 naming
// it, whether it comes in SQL text, a parameter, or a value set on a
// level-1 table (which keeps code page 850); nothing is stored as "?". Wide
// columns take any character, and a condition compares the text as given.
TEST_P(Statements, CharactersAnEightBitColumnCannotHoldAreRefused) {
  ASSERT_EQ(Run("CREATE TABLE Words (Name VARCHAR(20), Wide VARWCHAR(20))"), 0) << LastError(s_);
  ASSERT_EQ(EngPrepare(st_, Wide(u"INSERT INTO Words (Name, Wide) VALUES (:n, :w)")), 0);
  const std::u16string n = u"n", w = u"w", plain = u"?x", omega = u"\u03A9x";
  ASSERT_EQ(EngSetParam(st_, Wide(n), Wide(plain), VDB_PARAM_STRING, -1), 0);
  ASSERT_EQ(EngSetParam(st_, Wide(w), Wide(omega), VDB_PARAM_WIDESTRING, -1), 0);
  EXPECT_EQ(EngExecute(st_, 0), 1) << LastError(s_);
  ASSERT_EQ(EngSetParam(st_, Wide(n), Wide(omega), VDB_PARAM_STRING, -1), 0);
  EXPECT_EQ(EngExecute(st_, 0), VDB_COMMAND_FAILED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+03A9\"");
  ASSERT_EQ(EngPrepare(st_, Wide(u"INSERT INTO Words (Name) VALUES ('a\U0001F600')")), 0);
  EXPECT_EQ(EngExecute(st_, 0), VDB_COMMAND_FAILED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+1F600\"");
  EXPECT_EQ(Query("SELECT Name FROM Words"), (Rows{{"?x"}}));

  // The table through a cursor of its own, once the statement lets it go.
  ASSERT_EQ(EngUnprepare(st_), 0);
  const int16_t t = EngOpenTable(s_, "Words", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0) << LastError(s_);
  const int16_t c = EngOpenCursor(t);
  ASSERT_GT(c, 0);
  const std::u16string name_omega = u"Name = \"\u03A9x\"", wide_omega = u"Wide = \"\u03A9x\"";
  EXPECT_EQ(EngSelect(c, Wide(name_omega), VDB_SELECT_ADD, nullptr), 0);
  EXPECT_EQ(EngSelect(c, Wide(wide_omega), VDB_SELECT_ADD, nullptr), 1);
  ASSERT_EQ(EngSetFilter(c, Wide(name_omega), VDB_SELECT_ADD), 0);
  EXPECT_EQ(EngSetFiltered(c, 1), 1);  // nothing selected
  EngCloseCursor(c);
  EngCloseTable(t);

  // A level-1 table: Windows-1252 text without a code page 850 form.
  const VdbFieldInfo cols[] = {Column("Name", VDB_TYPE_STRING, 20)};
  ASSERT_EQ(EngCreateTable(s_, "Old", cols, 1, 1, 0, 0, "", ""), 0) << LastError(s_);
  const int16_t old = EngOpenTable(s_, "Old", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(old, 0);
  const int16_t o = EngOpenCursor(old);
  ASSERT_GT(o, 0);
  std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(o)));
  ASSERT_EQ(EngBeginAppend(o), 0);
  ASSERT_EQ(EngGetRecord(o, row.data()), 0);
  EXPECT_EQ(EngSetColumnValue(o, row.data(), 1, VDB_VALUE_TEXT, "5 \x80", 0), VDB_UNSPECIFIED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+20AC\"");
  const char short_text[] = "\x02\x93q";
  EXPECT_EQ(EngSetColumnValue(o, row.data(), 1, VDB_VALUE_SHORT_TEXT, short_text, 0),
            VDB_UNSPECIFIED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+201C\"");
  ASSERT_EQ(EngSetColumnValue(o, row.data(), 1, VDB_VALUE_TEXT, "Gr\xFC\xDF", 0), 0);
  ASSERT_EQ(EngPutRecord(o, row.data()), 0);
  ASSERT_EQ(EngPostAppend(o), 0) << LastError(s_);
  EngCloseCursor(o);
  EngCloseTable(old);
  EXPECT_EQ(Run("INSERT INTO Old (Name) VALUES ('\x80')"), VDB_COMMAND_FAILED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+20AC\"");
  EXPECT_EQ(Query("SELECT Name FROM Old"), (Rows{{"Gr\xFC\xDF"}}));
}

// Text of any script in UTF-8: SQL text and parameters in, every column's
// value out and in (an 8-bit column converted from and to Windows-1252),
// cut to whole characters; UTF-16 alike. Malformed UTF-8 is refused.
TEST_P(Statements, Utf8TextInAndOut) {
  ASSERT_EQ(EngPrepareUtf8(st_,
                           "CREATE TABLE U (Name NVARCHAR(20), Note NTEXT, Eight "
                           "VARCHAR(10), N INTEGER)"),
            0)
      << LastError(s_);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  ASSERT_EQ(EngPrepareUtf8(st_,
                           "INSERT INTO U (Name, Note, Eight, N) VALUES ('Łódź 日本', :note, "
                           "'Grüße €', 7)"),
            0)
      << LastError(s_);
  ASSERT_EQ(EngSetParamUtf8(st_, "note", "Привет 👍🏽", VDB_PARAM_WIDESTRING, -1), 0);
  ASSERT_EQ(EngExecute(st_, 0), 1) << LastError(s_);
  EXPECT_EQ(EngPrepareUtf8(st_, "SELECT 'a\xC0\x80'"), VDB_UNSPECIFIED);  // overlong NUL
  EXPECT_EQ(EngSetParamUtf8(st_, "x", "\xED\xA0\x80", VDB_PARAM_STRING, -1), VDB_UNSPECIFIED);

  ASSERT_EQ(EngPrepareUtf8(st_,
                           "SELECT Name, Eight, N, Name || ' ✓' FROM U WHERE Name = "
                           "'ŁÓDŹ 日本'"),
            0)
      << LastError(s_);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  const int16_t c = EngGetResultCursor(st_);
  ASSERT_GT(c, 0);
  std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(c)));
  ASSERT_GE(EngFirst(c), 0) << LastError(s_);
  ASSERT_EQ(EngGetRecord(c, row.data()), 0);
  struct Case {
    int16_t column;
    int32_t size;
    std::string text;
  };
  const Case cases[] = {
      {1, 64, "Łódź 日本"},
      {1, 12, "Łódź 日"},  // 11 bytes and the NUL
      {1, 11, "Łódź "},    // "日" takes three bytes
      {1, 3, "Ł"},
      {1, 2, ""},
      {2, 64, "Grüße €"},
      {3, 64, "7"},
      {4, 64, "Łódź 日本 ✓"},
  };
  for (const Case& k : cases) {
    std::vector<char> buffer(static_cast<size_t>(k.size), '#');
    int16_t is_null = 1;
    ASSERT_EQ(EngGetColumnValue(c, row.data(), 0, k.column, VDB_VALUE_UTF8, buffer.data(), k.size,
                                &is_null),
              0)
        << k.column;
    EXPECT_EQ(std::string(buffer.data()), k.text) << k.column << " in " << k.size;
    EXPECT_EQ(is_null, 0);
  }
  EngCloseCursor(c);
  ASSERT_EQ(EngUnprepare(st_), 0);

  // Values set in UTF-8 through a table cursor; a character an 8-bit
  // column cannot hold is refused, naming it.
  const int16_t t = EngOpenTable(s_, "U", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0) << LastError(s_);
  const int16_t u = EngOpenCursor(t);
  ASSERT_GT(u, 0);
  std::vector<uint8_t> record(static_cast<size_t>(EngGetRecordBufferSize(u)));
  ASSERT_EQ(EngBeginAppend(u), 0);
  ASSERT_EQ(EngGetRecord(u, record.data()), 0);
  EXPECT_EQ(EngSetColumnValue(u, record.data(), 1, VDB_VALUE_UTF8, "Σίσυφος 😀", 0), 0);
  EXPECT_EQ(EngSetColumnValue(u, record.data(), 3, VDB_VALUE_UTF8, "Łódź", 0), VDB_UNSPECIFIED);
  EXPECT_EQ(LastError(s_), "45 Invalid character \"U+0141\"");
  EXPECT_EQ(EngSetColumnValue(u, record.data(), 3, VDB_VALUE_UTF8, "Café", 0), 0);
  EXPECT_EQ(EngSetColumnValue(u, record.data(), 4, VDB_VALUE_UTF8, "42", 0), 0);
  EXPECT_EQ(EngSetColumnValue(u, record.data(), 1, VDB_VALUE_UTF8, "\xF0\x9F", 0), VDB_UNSPECIFIED);
  ASSERT_EQ(EngPutRecord(u, record.data()), 0);
  ASSERT_EQ(EngPostAppend(u), 0) << LastError(s_);
  EngCloseCursor(u);
  EngCloseTable(t);
  EXPECT_EQ(Query("SELECT Eight, N FROM U WHERE N = 42"), (Rows{{"Caf\xE9", "42"}}));
  ASSERT_EQ(EngPrepareUtf8(st_, "SELECT Name FROM U WHERE Name LIKE 'σίσ%'"), 0);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  const int16_t w = EngGetResultCursor(st_);
  ASSERT_GT(w, 0);
  ASSERT_GE(EngFirst(w), 0);
  ASSERT_EQ(EngGetRecord(w, row.data()), 0);
  VdbWideChar wide[16] = {};
  int16_t is_null = 0;
  ASSERT_EQ(
      EngGetColumnValue(w, row.data(), 0, 1, VDB_VALUE_WIDE_TEXT, wide, sizeof wide, &is_null), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"Σίσυφος 😀");
  EngCloseCursor(w);
}

TEST_P(Statements, TablesInUseAndUnprepare) {
  MakeNotes();
  const int16_t t = EngFindTable(s_, "Notes");
  ASSERT_GT(t, 0);
  ASSERT_EQ(EngSetStatementText(st_, "SELECT Title FROM Notes"), 0);
  EXPECT_EQ(EngGetTableUseCount(t), 1);
  ASSERT_EQ(EngExecute(st_, 0), 0);
  const int16_t c = EngGetResultCursor(st_);
  EXPECT_EQ(EngGetTableUseCount(t), 2);  // the statement and its result
  // Unprepared, the statement lets the table go, but its result still
  // reads it.
  EXPECT_EQ(EngUnprepare(st_), 0);
  EXPECT_EQ(EngGetTableUseCount(t), 1);
  EXPECT_EQ(Read(c).size(), 3u);
  EXPECT_EQ(EngCloseCursor(c), 0);
  // Its text stays: a later run prepares it again.
  EXPECT_EQ(EngExecute(st_, 0), 0);
  const int16_t again = EngGetResultCursor(st_);
  EXPECT_EQ(Read(again).size(), 3u);
  EngCloseCursor(again);
}

TEST_P(Statements, StatementsFollowTheirSession) {
  MakeNotes();
  ASSERT_EQ(EngSetStatementText(st_, "SELECT Title FROM Notes"), 0);
  ASSERT_EQ(EngExecute(st_, 0), 0);
  // Closing the database unprepares them; they answer -105 until it is
  // open again, and then run as before.
  EXPECT_EQ(EngCloseAll(s_), 0);
  EXPECT_EQ(EngCloseFiles(s_), 0);
  EXPECT_EQ(EngExecute(st_, 0), VDB_INVALID_SESSION);
  EXPECT_EQ(EngCheckStatement(st_), VDB_INVALID_SESSION);
  EXPECT_EQ(EngCreateStatement(s_), VDB_INVALID_SESSION);
  ASSERT_EQ(EngOpenDatabase(s_, Location(GetParam()).c_str(), 0), 0);
  EXPECT_EQ(EngCheckStatement(st_), 0);
  ASSERT_EQ(EngExecute(st_, 0), 0) << LastError(s_);
  const int16_t c = EngGetResultCursor(st_);
  EXPECT_EQ(Read(c).size(), 3u);
  // Freeing the session frees its statements (and the result's cursor).
  const int16_t other = EngCreateStatement(s_);
  ASSERT_GT(other, 0);
  EXPECT_EQ(EngFreeSession(s_), 0);
  EXPECT_EQ(EngCheckStatement(st_), VDB_INVALID_STATEMENT);
  EXPECT_EQ(EngCheckStatement(other), VDB_INVALID_STATEMENT);
  EXPECT_EQ(EngFirst(c), VDB_INVALID_CURSOR);
}

INSTANTIATE_TEST_SUITE_P(Db, Statements, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

// Handles that name no statement, whatever the function.
TEST_F(ApiTest, StatementHandlesThatNameNoStatement) {
  const int16_t s = Open(DbKind::kDirectory);
  const int16_t freed = EngCreateStatement(s);
  ASSERT_GT(freed, 0);
  EXPECT_EQ(EngFreeStatement(freed), 0);
  EXPECT_EQ(EngCreateStatement(NewSession()), VDB_INVALID_SESSION);  // no database
  EXPECT_EQ(EngCreateStatement(0), VDB_INVALID_SESSION);
  const std::u16string text = W("SELECT 1 FROM x"), name = W("p");
  int16_t row = 0, column = 0;
  for (const int16_t h : {int16_t{0}, int16_t{-1}, freed, int16_t{32767}}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(EngFreeStatement(h), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngPrepare(h, Wide(text)), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngSetStatementText(h, "SELECT"), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngSetParam(h, Wide(name), Wide(name), 1, -1), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngClearParams(h), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngExecute(h, 0), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngGetResultCursor(h), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngUnprepare(h), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngGetErrorPosition(h, &row, &column), VDB_INVALID_STATEMENT);
    EXPECT_EQ(EngCheckStatement(h), VDB_INVALID_STATEMENT);
  }
  char text_of[64];
  EngGetErrorText(VDB_INVALID_STATEMENT, text_of, sizeof text_of);
  EXPECT_STREQ(text_of, "The statement handle is invalid");
  // The freed handle is the next one made; null arguments are empty texts.
  const int16_t again = EngCreateStatement(s);
  EXPECT_EQ(again, freed);
  EXPECT_EQ(EngPrepare(again, nullptr), VDB_COMMAND_FAILED);
  EXPECT_EQ(EngSetParam(again, nullptr, nullptr, 1, -1), 0);
  EXPECT_EQ(EngGetErrorPosition(again, nullptr, nullptr), 0);
  EXPECT_EQ(EngFreeStatement(again), 0);
}

}  // namespace
}  // namespace vdb::apitest
