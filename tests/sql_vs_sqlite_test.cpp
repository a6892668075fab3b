// VellixSQL against SQLite: the same generated task table in both engines
// and a table of the queries the application and its users write, the
// answers compared row for row (or as sets where the query leaves the order
// open).
//
// Where the two dialects mean different things the SQLite text says what
// VellixSQL means:
// - dates: VellixSQL compares DATE columns with date constants; the SQLite
//   side keeps the task table's packed dates (year * 512 + month * 32 +
//   day), which order the same way;
// - x IS NULL is true of 0 and of the empty text as well as of NULL (the
//   expression language's truth of a value), and an empty text reads as
//   NULL;
// - texts sort and compare without regard to case (COLLATE NOCASE);
// - COUNT(x) counts every row of a group (only COUNT(*) is compared);
// - a DATE column's MIN and MAX are dates.
// - a column without a null flag (the task table's numbers) of a row whose
//   outer-join partner is missing reads 0, not NULL (COALESCE(x, 0)).
// Booleans, numbers, dates and timestamps are compared by value, NULL and
// the empty text alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/session.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/fs/test_dir.h"
#include "engine/sql/exec/statement.h"
#include "engine/util/code_pages.h"
#include "engine/util/wide_string.h"
#include "tools/todo_table.h"

namespace vdb {
namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// MakeTasks generates this many tasks with seed 42, and the same list fills both engines. Some
// queries have thresholds chosen against this size, such as HAVING count(*) > 200 and RecordId >
// 1900.
constexpr int kTasks = 2000;

// ---------------------------------------------------------------------------
// The two texts of a query
// ---------------------------------------------------------------------------

int32_t Packed(int y, int m, int d) {
  // For example, 15 May 2023 packs to 2023 × 512 + 5 × 32 + 15 = 1035951. Since month < 16 and day
  // < 32, the fields never overlap, so packed numbers sort as the dates do.
  return y * 512 + m * 32 + d;
}

// Expands the markers of a query template for one side:
//   {D:dd.mm.yyyy}  a date constant (VellixSQL quoted, SQLite packed)
//   {U:d.m.yyyy}    a date written unquoted, as the day view writes it
//   {NC}            SQLite's COLLATE NOCASE after a text column
//   {NULL:x}        x IS NULL as VellixSQL means it
//   {NOTNULL:x}     x IS NOT NULL as VellixSQL means it
//   {Z:x}           a column without null flag on a missing outer partner
//   {SUM0:x}        a sum that is 0 over no rows (SQLite's is NULL)
//   {ALT:v|s}       v in VellixSQL, s in SQLite (a function of another name)
std::string Expand(const std::string& text, bool sqlite) {
  // Copies the text up to each '{' and replaces the marker, up to the next '}', with this side's
  // text. A marker of unknown kind adds nothing.
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    if (open == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const size_t close = text.find('}', open);
    const std::string mark = text.substr(open + 1, close - open - 1);
    at = close + 1;
    // Only the first colon splits the kind from its argument, so the argument keeps whatever
    // follows, such as t.RecordId or a bar-separated pair.
    const size_t colon = mark.find(':');
    const std::string kind = mark.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : mark.substr(colon + 1);
    if (kind == "D" || kind == "U") {
      int d = 0;
      int m = 0;
      int y = 0;
      // The marker gives day, month and year. {D:01.06.2021} becomes '01.06.2021' for VellixSQL
      // and 2021 × 512 + 6 × 32 + 1 = 1034945 for SQLite; {U:15.5.2023} stays unquoted on the
      // VellixSQL side.
      std::sscanf(arg.c_str(), "%d.%d.%d", &d, &m, &y);
      if (sqlite) {
        out += std::to_string(Packed(y, m, d));
      } else {
        out += kind == "D" ? "'" + arg + "'" : arg;
      }
    } else if (kind == "SUM0") {
      out += sqlite ? "COALESCE(SUM(" + arg + "), 0)" : "sum(" + arg + ")";
    } else if (kind == "ALT") {
      const size_t bar = arg.find('|');
      // The text before the bar goes to VellixSQL and the text after it to SQLite, so
      // {ALT:len(Title)|length(Title)} gives len(Title) and length(Title).
      out += sqlite ? arg.substr(bar + 1) : arg.substr(0, bar);
    } else if (kind == "Z") {
      out += sqlite ? "COALESCE(" + arg + ", 0)" : arg;
    } else if (kind == "NC") {
      if (sqlite) out += " COLLATE NOCASE";
    } else if (kind == "NULL") {
      // For example, {NULL:UntilDate} becomes (UntilDate IS NULL OR UntilDate = 0 OR UntilDate =
      // '') for SQLite, so a row counts if it is any of the three.
      out += sqlite ? "(" + arg + " IS NULL OR " + arg + " = 0 OR " + arg + " = '')"
                    : arg + " IS NULL";
    } else if (kind == "NOTNULL") {
      // This is the negation of the three-way test, so a row passes only when the value is none of
      // NULL, 0 and the empty text.
      out += sqlite ? "(" + arg + " IS NOT NULL AND " + arg + " <> 0 AND " + arg + " <> '')"
                    : arg + " IS NOT NULL";
    }
  }
  return out;
}

// A value as both sides are compared: NULL for a null or empty value,
// dates packed, booleans 1 and 0, numbers in one form.
std::string Normal(const std::string& value) {
  // SQLite's NULL column arrives here as the empty text from LiteRows, and VdbRows turns a
  // VellixDB null into the empty text, so both meet as NULL.
  if (value.empty() || value == "NULL") return "NULL";
  // dd.mm.yyyy
  const bool date = value.size() == 10 && value[2] == '.' && value[5] == '.' &&
                    std::all_of(value.begin(), value.end(),
                                [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  // dd.mm.yyyy_hh:nn:ss.zzz: the packed date and the milliseconds.
  if (value.size() == 23 && value[10] == '_') {
    // The first ten characters recurse to the packed day. The timestamp becomes packed day ×
    // 86400000 + milliseconds of the day, the form Build binds for Reminderdate. A time of
    // 10:30:05.250 gives ((10 × 60 + 30) × 60 + 5) × 1000 + 250 = 37805250 ms.
    const int64_t day = std::stoll(Normal(value.substr(0, 10)));
    const int64_t ms =
        ((std::stoll(value.substr(11, 2)) * 60 + std::stoll(value.substr(14, 2))) * 60 +
         std::stoll(value.substr(17, 2))) *
            1000 +
        std::stoll(value.substr(20, 3));
    return std::to_string(day * 86400000 + ms);
  }
  // For example, 24.12.2024 becomes 2024 × 512 + 12 × 32 + 24 = 1036696, the number SQLite holds
  // for that date.
  if (date) {
    return std::to_string(Packed(std::stoi(value.substr(6)), std::stoi(value.substr(3, 2)),
                                 std::stoi(value.substr(0, 2))));
  }
  // Booleans from either side, as English or German words, become 1 and 0.
  if (value == "True" || value == "Ja" || value == "true") return "1";
  if (value == "False" || value == "Nein" || value == "false") return "0";
  char* end = nullptr;
  // The text counts as a number only when strtod reads all of it and it holds no blank or tab.
  // Whole values below 1e15 print as integers, so 3 and 3.0 agree. Other values print with nine
  // significant digits, so averages that differ only beyond that compare equal.
  const double number = std::strtod(value.c_str(), &end);
  if (end != nullptr && *end == 0 && !value.empty() &&
      value.find_first_of(" \t") == std::string::npos) {
    if (number == std::floor(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", number);
    return text;
  }
  // Anything else, such as a title, is compared exactly as it is.
  return value;
}

// ---------------------------------------------------------------------------
// The two engines over the same tasks
// ---------------------------------------------------------------------------

class Engines : public ::testing::Test {
 protected:
  // The task list is made once per suite with seed 42, so every test, and both engines within it,
  // sees the same tasks. dir_ holds every test's databases.
  static void SetUpTestSuite() {
    dir_ = new TestDir;
    tasks_ = new std::vector<todo::Task>(todo::MakeTasks(kTasks, 42));
  }
  static void TearDownTestSuite() {
    delete tasks_;
    delete dir_;
  }

  void SetUp() override {
    // A fresh pair of databases for every test (some change them): copies
    // of the pair the first test built.
    const std::string base = (*dir_) / "base";
    // serial_ grows with each test, so each test opens its own directory (vdb1, vdb2, ...), and
    // changes made by one test never reach another.
    const std::string vdb_dir = (*dir_) / ("vdb" + std::to_string(++serial_));
    // Once base exists, a test only copies it and opens the copy; only the first test of the suite
    // pays for Build.
    if (std::filesystem::exists(base)) {
      std::filesystem::copy(base, vdb_dir, std::filesystem::copy_options::recursive);
      Open(vdb_dir);
      return;
    }
    std::filesystem::create_directories(vdb_dir);
    Build(vdb_dir);
    // Both databases are closed before base is copied, so the copy is taken from closed files; the
    // first test then reopens its own directory.
    session_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
    std::filesystem::copy(vdb_dir, base, std::filesystem::copy_options::recursive);
    Open(vdb_dir);
  }

  void Open(const std::string& vdb_dir) {
    // The VellixDB container sits in the directory under kContainerName and the SQLite file beside
    // it as tasks.sqlite. The session's temporary files go to a private subdirectory.
    session_ = std::make_unique<TVdbSession>(static_cast<int16_t>(20));
    ASSERT_EQ(session_->OpenDatabase(vdb_dir + "/" + todo::kContainerName, 0), 0);
    std::filesystem::create_directories(vdb_dir + "/private");
    session_->Services().SetTempDir(vdb_dir + "/private");
    ASSERT_EQ(sqlite3_open((vdb_dir + "/tasks.sqlite").c_str(), &db_), SQLITE_OK);
  }

  void Build(const std::string& vdb_dir) {
    {
      todo::Database db(vdb_dir);
      ASSERT_EQ(db.OpenError(), 0) << db.LastMessage();
      ASSERT_EQ(db.CreateTables(), 0) << db.LastMessage();
      TVdbRelation* r = db.Open(todo::kTaskTable);
      ASSERT_NE(r, nullptr);
      // All tasks are appended within a single transaction, which EndTransaction must end with 0.
      ASSERT_EQ(r->BeginTransaction(), 0);
      for (const todo::Task& t : *tasks_) ASSERT_EQ(todo::Append(*r, t), 0) << db.LastMessage();
      ASSERT_EQ(r->EndTransaction(), 0);
      ASSERT_EQ(db.Close(), 0);
    }
    Open(vdb_dir);
    // This is the SQLite twin of the task table, with dates as packed INTEGERs. RecordId is
    // INTEGER PRIMARY KEY, and the insert below passes NULL for parameter 17, so SQLite assigns
    // each id.
    Lite(
        "CREATE TABLE ToDoEvents(Title TEXT, SubTitle TEXT, Ref INTEGER, Subref INTEGER,"
        " issub INTEGER, hassubs INTEGER, Note TEXT, Enterdate INTEGER, StartDate INTEGER,"
        " CompleteDate INTEGER, UntilDate INTEGER, NextDate INTEGER, Occur INTEGER, Period TEXT,"
        " ListDate INTEGER, DoDate INTEGER, RecordId INTEGER PRIMARY KEY, Weekstring INTEGER,"
        " Monthdates TEXT, monthdays INTEGER, Weekends INTEGER, Priority INTEGER, typedo INTEGER,"
        " status INTEGER, Showindaily INTEGER, showindailyoption INTEGER, daysbefore INTEGER,"
        " Category TEXT, delstatus INTEGER, Shedbase INTEGER, Reminderdate INTEGER,"
        " SortIndex INTEGER, Hyperlink TEXT, HyperLinked INTEGER)");
    Lite("BEGIN");
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_,
                                 "INSERT INTO ToDoEvents VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,"
                                 "?11,?12,?13,?14,?15,?16,NULL,?18,?19,?20,?21,?22,?23,?24,?25,"
                                 "?26,?27,?28,?29,?30,?31,?32,?33,?34)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    for (const todo::Task& t : *tasks_) {
      // The id SQLite is about to assign: last_insert_rowid is 0 before the first insert, so the
      // first task gets 1. The same id is bound as Subref, which the self join in Joins pairs with
      // Ref.
      int32_t id = static_cast<int32_t>(sqlite3_last_insert_rowid(db_)) + 1;
      auto text = [&](int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT);
      };
      // A zero date is bound as NULL, which Normal treats the same as VellixDB's empty date.
      auto date = [&](int i, int32_t v) {
        if (v != 0) {
          sqlite3_bind_int(s, i, v);
        } else {
          sqlite3_bind_null(s, i);
        }
      };
      text(1, t.title);
      text(2, t.subtitle);
      sqlite3_bind_int(s, 3, t.ref);
      sqlite3_bind_int(s, 4, id);
      sqlite3_bind_int(s, 5, t.issub);
      sqlite3_bind_int(s, 6, t.hassubs);
      text(7, t.note);
      date(8, t.enterdate);
      date(9, t.startdate);
      date(10, t.completedate);
      date(11, t.untildate);
      // NextDate, parameter 12, is NULL for every task on the SQLite side.
      date(12, 0);
      sqlite3_bind_int(s, 13, t.occur);
      text(14, t.period);
      date(15, t.listdate);
      date(16, t.dodate);
      sqlite3_bind_int(s, 18, t.weekstring);
      text(19, t.monthdates);
      sqlite3_bind_int(s, 20, t.monthdays);
      sqlite3_bind_int(s, 21, t.weekends);
      sqlite3_bind_int(s, 22, t.priority);
      sqlite3_bind_int(s, 23, t.typedo);
      sqlite3_bind_int(s, 24, t.status);
      sqlite3_bind_int(s, 25, t.showindaily);
      sqlite3_bind_int(s, 26, t.showopt);
      sqlite3_bind_int(s, 27, t.daysbefore);
      text(28, t.category);
      sqlite3_bind_int(s, 29, t.delstatus);
      sqlite3_bind_int(s, 30, t.shedbase);
      // Reminderdate is a timestamp, bound as packed day × 86400000 + milliseconds to match
      // Normal's form of VellixDB's dd.mm.yyyy_hh:nn:ss.zzz text. A task with no reminder gets
      // NULL.
      if (t.remind_date != 0) {
        sqlite3_bind_int64(s, 31, int64_t{t.remind_date} * 86400000 + t.remind_ms);
      } else {
        sqlite3_bind_null(s, 31);
      }
      sqlite3_bind_int(s, 32, t.sortindex);
      text(33, t.hyperlink);
      sqlite3_bind_int(s, 34, t.linked);
      ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
      // reset readies the single prepared statement for the next task. Every parameter except the
      // fixed NULL is bound again each time.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Lite("COMMIT");

    // The second generated tables: the categories with a budget and a
    // rank, and the priority levels 1 to 4 and 6 (no 5).
    Both("CREATE TABLE Cats (Name VARCHAR(20), Budget INTEGER, Rank INTEGER)",
         "CREATE TABLE Cats (Name TEXT, Budget INTEGER, Rank INTEGER)");
    Both("CREATE TABLE Levels (Level INTEGER, Label VARCHAR(20))",
         "CREATE TABLE Levels (Level INTEGER, Label TEXT)");
    // The i-th category gets budget 100 × (i mod 4) and rank 1 + (i mod 3). Default (i = 0) thus
    // has budget 0, which c.Budget > 0 leaves out, and Home (i = 1) has budget 100 and rank 2.
    const char* cats[] = {"Default", "Home",   "Work",   "Family",   "Finance", "Health",
                          "Car",     "Garden", "Travel", "Shopping", "Hobby"};
    int i = 0;
    for (const char* c : cats) {
      const std::string values = std::string("('") + c + "', " + std::to_string(100 * (i % 4)) +
                                 ", " + std::to_string(1 + i % 3) + ")";
      Both("INSERT INTO Cats VALUES " + values, "INSERT INTO Cats VALUES " + values);
      ++i;
    }
    // Tasks of priority 5 find no Levels row, which is what the outer joins in Joins have to show.
    for (const char* l :
         {"(1, 'low')", "(2, 'normal')", "(3, 'raised')", "(4, 'high')", "(6, 'never')"}) {
      Both(std::string("INSERT INTO Levels VALUES ") + l,
           std::string("INSERT INTO Levels VALUES ") + l);
    }
  }

  void TearDown() override {
    session_.reset();
    sqlite3_close(db_);
  }

  // Runs SQLite text that returns no rows. A failure is fatal to this helper and reports the
  // statement with SQLite's message.
  void Lite(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error != nullptr ? error : "");
  }
  // The count of rows the statement changed, for comparison with what VellixSQL's Execute returns.
  int64_t LiteChanges(const std::string& sql) {
    Lite(sql);
    return sqlite3_changes(db_);
  }
  // A negative Prepare result is returned as is; otherwise Execute's result is returned, which
  // Changes and the Link test compare to SQLite's changed-row count.
  int32_t VdbRun(const std::string& sql) {
    TVdbStatement s(*session_);
    const int16_t p = s.Prepare(Utf8ToUtf16(sql));
    if (p < 0) return p;
    return s.Execute();
  }
  void Both(const std::string& vdb, const std::string& lite) {
    // VellixSQL's result must not be negative; a SQLite failure is reported through Lite.
    EXPECT_GE(VdbRun(vdb), 0) << vdb << ": " << session_->Services().LastMessage();
    Lite(lite);
  }

  Rows VdbRows(const std::string& sql, bool live) {
    TVdbStatement s(*session_);
    const int16_t p = s.Prepare(Utf8ToUtf16(sql));
    // A failed Prepare or Execute is reported and yields no rows, so Compare's size check fails as
    // well unless SQLite also finds none.
    EXPECT_EQ(p, 0) << sql << ": " << session_->Services().LastMessage();
    if (p != 0) return {};
    const int32_t r = s.Execute(live);
    EXPECT_EQ(r, 0) << sql << ": " << session_->Services().LastMessage();
    if (r != 0 || s.ResultCursor() == nullptr) return {};
    TVdbCursor& c = *s.ResultCursor();
    Rows rows;
    std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
    // The cursor is walked from First with Skip(1) until it returns a negative position; BuildRow
    // fills the buffer that GetColumnValue reads from.
    for (int16_t at = c.First(); at >= 0; at = c.Skip(1)) {
      c.BuildRow(row.data());
      Row values;
      for (int col = 1; col <= c.ColumnCount(); ++col) {
        const TVdbColumn* d = c.Column(col);
        std::string value;
        // A table's memo columns are read whole through ReadMemo. Other columns are read as text,
        // falling back to the short text form, whose first byte holds the length.
        if (d->Kind == kColumnTable && d->Descriptor.type == kFtMemo) {
          c.ReadMemo(col, value);
        } else {
          char text[512] = {};
          bool is_null = false;
          if (c.GetColumnValue(row.data(), col, kValueText, text, sizeof text, is_null) == 0) {
            value = is_null ? "" : text;
          } else if (c.GetColumnValue(row.data(), col, kValueShortText, text, sizeof text,
                                      is_null) == 0) {
            value = is_null ? "" : std::string(text + 1, static_cast<uint8_t>(text[0]));
          }
        }
        values.push_back(Normal(value));
      }
      rows.push_back(std::move(values));
    }
    return rows;
  }

  // A failed prepare leaves s null, so no rows are read and finalize is given null, which SQLite
  // accepts.
  Rows LiteRows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    Rows rows;
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
      Row values;
      for (int col = 0; col < sqlite3_column_count(s); ++col) {
        const unsigned char* t = sqlite3_column_text(s, col);
        values.push_back(Normal(t != nullptr ? reinterpret_cast<const char*>(t) : ""));
      }
      rows.push_back(std::move(values));
    }
    sqlite3_finalize(s);
    return rows;
  }

  // One row of a test's query table; its text may hold Expand's markers.
  struct Query {
    std::string text;
    bool ordered;  // the ORDER BY decides every row's place
    bool live;     // asked for as the application's queries are
  };

  // Runs one query on both sides and compares.
  void Compare(const Query& q) {
    // The same template gives each dialect its own text, and both results come back already
    // through Normal.
    const std::string vdb = Expand(q.text, false);
    const std::string lite = Expand(q.text, true);
    Rows a = VdbRows(vdb, q.live);
    Rows b = LiteRows(lite);
    // Without a deciding order, both results are sorted as rows of normal texts, so they compare
    // as multisets, repeats included.
    if (!q.ordered) {
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
    }
    // Only the first differing row is reported, so each query adds at most one failure after the
    // size check.
    EXPECT_EQ(a.size(), b.size()) << vdb;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      std::string left;
      std::string right;
      for (const std::string& v : a[i]) left += v + "|";
      for (const std::string& v : b[i]) right += v + "|";
      ADD_FAILURE() << vdb << "\nrow " << i << ": VellixDB " << left << " SQLite " << right;
      break;
    }
  }

