/*
 * Keeps a fixed ring of record slots: numbers_ records which record each slot holds (0 for empty),
 * where_ maps a record number to its slot, and data_ holds the bytes. Reset must come first, since
 * it sizes the storage. Put reuses a cached number's slot, and otherwise takes the next slot in
 * turn, evicting its occupant. Clear and DropFrom forget entries but keep the storage.
 */
#include "engine/files/table/record_cache.h"

#include <algorithm>
#include <cstring>

namespace vdb {

void TVdbRecordCache::Reset(int record_size) {
  record_size_ = record_size;
  // Record size 200 gives 262144 / 200 = 1310 entries; size 100 would give 2621, capped at 2000.
  int entries = record_size > 0 ? std::min(kMaxEntries, kMaxBytes / record_size) : kMaxEntries;
  numbers_.assign(entries, 0);
  data_.assign(static_cast<size_t>(entries) * static_cast<size_t>(record_size), 0);
  where_.clear();
  next_ = 0;
}

bool TVdbRecordCache::Get(int32_t n, uint8_t* buffer) const {
  auto it = where_.find(n);
  if (it == where_.end()) return false;
  if (record_size_ > 0)
    std::memcpy(buffer, &data_[static_cast<size_t>(it->second) * record_size_], record_size_);
  return true;
}

void TVdbRecordCache::Put(int32_t n, const uint8_t* record) {
  // Record number 0 marks an empty slot, so numbers of 0 or below are never cached.
  if (numbers_.empty() || n <= 0) return;
  int slot;
  auto it = where_.find(n);
  if (it != where_.end()) {
    slot = it->second;
  } else {
    slot = next_;
    next_ = (next_ + 1) % static_cast<int>(numbers_.size());
    // The evicted record's mapping must go, or Get would return the new record's bytes for it.
    if (numbers_[slot] != 0) where_.erase(numbers_[slot]);
    numbers_[slot] = n;
    where_[n] = slot;
  }
  if (record_size_ > 0)
    std::memcpy(&data_[static_cast<size_t>(slot) * record_size_], record, record_size_);
}

void TVdbRecordCache::Clear() {
  // The bytes in data_ stay; only the mapping is forgotten.
  std::fill(numbers_.begin(), numbers_.end(), 0);
  where_.clear();
  next_ = 0;
}

// next_ is left as it is, so freed slots are reused only when the rotation reaches them.
void TVdbRecordCache::DropFrom(int32_t n) {
  for (size_t i = 0; i < numbers_.size(); ++i) {
    if (numbers_[i] != 0 && numbers_[i] >= n) {
      where_.erase(numbers_[i]);
      numbers_[i] = 0;
    }
  }
}

}  // namespace vdb
