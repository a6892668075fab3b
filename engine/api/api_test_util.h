// Tests of the flat interface: a database (a directory or a single-file
// container) reached through a session of the interface, the tables made
// through EngCreateTable, and rows put in through the relation below the
// interface (the interface's own editing functions come with the editing
// layer).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/api/session_list.h"
#include "engine/api/vellixdb.h"
#include "engine/files/fs/test_dir.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb::apitest {

enum class DbKind { kDirectory, kContainer };

inline std::string DbKindName(const ::testing::TestParamInfo<DbKind>& info) {
  return info.param == DbKind::kDirectory ? "Directory" : "Container";
}

inline VdbFieldInfo Column(const char* name, uint16_t type, int32_t size = 0,
                           const char* details = "", uint8_t flags = 0,
                           const char* expression = "") {
  VdbFieldInfo c;
  std::memset(&c, 0, sizeof c);
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.type = type;
  c.size = size;
  std::strncpy(c.details, details, sizeof c.details - 1);
  std::strncpy(c.expression, expression, sizeof c.expression - 1);
  c.flags = flags;
  return c;
}

// The engine error a session recorded last: "code message".
inline std::string LastError(int16_t session) {
  uint16_t code = 0;
  char text[300] = {};
  EngGetLastError(session, &code, text, sizeof text);
  return std::to_string(code) + " " + text;
}

inline std::u16string W(const char* s) {
  std::u16string w;
  for (const char* p = s; *p != 0; ++p) w.push_back(static_cast<unsigned char>(*p));
  return w;
}
inline const VdbWideChar* Wide(const std::u16string& s) {
  return reinterpret_cast<const VdbWideChar*>(s.c_str());
}

struct TaskRow {
  std::string title;
  int prio = 0;
  std::string cat;
};

// A session of the interface over a fresh database with the tables
//   Tasks: Id (AutoInc, indication Title), Title (String 30), Prio
//          (SmallInt), Cat (String 20), Due (Date), Note (Memo);
//          index "ByPrio.ind" on -Prio, Title
// Every session the test made is freed at its end.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { escaped_ = api::EscapedExceptions(); }
  void TearDown() override {
    for (int16_t s : sessions_) EngFreeSession(s);
    // Every failure came back as a code of its own, never as an exception
    // caught at the boundary.
    EXPECT_EQ(api::EscapedExceptions(), escaped_);
  }

  int16_t NewSession() {
    const int16_t s = EngCreateSession();
    EXPECT_GT(s, 0);
    if (s > 0) sessions_.push_back(s);
    return s;
  }

  std::string Location(DbKind kind) {
    if (kind == DbKind::kDirectory) return dir_.path();
    const std::string path = dir_ / "test.vdbd";
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(EngCreateDatabase(path.c_str()), 0);
    }
    return path;
  }

  // A session with the database open.
  int16_t Open(DbKind kind, int16_t flags = 0) {
    const int16_t s = NewSession();
    EXPECT_EQ(EngOpenDatabase(s, Location(kind).c_str(), flags), 0) << LastError(s);
    return s;
  }

  static void CreateTasks(int16_t s, bool with_index = true) {
    const VdbFieldInfo cols[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Title:20"),
                                 Column("Title", VDB_TYPE_STRING, 30),
                                 Column("Prio", VDB_TYPE_SMALLINT),
                                 Column("Cat", VDB_TYPE_STRING, 20),
                                 Column("Due", VDB_TYPE_DATE),
                                 Column("Note", VDB_TYPE_MEMO)};
    ASSERT_EQ(EngCreateTable(s, "Tasks", cols, 6, 3, 0, 0, "", ""), 0) << LastError(s);
    if (!with_index) return;
    const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
    ASSERT_GT(t, 0);
    TVdbRelation* r = RelationOf(s, t);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->CreateIndex("ByPrio", "-Prio, Title", {}, false), 0) << LastError(s);
    ASSERT_EQ(EngCloseTable(t), 0);
  }

  static TVdbRelation* RelationOf(int16_t session, int16_t relation) {
    api::TApiSession* s = api::TSessionList::Instance().Get(session);
    return s == nullptr ? nullptr : s->session.RelationOfHandle(relation);
  }

  // Appends rows to an open Tasks table below the interface; answers the
  // AutoInc values given.
  static std::vector<int32_t> AddTasks(int16_t session, int16_t relation,
                                       const std::vector<TaskRow>& rows) {
    std::vector<int32_t> ids;
    TVdbRelation* r = RelationOf(session, relation);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return ids;
    TVdbDataFile& f = *r->DataFile;
    for (const TaskRow& row : rows) {
      EXPECT_EQ(r->LockTableWrite(), 0);
      f.BlankRecord(f.record());
      r->AssignAutoInc();
      f.SetString(f.record(), 2, row.title);
      f.SetInt(f.record(), 3, row.prio);
      f.SetString(f.record(), 4, row.cat);
      ids.push_back(le::GetI32(f.record() + r->FieldOffset(1)));
      EXPECT_EQ(r->AppendRecord(true, 0), 0) << r->Services.LastMessage();
      r->UnlockTableWrite();
    }
    return ids;
  }

  // The titles a cursor walks from its first record on.
  static std::vector<std::string> Titles(int16_t cursor) {
    std::vector<std::string> out;
    char text[64];
    for (int16_t at = EngFirst(cursor); at >= 0 && out.size() < 1000; at = EngSkip(cursor, 1)) {
      EngGetValueText(cursor, "Title", text, sizeof text);
      out.push_back(text);
    }
    return out;
  }

  TestDir dir_;
  std::vector<int16_t> sessions_;
  uint64_t escaped_ = 0;
};

}  // namespace vdb::apitest
