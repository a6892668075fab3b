// Small helpers the cursor layer's files share: a relation's bit in a set
// of relations, and the forms in which names and texts are compared.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace vdb {

// Relation `number` (1 ... 63) in a set of relations; 0 outside that range.
inline uint64_t RelationBit(int number) {
  return number >= 1 && number <= 63 ? uint64_t{1} << number : 0;
}

// The text without blanks, tabs and line breaks at either end.
inline std::string TrimBlanks(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

inline std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names of tables, columns and orders are the same without regard to case.
inline bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace vdb
