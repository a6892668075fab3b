// The browser's life, its swapping with the shared relation, its record
// buffer and rows, and how it follows record moves of other cursors and
// processes.
//
// Invariants:
// - Record holds the record at Position (all zero bytes when Position is
//   0); in index order KeyBuffer holds its key in IndexSlot;
// - every entry of Marks, Selection and SavedMarks is a record number of
//   the table: a delete removes the deleted number and renames the moved
//   record's, in every cursor of the process;
// - the relation's Marks points at a cursor's list only between SwapIn and
//   SwapOut.
#include "engine/cursor/browser.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/expr/code.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// Engine error reported when Position lies outside the table; ReadCurrent answers its negation,
// -19.
constexpr int16_t kErrNoRecord = 19;
// Negative results answered by the methods below; callers tell them apart from the 0 or positive
// success values.
constexpr int16_t kResultInvalidExpression = -7;
constexpr int16_t kResultUnknownColumn = -10;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultLocked = -47;
constexpr int16_t kResultNotEditing = -57;
constexpr int16_t kResultUnspecified = -203;

// Text between the last '(' and the last ')' of a field name, e.g. "Client(Customers)" gives
// "Customers"; empty when either bracket is missing or ')' comes first. Open uses it to find the
// table a link field points to.
std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

// Pushes the raw bytes of a plain value; PopValue must read the same type, in the reverse order of
// the pushes.
template <typename T>
void PushValue(TVdbStack& stack, const T& value) {
  stack.Push(&value, sizeof value);
}

template <typename T>
bool PopValue(TVdbStack& stack, T& value) {
  return stack.Pop(&value, sizeof value);
}

}  // namespace

// The flag lets shared cursor code tell a browser from other cursor kinds.
TVdbBrowser::TVdbBrowser(TVdbSession& session, int relation_number)
    : TVdbCursor(session, relation_number) {
  is_browser_ = true;
}

TVdbBrowser::~TVdbBrowser() = default;

// Only this browser's own relation number is given as the source of the table columns.
int16_t TVdbBrowser::DefineTableColumns(const std::string& expressions, const std::string& names) {
  return DefineColumns(expressions, names, {RelationNumber});
}

// True when both relation objects exist and share one Owner (compared by address), so a
// notification raised through another relation object of the same table still reaches this
// browser.
bool TVdbBrowser::OnRelation(int16_t relation) const {
  TVdbRelation* own = Relation();
  TVdbRelation* other = TRelationList::Instance().GetRelation(relation);
  return own != nullptr && other != nullptr && &own->Owner() == &other->Owner();
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::Open() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // Record and OldRecord are sized from the data file and zeroed, and Position 0 goes with the
  // all-zero record.
  RecordSize = static_cast<uint16_t>(r->DataFile->record_size());
  Record.assign(RecordSize, 0);
  OldRecord.assign(RecordSize, 0);
  Position = 0;
  // RelationSet holds this table's bit; LinkedSet adds the bit of every table a link field names,
  // and PushPosition locks both sets.
  RelationSet = RelationBit(RelationNumber);
  LinkedSet = RelationSet;
  for (int f = 1; f <= r->GetFieldCount(); ++f) {
    const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
    if (d.type == kFtLink) LinkedSet |= RelationBit(Session.FindTable(FieldTarget(d.name)));
  }
  // A negative record count (see GetRecordCount) sends navigation through index slot 1; otherwise
  // a marks condition selects marks order, and record-number order is the default.
  if (r->GetRecordCount() < 0) {
    AccessMode = kAccessByIndex;
    IndexSlot = 1;
  } else if (!MarksCondition.empty()) {
    AccessMode = kAccessByMarks;
  } else {
    AccessMode = kAccessByNumber;
  }
  // Reselect builds the selection for the chosen mode; its result is Open's result.
  return Reselect();
}

