// How a browser changes its table: begin an insert (blank, copied, linked
// to a master, from a key), post or cancel it, edit, post or cancel the
// edit, and delete; the inserts queued while another user holds the table;
// the memo and blob values written only when their record is posted; and
// the lists that follow a posted record.
//
// Invariants:
// - InsertLevel counts the pending inserts and EditLevel the pending edits;
//   each pending edit holds one level of the record lock (RecordLocked);
// - a failed post leaves the record, its pending values and (for an edit)
//   OldRecord as they were, and nothing of it in the files: a memo or blob
//   value written for a post that then failed is freed again, and a value a
//   post replaced is freed only once the record no longer refers to it;
// - copies_ are memo and blob values only the pending insert refers to.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

constexpr int16_t kErrWrite = 3;
constexpr int16_t kErrUnique = 30;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kErrEditedElsewhere = 105;
constexpr int16_t kResultNoRecordInvalid = -5;
constexpr int16_t kResultNoRecord = -11;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultDeleteWrite = -20;
constexpr int16_t kResultWriteFailed = -25;
constexpr int16_t kResultUnique = -26;
constexpr int16_t kResultLocked = -31;
constexpr int16_t kResultCannotPost = -38;
constexpr int16_t kResultNotEditing = -57;
constexpr int16_t kResultReadError = -201;

bool IsMemo(uint8_t type) {
  return type == kFtMemo;
}
bool IsBlockValue(uint8_t type) {
  return type == kFtMemo || type == kFtBlob || type == kFtWideMemo;
}

// Frees a memo or blob value no record refers to.
void FreeValue(TVdbRelation& r, int field, int32_t reference) {
  if (reference == 0) return;
  const int offset = r.FieldOffset(field);
  if (offset < 0) return;
  std::vector<uint8_t> holder(static_cast<size_t>(r.DataFile->record_size()), 0);
  le::PutI32(holder.data() + offset, reference);
  // Writing the empty value over it frees its blocks.
  if (IsMemo(r.GetFieldDescriptor(field).type)) {
    r.WriteMemo(field, "", holder.data());
  } else {
    r.WriteBlob(field, "", holder.data());
  }
}

int32_t ReferenceOf(TVdbRelation& r, const uint8_t* record, int field) {
  const int offset = r.FieldOffset(field);
  return offset < 0 ? 0 : le::GetI32(record + offset);
}

// A value written for a post: the field's bytes before, and the new value's
// reference.
struct Written {
  int field = 0;
  std::vector<uint8_t> before;
  int32_t after = 0;
};

// A failed post: the values written for it go, the record refers to what it
// referred to before.
void UndoValues(TVdbRelation& r, std::vector<Written>& written) {
  uint8_t* record = r.DataFile->record();
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    FreeValue(r, it->field, it->after);
    std::memcpy(record + r.FieldOffset(it->field), it->before.data(), it->before.size());
  }
  written.clear();
}

// Writes the pending values into the relation's record buffer, each as a
// new value (the one it replaces stays until the post has succeeded): 0 or
// the first negative result, with what was written so far undone.
int16_t WriteValues(TVdbBrowser& b, TVdbRelation& r, const TPendingBlobDynArray& pending,
                    std::vector<Written>& written) {
  uint8_t* record = r.DataFile->record();
  for (const TPendingBlob& p : pending) {
    const TVdbColumn* c = b.Column(p.Column);
    if (c == nullptr || c->Kind != kColumnTable || c->ColumnRelation != b.RelationNumber) continue;
    const int field = c->ColumnField;
    const uint8_t type = r.GetFieldDescriptor(field).type;
    const int offset = r.FieldOffset(field);
    if (!IsBlockValue(type) || offset < 0) continue;
    Written w;
    w.field = field;
    const int size = r.GetFieldDescriptor(field).storage();
    w.before.assign(record + offset, record + offset + size);
    le::PutI32(record + offset, 0);
    const int16_t result =
        IsMemo(type) ? r.WriteMemo(field, p.Value, record) : r.WriteBlob(field, p.Value, record);
    if (result < 0) {
      std::memcpy(record + offset, w.before.data(), w.before.size());
      UndoValues(r, written);
      return result;
    }
    w.after = le::GetI32(record + offset);
    written.push_back(std::move(w));
  }
  return 0;
}

