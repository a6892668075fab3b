// A session for the SQL execution tests over a database directory or a
// single-file container, with the application's task table made by SQL,
// and helpers that run statements and read their rows as text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/session.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/fs/test_dir.h"
#include "engine/sql/exec/statement.h"
#include "engine/table/relation.h"
#include "engine/util/code_pages.h"
#include "engine/util/wide_string.h"

namespace vdb::exectest {

enum class FsKind { kOsDirectory, kContainer };

inline std::string FsKindName(const ::testing::TestParamInfo<FsKind>& info) {
  return info.param == FsKind::kOsDirectory ? "OsDirectory" : "Container";
}

// The application's task table, field for field.
inline const char16_t* kCreateTasks =
    u"CREATE TABLE ToDoEvents (Title VARCHAR(50), SubTitle VARCHAR(50), Ref INTEGER, "
    u"Subref INTEGER, issub BOOLEAN, hassubs BOOLEAN, Note LONGVARCHAR, Enterdate DATE, "
    u"StartDate DATE, CompleteDate DATE, UntilDate DATE, NextDate DATE, Occur INTEGER, "
    u"Period VARCHAR(20), ListDate DATE, DoDate DATE, RecordId AUTOINC('$Title:50'), "
    u"Weekstring SMALLINT, Monthdates VARCHAR(20), monthdays INTEGER, Weekends SMALLINT, "
    u"Priority INTEGER, typedo INTEGER, status INTEGER, Showindaily BOOLEAN, "
    u"showindailyoption INTEGER, daysbefore INTEGER, Category VARCHAR(20), delstatus BOOLEAN, "
    u"Shedbase INTEGER, Reminderdate TIMESTAMP, SortIndex INTEGER, Hyperlink VARCHAR(200), "
    u"HyperLinked BOOLEAN)";

using Rows = std::vector<std::vector<std::string>>;

// Every row of a cursor from its first on, each column as text ("NULL" for
// a null value, a memo column's text).
inline Rows ReadRows(TVdbCursor& c) {
  Rows rows;
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
  for (int16_t at = c.First(); at >= 0 && rows.size() < 100000; at = c.Skip(1)) {
    c.BuildRow(row.data());
    std::vector<std::string> values;
    for (int col = 1; col <= c.ColumnCount(); ++col) {
      const TVdbColumn* d = c.Column(col);
      if (d->Kind == kColumnTable && d->Descriptor.type == kFtMemo) {
        std::string text;
        c.ReadMemo(col, text);
        values.push_back(text);
        continue;
      }
      char text[512] = {};
      bool is_null = false;
      if (c.GetColumnValue(row.data(), col, kValueText, text, sizeof text, is_null) != 0) {
        // AutoInc and Link values come as short text.
        c.GetColumnValue(row.data(), col, kValueShortText, text, sizeof text, is_null);
        const size_t length = static_cast<uint8_t>(text[0]);
        std::memmove(text, text + 1, length);
        text[length] = 0;
      }
      values.push_back(is_null ? "NULL" : text);
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

class SqlWorld {
 public:
  SqlWorld(FsKind kind, const TestDir& dir, int16_t number = 1) : session_(number) {
    std::string location = dir.path();
    if (kind == FsKind::kContainer) {
      location = dir / "ToDo.vdbd";
      if (!std::filesystem::exists(location)) {
        EXPECT_EQ(CreateCompoundFile(location), 0);
      }
    }
    EXPECT_EQ(session_.OpenDatabase(location, 0), 0);
    std::filesystem::create_directories(dir / "private");
    session_.Services().SetTempDir(dir / "private");
  }

  TVdbSession& session() { return session_; }
  std::string Message() { return session_.Services().LastMessage(); }

  // Prepares and runs a text on a statement of its own: its answer.
  int32_t Exec(const std::u16string& sql) {
    TVdbStatement s(session_);
    const int16_t p = s.Prepare(sql);
    if (p < 0) return p;
    return s.Execute(false);
  }
  // As Exec, failing the test on a negative answer.
  int32_t Run(const std::u16string& sql) {
    const int32_t r = Exec(sql);
    EXPECT_GE(r, 0) << Utf16ToUtf8(sql) << "\n" << Message();
    return r;
  }

  // The rows of a query (empty on a failure, which fails the test).
  Rows Query(const std::u16string& sql, bool live = false) {
    TVdbStatement s(session_);
    const int16_t p = s.Prepare(sql);
    EXPECT_EQ(p, 0) << Utf16ToUtf8(sql) << "\n" << Message();
    if (p != 0) return {};
    const int32_t r = s.Execute(live);
    EXPECT_EQ(r, 0) << Utf16ToUtf8(sql) << "\n" << Message();
    if (r != 0 || s.ResultCursor() == nullptr) return {};
    return ReadRows(*s.ResultCursor());
  }

  void CreateTasks() { Run(kCreateTasks); }

 private:
  TVdbSession session_;
};

}  // namespace vdb::exectest
