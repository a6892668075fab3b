// TDataSource: names a dataset for another component (the master of a
// detail table, the parameter source of a query). It only links; the
// dataset is not owned.
#pragma once

#include <string>

#include "data/component.h"

namespace vdb::data {

class TDataSet;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr, std::string name = "")
      : TComponent(owner, std::move(name)) {}
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset) { dataset_ = dataset; }

 private:
  TDataSet* dataset_ = nullptr;
};

}  // namespace vdb::data