  // These are shared by every test of the suite, set in SetUpTestSuite and freed in
  // TearDownTestSuite. serial_ is never reset, so no directory name is used twice in a run.
  static TestDir* dir_;
  static std::vector<todo::Task>* tasks_;
  static int serial_;
  std::unique_ptr<TVdbSession> session_;
  sqlite3* db_ = nullptr;
};

TestDir* Engines::dir_ = nullptr;
std::vector<todo::Task>* Engines::tasks_ = nullptr;
int Engines::serial_ = 0;

// Plain conditions, compared as sets: comparisons, IN, BETWEEN, LIKE with % and _, NOT, dates
// through {D:...} and both null markers. The last query is asked as live.
TEST_F(Engines, Filters) {
  const Query queries[] = {
      {"select RecordId from ToDoEvents where status = 1 and Priority <= 2", false, false},
      {"select RecordId from ToDoEvents where status <> 2 and (Priority = 1 or Priority = 5)",
       false, false},
      {"select RecordId from ToDoEvents where not (typedo = 2) and Category = 'Home'", false,
       false},
      {"select RecordId, Priority from ToDoEvents where Priority between 2 and 4 and status in "
       "(0, 1)",
       false, false},
      {"select RecordId from ToDoEvents where Category in ('Work', 'Family', 'Car')", false, false},
      {"select RecordId, Title from ToDoEvents where Title like 'Call%'", false, false},
      {"select RecordId from ToDoEvents where Title like '%invoice%'", false, false},
      {"select RecordId from ToDoEvents where Title like 'P_y%' and Priority <= 3", false, false},
      {"select RecordId from ToDoEvents where Title not like '%a%'", false, false},
      {"select RecordId, DoDate from ToDoEvents where DoDate < {D:01.06.2021}", false, false},
      {"select RecordId from ToDoEvents where DoDate >= {D:01.01.2024} and DoDate <= "
       "{D:31.03.2024}",
       false, false},
      {"select RecordId, Enterdate from ToDoEvents where Enterdate between {D:01.01.2023} and "
       "{D:30.06.2023}",
       false, false},
      {"select RecordId from ToDoEvents where Priority > 3 or Category = 'Travel'", false, false},
      {"select RecordId from ToDoEvents where {NULL:UntilDate}", false, false},
      {"select RecordId from ToDoEvents where {NOTNULL:StartDate} and status = 1", false, false},
      {"select RecordId from ToDoEvents where not (status = 2 or Priority < 3) and typedo = 1",
       false, false},
      {"select RecordId, Title, Priority from ToDoEvents where Title = 'Pay bank' or Title = "
       "'Fix roof'",
       false, true},
  };
  for (const Query& q : queries) Compare(q);
}

