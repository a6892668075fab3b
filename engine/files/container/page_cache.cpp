#include "engine/files/container/page_cache.h"

#include <algorithm>
#include <cstring>

namespace vdb {

TnvPageCache::~TnvPageCache() = default;

void TnvPageCache::SetBudget(int64_t bytes) {
  int64_t pages = bytes / kCfPageSize;
  budget_pages_ = static_cast<int32_t>(std::clamp<int64_t>(pages, kMinBudgetPages, INT32_MAX / 2));
  if (static_cast<int32_t>(spare_.size()) > budget_pages_) spare_.resize(budget_pages_);
}

TnvCachedPage* TnvPageCache::Take(TnvVirtualFile* owner, int32_t page, int64_t position,
                                  bool zero) {
  std::unique_ptr<TnvCachedPage> slot;
  if (!spare_.empty()) {
    slot = std::move(spare_.back());
    spare_.pop_back();
    if (zero) std::memset(slot->data.get(), 0, kCfPageSize);
  } else {
    slot = std::make_unique<TnvCachedPage>();
    // A page read into the slot fills it whole; only a new one is cleared.
    slot->data = std::make_unique_for_overwrite<uint8_t[]>(kCfPageSize);
    if (zero) std::memset(slot->data.get(), 0, kCfPageSize);
  }
  slot->owner_ = owner;
  slot->page = page;
  slot->position = position;
  slot->flags = 0;
  ++in_use_;
  peak_ = std::max(peak_, in_use_);
  return slot.release();
}

void TnvPageCache::Give(TnvCachedPage* slot) {
  if (slot == nullptr) return;
  Unlink(slot);
  --in_use_;
  std::unique_ptr<TnvCachedPage> owned(slot);
  owned->owner_ = nullptr;
  owned->page = kCfTakenOut;
  owned->position = kCfNoPosition;
  owned->flags = kPageSlotFree;
  // Spare slots spare the allocator a page per read while a scan streams
  // through a full cache (each page read takes the slot the last eviction
  // gave back); more of them than the budget would only be memory.
  if (static_cast<int32_t>(spare_.size()) < kSpareSlots ||
      in_use_ + static_cast<int32_t>(spare_.size()) < budget_pages_) {
    spare_.push_back(std::move(owned));
  }
}

void TnvPageCache::Used(TnvCachedPage* slot) {
  if (!slot->listed_ || newest_ == slot) return;
  Unlink(slot);
  Link(slot);
}

void TnvPageCache::Settle(TnvCachedPage* slot) {
  bool wanted = slot->Evictable() && slot->owner_ != nullptr;
  if (wanted && !slot->listed_) {
    Link(slot);
  } else if (!wanted && slot->listed_) {
    Unlink(slot);
  }
}

void TnvPageCache::Link(TnvCachedPage* slot) {
  slot->older_ = newest_;
  slot->newer_ = nullptr;
  if (newest_ != nullptr) newest_->newer_ = slot;
  newest_ = slot;
  if (oldest_ == nullptr) oldest_ = slot;
  slot->listed_ = true;
  ++listed_;
}

void TnvPageCache::Unlink(TnvCachedPage* slot) {
  if (!slot->listed_) return;
  if (slot->newer_ != nullptr) {
    slot->newer_->older_ = slot->older_;
  } else {
    newest_ = slot->older_;
  }
  if (slot->older_ != nullptr) {
    slot->older_->newer_ = slot->newer_;
  } else {
    oldest_ = slot->newer_;
  }
  slot->newer_ = slot->older_ = nullptr;
  slot->listed_ = false;
  --listed_;
}

}  // namespace vdb
