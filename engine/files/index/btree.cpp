// B-tree over an index file.
//
// Invariants kept here, beyond those of the file format:
// - a page is held by at most one buffer entry, so a change is never lost to
//   a stale copy; loading a page another entry holds moves it over;
// - entries 1 .. height hold the path of the last search, each with the
//   position taken there (child index when descending, item when found);
// - a change that fails half-way is never written: the buffers are dropped
//   and the tree refuses changes until it is opened again, because a
//   half-done split or merge on disk would lose keys silently;
// - a split starts only when enough page numbers are left for all of it;
// - the file is always at least (page count + 1) pages long: a new page is
//   written out (zeroed) when it is taken, so the file never has a gap.
#include "engine/files/index/btree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace vdb {
namespace {

std::atomic<int> g_failing_allocations{0};

// Never destroyed: trees may close at the process's exit, after the
// statics made later than the first tree are gone.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<TVdbBTree*>& Registry() {
  static auto* trees = new std::vector<TVdbBTree*>;
  return *trees;
}

// More halvings than any page can need: a sign of a damaged page.
constexpr int kMaxHalvings = 100;

}  // namespace

void TVdbBTree::FailPageAllocationsForTest(int count) {
  g_failing_allocations = count;
}

TVdbBTree::TVdbBTree(TnvFileSystem* fs, TVdbKeyLess less, void* less_context)
    : file_(fs), less_(less), less_context_(less_context) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(this);
}

TVdbBTree::~TVdbBTree() {
  {
    // Leave the registry first so that no other tree reaches this one while
    // it closes.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }
  Close(false);
}

int16_t TVdbBTree::Fail(int16_t error) {
  error_ = error;
  return -1;
}

int TVdbBTree::buffered_pages() const {
  int n = 0;
  for (const Level& l : levels_) n += l.buf != nullptr ? 1 : 0;
  return n;
}

// ---- page buffers ----

bool TVdbBTree::EnsureBuffer(int level) {
  Level& l = levels_[level];
  if (l.buf != nullptr) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (g_failing_allocations > 0) {
        --g_failing_allocations;
        throw std::bad_alloc();
      }
      l.buf = std::make_unique<uint8_t[]>(static_cast<size_t>(hdr_.page_size));
      return true;
    } catch (const std::bad_alloc&) {
      if (attempt == 0) ReleaseOthers(this);
    }
  }
  error_ = kTreeNoMemory;
  return false;
}

void TVdbBTree::ReleaseOthers(TVdbBTree* except) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (TVdbBTree* t : Registry()) {
    if (t == except) continue;
    // A tree in use on another thread keeps its buffers.
    if (!t->busy_.try_lock()) continue;
    t->FreeBuffers();
    t->busy_.unlock();
  }
}

void TVdbBTree::ReleaseBuffers() {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  FreeBuffers();
}

void TVdbBTree::FreeBuffers() {
  leaf_path_ = false;
  for (int i = 0; i <= kIndexMaxLevels; ++i) {
    Level& l = levels_[i];
    if (l.dirty && !WriteLevel(i)) continue;  // keep what is not on disk yet
    l.buf.reset();
    l.page = 0;
    l.dirty = false;
  }
}

bool TVdbBTree::WriteLevel(int level) {
  Level& l = levels_[level];
  if (!l.dirty) return true;
  const int32_t pos = l.page * hdr_.page_size;
  if (file_.Write(pos, static_cast<uint16_t>(hdr_.page_size), 0, l.buf.get()) != 0) {
    error_ = kTreeIo;
    return false;
  }
  l.dirty = false;
  return true;
}

bool TVdbBTree::WriteAllLevels() {
  bool ok = true;
  for (int i = 0; i <= kIndexMaxLevels; ++i) ok = WriteLevel(i) && ok;
  return ok;
}

void TVdbBTree::DropLevels() {
  leaf_path_ = false;
  for (Level& l : levels_) {
    l.page = 0;
    l.dirty = false;
  }
}

