// Deleting every selected record of a browser in one batch (SQL DELETE):
// under one table lock, without a flush per record, with progress and stop,
// and undone by the journal when the table is in a transaction and the user
// stopped it.
//
// The records go from the highest record number down: a delete moves the
// table's last record into the hole, and with the higher selected records
// already gone that record is never one still to be deleted, so the numbers
// still to come never change.
#include <algorithm>
#include <vector>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

constexpr int16_t kErrCancelled = 114;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultIndexOnly = -19;
constexpr int16_t kResultLocked = -31;

}  // namespace

int16_t TVdbBrowser::DeleteSelected(const TVdbProgress& progress) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (r->GetRecordCount() < 0) return kResultIndexOnly;
  if (!r->TryLockTable()) {
    Report(kErrBusy, r->GetTableName());
    return kResultLocked;
  }
  if (r->Owner().InTransaction) r->BeginTransaction();
  Session.ClearStop();
  const int32_t position_before = Position;
  const int32_t total = Selection.Count();
  const int32_t step = std::max(total / 100, 1);
  bool stopped = progress && progress(0, total) == 1;

  TVdbRelationState saved(*r);
  r->ClearRanges();
  r->Marks = &r->OwnMarks;
  r->SetAccess(0, kAccessByNumber);

  const int32_t count = r->GetRecordCount();
  const TVdbIntegerList selected = std::move(Selection);
  Selection.Clear();
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(selected.Count()));
  for (int32_t n : selected) {
    if (n >= 1 && n <= count) order.push_back(n);
  }
  std::sort(order.begin(), order.end(), std::greater<>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<bool> gone(static_cast<size_t>(count) + 1, false);

  // The memo and blob files are the batch's until it ends: each record's
  // values then go without a round through the lock file.
  const bool blobs_held = r->LockMode(kLockKindBlob) == 0;
  int16_t failed = 0;
  int32_t done = 0;
  for (size_t i = 0; i < order.size() && !stopped; ++i) {
    ++done;
    if ((progress && done % step == 0 && progress(done, total) == 1) || Session.StopRequested()) {
      stopped = true;
      break;
    }
    const int32_t n = order[i];
    const int32_t before = r->GetRecordCount();
    if (n > before) continue;
    r->DataFile->set_current_record(n);
    bool no_next = true;
    failed = r->DeleteRecord(false, false, no_next, Handle);
    if (failed != 0) break;
    gone[static_cast<size_t>(n)] = true;
    NotifyRecordMoved(r->GetHandle(), n, before);
  }

  if (blobs_held) r->UnlockMode(kLockKindBlob);
  r->FlushChanges(true);
  TVdbCursorTable::Instance().ForEach([](TVdbCursor& c) { c.Resync(); });
  NotifyChange(Session.Number(), RelationNumber, 0);
  saved.Restore();
  const bool rolled_back = stopped && r->Owner().InTransaction;
  if (rolled_back) r->RollbackTransaction();
  r->EndTransaction();
  r->UnlockTableWrite();
  // What is still selected: every record the batch did not take, or all of
  // them when the journal brought them back.
  for (int32_t n : selected) {
    const bool valid = n >= 1 && n <= count;
    if (rolled_back || (valid && !gone[static_cast<size_t>(n)])) Selection.Append(n);
  }
  if (rolled_back) {
    // The journal put every record back where it was.
    Position = position_before;
    PositionInvalid = false;
    ReadCurrent();
  }
  Session.ClearStop();
  if (failed != 0) return static_cast<int16_t>(-failed);
  if (stopped) {
    Report(kErrCancelled, "");
    return static_cast<int16_t>(-kErrCancelled);
  }
  return 0;
}

}  // namespace vdb
