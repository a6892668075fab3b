#include "app/shell/data_module_factory.h"

#include "app/store/vdb_data_module.h"

namespace plenara {

std::unique_ptr<DataModule> CreateDataModule() {
  return CreateVdbDataModule();
}

}  // namespace plenara
