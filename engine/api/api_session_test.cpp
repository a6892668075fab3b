// Sessions, databases and tables through the flat interface: the calling
// order of the database components, the general rules for handles, the
// session list, parameters, and table creation with its checks.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/api/api_test_util.h"

namespace vdb::apitest {
namespace {

// Each test of this fixture runs once for a directory database and once for a single-file
// container.
class CallingOrder : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

// The steps the database, table and dataset components take, end to end.
TEST_P(CallingOrder, ConnectOpenReadAndDisconnect) {
  ASSERT_EQ(EngGetVersion(), 6124);
  const int16_t s = NewSession();
  // The later read-only connection reads back what this session writes.
  ASSERT_EQ(EngOpenDatabase(s, Location(GetParam()).c_str(), VDB_OPEN_SECURE_FLUSH), 0)
      << LastError(s);
  VdbSessionParams params;
  ASSERT_EQ(EngGetDefaultSessionParams(&params), 0);
  // Setting the parameters creates the private directory, which the next check confirms.
  std::strcpy(params.lock_paths, "");
  const std::string private_dir = dir_ / "private";
  std::strcpy(params.private_dir, private_dir.c_str());
  std::strcpy(params.user_name, "plenara");
  ASSERT_EQ(EngSetSessionParams(s, &params), 0);
  EXPECT_TRUE(std::filesystem::is_directory(private_dir));
  ASSERT_EQ(EngSetPasswordCallback(s, nullptr), 0);
  // The first value becomes the index page size and the second the blob block size, as the
  // parameter test reads them back.
  ASSERT_EQ(EngSetFileSizes(s, 4096, 512), 0);
  // GetDatabaseType answers 1 for a container and 0 for a directory.
  EXPECT_EQ(EngGetDatabaseType(s), GetParam() == DbKind::kContainer ? 1 : 0);

  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, 0xFCFF, 0);
  ASSERT_GT(t, 0) << LastError(s);
  AddTasks(s, t, {{"Call Anna", 2, "Home"}, {"Pay rent", 1, "Home"}, {"Write report", 3, "Work"}});
  const int16_t c = EngOpenCursor(t);
  ASSERT_GT(c, 0);
  ASSERT_EQ(EngGetColumnCount(c), 6);
  VdbFieldInfo info;
  ASSERT_EQ(EngGetColumnInfo(c, 2, &info), 0);
  EXPECT_STREQ(info.name, "Title");
  // The record is packed: its numbers are read by value.
  EXPECT_EQ(int{info.type}, VDB_TYPE_STRING);
  EXPECT_EQ(int32_t{info.size}, 30);
  EXPECT_EQ(EngCanModify(c), 1);
  const int32_t row_size = EngGetRecordBufferSize(c);
  ASSERT_GT(row_size, 0);
  EXPECT_EQ(EngIsSequenced(c), 1);
  EXPECT_EQ(EngGetRecordCount(c), 3);

  std::vector<uint8_t> row(static_cast<size_t>(row_size));
  std::vector<std::string> titles;
  // EngFirst and then EngSkip(c, 1) return a negative code once they pass the last record, which
  // ends the loop.
  for (int16_t at = EngFirst(c); at >= 0; at = EngSkip(c, 1)) {
    ASSERT_EQ(EngGetRecord(c, row.data()), 0);
    char title[40];
    // is_null starts at 1, so the check below proves the call wrote it.
    int16_t is_null = 1;
    ASSERT_EQ(EngGetColumnValue(c, row.data(), 0, 2, VDB_VALUE_TEXT, title, sizeof title, &is_null),
              0);
    EXPECT_EQ(is_null, 0);
    titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Call Anna", "Pay rent", "Write report"}));
  // The handle asks for record 2 and reports 2 as both position and record number. The AutoInc
  // value read here is 2.
  EXPECT_EQ(EngGotoRecord(c, 2), 2);
  EXPECT_EQ(EngGetRecordNumber(c), 2);
  EXPECT_EQ(EngGetAutoIncValue(c), 2);

  EXPECT_EQ(EngCloseCursor(c), 0);
  EXPECT_EQ(EngCloseTable(t), 0);
  EXPECT_EQ(EngCloseAll(s), 0);
  EXPECT_EQ(EngCloseFiles(s), 0);
  // After EngCloseFiles the session lives on without a database, which answers the invalid-session
  // code. After EngFreeSession the session is gone, so a second free gives the same code.
  EXPECT_EQ(EngGetDatabaseType(s), VDB_INVALID_SESSION);  // no database any more
  EXPECT_EQ(EngFreeSession(s), 0);
  EXPECT_EQ(EngFreeSession(s), VDB_INVALID_SESSION);
  // The session was freed above, so it is dropped from the fixture's list.
  sessions_.clear();

  // What was written is there for the next connection.
  const int16_t again = Open(GetParam(), VDB_OPEN_READONLY);
  const int16_t t2 = EngOpenTable(again, "Tasks", "", 0, 0xFCFF, 0);
  ASSERT_GT(t2, 0) << LastError(again);
  const int16_t c2 = EngOpenCursor(t2);
  EXPECT_EQ(Titles(c2), (std::vector<std::string>{"Call Anna", "Pay rent", "Write report"}));
  // The read-only connection cannot modify even a table opened with full rights.
  EXPECT_EQ(EngCanModify(c2), 0);  // a read-only session
  // Reading through an index and closing write nothing.
  ASSERT_EQ(EngSetIndex(c2, "ByPrio.ind"), 0);
  // Through the index the records come in priority order 3, 2, 1 instead of record order.
  EXPECT_EQ(Titles(c2), (std::vector<std::string>{"Write report", "Call Anna", "Pay rent"}));
  EXPECT_EQ(EngCloseTable(t2), 0);
  EXPECT_EQ(EngCloseFiles(again), 0);
}

// Closing everything leaves the database open; the tables can be opened
// again, and every handle that went is refused.
TEST_P(CallingOrder, CloseAllKeepsTheDatabaseAndRefusesTheOldHandles) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t c = EngOpenCursor(t);
  ASSERT_GT(c, 0);
  // EngCloseAll drops every table and cursor handle of the session, which the next two calls show.
  ASSERT_EQ(EngCloseAll(s), 0);
  EXPECT_EQ(EngFirst(c), VDB_INVALID_CURSOR);
  EXPECT_EQ(EngCloseTable(t), VDB_INVALID_RELATION);
  // The database itself stays connected, so its type still answers and the table opens again.
  EXPECT_EQ(EngGetDatabaseType(s), GetParam() == DbKind::kContainer ? 1 : 0);
  EXPECT_GT(EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0), 0);
}

