// A browser's navigation in its three orders: record-number order (within
// its range), marks order (its Marks list) and index order (IndexSlot,
// within its range), with the shared locks each move takes.
#include <algorithm>
#include <cstring>

#include "engine/cursor/browser.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

// Positive kErr codes go to error reporting, and negative kResult codes are returned to callers.
// kErrBusy is also compared against a negated read result in MoveToEnd.
constexpr int16_t kErrNoRecord = 19;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kResultNoRecord = -11;
constexpr int16_t kResultLocked = -47;
constexpr int16_t kResultReadError = -201;
constexpr int16_t kResultUnspecified = -203;

// Takes the record number from the first four bytes of a range bound, in little-endian order. A
// bound that is absent or shorter than four bytes gives 0.
int32_t BoundRecord(const std::optional<std::vector<uint8_t>>& bound) {
  return bound && bound->size() >= 4 ? le::GetI32(bound->data()) : 0;
}

}  // namespace

// Returns the mark to move to, or 0 when there is none. If Neighbour finds nothing and Position is
// not itself a mark, the walk restarts at the first mark going forward, or at the last mark going
// backward.
int32_t TVdbBrowser::MarkStep(bool forward) const {
  int32_t n = Marks.Neighbour(Position, forward);
  if (n == 0 && !Marks.Empty() && !Marks.Contains(Position)) {
    n = forward ? *Marks.ValueAt(0) : *Marks.ValueAt(Marks.Count() - 1);
  }
  return n;
}

// Returns 0 when positioned and 1 when there is no record to stand on. A negative record count
// switches the browser to index order on slot 1 and reports success without moving.
int16_t TVdbBrowser::GoFirstOrLast(bool first) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return 1;
  const int32_t count = r->GetRecordCount();
  if (count < 0) {
    AccessMode = kAccessByIndex;
    IndexSlot = 1;
    return 0;
  }
  if (count == 0) {
    Position = 0;
    return 1;
  }
  switch (AccessMode) {
    case kAccessByNumber: {
      if (!first) {
        Position = count;
        return 0;
      }
      // For First, the start is RangeLow's record, but never below 1. For example, with RangeLow 7
      // and a count of 5, the result is 1 and Position is left alone.
      const int32_t n = RangeLow ? std::max(BoundRecord(RangeLow), 1) : 1;
      if (n > count || (RangeHigh && n > BoundRecord(RangeHigh))) return 1;
      Position = n;
      return 0;
    }
    case kAccessByMarks:
      if (Marks.Empty()) return 1;
      Position = first ? *Marks.ValueAt(0) : *Marks.ValueAt(Marks.Count() - 1);
      return 0;
    case kAccessByIndex: {
      // SwapIn and SwapOut bracket the index walk. The relation's current record is set only when
      // the walk did not run off the end.
      SwapIn(false);
      bool end = false;
      const int32_t n = r->GotoFirstOrLast(first, end);
      if (!end) r->DataFile->set_current_record(n);
      SwapOut();
      return end ? int16_t{1} : int16_t{0};
    }
    default:
      return kResultUnspecified;
  }
}

// Uses the same 0/1 convention as GoFirstOrLast. In number order, a forward step stops at the
// record count or at the RangeHigh record. For example, at Position 5 with a count of 5, it
// returns 1.
int16_t TVdbBrowser::StepNextOrPrior(bool forward) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return 1;
  switch (AccessMode) {
    case kAccessByNumber: {
      const int32_t count = r->GetRecordCount();
      if (forward) {
        if (Position >= count || (RangeHigh && Position >= BoundRecord(RangeHigh))) return 1;
        ++Position;
      } else {
        if (Position <= 1) return 1;
        --Position;
      }
      return 0;
    }
    case kAccessByMarks: {
      const int32_t n = MarkStep(forward);
      if (n == 0) return 1;
      Position = n;
      return 0;
    }
    case kAccessByIndex: {
      SwapIn(false);
      bool end = false;
      const int32_t n = r->Skip(forward, end);
      if (!end) r->DataFile->set_current_record(n);
      SwapOut();
      return end ? int16_t{1} : int16_t{0};
    }
    default:
      return kResultUnspecified;
  }
}

