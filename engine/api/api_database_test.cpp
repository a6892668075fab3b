// What the interface does with a whole database: transactions on a table,
// the copy of a single-file database while it is open, the tables it holds
// and the integrity check of a database file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/api_test_util.h"
#include "engine/files/container/compound_file_impl.h"
#include "engine/files/container/compound_file_intf.h"

namespace vdb::apitest {
namespace {

using Titles_ = std::vector<std::string>;

// Runs whole-database operations through the flat Eng* interface and checks the integer codes each
// call returns. Each test opens a session with the ApiTest helpers. Transactions and Database run
// once per DbKind, directory and single-file container, through the parameterized suites; Backup
// uses only the container kind, since backing up a directory database is refused. A copy made by
// EngBackupDatabase is either reopened in a fresh session or handed to EngCheckDatabase. That
// check reports findings as (kind, file, position, text) through a callback and returns 0, 1 or 2
// for clean, damaged and unreadable files. The last test uses POSIX fork/waitpid to run child
// processes that end without closing the database.
class Transactions : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

// The cursor is opened before the transaction, so the counts below show that rollback and commit
// change what an already-open cursor sees, not only new cursors.
TEST_P(Transactions, CommitKeepsAndRollbackUndoesWhatTheCursorsSee) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0);
  const int16_t c = EngOpenCursor(t);
  ASSERT_GT(c, 0);
  AddTasks(s, t, {{"kept", 1, ""}});

  // Errors first: nothing to end, and no second begin.
  EXPECT_EQ(EngCommitTransaction(t), -19);
  // The same code, -19, comes back for ending a transaction that was never begun and, below, for a
  // second begin while one is open.
  EXPECT_EQ(EngRollbackTransaction(t), -19);
  EXPECT_EQ(EngInTransaction(t), 0);

  ASSERT_EQ(EngBeginTransaction(t), 0) << LastError(s);
  EXPECT_EQ(EngInTransaction(t), 1);
  EXPECT_EQ(EngBeginTransaction(t), -19);
  AddTasks(s, t, {{"undone 1", 2, ""}, {"undone 2", 3, ""}});
  // Three rows: the row added before the transaction plus the two added inside it and not yet
  // committed.
  EXPECT_EQ(EngGetRecordCount(c), 3);
  ASSERT_EQ(EngRollbackTransaction(t), 0) << LastError(s);
  EXPECT_EQ(EngInTransaction(t), 0);
  // Only the row posted outside the transaction survives the rollback.
  EXPECT_EQ(EngGetRecordCount(c), 1);
  EXPECT_EQ(Titles(c), (Titles_{"kept"}));

  ASSERT_EQ(EngBeginTransaction(t), 0);
  AddTasks(s, t, {{"committed", 4, ""}});
  ASSERT_EQ(EngCommitTransaction(t), 0);
  EXPECT_EQ(Titles(c), (Titles_{"kept", "committed"}));

  // What was committed is on the disk for the next session.
  EXPECT_EQ(EngCloseCursor(c), 0);
  EXPECT_EQ(EngCloseTable(t), 0);
  EXPECT_EQ(EngCloseFiles(s), 0);
  const int16_t s2 = Open(GetParam());
  const int16_t t2 = EngOpenTable(s2, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t2, 0);
  const int16_t c2 = EngOpenCursor(t2);
  // Both the row from before the first transaction and the committed one are read back; the
  // rolled-back rows never appear.
  EXPECT_EQ(Titles(c2), (Titles_{"kept", "committed"}));
}

TEST_P(Transactions, RefusedWithoutTheRightToChange) {
  const int16_t s = Open(GetParam());
  CreateTasks(s, false);
  // The table is opened with read rights only, and a transaction is refused on it with -15 rather
  // than failing later at a write.
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHT_READ, 0);
  ASSERT_GT(t, 0);
  EXPECT_EQ(EngBeginTransaction(t), -15);
  // 9999 is not a table handle this session opened, which yields a different code, -17.
  EXPECT_EQ(EngBeginTransaction(9999), -17);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Transactions,
                         ::testing::Values(DbKind::kDirectory, DbKind::kContainer), DbKindName);

class Backup : public ApiTest {
 protected:
  // Reads the titles from a database file in a new session of its own, separate from the session
  // that made the copy. It returns an empty list after recording the failure if the table cannot
  // be opened, and it closes the files so nothing holds the copy afterwards.
  std::vector<std::string> TitlesIn(const std::string& path) {
    const int16_t s = NewSession();
    EXPECT_EQ(EngOpenDatabase(s, path.c_str(), 0), 0) << LastError(s);
    const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
    EXPECT_GT(t, 0) << LastError(s);
    if (t <= 0) return {};
    const int16_t c = EngOpenCursor(t);
    std::vector<std::string> titles = Titles(c);
    EngCloseFiles(s);
    return titles;
  }
};

