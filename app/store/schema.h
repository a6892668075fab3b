// The database's two tables, field by field, with their indexes.
//
// The field order of ToDoEvents is binding: the views read the rows of
// "select *" queries by column position, so position k of kTaskFields is
// column k of such a result (counting from 1).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace plenara {

// The field types of the database components, with their ordinal values.
enum class TVdbDataType : int32_t {
  dtUnknown = 0,
  dtString = 1,
  dtInteger = 2,
  dtSmallInt = 3,
  dtFloat = 4,
  dtByte = 5,
  dtBoolean = 6,
  dtDate = 7,
  dtMemo = 8,
  dtEnum = 9,
  dtAutoInc = 10,
  dtLink = 11,
  dtBlob = 12,
  dtTime = 13,
  dtRelation = 14,
  dtDateTime = 15,
  dtWideString = 16,
  dtWideMemo = 17,
  dtLargeInt = 18,
  dtGuid = 19,
};

struct FieldDef {
  std::string_view name;
  TVdbDataType type;
  // Characters, for strings; 0 for every other type.
  int32_t size;
  // The auto-increment specification handed to the engine as stored (the
  // settings table's is the one every new auto-increment definition gets);
  // empty for every other field.
  std::string_view specification;
};

struct IndexDef {
  // The index file's name inside the database.
  std::string_view file;
  // The field the index is on.
  std::string_view field;
};

struct TableDef {
  // The table's name as the data module opens it ("Settings" has no
  // extension; the components append ".dat").
  std::string_view name;
  int32_t level;
  std::span<const FieldDef> fields;
  std::span<const IndexDef> indexes;
  // The condition the task table is always seen through; empty for none.
  std::string_view standing_filter;
};

inline constexpr std::string_view kDatabaseFileName = "ToDo.vdbd";

// Positions (1-based) of the fields of ToDoEvents.
enum TaskField : int {
  kTitle = 1,
  kSubTitle,
  kRef,
  kSubref,
  kIssub,
  kHassubs,
  kNote,
  kEnterdate,
  kStartDate,
  kCompleteDate,
  kUntilDate,
  kNextDate,
  kOccur,
  kPeriod,
  kListDate,
  kDoDate,
  kRecordId,
  kWeekstring,
  kMonthdates,
  kMonthdays,
  kWeekends,
  kPriority,
  kTypedo,
  kStatus,
  kShowindaily,
  kShowindailyoption,
  kDaysbefore,
  kCategory,
  kDelstatus,
  kShedbase,
  kReminderdate,
  kSortIndex,
  kHyperlink,
  kHyperLinked,
};
inline constexpr int kTaskFieldCount = 34;

using enum TVdbDataType;

inline constexpr std::array<FieldDef, kTaskFieldCount> kTaskFields = {{
    {"Title", dtString, 50, ""},
    {"SubTitle", dtString, 50, ""},
    {"Ref", dtInteger, 0, ""},
    {"Subref", dtInteger, 0, ""},
    {"issub", dtBoolean, 0, ""},
    {"hassubs", dtBoolean, 0, ""},
    {"Note", dtMemo, 0, ""},
    {"Enterdate", dtDate, 0, ""},
    {"StartDate", dtDate, 0, ""},
    {"CompleteDate", dtDate, 0, ""},
    {"UntilDate", dtDate, 0, ""},
    {"NextDate", dtDate, 0, ""},
    {"Occur", dtInteger, 0, ""},
    {"Period", dtString, 20, ""},
    {"ListDate", dtDate, 0, ""},
    {"DoDate", dtDate, 0, ""},
    {"RecordId", dtAutoInc, 0, "$Title:50"},
    {"Weekstring", dtSmallInt, 0, ""},
    {"Monthdates", dtString, 20, ""},
    {"monthdays", dtInteger, 0, ""},
    {"Weekends", dtSmallInt, 0, ""},
    {"Priority", dtInteger, 0, ""},
    {"typedo", dtInteger, 0, ""},
    {"status", dtInteger, 0, ""},
    {"Showindaily", dtBoolean, 0, ""},
    {"showindailyoption", dtInteger, 0, ""},
    {"daysbefore", dtInteger, 0, ""},
    {"Category", dtString, 20, ""},
    {"delstatus", dtBoolean, 0, ""},
    {"Shedbase", dtInteger, 0, ""},
    {"Reminderdate", dtDateTime, 0, ""},
    {"SortIndex", dtInteger, 0, ""},
    {"Hyperlink", dtString, 200, ""},
    {"HyperLinked", dtBoolean, 0, ""},
}};

inline constexpr std::array<IndexDef, 2> kTaskIndexes = {{
    {"ToDoEvents.inr", "RecordId"},
    {"ToDoEvents.id", "Title"},
}};

inline constexpr std::array<FieldDef, 5> kSettingsFields = {{
    {"ShowHints", dtBoolean, 0, ""},
    {"ShowTips", dtBoolean, 0, ""},
    {"RecordId", dtAutoInc, 0, "$1"},
    {"ExpandTree", dtBoolean, 0, ""},
    {"ShownNodes", dtBoolean, 0, ""},
}};

inline constexpr std::array<IndexDef, 1> kSettingsIndexes = {{
    {"Settings.inr", "RecordId"},
}};

inline constexpr TableDef kTaskTable = {"ToDoEvents.dat", 3, kTaskFields, kTaskIndexes,
                                        "SortIndex = 1"};
inline constexpr TableDef kSettingsTable = {"Settings", 3, kSettingsFields, kSettingsIndexes, ""};

// The name of field `position` (1-based) of ToDoEvents.
constexpr std::string_view TaskFieldName(TaskField position) {
  return kTaskFields[static_cast<size_t>(position) - 1].name;
}

}  // namespace plenara