void TVdbBrowser::Close() {
  // The queued inserts are written now, or never (the failure is recorded).
  FlushDeferredInserts();
  // Inserts still queued after the flush failed; their memo and blob copies are freed before the
  // queue is emptied.
  for (TBufferRec& lost : DeferredInserts) FreeCopies(lost.Record, lost.Copies);
  DeferredInserts.clear();
  TVdbRelation* r = Relation();
  // Shared locks taken by PushPosition and never popped are released here.
  if (PushedLockSet != 0) {
    Session.UnlockRelations(PushedLockSet);
    PushedLockSet = 0;
  }
  if (r != nullptr) {
    // Each pending edit holds one level of the record lock.
    for (uint16_t i = 0; RecordLocked && i < EditLevel; ++i) r->UnlockRecord();
    // The pending insert's copies are freed against the current Record, which is cleared below.
    if (InsertLevel > 0) FreeCopies(Record, copies_);
  }
  WithdrawWaiting();
  RecordLocked = false;
  copies_.clear();
  TransferColumn = 0;
  TransferBuffer.clear();
  RangeLow.reset();
  RangeHigh.reset();
  // Emptying the lists here keeps no record number alive after the table is closed.
  Marks.Clear();
  Selection.Clear();
  SavedMarks.Clear();
  PendingBlobs.clear();
  Record.clear();
  OldRecord.clear();
  Position = 0;
  EditLevel = 0;
  InsertLevel = 0;
}

// In marks order the count is the number of marks. A table without a record count answers the key
// count of its index: slot 2 for a relation table, slot 1 otherwise. The result is 0 when there is
// no relation or the index cannot be opened.
int32_t TVdbBrowser::GetRecordCount() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return 0;
  if (AccessMode == kAccessByMarks) return Marks.Count();
  const int32_t count = r->GetRecordCount();
  if (count >= 0) return count;
  const int slot = r->IsRelationTable ? 2 : 1;
  if (r->EnsureIndexOpen(slot) != 0) return 0;
  return r->Indexes[slot]->File->KeyCount();
}

// 1 only when all three rights are held; read and write without modify give 0.
int16_t TVdbBrowser::CanModify() {
  TVdbRelation* r = Relation();
  return r != nullptr && (r->Rights & (kRightRead | kRightWrite | kRightModify)) ==
                             (kRightRead | kRightWrite | kRightModify)
             ? 1
             : 0;
}

// The column's field type, or -10 when the column number is unknown.
int16_t TVdbBrowser::GetColumnType(int column) {
  const TVdbColumn* c = Column(column);
  return c == nullptr ? kResultUnknownColumn : static_cast<int16_t>(c->Descriptor.type);
}

// ---------------------------------------------------------------------------
// Swapping
// ---------------------------------------------------------------------------

void TVdbBrowser::SwapIn(bool /*flag*/) {
  // Lends this browser's position, access mode, index slot, key, record, range and marks list to
  // the shared relation. The record is copied only when its size matches the data file, so a
  // closed browser leaves the relation's record as it is. Every SwapIn needs a matching SwapOut.
  TVdbRelation* r = Relation();
  if (r == nullptr) return;
  TVdbDataFile& f = *r->DataFile;
  f.set_current_record(Position);
  r->AccessMode = AccessMode;
  r->CurrentIndex = IndexSlot;
  std::memcpy(r->KeyBuffer.data(), KeyBuffer.data(), KeyBuffer.size());
  if (Record.size() == static_cast<size_t>(f.record_size())) {
    std::memcpy(f.record(), Record.data(), Record.size());
  }
  r->RangeLow = RangeLow;
  r->RangeHigh = RangeHigh;
  r->Marks = &Marks;
}

