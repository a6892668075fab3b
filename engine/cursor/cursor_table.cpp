/*
 * Keeps the process's cursors in two views under one recursive mutex. slots_ maps handles 1..255
 * to registered cursors and leaves index 0 unused. live_ lists every cursor from Add to Remove, in
 * the order they were made, for ForEach. The recursive lock lets Remove call Unregister and lets a
 * ForEach callback call Get.
 */
#include "engine/cursor/cursor_table.h"

#include <algorithm>

#include "engine/cursor/cursor.h"

namespace vdb {

TVdbCursorTable& TVdbCursorTable::Instance() {
  static TVdbCursorTable table;
  return table;
}

int16_t TVdbCursorTable::Register(TVdbCursor* cursor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Registering twice answers the same handle instead of taking a second slot.
  if (cursor->Handle > 0 && cursor->Handle <= kCursorSlots && slots_[cursor->Handle] == cursor) {
    return cursor->Handle;
  }
  // First fit: with handles 1..3 taken and 2 then freed, the next cursor gets 2.
  for (int h = 1; h <= kCursorSlots; ++h) {
    if (slots_[h] == nullptr) {
      slots_[h] = cursor;
      cursor->Handle = static_cast<int16_t>(h);
      return cursor->Handle;
    }
  }
  return 0;
}

void TVdbCursorTable::Unregister(TVdbCursor* cursor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (cursor->Handle > 0 && cursor->Handle <= kCursorSlots && slots_[cursor->Handle] == cursor) {
    slots_[cursor->Handle] = nullptr;
  }
  // Cleared even when the slot held another cursor, so this cursor keeps no stale handle.
  cursor->Handle = 0;
}

TVdbCursor* TVdbCursorTable::Get(int16_t handle) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handle < 1 || handle > kCursorSlots) return nullptr;
  return slots_[handle];
}

int TVdbCursorTable::Count() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Starts past slot 0, which Register never fills.
  return static_cast<int>(std::count_if(slots_.begin() + 1, slots_.end(),
                                        [](const TVdbCursor* c) { return c != nullptr; }));
}

void TVdbCursorTable::ForEach(const std::function<void(TVdbCursor&)>& fn) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (size_t i = 0; i < live_.size(); ++i) fn(*live_[i]);
}

void TVdbCursorTable::Add(TVdbCursor* cursor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  live_.push_back(cursor);
}

void TVdbCursorTable::Remove(TVdbCursor* cursor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Unregister(cursor);
  live_.erase(std::remove(live_.begin(), live_.end(), cursor), live_.end());
}

}  // namespace vdb
