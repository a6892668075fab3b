// INSERT, UPDATE and DELETE: what they change, what they count, and what
// a failing one leaves.
#include <gtest/gtest.h>

#include "engine/cursor/browser.h"
#include "engine/sql/exec/exec_test_util.h"

namespace vdb {
namespace {

using exectest::FsKind;
using exectest::Rows;
using exectest::SqlWorld;

class Modify : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_.CreateTasks();
    for (int i = 1; i <= 8; ++i) {
      world_.Run(
          u"INSERT INTO ToDoEvents (Title, Priority, status, Category, Note) VALUES ('Task " +
          WidenAnsi(std::to_string(i)) + u"', " + WidenAnsi(std::to_string(1 + i % 4)) + u", " +
          WidenAnsi(std::to_string(i % 3)) + u", 'Cat" + WidenAnsi(std::to_string(i % 2)) +
          u"', 'note " + WidenAnsi(std::to_string(i)) + u"')");
    }
  }
  Rows Titles(const std::u16string& where) {
    return world_.Query(u"select Title, Priority, status from ToDoEvents " + where +
                        u" order by Title");
  }

  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(Modify, UpdateAndDeleteCountWhatTheyChange) {
  // Priority >= 3 picks Tasks 2, 3, 6 and 7, so the count is 4; together with Tasks 5 and 8, which
  // already had status 2, six rows end up with status 2.
  EXPECT_EQ(world_.Run(u"UPDATE ToDoEvents SET status = 2, Note = 'done' WHERE Priority >= 3"), 4);
  EXPECT_EQ(Titles(u"where status = 2"), (Rows{{"Task 2", "3", "2"},
                                               {"Task 3", "4", "2"},
                                               {"Task 5", "2", "2"},
                                               {"Task 6", "3", "2"},
                                               {"Task 7", "4", "2"},
                                               {"Task 8", "1", "2"}}));
  EXPECT_EQ(world_.Query(u"select Note from ToDoEvents where Title = 'Task 3'"), (Rows{{"done"}}));
  // A WHERE clause that matches nothing is not an error: the count is 0.
  EXPECT_EQ(world_.Run(u"UPDATE ToDoEvents SET Priority = 9 WHERE Title = 'none'"), 0);
  // Of the six status-2 rows, Tasks 2 (3), 5 (2), 6 (3) and 8 (1) have Priority below 4, so four
  // are deleted and Tasks 1, 3, 4 and 7 remain.
  EXPECT_EQ(world_.Run(u"DELETE FROM ToDoEvents WHERE status = 2 AND Priority < 4"), 4);
  EXPECT_EQ(
      Titles(u""),
      (Rows{
          {"Task 1", "2", "1"}, {"Task 3", "4", "2"}, {"Task 4", "1", "1"}, {"Task 7", "4", "2"}}));
  // DELETE without WHERE removes the four remaining rows and counts them.
  EXPECT_EQ(world_.Run(u"DELETE FROM ToDoEvents"), 4);
  EXPECT_TRUE(Titles(u"").empty());
}

TEST_P(Modify, AnUpdateOfItsOwnScanIndexChangesEveryRecordOnce) {
  // The index on Priority lets the update's scan follow the column it changes.
  world_.Run(u"CREATE INDEX ByPriority ON ToDoEvents (Priority)");
  // The scan runs through ByPriority; each record moves up in it.
  EXPECT_EQ(world_.Run(u"UPDATE ToDoEvents SET Priority = Priority + 10 WHERE Priority >= 1"), 8);
  // The priorities 2,3,4,1,2,3,4,1 each rise by exactly 10; a record scanned again after moving up
  // would show 21 or more, and the count above would exceed 8.
  EXPECT_EQ(world_.Query(u"select Priority from ToDoEvents order by Priority"),
            (Rows{{"11"}, {"11"}, {"12"}, {"12"}, {"13"}, {"13"}, {"14"}, {"14"}}));
  // Only the 12s (Tasks 1 and 5) and the 13s (Tasks 2 and 6) fall strictly between 11 and 14.
  EXPECT_EQ(world_.Run(u"DELETE FROM ToDoEvents WHERE Priority > 11 AND Priority < 14"), 4);
  EXPECT_EQ(world_.Query(u"select Title from ToDoEvents order by Title"),
            (Rows{{"Task 3"}, {"Task 4"}, {"Task 7"}, {"Task 8"}}));
}

TEST_P(Modify, InsertsTheRowsOfASelect) {
  world_.Run(u"CREATE TABLE Done (Name VARCHAR(50), Prio INTEGER, Text LONGVARCHAR)");
  // The column list is in a different order from Done's columns, and the select pairs with it by
  // position. status = 0 holds only for Tasks 3 and 6.
  EXPECT_EQ(world_.Run(u"INSERT INTO Done (Name, Text, Prio) SELECT Title, Note, Priority FROM "
                       u"ToDoEvents WHERE status = 0"),
            2);
  EXPECT_EQ(world_.Query(u"select Name, Prio, Text from Done order by Name"),
            (Rows{{"Task 3", "4", "note 3"}, {"Task 6", "3", "note 6"}}));
  // Without a column list the columns pair up in order.
  EXPECT_EQ(world_.Run(u"INSERT INTO Done SELECT Title, Priority FROM ToDoEvents WHERE "
                       u"Title = 'Task 1'"),
            1);
  // A select that finds no row inserts nothing and answers 0 rather than failing.
  EXPECT_EQ(world_.Run(u"INSERT INTO Done SELECT Title FROM ToDoEvents WHERE Title = 'x'"), 0);
  // Two rows from the first insert and one from the second.
  EXPECT_EQ(world_.Query(u"select count(*) as N from Done"), (Rows{{"3"}}));
  // An unknown target column makes Exec answer -10, and nothing is inserted.
  EXPECT_EQ(world_.Exec(u"INSERT INTO Done (Nope) SELECT Title FROM ToDoEvents"), -10);
}

TEST_P(Modify, FailuresAnswerTheirCodesAndChangeNothing) {
  // The unique index on Title is what makes a duplicate title fail in the first and fourth cases.
  world_.Run(u"CREATE UNIQUE INDEX ByTitle ON ToDoEvents (Title)");
  // answer is what Exec returns; engine is the code the session's services hold afterwards, kept
  // positive here and negated in the check.
  struct Case {
    const char16_t* sql;
    int32_t answer;
    int16_t engine;
  };
  // The fourth case changes Priority and Title together; the check after the loop shows that the
  // Priority change was undone along with the refused title.
  const Case cases[] = {
      {u"INSERT INTO ToDoEvents (Title) VALUES ('Task 1')", -25, 30},
      {u"INSERT INTO ToDoEvents (Title, RecordId) VALUES ('New', 99)", -25, 157},
      {u"UPDATE ToDoEvents SET Nope = 1", -10, 50},
      {u"UPDATE ToDoEvents SET Priority = 7, Title = 'Task 2' WHERE Title = 'Task 1'", -25, 30},
      {u"UPDATE ToDoEvents SET Priority = 'high'", -46, 46},
      {u"SELECT * FROM Nowhere", -46, 37},
      {u"DELETE FROM ToDoEvents WHERE DoDate = '31.02.2024'", -46, 137},
      {u"SELECT Title FROM ToDoEvents WHERE", -59, 56},
      {u"SELECT Title FROM ToDoEvents CONTAINING 'rent' IN Note", -7, 128},
  };
  // The SQL text goes into each failure message, so a failing case can be identified.
  for (const Case& c : cases) {
    EXPECT_EQ(world_.Exec(c.sql), c.answer) << Utf16ToUtf8(c.sql);
    // LastError is checked after every command, not only at the end, so each case must set its own
    // engine code.
    EXPECT_EQ(world_.session().Services().LastError(), -c.engine)
        << Utf16ToUtf8(c.sql) << ": " << world_.Message();
  }
  // Nothing of the failed commands stayed: the first record kept its
  // priority with its title.
  EXPECT_EQ(Titles(u"where Title = 'Task 1'"), (Rows{{"Task 1", "2", "1"}}));
  // All eight rows survive every failing command, including the DELETE.
  EXPECT_EQ(world_.Query(u"select count(*) as N from ToDoEvents"), (Rows{{"8"}}));
}

TEST_P(Modify, ARecordEditedThroughABrowserIsNotChanged) {
  TVdbSession& session = world_.session();
  const int16_t table = session.OpenTable("ToDoEvents");
  ASSERT_GT(table, 0);
  const int16_t handle = session.OpenCursor(table);
  TVdbBrowser& b = *session.Browser(handle);
  ASSERT_EQ(b.First(), 1);
  // Edit() puts the first record under edit, and while that lasts both SQL commands below answer
  // -31.
  ASSERT_EQ(b.Edit(), 0);
  EXPECT_EQ(world_.Exec(u"UPDATE ToDoEvents SET Priority = 9"), -31);
  EXPECT_EQ(world_.Exec(u"DELETE FROM ToDoEvents"), -31);
  // After the edit is cancelled, no row has Priority 9, so the refused UPDATE changed nothing; the
  // same UPDATE now reaches all eight rows.
  EXPECT_EQ(b.CancelEdit(), 0);
  EXPECT_EQ(world_.Query(u"select count(*) as N from ToDoEvents where Priority = 9"),
            (Rows{{"0"}}));
  EXPECT_EQ(world_.Run(u"UPDATE ToDoEvents SET Priority = 9"), 8);
}

TEST_P(Modify, ParametersChangeBetweenExecutions) {
  TVdbStatement s(world_.session());
  // The statement is prepared once and run twice; only its parameter values change between the
  // runs.
  ASSERT_EQ(s.Prepare(u"UPDATE ToDoEvents SET status = :s WHERE Priority = :p"), 0);
  ASSERT_EQ(s.SetParameter(u"s", u"2", 16), 0);
  // The parameter is declared as :p but set as "P", so parameter names are matched regardless of
  // case.
  ASSERT_EQ(s.SetParameter(u"P", u"1", 16), 0);
  // Priority 1 belongs to Tasks 4 and 8.
  EXPECT_EQ(s.Execute(), 2);
  // Only :p changes here; :s keeps the value 2 set before the first run. Priority 4 matches Tasks
  // 3 and 7.
  ASSERT_EQ(s.SetParameter(u"p", u"4", 16), 0);
  EXPECT_EQ(s.Execute(), 2);
  EXPECT_EQ(s.RowsAffected(), 2);
  // A value that cannot be taken for the parameter is refused when it is set, and no execution
  // follows.
  EXPECT_LT(s.SetParameter(u"p", u"four", 16), 0);
  // Tasks 2, 5 and 8 already had status 2, and the two runs added Tasks 4, 8, 3 and 7 without
  // double counting Task 8, giving 6.
  EXPECT_EQ(world_.Query(u"select count(*) as N from ToDoEvents where status = 2"), (Rows{{"6"}}));
  TVdbStatement q(world_.session());
  ASSERT_EQ(q.Prepare(u"select Title from ToDoEvents where Title like :t order by Title"), 0);
  // 'Task 1%' matches only Task 1, because titles run from Task 1 to Task 8; 'T%' matches all
  // eight rows; 'x%' matches none.
  for (const auto& [pattern, count] :
       std::vector<std::pair<std::u16string, size_t>>{{u"Task 1%", 1}, {u"T%", 8}, {u"x%", 0}}) {
    ASSERT_EQ(q.SetParameter(u"t", pattern, 18), 0);
    ASSERT_EQ(q.Execute(), 0) << world_.Message();
    // Each execution gives a new result cursor, and all its rows are read to count them.
    EXPECT_EQ(exectest::ReadRows(*q.ResultCursor()).size(), count);
  }
}

// 8-bit columns hold Windows-1252: a character outside it is refused,
// naming it, by every way SQL puts text into such a column (never stored as
// "?"), and the failing command changes nothing. Wide columns take any
// character.
TEST_P(Modify, EightBitColumnsRefuseCharactersWindows1252CannotHold) {
  // Name, Letter, Text and Bytes are the 8-bit columns; Wide and WideText take any character.
  world_.Run(
      u"CREATE TABLE Words (Name VARCHAR(20), Letter CHAR(1), Text LONGVARCHAR, "
      u"Bytes LONGVARBINARY, Wide VARWCHAR(20), WideText LONGVARWCHAR)");
  // The euro sign and the curly quotes are in Windows-1252, so this insert succeeds while Omega
  // goes into the wide columns only.
  world_.Run(
      u"INSERT INTO Words (Name, Wide, WideText) VALUES ('\u20AC \u201Cok\u201D', "
      u"'\u03A9x', 'memo \u03A9')");
  // The rows, wide values in UTF-8.
  const auto shown = [&] {
    // Reads columns 1 and 2 through the row buffer and column 3 as a wide memo, then gives the
    // text as UTF-8 strings so it can be compared with kept.
    Rows rows;
    TVdbStatement q(world_.session());
    EXPECT_EQ(q.Prepare(u"select Name, Wide, WideText from Words"), 0);
    EXPECT_EQ(q.Execute(), 0) << world_.Message();
    TVdbCursor& c = *q.ResultCursor();
    // One byte more than the cursor's row size is allocated for the row buffer.
    std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
    // First() and Skip(1) return a negative value once the cursor is past its last record, which
    // ends the loop.
    for (int16_t at = c.First(); at >= 0; at = c.Skip(1)) {
      c.BuildRow(row.data());
      char name[64] = {};
      char16_t wide[64] = {};
      bool is_null = false;
      c.GetColumnValue(row.data(), 1, kValueText, name, sizeof name, is_null);
      c.GetColumnValue(row.data(), 2, kValueWideText, wide, sizeof wide, is_null);
      std::u16string memo;
      c.ReadWideMemo(3, memo);
      rows.push_back({name, Utf16ToUtf8(wide), Utf16ToUtf8(memo)});
    }
    return rows;
  };
  // Name holds the inserted characters as Windows-1252 bytes; the two wide columns appear in
  // UTF-8.
  const Rows kept{{"\x80 \x93ok\x94", "\xCE\xA9x", "memo \xCE\xA9"}};
  ASSERT_EQ(shown(), kept);

  // message is compared with the full text of the error, and nullptr skips that check.
  struct Case {
    const char16_t* sql;
    int32_t answer;
    int16_t engine;
    const char* message;
  };
  // Each case is refused with engine code 45 naming the first character Windows-1252 cannot hold,
  // except the last. The character U+1F600 is named as one code point, not as its two UTF-16
  // halves. The INSERT ... SELECT cases answer -25 and the ALTER cases -21 instead of -46. Copying
  // Wide into Name is refused like a literal because the existing row's Wide value holds Omega.
  const Case cases[] = {
      {u"INSERT INTO Words (Name) VALUES ('\u03A9x')", -46, 45, "Invalid character \"U+03A9\""},
      {u"INSERT INTO Words (Name, Wide) VALUES ('x\U0001F600', 'w')", -46, 45,
       "Invalid character \"U+1F600\""},
      {u"INSERT INTO Words (Letter) VALUES ('\u0394')", -46, 45, "Invalid character \"U+0394\""},
      {u"INSERT INTO Words (Text) VALUES ('memo \u03A9')", -46, 45, "Invalid character \"U+03A9\""},
      {u"INSERT INTO Words (Bytes) VALUES ('\u0100')", -46, 45, "Invalid character \"U+0100\""},
      {u"UPDATE Words SET Name = 'a\u03A9'", -46, 45, "Invalid character \"U+03A9\""},
      {u"UPDATE Words SET Text = '\u03A9'", -46, 45, "Invalid character \"U+03A9\""},
      {u"UPDATE Words SET Name = Wide", -46, 45, "Invalid character \"U+03A9\""},
      {u"INSERT INTO Words (Name) SELECT Wide FROM Words", -25, 45, "Invalid character \"U+03A9\""},
      {u"INSERT INTO Words (Text) SELECT WideText FROM Words", -25, 45,
       "Invalid character \"U+03A9\""},
      {u"CREATE TABLE Kinds (Id AUTOINC('$\u03A9'))", -46, 45, "Invalid character \"U+03A9\""},
      {u"ALTER TABLE Words ADD Id AUTOINC('$\u03A9')", -21, 45, "Invalid character \"U+03A9\""},
      {u"ALTER TABLE Words MODIFY Wide VARCHAR(20)", -21, 148, nullptr},
  };
  // After every refused command the row must still read exactly as kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.sql));
    EXPECT_EQ(world_.Exec(c.sql), c.answer) << world_.Message();
    EXPECT_EQ(world_.session().Services().LastError(), -c.engine) << world_.Message();
    if (c.message != nullptr) {
      EXPECT_EQ(world_.Message(), c.message);
    }
    EXPECT_EQ(shown(), kept);
  }
  // Text the select list computes is wide where its value needs it.
  {
    TVdbStatement q(world_.session());
    // Name is 8-bit text, but joining it with an Omega literal gives a value only a wide column
    // can hold.
    ASSERT_EQ(q.Prepare(u"SELECT Name + '\u03A9' FROM Words"), 0) << world_.Message();
    ASSERT_EQ(q.Execute(), 0) << world_.Message();
    TVdbCursor& c = *q.ResultCursor();
    std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
    ASSERT_GE(c.First(), 0);
    c.BuildRow(row.data());
    char16_t wide[64] = {};
    bool is_null = false;
    // Reading the computed column as wide text succeeds and returns the whole value, with no
    // character replaced.
    ASSERT_EQ(c.GetColumnValue(row.data(), 1, kValueWideText, wide, sizeof wide, is_null), 0);
    EXPECT_EQ(std::u16string(wide), u"\u20AC \u201Cok\u201D\u03A9");
  }

