// Shared pieces of the SQL tests: a schema of the application's two tables
// and a small category table, a sink that keeps the last error, and parsing
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/table_source.h"
#include "engine/sql/sql_parser.h"
#include "engine/util/wide_string.h"

namespace vdb::sqltest {

// Builds one column description. Width stays 0 for types given none, and the enumeration list is
// filled only for enum columns, moved in from the by-value parameter.
inline TVdbColumnDesc Col(const char16_t* name, int16_t type, int32_t size = 0,
                          std::vector<std::u16string> values = {}) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = size;
  d.enum_values = std::move(values);
  return d;
}

// ToDoEvents in its field order, Settings, and Categories (with an
// enumeration, a time and a float column the application's tables lack).
inline std::vector<TVdbColumnDesc> TaskColumns() {
  return {Col(u"Title", ctString, 50),
          Col(u"SubTitle", ctString, 50),
          Col(u"Ref", ctInteger),
          Col(u"Subref", ctInteger),
          Col(u"issub", ctBoolean),
          Col(u"hassubs", ctBoolean),
          Col(u"Note", ctMemo),
          Col(u"Enterdate", ctDate),
          Col(u"StartDate", ctDate),
          Col(u"CompleteDate", ctDate),
          Col(u"UntilDate", ctDate),
          Col(u"NextDate", ctDate),
          Col(u"Occur", ctInteger),
          Col(u"Period", ctString, 20),
          Col(u"ListDate", ctDate),
          Col(u"DoDate", ctDate),
          Col(u"RecordId", ctAutoInc),
          Col(u"Weekstring", ctSmallInt),
          Col(u"Monthdates", ctString, 20),
          Col(u"monthdays", ctInteger),
          Col(u"Weekends", ctSmallInt),
          Col(u"Priority", ctInteger),
          Col(u"typedo", ctInteger),
          Col(u"status", ctInteger),
          Col(u"Showindaily", ctBoolean),
          Col(u"showindailyoption", ctInteger),
          Col(u"daysbefore", ctInteger),
          Col(u"Category", ctString, 20),
          Col(u"delstatus", ctBoolean),
          Col(u"Shedbase", ctInteger),
          Col(u"Reminderdate", ctDateTime),
          Col(u"SortIndex", ctInteger),
          Col(u"Hyperlink", ctString, 200),
          Col(u"HyperLinked", ctBoolean)};
}

// RecordId, the AutoInc column, sits third, so an INSERT without a column list must skip it when
// matching values to columns.
inline std::vector<TVdbColumnDesc> SettingsColumns() {
  return {Col(u"ShowHints", ctBoolean), Col(u"ShowTips", ctBoolean), Col(u"RecordId", ctAutoInc),
          Col(u"ExpandTree", ctBoolean), Col(u"ShownNodes", ctBoolean)};
}

inline std::vector<TVdbColumnDesc> CategoryColumns() {
  // Holds one column of each type the task tables lack, so constant conversion can be checked per
  // type; the tests expect 'Work', the second enumeration value, to translate to 2.
  return {Col(u"Name", ctString, 20), Col(u"Kind", ctEnum, 0, {u"Home", u"Work", u"Other"}),
          Col(u"Opens", ctTime),      Col(u"Budget", ctFloat),
          Col(u"Big", ctLargeInt),    Col(u"Wide", ctWideString, 20),
          Col(u"Id", ctGuid),         Col(u"Data", ctBlob),
          Col(u"Small", ctSmallInt),  Col(u"Rank", ctByte),
          Col(u"Rel", ctRelation),    Col(u"Stamp", ctDateTime)};
}

// Tables are kept in insertion order and the first name match wins; lookups lets a test see how
// often the parser asked for columns.
class FakeSchema : public TVdbSqlSchema {
 public:
  FakeSchema() {
    Add(u"ToDoEvents", TaskColumns());
    Add(u"Settings", SettingsColumns());
    Add(u"Categories", CategoryColumns());
  }
  void Add(std::u16string name, std::vector<TVdbColumnDesc> columns) {
    tables_.emplace_back(std::move(name), std::move(columns));
  }
  // The requested name passes through WithoutDatExtension before SameName compares it with each
  // stored name; an unknown table yields nullptr rather than an error.
  const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) override {
    // Counted before the search, so failed lookups count too.
    ++lookups;
    for (auto& [name, columns] : tables_)
      if (SameName(name, WithoutDatExtension(table))) return &columns;
    return nullptr;
  }
  int lookups = 0;

 private:
  std::vector<std::pair<std::u16string, std::vector<TVdbColumnDesc>>> tables_;
};

// Only the latest report is kept; each call overwrites both fields, so tests reset last_code
// before the call they check.
class LastErrorSink : public TVdbErrorSink {
 public:
  void ReportError(int16_t code, const std::string& argument) override {
    last_code = code;
    last_argument = argument;
  }
  // 0 stands for nothing reported since the last reset.
  int16_t last_code = 0;
  std::string last_argument;
};

// Turns UTF-16 texts into the narrow strings gtest prints in failure messages.
inline std::string U8(std::u16string_view s) {
  return Utf16ToUtf8(s);
}
inline std::u16string U16(std::string_view s) {
  return Utf8ToUtf16(s);
}

// Parses a text that must hold exactly one statement.
template <typename T = TVdbSqlCommand>
std::unique_ptr<T> ParseOne(TVdbSqlSchema* schema, const std::u16string& text, uint8_t dialect = 0,
                            TVdbErrorSink* errors = nullptr) {
  // Owns every parsed statement; extra ones are freed with the vector when ParseOne returns.
  std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
  std::unique_ptr<ESqlParser> error =
      ParseStatements(schema, errors, text, dialect, false, commands);
  EXPECT_EQ(error, nullptr) << U8(text) << "\n" << (error ? error->message() : "");
  EXPECT_EQ(commands.size(), 1u) << U8(text);
  // Both failures were already recorded above; returning nullptr lets callers ASSERT instead of
  // dereferencing.
  if (error || commands.size() != 1) return nullptr;
  // Checks the requested command type: a SELECT asked for as TVdbSqlInsertCommand gives nullptr
  // and a failure.
  T* typed = dynamic_cast<T*>(commands[0].get());
  EXPECT_NE(typed, nullptr) << U8(text);
  if (typed == nullptr) return nullptr;
  // Ownership moves from the vector's pointer to the returned one; without release the object
  // would be deleted twice.
  commands[0].release();
  return std::unique_ptr<T>(typed);
}

// The parse error of a text (nullptr when it parses).
inline std::unique_ptr<ESqlParser> ParseError(const std::u16string& text, uint8_t dialect = 0) {
  std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
  // Passes neither a schema nor a sink, and the parsed commands are dropped with the vector; only
  // the returned error matters.
  return ParseStatements(nullptr, nullptr, text, dialect, false, commands);
}

}  // namespace vdb::sqltest
