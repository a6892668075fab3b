// What a relation was doing before an operation of a cursor borrowed it:
// its order, current record and key, record buffer, range and marks list.
// Restore() puts all of it back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/table/relation.h"

namespace vdb {

struct TVdbRelationState {
  explicit TVdbRelationState(TVdbRelation& r)
      : relation(r),
        access(r.AccessMode),
        index(r.CurrentIndex),
        current(r.DataFile->current_record()),
        key(r.KeyBuffer),
        record(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size()),
        has_low(r.RangeLow.has_value()),
        has_high(r.RangeHigh.has_value()),
        marks(r.Marks) {
    if (has_low) low = *r.RangeLow;
    if (has_high) high = *r.RangeHigh;
  }
  void Restore() {
    relation.AccessMode = access;
    relation.CurrentIndex = index;
    relation.DataFile->set_current_record(current);
    relation.KeyBuffer = key;
    std::memcpy(relation.DataFile->record(), record.data(), record.size());
    relation.ClearRanges();
    if (has_low) relation.RangeLow.emplace(low);
    if (has_high) relation.RangeHigh.emplace(high);
    relation.Marks = marks;
  }
  TVdbRelation& relation;
  uint8_t access;
  uint8_t index;
  int32_t current;
  std::array<uint8_t, kKeyBufferSize> key;
  std::vector<uint8_t> record;
  bool has_low;
  bool has_high;
  std::vector<uint8_t> low;
  std::vector<uint8_t> high;
  TVdbIntegerList* marks;
};

}  // namespace vdb
