// The container format: pages, allocation table, chains, directories.
//
// Invariants:
// - The table file's size is 1024 + 4 x page count; page 0 stays cached and
//   pinned in it and is the only copy of the header in memory.
// - Every page below the page count is in exactly one chain (the table's,
//   the root's, a directory's, an inner file's or the free list) or is
//   marked 0x80000000; pages 0 and 1 are never freed.
// - A regular inner file's chain has exactly size / 8192 (rounded up) pages
//   plus its cached pages flagged not yet allocated; cached slots lie below
//   that many pages. What an object knows of its chain (chain_) is a prefix
//   of the chain in the table.
// - All cached pages come from one cache with one budget: clean pages are
//   evicted least recently used first at the end of every operation, and
//   changed pages beyond the budget are written back and spilled then
//   (never inside an operation, whose slots must stay where they are).
// - At most one object exists per directory entry.
// - Chain walks never take more steps than there are pages, and a link that
//   leaves the file marks the container damaged: nothing more is written.
#include "engine/files/container/compound_file_impl.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_file_thread.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/os_file_system.h"

namespace vdb {

namespace {

// Sizes come from directory entries on disk, so rounding up must not overflow.
int64_t PagesFor(int64_t size) {
  return size / kCfPageSize + (size % kCfPageSize != 0 ? 1 : 0);
}

}  // namespace

TnvCompoundFileImpl::TnvCompoundFileImpl(std::string file_name, bool read_only, bool exclusive,
                                         TnvFileSystem* os)
    : file_name_(std::move(file_name)), os_(os), read_only_(read_only), exclusive_(exclusive) {
  if (os_ == nullptr) {
    own_os_ = std::make_unique<TnvOSFileSystem>();
    os_ = own_os_.get();
  }
}

TnvCompoundFileImpl::~TnvCompoundFileImpl() {
  if (IsOpen()) {
    try {
      CloseFile();
    } catch (const std::exception&) {
      // Destruction cannot report; the journal keeps the file consistent.
    }
  }
}

void TnvCompoundFileImpl::Destroy(std::unique_ptr<TnvCompoundFileImpl>& impl) {
  if (impl && impl->IsOpen()) {
    throw EInOutError("Must close compound file before destroying it.");
  }
  impl.reset();
}

void TnvCompoundFileImpl::Damaged() {
  broken_ = true;
  throw EnvCompoundFileError(
      FormatMessage("File %s is not a valid Norvane Compound file.", file_name_));
}

void TnvCompoundFileImpl::CheckPage(int32_t page) {
  if (page < 0 || page >= PageCount()) Damaged();
}

int32_t TnvCompoundFileImpl::PageCount() const {
  return page0_ ? GetLE32(page0_->data.get() + kCfOffPageCount) : 0;
}

int32_t TnvCompoundFileImpl::FreeHead() const {
  return page0_ ? GetLE32(page0_->data.get() + kCfOffFreeHead) : kCfEndOfChain;
}

int32_t TnvCompoundFileImpl::ChangeCounter() const {
  return page0_ ? GetLE32(page0_->data.get() + kCfOffCounter) : 0;
}

int32_t TnvCompoundFileImpl::RootSize() const {
  return page0_ ? GetLE32(page0_->data.get() + kCfOffRootSize) : 0;
}

TnvVirtualDirectory* TnvCompoundFileImpl::root() const {
  return objects_.size() < 2 ? nullptr : static_cast<TnvVirtualDirectory*>(objects_[1].get());
}

int32_t TnvCompoundFileImpl::ObjectCount() const {
  int32_t n = 0;
  for (const auto& o : objects_) n += o ? 1 : 0;
  return n;
}

bool TnvCompoundFileImpl::HasObject(const TnvVirtualFile* file) const {
  for (const auto& o : objects_) {
    if (o.get() == file && file != nullptr) return true;
  }
  return false;
}

void TnvCompoundFileImpl::SetHeaderField(int offset, int32_t value) {
  if (offset != kCfOffCounter) NoteChange();
  PutLE32(page0_->data.get() + offset, value);
  table()->SetFlags(page0_, page0_->flags | kPageDirty);
}

void TnvCompoundFileImpl::NoteChange() {
  // The counter tells other processes that the container changed; an
  // exclusive period that changes nothing (a header rewritten as it was)
  // raises it not, and so commits nothing.
  if (!counter_due_) return;
  counter_due_ = false;
  SetHeaderField(kCfOffCounter, ChangeCounter() + 1);
}

void TnvCompoundFileImpl::LoadHeader(const uint8_t* header) {
  int32_t count = GetLE32(header + kCfOffPageCount);
  objects_.clear();
  store_->BeginEpoch(count);
  auto table =
      std::make_unique<TnvVirtualFile>(this, nullptr, -1, 0, kCfTableStart + int64_t{4} * count);
  page0_ = table->TakeSlot(0, 0);
  table->SetFlags(page0_, kPagePinned);
  objects_.push_back(std::move(table));
  store_->ReadPage(0, page0_->data.get(), true);
  const int32_t root_size = GetLE32(header + kCfOffRootSize);
  CheckRootSize(root_size, count);
  objects_.push_back(std::make_unique<TnvVirtualDirectory>(this, nullptr, -1, 1, root_size));
}

// The root's size comes from the header alone; a size no chain of this
// file can hold would make a scan of its entries cache that many empty
// pages.
void TnvCompoundFileImpl::CheckRootSize(int64_t size, int32_t page_count) {
  if (size < 0 || PagesFor(size) > page_count) Damaged();
}

void TnvCompoundFileImpl::Invalidate() {
  for (auto& o : objects_) {
    if (!o) continue;
    o->FreeAllSlots(false);
    o->ForgetChainCursor();
    if (o->parent() != nullptr) o->size_ = -1;
  }
  TnvVirtualFile* t = table();
  page0_ = t->TakeSlot(0, 0);
  t->SetFlags(page0_, kPagePinned);
  store_->BeginEpoch(1);
  store_->ReadPage(0, page0_->data.get(), true);
  store_->BeginEpoch(PageCount());
  t->size_ = kCfTableStart + int64_t{4} * PageCount();
  CheckRootSize(RootSize(), PageCount());
  root()->size_ = RootSize();
}

// ---- Pages and chains --------------------------------------------------------

void TnvCompoundFileImpl::LoadPage(int32_t page, TnvCachedPage* slot) {
  CheckPage(page);
  store_->ReadPage(page, slot->data.get(), page == 0);
}

int32_t TnvCompoundFileImpl::TableEntry(int32_t page, TableCursor* cursor) {
  CheckPage(page);
  // Straight from the table's cached page: chain walks take one entry per
  // page of a file, and the entries of a chain mostly lie in one table page,
  // which a walk's cursor keeps at hand. An entry never spans two pages
  // (1024 + 4n). Nothing is dropped from the cache within an operation, so
  // the page stays where it is while the walk goes on.
  TnvVirtualFile& t = *table();
  const int64_t pos = kCfTableStart + int64_t{4} * page;
  const int64_t index = pos / kCfPageSize;
  const uint8_t* data;
  if (cursor != nullptr && cursor->index == index) {
    data = cursor->data;
  } else {
    if (pos + 4 > GetSize(t)) Damaged();
    data = PageFor(t, pos, false)->data.get();
    if (cursor != nullptr) {
      cursor->index = index;
      cursor->data = data;
    }
  }
  return GetLE32(data + pos % kCfPageSize);
}

void TnvCompoundFileImpl::SetTableEntry(int32_t page, int32_t value) {
  uint8_t b[4];
  PutLE32(b, value);
  TnvVirtualFile& t = *table();
  WriteAt(t, b, 4, kCfTableStart + int64_t{4} * page);
  if (!t.writing_back_ && (t.size_ + 4) % kCfPageSize == 0) WriteBack(t, false);
}

int32_t TnvCompoundFileImpl::ChainPage(TnvVirtualFile& file, int64_t index) {
  if (WalkChain(file, index)) return file.chain_[static_cast<size_t>(index)];
  return kCfEndOfChain;
}

bool TnvCompoundFileImpl::WalkChain(TnvVirtualFile& file, int64_t index) {
  struct DepthGuard {
    int32_t& d;
    explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(table_walk_depth_);
  // Table pages link through entries that may lie in later table pages; a
  // real table never needs more nesting than it has pages.
  if (table_walk_depth_ > 2 + PageCount() / 2048 + 2) Damaged();
  std::vector<int32_t>& chain = file.chain_;
  if (file.first_page_ < 0) return false;
  if (chain.empty()) chain.push_back(file.first_page_);
  const size_t limit = static_cast<size_t>(PageCount());
  TableCursor cursor;
  while (index < 0 || chain.size() <= static_cast<size_t>(index)) {
    const size_t known = chain.size();
    const int32_t next = TableEntry(chain.back(), &cursor);
    // Reading the table may have walked this very chain further (the
    // table's own), or dropped it.
    if (chain.size() != known) {
      if (chain.empty()) return WalkChain(file, index);
      continue;
    }
    if (next == kCfEndOfChain) return false;
    CheckPage(next);
    chain.push_back(next);
    if (chain.size() > limit) Damaged();  // a loop
  }
  return true;
}

std::pair<int64_t, int32_t> TnvCompoundFileImpl::ChainLast(TnvVirtualFile& file) {
  if (file.first_page_ < 0) return {-1, kCfEndOfChain};
  WalkChain(file, -1);
  return {static_cast<int64_t>(file.chain_.size()) - 1, file.chain_.back()};
}

int32_t TnvCompoundFileImpl::Allocate(TnvVirtualFile& file) {
  int32_t page;
  int32_t head = FreeHead();
  if (head >= 0) {
    CheckPage(head);
    int32_t next = TableEntry(head);
    if (next != kCfEndOfChain) CheckPage(next);
    SetHeaderField(kCfOffFreeHead, next);
    page = head;
  } else {
    page = PageCount();
    SetHeaderField(kCfOffPageCount, page + 1);
  }
  std::pair<int64_t, int32_t> last{-1, kCfEndOfChain};
  if (file.first_page_ >= 0) {
    last = ChainLast(file);
    SetTableEntry(last.second, page);
  }
  SetTableEntry(page, kCfEndOfChain);
  if (file.first_page_ >= 0) {
    std::vector<int32_t>& chain = file.chain_;
    // Writing the entries may itself have grown this chain (the table's).
    if (!chain.empty() && chain.back() == last.second &&
        static_cast<int64_t>(chain.size()) == last.first + 1) {
      chain.push_back(page);
    } else {
      file.ForgetChainCursor();
    }
  }
  return page;
}

void TnvCompoundFileImpl::FreeChain(int32_t page) {
  CheckPage(page);
  int32_t last = page;
  int64_t steps = 0;
  for (;;) {
    store_->Forget(last);
    int32_t next = TableEntry(last);
    if (next == kCfEndOfChain) break;
    CheckPage(next);
    last = next;
    if (++steps > PageCount()) Damaged();
  }
  SetTableEntry(last, FreeHead());
  SetHeaderField(kCfOffFreeHead, page);
}

void TnvCompoundFileImpl::DropTrailingFreePages() {
  // One walk of the free list gives every page's predecessor, so that each
  // trailing page is taken off without searching the list again.
  std::unordered_map<int32_t, int32_t> pred;  // page -> predecessor (-1 = head)
  int32_t count = PageCount();
  int32_t p = FreeHead();
  int32_t before = -1;
  while (p >= 0) {
    CheckPage(p);
    if (!pred.emplace(p, before).second) Damaged();  // a loop
    before = p;
    p = TableEntry(p);
    if (p != kCfEndOfChain) CheckPage(p);
  }
  int32_t start = count;
  while (count > 2) {
    auto it = pred.find(count - 1);
    if (it == pred.end()) break;
    int32_t page = it->first;
    int32_t prev = it->second;
    int32_t next = TableEntry(page);
    if (prev < 0) {
      SetHeaderField(kCfOffFreeHead, next);
    } else {
      SetTableEntry(prev, next);
      SetTableEntry(page, kCfTakenOut);
    }
    if (next >= 0) pred[next] = prev;
    pred.erase(it);
    --count;
  }
  if (count != start) {
    SetHeaderField(kCfOffPageCount, count);
    table()->size_ = kCfTableStart + int64_t{4} * count;
    store_->Shrink(count);
  }
}

TnvCachedPage* TnvCompoundFileImpl::PageFor(TnvVirtualFile& file, int64_t position, bool writing) {
  int64_t pos = position - position % kCfPageSize;
  if (position == file.size_ && position % kCfPageSize == 0) {
    if (!writing) throw EInOutError("Invalid file position.");
    // The pages before the new one take their places in the chain first.
    // Their slots stay cached: the cache's budget, not the growth of a
    // file, decides what is dropped.
    WriteBack(file, false);
  }
  if (TnvCachedPage* cached = file.Cached(pos)) {
    cache_.Used(cached);
    return cached;
  }
  // The page is looked up in the chain even at the end of the file: the
  // root keeps its first page at size 0, and the table keeps its pages when
  // the page count falls.
  int32_t page = ChainPage(file, pos / kCfPageSize);
  // A page the size covers lies in the chain (or is cached, not allocated
  // yet): a chain that ends before it is damaged.
  if (page < 0 && pos < file.size_ && file.parent_ != nullptr) Damaged();
  TnvCachedPage* slot = file.TakeSlot(page, pos, page < 0);
  if (page >= 0) {
    try {
      LoadPage(page, slot);
    } catch (...) {
      file.FreeSlot(slot);
      throw;
    }
    file.SetFlags(slot, 0);
  } else {
    slot->page = kCfEndOfChain;
    file.SetFlags(slot, kPageNotAllocated);
  }
  return slot;
}

void TnvCompoundFileImpl::WriteBack(TnvVirtualFile& file, bool freeing) {
  if (file.writing_back_) return;
  file.writing_back_ = true;
  try {
    if (file.HasChanges()) {
      // New pages join the chain in the order of their positions (they
      // come last in this order), and everything goes out by page number.
      std::vector<TnvCachedPage*> slots = file.SlotsByPage();
      int64_t fresh = 0;
      for (const TnvCachedPage* s : slots) fresh += s->Has(kPageNotAllocated) ? 1 : 0;
      // The new pages join the chain's end: a chain longer than the pages
      // before them is damaged (they would land in the middle of the file).
      if (fresh > 0 && file.parent_ != nullptr && file.first_page_ >= 0 &&
          ChainLast(file).first + 1 + fresh > PagesFor(file.size_)) {
        Damaged();
      }
      for (TnvCachedPage* s : slots) {
        if (!s->Has(kPageNotAllocated)) continue;
        int32_t page = Allocate(file);
        if (file.first_page_ < 0) {
          file.first_page_ = page;
          file.chain_.assign(1, page);
        }
        s->page = page;
      }
      for (TnvCachedPage* s : slots) {
        if (!s->Has(kPageNotAllocated) && !s->Has(kPageDirty)) continue;
        store_->WritePage(s->page, s->data.get());
        file.SetFlags(s, static_cast<uint8_t>(s->flags & ~(kPageNotAllocated | kPageDirty)));
      }
    }
    if (freeing) file.FreeAllSlots(true);
  } catch (...) {
    file.writing_back_ = false;
    throw;
  }
  file.writing_back_ = false;
}

void TnvCompoundFileImpl::UpdateEntry(TnvVirtualFile& file) {
  if (file.parent_ == nullptr || file.size_ < 0) return;
  TnvDirEntry e;
  if (!ReadEntry(*file.parent_, file.entry_index_, e)) Damaged();
  if (e.first_page == file.first_page_ && e.size == file.size_) return;
  e.first_page = file.first_page_;
  e.size = file.size_;
  e.modified = VdbEnv().Now();
  WriteEntry(*file.parent_, file.entry_index_, e);
}

void TnvCompoundFileImpl::Flush(TnvVirtualFile& file) {
  if (&file == table()) {
    // Allocations made while the table is written back change table pages
    // again; a few passes settle it.
    for (int pass = 0; pass < 8 && file.HasChanges(); ++pass) WriteBack(file, false);
    return;
  }
  if (&file == root()) {
    if (file.size_ != RootSize()) SetHeaderField(kCfOffRootSize, static_cast<int32_t>(file.size_));
    WriteBack(file, false);
    return;
  }
  if (!file.writing_back_) WriteBack(file, false);
  UpdateEntry(file);
}

void TnvCompoundFileImpl::FlushAll() {
  // Deeper objects first: flushing one updates its entry in its parent,
  // which must be flushed after it. The root and then the table come last.
  std::vector<std::pair<int, TnvVirtualFile*>> order;
  for (size_t i = objects_.size(); i-- > 2;) {
    TnvVirtualFile* o = objects_[i].get();
    if (!o) continue;
    int depth = 0;
    for (TnvVirtualFile* p = o->parent(); p != nullptr; p = p->parent()) ++depth;
    order.emplace_back(depth, o);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [depth, o] : order) Flush(*o);
  Flush(*root());
  Flush(*table());
}

void TnvCompoundFileImpl::EvictClean(int32_t keep) {
  while (cache_.in_use() > keep) {
    TnvCachedPage* oldest = cache_.Oldest();
    if (oldest == nullptr) return;
    TnvPageCache::OwnerOf(oldest)->FreeSlot(oldest);
  }
}

void TnvCompoundFileImpl::TrimCache() {
  if (!store_) return;
  const int32_t budget = cache_.budget_pages();
  EvictClean(budget);
  if (lock_state_ != 2 || broken_) return;
  // What cannot be dropped: changed and pinned slots, and the committed
  // pages the store keeps for the commit.
  const int32_t held = cache_.in_use() - cache_.evictable() + store_->kept_pages();
  if (held <= budget) return;
  try {
    FlushAll();
    store_->Spill();
    ++spills_;
  } catch (const std::exception&) {
    // The commit that follows finds the container broken and rolls back.
    broken_ = true;
  }
  EvictClean(budget);
}

void TnvCompoundFileImpl::OperationFailed() {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  if (lock_state_ == 2) broken_ = true;
}

void TnvCompoundFileImpl::SetCacheBudget(int64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  cache_.SetBudget(bytes);
  EvictClean(cache_.budget_pages());
}

// ---- Reading, writing, sizes ------------------------------------------------

int64_t TnvCompoundFileImpl::GetSize(TnvVirtualFile& file) {
  if (file.size_ < 0 && file.parent_ != nullptr) {
    // Another process may have changed the file: its entry is the truth.
    TnvDirEntry e;
    if (!ReadEntry(*file.parent_, file.entry_index_, e)) Damaged();
    if (e.size < 0 || (e.first_page < 0 && e.first_page != kCfEndOfChain) ||
        e.first_page >= PageCount()) {
      if (!e.name.empty()) Damaged();
      e.size = 0;
      e.first_page = kCfEndOfChain;
    }
    file.size_ = e.size;
    file.first_page_ = e.first_page;
    file.ForgetChainCursor();
  }
  return file.size_;
}

int32_t TnvCompoundFileImpl::ReadAt(TnvVirtualFile& file, void* buffer, int32_t count,
                                    int64_t position) {
  if (position < 0 || count <= 0) return 0;
  int64_t size = GetSize(file);
  if (position > size) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && position < size) {
    TnvCachedPage* page = PageFor(file, position, false);
    int64_t off = position % kCfPageSize;
    int64_t n = std::min<int64_t>({kCfPageSize - off, count - done, size - position});
    std::memcpy(out + done, page->data.get() + off, static_cast<size_t>(n));
    done += static_cast<int32_t>(n);
    position += n;
  }
  return done;
}

int32_t TnvCompoundFileImpl::WriteAt(TnvVirtualFile& file, const void* buffer, int32_t count,
                                     int64_t position) {
  if (position < 0 || count < 0) return 0;
  if (position > GetSize(file)) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    TnvCachedPage* page = PageFor(file, position, true);
    int64_t off = position % kCfPageSize;
    int64_t n = std::min<int64_t>(kCfPageSize - off, count - done);
    uint8_t* at = page->data.get() + off;
    NoteChange();
    std::memcpy(at, in + done, static_cast<size_t>(n));
    if (!page->Has(kPageDirty)) file.SetFlags(page, page->flags | kPageDirty);
    done += static_cast<int32_t>(n);
    position += n;
    if (position > file.size_) {
      NoteChange();
      file.size_ = position;
    }
  }
  return count;
}