TEST_F(Backup, CopiesWhatWasPostedWhileTheDatabaseStaysOpen) {
  const int16_t s = Open(DbKind::kContainer);
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(t, 0);
  AddTasks(s, t, {{"one", 1, ""}, {"two", 2, ""}});
  // A database others may read still gives a copy for its owner alone.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    ::chmod(entry.path().c_str(), 0644);
  }
  // The source files are made readable by others just above, so the 0600 check below shows that
  // the backup sets the copy's mode itself rather than carrying over the source's.
  const std::string copy = dir_ / "copy.vdbd";
  ASSERT_EQ(EngBackupDatabase(s, copy.c_str()), 0) << LastError(s);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits: read and write for the owner, nothing for
  // group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Changes after the copy are not in it.
  AddTasks(s, t, {{"three", 3, ""}});
  // The row added after EngBackupDatabase is absent from the copy, so the copy is a snapshot taken
  // at the call, even though the database stays open.
  EXPECT_EQ(TitlesIn(copy), (Titles_{"one", "two"}));

  // The lambda has no captures, so it converts to the plain function pointer EngCheckDatabase
  // takes; it counts findings of kind 1 through the user pointer. Resetting the count to 0 before
  // the call means a result of 0 shows the copy raised no such finding.
  int16_t kind = -1;
  auto count = [](void* user, int16_t k, const char*, const char*, const char*) {
    if (k == 1) ++*static_cast<int16_t*>(user);
  };
  kind = 0;
  EXPECT_EQ(EngCheckDatabase(copy.c_str(), count, &kind), 0);
  EXPECT_EQ(kind, 0);
}

TEST_F(Backup, NeverWritesOverAFileAndLeavesNoneOnFailure) {
  const int16_t s = Open(DbKind::kContainer);
  CreateTasks(s, false);
  const std::string taken = dir_ / "taken.vdbd";
  // Pre-creates the target with known content, so the test can show it is left byte for byte
  // unchanged after the refused backup.
  std::ofstream(taken) << "mine";
  EXPECT_EQ(EngBackupDatabase(s, taken.c_str()), -54);
  std::ifstream in(taken);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "mine");

  // The parent directory does not exist; the backup must fail with -54 and leave no partial file
  // behind.
  const std::string nowhere = (dir_ / "missing") + "/copy.vdbd";
  EXPECT_EQ(EngBackupDatabase(s, nowhere.c_str()), -54);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_EQ(EngBackupDatabase(s, ""), -54);

  const int16_t d = Open(DbKind::kDirectory);
  // A directory-kind database gets -19, unlike the -54 path errors above, and an unknown session
  // handle gets -105.
  EXPECT_EQ(EngBackupDatabase(d, (dir_ / "dir-copy").c_str()), -19);
  EXPECT_EQ(EngBackupDatabase(9999, taken.c_str()), -105);
}

// One finding as delivered to the check callback; the position argument is not kept.
struct Finding {
  int16_t kind;
  std::string file, text;
};

// Runs EngCheckDatabase on a path, puts its return code in status and returns every finding in the
// order the callback delivered it. The vector is passed as the user pointer, and the captureless
// lambda converts to the required function pointer.
std::vector<Finding> CheckFindings(const std::string& path, int16_t& status) {
  std::vector<Finding> found;
  status = EngCheckDatabase(
      path.c_str(),
      [](void* user, int16_t kind, const char* file, const char*, const char* text) {
        static_cast<std::vector<Finding>*>(user)->push_back({kind, file, text});
      },
      &found);
  return found;
}

