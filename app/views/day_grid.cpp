/*
 * Holds the day grid's rows and maps between stored and shown rows. `displayed_` is the ascending
 * list of real rows currently shown. Remap rebuilds it after every change to nodes or collapse
 * state by skipping the rows hidden under collapsed nodes. SetRows and Reset replace the rows
 * whole, while SetCell and SetStrike change one row without remapping.
 */
#include "app/views/day_grid.h"

#include <algorithm>

#include "app/views/result_grid.h"

namespace plenara {

int DayRow::StatusImage() const {
  if (!status_icon) return -1;
  // A status cell that is not a number gives -1 and no image. Otherwise the offset is added: a
  // group row's "0" plus kImageGroup gives 6.
  const int n = CellNumber(cells[kColStatus], -1);
  return n < 0 ? -1 : status_image_offset + n;
}

int DayRow::TypeImage() const {
  return type_icon ? CellNumber(cells[kColType], -1) : -1;
}

DayGrid::DayGrid() {
  Reset();
}

void DayGrid::Reset() {
  rows_.assign(1, DayRow{});
  current_row_ = 0;
  Remap();
}

void DayGrid::SetRows(std::vector<DayRow> rows) {
  rows_ = std::move(rows);
  // An empty input still leaves one empty row, which keeps `rows_` non-empty as Reset does.
  if (rows_.empty()) rows_.emplace_back();
  for (DayRow& r : rows_) {
    r.node_span = 0;
    r.collapsed = false;
  }
  current_row_ = 0;
  Remap();
}

void DayGrid::SetCell(int col, int real_row, std::string text) {
  if (real_row < 0 || real_row >= RowCount() || col < 0 || col >= kDayColumnCount) return;
  rows_[static_cast<size_t>(real_row)].cells[static_cast<size_t>(col)] = std::move(text);
}

void DayGrid::SetStrike(int real_row, bool strike) {
  if (real_row < 0 || real_row >= RowCount()) return;
  rows_[static_cast<size_t>(real_row)].strike = strike;
}

void DayGrid::AddNode(int real_row, int span) {
  if (real_row < 0 || real_row >= RowCount() || span < 2) return;
  DayRow& r = rows_[static_cast<size_t>(real_row)];
  // A new node is open: the rows shown change only when it replaces a
  // collapsed one.
  const bool was_collapsed = r.node_span > 0 && r.collapsed;
  // The span is cut to the rows that remain: a node on row 8 of 10 with span 5 gets span 2.
  r.node_span = std::min(span, RowCount() - real_row);
  r.collapsed = false;
  // An open node shows the same rows as no node or an open one, so a remap is needed only when a
  // collapsed node was replaced.
  if (was_collapsed) Remap();
}

void DayGrid::RemoveNodes() {
  for (DayRow& r : rows_) {
    r.node_span = 0;
    r.collapsed = false;
  }
  Remap();
}

bool DayGrid::HasNode(int real_row) const {
  return real_row >= 0 && real_row < RowCount() && Row(real_row).node_span > 0;
}

void DayGrid::ExpandAll() {
  for (DayRow& r : rows_) r.collapsed = false;
  Remap();
}

void DayGrid::CollapseAll() {
  // Only rows that carry a node can collapse.
  for (DayRow& r : rows_) r.collapsed = r.node_span > 0;
  Remap();
}

void DayGrid::SetExpanded(int real_row, bool expanded) {
  if (!HasNode(real_row)) return;
  rows_[static_cast<size_t>(real_row)].collapsed = !expanded;
  Remap();
}

int DayGrid::RealRow(int displayed) const {
  if (displayed < 0 || displayed >= DisplayedRowCount()) return -1;
  return displayed_[static_cast<size_t>(displayed)];
}

int DayGrid::DisplayedRow(int real_row) const {
  // Shown rows are stored in order: a binary search finds the row.
  const auto it = std::lower_bound(displayed_.begin(), displayed_.end(), real_row);
  if (it == displayed_.end() || *it != real_row) return -1;
  return static_cast<int>(it - displayed_.begin());
}

void DayGrid::Remap() {
  displayed_.clear();
  displayed_.reserve(rows_.size());
  // For example, with rows 0 to 5 and a collapsed node on row 1 spanning 3, `displayed_` is 0, 1,
  // 4, 5. Nodes inside a collapsed span are skipped with it.
  for (int r = 0; r < RowCount();) {
    displayed_.push_back(r);
    const DayRow& row = rows_[static_cast<size_t>(r)];
    r += row.node_span > 0 && row.collapsed ? row.node_span : 1;
  }
}

}  // namespace plenara
