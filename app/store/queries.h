// The data module's five fixed queries and the SQL they hold when the
// program starts. Multi-line texts are joined with a line break.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "app/store/schema.h"

namespace plenara {

enum class QueryName {
  // Names of open tasks, offered by the editor's name box.
  VdbQuery1,
  // The view query; the day view and the category view replace its SQL.
  VdbQuery2,
  // Open reminders, scanned by the reminder timer.
  VdbQuery3,
  // The report query, built by the report dialog.
  VdbQuery6,
  // The value list of the report dialog's group choice.
  VdbQuery7,
};
inline constexpr int kQueryCount = 5;

struct QueryDef {
  QueryName name;
  std::string_view object_name;
  // The SQL the query holds when the program starts.
  std::string_view initial_sql;
  // Whether the query asks for an editable result.
  bool request_live;
  // The fields the program reads from its rows.
  std::span<const FieldDef> fields;
};

inline constexpr std::array<FieldDef, 1> kNameListFields = {{{"Title", dtWideString, 50, ""}}};
inline constexpr std::array<FieldDef, 5> kReminderFields = {{
    {"Title", dtWideString, 50, ""},
    {"Note", dtWideMemo, 0, ""},
    {"status", dtInteger, 0, ""},
    {"Reminderdate", dtDateTime, 0, ""},
    {"RecordId", dtAutoInc, 0, ""},
}};
inline constexpr std::array<FieldDef, 13> kReportFields = {{
    {"Title", dtWideString, 50, ""},
    {"SubTitle", dtWideString, 50, ""},
    {"Subref", dtInteger, 0, ""},
    {"Note", dtWideMemo, 0, ""},
    {"Enterdate", dtDate, 0, ""},
    {"StartDate", dtDate, 0, ""},
    {"CompleteDate", dtDate, 0, ""},
    {"NextDate", dtDate, 0, ""},
    {"dispdate", dtDate, 0, ""},
    {"DoDate", dtDate, 0, ""},
    {"Priority", dtInteger, 0, ""},
    {"status", dtInteger, 0, ""},
    {"Category", dtWideString, 20, ""},
}};
inline constexpr std::array<FieldDef, 1> kGroupListFields = {
    {{"Description", dtWideString, 20, ""}}};

inline constexpr std::array<QueryDef, kQueryCount> kQueries = {{
    {QueryName::VdbQuery1, "VdbQuery1",
     "select distinct Title from ToDoEvents where typedo <> 2 and status < 2 group by Title", true,
     kNameListFields},
    {QueryName::VdbQuery2, "VdbQuery2", "select * \nfrom ToDoEvents \n\n", false, kTaskFields},
    {QueryName::VdbQuery3, "VdbQuery3",
     "select Title, Note, status, Reminderdate, RecordId \nfrom ToDoEvents \nwhere status <> "
     "2\nand typedo = 2",
     true, kReminderFields},
    // Replaced before every use; it has no text of its own.
    {QueryName::VdbQuery6, "VdbQuery6", "", true, kReportFields},
    {QueryName::VdbQuery7, "VdbQuery7",
     "select Category as Description\nfrom ToDoEvents\ngroup by Description", true,
     kGroupListFields},
}};

// The filter of the view query that the day view's "Hide completed" box
// switches on.
inline constexpr std::string_view kViewQueryFilter = "status < 2";

constexpr const QueryDef& Definition(QueryName name) {
  return kQueries[static_cast<size_t>(name)];
}

}  // namespace plenara
