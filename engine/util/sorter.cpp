// A saved state is one stack block, every field little-endian:
//   "SRT1", u32 item count, i32 head, i32 tail, i32 cursor, u8 end flag,
//   then per item: u32 length, i32 next link, the item's bytes.
// Links are item indexes or -1; a block that does not parse exactly is not
// taken as a state.
#include "engine/util/sorter.h"

#include <cstring>
#include <limits>

namespace vdb {

namespace {

// The first four bytes of every saved state; a block that starts otherwise is refused.
constexpr uint8_t kStateTag[4] = {'S', 'R', 'T', '1'};

// Least significant byte first, matching the little-endian layout.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads the block front to back; a read that lacks bytes fails without moving on.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& block) : block_(block) {}
  bool U32(uint32_t& v) {
    // Written as size - pos_ rather than pos_ + 4 so that the test cannot overflow; pos_ never
    // passes the block's size.
    if (block_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(block_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    // Values from 2^31 up turn negative, so a -1 link saved as 0xFFFFFFFF reads back as -1.
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Bytes(size_t n, const uint8_t*& p) {
    if (block_.size() - pos_ < n) return false;
    p = block_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == block_.size(); }

 private:
  const std::vector<uint8_t>& block_;
  size_t pos_ = 0;
};

}  // namespace

bool TVdbSorter::Add(const void* data, size_t length) {
  // The length limit keeps every item within the u32 length field of a saved state.
  if (Full() || length > std::numeric_limits<uint32_t>::max()) return false;
  // A null pointer is accepted only with length 0, giving an empty item.
  if (data == nullptr && length != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  items_.emplace_back(bytes, bytes + length);
  next_.push_back(-1);
  const int32_t index = Count() - 1;
  // Items form a chain through next_ in the order added, the first one also becoming head_; an
  // item added after Sort joins the end of the sorted chain unsorted.
  if (tail_ < 0) {
    head_ = index;
  } else {
    next_[static_cast<size_t>(tail_)] = index;
  }
  tail_ = index;
  // Any Add restarts reading from the head.
  Rewind();
  return true;
}

int32_t TVdbSorter::SortList(int32_t head, const Routine& first_goes_first) {
  // A chain of zero or one item is already sorted.
  if (head < 0 || next_[static_cast<size_t>(head)] < 0) return head;
  // Split alternately into two lists.
  int32_t heads[2] = {-1, -1};
  int32_t tails[2] = {-1, -1};
  int side = 0;
  for (int32_t i = head; i >= 0;) {
    // The link is read before it is cleared, since the item is about to join one of the halves: 0,
    // 1, 2, 3, 4 splits into 0, 2, 4 and 1, 3.
    const int32_t following = next_[static_cast<size_t>(i)];
    next_[static_cast<size_t>(i)] = -1;
    if (tails[side] < 0) {
      heads[side] = i;
    } else {
      next_[static_cast<size_t>(tails[side])] = i;
    }
    tails[side] = i;
    side ^= 1;
    i = following;
  }
  // Each half is sorted recursively, about log2 of the item count levels deep.
  int32_t a = SortList(heads[0], first_goes_first);
  int32_t b = SortList(heads[1], first_goes_first);
  // Merge.
  int32_t merged = -1;
  int32_t last = -1;
  while (a >= 0 || b >= 0) {
    int32_t take;
    if (b < 0) {
      take = a;
    } else if (a < 0) {
      take = b;
    } else {
      // When first_goes_first answers false, b's item is taken.
      take =
          first_goes_first(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]) ? a : b;
    }
    if (take == a) {
      a = next_[static_cast<size_t>(a)];
    } else {
      b = next_[static_cast<size_t>(b)];
    }
    if (last < 0) {
      merged = take;
    } else {
      next_[static_cast<size_t>(last)] = take;
    }
    last = take;
  }
  next_[static_cast<size_t>(last)] = -1;
  return merged;
}

void TVdbSorter::Sort(const Routine& first_goes_first) {
  head_ = SortList(head_, first_goes_first);
  // The merge does not report its last item, so the tail is found by walking the sorted chain.
  tail_ = head_;
  while (tail_ >= 0 && next_[static_cast<size_t>(tail_)] >= 0) {
    tail_ = next_[static_cast<size_t>(tail_)];
  }
  Rewind();
}

void TVdbSorter::Rewind() {
  cursor_ = head_;
  // An empty sorter reads as already at its end.
  end_ = head_ < 0;
}

bool TVdbSorter::Next(std::span<const uint8_t>& item) {
  // end_ turns true only on the call that finds no item, not on the one returning the last.
  if (cursor_ < 0) {
    end_ = true;
    item = {};
    return false;
  }
  // The span points into the stored item, so it stays usable only while the items are not cleared
  // or replaced.
  item = items_[static_cast<size_t>(cursor_)];
  cursor_ = next_[static_cast<size_t>(cursor_)];
  return true;
}

void TVdbSorter::Clear() {
  items_.clear();
  next_.clear();
  head_ = tail_ = cursor_ = -1;
  end_ = true;
}

void TVdbSorter::SaveState() {
  std::vector<uint8_t> block(std::begin(kStateTag), std::end(kStateTag));
  // Negative links and positions are written as their 32-bit two's-complement pattern.
  PutU32(block, static_cast<uint32_t>(items_.size()));
  PutU32(block, static_cast<uint32_t>(head_));
  PutU32(block, static_cast<uint32_t>(tail_));
  PutU32(block, static_cast<uint32_t>(cursor_));
  block.push_back(end_ ? 1 : 0);
  for (size_t i = 0; i < items_.size(); ++i) {
    PutU32(block, static_cast<uint32_t>(items_[i].size()));
    PutU32(block, static_cast<uint32_t>(next_[i]));
    block.insert(block.end(), items_[i].begin(), items_[i].end());
  }
  stack_->Push(std::move(block));
  // Saving empties the sorter; its contents then live only in the pushed block until RestoreState.
  Clear();
}

bool TVdbSorter::RestoreState() {
  if (stack_->Empty()) return false;
  std::vector<uint8_t> block;
  // The block is taken off the stack first and pushed back unchanged if it does not parse, so a
  // failed restore leaves both stack and sorter as they were.
  stack_->Pop(block);
  Reader in(block);
  const uint8_t* tag = nullptr;
  const uint8_t* end_flag = nullptr;
  uint32_t count = 0;
  int32_t head = 0, tail = 0, cursor = 0;
  // && stops at the first failure, so whenever ok is still true later, tag and end_flag point into
  // the block.
  bool ok = in.Bytes(4, tag) && std::memcmp(tag, kStateTag, 4) == 0 && in.U32(count) &&
            in.I32(head) && in.I32(tail) && in.I32(cursor) && in.Bytes(1, end_flag);
  // Each item needs at least 8 bytes, which bounds the count before reserving.
  ok = ok && count <= block.size() / 8;
  std::vector<std::vector<uint8_t>> items;
  std::vector<int32_t> next;
  if (ok) {
    items.reserve(count);
    next.reserve(count);
  }
  const auto valid_link = [count](int32_t link) {
    // The comparison runs in 64 bits, where a count up to 2^32 - 1 cannot wrap.
    return link >= -1 && link < static_cast<int64_t>(count);
  };
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t length = 0;
    int32_t link = 0;
    const uint8_t* bytes = nullptr;
    // Each item's bytes are checked against what is left of the block before they are copied.
    ok = in.U32(length) && in.I32(link) && valid_link(link) && in.Bytes(length, bytes);
    if (ok) {
      items.emplace_back(bytes, bytes + length);
      next.push_back(link);
    }
  }
  // AtEnd refuses trailing bytes, and only 0 and 1 are taken as the end flag.
  ok = ok && in.AtEnd() && valid_link(head) && valid_link(tail) && valid_link(cursor) &&
       *end_flag <= 1;
  if (!ok) {
    stack_->Push(std::move(block));
    return false;
  }
  // The members change only after the whole block has parsed, so nothing half-read is kept; the
  // sorter's previous contents are dropped without being saved.
  items_ = std::move(items);
  next_ = std::move(next);
  head_ = head;
  tail_ = tail;
  cursor_ = cursor;
  end_ = *end_flag != 0;
  return true;
}

}  // namespace vdb
