/*
 * Keeps the values in a singly linked std::forward_list together with an iterator to its last
 * node, so that Append is a single insert_after, and a count, so that Count and the index checks
 * need no walk. Lookups remember the node and position they ended on in two mutable fields;
 * ValueAt and Neighbour start from there when it lies at or before their target. Insert before the
 * end, Remove, Clear, moves and TakeHead drop that memory, while Append and Replace keep it, since
 * neither moves an existing node or position. Split and merge pass nodes between lists through
 * TakeHead's splice_after.
 */
#include "engine/util/integer_list.h"

#include <utility>

namespace vdb {

// Values are appended one by one in order; the remembered lookup position is not carried over and
// starts at -1.
TVdbIntegerList::TVdbIntegerList(const TVdbIntegerList& other) {
  for (int32_t v : other) Append(v);
}

// The self-check matters: Clear would otherwise empty the very list being copied from.
TVdbIntegerList& TVdbIntegerList::operator=(const TVdbIntegerList& other) {
  if (this != &other) {
    Clear();
    for (int32_t v : other) Append(v);
  }
  return *this;
}

// The members are default-initialised first (tail_ at this empty list's before_begin), which is
// the state the assignment's Clear expects.
TVdbIntegerList::TVdbIntegerList(TVdbIntegerList&& other) noexcept {
  *this = std::move(other);
}

TVdbIntegerList& TVdbIntegerList::operator=(TVdbIntegerList&& other) noexcept {
  if (this != &other) {
    Clear();
    other.DropHint();
    // The tail iterator of a moved forward_list stays with its nodes, except
    // that an empty list's tail is its own before_begin.
    const bool empty = other.values_.empty();
    values_ = std::move(other.values_);
    tail_ = empty ? values_.before_begin() : other.tail_;
    count_ = other.count_;
    // A moved-from forward_list is only valid, not known to be empty, so it is cleared; its tail
    // then goes back to its own before_begin so the source can be appended to again.
    other.values_.clear();
    other.tail_ = other.values_.before_begin();
    other.count_ = 0;
  }
  return *this;
}

void TVdbIntegerList::Clear() {
  DropHint();
  values_.clear();
  tail_ = values_.before_begin();
  count_ = 0;
}

void TVdbIntegerList::Append(int32_t value) {
  // insert_after returns the new node, which becomes the tail; no existing iterator or position
  // changes, so the hint stays.
  tail_ = values_.insert_after(tail_, value);
  ++count_;
}

bool TVdbIntegerList::Insert(int32_t index, int32_t value) {
  if (index < 0 || index > count_) return false;
  // The end goes through Append so that tail_ moves; an insert anywhere else leaves the last node
  // where it was.
  if (index == count_) {
    Append(value);
    return true;
  }
  DropHint();
  auto before = values_.before_begin();
  // After `index` steps from before_begin, `before` is the node at index - 1: for Insert(2, 6) on
  // 1, 5, 7, 9 it stops at 5, and 6 lands between 5 and 7.
  for (int32_t i = 0; i < index; ++i) ++before;
  values_.insert_after(before, value);
  ++count_;
  return true;
}

bool TVdbIntegerList::Remove(int32_t value) {
  for (auto before = values_.before_begin(), it = values_.begin(); it != values_.end();
       before = it, ++it) {
    if (*it != value) continue;
    DropHint();
    // Removing the last node moves the tail back to its predecessor, which is before_begin when
    // the list becomes empty.
    if (it == tail_) tail_ = before;
    values_.erase_after(before);
    --count_;
    return true;
  }
  return false;
}

int32_t TVdbIntegerList::IndexOf(int32_t value) const {
  int32_t index = 0;
  for (auto it = values_.begin(); it != values_.end(); ++it, ++index) {
    if (*it == value) {
      // Leaves the hint on the match so that a following Neighbour(value, true) steps on from
      // here.
      SetHint(it, index);
      return index;
    }
  }
  return -1;
}

int32_t TVdbIntegerList::Neighbour(int32_t value, bool after) const {
  // The fast path needs a live hint whose node still holds `value`; after a Replace that node may
  // hold another value, and the full search runs instead.
  if (after && hint_index_ >= 0 && *hint_ == value) {
    auto next = std::next(hint_);
    if (next == values_.end()) return 0;
    SetHint(next, hint_index_ + 1);
    return *next;
  }
  const int32_t at = IndexOf(value);
  if (at < 0) return 0;
  // For an occurrence at either end, at - 1 or at + 1 falls outside, and ValueAt's empty answer
  // becomes 0.
  const std::optional<int32_t> n = ValueAt(after ? at + 1 : at - 1);
  return n.value_or(0);
}

std::optional<int32_t> TVdbIntegerList::ValueAt(int32_t index) const {
  if (index < 0 || index >= count_) return std::nullopt;
  auto it = values_.begin();
  int32_t at = 0;
  // A forward list cannot step back, so the hint is used only when it lies at or before the wanted
  // position.
  if (hint_index_ >= 0 && hint_index_ <= index) {
    it = hint_;
    at = hint_index_;
  }
  for (; at < index; ++at) ++it;
  SetHint(it, index);
  return *it;
}

bool TVdbIntegerList::Replace(int32_t old_value, int32_t new_value) {
  for (int32_t& v : values_) {
    if (v == old_value) {
      v = new_value;
      return true;
    }
  }
  return false;
}

void TVdbIntegerList::TakeHead(TVdbIntegerList& from) {
  DropHint();
  from.DropHint();
  // Moves the node itself; no value is copied or allocated.
  values_.splice_after(tail_, from.values_, from.values_.before_begin());
  // splice_after placed the node right after the old tail, so one step reaches the new tail.
  ++tail_;
  ++count_;
  // When `from` had one node, its tail_ named the node just moved away, so it is reset.
  if (--from.count_ == 0) from.tail_ = from.values_.before_begin();
}

void TVdbIntegerList::SplitAlternately(TVdbIntegerList& first, TVdbIntegerList& second) {
  first.Clear();
  second.Clear();
  bool to_first = true;
  while (!Empty()) {
    (to_first ? first : second).TakeHead(*this);
    to_first = !to_first;
  }
}

void TVdbIntegerList::MergeAscending(TVdbIntegerList& a, TVdbIntegerList& b) {
  Clear();
  while (!a.Empty() || !b.Empty()) {
    // The <= takes from `a` on a tie, so of two equal values a's comes first.
    if (b.Empty() || (!a.Empty() && a.values_.front() <= b.values_.front())) {
      TakeHead(a);
    } else {
      TakeHead(b);
    }
  }
}

}  // namespace vdb
