// Whole workloads on the task table in a container, run over a disk that
// fails. Every call of every kind (open, create, read, write, size change,
// sync, lock) fails in turn, once or from then on; and the machine loses
// power at every sync, keeping, dropping or tearing what it had not synced.
// Besides the flush modes, two runs with a cache too small for one change,
// so that pages are spilled (and their syncs swept) before a commit.
// Whatever happens, the engine answers with codes, and the database opened
// again afterwards is undamaged and holds a state the workload went through:
// at least every change confirmed durable, and of the others only whole
// changes, in order.
//
// The short form runs a stride of the calls; VDB_FAULT_SWEEP=full runs every
// one of them (scripts/fault-sweep).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/database_check.h"
#include "engine/files/fs/fault_file_system.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "tools/todo_table.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using Fate = TVdbFaultFileSystem::LossFate;

bool FullSweep() {
  const char* v = std::getenv("VDB_FAULT_SWEEP");
  return v != nullptr && std::string(v) == "full";
}

// VDB_FAULT_CASE limits a sweep to the cases whose name contains it, as a
// failure names them ("default read 8/", "secure power off at sync 12/").
bool Chosen(const std::string& name) {
  const char* v = std::getenv("VDB_FAULT_CASE");
  return v == nullptr || name.find(v) != std::string::npos;
}

// The container's lock retries back off with sleeps; with locks failing for
// good, each would cost seconds.
class NoSleepEnv : public TVdbOsEnv {
 public:
  void SleepMs(uint32_t) override { std::this_thread::yield(); }
};

// What reaches the disk is the fault file system's to decide (it records
// what was not synced and loses it at a power loss); real syncs would only
// make every run wait for the machine's disk.
class NoSyncOs : public TnvOSFileSystem {
 public:
  bool FileSync(int32_t) override { return true; }
};

struct Row {
  std::string title;
  int64_t status = 0;
  std::string note;
  bool operator==(const Row&) const = default;
};
using State = std::map<int32_t, Row>;  // by RecordId

std::string Describe(const State& s) {
  std::string out;
  for (const auto& [id, row] : s) {
    out += std::to_string(id) + ":" + row.title + "/" + std::to_string(row.status) + "/" +
           std::to_string(row.note.size()) + " ";
  }
  return out;
}

struct Mode {
  const char* name;
  bool secure;        // every change is flushed to the disk when it is made
  bool transaction;   // all changes in one relation transaction
  int64_t cache = 0;  // bytes the container may cache (0: its own budget)
};
// With a cache of four pages, changes outgrow it within a step: their pages
// are spilled to the file (originals journalled first) before the commit.
constexpr int64_t kSmallCache = 4 * 8192;
const Mode kModes[] = {{"default", false, false},
                       {"secure", true, false},
                       {"transaction", false, true},
                       {"secure transaction", true, true},
                       {"small cache", false, false, kSmallCache},
                       {"small cache transaction", false, true, kSmallCache}};

enum class Act { kAppend, kStatus, kTitle, kNote, kDelete };
struct Step {
  Act act;
  int target;  // a base record's RecordId, or -k: the k-th record this run appended
};
// Appends with notes, changes of an indexed and an unindexed field and of a
// note, deletions in the middle (the last record moves) and of the last one.
const Step kSteps[] = {{Act::kAppend, 0}, {Act::kStatus, 2},  {Act::kTitle, 3},   {Act::kDelete, 4},
                       {Act::kAppend, 0}, {Act::kNote, 5},    {Act::kTitle, -1},  {Act::kDelete, 1},
                       {Act::kAppend, 0}, {Act::kStatus, -2}, {Act::kDelete, -3}, {Act::kNote, -1}};
constexpr int kBaseRecords = 8;

// What one run went through.
struct Seen {
  std::vector<State> states;  // [0] the start; one more per change that succeeded
  size_t confirmed = 0;       // states up to this one are durable
  bool whole = false;         // one transaction: nothing between the first and the last
  // A change that reported failure may still have reached the disk whole
  // (its commit failed, or only the report of it): the state it would have
  // made, with the number of the state it was made on.
  std::vector<std::pair<size_t, State>> uncertain;
  std::string trouble;  // an exception that crossed the engine's interface
};

// Commits what was written so far, as an application's explicit flush does.
bool Commit(todo::Database& db) {
  TnvFileSystem* files = db.services().DatabaseFileSystem();
  const int32_t h = files->FileOpen(todo::kTaskTable, fmOpenRead | fmShareDenyNone);
  if (h < 0) return false;
  const bool ok = files->FileSync(h);
  files->FileClose(h);
  return ok;
}

std::string NoteFor(int32_t id) {
  std::string note = "changed note of task " + std::to_string(id) + ": ";
  while (note.size() < 700) note += "bring the papers and keep the receipt; ";
  return note;
}

