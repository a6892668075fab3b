/*
 * Runs one stress process against the task table. Worker::Run creates the process's log and opens
 * the table with secure flush. It then makes o_.ops random operations: appends of new tokens, and
 * updates, deletes or reads of records this process appended itself, which it tracks in own_.
 * Every change logs its intent, runs under the table write lock through Retry so that locks held
 * by other processes are waited out, and logs its completion only after it succeeds. The first
 * failure stops the run with status 1 and a message on standard error.
 */
#include "tools/stress_worker.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "tools/stress_content.h"
#include "tools/stress_log.h"
#include "tools/todo_table.h"

namespace vdb::stress {

namespace {

// A lock another process holds is worth waiting for this many times (each
// table-lock wait of the engine itself lasts a few seconds).
constexpr int kAttempts = 40;

// These return codes, in either sign, count as a busy lock. Any other code ends the retries at
// once.
bool Busy(int rc) {
  return rc == 103 || rc == -103 || rc == 105 || rc == -105;
}

class Worker {
 public:
  // Pause draws from the same generator as the choice of operations. A retry under contention
  // therefore shifts every later choice, and a seed repeats its sequence only when no retry
  // happens.
  explicit Worker(const WorkerOptions& o) : o_(o), rng_(o.seed) {}

  int Run() {
    const std::string log_path =
        (std::filesystem::path(o_.path) / LogName(o_.run, o_.proc)).string();
    if (const std::string error = log_.Create(log_path); !error.empty()) return Fail(error);
    todo::DatabaseOptions options;
    options.container = !o_.directory;
    options.cache_budget = o_.cache_budget;
    todo::Database db(o_.path, options);
    r_ = db.OpenError() == 0 ? db.Open(todo::kTaskTable, kRightsAccessMask | kRightSecureFlush)
                             : nullptr;
    if (r_ == nullptr) return Fail("cannot open the table: " + db.LastMessage());
    // RecordId order: FindById walks the record-id index.
    r_->SetAccess(0, kAccessByIndex);
    for (int64_t seq = 1; seq <= o_.ops; ++seq) {
      // pick splits the operations: below 35 append, 35 to 59 update, 60 to 79 delete, 80 to 99
      // read. For example, pick 72 deletes a record chosen uniformly from own_. A process that
      // holds no record always appends.
      const uint32_t pick = rng_() % 100;
      bool ok;
      if (own_.empty() || pick < 35) {
        // seq is the loop counter, so every append or update gets a token of its own, never
        // repeated within this run and process.
        ok = Append(Token(o_.run, o_.proc, seq));
      } else {
        auto it = own_.begin();
        std::advance(it, rng_() % own_.size());
        if (pick < 60) {
          ok = Update(it->first, Token(o_.run, o_.proc, seq));
        } else if (pick < 80) {
          ok = Delete(it->first);
        } else {
          ok = Read(it->first, it->second);
        }
      }
      if (!ok) return 1;
    }
    if (const int16_t rc = db.Close(); rc != 0)
      return Fail("closing failed: " + std::to_string(rc));
    return 0;
  }

 private:
  int Fail(const std::string& what) {
    std::fprintf(stderr, "vdbstress %s process %d: %s\n", o_.run.c_str(), o_.proc, what.c_str());
    return 1;
  }
  // Adds the engine's last message, when there is one, to the failing return code.
  bool Failed(const std::string& what, int rc) {
    std::string message = what + " failed with " + std::to_string(rc);
    const std::string engine = r_->Services.LastMessage();
    if (!engine.empty()) message += " (" + engine + ")";
    Fail(message);
    return false;
  }

