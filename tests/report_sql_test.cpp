// The report dialog's statements through the engine: every combination of
// date column, dates, status, priority and group, with names holding
// quotes, is parsed by VellixSQL, its condition translated, compiled and
// evaluated over a table of tasks, and must take exactly the tasks that
// the export of the report's choice takes (ReportTakes). So the statement
// the dialog writes is one the engine reads, and a name is taken as it is,
// whatever it holds.
#include <gtest/gtest.h>

#include <map>

#include "app/reports/report_statement.h"
#include "app/store/report_selection.h"
#include "app/store/task_record.h"
#include "engine/expr/coder.h"
#include "engine/expr/date_text.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_test_util.h"

namespace {

using plenara::ReportDateColumn;
using plenara::ReportGroup;
using plenara::ReportSelection;
using plenara::ReportStatus;
using plenara::TaskRecord;
using T = vdb::TVdbMemoryTable;

// A calendar date as year, month and day, which Make turns into the store's encoded date with
// EncodeDate.
struct Day {
  int y, m, d;
};

// Builds a task whose subtitle repeats its title, with entered, list and due dates encoded and a
// completion date only when one is given. SortIndex 1 is the value every reported task here
// carries.
TaskRecord Make(const char* title, const char* category, int32_t status, int32_t priority,
                Day entered, Day list, Day due, std::optional<Day> completed) {
  TaskRecord t;
  t.Title = title;
  t.SubTitle = title;
  t.Category = category;
  t.status = status;
  t.Priority = priority;
  t.Enterdate = plenara::EncodeDate(entered.y, entered.m, entered.d);
  t.ListDate = plenara::EncodeDate(list.y, list.m, list.d);
  t.DoDate = plenara::EncodeDate(due.y, due.m, due.d);
  if (completed) t.CompleteDate = plenara::EncodeDate(completed->y, completed->m, completed->d);
  t.SortIndex = 1;
  return t;
}

class ReportSql : public ::testing::Test {
 protected:
  ReportSql() : tasks_(u"ToDoEvents", vdb::sqltest::TaskColumns()), services_(1) {
    catalog_.Put(1, &tasks_);
    services_.SetTables(&catalog_);
    vdb::InstallLanguage(services_);
  }

  // Keeps the record for Expected and appends the matching row to the engine's table in the same
  // order, so table row r (1-based) is record r - 1.
  void Add(const TaskRecord& t) {
    records_.push_back(t);
    std::map<std::u16string, vdb::TVdbVariant> fields;
    // The record holds dates in the store's encoding. The engine's table wants its own day number,
    // so each date is decoded to year, month and day and re-encoded with DayNumberOf.
    const auto day = [](double value) {
      const plenara::YearMonthDay ymd = plenara::DecodeDate(value);
      return T::Num(vdb::DayNumberOf(ymd.year, ymd.month, ymd.day));
    };
    fields[u"Title"] = T::Str(vdb::sqltest::U16(*t.Title));
    fields[u"SubTitle"] = T::Str(vdb::sqltest::U16(*t.SubTitle));
    fields[u"Category"] = T::Str(vdb::sqltest::U16(*t.Category));
    fields[u"status"] = T::Num(*t.status);
    fields[u"Priority"] = T::Num(*t.Priority);
    fields[u"Enterdate"] = day(*t.Enterdate);
    fields[u"ListDate"] = day(*t.ListDate);
    fields[u"DoDate"] = day(*t.DoDate);
    // A task with no completion or sort index leaves that field out of the map, so its column
    // becomes Null below.
    if (t.CompleteDate) fields[u"CompleteDate"] = day(*t.CompleteDate);
    if (t.SortIndex) fields[u"SortIndex"] = T::Num(*t.SortIndex);
    std::vector<vdb::TVdbVariant> row;
    // Columns are filled in the table's own order, 1-based, and a column the record does not set
    // becomes Null.
    for (int f = 1; f <= tasks_.ColumnCount(); ++f) {
      const auto it = fields.find(tasks_.Column(f)->name);
      row.push_back(it != fields.end() ? it->second : T::Null());
    }
    tasks_.Add(std::move(row));
  }

  // The tasks (0-based) the statement's condition takes, through the
  // engine.
  std::vector<size_t> Taken(const std::string& statement) {
    auto select = vdb::sqltest::ParseOne<vdb::TVdbSqlSelectCommand>(
        &schema_, vdb::sqltest::U16(statement), 0, &sink_);
    // A parse failure returns a list holding only the largest size_t, which no Expected list can
    // equal, so the comparison fails with the statement in its trace.
    if (!select) return {~size_t{0}};
    // The dialog's statement has 13 items, and the ninth (index 8) is aliased dispdate.
    EXPECT_EQ(select->items.size(), 13u);
    EXPECT_EQ(select->aliases[8], u"dispdate");
    std::u16string where;
    // TranslateWhere writes the WHERE condition as expression text; the coder then compiles that
    // text into translation.code, which the solver runs per row.
    EXPECT_EQ(select->TranslateWhere(where), 0) << statement << ": " << sink_.last_argument;
    vdb::TVdbTranslation translation;
    EXPECT_EQ(vdb::CoderOf(services_).Translate(0, 1, where, translation), 0)
        << vdb::sqltest::U8(where) << ": " << services_.LastMessage();
    std::vector<size_t> taken;
    // GoRecord makes each row current before the compiled condition is evaluated on it; indexes
    // are kept 0-based to match Expected.
    for (int r = 1; r <= tasks_.RecordCount(); ++r) {
      tasks_.GoRecord(r);
      if (vdb::SolverOf(services_).EvaluateCondition(translation.code, vdb::kModeTest)) {
        taken.push_back(static_cast<size_t>(r - 1));
      }
    }
    return taken;
  }

