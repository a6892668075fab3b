// Column lookup by name: 128 buckets keyed by the normalised name.
//
// Normalising: blanks become "_", the name ends before its first character
// that is not a letter (A-Z, a-z, Ä Ö Ü ä ö ü ß in Windows-1252), a digit,
// "-", "@", "_" or ".", and trailing "_" are dropped. Lookups ignore case, so
// the key is also upper-cased (ä, ö, ü as Ä, Ö, Ü); the bucket is the sum of
// the key's character codes mod 128.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vdb {

std::string NormalizeColumnName(std::string_view name);
// The upper-cased normalised name that buckets and comparisons use.
std::string ColumnKey(std::string_view name);
int ColumnBucket(std::string_view key);

class TVdbColumnHash {
 public:
  static constexpr int kBuckets = 128;

  void Clear();
  // Columns count from 1; the first column added under a key wins.
  void Add(std::string_view name, int column);
  // 0 when no column has the name.
  int Find(std::string_view name) const;

 private:
  struct Entry {
    std::string key;
    int column;
  };
  std::array<std::vector<Entry>, kBuckets> buckets_;
};

}  // namespace vdb