// Most orders end with RecordId so that no two rows tie. {NC} makes SQLite ignore case, as
// VellixSQL does, on the text keys.
TEST_F(Engines, Orders) {
  const Query queries[] = {
      {"select Title, RecordId from ToDoEvents where Priority = 5 order by Title{NC}, RecordId",
       true, false},
      {"select Category, Priority, RecordId from ToDoEvents where status = 1 order by Category "
       "desc, Priority, RecordId",
       true, false},
      {"select DoDate, RecordId from ToDoEvents where status = 0 and typedo = 2 order by DoDate "
       "desc, RecordId desc",
       true, false},
      {"select RecordId, Title from ToDoEvents where Category = 'Car' order by RecordId desc", true,
       true},
      // Columns left out of the result, expressions and column numbers.
      {"select Title from ToDoEvents where Priority = 5 and status = 0 order by RecordId", true,
       true},
      {"select Title from ToDoEvents where Category = 'Car' order by RecordId desc", true, true},
      {"select Title, status from ToDoEvents where Priority = 1 order by DoDate desc, RecordId",
       true, false},
      {"select RecordId, Priority from ToDoEvents where Category = 'Home' order by Priority * 100 "
       "- RecordId",
       true, false},
      {"select Category, RecordId from ToDoEvents where typedo = 2 order by 1{NC}, 2 desc", true,
       true},
      {"select t.Title from ToDoEvents t, Cats c where t.Category = c.Name and t.Priority = 4 "
       "order by c.Rank desc, t.RecordId",
       true, false},
  };
  for (const Query& q : queries) Compare(q);
}

