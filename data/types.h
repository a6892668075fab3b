// The enumerations the database components and their dataset framework
// share: the components' field types and modes, the framework's field
// types, dataset states, filter and locate options, and the kinds of data
// change a listener hears of.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::data {

// A point in time as the program keeps it: days since 30 December 1899,
// the fraction being the time of day (local time).
using TDateTime = double;

// The field types of the database components (ordinal values fixed).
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

enum class TVdbFilterType : int32_t { tftCondition = 0, tftKeywords = 1 };
enum class TVdbFlushMode : int32_t { tfmDefault = 0, tfmSecure = 1, tfmFast = 2 };
enum class TVdbDatabaseType : int32_t { dbtDirectory = 0, dbtSingleFile = 1 };

// The field types of the dataset framework.
enum class TFieldType : int32_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftWideString,
  ftLargeint,
  ftGuid,
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a data-change listener hears.
enum class TDataEvent {
  // A field of the current record was set (the field is given).
  deFieldChange,
  // The current record's values changed as a whole (edit begun, cancelled).
  deRecordChange,
  // The rows may all be different: opened, closed, filtered, posted,
  // deleted, refreshed.
  deDataSetChange,
  // Another record became current.
  deDataSetScroll,
  // The state changed (browse, edit, insert, inactive).
  deUpdateState,
  // The dataset is being destroyed: a listener forgets it.
  deDestroying,
};

// Filter options.
enum TFilterOption : uint32_t {
  foCaseInsensitive = 1,
  foNoPartialCompare = 2,
};
using TFilterOptions = uint32_t;

// Locate options.
enum TLocateOption : uint32_t {
  loCaseInsensitive = 1,
  loPartialKey = 2,
};
using TLocateOptions = uint32_t;

// Where a record buffer stands.
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF };

// A bookmark: the record number of the record (4 bytes).
using TBookmark = int32_t;

}  // namespace vdb::data
