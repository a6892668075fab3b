/*
 * Keeps each pushed block as its own byte vector, the back of blocks_ being the top; the sized Pop
 * takes a block only when its length matches exactly, the vector Pop takes any.
 */
#include "engine/util/stack.h"

#include <cstring>

namespace vdb {

void TVdbStack::Push(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A null data pointer pushes an empty block whatever the length.
  blocks_.emplace_back(bytes, bytes + (data == nullptr ? 0 : length));
}

bool TVdbStack::Pop(void* buffer, size_t length) {
  if (blocks_.empty() || blocks_.back().size() != length) return false;
  // A zero-length pop copies nothing, so it needs no buffer.
  if (length != 0) std::memcpy(buffer, blocks_.back().data(), length);
  blocks_.pop_back();
  return true;
}

bool TVdbStack::Pop(std::vector<uint8_t>& block) {
  if (blocks_.empty()) return false;
  block = std::move(blocks_.back());
  blocks_.pop_back();
  return true;
}

}  // namespace vdb