// The results pass through Normal, so a boolean's word and a date's dd.mm.yyyy text meet SQLite's
// 1, 0 and packed numbers. Reminderdate's extremes are compared as timestamps in milliseconds.
TEST_F(Engines, AggregatesOfEveryType) {
  const Query queries[] = {
      {"select min(Weekends), max(Weekends), min(Weekstring), max(Weekstring), sum(Weekends) "
       "from ToDoEvents where status = 1",
       false, false},
      {"select min(issub), max(issub), min(hassubs), max(hassubs) from ToDoEvents where "
       "Category = 'Home'",
       false, false},
      {"select min(RecordId), max(RecordId), sum(RecordId), min(Priority), max(Priority) from "
       "ToDoEvents where Category = 'Work'",
       false, false},
      {"select min(DoDate), max(DoDate), min(Reminderdate), max(Reminderdate) from ToDoEvents "
       "where typedo = 2",
       false, false},
      {"select Category, min(Weekends), max(issub), {SUM0:Priority} from ToDoEvents group by "
       "Category",
       false, false},
      {"select {SUM0:Priority}, {SUM0:Weekends}, count(*) from ToDoEvents where Priority > 10",
       false, false},
  };
  for (const Query& q : queries) Compare(q);
}

// Functions that differ in name or syntax between the dialects go through {ALT:...}; upper and
// lower are written the same on both sides.
TEST_F(Engines, TextFunctionsInTheSelectList) {
  const Query queries[] = {
      {"select RecordId, upper(Title), lower(Category) from ToDoEvents where Priority = 2 and "
       "status = 0",
       false, false},
      {"select RecordId, {ALT:substring(Title from 1 for 4)|substr(Title, 1, 4)} from ToDoEvents "
       "where status = 1",
       false, false},
      {"select RecordId, {ALT:trim(both from SubTitle)|trim(SubTitle)}, "
       "{ALT:len(Title)|length(Title)} from "
       "ToDoEvents where Category = 'Travel'",
       false, false},
      {"select upper(Category) from ToDoEvents where Priority = 3 order by 1, RecordId", true,
       false},
  };
  for (const Query& q : queries) Compare(q);
}