void TnvCompoundFileImpl::SetSize(TnvVirtualFile& file, int64_t size) {
  if (size < 0) size = 0;
  GetSize(file);
  int64_t wanted = PagesFor(size);
  // The table and the root keep their first page whatever their size.
  if (file.parent_ == nullptr && wanted < 1) wanted = 1;
  // Cached pages at or beyond the new end are dropped unwritten: their pages
  // are about to be freed (or were never allocated).
  file.FreeSlotsFrom(wanted * kCfPageSize);
  // Pages still waiting for their place in the chain get it now, so that
  // pages added below come after them.
  if (file.HasChanges()) WriteBack(file, false);
  int64_t chain = 0;
  if (file.first_page_ >= 0) chain = ChainLast(file).first + 1;
  if (chain > wanted) {
    int32_t cut = ChainPage(file, wanted);
    if (cut < 0) throw EInOutError("Page is not part of file.");
    if (wanted == 0) {
      file.first_page_ = kCfEndOfChain;
    } else {
      SetTableEntry(ChainPage(file, wanted - 1), kCfEndOfChain);
    }
    if (static_cast<int64_t>(file.chain_.size()) > wanted) {
      file.chain_.resize(static_cast<size_t>(wanted));
    }
    FreeChain(cut);
    DropTrailingFreePages();
    Flush(*table());
  }
  for (int64_t n = chain; n < wanted; ++n) {
    int32_t page = Allocate(file);
    if (file.first_page_ < 0) {
      file.first_page_ = page;
      file.chain_.assign(1, page);
    }
  }
  file.size_ = size;
  if (size == 0 && file.parent_ != nullptr) file.first_page_ = kCfEndOfChain;
  if (file.parent_ != nullptr) Flush(file);
  Flush(*root());
}

