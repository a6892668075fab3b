/*
 * Turns a column name into a lookup key and keeps columns in a fixed array of buckets chosen by
 * that key. NormalizeColumnName trims the name, ColumnKey upper-cases the result, and ColumnBucket
 * sums its bytes. Add and Find both go through ColumnKey and ColumnBucket, so a name finds its
 * column whatever its case or trailing blanks.
 */
#include "engine/files/table/column_names.h"

#include <cstdint>

namespace vdb {
namespace {

bool IsNameChar(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '@':
    case '_':
    case '.':
    case 0xC4:  // Ä
    case 0xD6:  // Ö
    case 0xDC:  // Ü
    case 0xE4:  // ä
    case 0xF6:  // ö
    case 0xFC:  // ü
    case 0xDF:  // ß
      return true;
    default:
      return false;
  }
}

char Upper(char ch) {
  uint8_t c = static_cast<uint8_t>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c == 0xE4 || c == 0xF6 || c == 0xFC) return static_cast<char>(c - 32);
  return ch;
}

}  // namespace

// Example: "Net price (EUR)" becomes "Net_price_" when the "(" stops the scan, then "Net_price"
// once the trailing "_" is dropped.
std::string NormalizeColumnName(std::string_view name) {
  std::string out;
  for (char ch : name) {
    if (ch == ' ') ch = '_';
    if (!IsNameChar(static_cast<uint8_t>(ch))) break;
    out.push_back(ch);
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::string ColumnKey(std::string_view name) {
  std::string key = NormalizeColumnName(name);
  for (char& c : key) c = Upper(c);
  return key;
}

// Example: "AB" sums 65 + 66 = 131, which lands in bucket 3.
int ColumnBucket(std::string_view key) {
  unsigned sum = 0;
  for (char c : key) sum += static_cast<uint8_t>(c);
  return static_cast<int>(sum % TVdbColumnHash::kBuckets);
}

void TVdbColumnHash::Clear() {
  for (auto& b : buckets_) b.clear();
}

void TVdbColumnHash::Add(std::string_view name, int column) {
  std::string key = ColumnKey(name);
  auto& bucket = buckets_[ColumnBucket(key)];
  for (const Entry& e : bucket)
    if (e.key == key) return;
  bucket.push_back(Entry{std::move(key), column});
}

int TVdbColumnHash::Find(std::string_view name) const {
  std::string key = ColumnKey(name);
  for (const Entry& e : buckets_[ColumnBucket(key)])
    if (e.key == key) return e.column;
  return 0;
}

}  // namespace vdb