  // A condition compares the text as it is: "?x" is not "\u03A9x", also
  // where an index on the column narrows the search.
  world_.Run(u"CREATE INDEX ByName ON Words (Name)");
  // This second row holds a real '?', so the queries below can tell a stored question mark from a
  // refused Omega.
  world_.Run(u"INSERT INTO Words (Name, Text) VALUES ('?x', '?')");
  // An Omega literal is not turned into '?' for the comparison, so it finds nothing, whether or
  // not the ByName index is used.
  EXPECT_EQ(world_.Query(u"select Name from Words where Name = '\u03A9x'"), Rows{});
  EXPECT_EQ(world_.Query(u"select Name from Words where Name = '?x'"), (Rows{{"?x"}}));
  EXPECT_EQ(world_.Query(u"select count(*) as N from Words where Name = '\u03A9x'"), (Rows{{"0"}}));
  // Wide columns take any character, also joined to 8-bit text.
  EXPECT_EQ(world_.Run(u"UPDATE Words SET Wide = Name + '\u03A9', WideText = '\U0001F600'"), 2);
  // Finding both rows by their new Wide values shows that each update stored the joined text
  // exactly.
  EXPECT_EQ(world_.Query(u"select count(*) as N from Words where Wide = '?x\u03A9' or "
                         u"Wide = '\u20AC \u201Cok\u201D\u03A9'"),
            (Rows{{"2"}}));
}

