#include "engine/files/fs/cipher.h"

namespace vdb {

namespace {

// splitmix64: a well-mixed 64-bit sequence from any seed, cheap enough to
// run over every record we read.
inline uint64_t NextKeystream(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void ApplyKeystream(void* buffer, size_t length, int32_t key) {
  uint64_t state = static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0xD6E8FEB86659FD93ull;
  auto* p = static_cast<uint8_t*>(buffer);
  size_t i = 0;
  while (i < length) {
    uint64_t ks = NextKeystream(state);
    for (int b = 0; b < 8 && i < length; ++b, ++i) {
      p[i] ^= static_cast<uint8_t>(ks >> (8 * b));
    }
  }
}

}  // namespace

void VdbEncipher(void* buffer, size_t length, int32_t key) {
  ApplyKeystream(buffer, length, key);
}

void VdbDecipher(void* buffer, size_t length, int32_t key) {
  ApplyKeystream(buffer, length, key);
}

}  // namespace vdb
