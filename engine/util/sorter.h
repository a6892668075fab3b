// An in-memory sorter of byte blocks (keys) for result orders and index builds.
//
// Items are copied in insertion order and kept as a linked list; Sort reorders
// the links with a merge sort that splits the list alternately, so the order of
// items that compare equal is whatever the caller's routine makes of them.
//
// The sorter refuses items beyond its capacity (20000 unless set otherwise):
// Add answers false and keeps nothing of the refused item, and Full() tells a
// batching caller to sort and drain what it has. Nothing is ever dropped
// silently.
//
// One sorter serves a whole session, so a sort that starts while another is
// being read saves the outer state on the session's stack and restores it
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/util/stack.h"

namespace vdb {

class TVdbSorter {
 public:
  static constexpr int32_t kDefaultCapacity = 20000;

  // Answers true when `a` is to be taken before `b`.
  using Routine = std::function<bool(std::span<const uint8_t> a, std::span<const uint8_t> b)>;

  // `stack` is where SaveState parks the state; it must outlive the sorter.
  explicit TVdbSorter(TVdbStack* stack) : stack_(stack) {}
  TVdbSorter(const TVdbSorter&) = delete;
  TVdbSorter& operator=(const TVdbSorter&) = delete;

  int32_t capacity() const { return capacity_; }
  // A negative capacity counts as 0. Lowering it below Count() keeps the
  // items held; only further adds are refused.
  void SetCapacity(int32_t capacity) { capacity_ = capacity < 0 ? 0 : capacity; }

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Full() const { return Count() >= capacity_; }

  // Appends a copy of the block; false (nothing added) when the sorter is full.
  // Rewinds the read cursor.
  bool Add(const void* data, size_t length);
  bool Add(std::span<const uint8_t> item) { return Add(item.data(), item.size()); }

  // Orders the items with `first_goes_first` and rewinds the read cursor.
  void Sort(const Routine& first_goes_first);

  // Positions the read cursor on the first item in the current order.
  void Rewind();
  // Hands out the item under the cursor and advances; when there is none,
  // sets the end flag and answers false. The span stays valid until the
  // sorter is changed.
  bool Next(std::span<const uint8_t>& item);
  bool end() const { return end_; }

  // Drops every item.
  void Clear();

  // Pushes the items, their order and the read position onto the stack and
  // leaves the sorter empty (the capacity is a setting and is not saved).
  void SaveState();
  // Replaces the content with the state on top of the stack. False, with
  // sorter and stack unchanged, when the top block is not a saved state.
  bool RestoreState();

 private:
  int32_t SortList(int32_t head, const Routine& first_goes_first);

  TVdbStack* stack_;
  int32_t capacity_ = kDefaultCapacity;
  std::vector<std::vector<uint8_t>> items_;
  std::vector<int32_t> next_;  // link of each item; -1 ends the list
  int32_t head_ = -1;
  int32_t tail_ = -1;
  int32_t cursor_ = -1;
  bool end_ = true;
};

}  // namespace vdb
