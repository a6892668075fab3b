// The check of a table data file: its header against the file's size, the
// field descriptors, every record's plausibility and its AutoInc value
// against the counter.
#pragma once

#include <memory>
#include <string>

#include "engine/check/check_report.h"
#include "engine/files/fs/file_system.h"
#include "engine/files/table/data_file.h"

namespace vdb {

// Opens the table read-only and checks it. Answers the open data file for the
// checks of its index, memo and blob files (its record count is the number
// of records the file really holds), or nullptr when the header cannot be
// read (a fault). Enciphered tables are read with key 0, so their records
// look damaged; the checker has no key to offer.
std::unique_ptr<TVdbDataFile> CheckTable(TnvFileSystem* fs, const std::string& name,
                                         TVdbCheckReport& report);

}  // namespace vdb