// A successful post: the values the record referred to before and owned
// alone go (an edited record's stored values, an inserted copy's copies).
void DropReplaced(TVdbRelation& r, const std::vector<Written>& written, const uint8_t* stored,
                  std::vector<TOwnedValue>* copies) {
  for (const Written& w : written) {
    const int32_t before = le::GetI32(w.before.data());
    if (before == 0 || before == w.after) continue;
    bool owned = stored != nullptr && ReferenceOf(r, stored, w.field) == before;
    if (copies != nullptr) {
      for (auto it = copies->begin(); it != copies->end(); ++it) {
        if (it->Field == w.field && it->Reference == before) {
          owned = true;
          copies->erase(it);
          break;
        }
      }
    }
    if (owned) FreeValue(r, w.field, before);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

bool TVdbBrowser::EditedElsewhere() const {
  TVdbRelation* own = Relation();
  if (own == nullptr || Position == 0) return false;
  bool edited = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (&c == this || !c.IsBrowser() || c.EditLevel == 0) return;
    auto& other = static_cast<TVdbBrowser&>(c);
    TVdbRelation* r = other.Relation();
    if (r != nullptr && &r->Owner() == &own->Owner() && other.Position == Position) edited = true;
  });
  if (edited) Report(kErrEditedElsewhere, own->GetTableName());
  return edited;
}

void TVdbBrowser::DropWriteTransfer() {
  // A value still being written belongs to the record that was cancelled.
  if (TransferColumn == 0 || TransferWriting == 0) return;
  TransferColumn = 0;
  TransferWriting = 0;
  TransferBuffer.clear();
  TransferPosition = 0;
}

void TVdbBrowser::WithdrawWaiting() {
  if (!WaitingRegistered) return;
  TVdbRelation* r = Relation();
  if (r != nullptr) r->ReleaseKeptLock();
  WaitingRegistered = false;
}

void TVdbBrowser::FreeCopies(const std::vector<uint8_t>& record, std::vector<TOwnedValue>& copies) {
  TVdbRelation* r = Relation();
  if (r != nullptr && record.size() == static_cast<size_t>(r->DataFile->record_size())) {
    for (const TOwnedValue& v : copies) {
      if (ReferenceOf(*r, record.data(), v.Field) == v.Reference)
        FreeValue(*r, v.Field, v.Reference);
    }
  }
  copies.clear();
}

// ---------------------------------------------------------------------------
// Beginning an insert
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::BeginAppend() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  SavedPosition = Position;
  SwapIn(false);
  r->DataFile->BlankRecord(r->DataFile->record());
  r->DataFile->set_current_record(0);
  r->AssignAutoInc();
  r->ComputeFields(nullptr, false);
  SwapOut();
  ++InsertLevel;
  return 0;
}

int16_t TVdbBrowser::BeginCopy() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (Position == 0) return kResultNoRecord;
  SwapIn(false);
  r->DataFile->set_current_record(0);
  SavedPosition = Position;
  r->AssignAutoInc();
  // The copy gets values of its own: a record never shares a memo or blob
  // value with another.
  std::vector<TOwnedValue> copies;
  uint8_t* record = r->DataFile->record();
  for (int f = 1; f <= r->GetFieldCount(); ++f) {
    const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
    const int offset = r->FieldOffset(f);
    if (!IsBlockValue(d.type) || offset < 0) continue;
    const int32_t source = le::GetI32(record + offset);
    if (source == 0) continue;
    std::string value;
    const int16_t read =
        IsMemo(d.type) ? r->ReadMemo(f, value, record) : r->ReadBlob(f, value, record);
    le::PutI32(record + offset, 0);
    if (d.nullable()) record[offset + d.storage() - 1] = 0;
    if (read < 0) continue;
    const int16_t wrote =
        IsMemo(d.type) ? r->WriteMemo(f, value, record) : r->WriteBlob(f, value, record);
    if (wrote == 0 && le::GetI32(record + offset) != 0) {
      copies.push_back(TOwnedValue{f, le::GetI32(record + offset)});
    }
  }
  r->ComputeFields(nullptr, false);
  SwapOut();
  copies_ = std::move(copies);
  ++InsertLevel;
  return 0;
}