// Takes back the key, record and position the operation left in the relation, which may have moved
// them. It then clears the relation's ranges and points its Marks at its own list again. Access
// mode and index slot are not read back.
void TVdbBrowser::SwapOut() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return;
  TVdbDataFile& f = *r->DataFile;
  std::memcpy(KeyBuffer.data(), r->KeyBuffer.data(), KeyBuffer.size());
  if (Record.size() == static_cast<size_t>(f.record_size())) {
    std::memcpy(Record.data(), f.record(), Record.size());
  }
  Position = f.current_record();
  r->ClearRanges();
  r->Marks = &r->OwnMarks;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::ReadCurrent() {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // The buffer follows the data file's record size if it has changed since Open.
  if (Record.size() != static_cast<size_t>(r->DataFile->record_size())) {
    Record.assign(static_cast<size_t>(r->DataFile->record_size()), 0);
  }
  // Position 0 passes this check; a position above the record count or below zero is reported and
  // answers -19.
  if (Position > r->GetRecordCount() || Position < 0) {
    Services().ReportError(kErrNoRecord, r->GetTableName());
    return static_cast<int16_t>(-kErrNoRecord);
  }
  // In index order, with the index open, the read also fills KeyBuffer so the key follows the
  // record. Otherwise the record is read by number.
  const bool keyed = AccessMode == kAccessByIndex && r->EnsureIndexOpen(IndexSlot) == 0;
  return r->ReadRecord(Position, Record.data(), keyed ? KeyBuffer.data() : nullptr, IndexSlot,
                       keyed ? kAccessByIndex : kAccessByNumber);
}

// Table columns are filled first. A column of this table comes from Record, and a column of
// another table comes from that relation's current data-file record, zeroed when its field has no
// offset. Zero-size columns are skipped.
int16_t TVdbBrowser::BuildRow(uint8_t* buffer) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  bool computed = false;
  for (const TVdbColumn& c : Columns) {
    if (c.Kind != kColumnTable) {
      computed = true;
      continue;
    }
    const int size = c.Size();
    if (size == 0) continue;
    if (c.ColumnRelation == RelationNumber) {
      const int offset = r->FieldOffset(c.ColumnField);
      // When the field has no offset, the row bytes of this column are left as they were.
      if (offset >= 0) std::memcpy(buffer + c.RowOffset, Record.data() + offset, size);
    } else {
      // A column of another table: its current record.
      TVdbRelation* other = Session.Relation(c.ColumnRelation);
      const int offset = other != nullptr ? other->FieldOffset(c.ColumnField) : -1;
      if (offset >= 0) {
        std::memcpy(buffer + c.RowOffset, other->DataFile->record() + offset,
                    static_cast<size_t>(size));
      } else {
        std::memset(buffer + c.RowOffset, 0, static_cast<size_t>(size));
      }
    }
  }
  // The swap is paid only when some computed column exists, and it runs after every table column
  // is placed.
  if (computed) {
    // Expressions read the relation's record buffer: lend it this one.
    SwapIn(false);
    for (const TVdbColumn& c : Columns) {
      if (c.Kind != kColumnTable) StoreComputedColumn(c, buffer);
    }
    SwapOut();
  }
  return 0;
}

int16_t TVdbBrowser::GetValueText(const std::string& name, std::string& text) {
  text.clear();
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // Columns are numbered from 1. A column of this table gives its field directly; any other name
  // is compiled as an expression.
  int field = 0;
  const int column = ColumnByName(name);
  if (column > 0 && Columns[static_cast<size_t>(column - 1)].Kind == kColumnTable &&
      Columns[static_cast<size_t>(column - 1)].ColumnRelation == RelationNumber) {
    field = Columns[static_cast<size_t>(column - 1)].ColumnField;
  } else {
    uint64_t mask = 0;
    std::string code;
    // Only a 4-byte code is accepted: the field opcode, this relation's number, then a 16-bit
    // column id mapped to its field. Any other expression answers -7.
    if (CoderOf(Services()).TranslateText(0, RelationNumber, WidenAnsi(name), mask, code) == 0 &&
        code.size() == 4 && static_cast<uint8_t>(code[0]) == kCField &&
        static_cast<uint8_t>(code[1]) == RelationNumber) {
      field = r->DataFile->ColumnField(ReadU16(reinterpret_cast<const uint8_t*>(code.data()) + 2));
    }
  }
  if (field == 0) return kResultInvalidExpression;
  const TVdbFieldDesc& d = r->GetFieldDescriptor(field);
  if (d.type == kFtMemo) return r->ReadMemo(field, text, Record.data()) < 0 ? int16_t{-201} : 0;
  if (d.type == kFtWideMemo) {
    std::u16string wide;
    if (r->ReadWideMemo(field, wide, Record.data()) < 0) return -201;
    text = NarrowToAnsi(wide);
    return 0;
  }
  // Other field types are formatted as text into a 1024-byte buffer, and the result ends at the
  // first zero byte.
  std::vector<char> buffer(1024, 0);
  bool is_null = false;
  if (!r->GetField(Record.data(), field, kValueText, is_null, static_cast<int32_t>(buffer.size()),
                   buffer.data())) {
    return kResultUnspecified;
  }
  text = buffer.data();
  return 0;
}

