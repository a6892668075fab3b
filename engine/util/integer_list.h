// A list of signed 32-bit values (record numbers in marks and selections).
//
// Appending is constant time; lookups walk the list, except that a lookup
// next to the previous one (the value or position after the one last found,
// as stepping through the list asks) starts from there. Positions count
// from 0.
// Split and merge are the two halves of a merge sort and move values between
// lists rather than sharing them.
#pragma once

#include <cstdint>
#include <forward_list>
#include <iterator>
#include <optional>

namespace vdb {

class TVdbIntegerList {
 public:
  TVdbIntegerList() = default;
  TVdbIntegerList(const TVdbIntegerList& other);
  TVdbIntegerList& operator=(const TVdbIntegerList& other);
  TVdbIntegerList(TVdbIntegerList&& other) noexcept;
  TVdbIntegerList& operator=(TVdbIntegerList&& other) noexcept;

  int32_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  void Clear();

  void Append(int32_t value);
  // Inserts before position `index`; index == Count() appends. False for an
  // index outside 0..Count().
  bool Insert(int32_t index, int32_t value);
  // Removes the first occurrence; false when the value is absent.
  bool Remove(int32_t value);
  bool Contains(int32_t value) const { return IndexOf(value) >= 0; }
  // Position of the first occurrence, or -1.
  int32_t IndexOf(int32_t value) const;
  // The value after (after = true) or before an occurrence of `value`; 0
  // when there is none. The occurrence is the one the previous lookup ended
  // on when that holds `value` (so walking forwards costs one step each
  // time), else the first.
  int32_t Neighbour(int32_t value, bool after) const;
  std::optional<int32_t> ValueAt(int32_t index) const;
  // Replaces the first occurrence of `old_value`; false when it is absent.
  bool Replace(int32_t old_value, int32_t new_value);

  // Deals the values out alternately, positions 0, 2, 4, ... to `first` and
  // 1, 3, 5, ... to `second` (both replaced); this list ends up empty.
  void SplitAlternately(TVdbIntegerList& first, TVdbIntegerList& second);
  // Replaces this list with the values of `a` and `b`, repeatedly taking the
  // smaller head (from `a` on a tie); ascending when both were ascending.
  // `a` and `b` end up empty. Neither may be this list.
  void MergeAscending(TVdbIntegerList& a, TVdbIntegerList& b);

  using const_iterator = std::forward_list<int32_t>::const_iterator;
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }

 private:
  // Moves the first value of `from` to the end of this list.
  void TakeHead(TVdbIntegerList& from);

  // Forgets the position of the last lookup (the list's shape changed).
  void DropHint() const { hint_index_ = -1; }
  void SetHint(const_iterator at, int32_t index) const {
    hint_ = at;
    hint_index_ = index;
  }

  std::forward_list<int32_t> values_;
  std::forward_list<int32_t>::iterator tail_ = values_.before_begin();
  int32_t count_ = 0;
  // The node and position the last lookup ended on; -1 when none.
  mutable const_iterator hint_;
  mutable int32_t hint_index_ = -1;
};

}  // namespace vdb