// ---- Directories -------------------------------------------------------------

bool TnvCompoundFileImpl::ReadEntry(TnvVirtualFile& dir, int32_t index, TnvDirEntry& entry) {
  uint8_t b[kCfEntrySize];
  if (index < 0 || ReadAt(dir, b, kCfEntrySize, int64_t{index} * kCfEntrySize) != kCfEntrySize) {
    return false;
  }
  entry.Decode(b);
  return true;
}

void TnvCompoundFileImpl::WriteEntry(TnvVirtualFile& dir, int32_t index, const TnvDirEntry& entry) {
  uint8_t b[kCfEntrySize];
  entry.Encode(b);
  if (WriteAt(dir, b, kCfEntrySize, int64_t{index} * kCfEntrySize) != kCfEntrySize) Damaged();
}

int32_t TnvCompoundFileImpl::FindEntry(TnvVirtualFile& dir, const std::string& name) {
  if (name.empty()) return -1;
  std::string wanted = name.substr(0, kCfMaxName);
  int64_t n = GetSize(dir) / kCfEntrySize;
  TnvDirEntry e;
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadEntry(dir, i, e)) break;
    if (!e.name.empty() && CfSameName(e.name, wanted)) return i;
  }
  return -1;
}

bool TnvCompoundFileImpl::HasUsedEntry(TnvVirtualFile& dir) {
  int64_t n = GetSize(dir) / kCfEntrySize;
  TnvDirEntry e;
  for (int32_t i = 0; i < n; ++i) {
    if (ReadEntry(dir, i, e) && !e.name.empty()) return true;
  }
  return false;
}

