/*
 * Builds the report's SQL text from a `ReportSelection` in a fixed order. The column list ends
 * with the chosen date column as dispdate, followed by the status filter, an optional priority,
 * the date filter and the group filter, and the text closes with "order by dispdate".
 * `ReportStatementPossible` decides whether a statement can be built at all. The same date text
 * format is used for the printed rows.
 */
#include "app/reports/report_statement.h"

#include <cstdio>

#include "app/store/errors.h"

namespace plenara {

std::string ReportDateText(TDateTime value) {
  const YearMonthDay ymd = DecodeDate(value);
  char text[16];
  // Day, month and year as "dd.mm.yyyy", so 1 June 2004 becomes "01.06.2004".
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", ymd.day, ymd.month, ymd.year);
  return text;
}

std::string SqlStringLiteral(std::string_view text) {
  std::string literal = "'";
  for (const char c : text) {
    // Each single quote is doubled, so O'Neil becomes 'O''Neil'.
    if (c == '\'') literal += '\'';
    literal += c;
  }
  literal += '\'';
  return literal;
}

bool ReportStatementPossible(const ReportSelection& selection) {
  return selection.date_column != ReportDateColumn::kNone;
}

namespace {

std::string_view ColumnPiece(ReportDateColumn column) {
  switch (column) {
    case ReportDateColumn::kNone:
      return "";
    case ReportDateColumn::kEntered:
      return "Enterdate as dispdate, DoDate, Priority, status, Category from ToDoEvents ";
    case ReportDateColumn::kDueDate:
      return "DoDate as dispdate, DoDate, Priority, status, Category from ToDoEvents ";
    case ReportDateColumn::kCompleted:
      return "CompleteDate as dispdate, DoDate, Priority, status, Category from ToDoEvents ";
    case ReportDateColumn::kListDate:
    // "Overdue" and "Due to do" show ListDate just as "List date" does; they differ only in their
    // date filter.
    case ReportDateColumn::kOverdue:
    case ReportDateColumn::kDueToDo:
      return "ListDate as dispdate, DoDate, Priority, status, Category from ToDoEvents ";
  }
  return "";
}

std::string_view StatusPiece(ReportStatus status) {
  switch (status) {
    // Discarded tasks are never reported.
    case ReportStatus::kCompleted:
      return " where status = 2 and SortIndex = 1 ";
    case ReportStatus::kStarted:
      return " where status = 1 and SortIndex = 1 ";
    case ReportStatus::kNotStarted:
      return " where status = 0 and SortIndex = 1 ";
    case ReportStatus::kActive:
      // "Active" means every status except completed.
      return " where status <> 2 and SortIndex = 1 ";
  }
  return "";
}

std::string DatePiece(const ReportSelection& s) {
  // With dates off, no date filter is added for any column.
  if (!s.use_dates) return "";
  const std::string from = ReportDateText(s.from_date);
  const std::string to = ReportDateText(s.to_date);
  switch (s.date_column) {
    case ReportDateColumn::kNone:
      return "";
    case ReportDateColumn::kEntered:
      return " and Enterdate between " + from + " and " + to;
    case ReportDateColumn::kDueDate:
      return " and DoDate between " + from + " and " + to;
    case ReportDateColumn::kCompleted:
      return " and CompleteDate between " + from + " and " + to;
    case ReportDateColumn::kListDate:
      return " and ListDate between '" + from + "' and '" + to + "'";
    case ReportDateColumn::kOverdue:
      // Only the from date counts here: "Overdue" is strictly before it, while "Due to do" (below)
      // also includes that day.
      return " and ListDate < '" + from + "'";
    case ReportDateColumn::kDueToDo:
      return " and ListDate <= '" + from + "'";
  }
  return "";
}

std::string GroupPiece(const ReportSelection& s) {
  switch (s.group) {
    case ReportGroup::kNone:
      return "";
    case ReportGroup::kGroup:
      return " and Category = " + SqlStringLiteral(s.group_value);
    // `kCategory` filters on Title, the task name.
    case ReportGroup::kCategory:
      return " and Title = " + SqlStringLiteral(s.group_value);
  }
  return "";
}

}  // namespace

std::string ReportStatement(const ReportSelection& s) {
  // Without a date column the statement cannot be built, and the thrown error carries the dialog's
  // hint text.
  if (!ReportStatementPossible(s)) throw AppError(kChooseDateColumnText);
  std::string sql =
      "select Title, SubTitle, Subref, Note, Enterdate , StartDate, CompleteDate, "
      "NextDate, ";
  sql += ColumnPiece(s.date_column);
  sql += StatusPiece(s.status);
  // A priority of 0 adds no priority filter.
  if (s.priority > 0) sql += " and Priority = " + std::to_string(s.priority);
  sql += DatePiece(s);
  sql += GroupPiece(s);
  sql += " order by dispdate";
  return sql;
}

std::string_view GroupListStatement(ReportGroup group) {
  switch (group) {
    case ReportGroup::kNone:
      return "";
    case ReportGroup::kGroup:
      // Grouping by Description gives one row per distinct value.
      return "select Category as Description from ToDoEvents where SortIndex = 1 group by "
             "Description";
    case ReportGroup::kCategory:
      return "select Title as Description from ToDoEvents where SortIndex = 1 group by "
             "Description";
  }
  return "";
}

}  // namespace plenara
