// The task table's work on VellixDB and on SQLite, side by side in one run.
//
// Both sides get the same generated ToDoEvents records (34 fields, RecordId
// AutoInc with its record-id index, the Title index, the memo Note) and run
// the same workloads; VellixDB keeps the table in a single-file container,
// SQLite in one database file with an INTEGER PRIMARY KEY and an index on
// Title. Every workload of each side runs in a child process of its own, so
// that the peak memory (ru_maxrss) of one side is not the other's, and is
// timed by Google Benchmark (manual time, several repetitions, median).
//
// Pairings: SQLite's one transaction against the relation's default flush
// mode (append_default) and against a relation transaction (append_txn, the
// updates and the deletes); rights bit 9 (secure flush) against autocommit
// with synchronous=FULL. A look-up takes its table lock as each SELECT
// takes its shared lock; a walk or scan holds one table read lock as one
// stepping SELECT holds its shared lock. The scan evaluates the condition with the
// expression coder and solver on each record. Databases a workload reads
// are built once per size by append_txn and copied for every destructive
// repetition.
//
// The selections run through a cursor (a browser's Select with the
// condition language, then a walk of the selected records reading their
// RecordId) against SQLite's SELECT of the record ids with the same
// condition: one a condition the Title index serves, one a condition no
// index serves.
//
// The batches run what SQL DELETE and INSERT ... SELECT run: a browser's
// selection deleted with DeleteSelected against DELETE ... WHERE, and the
// selected records copied into an empty table of the same structure with
// CopyRowsInto (as one transaction) against INSERT ... SELECT; both with
// the condition no index serves, the closing of the session timed as the
// statement's commit is.
//
// The application's statements run as SQL on both sides: a statement of
// a session over the container prepared, executed (asking for a live result
// as the application's queries do) and every row's every column read as
// text, against the same statement stepped by SQLite with every column
// read as text. The tables are open before the clock runs, as the
// application keeps them open. Dates stand as the task table keeps them on each side. The
// join runs over a second generated table of contacts (made before the
// clock runs, with an index on its key on both sides); UPDATE and DELETE
// are timed with their commit.
//
// Usage: todo_vs_sqlite [--quick] [--keep DIR] [--tsv FILE] [--reps N] [--records N]
// (--records runs every workload at that one table size; --only the
// workloads whose names begin with NAME, besides the appends that build the
// tables). The full run adds a table of 1,000,000 records for the look-up,
// the walk, the scan and the cold open: far larger than the page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/browser.h"
#include "engine/cursor/session.h"
#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/session/services.h"
#include "engine/sql/exec/statement.h"
#include "engine/table/relation.h"
#include "engine/util/wide_string.h"
#include "tools/todo_table.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Generated tasks, shared by both sides
// ---------------------------------------------------------------------------

using vdb::todo::Task;
using namespace vdb::todo;  // field numbers

// ---------------------------------------------------------------------------
// Workload parameters
// ---------------------------------------------------------------------------

enum class Op {
  kAppend,
  kAppendTxn,
  kAppendSecure,
  kLookup,
  kWalkTitle,
  kScan,
  kUpdateStatus,
  kUpdateTitle,
  kDelete,
  kColdOpen,
  kSelectTitle,
  kSelectScan,
  kDeleteSelected,
  kCopyRows,
  kSqlDayView,
  kSqlCategoryView,
  kSqlReminders,
  kSqlReport,
  kSqlNames,
  kSqlJoin,
  kSqlUpdate,
  kSqlDelete
};

struct Workload {
  std::string name;
  Op op;
  int records;  // table size (the appended count for appends)
  int ops;      // operations per repetition where they are counted
};

// Prefixes walked through the Title index, and the bound just above each.
const char* const kWalkPrefixes[] = {"Call", "Pay", "Review", "Write"};

std::string AboveBound(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

// Random ids / positions for a workload, the same on both sides.
std::vector<int32_t> RandomIds(int count, int range, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> ids(static_cast<size_t>(count));
  for (int32_t& id : ids) id = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(range));
  return ids;
}

// The tasks of an append, made in batches so that a million of them never
// sit in memory at once (the peak memory column is the engine's, not the
// generator's); only the appending is timed. The batches give the same
// records as MakeTasks(count, 1).
class TaskBatches {
 public:
  static constexpr int kBatch = 10000;
  explicit TaskBatches(int count) : left_(count), rng_(1) {}
  // The next batch, empty at the end.
  const std::vector<Task>& Next() {
    batch_.clear();
    for (; left_ > 0 && static_cast<int>(batch_.size()) < kBatch; --left_) {
      batch_.push_back(vdb::todo::MakeTask(rng_));
    }
    return batch_;
  }

 private:
  int left_;
  std::mt19937 rng_;
  std::vector<Task> batch_;
};

// Adds up the time of the parts of a run that count.
class Stopwatch {
 public:
  void Start() { since_ = Clock::now(); }
  void Stop() { total_ += Clock::now() - since_; }
  double seconds() const { return std::chrono::duration<double>(total_).count(); }

 private:
  Clock::time_point since_{};
  Clock::duration total_{};
};

// Rows the last repetition read, for comparing the two sides' results.
int64_t g_rows = 0;

// The most records a table with the application's index page size (4096)
// takes: its record-id index has 512-byte pages and 16-bit page numbers.
constexpr int kAppIndexRecords = 800000;

bool Batch(Op op) {
  return op == Op::kDeleteSelected || op == Op::kCopyRows;
}

bool SqlStatementOp(Op op) {
  return op >= Op::kSqlDayView && op <= Op::kSqlDelete;
}

bool Destructive(Op op) {
  return op == Op::kUpdateStatus || op == Op::kUpdateTitle || op == Op::kDelete || Batch(op) ||
         op == Op::kSqlUpdate || op == Op::kSqlDelete;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "todo_vs_sqlite: %s\n", what.c_str());
  std::fflush(stderr);
  _exit(2);
}

void CopyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// ---------------------------------------------------------------------------
// VellixDB side
// ---------------------------------------------------------------------------