int32_t TnvCompoundFileImpl::AddEntry(TnvVirtualFile& dir, const TnvDirEntry& entry) {
  int64_t n = GetSize(dir) / kCfEntrySize;
  TnvDirEntry e;
  int32_t index = static_cast<int32_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    if (ReadEntry(dir, i, e) && e.name.empty()) {
      index = i;
      break;
    }
  }
  WriteEntry(dir, index, entry);
  return index;
}

void TnvCompoundFileImpl::DeleteEntry(TnvVirtualFile& dir, int32_t index, const std::string& path) {
  TnvDirEntry e;
  if (!ReadEntry(dir, index, e) || e.name.empty()) {
    throw EInOutError(FormatMessage("File %s not found.", path));
  }
  e.name.clear();
  e.attributes = 0;
  e.size = 0;
  e.first_page = kCfTakenOut;
  WriteEntry(dir, index, e);
}

int32_t TnvCompoundFileImpl::PutObject(std::unique_ptr<TnvVirtualFile> object) {
  for (size_t i = 2; i < objects_.size(); ++i) {
    if (!objects_[i]) {
      objects_[i] = std::move(object);
      return static_cast<int32_t>(i);
    }
  }
  objects_.push_back(std::move(object));
  return static_cast<int32_t>(objects_.size() - 1);
}

