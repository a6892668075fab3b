// The report dialog's logic, without widgets: the choice it holds, what its
// controls enable and show, the value list of the group choice, and running
// the report query for OK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/store/clock.h"
#include "app/store/data_module.h"
#include "app/store/report_selection.h"

namespace plenara {

// The value box's text before a value is chosen.
inline constexpr char kSelectValueText[] = "<Select>";

// One row of the report query, as the report prints it (dates
// "dd.mm.yyyy", "" for none).
struct ReportRow {
  std::string dispdate;
  std::string title;
  std::string subtitle;
  std::string enterdate;
  std::string completedate;
  std::string dodate;
  std::string note;
  bool operator==(const ReportRow&) const = default;
};

// Within each run of rows with the same `dispdate`, brings the rows of one
// `Title` together (in the order their first row came), each keeping its
// order: every name then has one group under its date.
void GroupRowsByTitle(std::vector<ReportRow>& rows);

class ReportDialogModel {
 public:
  // The date pickers start at today.
  ReportDialogModel(DataModule& data, const Clock& clock);

  const ReportSelection& selection() const { return s_; }

  void SetUseDates(bool checked) { s_.use_dates = checked; }
  void SetFromDate(TDateTime date) { s_.from_date = DateOf(date); }
  void SetToDate(TDateTime date) { s_.to_date = DateOf(date); }
  void ChooseDateColumn(ReportDateColumn column) { s_.date_column = column; }
  void SetPriority(int priority) { s_.priority = priority; }
  void SetStatus(ReportStatus status) { s_.status = status; }
  // "None" hides the value box; "Group" and "Category" show it with the
  // categories or the task names, read afresh, and "<Select>" in it.
  void ChooseGroup(ReportGroup group);
  void SetGroupValue(std::string_view text) { s_.group_value = std::string(text); }

  // "To date" is off for "Overdue" and "Due to do", which use only the
  // from date.
  bool to_date_enabled() const;
  bool value_box_visible() const { return s_.group != ReportGroup::kNone; }
  const std::vector<std::string>& values() const { return values_; }
  // OK needs a date column.
  bool ok_enabled() const;

  // The statement for the choice (AppError without a date column).
  std::string Statement() const;
  // OK: the report query gets the statement and is read; its rows grouped
  // as the report prints them.
  std::vector<ReportRow> Run();

 private:
  DataModule& data_;
  ReportSelection s_;
  std::vector<std::string> values_;
};

}  // namespace plenara
