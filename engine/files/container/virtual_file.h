// TnvVirtualFile: one inner file (or directory, or the allocation table) of a
// container in use, with its cached pages.
//
// The slots come from the container's page cache (page_cache.h), which
// bounds them all together; this object keeps its own by position, and the
// pages of its chain as far as they have been walked, so that reaching any
// page of a long file costs one step once the chain is known. The container
// (TnvCompoundFileImpl) runs every algorithm on these objects; this class
// keeps the cache and the chain in order.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/files/container/compound_format.h"
#include "engine/files/container/page_cache.h"

namespace vdb {

class TnvCompoundFileImpl;

class TnvVirtualFile {
 public:
  TnvVirtualFile(TnvCompoundFileImpl* container, TnvVirtualFile* parent, int32_t entry_index,
                 int32_t first_page, int64_t size);
  // Gives every slot back to the cache.
  virtual ~TnvVirtualFile();
  TnvVirtualFile(const TnvVirtualFile&) = delete;
  TnvVirtualFile& operator=(const TnvVirtualFile&) = delete;

  virtual bool IsDirectory() const { return false; }

  TnvCompoundFileImpl* container() const { return container_; }
  TnvVirtualFile* parent() const { return parent_; }
  int32_t entry_index() const { return entry_index_; }
  int32_t first_page() const { return first_page_; }
  int64_t known_size() const { return size_; }
  int32_t open_count() const { return open_count_; }
  void AddOpen() { ++open_count_; }
  int32_t DropOpen() { return --open_count_; }
  // Pages cached for this file.
  int32_t cached_pages() const { return static_cast<int32_t>(by_position_.size()); }

 private:
  friend class TnvCompoundFileImpl;

  TnvPageCache& cache();
  // The slot caching the page at page-aligned position pos, or nullptr.
  TnvCachedPage* Cached(int64_t pos);
  // A slot for the page at pos; zero: its bytes are cleared.
  TnvCachedPage* TakeSlot(int32_t page, int64_t pos, bool zero = true);
  void FreeSlot(TnvCachedPage* slot);
  void FreeAllSlots(bool keep_pinned);
  // Frees every slot whose position is at or beyond pos.
  void FreeSlotsFrom(int64_t pos);
  // Slots in use, by page number (new pages by position, after the others).
  std::vector<TnvCachedPage*> SlotsByPage();
  bool HasChanges() const { return changed_ > 0; }
  // Every flag change goes through here, so that the count of changed
  // slots and the cache's eviction list stay right.
  void SetFlags(TnvCachedPage* slot, uint8_t flags);
  void ForgetChainCursor() { chain_.clear(); }

  TnvCompoundFileImpl* container_;
  TnvVirtualFile* parent_;
  int32_t entry_index_;
  int32_t first_page_;
  int64_t size_;
  bool writing_back_ = false;
  int32_t open_count_ = 0;

  std::unordered_map<int64_t, TnvCachedPage*> by_position_;
  // Slots dirty or not yet allocated.
  int32_t changed_ = 0;
  // The chain as far as it is known: chain_[i] is the page at chain index
  // i, chain_[0] the first page. Empty = not walked yet.
  std::vector<int32_t> chain_;
};

class TnvVirtualDirectory : public TnvVirtualFile {
 public:
  using TnvVirtualFile::TnvVirtualFile;
  bool IsDirectory() const override { return true; }
};

}  // namespace vdb