bool TVdbBTree::CheckPage(int level, int tree_level) {
  TVdbIndexPage p = PageAt(level);
  const int32_t n = p.count();
  const bool root = tree_level == 1;
  const bool leaf = tree_level == hdr_.height;
  if (n < 0 || n > hdr_.max_items) return false;
  if (n == 0 && !(root && hdr_.height == 1)) return false;
  const int32_t left = p.child(0);
  if (leaf) return left == 0;
  return left >= 2 && left <= hdr_.page_count;
}

bool TVdbBTree::Load(int level, int32_t page, int tree_level) {
  // The root is page 1 and page 1 is only ever the root.
  if (page < 1 || page > hdr_.page_count || (page == 1) != (tree_level == 1) ||
      tree_level > hdr_.height) {
    error_ = kTreeDamaged;
    return false;
  }
  Level& l = levels_[level];
  if (l.page == page && l.buf != nullptr) return true;
  if (!WriteLevel(level)) return false;
  for (int k = 0; k <= kIndexMaxLevels; ++k) {
    if (k == level || levels_[k].page != page) continue;
    // Entries 1 .. height hold pages of their own level only.
    if (k >= 1 && k <= hdr_.height && k != tree_level) {
      error_ = kTreeDamaged;
      return false;
    }
    std::swap(levels_[k].buf, l.buf);
    std::swap(levels_[k].dirty, l.dirty);
    levels_[k].page = 0;
    levels_[k].dirty = false;
    l.page = page;
    if (!CheckPage(level, tree_level)) {
      error_ = kTreeDamaged;
      return false;
    }
    return true;
  }
  l.page = 0;
  if (!EnsureBuffer(level)) return false;
  const int32_t pos = page * hdr_.page_size;
  if (file_.Read(pos, static_cast<uint16_t>(hdr_.page_size), 0, l.buf.get()) != 0) {
    error_ = kTreeIo;
    return false;
  }
  l.page = page;
  l.dirty = false;
  if (!CheckPage(level, tree_level)) {
    l.page = 0;
    error_ = kTreeDamaged;
    return false;
  }
  return true;
}

bool TVdbBTree::Claim(int level, int32_t page) {
  Level& l = levels_[level];
  if (!WriteLevel(level)) return false;
  for (int k = 0; k <= kIndexMaxLevels; ++k) {
    // Whatever another entry holds of this page is about to be replaced.
    if (k != level && levels_[k].page == page) {
      levels_[k].page = 0;
      levels_[k].dirty = false;
    }
  }
  l.page = 0;
  if (!EnsureBuffer(level)) return false;
  std::memset(l.buf.get(), 0, static_cast<size_t>(hdr_.page_size));
  l.page = page;
  l.dirty = true;
  return true;
}

// ---- header ----

bool TVdbBTree::ReadHeaderPage() {
  uint8_t head[kHdrFixedSize];
  if (file_.Read(0, kHdrFixedSize, 0, head) != 0) {
    error_ = kTreeIo;
    return false;
  }
  TVdbIndexHeader h = TVdbIndexHeader::Decode(head);
  if (!h.IsConsistent()) {
    error_ = kTreeDamaged;
    return false;
  }
  const int64_t need = (static_cast<int64_t>(h.page_count) + 1) * h.page_size;
  const int32_t size = file_.Size();
  if (size < 0 || size < need) {
    error_ = size < 0 ? kTreeIo : kTreeDamaged;
    return false;
  }
  uint8_t fh[2];
  if (file_.Read(h.page_size - 2, 2, 0, fh) != 0) {
    error_ = kTreeIo;
    return false;
  }
  const int32_t free_head = le::GetI16(fh);
  if (free_head < 0 || free_head == 1 || free_head > h.page_count) {
    error_ = kTreeDamaged;
    return false;
  }
  hdr_ = h;
  free_head_ = free_head;
  description_ = TVdbIndexDescription::Decode(head + kHdrDescription);
  header_dirty_ = false;
  return true;
}

bool TVdbBTree::WriteHeaderFields() {
  uint8_t head[kHdrDescription];
  hdr_.Encode(head);
  uint8_t fh[2];
  le::PutI16(fh, free_head_);
  if (file_.Write(0, kHdrDescription, 0, head) != 0 ||
      file_.Write(hdr_.page_size - 2, 2, 0, fh) != 0) {
    error_ = kTreeIo;
    return false;
  }
  header_dirty_ = false;
  return true;
}

