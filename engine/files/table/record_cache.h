// Recently read and written records of one table, by record number.
//
// Holds min(2000, 262144 / record size) records, replaced round-robin.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vdb {

class TVdbRecordCache {
 public:
  static constexpr int kMaxEntries = 2000;
  static constexpr int kMaxBytes = 262144;

  void Reset(int record_size);
  // Copies the record into buffer; false when it is not cached.
  bool Get(int32_t n, uint8_t* buffer) const;
  void Put(int32_t n, const uint8_t* record);
  void Clear();
  // Forgets records n and above (after the table was cut).
  void DropFrom(int32_t n);
  int capacity() const { return static_cast<int>(numbers_.size()); }

 private:
  int record_size_ = 0;
  std::vector<int32_t> numbers_;  // 0 = empty
  std::vector<uint8_t> data_;
  std::unordered_map<int32_t, int> where_;
  int next_ = 0;
};

}  // namespace vdb
