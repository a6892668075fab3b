// TVdbCursorTable: the process-wide table of cursors.
//
// A cursor's handle is its slot number 1..255; a freed slot is taken by the
// next cursor that registers. Besides the slots the table knows every live
// cursor, registered or not (a result set registers only when its handle is
// first asked for), so that the notifications reach every one of them.
//
// The table does not own the cursors: a session owns the browsers it opened,
// a statement its result sets. A cursor leaves the table when it is
// destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vdb {

class TVdbCursor;

inline constexpr int kCursorSlots = 255;

class TVdbCursorTable {
 public:
  static TVdbCursorTable& Instance();

  // The first empty slot 1..255 for the cursor (its own handle when it has
  // one already); 0 when all are taken.
  int16_t Register(TVdbCursor* cursor);
  // Empties the cursor's slot (nothing when it has none).
  void Unregister(TVdbCursor* cursor);
  // nullptr for a handle outside 1..255 or an empty slot.
  TVdbCursor* Get(int16_t handle) const;
  int Count() const;

  // Every live cursor, in the order they were made. The callback may not
  // make or destroy cursors.
  void ForEach(const std::function<void(TVdbCursor&)>& fn) const;

 private:
  friend class TVdbCursor;
  TVdbCursorTable() = default;
  void Add(TVdbCursor* cursor);
  void Remove(TVdbCursor* cursor);

  mutable std::recursive_mutex mutex_;
  std::array<TVdbCursor*, kCursorSlots + 1> slots_{};
  std::vector<TVdbCursor*> live_;
};

}  // namespace vdb