int16_t TVdbBTree::Create(const std::string& name, uint8_t mode, int32_t page_size,
                          int32_t key_size, const TVdbIndexDescription& description) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  Close(false);
  error_ = 0;
  const TVdbIndexGeometry g = IndexGeometry(page_size, key_size);
  TVdbIndexHeader h;
  h.page_size = g.page_size;
  h.key_size = g.key_size;
  h.item_size = g.item_size;
  h.order = g.order;
  h.max_items = g.max_items;
  // The header page must also hold the description and the free-list head.
  if (page_size > 65535 || !h.IsConsistent()) return -1;
  if (file_.Create(name, mode) != 0) return Fail(kTreeIo);
  std::vector<uint8_t> page0(static_cast<size_t>(page_size), 0);
  h.Encode(page0.data());
  description.Encode(page0.data() + kHdrDescription);
  if (file_.Truncate(page_size) != 0 ||
      file_.Write(0, static_cast<uint16_t>(page_size), 0, page0.data()) != 0) {
    file_.Close();
    return Fail(kTreeIo);
  }
  hdr_ = h;
  free_head_ = 0;
  description_ = description;
  split_.assign(static_cast<size_t>(h.max_items + 1) * h.item_size, 0);
  item_.assign(static_cast<size_t>(h.item_size), 0);
  DropLevels();
  open_ = true;
  write_failed_ = false;
  header_dirty_ = false;
  return 0;
}

int16_t TVdbBTree::Open(const std::string& name, uint8_t mode) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  Close(false);
  error_ = 0;
  if (file_.Open(name, mode) != 0) return Fail(kTreeIo);
  if (!ReadHeaderPage()) {
    file_.Close();
    return -1;
  }
  split_.assign(static_cast<size_t>(hdr_.max_items + 1) * hdr_.item_size, 0);
  item_.assign(static_cast<size_t>(hdr_.item_size), 0);
  DropLevels();
  open_ = true;
  write_failed_ = false;
  return 0;
}

int16_t TVdbBTree::Close(bool final) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return 0;
  bool ok = true;
  if (!write_failed_) {
    if (final) {
      ok = WriteHeader(true) == 0;
      const int64_t end = (static_cast<int64_t>(hdr_.page_count) + 1) * hdr_.page_size;
      if (ok && file_.Truncate(static_cast<int32_t>(end)) != 0) {
        error_ = kTreeIo;
        ok = false;
      }
    } else {
      ok = WriteAllLevels();
      if (ok && header_dirty_) ok = WriteHeaderFields();
    }
  }
  for (Level& l : levels_) {
    l.buf.reset();
    l.page = 0;
    l.dirty = false;
  }
  file_.Close();
  open_ = false;
  return ok ? 0 : -1;
}

int16_t TVdbBTree::WritePages() {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_ || write_failed_) return 0;
  return WriteAllLevels() ? 0 : -1;
}

int16_t TVdbBTree::WriteHeader(bool with_description) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_ || write_failed_) return 0;
  if (!WriteAllLevels() || !WriteHeaderFields()) return -1;
  if (with_description) return WriteDescription(false);
  return 0;
}

int16_t TVdbBTree::WriteDescription(bool skip_segments) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  uint8_t d[kIndexDescriptionSize];
  description_.Encode(d);
  const int skip = skip_segments ? kDescOption : 0;
  if (file_.Write(kHdrDescription + skip, static_cast<uint16_t>(kIndexDescriptionSize - skip), 0,
                  d + skip) != 0) {
    return Fail(kTreeIo);
  }
  return 0;
}

int16_t TVdbBTree::Reload() {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  if (!write_failed_ && (!WriteAllLevels() || (header_dirty_ && !WriteHeaderFields()))) return -1;
  DropLevels();
  write_failed_ = false;
  if (!ReadHeaderPage()) {
    // What is in memory no longer matches the file: never write it.
    write_failed_ = true;
    return -1;
  }
  split_.assign(static_cast<size_t>(hdr_.max_items + 1) * hdr_.item_size, 0);
  item_.assign(static_cast<size_t>(hdr_.item_size), 0);
  for (Level& l : levels_) l.buf.reset();
  return 0;
}

