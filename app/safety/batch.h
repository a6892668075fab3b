// The jobs of the command line that need no window (for scripts and
// scheduled backups): --backup, --import-ics FILE, --export-csv FILE and
// --export-ics FILE, run in that order on the database of --database (or
// the usual one), created first when it does not exist as a normal start
// does. What was done goes to `out`; a failure stops the run with the reason
// on `err`. An import goes only into a database that passes the integrity
// check.
#pragma once

#include <cstdio>

#include "app/shell/command_line.h"
#include "app/shell/database_location.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"

namespace plenara {

// Answers the exit status: 0 when every job was done, 1 when one failed.
int RunBatch(const CommandLine& line, DataModule& data, const Clock& clock,
             const DatabaseLocation& location, std::FILE* out, std::FILE* err);

}  // namespace plenara
