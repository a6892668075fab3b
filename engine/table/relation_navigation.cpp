// The three orders a relation is traversed in, key ranges, and the choice of
// an index for a condition.
//
// Record-number order walks 1 .. record count, marks order the marks list,
// index order the keys of CurrentIndex from KeyBuffer on. Range bounds are
// inclusive: a low bound is built with record number 1 and a high bound with
// the greatest record number, so that every key with equal segments lies
// between them.
#include <cstdlib>
#include <cstring>

#include "engine/files/index/index_file.h"
#include "engine/session/services.h"
#include "engine/session/variant.h"
#include "engine/table/index_keys.h"
#include "engine/table/index_language.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {
namespace {

// Error code that GotoFirstOrLast and Skip report, together with the table name, when marks order
// has no record to go to.
constexpr int16_t kEngNoRecord = 19;

// Reads the record number held little-endian in the first four bytes of a bound. MakeBound stores
// only that number for record order, and an index key starts with it. An absent bound, or one
// shorter than four bytes, gives 0.
int32_t BoundRecord(const std::optional<std::vector<uint8_t>>& bound) {
  return bound && bound->size() >= 4 ? le::GetI32(bound->data()) : 0;
}

}  // namespace

// Index -2, or marks mode, selects marks order and leaves CurrentIndex as it was. Index order
// needs a nonzero mode and a slot that is at least FirstUsableSlot, at most TopIndex, below
// kIndexSlots and occupied. Anything else falls back to record-number order on slot 0. Ranges are
// kept; only SetAccessByName clears them.
void TVdbRelation::SetAccess(int index, int mode) {
  if (index == -2 || mode == kAccessByMarks) {
    AccessMode = kAccessByMarks;
    return;
  }
  if (mode != 0 && index >= FirstUsableSlot() && index <= TopIndex && index < kIndexSlots &&
      Indexes[index]) {
    AccessMode = kAccessByIndex;
    CurrentIndex = static_cast<uint8_t>(index);
    return;
  }
  AccessMode = kAccessByNumber;
  CurrentIndex = 0;
}

// Ranges are cleared first, so a bound built for the old order is never read under the new one.
// The name must equal IndexName exactly, extension included (the tests pass "ByTitle.ind"). An
// unknown name gives record-number order.
void TVdbRelation::SetAccessByName(const std::string& name) {
  ClearRanges();
  if (name == kOrderByMarks) {
    SetAccess(-2, kAccessByMarks);
    return;
  }
  // For kOrderByNumber the loop runs no step and falls through to record order.
  for (int slot = FirstUsableSlot(); name != kOrderByNumber && slot <= TopIndex; ++slot) {
    if (slot < kIndexSlots && Indexes[slot] && IndexName(slot) == name) {
      SetAccess(slot, kAccessByIndex);
      return;
    }
  }
  SetAccess(0, kAccessByNumber);
}

void TVdbRelation::ClearRanges() {
  RangeLow.reset();
  RangeHigh.reset();
}

// True only when the key sorts strictly after RangeHigh under the current index's segments, so a
// key equal to the bound is still in range. Outside index order the bound is a bare record number,
// so no key comparison is made and the result is false.
bool TVdbRelation::KeyBeyondHigh(const uint8_t* key) {
  if (!RangeHigh || AccessMode != kAccessByIndex || !Indexes[CurrentIndex]) return false;
  bool equal = false;
  return KeyLess(RangeHigh->data(), key, equal, Indexes[CurrentIndex]->File->description());
}

// Mirror of KeyBeyondHigh: true only when the key sorts strictly before RangeLow, in index order.
bool TVdbRelation::KeyBelowLow(const uint8_t* key) {
  if (!RangeLow || AccessMode != kAccessByIndex || !Indexes[CurrentIndex]) return false;
  bool equal = false;
  return KeyLess(key, RangeLow->data(), equal, Indexes[CurrentIndex]->File->description());
}

// Index order checks the key in KeyBuffer; every other order compares the current record number
// with the numbers stored in the bounds.
bool TVdbRelation::IsOutOfRange() {
  if (AccessMode == kAccessByIndex)
    return KeyBelowLow(KeyBuffer.data()) || KeyBeyondHigh(KeyBuffer.data());
  const int32_t n = DataFile->current_record();
  return (RangeLow && n < BoundRecord(RangeLow)) || (RangeHigh && n > BoundRecord(RangeHigh));
}

