/*
 * Converts between double and the 6-byte real. Reading joins bytes 1..5 into a 40-bit number,
 * splits off the sign, restores the implied 1 and scales by the exponent less 129. Writing rounds
 * to 39 mantissa bits, rejects non-finite and too-large values, and stores too-small ones as 0.
 */
#include "engine/files/table/real48.h"

#include <cmath>

namespace vdb {

double Real48ToDouble(const uint8_t* p) {
  // An exponent byte of 0 means 0 whatever the mantissa bytes hold.
  if (p[0] == 0) return 0.0;
  uint64_t mantissa = 0;
  // Byte 5 is most significant, so it goes in first.
  for (int i = 5; i >= 1; --i) mantissa = (mantissa << 8) | p[i];
  bool negative = (mantissa >> 39) & 1;
  mantissa &= (uint64_t{1} << 39) - 1;
  double m = 1.0 + std::ldexp(static_cast<double>(mantissa), -39);
  double v = std::ldexp(m, static_cast<int>(p[0]) - 129);
  return negative ? -v : v;
}

bool DoubleToReal48(double value, uint8_t* p) {
  for (int i = 0; i < 6; ++i) p[i] = 0;
  if (!std::isfinite(value)) return false;
  if (value == 0.0) return true;
  bool negative = value < 0;
  int exp;
  double frac = std::frexp(std::fabs(value), &exp);  // value = frac * 2^exp, frac in [0.5, 1)
  // 1.m * 2^(exp - 1): 39 bits below the leading 1, rounded to nearest.
  double scaled = std::ldexp(frac, 40);  // in [2^39, 2^40)
  uint64_t bits = static_cast<uint64_t>(std::nearbyint(scaled));
  // Rounding can carry up to 2^40, e.g. for frac just below 1; halving and raising the exponent
  // keeps the leading 1 at bit 39.
  if (bits == (uint64_t{1} << 40)) {
    bits >>= 1;
    ++exp;
  }
  // The value is 1.m * 2^(exp - 1), stored with bias 129.
  int biased = exp - 1 + 129;
  if (biased > 255) return false;
  // Underflow leaves the all-zero bytes written above, which read back as 0.
  if (biased < 1) return true;
  uint64_t mantissa = bits & ((uint64_t{1} << 39) - 1);
  if (negative) mantissa |= uint64_t{1} << 39;
  p[0] = static_cast<uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    p[i] = static_cast<uint8_t>(mantissa);
    mantissa >>= 8;
  }
  return true;
}

}  // namespace vdb