TnvVirtualFile* TnvCompoundFileImpl::LoadObject(TnvVirtualFile& dir, int32_t index) {
  for (auto& o : objects_) {
    if (o && o->parent() == &dir && o->entry_index() == index) return o.get();
  }
  TnvDirEntry e;
  if (!ReadEntry(dir, index, e)) return nullptr;
  if (e.size < 0 || e.first_page >= PageCount() ||
      (e.first_page < 0 && e.first_page != kCfEndOfChain)) {
    Damaged();
  }
  // The chain must hold exactly the pages the size needs: a chain that
  // loops, ends early or leaves the file is refused before it is used. A
  // size no chain of this file can hold is refused before the walk, which
  // would otherwise follow a looping chain for that many steps. The walk is
  // kept as the object's chain.
  int64_t pages = PagesFor(e.size);
  if (pages > PageCount()) Damaged();
  std::vector<int32_t> chain;
  chain.reserve(static_cast<size_t>(pages));
  TableCursor cursor;
  for (int32_t p = e.first_page; p != kCfEndOfChain; p = TableEntry(p, &cursor)) {
    CheckPage(p);
    if (static_cast<int64_t>(chain.size()) >= pages) Damaged();
    chain.push_back(p);
  }
  if (static_cast<int64_t>(chain.size()) != pages) Damaged();
  std::unique_ptr<TnvVirtualFile> o;
  if (e.IsDirectory()) {
    o = std::make_unique<TnvVirtualDirectory>(this, &dir, index, e.first_page, e.size);
  } else {
    o = std::make_unique<TnvVirtualFile>(this, &dir, index, e.first_page, e.size);
  }
  o->chain_ = std::move(chain);
  return objects_[PutObject(std::move(o))].get();
}