int16_t TVdbBTree::Sync() {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  return file_.Sync() == 0 ? 0 : Fail(kTreeIo);
}

// ---- search ----

int32_t TVdbBTree::BinarySearch(int level, const uint8_t* key, bool* equal) {
  TVdbIndexPage p = PageAt(level);
  const int32_t n = p.count();
  const uint8_t option = description_.option;
  *equal = false;
  if (n == 0) return 0;
  int32_t lo = 1;
  int32_t hi = n;
  int halvings = 0;
  while (lo < hi) {
    if (++halvings > kMaxHalvings) {
      error_ = kTreeDamaged;
      return -1;
    }
    const int32_t mid = (lo + hi) / 2;
    if (less_(less_context_, p.key(mid), key, option)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (less_(less_context_, key, p.key(hi), option)) return hi - 1;
  *equal = !less_(less_context_, p.key(hi), key, option);
  return hi;
}

// Runs the search down from the root. 0: found at *found_level (its
// position in levels_[*found_level].pos); 1: not found, the path ends at a
// leaf at the position after the last smaller key; negative: error.
int16_t TVdbBTree::Find(const uint8_t* key, int* found_level) {
  *found_level = 0;
  leaf_path_ = false;
  if (hdr_.height == 0) return 1;
  int32_t page = 1;
  for (int level = 1; level <= hdr_.height; ++level) {
    if (level > 1) page = PageAt(level - 1).child(levels_[level - 1].pos);
    if (!Load(level, page, level)) return -1;
    bool equal = false;
    const int32_t pos = BinarySearch(level, key, &equal);
    if (pos < 0) return -1;
    levels_[level].pos = pos;
    if (equal) {
      *found_level = level;
      leaf_path_ = level == hdr_.height;
      return 0;
    }
  }
  *found_level = hdr_.height;
  leaf_path_ = true;
  return 1;
}

void TVdbBTree::CopyKey(int level, int32_t i, uint8_t* out) {
  std::memcpy(out, PageAt(level).key(i), static_cast<size_t>(hdr_.key_size));
}

// Follows leftmost (or rightmost) children from the child at
// levels_[from_level].pos (from the root when from_level is 0) to a leaf.
bool TVdbBTree::DescendEdge(int from_level, bool leftmost) {
  leaf_path_ = false;
  for (int level = from_level + 1; level <= hdr_.height; ++level) {
    const int32_t page = level == 1 ? 1 : PageAt(level - 1).child(levels_[level - 1].pos);
    if (!Load(level, page, level)) return false;
    const int32_t n = PageAt(level).count();
    if (level == hdr_.height) {
      levels_[level].pos = leftmost ? 1 : n;
    } else {
      levels_[level].pos = leftmost ? 0 : n;
    }
  }
  leaf_path_ = true;
  return true;
}

// The key after the leaf position of the current path.
int16_t TVdbBTree::AfterPath(uint8_t* out) {
  for (int level = hdr_.height; level >= 1; --level) {
    const int32_t pos = levels_[level].pos;
    if (pos < PageAt(level).count()) {
      CopyKey(level, pos + 1, out);
      // The leaf's position follows the answer; an answer from above
      // leaves the next step to a search.
      if (level == hdr_.height) levels_[level].pos = pos + 1;
      return 0;
    }
  }
  return 1;
}

// The key before leaf item leaf_item + 1 of the current path.
int16_t TVdbBTree::BeforePath(int32_t leaf_item, uint8_t* out) {
  if (leaf_item >= 1) {
    CopyKey(hdr_.height, leaf_item, out);
    levels_[hdr_.height].pos = leaf_item;
    return 0;
  }
  for (int level = hdr_.height - 1; level >= 1; --level) {
    const int32_t pos = levels_[level].pos;
    if (pos >= 1) {
      CopyKey(level, pos, out);
      return 0;
    }
  }
  return 1;
}

int16_t TVdbBTree::Search(const uint8_t* key, uint8_t* found) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  error_ = 0;
  int level = 0;
  const int16_t r = Find(key, &level);
  if (r < 0) return -1;
  if (r == 0) {
    CopyKey(level, levels_[level].pos, found);
    return 0;
  }
  if (hdr_.height == 0) return 1;
  return AfterPath(found);
}

bool TVdbBTree::StepInLeaf(const uint8_t* key, bool forward, uint8_t* out) {
  if (!leaf_path_ || hdr_.height == 0) return false;
  Level& leaf = levels_[hdr_.height];
  if (leaf.buf == nullptr || leaf.page == 0) return false;
  TVdbIndexPage p = PageAt(hdr_.height);
  const int32_t pos = leaf.pos;
  const int32_t to = forward ? pos + 1 : pos - 1;
  if (pos < 1 || pos > p.count() || to < 1 || to > p.count()) return false;
  // Items next to each other in a leaf have no key between them anywhere
  // in the tree.
  if (std::memcmp(p.key(pos), key, static_cast<size_t>(hdr_.key_size)) != 0) return false;
  leaf.pos = to;
  CopyKey(hdr_.height, to, out);
  return true;
}

int16_t TVdbBTree::Next(const uint8_t* key, uint8_t* out) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  error_ = 0;
  if (StepInLeaf(key, true, out)) return 0;
  int level = 0;
  const int16_t r = Find(key, &level);
  if (r < 0) return -1;
  if (hdr_.height == 0) return 1;
  if (r == 0 && level < hdr_.height) {
    if (!DescendEdge(level, true)) return -1;
    CopyKey(hdr_.height, 1, out);
    return 0;
  }
  return AfterPath(out);
}