// Returns the number of the first or last record in the current order. When there is none it sets
// end and returns the current record, so the caller's position stays. A negative record count
// switches to index order on slot 1 and returns 0 without setting end.
int32_t TVdbRelation::GotoFirstOrLast(bool first, bool& end) {
  end = false;
  const int32_t current = DataFile->current_record();
  if (DataFile->record_count() < 0) {
    SetAccess(1, kAccessByIndex);
    return 0;
  }
  const int32_t count = GetRecordCount();
  // An empty table ends the walk with record 0 and reports no error.
  if (count <= 0) {
    end = true;
    return 0;
  }
  switch (AccessMode) {
    case kAccessByMarks: {
      if (Marks->Empty()) {
        end = true;
        Services.ReportError(kEngNoRecord, GetTableName());
        return current;
      }
      // Marks order ignores ranges: it takes the first or last entry of the list.
      return *Marks->ValueAt(first ? 0 : Marks->Count() - 1);
    }
    case kAccessByIndex: {
      if (EnsureIndexOpen(CurrentIndex) != 0) {
        end = true;
        return current;
      }
      TIndexFile& file = *Indexes[CurrentIndex]->File;
      std::array<uint8_t, kKeyBufferSize> found{};
      int16_t r;
      if (first) {
        // FindKey starts at the low bound. That bound carries record number 1, so every key with
        // equal segments lies at or after it.
        r = RangeLow ? file.FindKey(RangeLow->data(), found.data()) : file.FirstKey(found.data());
      } else if (RangeHigh) {
        r = file.FindKey(RangeHigh->data(), found.data());
        if (r == 0 && KeyBeyondHigh(found.data())) {
          std::array<uint8_t, kKeyBufferSize> at = found;
          r = file.PriorKey(at.data(), found.data());
        } else if (r != 0) {
          r = file.LastKey(found.data());
        }
      } else {
        r = file.LastKey(found.data());
      }
      // This catches a range that holds no key. For example, a low bound "x" above every title
      // ends the walk in both directions and leaves the current record as it was.
      if (r != 0 || KeyBeyondHigh(found.data()) || KeyBelowLow(found.data())) {
        end = true;
        return current;
      }
      // KeyBuffer keeps the key found, so Skip goes on from it. The record number is the key's
      // first four bytes.
      KeyBuffer = found;
      return le::GetI32(found.data());
    }
    default: {
      // The last record in record order is the record count, whatever RangeHigh says. With range
      // 5..8 over 10 records this gives 10.
      if (!first) return count;
      // The low bound is clamped to at least 1. With low 5, high 8 and 10 records the result is 5.
      // With low 12 it ends, because 12 > 10.
      const int32_t n = RangeLow ? std::max(BoundRecord(RangeLow), 1) : 1;
      if (n > count || (RangeHigh && n > BoundRecord(RangeHigh))) {
        end = true;
        return current;
      }
      return n;
    }
  }
}

int32_t TVdbRelation::Skip(bool forward, bool& end) {
  end = false;
  const int32_t current = DataFile->current_record();
  switch (AccessMode) {
    case kAccessByMarks: {
      // NextMark and PriorMark give 0 when no mark lies further on.
      const int32_t n = forward ? NextMark() : PriorMark();
      if (n == 0) {
        end = true;
        Services.ReportError(kEngNoRecord, GetTableName());
        return current;
      }
      return n;
    }
    case kAccessByIndex: {
      if (EnsureIndexOpen(CurrentIndex) != 0) {
        end = true;
        return current;
      }
      TIndexFile& file = *Indexes[CurrentIndex]->File;
      std::array<uint8_t, kKeyBufferSize> found{};
      const int16_t r = forward ? file.NextKey(KeyBuffer.data(), found.data())
                                : file.PriorKey(KeyBuffer.data(), found.data());
      // Forward checks only the high bound and backward only the low one, because the step starts
      // from a key already inside the range.
      if (r != 0 || (forward && KeyBeyondHigh(found.data())) ||
          (!forward && KeyBelowLow(found.data()))) {
        end = true;
        return current;
      }
      KeyBuffer = found;
      return le::GetI32(found.data());
    }
    default: {
      const int32_t count = GetRecordCount();
      if (forward) {
        // With range 5..8, forward from 8 ends, and backward from 5 ends and returns 5.
        if (current < count && (!RangeHigh || current < BoundRecord(RangeHigh))) return current + 1;
      } else if (current > 1 && (!RangeLow || current > BoundRecord(RangeLow))) {
        return current - 1;
      }
      end = true;
      return current;
    }
  }
}

