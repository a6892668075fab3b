// What a relation takes from the session that owns it, besides the services
// object: the multi-user settings of the connection and the ways back to the
// session's cursors.
//
// The session fills one of these and hands it to every relation it opens; it
// must outlive them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/files/fs/file_system.h"

namespace vdb {

struct TVdbRelationSession {
  // Multi-user identity. A shared opening needs a connection identifier.
  int32_t connection_id = 0;
  std::string user_name;
  // Directories whose tables are locked even when opened exclusively; the
  // entry "AUTO" stands for every directory on a network drive.
  std::vector<std::string> lock_paths;
  // Directories whose tables are used read-only and without locking.
  std::vector<std::string> read_only_paths;

  // Lock files live in an OS directory: beside the table in a directory
  // database, beside the container file otherwise (lock_dir). nullptr means
  // the services' OS file system.
  TnvFileSystem* lock_fs = nullptr;
  std::string lock_dir;
  // Whether a directory lies on a network drive (for "AUTO").
  std::function<bool(const std::string& dir)> is_network_dir;

  // Notifications to the cursors of a relation (by handle).
  std::function<void(int16_t relation, int32_t freed, int32_t moved_from)> record_moved;
  std::function<void(int16_t relation)> table_changed;
  std::function<void(int16_t relation)> table_emptied;
  // Index slots as the cursors use them.
  std::function<bool(int16_t relation, int slot)> index_in_use;
  std::function<void(int16_t relation, int slot)> index_deleted;
};

}  // namespace vdb