int16_t TVdbBTree::Prior(const uint8_t* key, uint8_t* out) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  error_ = 0;
  if (StepInLeaf(key, false, out)) return 0;
  int level = 0;
  const int16_t r = Find(key, &level);
  if (r < 0) return -1;
  if (hdr_.height == 0) return 1;
  if (r == 0 && level < hdr_.height) {
    levels_[level].pos -= 1;
    if (!DescendEdge(level, false)) return -1;
    const int32_t n = PageAt(hdr_.height).count();
    CopyKey(hdr_.height, n, out);
    return 0;
  }
  const int32_t pos = levels_[hdr_.height].pos;
  return BeforePath(r == 0 ? pos - 1 : pos, out);
}

int16_t TVdbBTree::First(uint8_t* out) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  error_ = 0;
  if (hdr_.height == 0) return 1;
  if (!DescendEdge(0, true)) return -1;
  if (PageAt(hdr_.height).count() == 0) return 1;
  CopyKey(hdr_.height, 1, out);
  return 0;
}

int16_t TVdbBTree::Last(uint8_t* out) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_) return -1;
  error_ = 0;
  if (hdr_.height == 0) return 1;
  if (!DescendEdge(0, false)) return -1;
  const int32_t n = PageAt(hdr_.height).count();
  if (n == 0) return 1;
  CopyKey(hdr_.height, n, out);
  return 0;
}

bool TVdbBTree::IsEmpty() {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (!open_ || hdr_.height == 0) return true;
  if (!Load(1, 1, 1)) return false;
  return PageAt(1).count() == 0;
}

// ---- free list ----

// The next free page after page, which must be on the free list.
bool TVdbBTree::FreeLink(int32_t page, int32_t* next) {
  int32_t word = 0;
  bool held = false;
  for (const Level& l : levels_) {
    if (l.page == page && l.buf != nullptr) {
      word = le::GetI16(l.buf.get());
      held = true;
      break;
    }
  }
  if (!held) {
    uint8_t w[2];
    if (file_.Read(page * hdr_.page_size, 2, 0, w) != 0) {
      error_ = kTreeIo;
      return false;
    }
    word = le::GetI16(w);
  }
  *next = -word;
  if (*next < 0 || *next == 1 || *next == page || *next > hdr_.page_count) {
    error_ = kTreeDamaged;
    return false;
  }
  return true;
}

