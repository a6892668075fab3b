// The iCalendar identity of tasks and the state of their sync, one record
// per item in the table SyncItems (schema.h).
//
// Every task that was imported, exported or synced has a UID that stays
// with it (a UUID made here, or the UID the item came with), and keeps the
// item as the other side last had it, so that what Plenara cannot hold
// goes back out unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/data_module.h"
#include "app/store/date_time.h"
#include "app/store/task_record.h"

namespace plenara {

struct ItemIdentity;

enum class SyncItemState : int32_t {
  // The task's UID and item only: imported or exported, never on a server.
  kIdentity = 0,
  // In step with the server's item at `href` as of `etag`.
  kSynced = 1,
  // Being sent for the first time: `href` is chosen, the server has not
  // confirmed it yet (it may hold it already).
  kSending = 2,
  // A server item being stored as a task: `task_id` may not exist yet.
  kReceiving = 3,
  // Deleted here and then on the server; kept a while.
  kDeletedHere = 4,
  // Deleted on the server, so discarded here; kept a while.
  kDeletedThere = 5,
  // Deleted on the server; the deletion here waits for the user's word.
  kGoneThere = 6,
  // A server item that could not be stored here; tried again each sync.
  kNotTaken = 7,
  // A completed occurrence of the server's series `series`: part of that
  // item, never an item of its own.
  kHistory = 8,
  // A server item that is no to-do (an event in the same collection).
  kOther = 9,
};

struct SyncItem {
  // The record in SyncItems; 0 until written.
  int32_t id = 0;
  int32_t task_id = 0;
  SyncItemState state = SyncItemState::kIdentity;
  std::string uid;
  std::string href;
  std::string etag;
  std::string series;
  // A calendar holding the item as the other side last had it.
  std::string ics;
  // The task as it was when last in step with `ics` (EncodeTask).
  std::string base;
  TDateTime changed = 0;
  // A hash of the task when last looked at, and since when it looks so.
  int32_t seen = 0;
  TDateTime seen_at = 0;
};

// The records of SyncItems. Opens the sync tables (creating them when the
// database has none). Errors are the data module's.
class SyncItems {
 public:
  explicit SyncItems(DataModule& data);

  std::vector<SyncItem> ReadAll();
  // Inserts the item when its id is 0 (setting it), else changes it.
  void Write(SyncItem& item);
  void Remove(const SyncItem& item);

  DataModule& data() { return data_; }

 private:
  DataModule& data_;
};

// Each task's identity for an export (same order): its UID and kept item,
// and for a sub-task the UID of its group's task. A task without a UID gets
// one, kept from then on (in one transaction on SyncItems).
std::vector<ItemIdentity> ExportIdentities(DataModule& data, const std::vector<TaskRecord>& tasks);

// The task a sub-task's group is named after: the first task among
// `tasks` that is no sub-task and whose name is the group's. Nothing for
// other tasks.
const TaskRecord* GroupTask(const TaskRecord& task, const std::vector<TaskRecord>& tasks);

// A new UID: a UUID without braces.
std::string NewUid();

// The task's fields as one text, and back: exact for every value.
std::string EncodeTask(const TaskRecord& task);
std::optional<TaskRecord> DecodeTask(std::string_view text);

// The fields an item carries (every field but the record's bookkeeping:
// RecordId, Subref, Ref, SortIndex and the reserved ones), the others
// cleared.
TaskRecord ItemFields(TaskRecord task);
bool IsItemField(std::string_view name);

}  // namespace plenara