  // The reference answer: indexes of the records ReportTakes accepts, in insertion order, which is
  // also the order in which Taken walks the rows.
  std::vector<size_t> Expected(const ReportSelection& s) {
    std::vector<size_t> taken;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (plenara::ReportTakes(s, records_[i])) taken.push_back(i);
    }
    return taken;
  }

  vdb::sqltest::FakeSchema schema_;
  vdb::sqltest::LastErrorSink sink_;
  T tasks_;
  vdb::TVdbMemoryCatalog catalog_;
  vdb::TVdbServices services_;
  std::vector<TaskRecord> records_;
};

TEST_F(ReportSql, EveryChoiceTakesWhatTheExportTakes) {
  // An apostrophe, double quotes, and a text of quotes and SQL words; each is used both as a title
  // and as a category, so every group kind meets them.
  const char* bobs = "Bob's";
  const char* quoted = "Say \"hi\"";
  const char* tricky = "'; x' or '1'='1";
  // Dates lie around the selection's range of 1 to 30 June 2004: before it, on both edges, inside
  // and after it, with completions on the edges and after.
  Add(Make("Shop", "Home", 0, 3, {2004, 5, 20}, {2004, 6, 10}, {2004, 6, 12}, std::nullopt));
  Add(Make("Shop", bobs, 1, 3, {2004, 6, 1}, {2004, 6, 14}, {2004, 6, 15}, std::nullopt));
  Add(Make(bobs, "Work", 2, 1, {2004, 6, 2}, {2004, 6, 1}, {2004, 6, 3}, {{2004, 6, 30}}));
  Add(Make("Tax", quoted, 2, 3, {2004, 4, 1}, {2004, 5, 31}, {2004, 6, 1}, {{2004, 6, 1}}));
  Add(Make(quoted, "Home", 0, 5, {2004, 6, 30}, {2004, 7, 1}, {2004, 7, 2}, std::nullopt));
  Add(Make("Gym", tricky, 0, 3, {2004, 6, 15}, {2004, 6, 15}, {2004, 6, 15}, std::nullopt));
  Add(Make(tricky, "Home", 1, 2, {2004, 7, 1}, {2004, 5, 1}, {2004, 5, 1}, std::nullopt));
  Add(Make("Old", "Home", 2, 3, {2003, 1, 1}, {2003, 1, 1}, {2003, 1, 1}, {{2004, 7, 1}}));
  // Discarded: no choice reports it.
  TaskRecord gone = Make("Shop", "Home", 0, 3, {2004, 6, 1}, {2004, 6, 1}, {2004, 6, 1}, {});
  // Only SortIndex differs from the first task, so a choice that takes the first task but not this
  // one shows that SortIndex alone decides it.
  gone.SortIndex = 0;
  Add(gone);

  // kNone carries an empty value. 'Shop' as a category names no task's category, though two tasks
  // have it as their title.
  std::vector<std::pair<ReportGroup, std::string>> groups = {
      {ReportGroup::kNone, ""},        {ReportGroup::kGroup, bobs},
      {ReportGroup::kGroup, quoted},   {ReportGroup::kGroup, tricky},
      {ReportGroup::kCategory, bobs},  {ReportGroup::kCategory, "Shop"},
      {ReportGroup::kCategory, quoted}};
  // Date columns 1 to 6 and statuses 0 to 3 are cast to the enums by number, giving 6 × 4 × 2 × 2
  // × 7 = 672 selections in all.
  for (int column = 1; column <= 6; ++column) {
    for (int status = 0; status < 4; ++status) {
      for (const bool use_dates : {true, false}) {
        for (const int priority : {0, 3}) {
          for (const auto& [group, value] : groups) {
            ReportSelection s;
            s.date_column = static_cast<ReportDateColumn>(column);
            s.status = static_cast<ReportStatus>(status);
            s.use_dates = use_dates;
            s.priority = priority;
            s.group = group;
            s.group_value = value;
            // Every selection gets the same range, including those with use_dates false.
            s.from_date = plenara::EncodeDate(2004, 6, 1);
            s.to_date = plenara::EncodeDate(2004, 6, 30);
            const std::string sql = plenara::ReportStatement(s);
            // The statement is put into any failure message from Taken or from the comparison.
            SCOPED_TRACE(sql);
            EXPECT_EQ(Taken(sql), Expected(s));
          }
        }
      }
    }
  }
}

}  // namespace
