// The report query's statement, built piece by piece from the report
// dialog's choice, and the value lists of its group choice.
//
// The statement is one line: the column list, the date column shown as
// `dispdate`, the status condition, the priority, the date range, the one
// category or task name, and " order by dispdate". Dates are written
// "dd.mm.yyyy". The category or task name goes in as a string literal with
// its quotes doubled, so that every name, one holding a quote too, is taken
// as it is. Without a date column there is no statement: the dialog asks
// for one instead.
#pragma once

#include <string>
#include <string_view>

#include "app/store/report_selection.h"

namespace plenara {

inline constexpr char kChooseDateColumnText[] =
    "Choose a date column (Entered, Due date, Completed, List date, Overdue or Due to do) "
    "for the report.";

// "dd.mm.yyyy", the date format of the report and its statement.
std::string ReportDateText(TDateTime value);

// `text` as an SQL string literal: between single quotes, each quote
// inside doubled.
std::string SqlStringLiteral(std::string_view text);

// Whether a statement can be built for `selection` (a date column is
// chosen).
bool ReportStatementPossible(const ReportSelection& selection);

// The statement; AppError with kChooseDateColumnText when no date column is
// chosen.
std::string ReportStatement(const ReportSelection& selection);

// The value list's statement for the group choice: the categories for
// "Group", the task names for "Category"; empty for "None".
std::string_view GroupListStatement(ReportGroup group);

}  // namespace plenara
