// The diagnostic log beside a lock file (".netlog"): one line per release of
// the global lock, for following by hand how users pass a table around.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/lock/lock_format.h"

namespace vdb {

// "%5s %7s %10d: Users = %d, Locks = %2d, Waiting = %d, WaitRW = %d" and CR LF:
// the connection's name, the event, the connection id and the header's counts.
std::string FormatLockLogLine(const std::string& user_name, const char* event,
                              int32_t connection_id, const TVdbLockHeader& header);

}  // namespace vdb