// Pets.Owner is a LINK to Owners in VellixSQL and a plain INTEGER in SQLite. The pets' owner
// numbers 1, 2 and 4 assume that both sides number the four owners 1 to 4 in insert order.
TEST_F(Engines, JoinsOfLinkColumnsOnIntegerKeys) {
  Both("CREATE TABLE Owners (Id AUTOINC('$Name'), Name VARCHAR(20))",
       "CREATE TABLE Owners (Id INTEGER PRIMARY KEY, Name TEXT)");
  Both(
      "CREATE TABLE Pets (Id AUTOINC('$Pet'), Pet VARCHAR(20), Owner LINK('Owners'), "
      "Age INTEGER)",
      "CREATE TABLE Pets (Id INTEGER PRIMARY KEY, Pet TEXT, Owner INTEGER, Age INTEGER)");
  for (const char* name : {"Anna", "Ben", "Cleo", "Dan"}) {
    Both(std::string("INSERT INTO Owners (Name) VALUES ('") + name + "')",
         std::string("INSERT INTO Owners (Name) VALUES ('") + name + "')");
  }
  const char* pets[] = {"('Rex', 1, 3)", "('Tom', 2, 5)", "('Kit', 2, 1)", "('Max', 4, 7)",
                        "('Bo', 1, 2)"};
  for (const char* p : pets) {
    Both(std::string("INSERT INTO Pets (Pet, Owner, Age) VALUES ") + p,
         std::string("INSERT INTO Pets (Pet, Owner, Age) VALUES ") + p);
  }
  const Query queries[] = {
      {"select p.Pet, o.Name from Pets p inner join Owners o on p.Owner = o.Id", false, false},
      {"select o.Name, p.Pet from Owners o left join Pets p on o.Id = p.Owner", false, false},
      {"select p.Pet, o.Name from Pets p, Owners o where p.Owner = o.Id and o.Name <> 'Ben'", false,
       false},
      {"select Pet from Pets where Owner = 2", false, false},
      {"select Pet from Pets where Owner between 2 and 4", false, true},
      {"select Pet, Age from Pets where Owner in (1, 4) order by Age", true, false},
      {"select t.RecordId, o.Name from ToDoEvents t inner join Owners o on t.Priority = o.Id "
       "where t.Category = 'Car' and t.status = 2",
       false, false},
      {"select o.Name, count(*) from Pets p, Owners o where p.Owner = o.Id group by o.Name", false,
       false},
  };
  for (const Query& q : queries) Compare(q);
  // Changes find their rows through the Link column too.
  EXPECT_EQ(VdbRun("UPDATE Pets SET Age = Age + 1 WHERE Owner = 2"),
            LiteChanges("UPDATE Pets SET Age = Age + 1 WHERE Owner = 2"));
  EXPECT_EQ(VdbRun("DELETE FROM Pets WHERE Owner = 1"),
            LiteChanges("DELETE FROM Pets WHERE Owner = 1"));
  // The final table shows that both changes took the same rows on both sides.
  Compare({"select Pet, Age, Owner from Pets", false, false});
}

// Grouped counts, sums, averages, HAVING and DISTINCT. Only the last query fixes its order; its
// {NC} sorts categories without regard to case, as VellixSQL does.
TEST_F(Engines, Groups) {
  const Query queries[] = {
      {"select Category, count(*) from ToDoEvents group by Category", false, false},
      {"select status, sum(Priority), min(Priority), max(Priority) from ToDoEvents group by "
       "status",
       false, false},
      {"select Category, avg(Priority) from ToDoEvents group by Category", false, false},
      {"select typedo, count(*) from ToDoEvents where status <> 2 group by typedo having "
       "count(*) > 200",
       false, false},
      {"select Category, max(DoDate), min(Enterdate) from ToDoEvents group by Category", false,
       false},
      {"select distinct Category from ToDoEvents", false, false},
      {"select distinct Priority, status from ToDoEvents where Category = 'Home'", false, false},
      {"select count(*) from ToDoEvents where Priority > 10", false, false},
      {"select count(*), sum(Priority) from ToDoEvents where Category = 'Garden'", false, false},
      {"select Category, Priority, count(*) from ToDoEvents group by Category, Priority order "
       "by Category{NC}, Priority",
       true, false},
  };
  for (const Query& q : queries) Compare(q);
}