TEST_F(Backup, TheCheckTellsCleanDamagedAndUnreadableFiles) {
  const int16_t s = Open(DbKind::kContainer);
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  std::vector<TaskRow> rows;
  // 200 rows make the copy large enough that overwriting its second half lands on table and index
  // pages.
  for (int i = 0; i < 200; ++i) rows.push_back({"task " + std::to_string(i), i % 5, "c"});
  AddTasks(s, t, rows);
  const std::string copy = dir_ / "copy.vdbd";
  ASSERT_EQ(EngBackupDatabase(s, copy.c_str()), 0);

  int16_t status = -1;
  // The open database itself can be checked while it is in use.
  EXPECT_TRUE(CheckFindings(Location(DbKind::kContainer), status).empty());
  EXPECT_EQ(status, 0);

  // The second half of the copy's pages overwritten: the tables' and
  // indexes' pages no longer hold what their headers promise.
  {
    // Example: for a 40960-byte copy, the write starts at offset 20480 and fills the last 20480
    // bytes with a fixed filler byte. The fstream closes at the end of this block, which flushes
    // the bytes before the check reads the file.
    const auto size = std::filesystem::file_size(copy);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string junk(size - size / 2, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  std::vector<Finding> found = CheckFindings(copy, status);
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(found.empty());
  // The damage must come out as kind 1, the kind Collect reports as a fault, and a finding of that
  // kind comes first.
  EXPECT_EQ(found.front().kind, 1);

  const std::string text = dir_ / "notes.txt";
  std::ofstream(text) << "not a database at all";
  found = CheckFindings(text, status);
  // A file that is not a database gives status 2 with at least one finding; a path that does not
  // exist gives 2 as well, and its findings are not looked at.
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(found.empty());
  CheckFindings(dir_ / "absent.vdbd", status);
  EXPECT_EQ(status, 2);
}

class Database : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

TEST_P(Database, ListsItsTables) {
  const int16_t s = Open(GetParam());
  // The buffer starts non-empty, so the empty-string check proves the call wrote a terminator even
  // for a database with no tables.
  char names[64] = "unchanged";
  EXPECT_EQ(EngGetTableNames(s, names, sizeof names), 0);
  EXPECT_STREQ(names, "");
  CreateTasks(s);
  // The RELATION column to Tasks makes the engine add a third table, Tagged.rel, which then
  // appears in the name list beside Cats and Tasks.
  const VdbFieldInfo cats[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20),
                               Column("Tagged", VDB_TYPE_RELATION, 0, "Tasks")};
  ASSERT_EQ(EngCreateTable(s, "Cats", cats, 3, 3, 1, 0, "", ""), 0) << LastError(s);
  const std::string all = "Cats,Tagged.rel,Tasks";
  // Names are joined by commas, and the return is the full list's length: 4 + 1 + 10 + 1 + 5 = 21
  // characters.
  EXPECT_EQ(EngGetTableNames(s, names, sizeof names), static_cast<int32_t>(all.size()));
  EXPECT_EQ(names, all);
  // Every name opens as a table.
  for (const char* name : {"Cats", "Tagged.rel", "Tasks"}) {
    const int16_t t = EngOpenTable(s, name, "", 0, VDB_RIGHT_READ, 0);
    EXPECT_GT(t, 0) << name << " " << LastError(s);
    EngCloseTable(t);
  }
  // A short buffer takes what fits; the answer says how much there is.
  char small[5];
  // Five bytes hold "Cats" plus its terminator. The return is still 21, so a caller can tell the
  // list was cut short.
  EXPECT_EQ(EngGetTableNames(s, small, sizeof small), static_cast<int32_t>(all.size()));
  EXPECT_STREQ(small, "Cats");
  // With no buffer, the call only reports the length needed, which lets a caller size a buffer
  // before asking again.
  EXPECT_EQ(EngGetTableNames(s, nullptr, 0), static_cast<int32_t>(all.size()));
  // A fresh session with no database open is rejected with VDB_INVALID_SESSION.
  EXPECT_EQ(EngGetTableNames(NewSession(), names, sizeof names), VDB_INVALID_SESSION);
}

// Formats a check finding as one line starting with "fault " for kind 1 and "note " for any other
// kind, so tests can reject faults by testing that prefix.
void Collect(void* user, int16_t kind, const char* file, const char* position, const char* text) {
  static_cast<std::vector<std::string>*>(user)->push_back(
      std::string(kind == 1 ? "fault " : "note ") + file + " " + position + ": " + text);
}

TEST_P(Database, ChecksItsIntegrity) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  AddTasks(s, t, {{"Call Anna", 2, "Home"}, {"Pay rent", 1, "Home"}});
  // Everything is closed before the check, so it reads the files as they were left on disk.
  EngCloseAll(s);
  EngCloseFiles(s);
  const std::string where = Location(GetParam());
  std::vector<std::string> lines;
  EXPECT_EQ(EngCheckDatabase(where.c_str(), Collect, &lines), 0);
  // Notes are allowed; only lines that start with "fault" fail the test.
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("fault", 0), std::string::npos) << l;
  // With no callback, the check still runs and reports its result through the return value.
  EXPECT_EQ(EngCheckDatabase(where.c_str(), nullptr, nullptr), 0);

  lines.clear();
  // A path that does not exist returns 2 and still reports at least one finding through the
  // callback.
  EXPECT_EQ(EngCheckDatabase((where + "/nowhere").c_str(), Collect, &lines), 2);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(EngCheckDatabase("", nullptr, nullptr), 2);

  // Only the directory kind keeps the index as its own file, ByPrio.ind, under the database path,
  // so its first 64 bytes can be overwritten directly.
  if (GetParam() == DbKind::kDirectory) {
    // A damaged index: its first page overwritten.
    std::fstream index(where + "/ByPrio.ind", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(index.good());
    const std::string junk(64, '\x5A');
    index.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    index.close();
    lines.clear();
    // Result 1, and at least one finding line must name the damaged index file.
    EXPECT_EQ(EngCheckDatabase(where.c_str(), Collect, &lines), 1);
    bool named = false;
    for (const std::string& l : lines) named |= l.find("ByPrio.ind") != std::string::npos;
    EXPECT_TRUE(named);
  }
}

