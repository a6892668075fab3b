/*
 * Builds one log line with snprintf into a 160-byte buffer; a negative result gives an empty
 * string, and a line too long is cut to 159 characters because snprintf returns the untruncated
 * length.
 */
#include "engine/files/lock/lock_log.h"

#include <cstdio>

namespace vdb {

std::string FormatLockLogLine(const std::string& user_name, const char* event,
                              int32_t connection_id, const TVdbLockHeader& header) {
  char line[160];
  int n = std::snprintf(
      line, sizeof line, "%5s %7s %10d: Users = %d, Locks = %2d, Waiting = %d, WaitRW = %d\r\n",
      user_name.c_str(), event, static_cast<int>(connection_id), int{header.users},
      int{header.lock_state}, int{header.waiting}, int{header.waiting_rw});
  if (n < 0) return std::string();
  return std::string(
      line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

}  // namespace vdb
