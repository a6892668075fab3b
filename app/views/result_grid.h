// The rows of the view query as the views read them: display texts addressed
// by field position and row.
//
// Row 0 holds the field names, rows 1 ... RowCount() - 1 the query's rows in
// its order (only those that pass its filter); column 0 is empty, column k
// holds field k of the result (for "select *" over ToDoEvents, the field
// positions of schema.h). Booleans read "True" or "False", dates
// "dd/mm/yyyy", null values "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/store/data_module.h"

namespace plenara {

class ResultGrid {
 public:
  // The field names alone: no rows.
  ResultGrid() = default;

  // Replaces the contents with every row of `query`, which must be open;
  // the query is left past its last row.
  void Read(Dataset& query);
  void Clear();

  // 1 + the number of rows read.
  int RowCount() const { return 1 + rows_; }
  // 1 + the number of fields.
  int ColCount() const { return 1 + fields_; }
  // The text at column `col`, row `row`; "" outside the grid.
  const std::string& Cell(int col, int row) const;

 private:
  int fields_ = 0;
  int rows_ = 0;
  // Row-major, `fields_` texts per row, the names first.
  std::vector<std::string> cells_;
};

// The number a cell holds, or `fallback` when its text is not a whole
// decimal number (an empty cell, a null value).
int32_t CellNumber(std::string_view text, int32_t fallback = 0);

}  // namespace plenara
