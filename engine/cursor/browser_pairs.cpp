// The pairs of an n:m relation table: a record of such a table holds two
// Link values, the AutoInc value of a record on each side. A browser on the
// relation table adds, removes and replaces pairs through its own record
// lifecycle (insert, edit, delete), so locks, indexes and the other cursors
// follow as for any other change.
//
// Invariant: the browser stands on the pair it changed (an added or
// replaced one), or follows a removed one as after any delete.
#include <vector>

#include "engine/cursor/browser.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

constexpr int16_t kErrNoRecord = 19;
constexpr int16_t kResultNoRecord = -11;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultWrongContext = -19;

int32_t LinkValue(const TVdbRelation& r, const uint8_t* record, int field) {
  int32_t value = 0;
  bool is_null = false;
  if (!r.GetField(record, field, kValueInt32, is_null, sizeof value, &value) || is_null) return 0;
  return value;
}

}  // namespace

int32_t TVdbBrowser::FindRelationPair(int32_t master, int32_t detail) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  const int16_t locked = r->LockTableRead();
  if (locked != 0) {
    Report(static_cast<int16_t>(-locked), r->GetTableName());
    return locked;
  }
  std::vector<uint8_t> record(static_cast<size_t>(r->DataFile->record_size()), 0);
  int32_t found = 0;
  const int32_t count = r->GetRecordCount();
  for (int32_t n = 1; n <= count && found == 0; ++n) {
    if (r->ReadRecord(n, record.data(), nullptr, 0, kAccessByNumber) != 0) continue;
    if (LinkValue(*r, record.data(), 1) == master && LinkValue(*r, record.data(), 2) == detail) {
      found = n;
    }
  }
  r->UnlockTableRead();
  return found;
}

int16_t TVdbBrowser::ChangeRelationPair(int32_t master, int32_t old_detail, int32_t new_detail) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // Only a relation table holds pairs, and a record the caller is changing
  // through this browser would be overwritten.
  if (!r->IsRelationTable || r->GetFieldCount() < 2 || r->GetFieldDescriptor(1).type != kFtLink ||
      r->GetFieldDescriptor(2).type != kFtLink || EditLevel != 0 || InsertLevel != 0) {
    return kResultWrongContext;
  }
  if (old_detail == new_detail || (old_detail <= 0 && new_detail <= 0)) return 0;

  if (old_detail <= 0) {
    int16_t code = BeginAppend();
    if (code < 0) return code;
    r->SetField(Record.data(), 1, &master, false, kValueInt32);
    r->SetField(Record.data(), 2, &new_detail, false, kValueInt32);
    code = PostAppend();
    if (code < 0) CancelAppend();
    return code;
  }

  const int32_t n = FindRelationPair(master, old_detail);
  if (n < 0) return static_cast<int16_t>(n);
  if (n == 0) {
    Report(kErrNoRecord, r->GetTableName());
    return kResultNoRecord;
  }
  const int32_t before = Position;
  Position = n;
  if (ReadCurrent() < 0) {
    Position = before;
    ReadCurrent();
    return kResultNoRecord;
  }
  PositionInvalid = false;
  if (new_detail <= 0) {
    const int16_t code = DeleteCurrent();
    return code == 1 ? int16_t{0} : code;
  }
  int16_t code = Edit();
  if (code < 0) return code;
  // Another user may have changed the record between the search and the
  // lock: the pair must still be there.
  if (LinkValue(*r, Record.data(), 1) != master || LinkValue(*r, Record.data(), 2) != old_detail) {
    CancelEdit();
    Report(kErrNoRecord, r->GetTableName());
    return kResultNoRecord;
  }
  r->SetField(Record.data(), 2, &new_detail, false, kValueInt32);
  code = PostEdit();
  if (code < 0 && EditLevel != 0) CancelEdit();
  return code;
}

}  // namespace vdb
