// A last-in-first-out store of byte blocks of any length.
//
// The session keeps one; its sorter parks its state here during nested sorts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vdb {

class TVdbStack {
 public:
  TVdbStack() = default;
  TVdbStack(const TVdbStack&) = delete;
  TVdbStack& operator=(const TVdbStack&) = delete;

  // Pushes a copy of `length` bytes.
  void Push(const void* data, size_t length);
  void Push(std::vector<uint8_t> block) { blocks_.push_back(std::move(block)); }

  // Pops the top block into `buffer` when it is exactly `length` bytes long.
  // False (and the stack unchanged) when the stack is empty or the top block
  // has another length.
  bool Pop(void* buffer, size_t length);
  // Pops the top block whatever its length; false when the stack is empty.
  bool Pop(std::vector<uint8_t>& block);

  // Length of the top block; 0 when the stack is empty.
  size_t TopLength() const { return blocks_.empty() ? 0 : blocks_.back().size(); }
  size_t Count() const { return blocks_.size(); }
  bool Empty() const { return blocks_.empty(); }
  void Clear() { blocks_.clear(); }

 private:
  std::vector<std::vector<uint8_t>> blocks_;
};

}  // namespace vdb