// Columns of this table read from this browser's Record; columns of other tables pass a null
// record. Unknown columns answer -10, and computed columns or a missing relation answer -1.
int16_t TVdbBrowser::ReadMemo(int column, std::string& text) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  TVdbRelation* r = Session.Relation(c->ColumnRelation);
  if (c->Kind != kColumnTable || r == nullptr) return -1;
  const uint8_t* record = c->ColumnRelation == RelationNumber ? Record.data() : nullptr;
  return r->ReadMemo(c->ColumnField, text, record);
}

int16_t TVdbBrowser::ReadWideMemo(int column, std::u16string& text) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  TVdbRelation* r = Session.Relation(c->ColumnRelation);
  if (c->Kind != kColumnTable || r == nullptr) return -1;
  const uint8_t* record = c->ColumnRelation == RelationNumber ? Record.data() : nullptr;
  return r->ReadWideMemo(c->ColumnField, text, record);
}

int16_t TVdbBrowser::ReadBlob(int column, std::string& bytes) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  TVdbRelation* r = Session.Relation(c->ColumnRelation);
  if (c->Kind != kColumnTable || r == nullptr) return -1;
  const uint8_t* record = c->ColumnRelation == RelationNumber ? Record.data() : nullptr;
  return r->ReadBlob(c->ColumnField, bytes, record);
}

// ---------------------------------------------------------------------------
// The record buffer
// ---------------------------------------------------------------------------

int16_t TVdbBrowser::PutRecord(const uint8_t* row) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  for (const TVdbColumn& c : Columns) {
    // Only nonzero-size columns of this table are copied; columns of other tables and computed
    // columns are ignored.
    if (c.Kind != kColumnTable || c.ColumnRelation != RelationNumber || c.Size() == 0) continue;
    const int offset = r->FieldOffset(c.ColumnField);
    if (offset >= 0) std::memcpy(Record.data() + offset, row + c.RowOffset, c.Size());
  }
  // The second argument is true while an edit is pending. A positive result is negated, e.g. 3
  // gives -3, while 0 and negative results pass through unchanged.
  const int16_t computed = r->ComputeFields(Record.data(), EditLevel > 0);
  return computed > 0 ? static_cast<int16_t>(-computed) : computed;
}

int16_t TVdbBrowser::InitRecord(uint8_t* row) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // The data file blanks the record, and fields are computed as for a new record, not an edit.
  // BuildRow's result is not checked.
  Record.assign(static_cast<size_t>(r->DataFile->record_size()), 0);
  r->DataFile->BlankRecord(Record.data());
  const int16_t computed = r->ComputeFields(Record.data(), false);
  BuildRow(row);
  return computed > 0 ? static_cast<int16_t>(-computed) : computed;
}

int16_t TVdbBrowser::SetColumnValue(uint8_t* row, int column, int kind, const void* source,
                                    bool is_null) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  // Computed columns convert at level 3. Table columns take their data file's level, and an enum
  // column also takes its list of values.
  int level = 3;
  std::vector<std::string> values;
  if (c->Kind == kColumnTable) {
    TVdbRelation* r = Session.Relation(c->ColumnRelation);
    if (r == nullptr) return kResultBadRelation;
    level = r->DataFile->level();
    if (c->Descriptor.type == kFtEnum) values = r->DataFile->value_list(c->ColumnField);
  }
  // A level-1 table keeps code page 850: a character it has no place for is
  // refused, not kept as "?".
  const bool text = kind == kValueText || kind == kValueShortText;
  if (level == 1 && text && !is_null &&
      (c->Descriptor.type == kFtString || c->Descriptor.type == kFtChar)) {
    const auto* in = static_cast<const char*>(source);
    // A short text is length-prefixed, so "\x03abc" gives "abc"; a plain text ends at its zero
    // byte. For a char column, only the first character is checked.
    std::string value =
        kind == kValueText ? std::string(in) : std::string(in + 1, static_cast<uint8_t>(in[0]));
    if (c->Descriptor.type == kFtChar) value = value.substr(0, 1);
    if (const std::string bad = CharacterWithoutOemForm(value); !bad.empty()) {
      Report(kErrInvalidCharacter, bad);
      return kResultUnspecified;
    }
  }
  // The value list is passed only when it is non-empty.
  if (!TVdbRelation::SetFieldValue(source, is_null, kind, level, c->Descriptor, row + c->RowOffset,
                                   values.empty() ? nullptr : &values)) {
    return kResultUnspecified;
  }
  return 0;
}