TEST_P(Database, CacheBudgetBoundsWhatAWalkKeeps) {
  const int16_t s = Open(GetParam());
  // A budget of 4095 bytes is refused with -203; 16 * 4096 = 65536 bytes is accepted.
  EXPECT_EQ(EngSetCacheBudget(s, 4095), -203);
  EXPECT_EQ(EngSetCacheBudget(NewSession(), 1 << 20), VDB_INVALID_SESSION);
  ASSERT_EQ(EngSetCacheBudget(s, 16 * 4096), 0);
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  std::vector<TaskRow> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({"task " + std::to_string(i), i % 7, "c"});
  AddTasks(s, t, rows);
  const int16_t c = EngOpenCursor(t);
  EXPECT_EQ(Titles(c).size(), 1000u);  // Titles stops at 1,000
  // All 3000 rows are counted even though the cache budget is 64 KiB.
  EXPECT_EQ(EngGetRecordCount(c), 3000);
  if (GetParam() == DbKind::kContainer) {
    // This step goes past the flat interface into the session list to read back the budget the
    // container applied; it requires that DatabaseFileSystem returns a TnvCompoundFileIntf for a
    // container database.
    api::TApiSession* session = api::TSessionList::Instance().Get(s);
    auto* fs = dynamic_cast<TnvCompoundFileIntf*>(session->session.Services().DatabaseFileSystem());
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->container()->cache_budget(), 16 * 4096);
  }
}

TEST_P(Database, WhatWasPostedOutlivesAnExitWithoutClosing) {
  // Programs one after another post rows through a cursor and end through
  // exit() without closing anything.
  {
    // Creates the table and then frees the session, so that each child opens a database no session
    // holds.
    const int16_t s = Open(GetParam());
    CreateTasks(s);
    EngFreeSession(s);
  }
  const std::string where = Location(GetParam());
  constexpr int kRows = 150;
  for (int run = 0; run < 3; ++run) {
    // The parent waits for each child before forking the next, so the three runs write one after
    // another, never at the same time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int16_t s = EngCreateSession();
      // _exit codes 3 and 4 tell an open failure from an append failure; either fails the
      // WEXITSTATUS check in the parent.
      if (EngOpenDatabase(s, where.c_str(), 0) != 0) ::_exit(3);
      const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
      const int16_t c = EngOpenCursor(t);
      // The buffer is sized by the cursor. Each row follows the interface's order: BeginAppend,
      // GetRecord, the two SetColumnValue calls for columns 2 and 3, PutRecord and then
      // PostAppend.
      std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(c)));
      for (int i = 0; i < kRows; ++i) {
        const std::string title = "run " + std::to_string(run) + " task " + std::to_string(i);
        const int32_t prio = i % 5;
        if (EngBeginAppend(c) != 0 || EngGetRecord(c, row.data()) != 0 ||
            EngSetColumnValue(c, row.data(), 2, VDB_VALUE_TEXT, title.c_str(), 0) != 0 ||
            EngSetColumnValue(c, row.data(), 3, VDB_VALUE_INT32, &prio, 0) != 0 ||
            EngPutRecord(c, row.data()) != 0 || EngPostAppend(c) != 0) {
          ::_exit(4);
        }
      }
      // std::exit ends the child without closing the cursor, table, database or session.
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  const int16_t s = Open(GetParam());
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t c = EngOpenCursor(t);
  // 3 runs × 150 rows = 450 rows must all be present after the children exit without closing
  // anything.
  EXPECT_EQ(EngGetRecordCount(c), 3 * kRows);
  // Every row has its keys too.
  ASSERT_EQ(EngSetOrder(c, "ByPrio", 0), 0) << LastError(s);
  int32_t walked = 0;
  // First and Skip return a negative value once there are no more records; walking the ByPrio
  // order must also reach 450, so every row's index key was written.
  for (int16_t at = EngFirst(c); at >= 0; at = EngSkip(c, 1)) ++walked;
  EXPECT_EQ(walked, 3 * kRows);
  // The session is freed before the check, so the files are checked with no session open.
  EngFreeSession(s);
  std::vector<std::string> lines;
  EXPECT_EQ(EngCheckDatabase(where.c_str(), Collect, &lines), 0);
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("fault", 0), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(Db, Database, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

}  // namespace
}  // namespace vdb::apitest
