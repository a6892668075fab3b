/*
 * Fills the day grid from the view query for the view date and carries out the day view's
 * commands. UpdateDaily is the one rebuild path: it reopens the query with that date's SQL and
 * reads it into `result_`. Fill then turns the rows into DayRows, and nodes are added as the
 * settings say. Filter and date commands change the query or the state and call UpdateDaily, while
 * node and cell commands change only the grid. Each change is reported through on_change with its
 * kind.
 */
#include "app/views/day_view.h"

#include <cmath>

#include "app/store/settings.h"
#include "app/views/view_sql.h"

namespace plenara {

namespace {

constexpr std::string_view kTrue = "True";
constexpr std::string_view kCompleteText = "2";

}  // namespace

DayView::DayView(DataModule& data, MainWindowState& state, std::function<bool()> window_visible)
    : data_(data), state_(state), window_visible_(std::move(window_visible)) {}

void DayView::Changed(DayChange change) {
  if (on_change) on_change(change);
}

void DayView::DateUpdate() {
  Query& query = data_.GetQuery(QueryName::VdbQuery2);
  // Closing and reopening makes the new SQL take effect even when the query was already open.
  query.SetSql(DayViewSql(state_.view_date));
  query.Close();
  query.Open();
}

void DayView::UpdateDaily() {
  Query& query = data_.GetQuery(QueryName::VdbQuery2);
  query.Close();
  // While the window is hidden, the query stays closed and the grid and listeners are left as they
  // were.
  if (window_visible_ && !window_visible_()) return;
  if (!data_.Connected()) {
    // Without a database there is nothing to list.
    result_.Clear();
    grid_.Reset();
    Changed(DayChange::kRebuilt);
    return;
  }
  DateUpdate();
  grid_.Reset();
  // Switching on a filter that is on would only make the table sift its
  // records again.
  if (!data_.Tasks().Filtered()) data_.Tasks().SetFiltered(true);
  query.Open();
  result_.Read(query);
  // The grid counts only rows the query answered: a task without a name
  // that sorts first is a row like any other.
  if (result_.RowCount() >= 2) Fill();

  const SettingsRecord settings = ReadSettings(data_.Settings());
  if (settings.shown_nodes) {
    AddNodes();
    // Nodes are always built open, then collapsed if the setting says so.
    if (!settings.expand_tree) grid_.CollapseAll();
  }
  // Row 0 and rows beyond the shown count are left alone. SetExpanded ignores a row without a
  // node.
  if (state_.SelectedRow > 0 && state_.SelectedRow < grid_.DisplayedRowCount()) {
    grid_.SetExpanded(grid_.RealRow(state_.SelectedRow), true);
  }
  Changed(DayChange::kRebuilt);
}

void DayView::Fill() {
  const ResultGrid& g = result_;
  const TDateTime view = DateOf(state_.view_date);
  std::vector<DayRow> rows;
  rows.reserve(static_cast<size_t>(g.RowCount()));
  for (int p = 1; p < g.RowCount(); ++p) {
    const std::string& title = g.Cell(kTitle, p);
    const std::string& record_id = g.Cell(kRecordId, p);
    const std::string& status = g.Cell(kStatus, p);
    const bool issub = g.Cell(kIssub, p) == kTrue;
    // Row 0 holds the field names: the first row has no row before it.
    if (issub && (p == 1 || title != g.Cell(kTitle, p - 1))) {
      DayRow& group = rows.emplace_back();
      group.group = true;
      group.bold = true;
      group.background = RowBackground::kGroup;
      group.cells[kColName] = title;
      group.cells[kColStatus] = "0";
      group.status_icon = true;
      group.status_image_offset = kImageGroup;
      group.cells[kColRecordId] = record_id;
      group.cells[kColStatusCode] = status;
      group.cells[kColTitle] = title;
    }
    DayRow& row = rows.emplace_back();
    row.cells[kColStatus] = status;
    if (issub) {
      row.background = RowBackground::kSubTask;
      row.cells[kColName] = g.Cell(kSubTitle, p);
    } else {
      row.cells[kColName] = title;
    }
    row.comment = g.Cell(kNote, p);
    // Typedo 0, 1 and 2 become images 3, 4 and 5; for example, Typedo 1 gives "4".
    row.cells[kColType] = std::to_string(CellNumber(g.Cell(kTypedo, p)) + kImageTask);
    row.status_icon = true;
    row.type_icon = true;
    row.cells[kColRecordId] = record_id;
    row.cells[kColStatusCode] = status;
    row.cells[kColTitle] = title;
    row.strike = row.cells[kColStatusCode] == kCompleteText;
    // A due date that cannot be read (a task without one) marks the row
    // neither overdue nor early.
    TDateTime due = 0;
    if (TryParseShortDate(g.Cell(kDoDate, p), due)) {
      // A completed task is done, however late: it carries no warning.
      if (!row.strike && view > due && std::trunc(std::fabs(view - due)) > 1) {
        row.overdue = true;
        row.bold = CellNumber(row.cells[kColStatusCode]) == 0;
      }
      // A due date after the view date makes the name italic.
      row.italic = view < due;
    }
  }
  grid_.SetRows(std::move(rows));
}

void DayView::AddNodes() {
  grid_.ExpandAll();
  grid_.RemoveNodes();
  const int n = grid_.RowCount();
  // Each run of two or more consecutive rows with the same title cell gets a node. For example,
  // titles A, A, A, B, C, C give a node on row 0 spanning 3 and one on row 4 spanning 2.
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && grid_.Row(end).cells[kColTitle] == grid_.Row(first).cells[kColTitle]) ++end;
    if (end - first >= 2) grid_.AddNode(first, end - first);
    first = end;
  }
  // The saved current row is restored only if it still lies within the grid.
  if (state_.SelectedRealRow < n) grid_.set_current_row(state_.SelectedRealRow);
}

