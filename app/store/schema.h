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

#include "data/types.h"

namespace plenara {

// The field types of the database components.
using TVdbDataType = vdb::data::TVdbDataType;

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

using enum vdb::data::TVdbDataType;

inline constexpr std::array<FieldDef, kTaskFieldCount> kTaskFields = {{
    {"Title", dtWideString, 50, ""},
    {"SubTitle", dtWideString, 50, ""},
    {"Ref", dtInteger, 0, ""},
    {"Subref", dtInteger, 0, ""},
    {"issub", dtBoolean, 0, ""},
    {"hassubs", dtBoolean, 0, ""},
    {"Note", dtWideMemo, 0, ""},
    {"Enterdate", dtDate, 0, ""},
    {"StartDate", dtDate, 0, ""},
    {"CompleteDate", dtDate, 0, ""},
    {"UntilDate", dtDate, 0, ""},
    {"NextDate", dtDate, 0, ""},
    {"Occur", dtInteger, 0, ""},
    {"Period", dtWideString, 20, ""},
    {"ListDate", dtDate, 0, ""},
    {"DoDate", dtDate, 0, ""},
    {"RecordId", dtAutoInc, 0, "$Title:50"},
    {"Weekstring", dtSmallInt, 0, ""},
    {"Monthdates", dtWideString, 20, ""},
    {"monthdays", dtInteger, 0, ""},
    {"Weekends", dtSmallInt, 0, ""},
    {"Priority", dtInteger, 0, ""},
    {"typedo", dtInteger, 0, ""},
    {"status", dtInteger, 0, ""},
    {"Showindaily", dtBoolean, 0, ""},
    {"showindailyoption", dtInteger, 0, ""},
    {"daysbefore", dtInteger, 0, ""},
    {"Category", dtWideString, 20, ""},
    {"delstatus", dtBoolean, 0, ""},
    {"Shedbase", dtInteger, 0, ""},
    {"Reminderdate", dtDateTime, 0, ""},
    {"SortIndex", dtInteger, 0, ""},
    {"Hyperlink", dtWideString, 200, ""},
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

// The sync's own tables, made in a database the first time it syncs (or
// imports or exports iCalendar): one record per task that has an iCalendar
// identity, and the account. Their texts are blobs of UTF-8 bytes, which
// hold any character and any length (a server's addresses and tags have no
// upper bound).
inline constexpr std::array<FieldDef, 12> kSyncItemFields = {{
    // The task's RecordId; 0 for an item that is no task here.
    {"TaskId", dtInteger, 0, ""},
    // What the record stands for (SyncItemState, app/exchange/sync_items.h).
    {"State", dtInteger, 0, ""},
    {"Uid", dtBlob, 0, ""},
    // The item's address on the server and its tag there; empty when the
    // task was never sent.
    {"Href", dtBlob, 0, ""},
    {"ETag", dtBlob, 0, ""},
    // The UID of the series a completed occurrence belongs to.
    {"Series", dtBlob, 0, ""},
    // The item as the other side last had it: a calendar holding it.
    {"Ics", dtBlob, 0, ""},
    // The task's fields as they were when last in step with the item.
    {"Base", dtBlob, 0, ""},
    // When State last changed (local time).
    {"Changed", dtDateTime, 0, ""},
    // The task as last looked at (a hash of its fields) and when it first
    // looked so: the time of a change made here.
    {"Seen", dtInteger, 0, ""},
    {"SeenAt", dtDateTime, 0, ""},
    {"RecordId", dtAutoInc, 0, "$1"},
}};

inline constexpr std::array<IndexDef, 1> kSyncItemIndexes = {{
    {"SyncItems.inr", "RecordId"},
}};

inline constexpr std::array<FieldDef, 14> kSyncAccountFields = {{
    // The address the user gave, the user name and the collection synced.
    {"Url", dtBlob, 0, ""},
    {"UserName", dtBlob, 0, ""},
    {"Collection", dtBlob, 0, ""},
    {"CollectionName", dtBlob, 0, ""},
    // The collection's state at the last sync (RFC 6578 sync-token, ctag).
    {"SyncToken", dtBlob, 0, ""},
    {"CTag", dtBlob, 0, ""},
    // The SHA-256 fingerprint (hex) of a certificate the user accepted.
    {"Certificate", dtBlob, 0, ""},
    // The file the password is read from at each sync, when there is no
    // secret store; empty otherwise. Never the password itself.
    {"PasswordFile", dtBlob, 0, ""},
    // Minutes between syncs.
    {"Minutes", dtInteger, 0, ""},
    // The backup before the account's first sync was made.
    {"BackedUp", dtBoolean, 0, ""},
    {"LastSync", dtDateTime, 0, ""},
    // What the last sync did, one line per change.
    {"LastReport", dtBlob, 0, ""},
    // The account's identity in the secret store.
    {"SecretKey", dtBlob, 0, ""},
    // Its indication names a field that is no blob.
    {"RecordId", dtAutoInc, 0, "$Minutes"},
}};

inline constexpr std::array<IndexDef, 1> kSyncAccountIndexes = {{
    {"SyncAccount.inr", "RecordId"},
}};

inline constexpr TableDef kSyncItemsTable = {"SyncItems", 3, kSyncItemFields, kSyncItemIndexes, ""};
inline constexpr TableDef kSyncAccountTable = {"SyncAccount", 3, kSyncAccountFields,
                                               kSyncAccountIndexes, ""};

// The name of field `position` (1-based) of ToDoEvents.
constexpr std::string_view TaskFieldName(TaskField position) {
  return kTaskFields[static_cast<size_t>(position) - 1].name;
}

}  // namespace plenara
