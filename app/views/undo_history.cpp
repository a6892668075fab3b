/*
 * Keeps each command's undo step as the whole content of the records it touched, before and after,
 * and writes those contents back on undo or redo. An UndoRecording snapshots its record when built
 * and, in Finish, snapshots it again plus any record numbered above the highest RecordId seen at
 * the start; Push keeps the step only if something differs. Undo and Redo run Apply inside one
 * TaskTransaction and move the step between the two stacks only after Apply returns. Every read
 * and write goes through AllRecords, so records the table's filter hides are still found and
 * restored.
 */
#include "app/views/undo_history.h"

#include <algorithm>
#include <utility>

#include "app/store/schema.h"

namespace plenara {

namespace {

// Sees every record of the task table, discarded ones too, while it lives;
// the filter is as it was afterwards.
class AllRecords {
 public:
  // The filter is lifted at once and the old state remembered, so Locate and the First/Next scan
  // also reach records the filter would hide.
  explicit AllRecords(TaskTable& tasks) : tasks_(tasks), was_filtered_(tasks.Filtered()) {
    tasks_.SetFiltered(false);
  }
  // Runs on every exit, thrown exceptions included, so a failed Put or Snapshot still leaves the
  // filter as it was.
  ~AllRecords() {
    try {
      tasks_.SetFiltered(was_filtered_);
    } catch (...) {
      // The caller's own error is the one to report; the next command sets
      // the filter it needs.
    }
  }
  AllRecords(const AllRecords&) = delete;
  AllRecords& operator=(const AllRecords&) = delete;

 private:
  TaskTable& tasks_;
  bool was_filtered_;
};

}  // namespace

std::optional<TaskRecord> UndoHistory::Snapshot(int32_t record_id) {
  TaskTable& t = data_.Tasks();
  AllRecords all(t);
  // An id of 0 or below returns nothing without searching, so a recording made with no selected
  // task snapshots nothing.
  if (record_id <= 0 || !t.Locate(record_id)) return std::nullopt;
  return ReadTaskRecord(t);
}

int32_t UndoHistory::HighestId() {
  TaskTable& t = data_.Tasks();
  AllRecords all(t);
  int32_t highest = 0;
  Field& id = t.FieldAt(kRecordId);
  // Scans every record rather than trusting the order, so the result is the true maximum; with no
  // records the loop never runs and 0 comes back.
  for (t.First(); !t.Eof(); t.Next()) highest = std::max(highest, id.AsInteger());
  return highest;
}

bool UndoHistory::Push(UndoStep step) {
  // A change whose content is equal before and after is dropped; a step left with no changes is
  // not kept, so a command that changed nothing adds no undo entry.
  std::erase_if(step.changes, [](const RecordChange& c) { return c.before == c.after; });
  if (step.changes.empty()) return false;
  undo_.push_back(std::move(step));
  // A new step makes the undone ones unreachable: after undo, undo, then a fresh command, redo has
  // nothing left.
  redo_.clear();
  return true;
}

void UndoHistory::Put(int32_t record_id, const std::optional<TaskRecord>& content) {
  TaskTable& t = data_.Tasks();
  AllRecords all(t);
  const bool found = t.Locate(record_id);
  // No content means the record must not exist: it is deleted if present, and nothing happens if
  // it is already gone.
  if (!content) {
    if (found) t.Delete();
    return;
  }
  // A missing record is inserted under its old id, so a removed task comes back with the same
  // RecordId.
  if (found) {
    t.Edit();
  } else {
    t.InsertWithId(record_id);
  }
  // If writing or posting throws, the pending edit or insert is cancelled before the error goes
  // on.
  try {
    WriteTaskRecord(t, *content);
    t.Post();
  } catch (...) {
    t.Cancel();
    throw;
  }
}

void UndoHistory::Apply(const UndoStep& step, bool before) {
  TaskTransaction transaction(data_);
  if (before) {
    // Undo goes through the changes in reverse, so the changes of one step are undone last-first.
    for (auto c = step.changes.rbegin(); c != step.changes.rend(); ++c) {
      Put(c->record_id, c->before);
    }
  } else {
    for (const RecordChange& c : step.changes) Put(c.record_id, c.after);
  }
  // Commit is reached only when every Put succeeded.
  transaction.Commit();
}

bool UndoHistory::Undo(std::string* what) {
  if (undo_.empty()) return false;
  // Apply runs before the stacks move, so if it throws, the step stays on the undo stack.
  Apply(undo_.back(), true);
  if (what) *what = undo_.back().what;
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  return true;
}

bool UndoHistory::Redo(std::string* what) {
  if (redo_.empty()) return false;
  Apply(redo_.back(), false);
  if (what) *what = redo_.back().what;
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  return true;
}

UndoRecording::UndoRecording(UndoHistory& history, std::string what, int32_t record_id)
    : UndoRecording(history, std::move(what), record_id, false) {}

UndoRecording::UndoRecording(UndoHistory& history, std::string what, int32_t record_id,
                             bool new_records)
    : history_(history), what_(std::move(what)), record_id_(record_id) {
  before_ = history_.Snapshot(record_id_);
  // Without new_records, highest_ stays empty and Finish looks only at record_id_.
  if (new_records) highest_ = history_.HighestId();
}

bool UndoRecording::Finish() {
  return Finish(what_);
}

bool UndoRecording::Finish(std::string what) {
  UndoStep step{std::move(what), {}};
  // The main record is compared even when it vanished: a removed task gives before = content,
  // after = nothing.
  if (record_id_ > 0) step.changes.push_back({record_id_, before_, history_.Snapshot(record_id_)});
  if (highest_) {
    const int32_t highest = history_.HighestId();
    // Example: highest was 40 at the start and is 42 now, so ids 41 and 42 are checked; ids with
    // no record are skipped.
    for (int32_t id = *highest_ + 1; id <= highest; ++id) {
      // The command's own record is already in the step as its first change, so it is not added a
      // second time as new.
      if (id == record_id_) continue;
      if (std::optional<TaskRecord> added = history_.Snapshot(id)) {
        step.changes.push_back({id, std::nullopt, std::move(added)});
      }
    }
  }
  return history_.Push(std::move(step));
}

}  // namespace plenara