bool TVdbBTree::NewPage(int32_t* page) {
  if (free_head_ != 0) {
    const int32_t head = free_head_;
    for (int k = 1; k <= hdr_.height; ++k) {
      if (levels_[k].page == head) {  // a free list that runs into the tree
        error_ = kTreeDamaged;
        return false;
      }
    }
    int32_t next = 0;
    if (!FreeLink(head, &next)) return false;
    free_head_ = next;
    *page = head;
  } else {
    if (hdr_.page_count >= kIndexMaxPages) {
      error_ = kTreeFull;
      return false;
    }
    // The file grows by the new page at once: pages leave the buffers in any
    // order, and a container refuses a write that would leave a gap.
    const int32_t fresh = hdr_.page_count + 1;
    const std::vector<uint8_t> zero(static_cast<size_t>(hdr_.page_size), 0);
    if (file_.Write(fresh * hdr_.page_size, static_cast<uint16_t>(hdr_.page_size), 0,
                    zero.data()) != 0) {
      error_ = kTreeIo;
      return false;
    }
    *page = hdr_.page_count = fresh;
  }
  header_dirty_ = true;
  grew_ = true;
  return true;
}

void TVdbBTree::FreePage(int level) {
  Level& l = levels_[level];
  le::PutI16(l.buf.get(), -free_head_);
  l.dirty = true;
  free_head_ = l.page;
  header_dirty_ = true;
}

// True when the split of needed pages can get its page numbers. The free
// list is walked only when the file is close to the page-number limit.
bool TVdbBTree::RoomForSplits(int needed) {
  int32_t room = kIndexMaxPages - hdr_.page_count;
  int32_t page = free_head_;
  int steps = 0;
  while (room < needed && page != 0) {
    if (++steps > hdr_.page_count) {
      error_ = kTreeDamaged;
      return false;
    }
    ++room;
    int32_t next = 0;
    if (!FreeLink(page, &next)) return false;
    page = next;
  }
  if (room < needed) {
    error_ = kTreeFull;
    return false;
  }
  return true;
}

// ---- changes ----

int16_t TVdbBTree::BeginWrite() {
  leaf_path_ = false;
  if (!open_) return -1;
  error_ = 0;
  if (write_failed_) return Fail(kTreeWriteRefused);
  changing_ = false;
  grew_ = false;
  return 0;
}

int16_t TVdbBTree::EndWrite(int16_t result) {
  if (result < 0 && changing_) {
    // Half-done: nothing of it may reach the file.
    write_failed_ = true;
    DropLevels();
  } else if (result >= 0 && grew_ && write_header_on_growth_) {
    if (!WriteHeaderFields()) result = -1;
  }
  changing_ = false;
  return result;
}