// Each TEST_P above runs once on an OS directory and once in a container, with FsKindName naming
// the two runs.
INSTANTIATE_TEST_SUITE_P(Fs, Modify, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

// Two sessions on one database are two users of its tables.
TEST(ModifyLocks, AStatementHoldsItsLocksOnlyWhileItRuns) {
  // Both worlds use one directory, so their sessions, numbered 1 and 2, share one database.
  TestDir dir;
  SqlWorld a(FsKind::kContainer, dir, 1);
  SqlWorld b(FsKind::kContainer, dir, 2);
  a.CreateTasks();
  a.Run(u"CREATE UNIQUE INDEX ByTitle ON ToDoEvents (Title)");
  a.Run(u"INSERT INTO ToDoEvents (Title, Priority) VALUES ('one', 1)");
  a.Run(u"INSERT INTO ToDoEvents (Title, Priority) VALUES ('two', 2)");
  // A statement that fails gives its locks back: the other user writes.
  EXPECT_EQ(a.Exec(u"UPDATE ToDoEvents SET Title = 'two' WHERE Title = 'one'"), -25);
  EXPECT_EQ(a.Exec(u"SELECT Title FROM ToDoEvents GROUP BY Title HAVING Nope > 1"), -44);
  // b can update both rows at once, so neither of a's failed statements kept a lock.
  EXPECT_EQ(b.Run(u"UPDATE ToDoEvents SET Priority = 3"), 2);
  // A table the other user holds cannot be written.
  ASSERT_GT(a.session().OpenTable("ToDoEvents"), 0);
  const int16_t handle = b.session().OpenTable("ToDoEvents");
  ASSERT_GT(handle, 0);
  TVdbRelation& held = *b.session().RelationOfHandle(handle);
  // b takes a table write lock directly through its relation, outside any statement.
  ASSERT_EQ(held.LockTableWrite(), 0);
  // a's DELETE answers -47 while the services hold -103, and the rows with Priority 3 stay.
  EXPECT_EQ(a.Exec(u"DELETE FROM ToDoEvents WHERE Priority = 3"), -47);
  EXPECT_EQ(a.session().Services().LastError(), -103);
  // Once the lock is released, the same DELETE removes both rows.
  held.UnlockTableWrite();
  EXPECT_EQ(a.Run(u"DELETE FROM ToDoEvents WHERE Priority = 3"), 2);
}

}  // namespace
}  // namespace vdb
