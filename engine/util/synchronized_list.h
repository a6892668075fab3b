// A list of objects shared between threads, such as the process-wide list of
// database components.
//
// Every operation holds the list's recursive critical section. A caller that
// walks the list (Count, then ItemAt) holds Lock() around the walk, so that no
// other thread changes the list under it; the same thread may call the list
// while holding it.
//
// The list owns its objects unless told otherwise: an owning list frees what
// it holds when an item is removed, the list is cleared or destroyed. Extract
// takes an item out without freeing it in either case.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/util/precondition.h"

namespace vdb {

template <typename T>
class TnvSynchronizedObjectList {
 public:
  TnvSynchronizedObjectList() = default;
  explicit TnvSynchronizedObjectList(bool owns_objects) : owns_(owns_objects) {}
  ~TnvSynchronizedObjectList() { Clear(); }
  TnvSynchronizedObjectList(const TnvSynchronizedObjectList&) = delete;
  TnvSynchronizedObjectList& operator=(const TnvSynchronizedObjectList&) = delete;

  // Holds the critical section for a walk over the list.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  // Appends `item` (which an owning list then owns); answers its index.
  int32_t Add(T* item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    items_.push_back(item);
    return static_cast<int32_t>(items_.size()) - 1;
  }
  // Hands ownership to the list; only an owning list can accept it.
  int32_t Add(std::unique_ptr<T> item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Precondition(owns_, "Object list does not own its objects");
    return Add(item.release());
  }

  // Takes the item out without freeing it; the caller is responsible for it
  // from now on. Answers the item, or nullptr when it is not in the list.
  T* Extract(T* item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return nullptr;
    items_.erase(it);
    return item;
  }

  // Takes the item out and, in an owning list, frees it. False when absent.
  bool Remove(T* item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Extract(item) == nullptr) return false;
    if (owns_) std::default_delete<T>()(item);
    return true;
  }

  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<T*> items;
    items.swap(items_);
    if (owns_) {
      for (T* item : items) std::default_delete<T>()(item);
    }
  }

  int32_t Count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<int32_t>(items_.size());
  }

  // The item at `index`, or nullptr outside 0..Count()-1.
  T* ItemAt(int32_t index) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
  }

  // Index of `item`, or -1.
  int32_t IndexOf(const T* item) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
  }

  bool owns_objects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return owns_;
  }
  void SetOwnsObjects(bool owns) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    owns_ = owns;
  }

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<T*> items_;
  bool owns_ = true;
};

}  // namespace vdb