int16_t TVdbBrowser::BeginDetailAppend(TVdbBrowser& master) {
  TVdbRelation* r = Relation();
  TVdbRelation* mr = master.Relation();
  if (r == nullptr || mr == nullptr) return kResultBadRelation;
  SavedPosition = Position;
  Position = 0;
  // The link between the two as the master sees it, with this cursor's
  // join for the time of the call.
  const size_t joins = Session.JoinCount();
  const uint8_t saved_current = Session.CurrentRelation();
  if (!JoinText.empty()) Session.AddJoin(JoinText, false);
  Session.SetCurrentRelation(master.RelationNumber);
  Session.ComputeLinkTree();
  std::fill(Record.begin(), Record.end(), 0);
  r->DataFile->BlankRecord(Record.data());
  if (r->LinkIndex < kIndexSlots && r->EnsureIndexOpen(r->LinkIndex) == 0 &&
      r->MasterRelation == mr->GetHandle()) {
    std::fill(Record.begin(), Record.end(), 0);
    const TVdbIndexDescription& link = r->Indexes[r->LinkIndex]->File->description();
    for (int i = 0; i < kLinkSpecSegments; ++i) {
      const int16_t master_field = r->LinkSpec[static_cast<size_t>(i)].field;
      if (master_field == 0 || master_field == -1) break;
      const int mf = SegmentNumber(master_field);
      const int df = SegmentNumber(link.segments[static_cast<size_t>(i)].field);
      if (mf < 1 || mf > mr->GetFieldCount() || df < 1 || df > r->GetFieldCount()) continue;
      // Same types copy their stored form; others go through their text.
      const bool same = mr->GetFieldDescriptor(mf).type == r->GetFieldDescriptor(df).type;
      std::vector<uint8_t> value(1024, 0);
      bool is_null = false;
      const int kind = same ? kValueNative : kValueShortText;
      if (mr->GetField(master.Record.data(), mf, kind, is_null, static_cast<int32_t>(value.size()),
                       value.data())) {
        r->SetField(Record.data(), df, value.data(), is_null, kind);
      }
    }
  }
  Session.ClearJoins(joins);
  if (Session.CurrentRelation() == saved_current) {
    Session.ComputeLinkTree();
  } else {
    Session.SetCurrentRelation(saved_current);
  }
  SwapIn(false);
  r->DataFile->set_current_record(0);
  r->AssignAutoInc();
  r->ComputeFields(nullptr, false);
  SwapOut();
  ++InsertLevel;
  return 0;
}

int16_t TVdbBrowser::BeginKeyedInsert(const std::string& key_text) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  SavedPosition = Position;
  SwapIn(false);
  r->DataFile->BlankRecord(r->DataFile->record());
  const int slot = r->IsRelationTable ? 2 : 1;
  std::array<uint8_t, kKeyBufferSize> key{};
  if (r->EnsureIndexOpen(slot) == 0 &&
      r->BuildKeyFromText(slot, key_text, key.data(), static_cast<char>(Services().ListSeparator()),
                          0) == 0) {
    r->RecordFromKey(key.data(), r->DataFile->record());
  }
  r->DataFile->set_current_record(0);
  r->AssignAutoInc();
  r->ComputeFields(nullptr, false);
  SwapOut();
  ++InsertLevel;
  return 0;
}

// ---------------------------------------------------------------------------
// Posting and cancelling an insert
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::PostAppend() {
  if (InsertLevel == 0) return kResultNotEditing;
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  OldRecord = Record;
  const int16_t locked = r->LockTableWrite();
  if (locked == -kErrBusy) {
    // Another user holds the table: the insert waits in the queue and is
    // written with the next post that gets the lock, or at the close.
    DeferredInserts.push_back(TBufferRec{Record, std::move(PendingBlobs), std::move(copies_)});
    PendingBlobs.clear();
    copies_.clear();
    --InsertLevel;
    return 0;
  }
  if (locked < 0) return locked;
  WithdrawWaiting();
  FlushDeferredInserts();
  SwapIn(false);
  std::vector<Written> written;
  int16_t code = WriteValues(*this, *r, PendingBlobs, written) < 0 ? kErrWrite : int16_t{0};
  if (code == 0) code = r->AppendRecord(true, Handle);
  if (code == 0) {
    DropReplaced(*r, written, nullptr, &copies_);
  } else {
    UndoValues(*r, written);
  }
  SwapOut();
  r->UnlockTableWrite();
  if (code != 0) return code == kErrUnique ? kResultUnique : kResultWriteFailed;
  PendingBlobs.clear();
  copies_.clear();
  --InsertLevel;
  ApplyConditionsToRecord(true);
  return 0;
}

