// The data module over the database components: one database component on
// the single-file database, the task and settings table components and the
// five query components, each with the properties the program relies on.
// Every error of a component reaches the caller as DatabaseError (a
// conversion as ConvertError) with the component's own text.
#pragma once

#include <memory>

#include "app/store/data_module.h"

namespace plenara {

std::unique_ptr<DataModule> CreateVdbDataModule();

}  // namespace plenara
