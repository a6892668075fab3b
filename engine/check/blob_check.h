// The check of a memo (".mmo") or blob (".blb") file: its header, every
// reference from the table's records to a whole chain, no block in two
// chains, and the free chain apart from the values.
#pragma once

#include <string>

#include "engine/check/check_report.h"
#include "engine/files/fs/file_system.h"
#include "engine/files/table/data_file.h"

namespace vdb {

enum class TVdbBlockFileKind { kMemo, kBlob };

// The references come from `table`'s Memo fields (a memo file) or its Blob
// and WideMemo fields (a blob file). Blocks of enciphered tables are read as
// they are stored, so their values are not checked (the checker has no key).
void CheckBlockFile(TnvFileSystem* fs, const std::string& name, TVdbBlockFileKind kind,
                    TVdbDataFile& table, TVdbCheckReport& report);

}  // namespace vdb
