// Runs the fuzzer's statements on a small database of the task table and a
// category table. The first byte chooses the dialect (bit 0) and whether a
// live result is asked for (bit 1); the rest is the statement text.
//
// A text that prepares is executed twice and its result read to the end,
// through the statement and then through the session that took it over.
// Whatever the text: nothing crashes, the statement leaves no table lock
// behind (another user of the database writes at once afterwards), every
// table stays readable, and once the session closes no temporary file is
// left in its private directory.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/session.h"
#include "engine/sql/exec/statement.h"
#include "engine/table/relation.h"
#include "engine/util/wide_string.h"
#include "fuzz/fuzz_support.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

const char16_t* const kSetup[] = {
    u"CREATE TABLE ToDoEvents (Title VARCHAR(50), SubTitle VARCHAR(50), Ref INTEGER, "
    u"Subref INTEGER, issub BOOLEAN, Note LONGVARCHAR, Enterdate DATE, CompleteDate DATE, "
    u"ListDate DATE, DoDate DATE, RecordId AUTOINC('$Title:50'), Priority INTEGER, "
    u"typedo INTEGER, status INTEGER, showindailyoption INTEGER, Category VARCHAR(20), "
    u"Reminderdate TIMESTAMP, SortIndex INTEGER, Budget FLOAT PRECISION(2))",
    u"CREATE TABLE Categories (Name VARCHAR(20), Kind ENUM('Home', 'Work', 'Other'), "
    u"Opens TIME, Rank SMALLINT, Id AUTOINC('$Name'), Stamp TIMESTAMP)",
    u"CREATE INDEX ByPriority ON ToDoEvents (Priority, Title)",
    u"INSERT INTO ToDoEvents (Title, Priority, status, typedo, Category, DoDate, ListDate, "
    u"Note, SortIndex, showindailyoption, Ref) VALUES ('Pay rent', 1, 0, 0, 'Home', "
    u"'01.03.2024', '01.03.2024', 'monthly', 1, 1, 2)",
    u"INSERT INTO ToDoEvents (Title, Priority, status, typedo, Category, DoDate, ListDate, "
    u"CompleteDate, SortIndex, showindailyoption, Ref) VALUES ('Call Tom', 3, 2, 2, 'Work', "
    u"'02.03.2024', '28.02.2024', '02.03.2024', 1, 1, 1)",
    u"INSERT INTO ToDoEvents (Title, Priority, status, typedo, Category, SortIndex) VALUES "
    u"('Pay rent', 2, 1, 1, 'Home', 0)",
    u"INSERT INTO Categories (Name, Kind, Opens, Rank) VALUES ('Home', 'Home', '08:00', 1)",
    u"INSERT INTO Categories (Name, Kind, Rank) VALUES ('Work', 'Work', 2)",
};

void ReadAll(vdb::TVdbCursor& c) {
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
  int rows = 0;
  for (int16_t at = c.First(); at >= 0 && rows < 1000; at = c.Skip(1), ++rows) {
    c.BuildRow(row.data());
    for (int col = 1; col <= c.ColumnCount(); ++col) {
      char text[300];
      bool is_null = false;
      c.GetColumnValue(row.data(), col, vdb::kValueText, text, sizeof text, is_null);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  vdb::fuzz::InstallQuietEnv();
  const uint8_t options = data[0];
  const std::u16string text = vdb::Utf8ToUtf16(std::string(
      reinterpret_cast<const char*>(data + 1), reinterpret_cast<const char*>(data) + size));

  std::string dir = (std::filesystem::temp_directory_path() / "vdbfuzz-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 0;
  const std::string private_dir = dir + "/private";
  std::filesystem::create_directories(private_dir);
  {
    vdb::TVdbSession session(1);
    Require(session.OpenDatabase(dir, 0) == 0);
    // The quiet environment draws the same numbers: each user gets its own.
    session.Connection().connection_id = 1;
    session.Connection().user_name = "first";
    session.Services().SetTempDir(private_dir);
    for (const char16_t* sql : kSetup) {
      vdb::TVdbStatement s(session);
      Require(s.Prepare(sql) == 0 && s.Execute() >= 0);
    }
    int16_t handed = 0;
    {
      vdb::TVdbStatement s(session);
      s.SetDialect(options & 1);
      if (s.Prepare(text) == 0) {
        for (int run = 0; run < 2; ++run) {
          s.Execute((options & 2) != 0);
          if (s.ResultCursor() != nullptr) ReadAll(*s.ResultCursor());
        }
        handed = s.HandOutResultCursor();
      }
    }
    if (handed > 0) {
      ReadAll(*vdb::TVdbCursorTable::Instance().Get(handed));
      session.CloseCursor(handed);
    }
    // Another user writes at once: nothing of the statement holds a lock.
    {
      vdb::TVdbSession other(2);
      Require(other.OpenDatabase(dir, 0) == 0);
      other.Connection().connection_id = 2;
      other.Connection().user_name = "second";
      for (const char* table : {"ToDoEvents", "Categories"}) {
        const int16_t h = other.OpenTable(table);
        if (h < 0) continue;  // the text dropped it
        vdb::TVdbRelation& r = *other.RelationOfHandle(h);
        Require(r.TryLockTable());
        r.UnlockTableWrite();
      }
    }
    // The tables that are left read whole.
    for (const char16_t* sql : {u"select * from ToDoEvents", u"select * from Categories"}) {
      vdb::TVdbStatement s(session);
      if (s.Prepare(sql) != 0) continue;
      if (s.Execute() == 0 && s.ResultCursor() != nullptr) ReadAll(*s.ResultCursor());
    }
    session.CloseAll();
  }
  std::error_code ec;
  bool left = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(private_dir, ec)) {
    left |= e.is_regular_file();
  }
  Require(!left);
  std::filesystem::remove_all(dir, ec);
  return 0;
}
