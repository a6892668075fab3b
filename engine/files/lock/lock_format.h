// The on-disk layout of a table's lock file.
//
// A 15-byte header with the table's lock state, followed by 28-byte user
// entries in slots that are reused. Every field is little-endian. While a
// user is connected it holds an exclusive OS lock on the 4 liveness bytes of
// its entry, so that a crashed user can be told from a live one.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

inline constexpr int32_t kLockHeaderSize = 15;
inline constexpr int32_t kLockEntrySize = 28;
inline constexpr int32_t kLockLivenessOffset = 20;  // within an entry
inline constexpr int32_t kLockLivenessSize = 4;
inline constexpr size_t kLockUserNameMax = 12;

// Bits of an entry's mode byte. The mode bits (1 and 2) are read but no
// longer written: the mode locks are OS byte locks (lock_file.h), so the
// header's mode flags stay 0 too. The upgrade mark is set while the user
// waits to turn its shared lock into a write lock, so that the header's
// count of such users can be recounted from the live entries.
inline constexpr uint8_t kLockModeAutoInc = 1;  // mode 1
inline constexpr uint8_t kLockModeMemo = 2;     // mode 2
inline constexpr uint8_t kLockUpgrading = 4;

struct TVdbLockHeader {
  int32_t table_value = 0;   // record count as last published
  uint8_t second_value = 0;  // index count as last published
  int8_t lock_state = 0;     // 0 free, n > 0 shared by n users, -1 exclusive
  int32_t change_counter = 0;
  uint8_t users = 0;
  uint8_t waiting = 0;     // users waiting for a table lock
  uint8_t waiting_rw = 0;  // of those, users turning a shared lock into a write lock
  uint8_t mode1 = 0;
  uint8_t mode2 = 0;
};

struct TVdbLockEntry {
  int32_t connection_id = 0;
  std::string user_name;  // at most 12 bytes, Windows-1252
  uint8_t in_use = 0;
  uint8_t mode = 0;       // kLockMode* bits and kLockUpgrading
  int8_t table_lock = 0;  // 0 none, 1 shared, -1 write or exclusive
  int32_t record = 0;     // 0 = none
};

void EncodeLockHeader(const TVdbLockHeader& header, uint8_t out[kLockHeaderSize]);
TVdbLockHeader DecodeLockHeader(const uint8_t in[kLockHeaderSize]);

// The liveness bytes are always written as zeros.
void EncodeLockEntry(const TVdbLockEntry& entry, uint8_t out[kLockEntrySize]);
TVdbLockEntry DecodeLockEntry(const uint8_t in[kLockEntrySize]);

// False for values no user ever writes: an in-use byte above 1, a table lock
// outside -1..1, unknown bits in the mode byte, a negative record number.
bool LockEntryPlausible(const TVdbLockEntry& entry);

inline int32_t LockEntryOffset(int32_t slot) {
  return kLockHeaderSize + slot * kLockEntrySize;
}

}  // namespace vdb
