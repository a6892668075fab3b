// What the editing tests do to a browser as a caller of the engine does:
// values set through a row buffer, memo values through write transfers, and
// the table read back record by record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_test_util.h"
#include "engine/table/relation.h"

namespace vdb::cursortest {

// A column's value of the browser's record, set as text.
inline void SetText(TVdbBrowser& c, const std::string& column, const std::string& value) {
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()));
  ASSERT_EQ(c.BuildRow(row.data()), 0);
  ASSERT_EQ(c.SetColumnValue(row.data(), c.ColumnByName(column), kValueText, value.c_str(), false),
            0);
  ASSERT_EQ(c.PutRecord(row.data()), 0);
}

inline std::string GetText(TVdbBrowser& c, const std::string& column) {
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()));
  c.BuildRow(row.data());
  char text[300] = {};
  bool is_null = false;
  c.GetColumnValue(row.data(), c.ColumnByName(column), kValueText, text, sizeof text, is_null);
  return text;
}

// A memo value written in chunks through a write transfer.
inline void WriteChunks(TVdbBrowser& c, const std::string& column,
                        const std::vector<std::string>& chunks) {
  ASSERT_EQ(c.BeginWrite(column), 0);
  for (const std::string& chunk : chunks) {
    ASSERT_EQ(c.WriteChunk(chunk.data(), static_cast<int32_t>(chunk.size())), 0);
  }
  ASSERT_EQ(c.EndWrite(), 0);
}

// Title (field 2) and note (field 6) of every Tasks record, as stored.
struct Stored {
  std::string title;
  std::string note;
  bool operator==(const Stored&) const = default;
};
inline std::vector<Stored> StoredTasks(TVdbRelation& r) {
  std::vector<Stored> out;
  std::vector<uint8_t> record(static_cast<size_t>(r.DataFile->record_size()));
  EXPECT_EQ(r.LockTableRead(), 0);
  r.DataFile->ReadRecordCount();
  for (int32_t n = 1; n <= r.GetRecordCount(); ++n) {
    EXPECT_GE(r.DataFile->ReadRecord(record.data(), n), 0);
    Stored s;
    s.title = World::StringOf(r, record.data(), 2);
    EXPECT_EQ(r.ReadMemo(6, s.note, record.data()), 0);
    out.push_back(s);
  }
  r.UnlockTableRead();
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Stored& s) {
  return os << "{" << s.title << ", " << s.note << "}";
}

}  // namespace vdb::cursortest
