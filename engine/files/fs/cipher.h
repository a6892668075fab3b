// The table cipher: a keyed, in-place transformation of a record.
//
// Records are enciphered with a keystream drawn from a mixing function seeded
// by the table's 32-bit key; deciphering applies the inverse. Key 0 means
// "not enciphered" and callers skip the call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdb {

void VdbEncipher(void* buffer, size_t length, int32_t key);
void VdbDecipher(void* buffer, size_t length, int32_t key);

}  // namespace vdb
