// The data module the program runs on.
#pragma once

#include <memory>

#include "app/store/data_module.h"

namespace plenara {

// The program's data module. The database components are not part of the
// program yet: until they are, this answers a data module that opens no
// database and says so with every operation (the program still starts, shows
// its windows and refuses a second instance).
std::unique_ptr<DataModule> CreateDataModule();

}  // namespace plenara
