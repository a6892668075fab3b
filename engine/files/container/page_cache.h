// TnvPageCache: the page slots of one open container, under one budget.
//
// Every inner file keeps its cached pages by position, but the slots come
// from here, so that reading, walking or scanning a database of any size
// holds at most the budget's worth of pages (2 MiB unless set otherwise).
// Clean pages that are not pinned form one list, least recently used last,
// and are the only ones evicted; changed pages stay until the container
// writes them back (at a commit, or spilled when a transaction outgrows the
// budget), pinned ones for good.
//
// Invariants:
// - A slot is in the eviction list exactly while it is in use, clean (not
//   dirty, allocated) and not pinned.
// - in_use() counts the slots handed out and not given back; free slots are
//   kept for reuse up to the budget (and a few beyond).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/files/container/compound_format.h"

namespace vdb {

class TnvVirtualFile;

enum : uint8_t {
  kPageSlotFree = 1,
  kPageNotAllocated = 2,
  kPageDirty = 4,
  kPagePinned = 8,
};

constexpr int64_t kCfNoPosition = INT64_MIN;

struct TnvCachedPage {
  int32_t page = kCfTakenOut;
  int64_t position = kCfNoPosition;
  uint8_t flags = kPageSlotFree;
  std::unique_ptr<uint8_t[]> data;

  bool Has(uint8_t flag) const { return (flags & flag) != 0; }
  bool Evictable() const { return (flags & (kPageNotAllocated | kPageDirty | kPagePinned)) == 0; }

 private:
  friend class TnvPageCache;
  TnvVirtualFile* owner_ = nullptr;
  TnvCachedPage* newer_ = nullptr;
  TnvCachedPage* older_ = nullptr;
  bool listed_ = false;
};

class TnvPageCache {
 public:
  static constexpr int64_t kDefaultBudget = int64_t{2} << 20;
  // Pages are dropped only between operations, so that any budget works;
  // below a few, nearly every change would spill.
  static constexpr int32_t kMinBudgetPages = 4;
  // Free slots kept for reuse even while the budget is in use.
  static constexpr int32_t kSpareSlots = 8;

  TnvPageCache() = default;
  ~TnvPageCache();
  TnvPageCache(const TnvPageCache&) = delete;
  TnvPageCache& operator=(const TnvPageCache&) = delete;

  // Bytes the container may keep cached; rounded to whole pages, at least
  // kMinBudgetPages.
  void SetBudget(int64_t bytes);
  int64_t budget_bytes() const { return int64_t{budget_pages_} * kCfPageSize; }
  int32_t budget_pages() const { return budget_pages_; }

  // A slot for owner with the given page and position, flags 0, not yet in
  // the eviction list. zero: the page bytes are cleared (a page that is not
  // read from the file).
  TnvCachedPage* Take(TnvVirtualFile* owner, int32_t page, int64_t position, bool zero);
  // The slot is no longer used by its owner.
  void Give(TnvCachedPage* slot);
  // The slot was just used: a clean one moves to the front of the list.
  void Used(TnvCachedPage* slot);
  // The slot's flags changed: it joins or leaves the eviction list.
  void Settle(TnvCachedPage* slot);
  // The least recently used clean page, or nullptr.
  TnvCachedPage* Oldest() const { return oldest_; }
  static TnvVirtualFile* OwnerOf(const TnvCachedPage* slot) { return slot->owner_; }

  int32_t in_use() const { return in_use_; }
  int32_t evictable() const { return listed_; }
  int32_t peak_in_use() const { return peak_; }
  // Slots kept for reuse beyond those in use.
  int32_t spare() const { return static_cast<int32_t>(spare_.size()); }

 private:
  void Link(TnvCachedPage* slot);
  void Unlink(TnvCachedPage* slot);

  int32_t budget_pages_ = static_cast<int32_t>(kDefaultBudget / kCfPageSize);
  int32_t in_use_ = 0;
  int32_t peak_ = 0;
  int32_t listed_ = 0;
  TnvCachedPage* newest_ = nullptr;
  TnvCachedPage* oldest_ = nullptr;
  std::vector<std::unique_ptr<TnvCachedPage>> spare_;
};

}  // namespace vdb
