/*
 * Copies a query into one row-major list of display texts with the field names first, and parses
 * cells back into whole numbers.
 */
#include "app/views/result_grid.h"

#include <charconv>

namespace plenara {

void ResultGrid::Clear() {
  fields_ = 0;
  rows_ = 0;
  cells_.clear();
}

void ResultGrid::Read(Dataset& query) {
  Clear();
  fields_ = query.FieldCount();
  // Each field is looked up once here, not again for every row.
  std::vector<Field*> fields;
  fields.reserve(static_cast<size_t>(fields_));
  for (int k = 1; k <= fields_; ++k) {
    fields.push_back(&query.FieldAt(k));
    cells_.emplace_back(fields.back()->Name());
  }
  for (query.First(); !query.Eof(); query.Next()) {
    for (Field* f : fields) cells_.push_back(f->DisplayText());
    ++rows_;
  }
}

const std::string& ResultGrid::Cell(int col, int row) const {
  static const std::string kEmpty;
  if (col < 1 || col > fields_ || row < 0 || row > rows_) return kEmpty;
  // With 3 fields, column 2 of row 1 sits at index 1 * 3 + 1 = 4.
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(fields_) +
                static_cast<size_t>(col - 1)];
}

int32_t CellNumber(std::string_view text, int32_t fallback) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // The whole text must parse: "12a" stops at 'a' and gives the fallback.
  return error == std::errc() && at == end && !text.empty() ? value : fallback;
}

}  // namespace plenara