// DbKindName names each instantiation by its database kind.
INSTANTIATE_TEST_SUITE_P(Kinds, CallingOrder,
                         ::testing::Values(DbKind::kDirectory, DbKind::kContainer), DbKindName);

// Every handle argument that names nothing gives its code, never a crash.
TEST_F(ApiTest, HandlesThatNameNothingGiveTheirCodes) {
  const int16_t unconnected = NewSession();
  char text[64];
  VdbFieldInfo info;
  VdbSessionParams params{};
  std::vector<uint8_t> row(64);
  int16_t flag = 0;
  const std::u16string cond = W("Prio = 1");
  struct Case {
    const char* call;
    int32_t result;
    int32_t expected;
  };
  // Five kinds of session number are each refused with -105: zero, negative, past the limit of 25,
  // far past it, and a live session with no database. Each Case array runs its calls as it is
  // built, once per bad value.
  for (int16_t bad_session : {int16_t{0}, int16_t{-3}, int16_t{26}, int16_t{300}, unconnected}) {
    const Case cases[] = {
        {"EngSetSessionParams", EngSetSessionParams(bad_session, &params), -105},
        {"EngSetPasswordCallback", EngSetPasswordCallback(bad_session, nullptr), -105},
        {"EngSetFileSizes", EngSetFileSizes(bad_session, 4096, 512), -105},
        {"EngGetDatabaseType", EngGetDatabaseType(bad_session), -105},
        {"EngCloseAll", EngCloseAll(bad_session), -105},
        {"EngCloseFiles", EngCloseFiles(bad_session), -105},
        {"EngOpenTable", EngOpenTable(bad_session, "Tasks", "", 0, 15, 0), -105},
        {"EngCreateTable", EngCreateTable(bad_session, "T", nullptr, 0, 3, 0, 0, "", ""), -105},
        {"EngDeleteTable", EngDeleteTable(bad_session, "Tasks", "", 0), -105},
        {"EngFindTable", EngFindTable(bad_session, "Tasks"), -105},
        {"EngGetTableHandle", EngGetTableHandle(bad_session, 1), -105},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call << " " << bad_session;
  }
  // These three calls accept a live session without a database, so only the numbers that name no
  // session are tried.
  for (int16_t bad_session : {int16_t{0}, int16_t{26}}) {
    EXPECT_EQ(EngOpenDatabase(bad_session, "", 0), -105);
    EXPECT_EQ(EngGetLastError(bad_session, nullptr, text, sizeof text), -105);
    EXPECT_EQ(EngFreeSession(bad_session), -105);
  }
  // Relation handles 0, -1, 1 (nothing open), 62, 6400 and 32767 all give -17.
  for (int16_t bad_relation :
       {int16_t{0}, int16_t{-1}, int16_t{1}, int16_t{62}, int16_t{6400}, int16_t{32767}}) {
    const Case cases[] = {
        {"EngCloseTable", EngCloseTable(bad_relation), -17},
        {"EngGetTableUseCount", EngGetTableUseCount(bad_relation), -17},
        {"EngGetTableName", EngGetTableName(bad_relation, text, sizeof text, 0), -17},
        {"EngGetLanguageDriver", EngGetLanguageDriver(bad_relation, text), -17},
        {"EngGetIndexNames", EngGetIndexNames(bad_relation, text, sizeof text), -17},
        {"EngGetIndexDefinition", EngGetIndexDefinition(bad_relation, "x", text, sizeof text, 0, 0),
         -17},
        {"EngGetLinkText", EngGetLinkText(bad_relation, bad_relation, text, sizeof text), -17},
        {"EngGetRelationTableName", EngGetRelationTableName(bad_relation, "x", text, sizeof text),
         -17},
        {"EngGetRelationFields", EngGetRelationFields(bad_relation, 1, text, sizeof text), -17},
        {"EngOpenCursor", EngOpenCursor(bad_relation), -17},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call << " " << bad_relation;
  }
  // Cursor handles 0, -1, 1, 255 and 256 all give -101 on every cursor call, including the search
  // and filter calls.
  for (int16_t bad_cursor : {int16_t{0}, int16_t{-1}, int16_t{1}, int16_t{255}, int16_t{256}}) {
    const Case cases[] = {
        {"EngCloseCursor", EngCloseCursor(bad_cursor), -101},
        {"EngGetColumnCount", EngGetColumnCount(bad_cursor), -101},
        {"EngGetRecordBufferSize", EngGetRecordBufferSize(bad_cursor), -101},
        {"EngGetColumnInfo", EngGetColumnInfo(bad_cursor, 1, &info), -101},
        {"EngGetColumnType", EngGetColumnType(bad_cursor, 1), -101},
        {"EngEnumValueOf", EngEnumValueOf(bad_cursor, 1, "a"), -101},
        {"EngCanModify", EngCanModify(bad_cursor), -101},
        {"EngIsSequenced", EngIsSequenced(bad_cursor), -101},
        {"EngGetRecordCount", EngGetRecordCount(bad_cursor), -101},
        {"EngFirst", EngFirst(bad_cursor), -101},
        {"EngLast", EngLast(bad_cursor), -101},
        {"EngSkip", EngSkip(bad_cursor, 1), -101},
        {"EngGotoRecord", EngGotoRecord(bad_cursor, 1), -101},
        {"EngGetRecordNumber", EngGetRecordNumber(bad_cursor), -101},
        {"EngGetSequenceNumber", EngGetSequenceNumber(bad_cursor), -101},
        {"EngSetSequenceNumber", EngSetSequenceNumber(bad_cursor, 1), -101},
        {"EngGetRecord", EngGetRecord(bad_cursor, row.data()), -101},
        {"EngPutRecord", EngPutRecord(bad_cursor, row.data()), -101},
        {"EngInitRecord", EngInitRecord(bad_cursor, row.data()), -101},
        {"EngGetColumnValue",
         EngGetColumnValue(bad_cursor, row.data(), 0, 1, 3, text, sizeof text, &flag), -101},
        {"EngSetColumnValue", EngSetColumnValue(bad_cursor, row.data(), 1, 3, "x", 0), -101},
        {"EngGetValueText", EngGetValueText(bad_cursor, "Title", text, sizeof text), -101},
        {"EngGetLinkTextOfColumn",
         EngGetLinkTextOfColumn(bad_cursor, nullptr, 1, text, sizeof text), -101},
        {"EngGetLinkTextByName", EngGetLinkTextByName(bad_cursor, nullptr, "x", text, sizeof text),
         -101},
        {"EngGetAutoIncValue", EngGetAutoIncValue(bad_cursor), -101},
        {"EngSetAutoIncValue", EngSetAutoIncValue(bad_cursor, 1), -101},
        {"EngGetTableLevel", EngGetTableLevel(bad_cursor), -101},
        {"EngGetCursorTableName", EngGetCursorTableName(bad_cursor, text, sizeof text, 0), -101},
        {"EngPushPosition", EngPushPosition(bad_cursor), -101},
        {"EngPopPosition", EngPopPosition(bad_cursor), -101},
        {"EngSetMoveCallback", EngSetMoveCallback(bad_cursor, nullptr), -101},
        {"EngSetIndex", EngSetIndex(bad_cursor, ""), -101},
        {"EngSetOrder", EngSetOrder(bad_cursor, "", 0), -101},
        {"EngSetFilter", EngSetFilter(bad_cursor, Wide(cond), 1), -101},
        {"EngSelect", EngSelect(bad_cursor, Wide(cond), 1, nullptr), -101},
        {"EngSetFiltered", EngSetFiltered(bad_cursor, 1), -101},
        {"EngFilterToSql", EngFilterToSql(bad_cursor, Wide(cond), nullptr, 0), -101},
        {"EngCompileCondition", EngCompileCondition(bad_cursor, row.data(), Wide(cond), 64), -101},
        {"EngTestCondition", EngTestCondition(bad_cursor, row.data()), -101},
        {"EngFindKey", EngFindKey(bad_cursor, "ByPrio", "1", &flag), -101},
        {"EngSetKeywordFilter", EngSetKeywordFilter(bad_cursor, "x", 0, nullptr), -101},
        {"EngOpenLinkCursor", EngOpenLinkCursor(bad_cursor, nullptr, "x"), -101},
        {"EngOpenDetailCursor", EngOpenDetailCursor(bad_cursor, 1, "", ""), -101},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call << " " << bad_cursor;
  }
}

// Sessions are numbered by their place in the list; a freed place is taken
// again; at most 25 live at once, from any thread.
TEST_F(ApiTest, SessionListReusesPlacesAndHasALimit) {
  // Sessions get numbers 1 to 25 in order. The 26th is refused, and a freed number (7) is handed
  // out again by the next creation.
  std::vector<int16_t> made;
  for (int i = 0; i < 25; ++i) made.push_back(NewSession());
  for (int i = 0; i < 25; ++i) EXPECT_EQ(made[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(EngCreateSession(), VDB_COULD_NOT_CREATE_SESSION);
  ASSERT_EQ(EngFreeSession(7), 0);
  EXPECT_EQ(EngCreateSession(), 7);
  for (int16_t s : made) EXPECT_EQ(EngFreeSession(s), 0);
  sessions_.clear();

  // Four threads each create and free 200 sessions. At most four are live at once, so a failure
  // can only come from concurrent use of the list. Failures are counted atomically and must stay
  // 0.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < 200; ++i) {
        const int16_t s = EngCreateSession();
        if (s <= 0 || EngFreeSession(s) != 0) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ApiTest, OpenDatabaseTakesFilesDirectoriesAndTheCurrentDirectory) {
  const int16_t s = NewSession();
  const std::string missing = dir_ / "missing";
  // A missing path gives the database-not-found code. The engine error, 37 with the quoted path,
  // comes out once; the next fetch gives "0 " with empty text.
  EXPECT_EQ(EngOpenDatabase(s, missing.c_str(), 0), VDB_DATABASE_NOT_FOUND);
  EXPECT_EQ(LastError(s), "37 File not found or access denied: \"" + missing + "\"");
  EXPECT_EQ(LastError(s), "0 ");  // handed out once
  {
    std::ofstream junk(dir_ / "junk.vdbd");
    junk << "not a database";
  }
  // A file that is not a database is refused the same way and leaves the session without a
  // database.
  EXPECT_EQ(EngOpenDatabase(s, (dir_ / "junk.vdbd").c_str(), 0), VDB_DATABASE_NOT_FOUND);
  EXPECT_EQ(EngGetDatabaseType(s), VDB_INVALID_SESSION);
  // An empty path and a null path both open the current directory as a directory database (type
  // 0).
  ASSERT_EQ(EngOpenDatabase(s, "", 0), 0);  // the current directory
  EXPECT_EQ(EngGetDatabaseType(s), 0);
  ASSERT_EQ(EngOpenDatabase(s, nullptr, 0), 0);
  // Opening a container on a session that already has a database succeeds, and the type then
  // answers 1.
  ASSERT_EQ(EngOpenDatabase(s, Location(DbKind::kContainer).c_str(), 0), 0);
  EXPECT_EQ(EngGetDatabaseType(s), 1);
}

// The sessions of a process share an open single-file database in the mode
// its first opening chose.
TEST_F(ApiTest, AContainerOpenedReadOnlyIsNotOpenedForChangesBesideIt) {
  // The container's first opening is read-only. A second session beside it cannot open it for
  // changes but can open it read-only. Once both are closed, a writable opening succeeds and can
  // create a table.
  const int16_t reader = Open(DbKind::kContainer, VDB_OPEN_READONLY);
  const int16_t writer = NewSession();
  const std::string path = Location(DbKind::kContainer);
  EXPECT_EQ(EngOpenDatabase(writer, path.c_str(), 0), VDB_DATABASE_NOT_FOUND);
  EXPECT_EQ(EngOpenDatabase(writer, path.c_str(), VDB_OPEN_READONLY), 0);
  ASSERT_EQ(EngCloseFiles(reader), 0);
  ASSERT_EQ(EngCloseFiles(writer), 0);
  ASSERT_EQ(EngOpenDatabase(writer, path.c_str(), 0), 0);
  CreateTasks(writer);
}

TEST_F(ApiTest, CreateDatabaseMakesAnEmptyContainerAndNeverReplacesAFile) {
  const std::string path = dir_ / "new.vdbd";
  // Creation never replaces a file: an existing path is refused. So are a path in a missing
  // directory, an empty path and a null path.
  ASSERT_EQ(EngCreateDatabase(path.c_str()), 0);
  EXPECT_EQ(EngCreateDatabase(path.c_str()), VDB_CANNOT_CREATE_FILE);
  EXPECT_EQ(EngCreateDatabase((dir_ / "no/such.vdbd").c_str()), VDB_CANNOT_CREATE_FILE);
  EXPECT_EQ(EngCreateDatabase(""), VDB_CANNOT_CREATE_FILE);
  EXPECT_EQ(EngCreateDatabase(nullptr), VDB_CANNOT_CREATE_FILE);
  const int16_t s = NewSession();
  ASSERT_EQ(EngOpenDatabase(s, path.c_str(), 0), 0);
  EXPECT_EQ(EngGetDatabaseType(s), 1);
  // The new container holds no tables.
  EXPECT_EQ(EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
}

TEST_F(ApiTest, DefaultParametersAndTheirEffect) {
  VdbSessionParams params;
  // XDG_CACHE_HOME is saved and pointed into the test directory so the default private directory
  // lands there. It is restored or unset at the end.
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string saved_value = saved != nullptr ? saved : "";
  const std::string cache = dir_ / "cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ASSERT_EQ(EngGetDefaultSessionParams(&params), 0);
  // The default lock paths are "AUTO", the user name "Undefined", and the private directory a
  // subdirectory of the cache directory.
  EXPECT_STREQ(params.lock_paths, "AUTO");
  EXPECT_EQ(std::string(params.private_dir), cache + "/vellixdb");
  EXPECT_STREQ(params.user_name, "Undefined");
  EXPECT_STREQ(params.read_only_paths, "");
  EXPECT_GE(params.connection_id, 0);

  const int16_t s = Open(DbKind::kDirectory);
  // The default private directory is created when the database opens.
  EXPECT_TRUE(std::filesystem::is_directory(cache + "/vellixdb"));  // made at the open
  // Lock paths are split at ';' and newlines with blanks trimmed: "/a; /b\n/c" becomes /a, /b and
  // /c.
  std::strcpy(params.lock_paths, "/a; /b\n/c");
  std::strcpy(params.read_only_paths, "/ro");
  params.connection_id = 4711;
  std::strcpy(params.user_name, "someone");
  ASSERT_EQ(EngSetSessionParams(s, &params), 0);
  TVdbSession& session = api::TSessionList::Instance().Get(s)->session;
  EXPECT_EQ(session.Connection().lock_paths, (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(session.Connection().read_only_paths, (std::vector<std::string>{"/ro"}));
  EXPECT_EQ(session.Connection().connection_id, 4711);
  EXPECT_EQ(session.Connection().user_name, "someone");
  // The temporary directory is the private directory with a trailing slash.
  EXPECT_EQ(session.Services().TempDir(), cache + "/vellixdb/");
  // A private directory that cannot be made is refused.
  std::ofstream(dir_ / "file") << "x";
  std::strcpy(params.private_dir, (dir_ / "file/sub").c_str());
  EXPECT_EQ(EngSetSessionParams(s, &params), VDB_CANNOT_CREATE_FILE);
  EXPECT_EQ(EngSetSessionParams(s, nullptr), VDB_UNSPECIFIED);
  // An index page size of 100 is refused. A blob size of 0 leaves the block size at 512 while the
  // page size becomes 8192.
  EXPECT_EQ(EngSetFileSizes(s, 100, 512), VDB_UNSPECIFIED);
  EXPECT_EQ(EngSetFileSizes(s, 8192, 0), 0);
  EXPECT_EQ(session.Services().IndexPageSize(), 8192);
  EXPECT_EQ(session.Services().BlobBlockSize(), 512);
  if (saved != nullptr) {
    setenv("XDG_CACHE_HOME", saved_value.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

class Tables : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

TEST_P(Tables, OpenTableRefusals) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  EXPECT_EQ(EngOpenTable(s, "Nope", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  // A missing table is named in the error with its ".dat" extension.
  EXPECT_EQ(LastError(s), "37 File not found or access denied: \"Nope.dat\"");
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0);
  // Names match without regard to case or the ".dat" extension, so "tasks.DAT" is the table
  // already open and is refused with 35.
  EXPECT_EQ(EngOpenTable(s, "tasks.DAT", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  EXPECT_EQ(LastError(s), "35 A table with this name is already open");
  EXPECT_EQ(EngFindTable(s, "TASKS"), t);
  EXPECT_EQ(EngFindTable(s, "Other"), 0);
  // Slot 1 holds the table, and slot 0 means the current table. Unused slots 2 and 63 answer 0.
  EXPECT_EQ(EngGetTableHandle(s, 1), t);
  EXPECT_EQ(EngGetTableHandle(s, 0), t);  // the current table
  EXPECT_EQ(EngGetTableHandle(s, 2), 0);
  EXPECT_EQ(EngGetTableHandle(s, 63), 0);
  char text[300];
  // Flag 0 gives the name without extension, flag 1 with it. A size of 4 cuts the name to 3
  // characters.
  EXPECT_EQ(EngGetTableName(t, text, sizeof text, 0), 0);
  EXPECT_STREQ(text, "Tasks");
  EXPECT_EQ(EngGetTableName(t, text, sizeof text, 1), 0);
  EXPECT_STREQ(text, "Tasks.dat");
  EXPECT_EQ(EngGetTableName(t, text, 4, 0), 0);  // cut to the buffer
  EXPECT_STREQ(text, "Tas");
  EXPECT_EQ(EngGetLanguageDriver(t, text), 0);
  EXPECT_STREQ(text, "");
}

// 62 tables per session: the 63rd opening is refused with engine code 94.
// A table with a second opening stays open when closed.
TEST_P(Tables, SixtyTwoTablesAndSecondOpenings) {
  const int16_t s = Open(GetParam());
  CreateTasks(s, false);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0);
  TVdbSession& session = api::TSessionList::Instance().Get(s)->session;
  // Second openings fill slots 2 to 62, so the next table is refused with engine error 94.
  for (int i = 2; i <= 62; ++i) ASSERT_GT(session.OpenSecondOpening(t), 0);
  EXPECT_EQ(EngOpenTable(s, "Other", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  EXPECT_EQ(LastError(s), "94 Cannot open more than 62 tables per session");
  // Closing one opening leaves the table open while its second openings remain, so a cursor can
  // still be opened.
  EXPECT_EQ(EngCloseTable(t), 0);
  EXPECT_GT(EngOpenCursor(t), 0);  // still open
}

TEST_P(Tables, PasswordsAndThePasswordCallback) {
  const int16_t s = Open(GetParam());
  const VdbFieldInfo cols[] = {Column("Name", VDB_TYPE_STRING, 20)};
  ASSERT_EQ(EngCreateTable(s, "Secret", cols, 1, 3, 0, 0, "Sesame", ""), 0) << LastError(s);
  // A wrong password and an empty one are both refused, each with engine error 38.
  EXPECT_EQ(EngOpenTable(s, "Secret", "wrong", 0, VDB_RIGHTS_ALL, 0), VDB_INVALID_PASSWORD);
  EXPECT_EQ(LastError(s), "38 The key or the password is not correct");
  EXPECT_EQ(EngOpenTable(s, "Secret", "", 0, VDB_RIGHTS_ALL, 0), VDB_INVALID_PASSWORD);
  // The callback is a captureless lambda so it converts to a function pointer; it records the
  // table it was asked about in a static.
  static std::string asked_for;
  asked_for.clear();
  auto callback = [](int16_t, const char* table, char* password, int32_t* key) -> int16_t {
    asked_for = table;
    std::strcpy(password, "Sesame");
    *key = 0;
    return 0;
  };
  ASSERT_EQ(EngSetPasswordCallback(s, callback), 0);
  // When a password is given, even a wrong one, the callback is not asked.
  EXPECT_EQ(EngOpenTable(s, "Secret", "wrong", 0, VDB_RIGHTS_ALL, 0), VDB_INVALID_PASSWORD);
  EXPECT_EQ(asked_for, "");  // a password was given: no one is asked
  // An empty password asks the callback, which answers with the table's name filled in and
  // supplies the right password.
  const int16_t t = EngOpenTable(s, "Secret", "", 0, VDB_RIGHTS_ALL, 0);
  EXPECT_GT(t, 0);
  EXPECT_EQ(asked_for, "Secret");
  ASSERT_EQ(EngCloseTable(t), 0);
  // Deleting a protected table needs its password.
  EXPECT_EQ(EngDeleteTable(s, "Secret", "wrong", 0), VDB_INVALID_PASSWORD);
  EXPECT_EQ(EngDeleteTable(s, "Secret", "Sesame", 0), 0);
}

TEST_P(Tables, DeleteTable) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0);
  // Open in the session without exclusive rights: not deleted.
  EXPECT_EQ(EngDeleteTable(s, "Tasks", "", 0), VDB_COULD_NOT_DELETE_TABLE);
  EXPECT_GT(EngOpenCursor(t), 0);
  ASSERT_EQ(EngCloseTable(t), 0);
  ASSERT_EQ(EngDeleteTable(s, "Tasks", "", 0), 0);
  EXPECT_EQ(EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  CreateTasks(s, false);
  EXPECT_EQ(EngDeleteTable(s, "Tasks", "", 0), 0);
  // A second deletion finds nothing and is refused.
  EXPECT_EQ(EngDeleteTable(s, "Tasks", "", 0), VDB_COULD_NOT_DELETE_TABLE);
  if (GetParam() == DbKind::kDirectory) {
    // In a directory database every file of the table is removed, its index file too.
    for (const char* ext : {".dat", ".inr", ".id", ".mmo"}) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string("Tasks") + ext))) << ext;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ByPrio.ind"));
  }
  // Open in another session: not deleted from under it.
  CreateTasks(s, false);
  const int16_t other = Open(GetParam());
  const int16_t held = EngOpenTable(other, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(held, 0) << LastError(other);
  // While another session holds the table, deletion is refused with engine error 103, and the
  // holder can still read it.
  EXPECT_EQ(EngDeleteTable(s, "Tasks", "", 0), VDB_COULD_NOT_DELETE_TABLE);
  EXPECT_EQ(LastError(s), "103 Table is in use by another application");
  EXPECT_EQ(EngFirst(EngOpenCursor(held)), VDB_NO_RECORD);
  ASSERT_EQ(EngCloseTable(held), 0);
  // An exclusive opening may be deleted while open.
  const int16_t x = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL | VDB_RIGHT_EXCLUSIVE, 0);
  ASSERT_GT(x, 0);
  EXPECT_EQ(EngDeleteTable(s, "Tasks", "", 0), 0);
  EXPECT_EQ(EngCloseTable(x), VDB_INVALID_RELATION);
  // A read-only session deletes nothing.
  CreateTasks(s, false);
  const int16_t ro = Open(GetParam(), VDB_OPEN_READONLY);
  // A read-only session is refused with engine error 115.
  EXPECT_EQ(EngDeleteTable(ro, "Tasks", "", 0), VDB_COULD_NOT_DELETE_TABLE);
  EXPECT_EQ(LastError(ro), "115 No write access to file");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Tables, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

// Table creation checks its columns before it writes a file.
TEST_F(ApiTest, CreateTableRefusesWhatCannotBeATable) {
  const int16_t s = Open(DbKind::kDirectory);
  struct Case {
    const char* what;
    std::vector<VdbFieldInfo> columns;
    const char* error;
  };
  // Each case is refused with its engine error and text, and no data file is written. The cases
  // are: no columns, type 14, size 0, an AutoInc with no indication, one whose indication is an
  // expression and not a key segment, one naming an unknown column, two AutoIncs, and a link
  // without an AutoInc.
  const Case cases[] = {
      {"no columns", {}, "117 Invalid table structure"},
      {"unknown type", {Column("A", 14)}, "144 Unknown field type A"},
      {"zero size", {Column("A", VDB_TYPE_STRING, 0)}, "143 Field size of field \"A\" is zero"},
      {"no indication",
       {Column("Id", VDB_TYPE_AUTOINC, 1, ""), Column("A", VDB_TYPE_STRING, 5)},
       "145 Indication for AutoInc field \"Id\" undefined"},
      {"indication without a key segment",
       {Column("Id", VDB_TYPE_AUTOINC, 1, "(Upper(A))"), Column("A", VDB_TYPE_STRING, 5)},
       "145 Indication for AutoInc field \"Id\" undefined"},
      {"indication naming no column",
       {Column("Id", VDB_TYPE_AUTOINC, 1, "$Nope"), Column("A", VDB_TYPE_STRING, 5)},
       "14 \"Nope\" is not a data column"},
      {"two AutoInc columns",
       {Column("Id", VDB_TYPE_AUTOINC, 1, "$A"), Column("A", VDB_TYPE_STRING, 5),
        Column("Id2", VDB_TYPE_AUTOINC, 1, "$A")},
       "76 More than one auto increment field"},
      {"link without AutoInc",
       {Column("L", VDB_TYPE_LINK, 0, "Other")},
       "117 Invalid table structure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngCreateTable(s, "Bad", c.columns.data(), static_cast<int16_t>(c.columns.size()), 3,
                             0, 0, "", ""),
              VDB_COULD_NOT_CREATE_TABLE)
        << c.what;
    EXPECT_EQ(LastError(s), c.error) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Bad.dat")) << c.what;
  }
  const VdbFieldInfo one[] = {Column("A", VDB_TYPE_STRING, 5)};
  // A password of 11 characters is refused.
  EXPECT_EQ(EngCreateTable(s, "Bad", one, 1, 3, 0, 0, "01234567890", ""),
            VDB_COULD_NOT_CREATE_TABLE);  // a password of 11 characters
  ASSERT_EQ(EngCreateTable(s, "Good", one, 1, 3, 0, 0, "", ""), 0);
  // A second creation under an existing name is refused with 72 naming the file.
  EXPECT_EQ(EngCreateTable(s, "Good", one, 1, 3, 0, 0, "", ""), VDB_COULD_NOT_CREATE_TABLE);
  EXPECT_EQ(LastError(s), "72 Table file \"Good.dat\" already exists");
  const int16_t ro = Open(DbKind::kDirectory, VDB_OPEN_READONLY);
  // A read-only session creates no table.
  EXPECT_EQ(EngCreateTable(ro, "Other", one, 1, 3, 0, 0, "", ""), VDB_COULD_NOT_CREATE_TABLE);
}

// The indication text becomes the key of index slot 1: reported back as
// the AutoInc column's details, and "$1" names the first column.
TEST_F(ApiTest, IndicationCompilesIntoTheIndicationIndex) {
  const int16_t s = Open(DbKind::kContainer);
  const VdbFieldInfo tasks[] = {Column("Title", VDB_TYPE_STRING, 50),
                                Column("RecordId", VDB_TYPE_AUTOINC, 1, "$Title:50")};
  ASSERT_EQ(EngCreateTable(s, "ToDoEvents", tasks, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  const VdbFieldInfo settings[] = {Column("ShowHints", VDB_TYPE_BOOLEAN),
                                   Column("RecordId", VDB_TYPE_AUTOINC, 1, "$1")};
  ASSERT_EQ(EngCreateTable(s, "Settings", settings, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  struct Case {
    const char* table;
    const char* details;
  };
  // The indication is reported back as column details. "$Title:50" stays as written, and "$1"
  // comes back as the first column's name with ":1".
  for (const Case& c : {Case{"ToDoEvents", "$Title:50"}, Case{"Settings", "$ShowHints:1"}}) {
    const int16_t t = EngOpenTable(s, c.table, "", 0, VDB_RIGHTS_ALL, 0);
    ASSERT_GT(t, 0) << LastError(s);
    const int16_t cursor = EngOpenCursor(t);
    VdbFieldInfo info;
    ASSERT_EQ(EngGetColumnInfo(cursor, 2, &info), 0);
    EXPECT_EQ(int{info.type}, VDB_TYPE_AUTOINC);
    EXPECT_STREQ(info.details, c.details) << c.table;
  }
}

TEST_F(ApiTest, RelationColumnsGetTheirRelationTables) {
  const int16_t s = Open(DbKind::kDirectory);
  const VdbFieldInfo tags[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20)};
  ASSERT_EQ(EngCreateTable(s, "Tags", tags, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  const VdbFieldInfo items[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                                Column("Name", VDB_TYPE_STRING, 20),
                                Column("Tagged", VDB_TYPE_RELATION, 0, "Tags")};
  ASSERT_EQ(EngCreateTable(s, "Items", items, 3, 3, 1, 0, "", ""), 0) << LastError(s);
  // The relation column makes its own relation table named after the column.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Tagged.rel"));
  const int16_t pairs = EngOpenTable(s, "Tagged.rel", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(pairs, 0) << LastError(s);
  const int16_t c = EngOpenCursor(pairs);
  VdbFieldInfo info;
  // The pair table has two columns, named "R-" plus each table's name, and each column's details
  // name that table.
  ASSERT_EQ(EngGetColumnInfo(c, 1, &info), 0);
  EXPECT_STREQ(info.name, "R-Items");
  EXPECT_STREQ(info.details, "Items");
  ASSERT_EQ(EngGetColumnInfo(c, 2, &info), 0);
  EXPECT_STREQ(info.name, "R-Tags");
  EXPECT_STREQ(info.details, "Tags");
  ASSERT_EQ(EngCloseCursor(c), 0);
  ASSERT_EQ(EngCloseTable(pairs), 0);

  const int16_t tags_table = EngOpenTable(s, "Tags", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t items_table = EngOpenTable(s, "Items", "", 0, VDB_RIGHTS_ALL, 1);
  ASSERT_GT(items_table, 0) << LastError(s);
  char text[100];
  // The relation column is found regardless of case. A column that is not a relation gives the
  // unknown-column code.
  EXPECT_EQ(EngGetRelationTableName(items_table, "tagged", text, sizeof text), 0);
  EXPECT_STREQ(text, "Tagged.rel");
  EXPECT_EQ(EngGetRelationTableName(items_table, "Name", text, sizeof text), VDB_UNKNOWN_COLUMN);
  // The second argument is derived from the Tags handle as (handle - 1) % 256 + 1: handle 258
  // gives 2, handle 3 gives 3. The answer lists the relation column followed by a comma.
  EXPECT_EQ(EngGetRelationFields(items_table, static_cast<int16_t>((tags_table - 1) % 256 + 1),
                                 text, sizeof text),
            0);
  EXPECT_STREQ(text, "Tagged,");
  // Opening Items also opened its relation table.
  EXPECT_GT(EngFindTable(s, "Tagged"), 0);  // opened with its table
  // A relation table file in the way stops the creation before anything is
  // written.
  EXPECT_EQ(EngCreateTable(s, "Items2", items, 3, 3, 1, 0, "", ""), VDB_COULD_NOT_CREATE_TABLE);
  EXPECT_EQ(LastError(s), "72 Table file \"Tagged.rel\" already exists");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Items2.dat"));
}

}  // namespace
}  // namespace vdb::apitest
