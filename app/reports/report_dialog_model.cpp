/*
 * Turns the dialog's choice into report rows. The selection `s_` is read by the enablement checks
 * and by the statement. `ChooseGroup` refills `values_` from one query. `Run` sends the built
 * statement to another query, turns each record into a `ReportRow` of date texts and strings, and
 * then regroups the rows by title within each date.
 */
#include "app/reports/report_dialog_model.h"

#include <algorithm>
#include <map>

#include "app/reports/report_statement.h"
#include "app/store/queries.h"

namespace plenara {

void GroupRowsByTitle(std::vector<ReportRow>& rows) {
  auto begin = rows.begin();
  while (begin != rows.end()) {
    // Finds the end of the run of rows sharing `begin`'s dispdate; runs are contiguous because the
    // statement ends with "order by dispdate".
    const auto end = std::find_if(
        begin, rows.end(), [&](const ReportRow& r) { return r.dispdate != begin->dispdate; });
    // Each name ranks where it first came.
    std::map<std::string, size_t> first;
    // `emplace` only inserts a title's first occurrence, and `first.size()` is the count before
    // insertion, so ranks are 0, 1, 2… in order of first appearance; for titles B, A, B the ranks
    // are B=0, A=1.
    for (auto it = begin; it != end; ++it) first.emplace(it->title, first.size());
    // Stable sort by rank keeps each title's rows in their query order, so B, A, B becomes B, B,
    // A.
    std::stable_sort(begin, end, [&first](const ReportRow& a, const ReportRow& b) {
      return first.at(a.title) < first.at(b.title);
    });
    begin = end;
  }
}

ReportDialogModel::ReportDialogModel(DataModule& data, const Clock& clock) : data_(data) {
  s_.from_date = s_.to_date = clock.Today();
  s_.group_value = kSelectValueText;
}

void ReportDialogModel::ChooseGroup(ReportGroup group) {
  s_.group = group;
  // Old values and the chosen value are dropped on every group change, so a value picked from the
  // previous list never survives into the next statement.
  values_.clear();
  s_.group_value = kSelectValueText;
  // With no group the value list stays empty and no query runs.
  if (group == ReportGroup::kNone) return;
  Query& list = data_.GetQuery(QueryName::VdbQuery7);
  list.SetSql(GroupListStatement(group));
  list.Open();
  Field& description = list.FieldByName("Description");
  // One entry per record's Description, in the order the query returns them.
  for (list.First(); !list.Eof(); list.Next()) values_.push_back(description.AsString());
}

bool ReportDialogModel::to_date_enabled() const {
  return s_.date_column != ReportDateColumn::kOverdue &&
         s_.date_column != ReportDateColumn::kDueToDo;
}

bool ReportDialogModel::ok_enabled() const {
  return ReportStatementPossible(s_);
}

std::string ReportDialogModel::Statement() const {
  return ReportStatement(s_);
}

std::vector<ReportRow> ReportDialogModel::Run() {
  Query& query = data_.GetQuery(QueryName::VdbQuery6);
  query.SetSql(Statement());
  query.Open();
  const auto date = [&query](std::string_view name) {
    Field& f = query.FieldByName(name);
    // A null date field becomes "", matching the rows' rule of "" for no date.
    return f.IsNull() ? std::string() : ReportDateText(f.AsDateTime());
  };
  const auto text = [&query](std::string_view name) { return query.FieldByName(name).AsString(); };
  std::vector<ReportRow> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    rows.push_back({date("dispdate"), text("Title"), text("SubTitle"), date("Enterdate"),
                    date("CompleteDate"), date("DoDate"), text("Note")});
  }
  query.Close();
  // Regrouping happens after the query is closed and works only on the copied rows.
  GroupRowsByTitle(rows);
  return rows;
}

}  // namespace plenara