// The displayed row is mapped to its real row first. The state keeps the task id and both row
// forms.
void DayView::Click(int displayed_row) {
  const int real = grid_.RealRow(displayed_row);
  if (real < 0) return;
  state_.SelectedTaskId = CellNumber(grid_.Row(real).cells[kColRecordId]);
  state_.SelectedRealRow = real;
  state_.SelectedRow = displayed_row;
  grid_.set_current_row(real);
}

void DayView::SetGroupExpanded(int displayed_row, bool expanded) {
  const int real = grid_.RealRow(displayed_row);
  if (!grid_.HasNode(real)) return;
  grid_.SetExpanded(real, expanded);
  Changed(DayChange::kNodes);
}

void DayView::ExpandAll() {
  grid_.ExpandAll();
  Changed(DayChange::kNodes);
}

void DayView::SetStatusCell(int32_t record_id, const std::string& status) {
  // Group rows are excluded because they carry the id of their first sub-task.
  const auto shows = [&](int r) {
    const DayRow& row = grid_.Row(r);
    return !row.group && !row.cells[kColRecordId].empty() &&
           CellNumber(row.cells[kColRecordId], -1) == record_id;
  };
  // The current row is preferred when it shows the task; otherwise the first row that shows it is
  // used.
  int target = grid_.current_row();
  if (target < 0 || target >= grid_.RowCount() || !shows(target)) {
    target = -1;
    for (int r = 0; r < grid_.RowCount(); ++r) {
      if (shows(r)) {
        target = r;
        break;
      }
    }
  }
  if (target < 0) return;
  grid_.SetCell(kColStatus, target, status);
  // The grid's cell change: the name is struck through exactly when the
  // row's status code reads complete.
  grid_.SetStrike(target, grid_.Row(target).cells[kColStatusCode] == kCompleteText);
  Changed(DayChange::kCells);
}

void DayView::SetHideCompleted(bool checked) {
  hide_completed_ = checked;
  Query& query = data_.GetQuery(QueryName::VdbQuery2);
  // The priority bound stays part of the filter; the checkbox only switches filtering on or off.
  query.SetFilter("status < 2 and Priority <= " + std::to_string(priority_));
  query.SetFiltered(checked);
  UpdateDaily();
}

void DayView::SetPriority(int value) {
  priority_ = value;
  Query& query = data_.GetQuery(QueryName::VdbQuery2);
  const std::string bound = "Priority <= " + std::to_string(value);
  // The priority filter is always on, with the status condition added while completed tasks are
  // hidden.
  query.SetFilter(hide_completed_ ? "status < 2 and " + bound : bound);
  query.SetFiltered(true);
  UpdateDaily();
}

void DayView::SetViewDate(TDateTime date) {
  state_.view_date = DateOf(date);
  UpdateDaily();
}

bool DayView::DayChanged(TDateTime previous_today, TDateTime today) {
  // The view follows today only when it was showing the previous today and the date has really
  // changed.
  if (DateOf(state_.view_date) != DateOf(previous_today) ||
      DateOf(today) == DateOf(previous_today)) {
    return false;
  }
  SetViewDate(today);
  return true;
}

void DayView::PreviousDay() {
  grid_.ExpandAll();
  // The calendar ends at 1 January of the year 1.
  if (DecodeDate(state_.view_date - 1).year != 0) state_.view_date -= 1;
  UpdateDaily();
}

void DayView::NextDay() {
  // The same calendar-end check as PreviousDay, here at the other end.
  if (DecodeDate(state_.view_date + 1).year != 0) state_.view_date += 1;
  grid_.ExpandAll();
  UpdateDaily();
}

bool DayView::ToggleExpandTree() {
  // The value ToggleSetting returns decides whether every node opens or closes.
  const bool expand = ToggleSetting(data_.Settings(), SettingField::kExpandTree);
  if (expand) {
    grid_.ExpandAll();
  } else {
    grid_.CollapseAll();
  }
  Changed(DayChange::kNodes);
  return expand;
}

bool DayView::ToggleShownNodes() {
  const bool shown = ToggleSetting(data_.Settings(), SettingField::kShownNodes);
  if (shown) {
    // Showing nodes rebuilds them from the current rows; hiding them first opens every row again.
    AddNodes();
  } else {
    grid_.ExpandAll();
    grid_.RemoveNodes();
  }
  Changed(DayChange::kNodes);
  return shown;
}

bool DayView::ToggleShowTips() {
  return ToggleSetting(data_.Settings(), SettingField::kShowTips);
}

}  // namespace plenara
