// TnvVirtualFile: one inner file (or directory, or the allocation table) of a
// container in use, with its page cache.
//
// Cached pages form a list, newest first. Slots are never given back while
// the object lives: a freed slot is reused by the next page that is loaded.
// The container (TnvCompoundFileImpl) runs every algorithm on these objects;
// this class keeps the cache in order.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/files/container/compound_format.h"

namespace vdb {

class TnvCompoundFileImpl;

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
};

class TnvVirtualFile {
 public:
  TnvVirtualFile(TnvCompoundFileImpl* container, TnvVirtualFile* parent, int32_t entry_index,
                 int32_t first_page, int64_t size);
  virtual ~TnvVirtualFile() = default;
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

 private:
  friend class TnvCompoundFileImpl;
  using Slot = std::list<TnvCachedPage>::iterator;

  // The slot caching the page at page-aligned position pos, or nullptr.
  TnvCachedPage* Cached(int64_t pos);
  // A slot for the page at pos, moved to the head: a freed one, else a new
  // zero-filled one.
  TnvCachedPage* TakeSlot(int32_t page, int64_t pos);
  void FreeSlot(TnvCachedPage* slot);
  void FreeAllSlots(bool keep_pinned);
  // Frees every slot whose position is at or beyond pos.
  void FreeSlotsFrom(int64_t pos);
  // Slots in use, oldest first.
  std::vector<TnvCachedPage*> SlotsOldestFirst();
  bool HasChanges() const;
  void ForgetChainCursor() { cursor_index_ = -1; }

  TnvCompoundFileImpl* container_;
  TnvVirtualFile* parent_;
  int32_t entry_index_;
  int32_t first_page_;
  int64_t size_;
  bool writing_back_ = false;
  int32_t open_count_ = 0;

  std::list<TnvCachedPage> pages_;
  std::unordered_map<int64_t, Slot> by_position_;
  std::vector<Slot> free_slots_;
  // The last chain step walked: the page at chain index cursor_index_. Chain
  // walks start here when they can, so reading a long file stays linear.
  int64_t cursor_index_ = -1;
  int32_t cursor_page_ = kCfEndOfChain;
};

class TnvVirtualDirectory : public TnvVirtualFile {
 public:
  using TnvVirtualFile::TnvVirtualFile;
  bool IsDirectory() const override { return true; }
};

}  // namespace vdb