// One process's database over the container ToDo.vdbd in dir; every
// failure ends the run.
class VdbDatabase {
 public:
  explicit VdbDatabase(const std::string& dir, const vdb::todo::DatabaseOptions& options = {})
      : db_(dir, options) {
    if (db_.OpenError() != 0) Die(db_.LastMessage());
  }
  vdb::TVdbServices& services() { return db_.services(); }
  void CreateTables() {
    if (db_.CreateTables() != 0) Die("create tables: " + db_.LastMessage());
  }
  vdb::TVdbRelation& Open(const std::string& name, uint16_t rights = vdb::kRightsAccessMask) {
    vdb::TVdbRelation* r = db_.Open(name, rights);
    if (!r) Die("open " + name + ": " + db_.LastMessage());
    return *r;
  }

 private:
  vdb::todo::Database db_;
};

void VdbAppendAll(vdb::TVdbRelation& r, const std::vector<Task>& tasks) {
  for (const Task& t : tasks)
    if (Append(r, t) != 0) Die("append: " + r.Services.LastMessage());
}

// Positions the relation on the record with that RecordId through the
// record-id index and reads it with its note; false when there is none.
// Each look-up takes and gives back one table read lock of its own, as each
// SELECT on the other side (in autocommit) takes and gives back one shared
// lock: neither side holds a lock across the loop.
bool VdbFindById(vdb::TVdbRelation& r, int32_t id, std::string& note) {
  if (r.LockTableRead() != 0) Die("lookup: lock");
  const bool found = FindById(r, id) == 1 && r.ReadMemo(kNote, note) == 0;
  r.UnlockTableRead();
  return found;
}

// The two selections' conditions, in the condition language and in SQL.
const char16_t* SelectCondition(Op op) {
  return op == Op::kSelectTitle ? u"Title like 'Call*' and Priority <= 3"
                                : u"status < 2 and Priority <= 3";
}
const char* SqlSelectText(Op op) {
  return op == Op::kSelectTitle
             ? "SELECT RecordId FROM ToDoEvents WHERE Title >= 'Call' AND Title < 'Calm' AND "
               "Priority <= 3"
             : "SELECT RecordId FROM ToDoEvents WHERE status < 2 AND Priority <= 3";
}

// A selection through a cursor of a session over the container, then the
// record ids of the selected records; answers seconds.
double VdbSelect(const Workload& w, const std::string& dir) {
  vdb::TVdbSession session(1);
  if (session.OpenDatabase(dir + "/" + vdb::todo::kContainerName, 0) != 0) Die("select: open");
  const int16_t table = session.OpenTable(vdb::todo::kTaskTable);
  if (table < 0) Die("select: open table: " + session.Services().LastMessage());
  const int16_t handle = session.OpenCursor(table);
  if (handle < 0) Die("select: open cursor");
  vdb::TVdbBrowser& cursor = *session.Browser(handle);
  const int id_column = cursor.ColumnByName("RecordId");
  const auto start = Clock::now();
  const int32_t found = cursor.Select(SelectCondition(w.op), vdb::kSelectAdd, {});
  if (found < 0) Die("select: " + session.Services().LastMessage());
  if (cursor.SetFiltered(true) < 0) Die("select: filter");
  // The walk holds one shared lock, as the stepping SELECT holds its own.
  if (cursor.PushPosition() != 0) Die("select: lock");
  int64_t seen = 0;
  std::vector<uint8_t> row(static_cast<size_t>(cursor.RowSize()));
  int32_t id = 0;
  bool is_null = false;
  for (int16_t at = cursor.First(); at >= 0; at = cursor.Skip(1)) {
    cursor.BuildRow(row.data());
    cursor.GetColumnValue(row.data(), id_column, vdb::kValueInt32, &id, 4, is_null);
    ++seen;
  }
  cursor.PopPosition();
  benchmark::DoNotOptimize(id);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (seen != found) Die("select: walked " + std::to_string(seen) + " of " + std::to_string(found));
  g_rows = seen;
  return seconds;
}

// The batch operations through a cursor of a session over the container;
// answers seconds. The copy's target table is made before the clock runs.
double VdbBatch(const Workload& w, const std::string& dir) {
  vdb::TVdbSession session(1);
  if (session.OpenDatabase(dir + "/" + vdb::todo::kContainerName, 0) != 0) Die("batch: open");
  const int16_t table = session.OpenTable(vdb::todo::kTaskTable);
  if (table < 0) Die("batch: open table: " + session.Services().LastMessage());
  int16_t target = 0;
  if (w.op == Op::kCopyRows) {
    vdb::TVdbRelation& source = *session.RelationOfHandle(table);
    auto maker = vdb::TVdbRelation::CreateStructureCopy(source, session.Services(), 3);
    maker->SetTableName("ToDoCopy");
    if (maker->CreateFiles() != 0) Die("batch: create: " + session.Services().LastMessage());
    maker.reset();
    target = session.OpenTable("ToDoCopy");
    if (target < 0) Die("batch: open copy: " + session.Services().LastMessage());
  }
  const int16_t handle = session.OpenCursor(table);
  if (handle < 0) Die("batch: open cursor");
  vdb::TVdbBrowser& cursor = *session.Browser(handle);
  std::vector<int16_t> map;
  if (target > 0) {
    vdb::TVdbRelation& to = *session.RelationOfHandle(target);
    for (int f = 1; f <= to.GetFieldCount(); ++f) {
      map.push_back(static_cast<int16_t>(cursor.ColumnByName(to.GetFieldDescriptor(f).name)));
    }
  }
  const auto start = Clock::now();
  const int32_t found = cursor.Select(SelectCondition(Op::kSelectScan), vdb::kSelectAdd, {});
  if (found < 0) Die("batch: select: " + session.Services().LastMessage());
  int64_t done = 0;
  if (w.op == Op::kDeleteSelected) {
    if (cursor.DeleteSelected({}) != 0) Die("batch: delete: " + session.Services().LastMessage());
    done = found;
  } else {
    if (cursor.SetFiltered(true) < 0) Die("batch: filter");
    session.SetCurrentRelation((target - 1) % 256 + 1);
    const int32_t copied = cursor.CopyRowsInto(map, {}, true);
    if (copied < 0) Die("batch: copy: " + session.Services().LastMessage());
    done = copied;
  }
  session.CloseAll();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (done != found) Die("batch: " + std::to_string(done) + " of " + std::to_string(found));
  g_rows = done;
  return seconds;
}