void TnvCompoundFileImpl::DropObject(TnvVirtualFile* file) {
  for (size_t i = 2; i < objects_.size(); ++i) {
    if (objects_[i].get() == file) {
      objects_[i].reset();
      return;
    }
  }
}

TnvVirtualDirectory* TnvCompoundFileImpl::LookupDirectory(const std::string& path) {
  if (path.empty() || path == "\\") return root();
  std::string dir_part = CfExtractDir(path);
  if (dir_part == path) {
    throw EInOutError(FormatMessage("\"%s\" is an invalid directory name.", path));
  }
  TnvVirtualDirectory* parent = LookupDirectory(dir_part);
  if (parent == nullptr) return nullptr;
  int32_t index = FindEntry(*parent, CfExtractName(path));
  if (index < 0) return nullptr;
  TnvVirtualFile* o = LoadObject(*parent, index);
  if (o == nullptr || !o->IsDirectory()) return nullptr;
  return static_cast<TnvVirtualDirectory*>(o);
}

TnvVirtualFile* TnvCompoundFileImpl::LookupFile(const std::string& path) {
  if (path == "\\") return root();
  TnvVirtualDirectory* dir = LookupDirectory(CfExtractDir(path));
  if (dir == nullptr) return nullptr;
  int32_t index = FindEntry(*dir, CfExtractName(path));
  if (index < 0) return nullptr;
  return LoadObject(*dir, index);
}

