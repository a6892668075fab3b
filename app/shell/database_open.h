// Start-up's database step.
#pragma once

#include "app/shell/database_location.h"
#include "app/shell/services.h"
#include "app/store/data_module.h"

namespace plenara {

// Creates the database when there is no file at the location (and, for the
// user's data folder, the folder), then opens it through the data module.
// Nothing is ever created over an existing file. A failure is shown as a
// message naming the file and what to do, and answers false: start-up goes
// on without the database.
bool OpenDatabase(DataModule& data, const DatabaseLocation& location, Messages& messages);

}  // namespace plenara