// ---------------------------------------------------------------------------
// The application's SQL statements on VellixDB
// ---------------------------------------------------------------------------

// A statement's text with dates as each side writes them: "{D:d.m.yyyy}"
// becomes the date unquoted for VellixDB, the packed date for SQLite.
std::string SqlText(Op op, bool sqlite) {
  std::string text;
  switch (op) {
    case Op::kSqlDayView:
      text =
          "select * from ToDoEvents where (ListDate <= {D:15.5.2023}  and  status <> 2 and "
          "SortIndex = 1 and showindailyoption = 1) or (CompleteDate = {D:15.5.2023} and status = "
          "2 and SortIndex = 1 and showindailyoption = 1) order by Title, RecordId";
      break;
    case Op::kSqlCategoryView:
      text = "select * from ToDoEvents where status <> 2 order by Category, Title";
      break;
    case Op::kSqlReminders:
      text =
          "select Title, Note, status, Reminderdate, RecordId from ToDoEvents where status <> 2 "
          "and typedo = 2";
      break;
    case Op::kSqlReport:
      text =
          "select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, NextDate, "
          "DoDate as dispdate, DoDate, Priority, status, Category from ToDoEvents  where status "
          "<> 2  and DoDate between {D:1.3.2023} and {D:30.4.2023} order by dispdate";
      break;
    case Op::kSqlNames:
      text =
          "select distinct Title from ToDoEvents where typedo <> 2 and status < 2 group by Title";
      break;
    case Op::kSqlJoin:
      text =
          "select t.Title, t.DoDate, c.Name from ToDoEvents t, Contacts c where t.Ref = "
          "c.ContactId and t.Priority <= 2 and c.City = 'Berlin'";
      break;
    case Op::kSqlUpdate:
      text = "UPDATE ToDoEvents SET status = 1 WHERE Priority = 2 and status = 0";
      break;
    case Op::kSqlDelete:
      text = "DELETE FROM ToDoEvents WHERE status = 2 and Priority >= 4";
      break;
    default:
      break;
  }
  for (size_t at = text.find("{D:"); at != std::string::npos; at = text.find("{D:")) {
    const size_t end = text.find('}', at);
    const std::string date = text.substr(at + 3, end - at - 3);
    int d = 0;
    int m = 0;
    int y = 0;
    std::sscanf(date.c_str(), "%d.%d.%d", &d, &m, &y);
    text.replace(at, end - at + 1, sqlite ? std::to_string(y * 512 + m * 32 + d) : date);
  }
  return text;
}

// The second table of the join: 1,000 contacts, the tasks' Ref their key.
const char* const kCities[] = {"Berlin", "Paris", "Rome", "Oslo", "Madrid"};

void VdbMakeContacts(vdb::TVdbSession& session) {
  if (session.FindTable("Contacts") != 0) return;
  auto run = [&](const std::string& sql) {
    vdb::TVdbStatement s(session);
    if (s.Prepare(vdb::Utf8ToUtf16(sql)) < 0 || s.Execute() < 0)
      Die("contacts: " + session.Services().LastMessage());
  };
  vdb::TVdbStatement probe(session);
  if (probe.Prepare(u"select ContactId from Contacts") == 0) return;
  run("CREATE TABLE Contacts (ContactId INTEGER, Name VARCHAR(40), City VARCHAR(20))");
  run("CREATE INDEX ById ON Contacts (ContactId)");
  for (int i = 0; i < 1000; ++i) {
    run("INSERT INTO Contacts VALUES (" + std::to_string(i) + ", 'Contact " + std::to_string(i) +
        "', '" + kCities[i % 5] + "')");
  }
}

// A statement of the application through a session over the container:
// prepared, executed and, for a query, every column of every row read as
// text; a change is timed with its commit. Answers seconds.
double VdbSql(const Workload& w, const std::string& dir) {
  vdb::TVdbSession session(1);
  if (session.OpenDatabase(dir + "/" + vdb::todo::kContainerName, 0) != 0) Die("sql: open");
  fs::create_directories(dir + "/private");
  session.Services().SetTempDir(dir + "/private");
  if (w.op == Op::kSqlJoin) VdbMakeContacts(session);
  // The application keeps its tables open: the statement finds them open.
  if (session.OpenTable(vdb::todo::kTaskTable) < 0) Die("sql: open table");
  if (w.op == Op::kSqlJoin && session.OpenTable("Contacts") < 0) Die("sql: open contacts");
  const std::u16string text = vdb::Utf8ToUtf16(SqlText(w.op, false));
  const auto start = Clock::now();
  int64_t seen = 0;
  {
    vdb::TVdbStatement s(session);
    if (s.Prepare(text) != 0) Die("sql: prepare: " + session.Services().LastMessage());
    const int32_t r = s.Execute(true);
    if (r < 0) Die("sql: " + session.Services().LastMessage());
    if (vdb::TVdbCursor* c = s.ResultCursor()) {
      std::vector<uint8_t> row(static_cast<size_t>(c->RowSize()) + 1);
      char value[512];
      std::string memo;
      bool is_null = false;
      // The walk holds one shared lock, as the stepping SELECT holds its
      // own.
      const uint64_t tables = c->RelationSet | c->LinkedSet;
      if (session.LockRelations(tables) != 0) Die("sql: lock");
      for (int16_t at = c->First(); at >= 0; at = c->Skip(1)) {
        c->BuildRow(row.data());
        for (int col = 1; col <= c->ColumnCount(); ++col) {
          const vdb::TVdbColumn* d = c->Column(col);
          if (d->Descriptor.type == vdb::kFtMemo) {
            c->ReadMemo(col, memo);
          } else if (c->GetColumnValue(row.data(), col, vdb::kValueText, value, sizeof value,
                                       is_null) != 0) {
            c->GetColumnValue(row.data(), col, vdb::kValueShortText, value, sizeof value, is_null);
          }
        }
        ++seen;
      }
      session.UnlockRelations(tables);
    } else {
      seen = r;
    }
  }
  // A change is timed with its commit; a reader's close is no part of its
  // work.
  if (Destructive(w.op)) session.CloseAll();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  g_rows = seen;
  return seconds;
}