int32_t TnvCompoundFileImpl::CreateInnerFile(const std::string& path) {
  if (TnvVirtualFile* o = LookupFile(path)) {
    // Truncating a directory would lose the entries it holds.
    if (o->IsDirectory()) return kOsAccessDenied;
    if (o->open_count() > 0) return kOsSharingViolation;
    SetSize(*o, 0);
    return 0;
  }
  TnvVirtualDirectory* dir = LookupDirectory(CfExtractDir(path));
  std::string name = CfExtractName(path);
  if (dir == nullptr || name.empty()) return kOsPathNotFound;
  TnvDirEntry e;
  e.name = name.substr(0, kCfMaxName);
  e.attributes = 0;
  e.size = 0;
  e.created = e.modified = VdbEnv().Now();
  e.first_page = kCfEndOfChain;
  int32_t index = AddEntry(*dir, e);
  LoadObject(*dir, index);
  return 0;
}

int32_t TnvCompoundFileImpl::CreateInnerDir(const std::string& path) {
  std::string p = CfExcludeTrailingDelimiter(path);
  TnvVirtualDirectory* dir = LookupDirectory(CfExtractDir(p));
  std::string name = CfExtractName(p);
  if (dir == nullptr || name.empty()) return kOsPathNotFound;
  if (FindEntry(*dir, name) >= 0) return kOsAlreadyExists;
  TnvDirEntry e;
  e.name = name.substr(0, kCfMaxName);
  e.attributes = kCfAttrDirectory;
  e.size = 0;
  e.created = e.modified = VdbEnv().Now();
  e.first_page = kCfEndOfChain;
  AddEntry(*dir, e);
  return 0;
}

int32_t TnvCompoundFileImpl::DeleteInnerFile(const std::string& path) {
  TnvVirtualFile* o = LookupFile(path);
  if (o == nullptr) return kOsFileNotFound;
  // A directory's pages and entries would be lost with it.
  if (o->IsDirectory()) return kOsAccessDenied;
  if (o->open_count() > 0) return kOsSharingViolation;
  SetSize(*o, 0);
  TnvVirtualFile* parent = o->parent();
  int32_t index = o->entry_index();
  DropObject(o);
  DeleteEntry(*parent, index, path);
  return 0;
}

