// The undo and redo of the task commands for the whole run.
//
// A step keeps, for each task record a command changed, its whole content
// before and after (note, dates and sub-task links included), so that
// undoing writes the earlier content back into the database and redoing the
// later one, whatever the views showed or the day was meanwhile. A record
// removed by a command is put back with its own RecordId.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/data_module.h"
#include "app/store/task_record.h"

namespace plenara {

// One record before and after a change; nothing where it was not there.
struct RecordChange {
  int32_t record_id = 0;
  std::optional<TaskRecord> before, after;
};

struct UndoStep {
  // What the command did, as the window says it: "Task removed".
  std::string what;
  std::vector<RecordChange> changes;
};

class UndoHistory {
 public:
  explicit UndoHistory(DataModule& data) : data_(data) {}

  // The stored content of a record now, discarded or not; nothing when no
  // record has that id.
  std::optional<TaskRecord> Snapshot(int32_t record_id);
  // The highest RecordId in the task table (0 when it is empty).
  int32_t HighestId();

  // Keeps a step done just now; the steps undone before it can no longer be
  // redone. A step whose records did not change is not kept.
  // Answers whether it was kept.
  bool Push(UndoStep step);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // What the next undo or redo would reverse or repeat ("" for none).
  std::string UndoText() const { return undo_.empty() ? "" : undo_.back().what; }
  std::string RedoText() const { return redo_.empty() ? "" : redo_.back().what; }

  // Writes back the content before the latest step, all its records or
  // none, and answers the step's text. DatabaseError when it cannot be
  // written (the step stays to be undone); false when there is nothing to
  // undo.
  bool Undo(std::string* what = nullptr);
  // The same for the step undone last, with the content after it.
  bool Redo(std::string* what = nullptr);

 private:
  // Makes the stored records what `step` says, before or after it.
  void Apply(const UndoStep& step, bool before);
  void Put(int32_t record_id, const std::optional<TaskRecord>& content);

  DataModule& data_;
  std::vector<UndoStep> undo_;
  std::vector<UndoStep> redo_;
};

// Records one command: the record it acts on, as it was before the command,
// and the records it adds. Finish keeps the step once the command is done.
class UndoRecording {
 public:
  UndoRecording(UndoHistory& history, std::string what, int32_t record_id);
  // `new_records`: the command may insert records (a next occurrence).
  UndoRecording(UndoHistory& history, std::string what, int32_t record_id, bool new_records);

  // Compares with the records now and keeps the step when they changed;
  // answers whether it was kept.
  bool Finish();
  // Finish with another text (an edit that discarded the task, say).
  bool Finish(std::string what);
  // The record as it was when the recording began.
  const std::optional<TaskRecord>& before() const { return before_; }

 private:
  UndoHistory& history_;
  std::string what_;
  int32_t record_id_;
  std::optional<TaskRecord> before_;
  std::optional<int32_t> highest_;
};

}  // namespace plenara
