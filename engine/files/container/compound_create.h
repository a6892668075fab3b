// Creating a new, empty container file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/fs/file_system.h"

namespace vdb {

// Writes the smallest container the open routine accepts: two pages, the
// header (signature, version 1, page count 2, empty root, empty free list,
// change counter 0), table entries 0 and 1 ending their chains, and the
// root's empty page 1. Refuses to replace an existing file. Answers 0 or an
// OS error number (80 when the file exists). os = nullptr uses the OS.
int32_t CreateCompoundFile(const std::string& path, TnvFileSystem* os = nullptr);

}  // namespace vdb