int16_t Change(TVdbRelation& r, const Step& step, int32_t id, Row& row) {
  if (todo::FindById(r, id) != 1) return -1;
  TVdbDataFile& f = *r.DataFile;
  const std::vector<uint8_t> old(f.record(), f.record() + f.record_size());
  int16_t rc = 0;
  switch (step.act) {
    case Act::kStatus:
      row.status = (row.status + 1) % 3;
      rc = f.SetInt(f.record(), todo::kStatus, row.status);
      break;
    case Act::kTitle:
      row.title = "Renamed " + std::to_string(id) + " " + row.title.substr(0, 30);
      rc = f.SetString(f.record(), todo::kTitle, row.title);
      break;
    case Act::kNote:
      row.note = NoteFor(id);
      rc = r.WriteMemo(todo::kNote, row.note);
      break;
    case Act::kDelete: {
      bool no_next = false;
      return r.DeleteRecord(true, true, no_next, 0);
    }
    case Act::kAppend:
      return -1;
  }
  if (rc != 0) return rc;
  bool key_changed = false;
  return r.UpdateRecord(old.data(), key_changed, 0, true, true, false);
}

void Changes(const Mode& mode, todo::Database& db, TVdbRelation& r, Seen& seen) {
  r.SetAccess(0, kAccessByIndex);
  const std::vector<todo::Task> tasks = todo::MakeTasks(3, 99);
  std::vector<int32_t> appended;
  if (mode.transaction) {
    seen.whole = true;
    if (r.BeginTransaction() != 0) return;
  }
  for (const Step& step : kSteps) {
    State next = seen.states.back();
    int16_t rc = 0;
    if (step.act == Act::kAppend) {
      const todo::Task& t = tasks[appended.size()];
      rc = todo::Append(r, t);
      // The RecordId it took, also when it reports failure (it may be there).
      int64_t id = 0;
      r.DataFile->GetInt(r.DataFile->record(), todo::kRecordId, id);
      appended.push_back(rc == 0 ? static_cast<int32_t>(id) : 0);
      if (id > 0) next[static_cast<int32_t>(id)] = Row{t.title, t.status, t.note};
    } else {
      int32_t id = step.target;
      if (id < 0) id = static_cast<size_t>(-id) <= appended.size() ? appended[-id - 1] : 0;
      if (next.count(id) == 0) continue;
      rc = Change(r, step, id, next[id]);
      if (step.act == Act::kDelete) next.erase(id);
    }
    if (rc != 0) {
      if (mode.transaction) {
        r.RollbackTransaction();
        r.EndTransaction();
        seen.states.resize(1);
        return;
      }
      seen.uncertain.emplace_back(seen.states.size() - 1, std::move(next));
      continue;
    }
    seen.states.push_back(std::move(next));
    if (mode.transaction) continue;
    if (mode.secure || Commit(db)) seen.confirmed = seen.states.size() - 1;
  }
  if (mode.transaction && r.EndTransaction() == 0 && (mode.secure || Commit(db))) {
    seen.confirmed = seen.states.size() - 1;
  }
}

Seen RunWorkload(const Mode& mode, const std::string& dir, TnvFileSystem* os, const State& start) {
  Seen seen;
  seen.states.push_back(start);
  todo::DatabaseOptions options;
  options.os = os;
  options.cache_budget = mode.cache;
  std::unique_ptr<todo::Database> db;
  try {
    db = std::make_unique<todo::Database>(dir, options);
  } catch (const EInOutError&) {
    // A container that cannot be opened tells its opener so by an exception.
    return seen;
  }
  try {
    const uint16_t rights = kRightsAccessMask | (mode.secure ? kRightSecureFlush : 0);
    TVdbRelation* r = db->OpenError() == 0 ? db->Open(todo::kTaskTable, rights) : nullptr;
    if (r != nullptr) Changes(mode, *db, *r, seen);
    db->Close();
  } catch (const std::exception& e) {
    seen.trouble = e.what();
  }
  return seen;
}

// Opens the database without faults and reads every record, also through
// the record-id index; "" or what went wrong.
std::string ReadState(const std::string& dir, TnvFileSystem* os, State& state) {
  todo::DatabaseOptions options;
  options.os = os;
  todo::Database db(dir, options);
  if (db.OpenError() != 0) return "cannot open: " + db.LastMessage();
  TVdbRelation* r = db.Open(todo::kTaskTable);
  if (r == nullptr) return "cannot open the table: " + db.LastMessage();
  TVdbDataFile& f = *r->DataFile;
  for (int32_t n = 1; n <= r->GetRecordCount(); ++n) {
    f.set_current_record(n);
    if (r->ReadCurrent() != 0) return "cannot read record " + std::to_string(n);
    int64_t id = 0;
    Row row;
    f.GetInt(f.record(), todo::kRecordId, id);
    f.GetString(f.record(), todo::kTitle, row.title);
    f.GetInt(f.record(), todo::kStatus, row.status);
    if (r->ReadMemo(todo::kNote, row.note) != 0) return "cannot read the note of " + row.title;
    if (!state.emplace(static_cast<int32_t>(id), row).second)
      return "RecordId " + std::to_string(id) + " twice";
  }
  r->SetAccess(0, kAccessByIndex);
  for (const auto& [id, row] : state) {
    if (todo::FindById(*r, id) != 1) return "RecordId " + std::to_string(id) + " not in its index";
  }
  return db.Close() == 0 ? "" : "close: " + db.LastMessage();
}