int16_t TVdbBrowser::CancelAppend() {
  if (InsertLevel == 0) return kResultNotEditing;
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  --InsertLevel;
  WithdrawWaiting();
  DropWriteTransfer();
  PendingBlobs.clear();
  FreeCopies(Record, copies_);
  SwapIn(false);
  // The AutoInc value goes back when no later insert has taken one.
  if (r->DataFile->has_autoinc() && r->LockTableWrite() == 0) {
    r->ReleaseAutoInc();
    r->UnlockTableWrite();
  }
  const int32_t back = std::clamp(SavedPosition, 0, std::max(r->GetRecordCount(), 0));
  r->DataFile->set_current_record(back);
  if (r->ReadCurrent() < 0) {
    r->DataFile->set_current_record(0);
    std::memset(r->DataFile->record(), 0, static_cast<size_t>(r->DataFile->record_size()));
  }
  SwapOut();
  return 0;
}

// ---------------------------------------------------------------------------
// Deferred inserts
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::FlushDeferredInserts() {
  if (DeferredInserts.empty()) return 0;
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (r->LockTableWrite() != 0) {
    Report(kErrBusy, r->GetTableName());
    return static_cast<int16_t>(-kErrBusy);
  }
  TVdbRelationState saved(*r);
  int16_t result = 0;
  while (!DeferredInserts.empty()) {
    TBufferRec entry = std::move(DeferredInserts.front());
    DeferredInserts.pop_front();
    if (entry.Record.size() != static_cast<size_t>(r->DataFile->record_size())) continue;
    std::memcpy(r->DataFile->record(), entry.Record.data(), entry.Record.size());
    std::vector<Written> written;
    int16_t code = WriteValues(*this, *r, entry.Blobs, written) < 0 ? kErrWrite : int16_t{0};
    if (code == 0) code = r->AppendRecord(true, Handle);
    if (code == 0) {
      DropReplaced(*r, written, nullptr, &entry.Copies);
      continue;
    }
    // The insert is lost (its error stays recorded); the later ones wait.
    UndoValues(*r, written);
    FreeCopies(entry.Record, entry.Copies);
    result = static_cast<int16_t>(-code);
    break;
  }
  NotifyChange(Session.Number(), RelationNumber, 0);
  saved.Restore();
  r->UnlockTableWrite();
  return result;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::Edit() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (EditedElsewhere()) return kResultLocked;
  r->DataFile->set_current_record(Position);
  const int16_t locked = r->LockRecord();
  if (locked < 0) {
    Report(static_cast<int16_t>(-locked), r->DataFile->file_name());
    return kResultLocked;
  }
  if (ReadCurrent() < 0) {
    r->UnlockRecord();
    return kResultReadError;
  }
  RecordLocked = true;
  OldRecord = Record;
  ++EditLevel;
  return 0;
}

int16_t TVdbBrowser::PostEdit() {
  if (EditLevel == 0) return kResultNotEditing;
  TVdbRelation* r = Relation();
  if (r == nullptr || Position == 0 || (r->Rights & kRightWrite) == 0) {
    // Nothing can take the edit: it is dropped.
    if (r != nullptr) r->UnlockRecord();
    --EditLevel;
    RecordLocked = EditLevel > 0;
    PendingBlobs.clear();
    if (OldRecord.size() == Record.size()) Record = OldRecord;
    return kResultCannotPost;
  }
  if (r->LockTableWrite() != 0) {
    Report(kErrBusy, r->GetTableName());
    // The writer that leaves the table sees that this user waits.
    if (!WaitingRegistered && r->KeepTableLocked() == 0) WaitingRegistered = true;
    return kResultLocked;
  }
  WithdrawWaiting();
  SwapIn(false);
  std::vector<Written> written;
  int16_t code = WriteValues(*this, *r, PendingBlobs, written) < 0 ? kErrWrite : int16_t{0};
  bool key_changed = false;
  if (code == 0) code = r->UpdateRecord(OldRecord.data(), key_changed, Handle, false, true, true);
  if (code == 0) {
    DropReplaced(*r, written, OldRecord.data(), nullptr);
  } else {
    UndoValues(*r, written);
  }
  SwapOut();
  if (code == 0) {
    r->UnlockRecord();
    PendingBlobs.clear();
    --EditLevel;
    RecordLocked = EditLevel > 0;
    OldRecord = Record;
  }
  r->UnlockTableWrite();
  if (code != 0) return kResultWriteFailed;
  ApplyConditionsToRecord(false);
  return 0;
}

