// The 6-byte real of level-1 tables.
//
// Byte 0 is the exponent biased by 129 (0 means the value 0); bytes 1 to 5
// hold 39 bits of mantissa below an implied leading 1, least significant
// byte first; bit 7 of byte 5 is the sign.
#pragma once

#include <cstdint>

namespace vdb {

double Real48ToDouble(const uint8_t* p);
// False when the value is not finite or too large for the format; values too
// small for it are stored as 0.
bool DoubleToReal48(double value, uint8_t* p);

}  // namespace vdb