// Positions and reads under the shared relation locks. It returns 1 on success, -11 when there is
// no record, -47 when the read is busy and -201 for other read failures. A failed move that left
// Position at 0 also zeroes Record.
int16_t TVdbBrowser::MoveToEnd(bool first) {
  if (Session.LockRelations(RelationSet) != 0) return kResultLocked;
  int16_t result = 1;
  if (GoFirstOrLast(first) != 0) {
    result = kResultNoRecord;
  } else {
    const int16_t r = ReadCurrent();
    if (r == -kErrBusy) {
      result = kResultLocked;
    } else if (r < 0) {
      result = kResultReadError;
    }
  }
  if (result == kResultNoRecord && Position == 0) std::fill(Record.begin(), Record.end(), 0);
  PositionInvalid = false;
  Session.UnlockRelations(RelationSet);
  return result;
}

int16_t TVdbBrowser::First() {
  // A stale browser rebuilds its lists and order before going to an end.
  RefreshRelations();
  if (NeedsRefresh) Reselect();
  return MoveToEnd(true);
}

int16_t TVdbBrowser::Last() {
  RefreshRelations();
  if (NeedsRefresh) Reselect();
  return MoveToEnd(false);
}

// Returns 0, -11, -47 or -201. With a count of 0, it only checks that Position lies within
// 1..record count. Steps are counted in 64 bits, so negating INT32_MIN cannot overflow.
int16_t TVdbBrowser::Skip(int32_t count) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultNoRecord;
  if (Session.LockRelations(RelationSet) != 0) return kResultLocked;
  // Re-reading first makes the steps start from a loaded record and key.
  if (PositionInvalid) {
    ReadCurrent();
    PositionInvalid = false;
  }
  int16_t result = 0;
  if (count == 0) {
    if (Position < 1 || Position > r->GetRecordCount()) result = kResultNoRecord;
  } else {
    const bool forward = count > 0;
    const int32_t start = Position;
    const int64_t steps = forward ? int64_t{count} : -int64_t{count};
    // In number order, starting at 3 of 5, Skip(4) reaches 5, fails on the next step, reads record
    // 5 and returns -11.
    for (int64_t i = 0; i < steps; ++i) {
      if (StepNextOrPrior(forward) != 0) {
        result = kResultNoRecord;
        break;
      }
    }
    // The position stays on the last record reached, and so does the record.
    if (Position != start || result == 0) {
      if (ReadCurrent() < 0 && result == 0) result = kResultReadError;
    }
  }
  Session.UnlockRelations(RelationSet);
  return result;
}

// Returns the record number reached, or -11 after reporting the error. For example, with 10
// records, 99 becomes 10, and -3 becomes 0, which fails. A failed read restores and re-reads the
// previous position.
int32_t TVdbBrowser::GotoPosition(int32_t n) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultNoRecord;
  const int16_t locked = r->LockTableRead();
  if (locked != 0) {
    Services().ReportError(static_cast<int16_t>(-locked), r->GetTableName());
    return kResultNoRecord;
  }
  n = std::clamp(n, 0, std::max(r->GetRecordCount(), 0));
  int16_t code = 0;
  if (n == 0 || (AccessMode == kAccessByMarks && !Marks.Contains(n))) {
    code = kErrNoRecord;
  } else {
    const int32_t before = Position;
    Position = n;
    const int16_t read = ReadCurrent();
    if (read < 0) {
      code = static_cast<int16_t>(-read);
      Position = before;
      ReadCurrent();
    }
  }
  r->UnlockTableRead();
  if (code != 0) {
    Services().ReportError(code, r->GetTableName());
    return kResultNoRecord;
  }
  PositionInvalid = false;
  return n;
}

// Returns 1 when a Selection record was found and read, -201 on a read failure and -11 when none
// is found. When none is found, Position and KeyBuffer are put back as they were before the walk.
int16_t TVdbBrowser::SkipSelected(bool forward, bool restart) {
  if (Selection.Empty()) return kResultNoRecord;
  const int32_t saved_position = Position;
  const std::array<uint8_t, kCursorKeySize> saved_key = KeyBuffer;
  if (Session.LockRelations(RelationSet) != 0) return kResultLocked;
  bool positioned = (restart ? GoFirstOrLast(forward) : StepNextOrPrior(forward)) == 0;
  while (positioned && !Selection.Contains(Position)) {
    positioned = StepNextOrPrior(forward) == 0;
  }
  int16_t result = kResultNoRecord;
  if (positioned) {
    result = ReadCurrent() < 0 ? kResultReadError : int16_t{1};
  } else {
    Position = saved_position;
    KeyBuffer = saved_key;
  }
  Session.UnlockRelations(RelationSet);
  return result;
}

}  // namespace vdb
