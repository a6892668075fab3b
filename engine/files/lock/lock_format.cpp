// Lock file layout, encoded field by field.
//
// Invariants:
// - Header: table value (i32) at 0, second value (u8) at 4, lock state (i8)
//   at 5, change counter (i32) at 6, users, waiting, read-to-write waiting,
//   mode-1 flag and mode-2 flag (u8 each) at 10..14.
// - Entry: connection id (i32) at 0, user name as a length byte and up to 12
//   characters at 4..16, in use at 17, mode at 18, table lock (i8) at 19,
//   liveness bytes (always 0) at 20..23, record (i32) at 24.
#include "engine/files/lock/lock_format.h"

#include <algorithm>

#include "engine/util/byte_order.h"

namespace vdb {

void EncodeLockHeader(const TVdbLockHeader& h, uint8_t out[kLockHeaderSize]) {
  le::PutI32(out, h.table_value);
  out[4] = h.second_value;
  out[5] = static_cast<uint8_t>(h.lock_state);
  le::PutI32(out + 6, h.change_counter);
  out[10] = h.users;
  out[11] = h.waiting;
  out[12] = h.waiting_rw;
  out[13] = h.mode1;
  out[14] = h.mode2;
}

TVdbLockHeader DecodeLockHeader(const uint8_t in[kLockHeaderSize]) {
  TVdbLockHeader h;
  h.table_value = le::GetI32(in);
  h.second_value = in[4];
  h.lock_state = static_cast<int8_t>(in[5]);
  h.change_counter = le::GetI32(in + 6);
  h.users = in[10];
  h.waiting = in[11];
  h.waiting_rw = in[12];
  h.mode1 = in[13];
  h.mode2 = in[14];
  return h;
}

void EncodeLockEntry(const TVdbLockEntry& e, uint8_t out[kLockEntrySize]) {
  std::fill(out, out + kLockEntrySize, uint8_t{0});
  le::PutI32(out, e.connection_id);
  size_t n = std::min(e.user_name.size(), kLockUserNameMax);
  out[4] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) out[5 + i] = static_cast<uint8_t>(e.user_name[i]);
  out[17] = e.in_use;
  out[18] = e.mode;
  out[19] = static_cast<uint8_t>(e.table_lock);
  le::PutI32(out + 24, e.record);
}

TVdbLockEntry DecodeLockEntry(const uint8_t in[kLockEntrySize]) {
  TVdbLockEntry e;
  e.connection_id = le::GetI32(in);
  // A length byte beyond the field only ever shortens the name we show.
  size_t n = std::min<size_t>(in[4], kLockUserNameMax);
  e.user_name.assign(reinterpret_cast<const char*>(in + 5), n);
  e.in_use = in[17];
  e.mode = in[18];
  e.table_lock = static_cast<int8_t>(in[19]);
  e.record = le::GetI32(in + 24);
  return e;
}

bool LockEntryPlausible(const TVdbLockEntry& e) {
  return e.in_use <= 1 && e.table_lock >= -1 && e.table_lock <= 1 &&
         (e.mode & ~(kLockModeAutoInc | kLockModeMemo | kLockUpgrading)) == 0 && e.record >= 0;
}

}  // namespace vdb
