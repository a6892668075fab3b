/*
 * Reads decimal text strictly into a 32-bit integer, accumulating in 64 bits and checking the
 * bound after each digit so that a long digit string fails instead of overflowing; writing is
 * std::to_string.
 */
#include "app/store/decimal.h"

#include <limits>

#include "app/store/errors.h"

namespace plenara {

int32_t StrToInt(std::string_view text) {
  const auto fail = [&]() -> int32_t {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fail();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return fail();
    value = value * 10 + (c - '0');
    // One past the largest magnitude is allowed for the negative limit.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return fail();
  }
  if (negative) value = -value;
  // "2147483648" passes the loop's bound, which allows the negative limit, but fails here; negated
  // it is the 32-bit minimum.
  if (value > std::numeric_limits<int32_t>::max()) return fail();
  return static_cast<int32_t>(value);
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

}  // namespace plenara