int16_t TVdbBrowser::AddPendingBlob(int column, const std::string& value) {
  if (EditLevel == 0 && InsertLevel == 0) return kResultNotEditing;
  // A second value for the same column replaces the first, so each column has at most one pending
  // entry.
  for (TPendingBlob& p : PendingBlobs) {
    if (p.Column == column) {
      p.Value = value;
      return 0;
    }
  }
  PendingBlobs.push_back(TPendingBlob{column, value});
  return 0;
}

// ---------------------------------------------------------------------------
// Saved positions
// ---------------------------------------------------------------------------

void TVdbBrowser::PushState() {
  // Pushed in the order position, key, record, access mode, index slot; PopState pops in exactly
  // the reverse order.
  TVdbStack& stack = Services().Stack();
  PushValue(stack, Position);
  stack.Push(KeyBuffer.data(), KeyBuffer.size());
  stack.Push(Record.data(), Record.size());
  PushValue(stack, AccessMode);
  PushValue(stack, IndexSlot);
}

void TVdbBrowser::PopState() {
  TVdbStack& stack = Services().Stack();
  PopValue(stack, IndexSlot);
  PopValue(stack, AccessMode);
  std::vector<uint8_t> record;
  // The popped record replaces Record only when the sizes match. A mismatched one is still
  // consumed, so the key and position below stay aligned on the stack.
  if (stack.Pop(record) && record.size() == Record.size()) Record = std::move(record);
  stack.Pop(KeyBuffer.data(), KeyBuffer.size());
  PopValue(stack, Position);
}

int16_t TVdbBrowser::PushPosition() {
  // The stack gets this browser's state and then the session's current relation. On lock failure
  // both are popped in reverse and -47 is returned, so the stack and session are left as they
  // were.
  PushState();
  TVdbStack& stack = Services().Stack();
  const uint8_t current = Session.CurrentRelation();
  PushValue(stack, current);
  Session.SetCurrentRelation(RelationNumber);
  const uint64_t set = RelationSet | LinkedSet;
  if (Session.LockRelations(set) != 0) {
    uint8_t back = 0;
    PopValue(stack, back);
    Session.SetCurrentRelation(back);
    PopState();
    return kResultLocked;
  }
  // Remembered for PopPosition and Close, which release exactly this set.
  PushedLockSet = set;
  NeedsRefresh = false;
  return 0;
}

