// The marks list of a relation, and the display text of linked records.
//
// A marks list holds record numbers in mark order; cursors lend theirs to
// the relation. Sorting reads the marked records and orders their keys, so
// the list follows the table's key order.
#include <cstring>

#include "engine/files/index/index_file.h"
#include "engine/util/code_pages.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/sorter.h"

namespace vdb {
namespace {

constexpr int16_t kEngNoRecord = 19;
constexpr int16_t kEngSyntax = 98;
constexpr int16_t kEngNoMemory = 99;
// This capacity is put on the shared sorter only while SortMarks runs; the sorter's previous
// capacity is put back afterwards.
constexpr int32_t kSortCapacity = 50000;

}  // namespace

int16_t TVdbRelation::AddMark(int32_t n) {
  // Record number 0 is refused with an error; any other number is appended to the end of the list.
  if (n == 0) return ReportTo(&Services, kEngNoRecord, GetTableName());
  Marks->Append(n);
  return 0;
}

bool TVdbRelation::RemoveMark(int32_t n) {
  return Marks->Remove(n);
}

bool TVdbRelation::IsMarked(int32_t n) const {
  return Marks->Contains(n);
}

int32_t TVdbRelation::GetMarkCount() const {
  return Marks->Count();
}

int32_t TVdbRelation::NextMark() const {
  // The neighbour is taken from the data file's current record, so the answer depends on where the
  // table is positioned; true looks forward, false backward.
  return Marks->Neighbour(DataFile->current_record(), true);
}

int32_t TVdbRelation::PriorMark() const {
  return Marks->Neighbour(DataFile->current_record(), false);
}

void TVdbRelation::RenumberMark(int32_t old_number, int32_t new_number) {
  Marks->Replace(old_number, new_number);
}

// Expects list to be in the key order of slot already. The read lock is taken after the slot
// checks, and every path after that point releases it.
int16_t TVdbRelation::InsertMarkSorted(int32_t n, TVdbIntegerList& list, int slot) {
  if (slot < 0 || slot >= kIndexSlots || !Indexes[slot]) return ReportTo(&Services, 58, "");
  int16_t r = EnsureIndexOpen(slot);
  if (r != 0) return r;
  r = LockTableRead();
  if (r != 0) return r;
  const TVdbIndexDescription d = Indexes[slot]->File->description();
  std::vector<uint8_t> record(static_cast<size_t>(DataFile->record_size()));
  std::vector<uint8_t> key(kKeyBufferSize), probe(kKeyBufferSize);
  int16_t result = 0;
  // The new record's key is built once. A read or key failure is reported, and nothing is
  // inserted.
  if (DataFile->ReadRecord(record.data(), n) < 0 || !BuildKey(slot, record.data(), key.data(), n)) {
    result = ReportTo(&Services, 2, GetTableName());
  } else {
    // The list is in key order: find the first entry not below the new key.
    int32_t lo = 0;
    int32_t hi = list.Count();
    // This is a lower-bound search. For keys [A,C,E] and a new key C: mid 1 is not less, so hi
    // becomes 1; mid 0 gives A, which is less, so lo becomes 1. n then goes in at 1, ahead of the
    // existing equal key.
    while (lo < hi && result == 0) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t m = list.ValueAt(mid).value_or(0);
      if (DataFile->ReadRecord(record.data(), m) < 0 ||
          !BuildKey(slot, record.data(), probe.data(), m)) {
        result = ReportTo(&Services, 2, GetTableName());
        break;
      }
      bool equal = false;
      if (KeyLess(probe.data(), key.data(), equal, d)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (result == 0) list.Insert(lo, n);
  }
  UnlockTableRead();
  return result;
}

// Parses the key description and builds each marked record's key with it. It then sorts the keys
// and rewrites list in that order. The shared sorter's state and capacity are saved before use and
// restored on every path after the lock.
int16_t TVdbRelation::SortMarks(const std::string& description, TVdbIntegerList& list) {
  TVdbIndexDescription d;
  std::string expression;
  if (DescriptionFromText(description, d, expression) != 0)
    return ReportTo(&Services, kEngSyntax, description);
  int16_t r = LockTableRead();
  if (r != 0) return r;
  TVdbSorter& sorter = Services.Sorter();
  sorter.SaveState();
  const int32_t saved_capacity = sorter.capacity();
  sorter.SetCapacity(kSortCapacity);
  const int size = d.KeySize();
  std::vector<uint8_t> record(static_cast<size_t>(DataFile->record_size()));
  std::vector<uint8_t> key(kKeyBufferSize);
  int16_t result = 0;
  // A failed read, a failed key build or a refused add stops the loop, and list keeps its old
  // contents.
  for (int32_t m : list) {
    if (DataFile->ReadRecord(record.data(), m) < 0 ||
        !BuildKey(kSlotNoSlot, record.data(), key.data(), m, &d)) {
      result = ReportTo(&Services, 2, GetTableName());
      break;
    }
    if (!sorter.Add(key.data(), static_cast<size_t>(size))) {
      result = ReportTo(&Services, kEngNoMemory, GetTableName());
      break;
    }
  }
  if (result == 0) {
    sorter.Sort([&](std::span<const uint8_t> a, std::span<const uint8_t> b) {
      bool equal = false;
      return KeyLess(a.data(), b.data(), equal, d);
    });
    list.Clear();
    std::span<const uint8_t> item;
    while (sorter.Next(item)) list.Append(le::GetI32(item.data()));
  }
  sorter.Clear();
  sorter.SetCapacity(saved_capacity);
  sorter.RestoreState();
  UnlockTableRead();
  return result;
}

// Turns a record into the text of its indication key: slot 2 for relation tables, slot 1
// otherwise. Expression indexes yield only a leading string segment. Other indexes join their
// segments with the list separator.
std::string TVdbRelation::IndicationTextOf(const uint8_t* record) {
  const int slot = IsRelationTable ? 2 : 1;
  if (!Indexes[slot] || EnsureIndexOpen(slot) != 0) return {};
  const TVdbIndexDescription& d = Indexes[slot]->File->description();
  std::vector<uint8_t> key(kKeyBufferSize);
  if (!BuildKey(slot, record, key.data(), 0)) return {};
  if (IsExpressionIndex(d)) {
    const TVdbIndexSegment& s = d.segments[0];
    if (s.type == kFtString) return GetStringSegment(key.data() + 4, s.length);
    return {};
  }
  std::string text;
  // Key bytes 0..3 hold the record number, so segments start at offset 4 and advance by each
  // segment's length.
  int pos = 4;
  for (int i = 0; i < d.SegmentCount(); ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    if (i > 0) text.push_back(static_cast<char>(Services.ListSeparator()));
    if (s.type == kFtString) {
      // String segments are turned back from their caret-rotated form. At file level 1 they are
      // also converted from OEM to ANSI.
      std::string t = UnrotateCaret(GetStringSegment(key.data() + pos, s.length));
      text += DataFile->level() == 1 ? OemToAnsi(t) : t;
    } else if (!SegmentIsVariable(s.field)) {
      char buffer[256] = {};
      bool is_null = false;
      if (GetField(record, SegmentNumber(s.field), kValueText, is_null, sizeof buffer, buffer))
        text += buffer;
    }
    pos += s.length;
  }
  return text;
}

std::string TVdbRelation::GetLinkDisplayText(int32_t autoinc_value) {
  // 0 means no link, so the empty text comes back without an error.
  if (autoinc_value == 0) return {};
  if (!DataFile->has_autoinc()) {
    Services.ReportError(kEngSyntax, GetTableName());
    return {};
  }
  // Cache entries with key 0 never match. A cached text is returned even after the record changes,
  // until ClearAliasCache.
  for (const TVdbAliasEntry& e : AliasNames)
    if (e.key == autoinc_value && e.key != 0) return e.text;
  if (EnsureIndexOpen(0) != 0) return {};
  const TVdbIndexDescription& d = Indexes[0]->File->description();
  std::vector<uint8_t> probe(kKeyBufferSize, 0), found(kKeyBufferSize, 0);
  // Index 0 is keyed by the AutoInc value after four zero record-number bytes. KeysEqual rejects
  // the nearest key that FindKey returns when the value is absent, for example 999.
  le::PutI32(probe.data() + 4, autoinc_value);
  if (Indexes[0]->File->FindKey(probe.data(), found.data()) != 0 ||
      !KeysEqual(probe.data(), found.data(), d))
    return {};
  std::vector<uint8_t> record(static_cast<size_t>(DataFile->record_size()));
  if (DataFile->ReadRecord(record.data(), le::GetI32(found.data())) < 0) return {};
  std::string text = IndicationTextOf(record.data());
  // AliasNext cycles from 1 to kAliasCacheSize. With size N, the lookup after the Nth stored entry
  // overwrites entry 0. Failed lookups are not cached.
  AliasNext = AliasNext >= kAliasCacheSize ? 1 : AliasNext + 1;
  AliasNames[static_cast<size_t>(AliasNext - 1)] = TVdbAliasEntry{autoinc_value, text};
  return text;
}

}  // namespace vdb
