// The data module the program runs on.
#pragma once

#include <memory>

#include "app/store/data_module.h"

namespace plenara {

// The program's data module: the database components on the engine.
std::unique_ptr<DataModule> CreateDataModule();

}  // namespace plenara