// Inner, comma, left, right and self joins. {Z:t.RecordId} turns SQLite's NULL for a missing task
// into the 0 VellixDB reads. The self join pairs Ref with Subref, which Build filled with each
// task's own id.
TEST_F(Engines, Joins) {
  const Query queries[] = {
      {"select t.RecordId, c.Budget from ToDoEvents t inner join Cats c on t.Category = c.Name "
       "where t.Priority = 1",
       false, false},
      {"select t.RecordId, c.Budget from ToDoEvents t, Cats c where t.Category = c.Name and "
       "c.Rank <= 2 and t.status = 0",
       false, false},
      {"select t.RecordId, l.Label from ToDoEvents t left join Levels l on t.Priority = l.Level "
       "where t.status = 2 and t.Category = 'Work'",
       false, false},
      {"select l.Label, {Z:t.RecordId} from ToDoEvents t right join Levels l on t.Priority = "
       "l.Level where l.Level >= 4 and (t.Category = 'Car' or t.Category is null)",
       false, false},
      {"select l.Label, {Z:t.RecordId} from Levels l left outer join ToDoEvents t on l.Level = "
       "t.Priority where t.RecordId < 30 or l.Level = 6",
       false, false},
      {"select a.RecordId, b.RecordId from ToDoEvents a, ToDoEvents b where a.Ref = b.Subref "
       "and a.Priority = 5 and b.status = 0",
       false, false},
      {"select c.Name, l.Label from Cats c, Levels l where c.Rank = 1", false, false},
      {"select c.Name, count(*) from ToDoEvents t, Cats c where t.Category = c.Name and "
       "c.Budget > 0 group by c.Name",
       false, false},
  };
  for (const Query& q : queries) Compare(q);
}

// Each change runs on both sides, the changed-row counts are compared, then a check query runs.
// The changes stay in place, so each check sees every change before it.
TEST_F(Engines, Changes) {
  struct Change {
    std::string text;
    Query check;
  };
  const Change changes[] = {
      {"UPDATE ToDoEvents SET status = 2, CompleteDate = {D:01.01.2025} WHERE Priority = 1 and "
       "typedo = 0",
       {"select RecordId, status, CompleteDate from ToDoEvents where Priority = 1", false, false}},
      {"UPDATE ToDoEvents SET Priority = Priority + 1 WHERE Priority < 5 and Category = 'Work'",
       {"select Priority, count(*) from ToDoEvents where Category = 'Work' group by Priority",
        false, false}},
      {"DELETE FROM ToDoEvents WHERE Category = 'Car' and status = 2",
       {"select Category, status, count(*) from ToDoEvents group by Category, status", false,
        false}},
      {"INSERT INTO ToDoEvents (Title, Category, Priority, status, DoDate) VALUES ('New task', "
       "'Home', 3, 0, {D:24.12.2024})",
       {"select Title, Category, Priority, DoDate from ToDoEvents where Title = 'New task'", false,
        false}},
      {"INSERT INTO Cats (Name, Budget, Rank) SELECT distinct Category, 7, 9 FROM ToDoEvents "
       "WHERE Category like 'H%'",
       {"select Name, Budget, Rank from Cats", false, false}},
      {"DELETE FROM ToDoEvents WHERE RecordId > 1900",
       {"select max(RecordId), count(*) from ToDoEvents", false, false}},
  };
  for (const Change& c : changes) {
    const std::string vdb = Expand(c.text, false);
    const int32_t changed = VdbRun(vdb);
    const int64_t lite_changed = LiteChanges(Expand(c.text, true));
    EXPECT_EQ(changed, lite_changed) << vdb << ": " << session_->Services().LastMessage();
    Compare(c.check);
  }
}

// Every statement the application sends, as it sends them.
TEST_F(Engines, TheApplicationsStatements) {
  // Each query is asked live, as the application asks. The report statements order only by
  // dispdate, where several tasks can share a date, so they compare as sets.
  const Query queries[] = {
      // The day view for a date, and for a day on which tasks were done.
      {"select * from ToDoEvents where (ListDate <= {U:15.5.2023}  and  status <> 2 and "
       "SortIndex = 1 and showindailyoption = 1) or (CompleteDate = {U:15.5.2023} and status = "
       "2 and SortIndex = 1 and showindailyoption = 1) order by Title{NC}, RecordId",
       true, true},
      // The category view.
      {"select RecordId, Category, Title from ToDoEvents where status <> 2 order by "
       "Category{NC}, Title{NC}, RecordId",
       true, true},
      // The reminder scan.
      {"select Title, Note, status, RecordId from ToDoEvents where status <> 2 and typedo = 2",
       false, true},
      // The editor's task names.
      {"select distinct Title from ToDoEvents where typedo <> 2 and status < 2 group by Title",
       false, true},
      // The report's group and task lists.
      {"select Category as Description from ToDoEvents group by Description", false, true},
      {"select Title as Description from ToDoEvents group by Description", false, true},
      // Report statements: by due date for a range, completed for a range,
      // not started with a priority and a category, overdue.
      {"select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
       "DoDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where status "
       "<> 2  and DoDate between {D:01.03.2023} and {D:31.03.2023} order by dispdate",
       false, true},
      {"select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
       "CompleteDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where "
       "status = 2  and CompleteDate between {D:01.01.2022} and {D:31.12.2022} and Category = "
       "'Family' order by dispdate",
       false, true},
      {"select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
       "ListDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where status "
       "= 0  and Priority = 3 and ListDate < {D:01.01.2022} order by dispdate",
       false, true},
  };
  for (const Query& q : queries) Compare(q);
}

// ---------------------------------------------------------------------------
// Wide text
// ---------------------------------------------------------------------------

// A wide-text table on both sides (VellixDB in a container, with an index on
// the name) and its rows as UTF-8.
class WideEngines : public ::testing::Test {
 protected:
  // Each test gets its own container, Wide.vdbd, in its own TestDir and an in-memory SQLite
  // database, and table W is made on both sides with an index on Name.
  void SetUp() override {
    const std::string container = dir_ / "Wide.vdbd";
    ASSERT_EQ(CreateCompoundFile(container), 0);
    session_ = std::make_unique<TVdbSession>(1);
    ASSERT_EQ(session_->OpenDatabase(container, 0), 0);
    std::filesystem::create_directories(dir_ / "private");
    session_->Services().SetTempDir(dir_ / "private");
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Id is AUTOINC in VellixSQL but a plain INTEGER in SQLite, whose inserts leave it NULL. Only
    // Name is ever compared between the two sides.
    Run("CREATE TABLE W (Id AUTOINC, Name NVARCHAR(40))", "CREATE TABLE W (Id INTEGER, Name TEXT)");
    Run("CREATE INDEX WName ON W (Name)", "CREATE INDEX WName ON W (Name)");
  }
  void TearDown() override {
    session_.reset();
    sqlite3_close(db_);
  }

