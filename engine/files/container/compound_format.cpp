// Byte-level coding of the container format.
//
// Invariants: every field is written byte by byte, little-endian; a name is
// stored cut to 79 characters and NUL-padded to its 80-byte field; the
// directory entry is exactly 109 bytes without padding.
#include "engine/files/container/compound_format.h"

#include <cmath>
#include <cstring>

#include "engine/util/calendar.h"

namespace vdb {

void TnvDirEntry::Decode(const uint8_t* p) {
  size_t len = 0;
  while (len < static_cast<size_t>(kCfMaxName) && p[len] != 0) ++len;
  name.assign(reinterpret_cast<const char*>(p), len);
  attributes = p[kCfOffAttr];
  size = GetLE64(p + kCfOffSize);
  created = GetLEDouble(p + kCfOffCreated);
  modified = GetLEDouble(p + kCfOffModified);
  first_page = GetLE32(p + kCfOffFirstPage);
}

void TnvDirEntry::Encode(uint8_t* p) const {
  std::memset(p, 0, kCfNameField);
  size_t len = name.size() < static_cast<size_t>(kCfMaxName) ? name.size() : kCfMaxName;
  std::memcpy(p, name.data(), len);
  p[kCfOffAttr] = attributes;
  PutLE64(p + kCfOffSize, size);
  PutLEDouble(p + kCfOffCreated, created);
  PutLEDouble(p + kCfOffModified, modified);
  PutLE32(p + kCfOffFirstPage, first_page);
}

namespace {

bool IsDelimiter(char c) {
  return c == '\\' || c == ':';
}

// Index of the last delimiter, or npos.
std::string::size_type LastDelimiter(const std::string& path) {
  for (std::string::size_type i = path.size(); i > 0; --i) {
    if (IsDelimiter(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string CfExtractDir(const std::string& path) {
  auto at = LastDelimiter(path);
  if (at == std::string::npos) return std::string();
  std::string::size_type len = at + 1;
  if (at > 0 && path[at] == '\\' && !IsDelimiter(path[at - 1])) len = at;
  return path.substr(0, len);
}

std::string CfExtractName(const std::string& path) {
  auto at = LastDelimiter(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string CfExcludeTrailingDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

bool CfSameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool CfMatches(const std::string& pattern, const std::string& name) {
  if (name.empty()) return false;
  if (!pattern.empty() && pattern[0] == '*') return true;
  // Stored names are cut to 79 characters, so a longer pattern is cut alike.
  return CfSameName(pattern.substr(0, kCfMaxName), name);
}

int32_t CfDosDateTime(double when) {
  int32_t day_number = 0;
  int32_t ms = 0;
  // Day numbers count from year 0; a TDateTime counts from 30 December 1899.
  const int32_t base = DayNumberOfPacked(PackDate(1899, 12, 30));
  if (!(when >= 0) || when > 1e6) return 0;
  double whole = std::floor(when);
  SplitDateTime(static_cast<double>(base) + whole + (when - whole), day_number, ms);
  int32_t year = 0, month = 0, day = 0;
  UnpackDate(PackedOfDayNumber(day_number), year, month, day);
  if (year < 1980 || year > 2107) return 0;
  int32_t seconds = ms / 1000;
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>(((seconds / 3600) << 11) | (((seconds / 60) % 60) << 5) |
                                        ((seconds % 60) / 2));
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace vdb