// Inserts item_ (child + key) after position levels_[level].pos of the
// page at level, splitting upwards as needed.
int16_t TVdbBTree::InsertAt(int level) {
  const int32_t isz = hdr_.item_size;
  const int32_t order = hdr_.order;
  while (true) {
    TVdbIndexPage p = PageAt(level);
    const int32_t n = p.count();
    const int32_t at = levels_[level].pos + 1;
    levels_[level].dirty = true;
    if (n < hdr_.max_items) {
      std::memmove(p.item(at + 1), p.item(at), static_cast<size_t>((n - at + 1) * isz));
      std::memcpy(p.item(at), item_.data(), static_cast<size_t>(isz));
      p.set_count(n + 1);
      return 0;
    }
    // Gather the max + 1 items in order.
    uint8_t* all = split_.data();
    std::memcpy(all, p.item(1), static_cast<size_t>((at - 1) * isz));
    std::memcpy(all + (at - 1) * isz, item_.data(), static_cast<size_t>(isz));
    std::memcpy(all + at * isz, p.item(at), static_cast<size_t>((n - at + 1) * isz));
    const uint8_t* median = all + order * isz;  // item order + 1
    const uint8_t* right_items = median + isz;
    const int32_t median_child = le::GetI16(median);

    if (level == 1) {
      // The root keeps page 1: its halves move to two new pages.
      int32_t left_page = 0;
      int32_t right_page = 0;
      if (!NewPage(&left_page) || !NewPage(&right_page)) return -1;
      const int32_t old_left = p.child(0);
      if (!Claim(0, left_page)) return -1;
      TVdbIndexPage l = PageAt(0);
      l.set_child(0, old_left);
      std::memcpy(l.item(1), all, static_cast<size_t>(order * isz));
      l.set_count(order);
      if (!Claim(0, right_page)) return -1;
      TVdbIndexPage r = PageAt(0);
      r.set_child(0, median_child);
      std::memcpy(r.item(1), right_items, static_cast<size_t>(order * isz));
      r.set_count(order);
      TVdbIndexPage root = PageAt(1);
      root.set_child(0, left_page);
      std::memcpy(root.item(1), median, static_cast<size_t>(isz));
      root.set_child(1, right_page);
      root.set_count(1);
      levels_[1].dirty = true;
      hdr_.height += 1;
      header_dirty_ = true;
      // Every page below the root moved one level down.
      if (!WriteAllLevels()) return -1;
      for (int i = 0; i <= kIndexMaxLevels; ++i) {
        if (i != 1) levels_[i].page = 0;
      }
      return 0;
    }

    int32_t right_page = 0;
    if (!NewPage(&right_page)) return -1;
    std::memcpy(p.item(1), all, static_cast<size_t>(order * isz));
    p.set_count(order);
    if (!Claim(0, right_page)) return -1;
    TVdbIndexPage r = PageAt(0);
    r.set_child(0, median_child);
    std::memcpy(r.item(1), right_items, static_cast<size_t>(order * isz));
    r.set_count(order);
    std::memcpy(item_.data(), median, static_cast<size_t>(isz));
    le::PutI16(item_.data(), right_page);
    --level;
  }
}

int16_t TVdbBTree::Insert(const uint8_t* key) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (BeginWrite() < 0) return -1;
  if (hdr_.height == 0) {
    // The first key: page 1 becomes the root.
    int32_t page = 0;
    changing_ = true;
    if (!NewPage(&page)) return EndWrite(-1);
    if (page != 1) return EndWrite(Fail(kTreeDamaged));
    if (!Claim(1, 1)) return EndWrite(-1);
    hdr_.height = 1;
    TVdbIndexPage root = PageAt(1);
    root.set_count(1);
    std::memcpy(root.key(1), key, static_cast<size_t>(hdr_.key_size));
    return EndWrite(0);
  }
  int level = 0;
  const int16_t r = Find(key, &level);
  if (r < 0) return EndWrite(-1);
  if (r == 0) return EndWrite(1);
  // Count the pages the split would need, before changing anything.
  int needed = 0;
  for (int l = hdr_.height; l >= 1 && PageAt(l).count() >= hdr_.max_items; --l) {
    needed += l == 1 ? 2 : 1;
  }
  if (needed > 0 && !RoomForSplits(needed)) return EndWrite(-1);
  if (needed == hdr_.height + 1 && hdr_.height >= kIndexMaxLevels) {
    return EndWrite(Fail(kTreeFull));
  }
  le::PutI16(item_.data(), 0);
  std::memcpy(item_.data() + 2, key, static_cast<size_t>(hdr_.key_size));
  changing_ = true;
  return EndWrite(InsertAt(hdr_.height));
}

void TVdbBTree::RemoveItem(int level, int32_t i) {
  TVdbIndexPage p = PageAt(level);
  const int32_t n = p.count();
  std::memmove(p.item(i), p.item(i + 1), static_cast<size_t>((n - i) * hdr_.item_size));
  p.set_count(n - 1);
  levels_[level].dirty = true;
}