  // An empty SQLite text runs the statement on VellixDB alone, as for table P.
  void Run(const std::string& vdb, const std::string& lite) {
    TVdbStatement s(*session_);
    ASSERT_EQ(s.Prepare(Utf8ToUtf16(vdb)), 0) << vdb << ": " << session_->Services().LastMessage();
    ASSERT_GE(s.Execute(), 0) << vdb << ": " << session_->Services().LastMessage();
    if (!lite.empty()) {
      char* error = nullptr;
      ASSERT_EQ(sqlite3_exec(db_, lite.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
  }
  void Insert(const std::string& name) {
    Run("INSERT INTO W (Name) VALUES ('" + name + "')",
        "INSERT INTO W (Name) VALUES ('" + name + "')");
  }

  // Each column is first read as wide text into 256 UTF-16 units (the size argument counts bytes)
  // and turned into UTF-8; otherwise it is read as plain text.
  Rows VdbRows(const std::string& sql) {
    TVdbStatement s(*session_);
    EXPECT_EQ(s.Prepare(Utf8ToUtf16(sql)), 0) << sql << ": " << session_->Services().LastMessage();
    EXPECT_EQ(s.Execute(), 0) << sql << ": " << session_->Services().LastMessage();
    Rows rows;
    if (s.ResultCursor() == nullptr) return rows;
    TVdbCursor& c = *s.ResultCursor();
    std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
    for (int16_t at = c.First(); at >= 0; at = c.Skip(1)) {
      c.BuildRow(row.data());
      Row values;
      for (int col = 1; col <= c.ColumnCount(); ++col) {
        std::vector<char16_t> wide(256, 0);
        bool is_null = false;
        if (c.GetColumnValue(row.data(), col, kValueWideText, wide.data(),
                             static_cast<int32_t>(wide.size() * 2), is_null) == 0) {
          // The wide buffer is read up to its first zero unit.
          values.push_back(Utf16ToUtf8(std::u16string(wide.data())));
        } else {
          char text[64] = {};
          c.GetColumnValue(row.data(), col, kValueText, text, sizeof text, is_null);
          values.push_back(text);
        }
      }
      rows.push_back(std::move(values));
    }
    return rows;
  }

  Rows LiteRows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    Rows rows;
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
      Row values;
      for (int col = 0; col < sqlite3_column_count(s); ++col) {
        const unsigned char* t = sqlite3_column_text(s, col);
        values.push_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(std::move(values));
    }
    sqlite3_finalize(s);
    return rows;
  }

  // Names of 1 to 8 characters drawn from the pool.
  static std::vector<std::string> Names(const std::vector<char32_t>& pool, int count,
                                        unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      std::u16string name;
      const size_t length = 1 + rng() % 8;
      for (size_t k = 0; k < length; ++k) {
        const char32_t c = pool[rng() % pool.size()];
        if (c >= 0x10000) {
          name.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          name.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          name.push_back(static_cast<char16_t>(c));
        }
      }
      names.push_back(Utf16ToUtf8(name));
    }
    return names;
  }

  // Adds every code point from from to to, both ends included.
  static void AddRange(std::vector<char32_t>& pool, char32_t from, char32_t to) {
    for (char32_t c = from; c <= to; ++c) pool.push_back(c);
  }

  TestDir dir_;
  std::unique_ptr<TVdbSession> session_;
  sqlite3* db_ = nullptr;
};

// Where the two orders agree: text of characters that are their own case
// folding (or have no case) and that Windows-1252 does not hold, with
// blanks, digits and small ASCII letters. There the engine's order is the
// order of code points, which is SQLite's binary order of UTF-8.
TEST_F(WideEngines, ComparisonAndOrderAgreeWithBinaryOrder) {
  std::vector<char32_t> pool = {U' ', U'0', U'7', U'a', U'k', U'z'};
  AddRange(pool, 0x3B1, 0x3C1);      // Greek small letters (without the final sigma)
  AddRange(pool, 0x430, 0x44F);      // Cyrillic small letters
  AddRange(pool, 0x5D0, 0x5EA);      // Hebrew
  AddRange(pool, 0x627, 0x64A);      // Arabic
  AddRange(pool, 0x4E00, 0x4E10);    // CJK
  AddRange(pool, 0xAC00, 0xAC08);    // Hangul
  AddRange(pool, 0x1F600, 0x1F608);  // emoji, outside the Basic Multilingual Plane
  AddRange(pool, 0x10428, 0x1044F);  // Deseret small letters, outside it too
  // Seed 27 gives 300 names. Every fourth of the first 40 is inserted again, so ten repeats meet
  // ORDER BY, DISTINCT and GROUP BY.
  const std::vector<std::string> names = Names(pool, 300, 27);
  for (const std::string& n : names) Insert(n);
  for (size_t i = 0; i < 40; i += 4) Insert(names[i]);  // repeated names

  std::vector<std::string> queries = {
      "SELECT Name FROM W ORDER BY Name",
      "SELECT Name FROM W ORDER BY Name DESC",
      "SELECT DISTINCT Name FROM W ORDER BY Name",
      "SELECT Name, COUNT(*) FROM W GROUP BY Name ORDER BY Name",
  };
  // Even probes are fresh names from seed 31; odd probes are stored names (names[7], names[21],
  // ... names[77]), so "=" finds rows for some probes and none for others. The BETWEEN bound
  // probes[i / 2] may lie below p, which gives an empty range.
  const std::vector<std::string> probes = Names(pool, 12, 31);
  for (size_t i = 0; i < probes.size(); ++i) {
    const std::string& p = i % 2 == 0 ? probes[i] : names[i * 7];
    for (const char* op : {"=", "<", ">=", "<>"})
      queries.push_back("SELECT Name FROM W WHERE Name " + std::string(op) + " '" + p +
                        "' ORDER BY Name");
    queries.push_back("SELECT Name FROM W WHERE Name BETWEEN '" + p + "' AND '" + probes[i / 2] +
                      "' ORDER BY Name");
    // A prefix of whole characters (a surrogate pair is one).
    std::u16string wide = Utf8ToUtf16(p);
    // cut is 2 when the first unit is a high surrogate, so LIKE's prefix never splits a pair, and
    // 1 otherwise.
    size_t cut = wide.size() > 0 && wide[0] >= 0xD800 && wide[0] < 0xDC00 ? 2 : 1;
    queries.push_back("SELECT Name FROM W WHERE Name LIKE '" + Utf16ToUtf8(wide.substr(0, cut)) +
                      "%' ORDER BY Name");
  }
  // Each query text runs unchanged on both sides, since it holds no marker to expand.
  for (const std::string& q : queries) {
    const Rows a = VdbRows(q);
    const Rows b = LiteRows(q);
    EXPECT_EQ(a.size(), b.size()) << q;
    // Only the first differing row is reported, by its first column.
    if (a != b) {
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        ADD_FAILURE() << q << "\nrow " << i << ": VellixDB " << a[i][0] << " SQLite " << b[i][0];
        break;
      }
    }
  }
}