// "" when the database in dir is whole and holds a state seen allows.
std::string Verify(const std::string& dir, TnvFileSystem* os, const Seen& seen) {
  if (!seen.trouble.empty()) return "exception: " + seen.trouble;
  State actual;
  std::string why = ReadState(dir, os, actual);
  if (!why.empty()) return why;
  TVdbCheckReport report;
  CheckDatabase(dir + "/" + todo::kContainerName, report);
  if (!report.clean()) {
    std::string lines;
    for (const std::string& line : report.Lines()) lines += "\n  " + line;
    return "integrity check:" + lines;
  }
  const size_t last = seen.states.size() - 1;
  for (size_t p = seen.confirmed; p <= last; ++p) {
    if (seen.whole && p != 0 && p != last) continue;
    if (seen.states[p] == actual) return "";
  }
  for (const auto& [on, state] : seen.uncertain) {
    if (on >= seen.confirmed && !seen.whole && state == actual) return "";
  }
  std::string out = "found " + Describe(actual) + "\nconfirmed " +
                    Describe(seen.states[seen.confirmed]) + "\nlast " +
                    Describe(seen.states[last]) + " (" + std::to_string(seen.confirmed) + " of " +
                    std::to_string(last) + " changes confirmed)";
  return out;
}

const char* OpName(FsOp op) {
  static const char* const kNames[] = {"open", "create", "read",   "write", "size",
                                       "sync", "lock",   "delete", "rename"};
  return kNames[static_cast<int>(op)];
}

// The N to sweep over 1..count: all of them, or a few spread over the range.
std::vector<uint64_t> Sweep(uint64_t count, uint64_t points) {
  std::vector<uint64_t> ns;
  if (FullSweep() || count <= points) {
    for (uint64_t n = 1; n <= count; ++n) ns.push_back(n);
    return ns;
  }
  for (uint64_t i = 0; i < points; ++i) ns.push_back(1 + i * (count - 1) / (points - 1));
  return ns;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    old_env_ = SetVdbEnv(&env_);
    const std::string made = dir_ / "base";
    fs::create_directory(made);
    {
      todo::Database db(made);
      ASSERT_EQ(db.OpenError(), 0) << db.LastMessage();
      ASSERT_EQ(db.CreateTables(), 0) << db.LastMessage();
      TVdbRelation* r = db.Open(todo::kTaskTable);
      ASSERT_NE(r, nullptr) << db.LastMessage();
      for (const todo::Task& t : todo::MakeTasks(kBaseRecords, 7)) {
        int32_t id = 0;
        ASSERT_EQ(todo::Append(*r, t, &id), 0) << db.LastMessage();
        base_[id] = Row{t.title, t.status, t.note};
      }
      ASSERT_EQ(db.Close(), 0);
    }
    ASSERT_EQ(base_.size(), static_cast<size_t>(kBaseRecords));
    ASSERT_EQ(base_.begin()->first, 1);
    image_ = dir_ / "image.vdbd";
    fs::copy_file(made + "/" + todo::kContainerName, image_);
    State read;
    ASSERT_EQ(ReadState(made, &os_, read), "");
    ASSERT_EQ(read, base_);
  }
  void TearDown() override { SetVdbEnv(old_env_); }

  // A fresh directory holding the base database.
  std::string Fresh() {
    const std::string run = dir_ / "run";
    fs::remove_all(run);
    fs::create_directory(run);
    fs::copy_file(image_, run + "/" + todo::kContainerName);
    return run;
  }

  void Report(const std::string& what, const std::string& why) {
    if (why.empty()) return;
    ++failures_;
    if (failures_ <= 25) ADD_FAILURE() << what << ": " << why;
  }

  // The calls of every kind, and whether the clean run is itself right.
  std::array<uint64_t, kFsOpCount> CleanCounts(const Mode& mode) {
    const std::string dir = Fresh();
    TVdbFaultFileSystem fault(&os_);
    const Seen seen = RunWorkload(mode, dir, &fault, base_);
    std::array<uint64_t, kFsOpCount> calls{};
    std::string line = std::string("[ sweep ] ") + mode.name + ":";
    for (int k = 0; k < kFsOpCount; ++k) {
      calls[k] = fault.Calls(static_cast<FsOp>(k));
      line += std::string(" ") + OpName(static_cast<FsOp>(k)) + " " + std::to_string(calls[k]);
    }
    std::printf("%s\n", line.c_str());
    Report(std::string(mode.name) + " clean", Verify(dir, &os_, seen));
    EXPECT_EQ(seen.confirmed, seen.states.size() - 1) << mode.name;
    EXPECT_EQ(seen.states.size(), std::size(kSteps) + 1) << mode.name;
    // A small cache spills: it syncs more often than the same mode with
    // the usual cache (swept before it).
    const uint64_t syncs = calls[static_cast<int>(FsOp::kSync)];
    syncs_[mode.name] = syncs;
    if (mode.cache != 0) {
      const std::string usual = mode.transaction ? "transaction" : "default";
      EXPECT_GT(syncs, syncs_[usual]) << mode.name << " did not spill";
    }
    return calls;
  }

  NoSleepEnv env_;
  TVdbOsEnv* old_env_ = nullptr;
  TestDir dir_;
  std::string image_;
  State base_;
  NoSyncOs os_;
  std::map<std::string, uint64_t> syncs_;
  int failures_ = 0;
  int runs_ = 0;
};