int16_t TVdbBrowser::CancelEdit() {
  if (EditLevel == 0) return 0;
  TVdbRelation* r = Relation();
  if (r != nullptr) r->UnlockRecord();
  WithdrawWaiting();
  DropWriteTransfer();
  PendingBlobs.clear();
  if (OldRecord.size() == Record.size()) Record = OldRecord;
  --EditLevel;
  RecordLocked = EditLevel > 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Deleting
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::DeleteCurrent() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (EditedElsewhere()) return kResultLocked;
  if (Position == 0) return kResultNoRecordInvalid;
  if (r->LockTableWrite() != 0) {
    Report(kErrBusy, r->GetTableName());
    return kResultLocked;
  }
  const int32_t deleted = Position;
  const int32_t count = r->GetRecordCount();
  const std::array<uint8_t, kCursorKeySize> key = KeyBuffer;
  const bool mark_follows = AccessMode == kAccessByMarks && Marks.Neighbour(deleted, true) != 0;
  SwapIn(false);  // lends Marks to the relation
  bool no_next = true;
  const int16_t code = r->DeleteRecord(true, false, no_next, Handle);
  SwapOut();
  r->UnlockTableWrite();
  if (code != 0) return code == kErrWrite ? kResultDeleteWrite : kResultNoRecordInvalid;
  // This browser follows the delete as every other cursor of the process
  // does: from the deleted record to the one after it in its order (in
  // marks order the next mark, else the one before).
  Position = deleted;
  KeyBuffer = key;
  NotifyRecordMoved(r->GetHandle(), deleted, count);
  PositionInvalid = false;
  if (AccessMode == kAccessByMarks) no_next = !mark_follows;
  return no_next ? int16_t{1} : int16_t{0};
}

// ---------------------------------------------------------------------------
// Lists after a post
// ---------------------------------------------------------------------------

void TVdbBrowser::ApplyConditionsToRecord(bool after_insert) {
  TVdbRelation* r = Relation();
  if (r == nullptr || Position == 0) return;
  const int32_t n = Position;
  const std::vector<uint8_t> record = Record;
  TVdbServices& services = Services();
  auto satisfies = [&](const std::string& code, int16_t options) {
    const uint8_t saved_mode = services.CompareMode();
    services.SetCompareMode(static_cast<uint8_t>(((options & kSelectNoCase) != 0 ? 0 : 1) |
                                                 ((options & kSelectPrefix) != 0 ? 2 : 0)));
    const uint8_t saved_current = Session.CurrentRelation();
    Session.SetCurrentRelation(RelationNumber);
    TVdbRelationState saved(*r);
    r->DataFile->set_current_record(n);
    std::memcpy(r->DataFile->record(), record.data(), record.size());
    const bool ok = SolverOf(services).EvaluateCondition(code, kModeTest);
    saved.Restore();
    Session.SetCurrentRelation(saved_current);
    services.SetCompareMode(saved_mode);
    return ok;
  };
  auto include = [&](TVdbIntegerList& list) {
    if (IndexSlot != 0 && r->EnsureIndexOpen(IndexSlot) == 0) {
      list.Remove(n);
      r->InsertMarkSorted(n, list, IndexSlot);
    } else if (!list.Contains(n)) {
      list.Append(n);
    }
  };
  auto go = [&](int32_t to) {
    Position = to;
    if (Position == 0) {
      std::fill(Record.begin(), Record.end(), 0);
    } else {
      ReadCurrent();
    }
  };
  auto follow = [&](const std::string& code, int16_t options, TVdbIntegerList& list,
                    bool navigated) {
    if (satisfies(code, options)) {
      include(list);
      return;
    }
    if (!after_insert) {
      int32_t next = 0;
      if (navigated) {
        next = list.Neighbour(n, true);
        if (next == 0) next = list.Neighbour(n, false);
      }
      list.Remove(n);
      if (navigated) go(next);
    } else if (navigated) {
      go(list.Empty() ? 0 : *list.ValueAt(list.Count() - 1));
    }
  };
  if (!FilterText.empty())
    follow(FilterText, FilterOptions, Filtered ? Marks : Selection, Filtered);
  if (!MarksCondition.empty()) {
    follow(MarksCondition, MarksOptions, Filtered ? SavedMarks : Marks, !Filtered);
  } else if (Filtered && SavedAccessMode == kAccessByMarks) {
    include(SavedMarks);
  } else if (!Filtered && AccessMode == kAccessByMarks) {
    include(Marks);
  }
}

}  // namespace vdb