int16_t TVdbBrowser::PopPosition() {
  // Locks are released first. When no relation byte can be popped, the call answers -203 and the
  // state stays on the stack.
  Session.UnlockRelations(PushedLockSet);
  PushedLockSet = 0;
  uint8_t current = 0;
  if (!PopValue(Services().Stack(), current)) return kResultUnspecified;
  Session.SetCurrentRelation(current);
  PopState();
  return 0;
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

int32_t TVdbBrowser::SearchKey() {
  TVdbRelation* r = Relation();
  // Without a relation or an openable index, the answer is 0.
  if (r == nullptr || r->EnsureIndexOpen(IndexSlot) != 0) return 0;
  TIndexFile& index = *r->Indexes[IndexSlot]->File;
  std::array<uint8_t, kKeyBufferSize> found{};
  // FindKey looks for the key held in KeyBuffer; when that fails the last key is taken instead,
  // and 0 means both failed.
  if (index.FindKey(KeyBuffer.data(), found.data()) != 0 && index.LastKey(found.data()) != 0) {
    return 0;
  }
  // The found key replaces KeyBuffer, and its first four bytes, read little-endian, give the
  // record number.
  std::memcpy(KeyBuffer.data(), found.data(), found.size());
  return le::GetI32(found.data());
}

// `deleted` is the removed number and `moved_from` the record that took it, equal when nothing
// moved. Example: with 10 records, deleting 4 moves 10 to 4, so a browser at 10 goes to 4. A
// browser at 4 in number order stays at 4, now the moved record, and re-reads it.
void TVdbBrowser::RecordMoved(int16_t relation, int32_t deleted, int32_t moved_from) {
  if (!OnRelation(relation)) return;
  TVdbRelation* r = Relation();
  bool repositioned = false;
  int32_t position = Position;
  // The record a cancelled insert returns to.
  if (SavedPosition == moved_from && moved_from != deleted) {
    SavedPosition = deleted;
  } else if (SavedPosition == deleted) {
    // A saved position on the deleted record is kept but clamped to the new record count.
    SavedPosition = std::min(deleted, r->GetRecordCount());
  }
  if (Position == deleted) {
    PositionInvalid = true;
    repositioned = true;
    switch (AccessMode) {
      case kAccessByMarks: {
        // The next mark after the deleted record is taken, else the one before it; 0 when no mark
        // remains.
        position = Marks.Neighbour(deleted, true);
        if (position == 0) position = Marks.Neighbour(deleted, false);
        break;
      }
      case kAccessByIndex:
        // The deleted record's key is gone from the index: the record after
        // it in the index takes its place.
        position = SearchKey();
        break;
      default:
        // The moved record now has this number; when the last record itself
        // went, the one before it is current.
        if (deleted == moved_from || deleted > r->GetRecordCount()) {
          // With 10 records and record 10 deleted, the count is 9 and the position becomes min(9,
          // 9) = 9.
          position = std::min(deleted - 1, r->GetRecordCount());
        }
        break;
    }
    // Neighbours were found among the old numbers, so a neighbour that was the moved record is
    // renamed as well.
    if (position == moved_from) position = deleted;
  } else if (Position == moved_from && moved_from != deleted) {
    position = deleted;
    repositioned = true;
  }
  for (TVdbIntegerList* list : {&Marks, &Selection, &SavedMarks}) {
    // Remove comes before Replace so the renamed entry never duplicates the deleted one.
    list->Remove(deleted);
    if (moved_from != deleted) list->Replace(moved_from, deleted);
  }
  if (repositioned) {
    // Position 0 keeps the all-zero record; any other position is read again. PositionInvalid
    // stays set until Resync clears it.
    Position = std::max(position, 0);
    if (Position == 0) {
      std::fill(Record.begin(), Record.end(), 0);
    } else {
      ReadCurrent();
    }
  }
  // The callback runs after the lists and position are settled, with the session number and this
  // browser's handle.
  if (OnRecordMoved) OnRecordMoved(Session.Number(), Handle, deleted, moved_from);
}

void TVdbBrowser::Resync() {
  // Only runs after RecordMoved has flagged the position.
  if (!PositionInvalid) return;
  TVdbRelation* r = Relation();
  if (r == nullptr) return;
  if (AccessMode == kAccessByIndex && r->EnsureIndexOpen(IndexSlot) == 0) {
    // The key is rebuilt from the record still held in Record. SearchKey then lands on that key,
    // or the next one, or the last key.
    r->BuildKey(IndexSlot, Record.data(), KeyBuffer.data(), Position);
    Position = SearchKey();
  }
  // The position is clamped to the record count before the read, so a shrunken table is not read
  // past its end.
  if (Position > r->GetRecordCount()) Position = r->GetRecordCount();
  ReadCurrent();
  PositionInvalid = false;
}

void TVdbBrowser::TableEmptied(int16_t relation) {
  // Every list, the position, the record and the key are reset together, keeping the invariant
  // that position 0 has an all-zero record.
  if (!OnRelation(relation)) return;
  Marks.Clear();
  Selection.Clear();
  SavedMarks.Clear();
  Position = 0;
  std::fill(Record.begin(), Record.end(), 0);
  KeyBuffer.fill(0);
}

}  // namespace vdb
