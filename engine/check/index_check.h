// The check of an index file: header and geometry, the B-tree's invariants,
// the free list, and -- with its table -- exactly one key per record that
// matches the record's fields.
#pragma once

#include <string>

#include "engine/check/check_report.h"
#include "engine/files/fs/file_system.h"
#include "engine/files/table/data_file.h"

namespace vdb {

// `table` may be null: then only the file itself is checked, with keys
// ordered as in a level-3 table. Keys are ordered by their segment types;
// Strings by the built-in comparison, so String order is not checked for a
// table with a language code of its own (a note says so).
void CheckIndex(TnvFileSystem* fs, const std::string& name, TVdbDataFile* table,
                TVdbCheckReport& report);

}  // namespace vdb
