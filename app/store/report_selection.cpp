/*
 * Decides in memory whether a task record belongs in a report, applying the selection's tests in
 * turn: a known status, SortIndex 1, the status choice, the priority, an optional date test and
 * the group value. Date tests compare whole days only, so the time of day of a stored date or of
 * the range bounds never matters, and a missing date is never taken.
 */
#include "app/store/report_selection.h"

#include <optional>

namespace plenara {

namespace {

bool DayBetween(const std::optional<TDateTime>& day, TDateTime from, TDateTime to) {
  if (!day) return false;
  const TDateTime d = DateOf(*day);
  return d >= DateOf(from) && d <= DateOf(to);
}

bool DatesTake(const ReportSelection& s, const TaskRecord& t) {
  switch (s.date_column) {
    case ReportDateColumn::kNone:
      return true;
    case ReportDateColumn::kEntered:
      return DayBetween(t.Enterdate, s.from_date, s.to_date);
    case ReportDateColumn::kDueDate:
      return DayBetween(t.DoDate, s.from_date, s.to_date);
    case ReportDateColumn::kCompleted:
      return DayBetween(t.CompleteDate, s.from_date, s.to_date);
    case ReportDateColumn::kListDate:
      return DayBetween(t.ListDate, s.from_date, s.to_date);
    case ReportDateColumn::kOverdue:
      // Overdue takes list dates before the from day, due-to-do also takes that day itself; both
      // ignore to_date.
      return t.ListDate && DateOf(*t.ListDate) < DateOf(s.from_date);
    case ReportDateColumn::kDueToDo:
      return t.ListDate && DateOf(*t.ListDate) <= DateOf(s.from_date);
  }
  return false;
}

}  // namespace

bool ReportTakes(const ReportSelection& s, const TaskRecord& t) {
  // A null status compares as nothing in the statement, so it is taken by
  // no status choice.
  if (!t.status) return false;
  // Only records with SortIndex 1 are reported, the same condition as the task table's standing
  // filter.
  if (t.SortIndex != 1) return false;
  const int32_t status = *t.status;
  switch (s.status) {
    case ReportStatus::kCompleted:
      if (status != 2) return false;
      break;
    case ReportStatus::kStarted:
      if (status != 1) return false;
      break;
    case ReportStatus::kNotStarted:
      if (status != 0) return false;
      break;
    case ReportStatus::kActive:
      if (status == 2) return false;
      break;
  }
  // A priority of 0 or below takes every priority.
  if (s.priority > 0 && t.Priority != s.priority) return false;
  if (s.use_dates && !DatesTake(s, t)) return false;
  switch (s.group) {
    case ReportGroup::kNone:
      break;
    case ReportGroup::kGroup:
      if (t.Category != s.group_value) return false;
      break;
    case ReportGroup::kCategory:
      // kCategory matches the group value against Title, kGroup against Category.
      if (t.Title != s.group_value) return false;
      break;
  }
  return true;
}

}  // namespace plenara