// Runs one repetition of a workload on VellixDB in dir; answers seconds.
double VdbRun(const Workload& w, const std::string& dir) {
  std::string note;
  std::string title;
  if (w.op == Op::kColdOpen) {
    // Nothing of the database is open in this process before; closing is
    // not part of it.
    const auto start = Clock::now();
    VdbDatabase cold(dir);
    vdb::TVdbRelation& r = cold.Open("ToDoEvents.dat");
    cold.Open("Settings");
    r.SetAccess(0, vdb::kAccessByIndex);
    bool end = false;
    const int32_t n = r.GotoFirstOrLast(true, end);
    if (end) Die("cold open: no first record");
    r.DataFile->set_current_record(n);
    if (r.ReadCurrent() != 0 || r.ReadMemo(kNote, note) != 0) Die("cold open: read");
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (w.op == Op::kSelectTitle || w.op == Op::kSelectScan) return VdbSelect(w, dir);
  if (Batch(w.op)) return VdbBatch(w, dir);
  if (SqlStatementOp(w.op)) return VdbSql(w, dir);
  // A table too large for the application's index pages (its record-id
  // index would run out of page numbers) is made with larger ones.
  vdb::todo::DatabaseOptions options;
  const bool append = w.op == Op::kAppend || w.op == Op::kAppendTxn || w.op == Op::kAppendSecure;
  if (append && w.records > kAppIndexRecords) options.index_page_size = 8192;
  VdbDatabase db(dir, options);
  switch (w.op) {
    case Op::kAppend:
    case Op::kAppendTxn:
    case Op::kAppendSecure: {
      db.CreateTables();
      TaskBatches batches(w.records);
      Stopwatch watch;
      watch.Start();
      vdb::TVdbRelation& r =
          db.Open("ToDoEvents.dat", vdb::kRightsAccessMask |
                                        (w.op == Op::kAppendSecure ? vdb::kRightSecureFlush : 0));
      if (w.op == Op::kAppendTxn && r.BeginTransaction() != 0) Die("begin");
      for (;;) {
        watch.Stop();
        const std::vector<Task>& tasks = batches.Next();
        watch.Start();
        if (tasks.empty()) break;
        VdbAppendAll(r, tasks);
      }
      if (w.op == Op::kAppendTxn && r.EndTransaction() != 0) Die("commit");
      r.Close();
      watch.Stop();
      return watch.seconds();
    }
    default:
      break;
  }
  vdb::TVdbRelation& r = db.Open("ToDoEvents.dat");
  const auto start = Clock::now();
  int64_t seen = 0;
  // Changes run in one transaction, as on the other side.
  if (Destructive(w.op) && r.BeginTransaction() != 0) Die("begin");
  switch (w.op) {
    case Op::kLookup: {
      const std::vector<int32_t> ids = RandomIds(w.ops, w.records, 7);
      r.SetAccess(0, vdb::kAccessByIndex);
      for (int32_t id : ids) seen += VdbFindById(r, id, note) ? 1 : 0;
      if (seen != w.ops) Die("lookup found " + std::to_string(seen));
      break;
    }
    case Op::kWalkTitle: {
      r.SetAccess(1, vdb::kAccessByIndex);
      for (const char* prefix : kWalkPrefixes) {
        // One read lock per walk, as the other side's SELECT holds its
        // shared lock while it steps.
        if (r.LockTableRead() != 0) Die("walk: lock");
        r.SetRangeFor("", prefix);
        bool end = false;
        int32_t n = r.GotoFirstOrLast(true, end);
        while (!end) {
          r.DataFile->set_current_record(n);
          r.ReadCurrent();
          r.DataFile->GetString(r.DataFile->record(), kTitle, title);
          ++seen;
          n = r.Skip(true, end);
        }
        r.UnlockTableRead();
      }
      break;
    }
    case Op::kScan: {
      uint64_t mask = 0;
      std::string code;
      vdb::TVdbServices& s = r.Services;
      if (vdb::CoderOf(s).TranslateText(0, 1, u"status < 2 and Priority <= 3", mask, code) != 0)
        Die("condition: " + s.LastMessage());
      vdb::TVdbCoreSolver& solver = vdb::SolverOf(s);
      vdb::TVdbTableSource* source = r.AsTableSource();
      r.SetAccess(0, vdb::kAccessByNumber);
      if (r.LockTableRead() != 0) Die("scan: lock");
      const int32_t count = r.GetRecordCount();
      for (int32_t n = 1; n <= count; ++n) {
        if (!source->GoRecord(n)) Die("scan: read");
        if (solver.EvaluateCondition(code, vdb::kModeTest)) {
          r.DataFile->GetString(r.DataFile->record(), kTitle, title);
          ++seen;
        }
      }
      r.UnlockTableRead();
      break;
    }
    case Op::kUpdateStatus:
    case Op::kUpdateTitle: {
      const std::vector<int32_t> ids = RandomIds(w.ops, w.records, 11);
      std::mt19937 rng(13);
      r.SetAccess(0, vdb::kAccessByIndex);
      std::vector<uint8_t> old;
      for (int32_t id : ids) {
        // As the UPDATE on the other side, the note is not read.
        if (FindById(r, id) != 1) Die("update: no record " + std::to_string(id));
        old.assign(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
        if (w.op == Op::kUpdateStatus) {
          r.DataFile->SetInt(r.DataFile->record(), kStatus, static_cast<int64_t>(rng() % 3));
        } else {
          r.DataFile->SetString(r.DataFile->record(), kTitle, MakeTitle(rng));
        }
        bool key_changed = false;
        if (r.UpdateRecord(old.data(), key_changed, 0, true, true, false) != 0)
          Die("update: " + r.Services.LastMessage());
      }
      break;
    }
    case Op::kDelete: {
      std::mt19937 rng(17);
      r.SetAccess(0, vdb::kAccessByNumber);
      for (int i = 0; i < w.ops; ++i) {
        const int32_t n =
            1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(r.GetRecordCount()));
        r.DataFile->set_current_record(n);
        if (r.ReadCurrent() != 0) Die("delete: read");
        bool no_next = false;
        if (r.DeleteRecord(true, true, no_next, 0) != 0) Die("delete: " + r.Services.LastMessage());
      }
      break;
    }
    default:
      break;
  }
  benchmark::DoNotOptimize(seen);
  g_rows = seen;
  // Closing is timed only where it ends a change (as COMMIT does on the
  // other side); a reader's close is no part of its work.
  if (!Destructive(w.op)) return std::chrono::duration<double>(Clock::now() - start).count();
  if (r.EndTransaction() != 0) Die("commit");
  r.Close();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// SQLite side
// ---------------------------------------------------------------------------

class Sql {
 public:
  explicit Sql(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die("sqlite open " + path);
  }
  ~Sql() { sqlite3_close(db_); }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string e = err != nullptr ? err : "?";
      sqlite3_free(err);
      Die(std::string("sqlite: ") + sql + ": " + e);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
      Die(std::string("sqlite prepare: ") + sql + ": " + sqlite3_errmsg(db_));
    return s;
  }
  void Done(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) Die(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

const char* const kSqlSchema =
    "CREATE TABLE ToDoEvents(Title TEXT, SubTitle TEXT, Ref INTEGER, Subref INTEGER,"
    " issub INTEGER, hassubs INTEGER, Note TEXT, Enterdate INTEGER, StartDate INTEGER,"
    " CompleteDate INTEGER, UntilDate INTEGER, NextDate INTEGER, Occur INTEGER, Period TEXT,"
    " ListDate INTEGER, DoDate INTEGER, RecordId INTEGER PRIMARY KEY, Weekstring INTEGER,"
    " Monthdates TEXT, monthdays INTEGER, Weekends INTEGER, Priority INTEGER, typedo INTEGER,"
    " status INTEGER, Showindaily INTEGER, showindailyoption INTEGER, daysbefore INTEGER,"
    " Category TEXT, delstatus INTEGER, Shedbase INTEGER, Reminderdate REAL, SortIndex INTEGER,"
    " Hyperlink TEXT, HyperLinked INTEGER);"
    "CREATE INDEX ToDoEventsTitle ON ToDoEvents(Title);"
    "CREATE TABLE Settings(ShowHints INTEGER, ShowTips INTEGER, RecordId INTEGER PRIMARY KEY,"
    " ExpandTree INTEGER, ShownNodes INTEGER);";

const char* const kSqlInsert =
    "INSERT INTO ToDoEvents VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,"
    "NULL,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31,?32,?33,?34)";

void BindDate(sqlite3_stmt* s, int i, int32_t v) {
  if (v != 0) {
    sqlite3_bind_int(s, i, v);
  } else {
    sqlite3_bind_null(s, i);
  }
}

void SqlInsert(Sql& db, sqlite3_stmt* s, const Task& t) {
  auto text = [&](int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  };
  text(1, t.title);
  text(2, t.subtitle);
  sqlite3_bind_int(s, 3, t.ref);
  sqlite3_bind_int(s, 4, t.subref);
  sqlite3_bind_int(s, 5, t.issub);
  sqlite3_bind_int(s, 6, t.hassubs);
  text(7, t.note);
  sqlite3_bind_int(s, 8, t.enterdate);
  BindDate(s, 9, t.startdate);
  BindDate(s, 10, t.completedate);
  BindDate(s, 11, t.untildate);
  BindDate(s, 12, t.nextdate);
  sqlite3_bind_int(s, 13, t.occur);
  text(14, t.period);
  sqlite3_bind_int(s, 15, t.listdate);
  sqlite3_bind_int(s, 16, t.dodate);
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
  if (t.remind_date != 0) {
    sqlite3_bind_double(s, 31, t.remind_date + t.remind_ms / 86400000.0);
  } else {
    sqlite3_bind_null(s, 31);
  }
  sqlite3_bind_int(s, 32, t.sortindex);
  text(33, t.hyperlink);
  sqlite3_bind_int(s, 34, t.linked);
  db.Done(s);
}

void ReadRow(sqlite3_stmt* s, std::string& title, std::string& note) {
  const unsigned char* t = sqlite3_column_text(s, 0);
  title.assign(t != nullptr ? reinterpret_cast<const char*>(t) : "");
  const unsigned char* n = sqlite3_column_text(s, 6);
  note.assign(n != nullptr ? reinterpret_cast<const char*>(n) : "");
}

double SqlSelect(const Workload& w, const std::string& dir) {
  Sql db(dir + "/ToDo.sqlite");
  const auto start = Clock::now();
  sqlite3_stmt* s = db.Prepare(SqlSelectText(w.op));
  int64_t seen = 0;
  int id = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    id = sqlite3_column_int(s, 0);
    ++seen;
  }
  sqlite3_finalize(s);
  benchmark::DoNotOptimize(id);
  g_rows = seen;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// DELETE ... WHERE and INSERT ... SELECT (new record ids, as the other side
// assigns its own) with the condition of select_status_priority; the copy's
// table, ToDoEvents' schema with its Title index, is made before the clock
// runs.
double SqlBatch(const Workload& w, const std::string& dir) {
  Sql db(dir + "/ToDo.sqlite");
  const std::string where = " FROM ToDoEvents WHERE status < 2 AND Priority <= 3";
  std::string sql;
  if (w.op == Op::kDeleteSelected) {
    sql = "DELETE" + where;
  } else {
    std::string schema = kSqlSchema;
    schema = schema.substr(0, schema.find("CREATE TABLE Settings"));
    for (const char* name : {"ToDoEventsTitle", "ToDoEvents"}) {
      const std::string from = name;
      const std::string to = from == "ToDoEvents" ? "ToDoCopy" : "ToDoCopyTitle";
      for (size_t at = schema.find(from); at != std::string::npos;
           at = schema.find(from, at + to.size())) {
        schema.replace(at, from.size(), to);
      }
    }
    db.Exec(schema.c_str());
    const std::string columns =
        "Title, SubTitle, Ref, Subref, issub, hassubs, Note, Enterdate, StartDate, CompleteDate,"
        " UntilDate, NextDate, Occur, Period, ListDate, DoDate, Weekstring, Monthdates,"
        " monthdays, Weekends, Priority, typedo, status, Showindaily, showindailyoption,"
        " daysbefore, Category, delstatus, Shedbase, Reminderdate, SortIndex, Hyperlink,"
        " HyperLinked";
    sql = "INSERT INTO ToDoCopy(" + columns + ") SELECT " + columns + where;
  }
  const auto start = Clock::now();
  db.Exec(sql.c_str());
  g_rows = sqlite3_changes(db.db());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The application's statements on SQLite, every column of every row read
// as text; a change commits with its autocommit.
double SqlStatement(const Workload& w, const std::string& dir) {
  Sql db(dir + "/ToDo.sqlite");
  if (w.op == Op::kSqlJoin) {
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db.db(), "SELECT ContactId FROM Contacts", -1, &probe, nullptr) !=
        SQLITE_OK) {
      db.Exec("CREATE TABLE Contacts (ContactId INTEGER, Name TEXT, City TEXT)");
      db.Exec("CREATE INDEX ById ON Contacts (ContactId)");
      db.Exec("BEGIN");
      for (int i = 0; i < 1000; ++i) {
        const std::string sql = "INSERT INTO Contacts VALUES (" + std::to_string(i) +
                                ", 'Contact " + std::to_string(i) + "', '" + kCities[i % 5] + "')";
        db.Exec(sql.c_str());
      }
      db.Exec("COMMIT");
    }
    sqlite3_finalize(probe);
  }
  const std::string text = SqlText(w.op, true);
  const auto start = Clock::now();
  sqlite3_stmt* s = db.Prepare(text.c_str());
  int64_t seen = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int col = 0; col < sqlite3_column_count(s); ++col) {
      benchmark::DoNotOptimize(sqlite3_column_text(s, col));
    }
    ++seen;
  }
  if (rc != SQLITE_DONE) Die(std::string("sqlite step: ") + sqlite3_errmsg(db.db()));
  if (sqlite3_column_count(s) == 0) seen = sqlite3_changes(db.db());
  sqlite3_finalize(s);
  g_rows = seen;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double SqlRun(const Workload& w, const std::string& dir) {
  if (w.op == Op::kSelectTitle || w.op == Op::kSelectScan) return SqlSelect(w, dir);
  if (Batch(w.op)) return SqlBatch(w, dir);
  if (SqlStatementOp(w.op)) return SqlStatement(w, dir);
  const std::string path = dir + "/ToDo.sqlite";
  std::string title;
  std::string note;
  switch (w.op) {
    case Op::kAppend:
    case Op::kAppendTxn:
    case Op::kAppendSecure: {
      {
        Sql make(path);
        make.Exec(kSqlSchema);
      }
      TaskBatches batches(w.records);
      Stopwatch watch;
      watch.Start();
      {
        Sql db(path);
        sqlite3_stmt* s = db.Prepare(kSqlInsert);
        if (w.op == Op::kAppendSecure) {
          db.Exec("PRAGMA synchronous=FULL");
        } else {
          db.Exec("BEGIN");
        }
        for (;;) {
          watch.Stop();
          const std::vector<Task>& tasks = batches.Next();
          watch.Start();
          if (tasks.empty()) break;
          for (const Task& t : tasks) SqlInsert(db, s, t);
        }
        if (w.op != Op::kAppendSecure) db.Exec("COMMIT");
        sqlite3_finalize(s);
      }
      watch.Stop();
      return watch.seconds();
    }
    case Op::kColdOpen: {
      const auto start = Clock::now();
      Sql db(path);
      sqlite3_stmt* a = db.Prepare("SELECT * FROM ToDoEvents ORDER BY RecordId LIMIT 1");
      sqlite3_stmt* b = db.Prepare("SELECT * FROM Settings LIMIT 1");
      if (sqlite3_step(a) != SQLITE_ROW) Die("cold open: no first record");
      ReadRow(a, title, note);
      sqlite3_step(b);
      sqlite3_finalize(a);
      sqlite3_finalize(b);
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
    default:
      break;
  }
  Sql db(path);
  const auto start = Clock::now();
  int64_t seen = 0;
  switch (w.op) {
    case Op::kLookup: {
      const std::vector<int32_t> ids = RandomIds(w.ops, w.records, 7);
      sqlite3_stmt* s = db.Prepare("SELECT * FROM ToDoEvents WHERE RecordId = ?1");
      for (int32_t id : ids) {
        sqlite3_bind_int(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) {
          ReadRow(s, title, note);
          ++seen;
        }
        sqlite3_reset(s);
      }
      sqlite3_finalize(s);
      if (seen != w.ops) Die("lookup found " + std::to_string(seen));
      break;
    }
    case Op::kWalkTitle: {
      sqlite3_stmt* s =
          db.Prepare("SELECT * FROM ToDoEvents WHERE Title >= ?1 AND Title < ?2 ORDER BY Title");
      for (const char* prefix : kWalkPrefixes) {
        const std::string high = AboveBound(prefix);
        sqlite3_bind_text(s, 1, prefix, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, high.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW) {
          ReadRow(s, title, note);
          ++seen;
        }
        sqlite3_reset(s);
      }
      sqlite3_finalize(s);
      break;
    }
    case Op::kScan: {
      sqlite3_stmt* s = db.Prepare("SELECT * FROM ToDoEvents WHERE status < 2 AND Priority <= 3");
      while (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        title.assign(t != nullptr ? reinterpret_cast<const char*>(t) : "");
        ++seen;
      }
      sqlite3_finalize(s);
      break;
    }
    case Op::kUpdateStatus:
    case Op::kUpdateTitle: {
      const std::vector<int32_t> ids = RandomIds(w.ops, w.records, 11);
      std::mt19937 rng(13);
      sqlite3_stmt* s = db.Prepare(w.op == Op::kUpdateStatus
                                       ? "UPDATE ToDoEvents SET status = ?1 WHERE RecordId = ?2"
                                       : "UPDATE ToDoEvents SET Title = ?1 WHERE RecordId = ?2");
      db.Exec("BEGIN");
      for (int32_t id : ids) {
        if (w.op == Op::kUpdateStatus) {
          sqlite3_bind_int(s, 1, static_cast<int>(rng() % 3));
        } else {
          title = MakeTitle(rng);
          sqlite3_bind_text(s, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(s, 2, id);
        db.Done(s);
        if (sqlite3_changes(db.db()) != 1) Die("update: no record " + std::to_string(id));
      }
      db.Exec("COMMIT");
      sqlite3_finalize(s);
      break;
    }
    case Op::kDelete: {
      // A random row among those left, as the other side deletes a random
      // record number.
      std::mt19937 rng(17);
      sqlite3_stmt* del = db.Prepare("DELETE FROM ToDoEvents WHERE RecordId = ?1");
      std::vector<int32_t> ids(static_cast<size_t>(w.records));
      for (int i = 0; i < w.records; ++i) ids[static_cast<size_t>(i)] = i + 1;
      db.Exec("BEGIN");
      for (int i = 0; i < w.ops; ++i) {
        const size_t left = ids.size();
        const size_t k = rng() % left;
        const int32_t id = ids[k];
        ids[k] = ids.back();
        ids.pop_back();
        sqlite3_bind_int(del, 1, id);
        db.Done(del);
      }
      db.Exec("COMMIT");
      sqlite3_finalize(del);
      break;
    }
    default:
      break;
  }
  benchmark::DoNotOptimize(seen);
  g_rows = seen;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

enum class Side { kVdb, kSqlite };

bool Appends(Op op) {
  return op == Op::kAppend || op == Op::kAppendTxn || op == Op::kAppendSecure;
}

// Collects the per-repetition manual times of the one benchmark in a child.
class TimesReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ms.push_back(r.GetAdjustedRealTime());
    }
  }
  std::vector<double> ms;
};

// The child's work: repetitions of one workload on one side; answers the
// median milliseconds.
double RunSide(const Workload& w, Side side, const fs::path& base, const fs::path& work, int reps) {
  auto run = [&](benchmark::State& state) {
    for (auto _ : state) {
      // Setting up the repetition's database is not timed.
      if (Appends(w.op)) {
        fs::remove_all(work);
        fs::create_directories(work);
      } else if (Destructive(w.op) || !fs::exists(work)) {
        CopyTree(base, work);
      }
      const double seconds =
          side == Side::kVdb ? VdbRun(w, work.string()) : SqlRun(w, work.string());
      state.SetIterationTime(seconds);
    }
  };
  benchmark::ClearRegisteredBenchmarks();
  benchmark::RegisterBenchmark(w.name.c_str(), run)
      ->Iterations(1)
      ->Repetitions(reps)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ms.empty()) Die("no time measured for " + w.name);
  std::sort(reporter.ms.begin(), reporter.ms.end());
  return reporter.ms[reporter.ms.size() / 2];
}

struct SideResult {
  double ms = 0;
  int64_t rows = 0;
  long peak_kib = 0;
};

// Runs one side of a workload in a child process.
SideResult Fork(const Workload& w, Side side, const fs::path& base, const fs::path& work,
                int reps) {
  int fds[2];
  if (pipe(fds) != 0) Die("pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    close(fds[0]);
    const double result[2] = {RunSide(w, side, base, work, reps), static_cast<double>(g_rows)};
    if (write(fds[1], result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  SideResult out;
  double result[2] = {0, 0};
  const ssize_t got = read(fds[0], result, sizeof result);
  out.ms = result[0];
  out.rows = static_cast<int64_t>(result[1]);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    Die(w.name + ": the " + (side == Side::kVdb ? "VellixDB" : "SQLite") + " side failed");
  }
  out.peak_kib = ru.ru_maxrss;
  return out;
}

std::string Kilo(int n) {
  return n % 1000 == 0 ? std::to_string(n / 1000) + "k" : std::to_string(n);
}

// Selections through a cursor, on the tables append_txn built.
void AddSelectWorkloads(std::vector<Workload>& out, const std::vector<int>& sizes) {
  for (int n : sizes) {
    out.push_back({"select_title_prefix", Op::kSelectTitle, n, 0});
    out.push_back({"select_status_priority", Op::kSelectScan, n, 0});
  }
}

// The batch operations SQL DELETE and INSERT ... SELECT run, on the tables
// append_txn built.
void AddBatchWorkloads(std::vector<Workload>& out, const std::vector<int>& sizes) {
  for (int n : sizes) {
    out.push_back({"delete_selected", Op::kDeleteSelected, n, 0});
    out.push_back({"copy_rows_into", Op::kCopyRows, n, 0});
  }
}

// The application's statements as SQL, on the tables append_txn built.
void AddSqlWorkloads(std::vector<Workload>& out, const std::vector<int>& sizes) {
  for (int n : sizes) {
    out.push_back({"sql_day_view", Op::kSqlDayView, n, 0});
    out.push_back({"sql_category_view", Op::kSqlCategoryView, n, 0});
    out.push_back({"sql_reminder_scan", Op::kSqlReminders, n, 0});
    out.push_back({"sql_report_range", Op::kSqlReport, n, 0});
    out.push_back({"sql_distinct_names", Op::kSqlNames, n, 0});
    out.push_back({"sql_join_contacts", Op::kSqlJoin, n, 0});
    out.push_back({"sql_update_where", Op::kSqlUpdate, n, 0});
    out.push_back({"sql_delete_where", Op::kSqlDelete, n, 0});
  }
}

std::vector<Workload> Workloads(bool quick, int only_size) {
  std::vector<Workload> out;
  std::vector<int> sizes = quick ? std::vector<int>{1000} : std::vector<int>{10000, 100000};
  if (only_size > 0) sizes = {only_size};
  const int secure = quick ? 200 : 2000;
  const int lookups = quick ? 10000 : 100000;
  // Appends in one transaction build the table every later workload of its
  // size starts from.
  for (int n : sizes) out.push_back({"append_txn", Op::kAppendTxn, n, n});
  for (int n : sizes) out.push_back({"append_default", Op::kAppend, n, n});
  out.push_back({"append_secure", Op::kAppendSecure, secure, secure});
  for (int n : sizes) {
    out.push_back({"lookup_recordid_" + Kilo(lookups), Op::kLookup, n, lookups});
    out.push_back({"walk_title_prefix", Op::kWalkTitle, n, 0});
    out.push_back({"scan_status_priority", Op::kScan, n, n});
    out.push_back(
        {"update_status_" + Kilo(std::min(10000, n)), Op::kUpdateStatus, n, std::min(10000, n)});
    out.push_back(
        {"update_title_" + Kilo(std::min(1000, n)), Op::kUpdateTitle, n, std::min(1000, n)});
    out.push_back({"delete_random_" + Kilo(n / 10), Op::kDelete, n, n / 10});
    out.push_back({"cold_open", Op::kColdOpen, n, 1});
  }
  AddSelectWorkloads(out, sizes);
  AddBatchWorkloads(out, sizes);
  AddSqlWorkloads(out, sizes);
  // A table far larger than the page cache: the reading workloads (and the
  // appends that build it).
  if (!quick && only_size == 0) {
    const int big = 1000000;
    out.push_back({"append_txn", Op::kAppendTxn, big, big});
    out.push_back({"lookup_recordid_" + Kilo(lookups), Op::kLookup, big, lookups});
    out.push_back({"walk_title_prefix", Op::kWalkTitle, big, 0});
    out.push_back({"scan_status_priority", Op::kScan, big, big});
    out.push_back({"cold_open", Op::kColdOpen, big, 1});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string keep;
  std::string tsv;
  int reps = 0;
  int only_size = 0;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--tsv" && i + 1 < argc) {
      tsv = argv[++i];
    } else if (a == "--records" && i + 1 < argc) {
      only_size = std::atoi(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--quick] [--keep DIR] [--tsv FILE] [--reps N] [--records N] [--only NAME]\n",
          argv[0]);
      return 2;
    }
  }
  if (reps <= 0) reps = quick ? 1 : 3;

  char tmpl[] = "/tmp/vdb-vs-sqlite.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) Die("mkdtemp");
  const fs::path root = tmpl;

  std::FILE* table = nullptr;
  if (!tsv.empty()) {
    table = std::fopen(tsv.c_str(), "w");
    if (table == nullptr) Die("cannot write " + tsv);
    std::fprintf(table,
                 "workload\trecords\tvellixdb_ms\tsqlite_ms\tratio\tvellixdb_peak_kib\tsqlite_peak_"
                 "kib\n");
  }
  std::printf("%-26s %8s %12s %12s %7s %12s %12s\n", "workload", "records", "vellixdb_ms",
              "sqlite_ms", "ratio", "vdb_peak_kib", "sql_peak_kib");
  std::fflush(stdout);
  for (const Workload& w : Workloads(quick, only_size)) {
    // The tables other workloads start from are always built.
    if (!only.empty() && w.name.rfind(only, 0) != 0 && w.op != Op::kAppendTxn) continue;
    // Appends at a table size leave the database the other workloads of
    // that size start from.
    const std::string size = std::to_string(w.records);
    const fs::path vdb_base = root / ("vdb-" + size);
    const fs::path sql_base = root / ("sqlite-" + size);
    const bool builds = w.op == Op::kAppendTxn;
    const fs::path vdb_work = builds ? vdb_base : root / "vdb-work";
    const fs::path sql_work = builds ? sql_base : root / "sqlite-work";
    fs::remove_all(root / "vdb-work");
    fs::remove_all(root / "sqlite-work");
    const SideResult v = Fork(w, Side::kVdb, vdb_base, vdb_work, reps);
    const SideResult s = Fork(w, Side::kSqlite, sql_base, sql_work, reps);
    const double ratio = s.ms > 0 ? v.ms / s.ms : 0;
    if (v.rows != s.rows) {
      std::fprintf(stderr, "%s: VellixDB read %lld rows, SQLite %lld\n", w.name.c_str(),
                   static_cast<long long>(v.rows), static_cast<long long>(s.rows));
    }
    std::printf("%-26s %8d %12.2f %12.2f %7.2f %12ld %12ld\n", w.name.c_str(), w.records, v.ms,
                s.ms, ratio, v.peak_kib, s.peak_kib);
    std::fflush(stdout);
    if (table != nullptr) {
      std::fprintf(table, "%s\t%d\t%.3f\t%.3f\t%.3f\t%ld\t%ld\n", w.name.c_str(), w.records, v.ms,
                   s.ms, ratio, v.peak_kib, s.peak_kib);
      std::fflush(table);
    }
  }
  if (table != nullptr) std::fclose(table);
  if (!keep.empty()) {
    // The largest table built in the run.
    fs::path largest;
    for (const auto& e : fs::directory_iterator(root)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("vdb-", 0) == 0 && name != "vdb-work" &&
          (largest.empty() ||
           std::stoi(name.substr(4)) > std::stoi(largest.filename().string().substr(4))))
        largest = e.path();
    }
    if (!largest.empty()) {
      CopyTree(largest, keep);
      std::printf("VellixDB database kept in %s\n", keep.c_str());
    }
  }
  fs::remove_all(root);
  return 0;
}
