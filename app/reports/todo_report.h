// The report "To do list": its bands, and the report query's rows as the
// records it prints.
//
//  - page header: "To do list", 14 point bold, centred;
//  - group header on `dispdate`: the date in bold over a line across the
//    page;
//  - group header on `Title`: the name in bold and the column labels
//    "Enterdate", "CompleteDate", "DoDate";
//  - one band per row: `SubTitle` and the three dates, and the `Note`
//    across the page under them;
//  - page footer: "Page n of m".
#pragma once

#include <vector>

#include "app/reports/banded_report.h"
#include "app/reports/report_dialog_model.h"

namespace plenara {

inline constexpr char kReportTitle[] = "To do list";
// The date group of rows without a date in the chosen column.
inline constexpr char kNoDateText[] = "(no date)";
inline constexpr char kNoRecordsText[] = "No tasks match this choice.";

ReportTemplate ToDoListTemplate();
std::vector<ReportRecord> ToDoListRecords(const std::vector<ReportRow>& rows);

}  // namespace plenara