// The simple case foldings of the pinned Unicode data (statuses C and S),
// read from the data file itself, not from the tables made of it.
std::map<char32_t, char32_t> ReadFoldings() {
  // Each data line reads code; status; mapping. The status is trimmed of leading blanks, and only
  // C and S lines are kept, so each code maps to a single code point; a later line for the same
  // code replaces an earlier one.
  std::map<char32_t, char32_t> folds;
  std::ifstream in(VDB_CASE_FOLDING_FILE);
  EXPECT_TRUE(in) << VDB_CASE_FOLDING_FILE;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, status, mapping;
    std::getline(fields, code, ';');
    std::getline(fields, status, ';');
    std::getline(fields, mapping, ';');
    status.erase(0, status.find_first_not_of(' '));
    if (status != "C" && status != "S") continue;
    folds[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
        static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
  }
  return folds;
}

// The engine's case-insensitive order of text in cased scripts beyond
// Windows-1252 is the order of the texts' simple case foldings: every row of
// an ORDER BY is not before the one above it, and "=" finds exactly the
// texts that fold alike, through the index and without it.
TEST_F(WideEngines, CaseInsensitiveOrderIsTheOrderOfCaseFoldings) {
  const std::map<char32_t, char32_t> folds = ReadFoldings();
  // A missing or empty file would leave the map empty and make every key the text itself, so this
  // count guards the checks below.
  ASSERT_GT(folds.size(), 1000u);
  std::vector<char32_t> pool = {0x104, 0x105, 0x106, 0x107, 0x141, 0x142, 0x1C4, 0x1C5, 0x1C6};
  AddRange(pool, 0x391, 0x3A1);  // Greek capitals
  AddRange(pool, 0x3A3, 0x3A9);
  AddRange(pool, 0x3B1, 0x3C9);      // and small letters, with the final sigma
  AddRange(pool, 0x410, 0x44F);      // Cyrillic
  AddRange(pool, 0x531, 0x556);      // Armenian capitals
  AddRange(pool, 0x561, 0x586);      // and small letters
  AddRange(pool, 0x10400, 0x1044F);  // Deseret, outside the Basic Multilingual Plane
  const std::vector<std::string> names = Names(pool, 300, 5);
  for (const std::string& n : names) Insert(n);
  // P holds the first 60 names with no index, so "=" on P is answered without an index, while on W
  // it can use WName.
  Run("CREATE TABLE P (Name NVARCHAR(40))", "");
  for (size_t i = 0; i < 60; ++i) Run("INSERT INTO P (Name) VALUES ('" + names[i] + "')", "");

  // The comparison key joins surrogate pairs into code points and replaces each code point by its
  // simple folding where it has one; two texts fold alike when their keys are equal.
  auto key = [&](const std::string& text) {
    std::u32string k;
    const std::u16string w = Utf8ToUtf16(text);
    for (size_t i = 0; i < w.size(); ++i) {
      char32_t c = w[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
        // For example, 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
      }
      const auto f = folds.find(c);
      k.push_back(f != folds.end() ? f->second : c);
    }
    return k;
  };
  for (const char* q : {"SELECT Name FROM W ORDER BY Name", "SELECT Name, Id FROM W ORDER BY Name",
                        "SELECT Name FROM W ORDER BY Name DESC"}) {
    const Rows rows = VdbRows(q);
    ASSERT_EQ(rows.size(), names.size()) << q;
    // With DESC, each key must not be above the one before it; in the ascending orders it must not
    // be below it.
    const bool down = std::string(q).find("DESC") != std::string::npos;
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::u32string a = key(rows[i - 1][0]);
      const std::u32string b = key(rows[i][0]);
      EXPECT_TRUE(down ? b <= a : a <= b)
          << q << ": row " << i << " " << rows[i][0] << " after " << rows[i - 1][0];
    }
  }
  // A letter's other case: its folding, or a letter that folds to it.
  std::map<char32_t, char32_t> other_case;
  // Both directions of each folding are stored. When several letters fold to one, emplace keeps
  // only the first reverse entry and ignores the rest.
  for (const auto& [from, to] : folds) {
    other_case.emplace(from, to);
    other_case.emplace(to, from);
  }
  std::mt19937 rng(9);
  // Probes come from every third of the first 60 names, which are stored in both W and P, with
  // some letters switched to their other case.
  for (size_t i = 0; i < 60; i += 3) {
    std::u16string other;
    const std::u16string w = Utf8ToUtf16(names[i]);
    for (size_t k = 0; k < w.size(); ++k) {
      char32_t c = w[k];
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < w.size()) {
        c = 0x10000 + ((c - 0xD800) << 10) + (w[++k] - 0xDC00);
      }
      const auto o = other_case.find(c);
      // (Windows-1252's letters keep their 8-bit order, so "µ" is not "μ".)
      char in_ansi = 0;
      // A letter switches only when its other case has no Windows-1252 form (UnicodeToAnsi fails)
      // and rng gives an even number.
      if (o != other_case.end() && !UnicodeToAnsi(o->second, in_ansi) && rng() % 2 == 0)
        c = o->second;
      if (c >= 0x10000) {
        other.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        other.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        other.push_back(static_cast<char16_t>(c));
      }
    }
    const std::string probe = Utf16ToUtf8(other);
    // The expected counts come from the keys: every name in W that folds like the probe, and, for
    // P, those among the first 60.
    size_t expected_w = 0;
    size_t expected_p = 0;
    for (size_t k = 0; k < names.size(); ++k) {
      if (key(names[k]) != key(probe)) continue;
      ++expected_w;
      if (k < 60) ++expected_p;
    }
    EXPECT_EQ(VdbRows("SELECT Name FROM W WHERE Name = '" + probe + "'").size(), expected_w)
        << probe;
    EXPECT_EQ(VdbRows("SELECT Name FROM P WHERE Name = '" + probe + "'").size(), expected_p)
        << probe;
  }
}

}  // namespace
}  // namespace vdb
