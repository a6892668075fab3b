// The integrity check of a whole database: a container file or a directory
// of table files, with every table's index, memo and blob files.
#pragma once

#include <string>
#include <vector>

#include "engine/check/check_report.h"
#include "engine/files/fs/file_system.h"

namespace vdb {

// Checks the database at `path` (an OS path: a container file or a
// directory), opening everything read-only. Answers the exit status of the
// report: kClean, kDamaged or kCannotOpen.
int CheckDatabase(const std::string& path, TVdbCheckReport& report);

// Checks the tables among `names` (files of `fs`; a table is a ".dat" file)
// with the files that belong to them.
void CheckTables(TnvFileSystem* fs, const std::vector<std::string>& names, TVdbCheckReport& report);

}  // namespace vdb
