/*
 * Builds the day view's query text. The view date is written unquoted as day.month.year, then
 * joined into a two-branch where clause: open tasks listed by that date, and tasks completed on
 * it.
 */
#include "app/views/view_sql.h"

namespace plenara {

std::string ViewDateText(TDateTime date) {
  const YearMonthDay ymd = DecodeDate(date);
  return std::to_string(ymd.day) + "." + std::to_string(ymd.month) + "." + std::to_string(ymd.year);
}

std::string DayViewSql(TDateTime date) {
  const std::string d = ViewDateText(date);
  std::string sql = "select * from ToDoEvents where (ListDate <= ";
  sql += d;
  sql += "  and  status <> 2 and SortIndex = 1 and showindailyoption = 1) or (CompleteDate = ";
  sql += d;
  sql += " and status = 2 and SortIndex = 1 and showindailyoption = 1) order by Title, RecordId";
  return sql;
}

}  // namespace plenara