int32_t TnvCompoundFileImpl::RemoveInnerDir(const std::string& path) {
  std::string p = CfExcludeTrailingDelimiter(path);
  if (p.empty()) return kOsFileNotFound;
  TnvVirtualDirectory* dir = LookupDirectory(p);
  if (dir == nullptr || dir == root() || HasUsedEntry(*dir)) return kOsFileNotFound;
  if (dir->open_count() > 0) return kOsSharingViolation;
  // Objects of its (deleted) entries go with it.
  for (auto& o : objects_) {
    if (o && o->parent() == dir) {
      if (o->open_count() > 0) return kOsSharingViolation;
    }
  }
  for (size_t i = 2; i < objects_.size(); ++i) {
    if (objects_[i] && objects_[i]->parent() == dir) objects_[i].reset();
  }
  SetSize(*dir, 0);
  TnvVirtualFile* parent = dir->parent();
  int32_t index = dir->entry_index();
  DropObject(dir);
  DeleteEntry(*parent, index, path);
  return 0;
}

int32_t TnvCompoundFileImpl::RenameInnerFile(const std::string& old_path,
                                             const std::string& new_path) {
  if (!CfSameName(CfExtractDir(old_path), CfExtractDir(new_path))) return 1;
  TnvVirtualFile* o = LookupFile(old_path);
  if (o == nullptr || o->parent() == nullptr) return kOsFileNotFound;
  if (o->open_count() > 0) return kOsSharingViolation;
  std::string name = CfExtractName(new_path).substr(0, kCfMaxName);
  if (name.empty()) return kOsPathNotFound;
  // Two entries of one name would hide one of them.
  int32_t other = FindEntry(*o->parent(), name);
  if (other >= 0 && other != o->entry_index()) return kOsAlreadyExists;
  Flush(*o);
  TnvVirtualFile* parent = o->parent();
  int32_t index = o->entry_index();
  TnvDirEntry e;
  if (!ReadEntry(*parent, index, e)) Damaged();
  e.name = name;
  DropObject(o);
  WriteEntry(*parent, index, e);
  return 0;
}

int32_t TnvCompoundFileImpl::ScanEntries(TnvFindFileRec& rec, TnvVirtualFile& dir, int32_t from) {
  int64_t n = GetSize(dir) / kCfEntrySize;
  TnvDirEntry e;
  for (int32_t i = from; i < n; ++i) {
    if (!ReadEntry(dir, i, e) || !CfMatches(rec.Pattern, e.name)) continue;
    rec.EntryIndex = i;
    rec.Time = CfDosDateTime(e.modified);
    rec.Size = static_cast<int32_t>(static_cast<uint32_t>(e.size));
    rec.Attr = e.IsDirectory() ? faDirectory : 0;
    rec.Name = e.name;
    return 0;
  }
  rec.EntryIndex = static_cast<int32_t>(n);
  return kOsNoMoreFiles;
}

int32_t TnvCompoundFileImpl::FindInnerFirst(const std::string& pattern, int32_t attributes,
                                            TnvFindFileRec& rec) {
  rec.Directory = nullptr;
  if (pattern.empty() || pattern == "\\") {
    if ((attributes & faDirectory) == 0) return kOsNoMoreFiles;
    rec.Time = 0;
    rec.Size = static_cast<int32_t>(GetSize(*root()));
    rec.Attr = faDirectory;
    rec.Name = "\\";
    return 0;
  }
  TnvVirtualDirectory* dir = LookupDirectory(CfExtractDir(pattern));
  if (dir == nullptr) return kOsPathNotFound;
  rec.Directory = dir;
  rec.Pattern = CfExtractName(pattern).substr(0, 255);
  rec.EntryIndex = -1;
  return ScanEntries(rec, *dir, 0);
}

int32_t TnvCompoundFileImpl::FindInnerNext(TnvFindFileRec& rec) {
  auto* dir = static_cast<TnvVirtualFile*>(rec.Directory);
  // The directory may have gone since the search began.
  if (dir == nullptr || !HasObject(dir)) return kOsNoMoreFiles;
  return ScanEntries(rec, *dir, rec.EntryIndex + 1);
}

}  // namespace vdb
