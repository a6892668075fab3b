// Cached pages of one inner file.
//
// Invariants: by_position_ holds exactly the slots in use, keyed by their
// page-aligned position; changed_ counts those flagged dirty or not yet
// allocated; every slot belongs to the container's cache.
#include "engine/files/container/virtual_file.h"

#include <algorithm>

#include "engine/files/container/compound_file_impl.h"

namespace vdb {

namespace {

// A slot counts as changed when it is dirty or has no page allocated yet; changed_ counts exactly
// these slots.
bool Changed(uint8_t flags) {
  return (flags & (kPageDirty | kPageNotAllocated)) != 0;
}

}  // namespace

TnvVirtualFile::TnvVirtualFile(TnvCompoundFileImpl* container, TnvVirtualFile* parent,
                               int32_t entry_index, int32_t first_page, int64_t size)
    : container_(container),
      parent_(parent),
      entry_index_(entry_index),
      first_page_(first_page),
      size_(size) {}

TnvVirtualFile::~TnvVirtualFile() {
  for (auto& [pos, slot] : by_position_) cache().Give(slot);
}

TnvPageCache& TnvVirtualFile::cache() {
  return container_->cache();
}

TnvCachedPage* TnvVirtualFile::Cached(int64_t pos) {
  auto it = by_position_.find(pos);
  return it == by_position_.end() ? nullptr : it->second;
}

TnvCachedPage* TnvVirtualFile::TakeSlot(int32_t page, int64_t pos, bool zero) {
  // Any slot already at pos is released first, so by_position_ keeps one slot per position and
  // changed_ loses that slot's count.
  if (TnvCachedPage* old = Cached(pos)) FreeSlot(old);
  TnvCachedPage* slot = cache().Take(this, page, pos, zero);
  by_position_[pos] = slot;
  return slot;
}

void TnvVirtualFile::SetFlags(TnvCachedPage* slot, uint8_t flags) {
  // The count moves only when the changed state flips: clean to dirty adds one, dirty to dirty
  // plus another flag leaves it as it is.
  if (Changed(slot->flags) != Changed(flags)) changed_ += Changed(flags) ? 1 : -1;
  slot->flags = flags;
  cache().Settle(slot);
}

void TnvVirtualFile::FreeSlot(TnvCachedPage* slot) {
  auto it = by_position_.find(slot->position);
  // A slot that is not the one registered at its position is ignored, so a second free neither
  // recounts nor gives it back twice.
  if (it == by_position_.end() || it->second != slot) return;
  by_position_.erase(it);
  if (Changed(slot->flags)) --changed_;
  cache().Give(slot);
}

void TnvVirtualFile::FreeAllSlots(bool keep_pinned) {
  // The slots are collected first because FreeSlot erases from by_position_, which would break the
  // loop's iterator.
  std::vector<TnvCachedPage*> slots;
  slots.reserve(by_position_.size());
  for (auto& [pos, slot] : by_position_) {
    if (!keep_pinned || !slot->Has(kPagePinned)) slots.push_back(slot);
  }
  for (TnvCachedPage* slot : slots) FreeSlot(slot);
}

// Pinned slots survive even at or beyond pos.
void TnvVirtualFile::FreeSlotsFrom(int64_t pos) {
  std::vector<TnvCachedPage*> slots;
  for (auto& [at, slot] : by_position_) {
    if (at >= pos && !slot->Has(kPagePinned)) slots.push_back(slot);
  }
  for (TnvCachedPage* slot : slots) FreeSlot(slot);
}

std::vector<TnvCachedPage*> TnvVirtualFile::SlotsByPage() {
  std::vector<TnvCachedPage*> out;
  out.reserve(by_position_.size());
  for (auto& [pos, slot] : by_position_) out.push_back(slot);
  // Written in page order, consecutive pages go to the file together.
  std::sort(out.begin(), out.end(), [](const TnvCachedPage* a, const TnvCachedPage* b) {
    // A negative page means not allocated yet. With pages 7, 3, -1 at 8192 and -1 at 0, the order
    // is 3, 7, -1@0, -1@8192.
    bool fa = a->page < 0, fb = b->page < 0;
    if (fa != fb) return fb;
    return fa ? a->position < b->position : a->page < b->page;
  });
  return out;
}

}  // namespace vdb