TEST_F(FaultSweep, EveryFailingCallEndsInACodeAndLeavesAWholeDatabase) {
  const FsOp kinds[] = {FsOp::kOpen,    FsOp::kCreate, FsOp::kRead, FsOp::kWrite,
                        FsOp::kSetSize, FsOp::kSync,   FsOp::kLock};
  for (const Mode& mode : kModes) {
    const std::array<uint64_t, kFsOpCount> calls = CleanCounts(mode);
    for (FsOp op : kinds) {
      const uint64_t count = calls[static_cast<int>(op)];
      for (uint64_t n : Sweep(count, 3)) {
        for (bool persistent : {false, true}) {
          const std::string what = std::string(mode.name) + " " + OpName(op) + " " +
                                   std::to_string(n) + "/" + std::to_string(count) +
                                   (persistent ? " from then on" : " once");
          if (!Chosen(what)) continue;
          const std::string dir = Fresh();
          TVdbFaultFileSystem fault(&os_);
          fault.FailAt(op, n, persistent);
          const Seen seen = RunWorkload(mode, dir, &fault, base_);
          ++runs_;
          Report(what, Verify(dir, &os_, seen));
        }
      }
    }
  }
  std::printf("[ sweep ] %d runs, %d wrong\n", runs_, failures_);
  EXPECT_EQ(failures_, 0);
}

TEST_F(FaultSweep, PowerLossAtAnySyncKeepsEveryConfirmedChangeAndNoHalfOne) {
  struct Loss {
    const char* name;
    bool seeded;
    Fate fate;
    uint64_t seed;
  };
  const Loss all[] = {{"keep", false, Fate::kKeep, 0},  {"drop", false, Fate::kDrop, 0},
                      {"tear", false, Fate::kTear, 0},  {"seed 1", true, Fate::kKeep, 1},
                      {"seed 2", true, Fate::kKeep, 2}, {"seed 3", true, Fate::kKeep, 3}};
  const Loss quick[] = {{"drop", false, Fate::kDrop, 0}, {"seed 1", true, Fate::kKeep, 1}};
  const std::vector<Loss> losses = FullSweep()
                                       ? std::vector<Loss>(std::begin(all), std::end(all))
                                       : std::vector<Loss>(std::begin(quick), std::end(quick));
  for (const Mode& mode : kModes) {
    const uint64_t syncs = CleanCounts(mode)[static_cast<int>(FsOp::kSync)];
    for (uint64_t n : Sweep(syncs, 4)) {
      for (const Loss& loss : losses) {
        const std::string what = std::string(mode.name) + " power off at sync " +
                                 std::to_string(n) + "/" + std::to_string(syncs) + " " + loss.name;
        if (!Chosen(what)) continue;
        const std::string dir = Fresh();
        TVdbFaultFileSystem fault(&os_);
        fault.StartRecording();
        fault.PowerOffAtSync(n);
        const Seen seen = RunWorkload(mode, dir, &fault, base_);
        if (loss.seeded) {
          fault.SimulatePowerLoss(loss.seed);
        } else {
          fault.SimulatePowerLoss(loss.fate);
        }
        ++runs_;
        Report(what, Verify(dir, &os_, seen));
      }
    }
  }
  std::printf("[ sweep ] %d runs, %d wrong\n", runs_, failures_);
  EXPECT_EQ(failures_, 0);
}

}  // namespace
}  // namespace vdb
