// The catalog's plain walk: every combination of all records of the tables,
// for catalogs that know no links between their tables.
#include <vector>

#include "engine/session/table_source.h"

namespace vdb {

namespace {

class TVdbProductScan : public TVdbTableScan {
 public:
  TVdbProductScan(TVdbTableCatalog& catalog, uint64_t tables) {
    // Bit t of the mask selects table t, and only bits 1..62 are read; tables are collected in
    // number order.
    for (int t = 1; t <= 62; ++t) {
      if ((tables & (uint64_t{1} << t)) == 0) continue;
      TVdbTableSource* source = catalog.Table(t);
      if (source == nullptr) {
        // A selected table that is not open puts the scan in error 58, so Next answers false;
        // tables collected so far are still restored.
        error = 58;
        return;
      }
      tables_.push_back(source);
      saved_.push_back(source->CurrentRecord());
    }
  }
  ~TVdbProductScan() override {
    // Puts every collected table back on the record it was on when the scan opened.
    for (size_t i = 0; i < tables_.size(); ++i) tables_[i]->GoRecord(saved_[i]);
  }

  bool Next() override {
    if (error != 0 || tables_.empty()) return false;
    if (at_.empty()) {
      for (TVdbTableSource* t : tables_) {
        if (t->RecordCount() <= 0) return false;
      }
      // First call: every table starts on record 1, but an empty table means there is no
      // combination at all.
      at_.assign(tables_.size(), 1);
    } else {
      // Steps like an odometer, with the last table fastest. For example, with counts 2 and 3,
      // (1,3) becomes (2,1); when the first table wraps, the walk ends.
      size_t i = tables_.size();
      for (;;) {
        if (i == 0) return false;
        --i;
        if (++at_[i] <= tables_[i]->RecordCount()) break;
        at_[i] = 1;
      }
    }
    for (size_t i = 0; i < tables_.size(); ++i) tables_[i]->GoRecord(at_[i]);
    return true;
  }

 private:
  std::vector<TVdbTableSource*> tables_;
  std::vector<int32_t> saved_;
  std::vector<int32_t> at_;
};

}  // namespace

std::unique_ptr<TVdbTableScan> TVdbTableCatalog::OpenScan(int root, uint64_t tables) {
  (void)root;
  return std::make_unique<TVdbProductScan>(*this, tables);
}

}  // namespace vdb