int16_t TVdbRelation::MakeBound(const std::u16string& text, bool high,
                                std::optional<std::vector<uint8_t>>& bound) {
  // An empty text leaves that side of the range open.
  if (text.empty()) {
    bound.reset();
    return 0;
  }
  // Outside index order the text is read as a decimal number by strtol, so text that is not a
  // number gives 0. The bound is those four little-endian bytes.
  if (AccessMode != kAccessByIndex) {
    std::vector<uint8_t> b(4, 0);
    le::PutI32(b.data(),
               static_cast<int32_t>(std::strtol(NarrowToAnsi(text).c_str(), nullptr, 10)));
    bound = std::move(b);
    return 0;
  }
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  // The list separator splits the text into one value per segment. A low bound gets record number
  // 1 and a high bound kHighRecordNumber, which makes both bounds inclusive. If the build fails,
  // the bound is left unchanged and the error is returned.
  const int16_t r = BuildKeyFromText(CurrentIndex, text, key.data(),
                                     static_cast<char16_t>(Services.ListSeparator()),
                                     high ? kHighRecordNumber : 1);
  if (r != 0) return r;
  bound = std::move(key);
  return 0;
}

int16_t TVdbRelation::SetRangeLow(const std::u16string& text) {
  return MakeBound(text, false, RangeLow);
}

int16_t TVdbRelation::SetRangeHigh(const std::u16string& text) {
  return MakeBound(text, true, RangeHigh);
}

int16_t TVdbRelation::SetRangeLow(const std::string& text) {
  return SetRangeLow(WidenAnsi(text));
}

int16_t TVdbRelation::SetRangeHigh(const std::string& text) {
  return SetRangeHigh(WidenAnsi(text));
}

// prefix and value are simply joined, so ("A", "p") builds the same range as ("", "Ap"). Without
// an index, or when the first segment is not text, low and high come from the same text, which is
// an exact match.
int16_t TVdbRelation::SetRangeFor(const std::string& prefix, const std::string& value) {
  const std::u16string text = WidenAnsi(prefix + value);
  if (AccessMode != kAccessByIndex || !Indexes[CurrentIndex] || !Indexes[CurrentIndex]->File) {
    int16_t r = MakeBound(text, false, RangeLow);
    return r != 0 ? r : MakeBound(text, true, RangeHigh);
  }
  // Only the first segment decides whether a prefix range is built.
  const TVdbIndexSegment& s = Indexes[CurrentIndex]->File->description().segments[0];
  const bool is_string = s.type == kFtString || s.type == kFtWideString;
  if (!is_string) {
    int16_t r = MakeBound(text, false, RangeLow);
    return r != 0 ? r : MakeBound(text, true, RangeHigh);
  }
  // Every key that begins with the text lies between the text and the text
  // followed by the greatest character.
  const std::u16string top =
      text + (s.type == kFtWideString ? TVdbServices::HighWideText(static_cast<size_t>(s.length))
                                      : std::u16string(static_cast<size_t>(s.length), 254));
  // A descending segment sorts the padded text first, so the bounds swap. For "ap" over "-Title",
  // the low bound is "ap" padded with the greatest characters and the high bound is "ap".
  const bool descending = SegmentDescending(s.field);
  int16_t r = MakeBound(descending ? top : text, false, RangeLow);
  return r != 0 ? r : MakeBound(descending ? text : top, true, RangeHigh);
}

// Gives -1 and changes nothing when a range is already set or marks order is on. Otherwise each
// usable slot that opens is scored in index order. Only a strictly greater score replaces the
// best, so on a tie the earlier slot wins. The winner is scored again, so the ranges left in place
// are the ones its scoring sets.
int16_t TVdbRelation::ChooseIndexForCondition(const std::string& condition_code) {
  if (RangeLow || RangeHigh || AccessMode == kAccessByMarks) return -1;
  const uint8_t saved_mode = AccessMode;
  const uint8_t saved_index = CurrentIndex;
  AccessMode = kAccessByIndex;
  int best = -1;
  uint8_t best_score = 0;
  for (int slot = FirstUsableSlot(); slot <= TopIndex && slot < kIndexSlots; ++slot) {
    // A slot whose index fails to open is skipped and never scored.
    if (!Indexes[slot] || EnsureIndexOpen(slot) != 0) continue;
    CurrentIndex = static_cast<uint8_t>(slot);
    ClearRanges();
    const uint8_t score = ScoreIndexForCondition(Services, RelationNumber, condition_code);
    if (score > best_score) {
      best_score = score;
      best = slot;
    }
  }
  ClearRanges();
  if (best_score > 0) {
    CurrentIndex = static_cast<uint8_t>(best);
    ScoreIndexForCondition(Services, RelationNumber, condition_code);
    return static_cast<int16_t>(best);
  }
  // When no index scored above zero, the order and the index from before the call come back.
  AccessMode = saved_mode;
  CurrentIndex = saved_index;
  return -1;
}

}  // namespace vdb
