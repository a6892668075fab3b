// Runs the built vdbsql end to end: a new database made, tables created,
// filled and read in both output modes, errors with their place, the dot
// commands, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_run.h"

namespace {

namespace fs = std::filesystem;
using vdb::tool_test::RunTool;
using vdb::tool_test::ToolRun;

// Each test gets a fresh directory of its own, named by process id and test name so that test
// binaries running at once do not share files; SetUp clears leftovers from an earlier interrupted
// run, and TearDown removes everything.
class Vdbsql : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vdbsql_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only a path: the file is made by a run with --create, as in MakeTasks.
    db_ = (dir_ / "tasks.vdbd").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Error text is looked for in r.out by the error and password tests, which rely on the default
  // with_errors of true.
  ToolRun Run(const std::vector<std::string>& args, bool with_errors = true) {
    return RunTool(VDBSQL_BINARY, dir_.string(), args, with_errors);
  }

  // A new database holding the table Tasks with three rows.
  void MakeTasks() {
    // The rows are shaped for later tests: the second title holds quotes and a comma and its note
    // a newline; the second row leaves Due unset, and the third leaves Due, Done and Note unset,
    // so these print as empty cells.
    const ToolRun r = Run({"--create", db_, "-c",
                           "CREATE TABLE Tasks (Id AUTOINC('$Title:30'), Title VARCHAR(30),\n"
                           "  Prio SMALLINT, Due DATE, Done BOOLEAN, Note LONGVARCHAR);\n"
                           "CREATE INDEX ByPrio ON Tasks (Prio DESC, Title);\n"
                           "INSERT INTO Tasks (Title, Prio, Due, Done, Note) VALUES\n"
                           "  ('Pay rent', 2, '01.03.2024', false, 'by transfer');\n"
                           "INSERT INTO Tasks (Title, Prio, Done, Note)\n"
                           "  VALUES ('Call \"Tom\", later', 1, true, 'line one\nline two');\n"
                           "INSERT INTO Tasks (Title, Prio) VALUES ('Book hotel', 3);"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "1 row inserted.\n1 row inserted.\n1 row inserted.\n");
  }

  fs::path dir_;
  std::string db_;
};

// In table mode a column is as wide as its widest cell: Title is 17, the length of Call "Tom",
// later. Numbers align right and unset values stay blank. The dash line gives a middle column its
// width plus 2, so Done, widened to 5 by False, gets 6 dashes.
TEST_F(Vdbsql, TablesInBothOutputModes) {
  MakeTasks();
  ToolRun r = Run({db_, "-c", "SELECT Id, Title, Prio, Due, Done FROM Tasks ORDER BY Prio;"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Id | Title             | Prio | Due        | Done\n"
            "---+-------------------+------+------------+------\n"
            " 2 | Call \"Tom\", later |    1 |            | True\n"
            " 1 | Pay rent          |    2 | 01.03.2024 | False\n"
            " 3 | Book hotel        |    3 |            |\n"
            "(3 rows)\n");
  // Options stand before or after the path.
  r = Run({"-c", "SELECT Prio, Title, Due, Done, Note FROM Tasks ORDER BY Prio", db_, "--csv"});
  EXPECT_EQ(r.status, 0);
  // CSV ends each line with CR LF and writes NULL as an empty field. A field holding a quote,
  // comma or newline is quoted, with its quotes doubled, and an inner newline stays a bare LF.
  EXPECT_EQ(r.out,
            "Prio,Title,Due,Done,Note\r\n"
            "1,\"Call \"\"Tom\"\", later\",,True,\"line one\nline two\"\r\n"
            "2,Pay rent,01.03.2024,False,by transfer\r\n"
            "3,Book hotel,,,\r\n");
  // Changes report their counts; .mode switches within a run.
  r = Run({db_, "-c",
           "UPDATE Tasks SET Prio = 5 WHERE Prio > 1;\n"
           "DELETE FROM Tasks WHERE Title = 'Book hotel';\n"
           ".mode csv\n"
           "SELECT COUNT(*) AS N FROM Tasks WHERE Prio = 5;"});
  EXPECT_EQ(r.status, 0);
  // Prio > 1 matches Pay rent (2) and Book hotel (3), so 2 rows are updated. Book hotel is then
  // deleted, which leaves Pay rent as the one row with Prio 5.
  EXPECT_EQ(r.out, "2 rows updated.\n1 row deleted.\nN\r\n1\r\n");
}

// Text of any script goes in and comes out as UTF-8, and the table's
// columns line up on a terminal: a CJK character takes two columns, a
// combining mark none, an emoji with its skin tone or a family joined by
// U+200D the columns of one emoji.
TEST_F(Vdbsql, WideTextInUtf8LinesUpByDisplayWidth) {
  // The second insert spells é as e plus a combining acute (CC 81); the second SELECT matches it
  // against the upper-case form.
  const ToolRun r = Run({"--create", db_, "-c",
                         "CREATE TABLE T (Name NVARCHAR(20), N INTEGER, Note NLONGVARCHAR);\n"
                         "INSERT INTO T VALUES ('日本語', 1, 'Привет');\n"
                         "INSERT INTO T VALUES ('e\xCC\x81"
                         "clair', 22, 'ok');\n"
                         "INSERT INTO T VALUES ('👍🏽 ok', 3, 'Łódź');\n"
                         "INSERT INTO T VALUES ('👨‍👩‍👧', 4, '');\n"
                         "SELECT Name, N FROM T ORDER BY N;\n"
                         "SELECT Note FROM T WHERE Name = 'E\xCC\x81"
                         "CLAIR' OR Note LIKE 'łÓ%';\n"
                         ".schema T"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The Name column is 6 wide, set by the three CJK characters at two columns each. The thumb with
  // its tone counts 2, so its cell pads from 5 to 6. The three-person family counts 2 and gets 4
  // spaces of padding. The combining mark adds nothing, so éclair is 6. Rows sort numerically by
  // N: 1, 3, 4, 22. Both matches of the second SELECT are case-insensitive beyond ASCII. In
  // .schema, NVARCHAR and NLONGVARCHAR appear as VARWCHAR and LONGVARWCHAR.
  EXPECT_EQ(r.out,
            "1 row inserted.\n1 row inserted.\n1 row inserted.\n1 row inserted.\n"
            "Name   | N\n"
            "-------+---\n"
            "日本語 |  1\n"
            "👍🏽 ok  |  3\n"
            "👨‍👩‍👧     |  4\n"
            "e\xCC\x81"
            "clair | 22\n"
            "(4 rows)\n"
            "Note\n"
            "----\n"
            "ok\n"
            "Łódź\n"
            "(2 rows)\n"
            "CREATE TABLE T (\n"
            "  Name VARWCHAR(20),\n"
            "  N INTEGER,\n"
            "  Note LONGVARWCHAR\n"
            ");\n");
}

// Blob bytes print as hex, read through the interface's blob transfer: cut
// after 32 bytes in the table, whole in CSV; a blob never set is NULL.
TEST_F(Vdbsql, BlobsPrintAsHex) {
  const std::string long_text(40, 'k');  // 0x6b each
  ToolRun r = Run({"--create", db_, "-c",
                   "CREATE TABLE Files (Name VARCHAR(10), Data LONGVARBINARY);\n"
                   "INSERT INTO Files VALUES ('short', 'A\xC3\xA9\x01');\n"
                   "INSERT INTO Files VALUES ('long', '" +
                       long_text +
                       "');\n"
                       "INSERT INTO Files (Name) VALUES ('none');"});
  ASSERT_EQ(r.status, 0) << r.out;
  // 0x plus 80 hex digits, 82 characters in all.
  std::string hex_long = "0x";
  for (int i = 0; i < 40; ++i) hex_long += "6b";
  r = Run({db_, "-c", "SELECT Name, Data FROM Files"});
  EXPECT_EQ(r.status, 0);
  // The table keeps 32 bytes: 0x plus 64 digits is 66 characters, and the ... makes the cell 69
  // wide, hence 70 dashes. The é of the script is stored as the single byte e9, between 41 and 01.
  EXPECT_EQ(r.out,
            "Name  | Data\n"
            "------+" +
                std::string(70, '-') +
                "\n"
                "short | 0x41e901\n"
                "long  | " +
                hex_long.substr(0, 66) +
                "...\n"
                "none  |\n"
                "(3 rows)\n");
  r = Run({db_, "--csv", "-c", "SELECT Data, Name FROM Files"});
  EXPECT_EQ(r.status, 0);
  // CSV writes all 40 bytes, and the unset blob is an empty field.
  EXPECT_EQ(r.out, "Data,Name\r\n0x41e901,short\r\n" + hex_long + ",long\r\n,none\r\n");
}

// Floats print in the shortest digits that read back as the same double, never with an exponent
// here. 0.1 * 3 and 0.1 + 0.2 both give 0.30000000000000004, and 3000000000 * 2 passes 32 bits.
// Unnamed result columns are named by position, Column3 to Column5.
TEST_F(Vdbsql, NumbersPrintExactly) {
  ToolRun r = Run({"--create", db_, "-c",
                   "CREATE TABLE Sums (Id AUTOINC('$Name'), Name VARCHAR(10),\n"
                   "  Amount FLOAT PRECISION, Big BIGINT);\n"
                   "INSERT INTO Sums (Name, Amount, Big) VALUES ('a', 100000, 100000);\n"
                   "INSERT INTO Sums (Name, Amount, Big) VALUES ('b', 0.1, -7);\n"
                   "INSERT INTO Sums (Name, Amount, Big) VALUES ('c', 1234567.125, 3000000000);"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Stored floats, computed floats and whole numbers, counts: the same
  // digits in both output modes.
  const char* sql =
      "SELECT Name, Amount, Amount * 3, Amount + 0.2, Big * 2, Big FROM Sums ORDER BY Name;";
  r = Run({db_, "--csv", "-c", sql});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Name,Amount,Column3,Column4,Column5,Big\r\n"
            "a,100000,300000,100000.2,200000,100000\r\n"
            "b,0.1,0.30000000000000004,0.30000000000000004,-14,-7\r\n"
            "c,1234567.125,3703701.375,1234567.325,6000000000,3000000000\r\n");
  r = Run({db_, "-c", "SELECT Amount FROM Sums WHERE Name = 'a';"});
  EXPECT_EQ(r.out, "Amount\n------\n100000\n(1 row)\n");
  r = Run({db_, "--csv", "-c", "SELECT COUNT(*) AS N, SUM(Amount) AS S, MAX(Big) AS M FROM Sums;"});
  // The sum is 100000 + 0.1 + 1234567.125 = 1334567.225; MAX keeps the BIGINT width.
  EXPECT_EQ(r.out, "N,S,M\r\n3,1334567.225,3000000000\r\n");
}

// The row and column are counted from 1. On row 3 the second = stands at column 27, where an
// identifier was expected.
TEST_F(Vdbsql, ErrorsShowTheirPlaceAndSetTheStatus) {
  MakeTasks();
  // A syntax error on the third line of the text: its row and column, the
  // line and a mark; the statements around it still run.
  const ToolRun r = Run({db_, "-c",
                         "SELECT COUNT(*) AS N FROM Tasks;\n"
                         "SELECT Title\n"
                         "  FROM Tasks WHERE Prio = = 1;\n"
                         "SELECT Nope FROM Tasks;\n"
                         "SELECT COUNT(*) AS N FROM Tasks;"});
  // Status 1 marks a failed statement. The first and last SELECT still run, and the loop counts
  // their two (1 row) lines, searching on from one past each find.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: \"<identifier>\" expected at row 3, column 27"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  FROM Tasks WHERE Prio = = 1;\n"
                       "                            ^\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Error: Error while executing SQL command: Unknown identifier: Nope"),
            std::string::npos)
      << r.out;
  size_t results = 0;
  for (size_t at = r.out.find("(1 row)"); at != std::string::npos;
       at = r.out.find("(1 row)", at + 1)) {
    ++results;
  }
  EXPECT_EQ(results, 2u);
}

// 0 is success, 1 a failed statement or dot command, and 2 wrong usage: no arguments, -c without
// text, an unknown option, two paths, a missing database without --create, or --create on a file
// that exists.
TEST_F(Vdbsql, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string missing = (dir_ / "missing.vdbd").string();
  MakeTasks();
  const Case cases[] = {
      {{db_, "-c", "SELECT * FROM Tasks;"}, 0},
      {{db_, "-c", "SELECT * FROM Nowhere;"}, 1},
      {{db_, "-c", ".nonsense"}, 1},
      {{}, 2},
      {{db_, "-c"}, 2},
      {{db_, "--bogus"}, 2},
      {{db_, db_}, 2},
      {{missing, "-c", "SELECT 1 FROM x;"}, 2},
      {{"--create", db_, "-c", "SELECT * FROM Tasks;"}, 2},  // exists already
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    // The arguments are joined so that a failing case names its command line in the trace.
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ToolRun r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
  }
  EXPECT_FALSE(fs::exists(missing));
}

// The fifth argument of RunTool is the standard input. The sixth is dir_, so the relative paths
// start from the test directory.
TEST_F(Vdbsql, RelativePathsWorkAsAbsoluteOnes) {
  // A database in a folder below the working directory, and a directory of
  // table files the same way.
  fs::create_directories(dir_ / "sub" / "tables");
  const std::vector<std::string> paths = {"sub/ToDo.vdbd", "./sub/../sub/Other.vdbd", "sub/tables"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<std::string> args;
    // Only the .vdbd paths take --create; sub/tables exists from the line above and is opened as a
    // directory of table files.
    if (path.find(".vdbd") != std::string::npos) args.push_back("--create");
    args.insert(args.end(),
                {path, "-c",
                 "CREATE TABLE ToDoEvents (Id AUTOINC('$Title:30'), Title VARCHAR(30));\n"
                 "INSERT INTO ToDoEvents (Title) VALUES ('Pay rent');\n"
                 "SELECT Title FROM ToDoEvents;"});
    ToolRun r = RunTool(VDBSQL_BINARY, dir_.string(), args, true, "/dev/null", dir_.string());
    EXPECT_EQ(r.status, 0) << r.out;
    // A lone column gets as many dashes as its width, here 8 for Pay rent.
    EXPECT_EQ(r.out, "1 row inserted.\nTitle\n--------\nPay rent\n(1 row)\n");
  }
}

TEST_F(Vdbsql, ProtectedTablesOpenWithThePassword) {
  ToolRun r =
      Run({"--create", db_, "-c",
           "CREATE TABLE Vault PASSWORD 'secret' (Id AUTOINC('$Name'), Name VARCHAR(20));"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string use = "INSERT INTO Vault (Name) VALUES ('key');\nSELECT Name FROM Vault;";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{db_, "-c", use}, 1, "password"},
      {{"--password", "wrong", db_, "-c", use}, 1, "password"},
      {{"--password", "secret", db_, "-c", use}, 0, "key\n(1 row)"},
      {{"--password=secret", db_, "-c", use}, 0, "key\nkey\n(2 rows)"},
      {{"--password=secret", db_, "-c", "DROP TABLE Vault;\n.tables"}, 0, ""},
      {{db_, "--password"}, 2, "--password needs"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  EXPECT_EQ(Run({db_, "-c", ".tables"}).out, "");
}

TEST_F(Vdbsql, IsoDatesInAndOut) {
  MakeTasks();
  const ToolRun r =
      Run({"--csv", "--iso", db_, "-c",
           "ALTER TABLE Tasks ADD At TIMESTAMP;\n"
           "INSERT INTO Tasks (Title, Due, At) VALUES ('Iso', '2024-05-10', '2024-05-10 "
           "09:30');\n"
           "SELECT Title, Due, At FROM Tasks WHERE Due >= '2024-03-01' ORDER BY Due;"});
  EXPECT_EQ(r.status, 0) << r.out;
  // ALTER prints nothing. The stored 01.03.2024 prints as 2024-03-01 and passes the >= test by
  // being equal. Rows with an unset Due drop out, and the timestamp gains seconds and
  // milliseconds.
  EXPECT_EQ(r.out,
            "1 row inserted.\nTitle,Due,At\r\nPay rent,2024-03-01,\r\n"
            "Iso,2024-05-10,2024-05-10 09:30:00.000\r\n");
}

TEST_F(Vdbsql, ExplainAndPlanShowHowAStatementRan) {
  MakeTasks();
  ToolRun r = Run({db_, "-c",
                   "EXPLAIN SELECT Title FROM Tasks WHERE Prio > 1;\n"
                   "explain UPDATE Tasks SET Prio = 1;\n"
                   ".plan on\n"
                   "UPDATE Tasks SET Prio = 4 WHERE Title = 'Book hotel';"});
  // The status is 1 because EXPLAIN UPDATE is refused; EXPLAIN on a SELECT prints its plan without
  // running it, and .plan on prints the plan after each later statement.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("plan: Tasks: index ByPrio.ind, within the key range WHERE allows\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("EXPLAIN shows the plan of a SELECT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 row updated.\nplan: Tasks: index Tasks.id"), std::string::npos) << r.out;
  // EXPLAIN changed nothing, the UPDATE after .plan on did.
  r = Run({db_, "-c", "SELECT Prio FROM Tasks WHERE Title = 'Book hotel';"});
  EXPECT_NE(r.out.find("4"), std::string::npos) << r.out;
}

// The script starts with a // comment line, which .read accepts before the SQL that follows.
TEST_F(Vdbsql, DotCommands) {
  MakeTasks();
  const std::string script = (dir_ / "more.sql").string();
  {
    std::ofstream out(script);
    out << "// a script\n"
           "CREATE TABLE Cats (Id AUTOINC('$Name'), Name VARCHAR(20), Kind ENUM('a', 'b'));\n"
           "INSERT INTO Cats (Name) VALUES ('Home');\n";
  }
  ToolRun r = Run({db_, "-c", ".read " + script + "\n.tables\n.indexes Tasks\n.check"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("1 row inserted.\nCats\nTasks\n"), std::string::npos) << r.out;
  // A descending key column shows with a leading minus.
  EXPECT_NE(r.out.find("ByPrio.ind | -Prio, Title | no"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: clean"), std::string::npos) << r.out;

  // .schema writes statements that make the same table again.
  r = Run({db_, "-c", ".schema Tasks"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "CREATE TABLE Tasks (\n"
            "  Id AUTOINC('$Title:30'),\n"
            "  Title VARCHAR(30),\n"
            "  Prio SMALLINT,\n"
            "  Due DATE,\n"
            "  Done BOOLEAN,\n"
            "  Note LONGVARCHAR\n"
            ");\n"
            "CREATE INDEX ByPrio ON Tasks (Prio DESC, Title);\n");
  const std::string copy = (dir_ / "copy.vdbd").string();
  // The .schema text is fed back as a script to a new database. Reading the copy back with .schema
  // gives the same text, which proves the statements rebuild the table and index.
  const ToolRun made = Run({"--create", copy, "-c", r.out});
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(Run({copy, "-c", ".schema"}).out, r.out);
}

TEST_F(Vdbsql, ReadsStandardInput) {
  MakeTasks();
  const std::string input = (dir_ / "input.sql").string();
  {
    std::ofstream out(input);
    // The SELECT runs across four lines up to the lone ;. After that, .quit stops the input, so
    // the last SELECT never runs.
    out << "SELECT Title\n  FROM Tasks\n  WHERE Prio = 2\n;\n.quit\nSELECT 1 FROM Tasks;\n";
  }
  // With no -c the statements come from standard input, here the file written above.
  const ToolRun r = RunTool(VDBSQL_BINARY, dir_.string(), {db_}, true, input);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Title\n--------\nPay rent\n(1 row)\n");
}

}  // namespace
