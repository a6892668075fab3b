// Page cache of one inner file.
//
// Invariants: by_position_ holds exactly the slots in use, keyed by their
// page-aligned position; free_slots_ holds exactly the slots flagged free; a
// free slot has page 0x80000000 and the lowest position.
#include "engine/files/container/virtual_file.h"

#include <algorithm>
#include <cstring>

namespace vdb {

TnvVirtualFile::TnvVirtualFile(TnvCompoundFileImpl* container, TnvVirtualFile* parent,
                               int32_t entry_index, int32_t first_page, int64_t size)
    : container_(container),
      parent_(parent),
      entry_index_(entry_index),
      first_page_(first_page),
      size_(size) {}

TnvCachedPage* TnvVirtualFile::Cached(int64_t pos) {
  auto it = by_position_.find(pos);
  return it == by_position_.end() ? nullptr : &*it->second;
}

TnvCachedPage* TnvVirtualFile::TakeSlot(int32_t page, int64_t pos) {
  Slot slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
    pages_.splice(pages_.begin(), pages_, slot);
    std::memset(slot->data.get(), 0, kCfPageSize);
  } else {
    pages_.emplace_front();
    slot = pages_.begin();
    slot->data = std::make_unique<uint8_t[]>(kCfPageSize);  // zero-filled
  }
  slot->page = page;
  slot->position = pos;
  slot->flags = 0;
  by_position_[pos] = slot;
  return &*slot;
}

void TnvVirtualFile::FreeSlot(TnvCachedPage* slot) {
  auto it = by_position_.find(slot->position);
  if (it == by_position_.end() || &*it->second != slot) return;
  free_slots_.push_back(it->second);
  by_position_.erase(it);
  slot->page = kCfTakenOut;
  slot->position = kCfNoPosition;
  slot->flags = kPageSlotFree;
}

void TnvVirtualFile::FreeAllSlots(bool keep_pinned) {
  for (TnvCachedPage* slot : SlotsOldestFirst()) {
    if (keep_pinned && slot->Has(kPagePinned)) continue;
    FreeSlot(slot);
  }
}

void TnvVirtualFile::FreeSlotsFrom(int64_t pos) {
  for (TnvCachedPage* slot : SlotsOldestFirst()) {
    if (slot->position >= pos && !slot->Has(kPagePinned)) FreeSlot(slot);
  }
}

std::vector<TnvCachedPage*> TnvVirtualFile::SlotsOldestFirst() {
  std::vector<TnvCachedPage*> out;
  out.reserve(by_position_.size());
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    if (!it->Has(kPageSlotFree)) out.push_back(&*it);
  }
  return out;
}

bool TnvVirtualFile::HasChanges() const {
  for (const auto& [pos, slot] : by_position_) {
    if (slot->Has(kPageDirty) || slot->Has(kPageNotAllocated)) return true;
  }
  return false;
}

}  // namespace vdb