  // Waits 1 to 20 ms, randomised so that competing processes do not retry in step.
  void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng_() % 20)); }

  // Runs op until it answers something else than a busy lock.
  template <typename Op>
  int Retry(Op op) {
    int rc = op();
    // Makes at most kAttempts calls in all, with a pause between each two. The last return code is
    // answered, busy or not.
    for (int i = 1; i < kAttempts && Busy(rc); ++i) {
      Pause();
      rc = op();
    }
    return rc;
  }

  bool Log(const std::string& line) {
    if (log_.Line(line)) return true;
    Fail("cannot write its log");
    return false;
  }

  bool Append(const std::string& token) {
    // The intent is on disk before the change, so a crash in between leaves an intent with no done
    // line.
    if (!Log("A? " + token)) return false;
    const todo::Task t = TaskFor(token);
    // The record buffer is filled under the table write lock: taking the lock
    // takes in other users' changes, which may re-read the current record
    // into the buffer.
    const int rc = Retry([&]() -> int {
      int rc = r_->LockTableWrite();
      // A negative code means the lock was not taken, so there is nothing to fill or unlock.
      if (rc < 0) return rc;
      rc = todo::Fill(*r_, t);
      if (rc == 0) rc = r_->AppendRecord(true, 0);
      r_->UnlockTableWrite();
      return rc;
    });
    if (rc != 0) return Failed("appending " + token, rc);
    int64_t id = 0;
    // After AppendRecord the buffer holds the appended record, so its RecordId is the id the
    // engine assigned.
    r_->DataFile->GetInt(r_->DataFile->record(), todo::kRecordId, id);
    own_[static_cast<int32_t>(id)] = token;
    return Log("A " + token + " " + std::to_string(id));
  }

  // Takes the table write lock and positions on the record (the record
  // numbers stay put while the lock is held); 0, or the failure with the
  // lock given back.
  int Find(int32_t id) {
    const int16_t rc = r_->LockTableWrite();
    if (rc < 0) return rc;
    const int found = todo::FindById(*r_, id);
    if (found == 1) return 0;
    r_->UnlockTableWrite();
    // A missing record becomes kNotFound so that callers can tell a lost record from an engine
    // error; any other failure passes through unchanged.
    return found == 0 ? kNotFound : found;
  }

  bool Update(int32_t id, const std::string& token) {
    const std::string ids = std::to_string(id);
    if (!Log("U? " + ids + " " + token)) return false;
    const todo::Task t = TaskFor(token);
    const int rc = Retry([&]() -> int {
      if (const int found = Find(id); found != 0) return found;
      TVdbDataFile& f = *r_->DataFile;
      int rc = r_->LockRecord();
      if (rc == 0) {
        // old keeps the record as it was, both for UpdateRecord and as the source of the note
        // reference.
        const std::vector<uint8_t> old(f.record(), f.record() + f.record_size());
        // BuildRecord blanks the buffer and leaves the note reference 0, so the next step restores
        // the reference from old before the memo is written.
        rc = BuildRecord(f, f.record(), t, id);
        // The new note goes where the old one was.
        const int note_at = r_->FieldOffset(todo::kNote);
        std::copy(old.begin() + note_at, old.begin() + note_at + f.field(todo::kNote).storage(),
                  f.record() + note_at);
        if (rc == 0) rc = r_->WriteMemo(todo::kNote, t.note);
        bool key_changed = false;
        // Locks are taken table first, then record, and given back in reverse. A failing step
        // skips the later ones, but the locks are still released.
        if (rc == 0) rc = r_->UpdateRecord(old.data(), key_changed, 0, true, true, false);
        r_->UnlockRecord();
      }
      r_->UnlockTableWrite();
      return rc;
    });
    // Fail answers 1, so comparing it with 0 turns the report into false.
    if (rc == kNotFound) return Fail("RecordId " + ids + " is lost (updating)") == 0;
    if (rc != 0) return Failed("updating RecordId " + ids + " to " + token, rc);
    own_[id] = token;
    return Log("U " + ids + " " + token);
  }

  bool Delete(int32_t id) {
    const std::string ids = std::to_string(id);
    if (!Log("D? " + ids)) return false;
    const int rc = Retry([&]() -> int {
      if (const int found = Find(id); found != 0) return found;
      bool no_next = false;
      const int rc = r_->DeleteRecord(true, true, no_next, 0);
      r_->UnlockTableWrite();
      return rc;
    });
    if (rc == kNotFound) return Fail("RecordId " + ids + " is lost (deleting)") == 0;
    if (rc != 0) return Failed("deleting RecordId " + ids, rc);
    // own_ changes only after the engine has confirmed the delete, so a failed delete never drops
    // a record the process still holds.
    own_.erase(id);
    return Log("D " + ids);
  }

  bool Read(int32_t id, const std::string& token) {
    std::string difference;
    const int rc = Retry([&]() -> int {
      if (const int16_t rc = r_->LockTableRead(); rc < 0) return rc;
      const int found = todo::FindById(*r_, id);
      // The comparison runs inside the read lock while the buffer still holds the found record.
      // difference keeps the result of the last attempt that found the record.
      if (found == 1) difference = CompareRecord(*r_, r_->DataFile->record(), token, id);
      r_->UnlockTableRead();
      return found == 1 ? 0 : found == 0 ? kNotFound : found;
    });
    const std::string ids = std::to_string(id);
    if (rc == kNotFound) return Fail("RecordId " + ids + " is lost (reading)") == 0;
    if (rc != 0) return Failed("reading RecordId " + ids, rc);
    if (!difference.empty()) {
      Fail("RecordId " + ids + " reads back wrong: " + difference);
      return false;
    }
    return true;
  }

  // Lies outside the codes Busy accepts, so a missing record ends the retries at once.
  static constexpr int kNotFound = 1000;
  // A reference to the caller's options, which must outlive the Worker; RunWorker keeps them alive
  // for the whole run.
  const WorkerOptions& o_;
  std::mt19937 rng_;
  StressLog log_;
  TVdbRelation* r_ = nullptr;
  std::map<int32_t, std::string> own_;  // RecordId -> its content's token
};

}  // namespace

int RunWorker(const WorkerOptions& options) {
  return Worker(options).Run();
}

}  // namespace vdb::stress
