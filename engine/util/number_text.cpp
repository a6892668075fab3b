#include "engine/util/number_text.h"

#include <charconv>
#include <cmath>

namespace vdb {

std::string ShortestNumberText(double value) {
  // Plain decimals stay within a few dozen characters from 1e-7 to 1e21;
  // beyond, the exponent form is both shorter and as exact.
  const double magnitude = std::fabs(value);
  const bool plain =
      magnitude == 0 || std::isnan(magnitude) || (magnitude >= 1e-7 && magnitude < 1e21);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value,
                               plain ? std::chars_format::fixed : std::chars_format::scientific);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

}  // namespace vdb