// The page at level has fewer than order items: merge it with a sibling or
// borrow one item. 1: merged (the parent lost an item); 0: borrowed; -1: error.
int TVdbBTree::FixUnderflow(int level) {
  const int32_t isz = hdr_.item_size;
  TVdbIndexPage q = PageAt(level - 1);
  const int32_t j = levels_[level - 1].pos;
  const bool right_sibling = j == 0;
  const int32_t d = right_sibling ? 1 : j;
  const int32_t sibling = q.child(right_sibling ? 1 : j - 1);
  if (sibling == levels_[level].page) {
    error_ = kTreeDamaged;
    return -1;
  }
  if (!Load(0, sibling, level)) return -1;
  TVdbIndexPage p = PageAt(level);
  TVdbIndexPage s = PageAt(0);
  const int32_t np = p.count();
  const int32_t ns = s.count();
  levels_[level].dirty = true;
  levels_[level - 1].dirty = true;
  levels_[0].dirty = true;
  if (np + ns < hdr_.max_items) {
    const int left_entry = right_sibling ? level : 0;
    const int right_entry = right_sibling ? 0 : level;
    TVdbIndexPage l = PageAt(left_entry);
    TVdbIndexPage r = PageAt(right_entry);
    const int32_t nl = l.count();
    const int32_t nr = r.count();
    std::memcpy(l.key(nl + 1), q.key(d), static_cast<size_t>(hdr_.key_size));
    l.set_child(nl + 1, r.child(0));
    std::memcpy(l.item(nl + 2), r.item(1), static_cast<size_t>(nr * isz));
    l.set_count(nl + 1 + nr);
    FreePage(right_entry);
    RemoveItem(level - 1, d);
    return 1;
  }
  if (right_sibling) {
    std::memcpy(p.key(np + 1), q.key(1), static_cast<size_t>(hdr_.key_size));
    p.set_child(np + 1, s.child(0));
    p.set_count(np + 1);
    std::memcpy(q.key(1), s.key(1), static_cast<size_t>(hdr_.key_size));
    s.set_child(0, s.child(1));
    RemoveItem(0, 1);
  } else {
    std::memmove(p.item(2), p.item(1), static_cast<size_t>(np * isz));
    std::memcpy(p.key(1), q.key(j), static_cast<size_t>(hdr_.key_size));
    p.set_child(1, p.child(0));
    p.set_child(0, s.child(ns));
    p.set_count(np + 1);
    std::memcpy(q.key(j), s.key(ns), static_cast<size_t>(hdr_.key_size));
    s.set_count(ns - 1);
  }
  return 0;
}

bool TVdbBTree::ShrinkRoot() {
  const int32_t child = PageAt(1).child(0);
  if (!Load(0, child, 2)) return false;
  std::memcpy(levels_[1].buf.get(), levels_[0].buf.get(), static_cast<size_t>(hdr_.page_size));
  levels_[1].dirty = true;
  FreePage(0);
  hdr_.height -= 1;
  header_dirty_ = true;
  // Every page below the root moved one level up.
  if (!WriteAllLevels()) return false;
  for (int i = 0; i <= kIndexMaxLevels; ++i) {
    if (i != 1) levels_[i].page = 0;
  }
  return true;
}

int16_t TVdbBTree::Delete(const uint8_t* key) {
  std::lock_guard<std::recursive_mutex> lock(busy_);
  if (BeginWrite() < 0) return -1;
  int level = 0;
  const int16_t r = Find(key, &level);
  if (r < 0) return EndWrite(-1);
  if (r == 1) return EndWrite(1);
  const int height = hdr_.height;
  if (level < height) {
    // Replace the key by its in-order successor and remove that from its leaf.
    if (!DescendEdge(level, true)) return EndWrite(-1);
    changing_ = true;
    std::memcpy(PageAt(level).key(levels_[level].pos), PageAt(height).key(1),
                static_cast<size_t>(hdr_.key_size));
    levels_[level].dirty = true;
    RemoveItem(height, 1);
  } else {
    changing_ = true;
    RemoveItem(height, levels_[height].pos);
  }
  for (int l = height; l > 1 && PageAt(l).count() < hdr_.order; --l) {
    const int merged = FixUnderflow(l);
    if (merged < 0) return EndWrite(-1);
    if (merged == 0) break;
  }
  if (hdr_.height > 1 && PageAt(1).count() == 0 && !ShrinkRoot()) return EndWrite(-1);
  return EndWrite(0);
}

}  // namespace vdb
