// The values of a key text as the key builder reads them: the text is split
// at the separator outside parentheses, and a value enclosed in one pair of
// parentheses loses them (so a value may hold the separator). The condition
// analysis writes its range texts so that this split gives its values back.
#pragma once

#include <string>
#include <vector>

namespace vdb {

template <class Char>
std::vector<std::basic_string<Char>> SplitKeyValues(const std::basic_string<Char>& text,
                                                    Char separator) {
  std::vector<std::basic_string<Char>> values;
  std::basic_string<Char> cur;
  int depth = 0;
  for (Char c : text) {
    if (c == Char('(')) ++depth;
    if (c == Char(')') && depth > 0) --depth;
    if (c == separator && depth == 0) {
      values.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  values.push_back(cur);
  for (std::basic_string<Char>& v : values) {
    if (v.size() >= 2 && v.front() == Char('(') && v.back() == Char(')')) {
      v = v.substr(1, v.size() - 2);
    }
  }
  return values;
}

}  // namespace vdb
