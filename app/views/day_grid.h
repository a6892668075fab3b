// What the day grid holds, row by row: the texts of its seven columns, the
// styles of the name cell, the icons, and the collapsible groups (nodes).
// The widget only draws this.
//
// Columns: 0 the group node button, 1 the status (drawn as an icon), 2 the
// name (all styles apply to it), 3 the type (drawn as an icon), and the
// columns that carry the row's data for the commands: 4 `RecordId`,
// 5 `status`, 6 `Title` (the grouping key).
//
// A node sits on the first row of a run and spans the run; a collapsed node
// hides the rows after its first. Rows are addressed either as stored
// ("real" rows, counting hidden ones) or as shown ("displayed" rows).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace plenara {

// The grid's images: status 0, 1, 2; the three task types; the group.
enum DayImage : int {
  kImageNotStarted = 0,
  kImageStarted = 1,
  kImageComplete = 2,
  kImageTask = 3,
  kImageRecurring = 4,
  kImageReminder = 5,
  kImageGroup = 6,
  kDayImageCount = 8,
};

enum DayColumn : int {
  kColNode = 0,
  kColStatus = 1,
  kColName = 2,
  kColType = 3,
  kColRecordId = 4,
  kColStatusCode = 5,
  kColTitle = 6,
  kDayColumnCount = 7,
};

enum class RowBackground { kNone, kGroup, kSubTask };

struct DayRow {
  std::array<std::string, kDayColumnCount> cells;
  // The group row that heads the sub-tasks of one name.
  bool group = false;
  // Cells 1 and 3 are drawn as icons, image = the cell's number (plus the
  // offset for cell 1).
  bool status_icon = false;
  int status_image_offset = 0;
  bool type_icon = false;
  // Styles of the name cell.
  RowBackground background = RowBackground::kNone;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  // Due more than a day before the view date and not complete: red text.
  bool overdue = false;
  // The note, shown as the name cell's tool tip.
  std::string comment;
  // Rows the node on this row spans (itself included); 0 for none.
  int node_span = 0;
  bool collapsed = false;

  // The image of cell 1 or 3, or -1 when the cell is not drawn as one.
  int StatusImage() const;
  int TypeImage() const;
};

class DayGrid {
 public:
  // One empty row.
  DayGrid();

  // Back to a single empty row, without nodes; the current row is 0.
  void Reset();
  // Replaces every row (at least one) and drops the nodes.
  void SetRows(std::vector<DayRow> rows);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const DayRow& Row(int real_row) const { return rows_[static_cast<size_t>(real_row)]; }
  // Changes the text of a cell (the node and hidden rows stay as they are).
  void SetCell(int col, int real_row, std::string text);
  void SetStrike(int real_row, bool strike);

  // Nodes.
  void AddNode(int real_row, int span);
  void RemoveNodes();
  bool HasNode(int real_row) const;
  void ExpandAll();
  void CollapseAll();
  void SetExpanded(int real_row, bool expanded);

  // Rows as shown.
  int DisplayedRowCount() const { return static_cast<int>(displayed_.size()); }
  // -1 when `displayed` is not a shown row.
  int RealRow(int displayed) const;
  // -1 when the row is hidden or not in the grid.
  int DisplayedRow(int real_row) const;

  // The grid's current row (a real row).
  int current_row() const { return current_row_; }
  void set_current_row(int real_row) { current_row_ = real_row; }

 private:
  void Remap();

  std::vector<DayRow> rows_;
  std::vector<int> displayed_;
  int current_row_ = 0;
};

}  // namespace plenara
