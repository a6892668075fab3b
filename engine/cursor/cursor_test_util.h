// A session over a database directory or a single-file container with two
// small tables for the cursor tests:
//
//   Cats:  Id (AutoInc, indication Name), Name (String 20), Rank (SmallInt)
//   Tasks: Id (AutoInc, indication Title), Title (String 20), Prio
//          (SmallInt), Cat (Link to Cats, with its link index), CatName
//          (String 20), Note (Memo)
//
// Rows go in through the relation's record operations; the cursors under
// test only read.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/browser.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/table/data_file.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb::cursortest {

enum class FsKind { kOsDirectory, kContainer };

inline std::string FsKindName(const ::testing::TestParamInfo<FsKind>& info) {
  return info.param == FsKind::kOsDirectory ? "OsDirectory" : "Container";
}

struct TaskRow {
  TaskRow(std::string t, int p, int32_t c = 0, std::string n = "")
      : title(std::move(t)), prio(p), cat(c), cat_name(std::move(n)) {}
  std::string title;
  int prio = 0;
  int32_t cat = 0;  // Cats.Id, 0 for none
  std::string cat_name;
};

// The location a session opens: the directory or the container in it.
inline std::string Location(FsKind kind, const TestDir& dir) {
  if (kind == FsKind::kOsDirectory) return dir.path();
  const std::string path = dir / "ToDo.vdbd";
  if (!std::filesystem::exists(path)) {
    EXPECT_EQ(CreateCompoundFile(path), 0);
  }
  return path;
}

class World {
 public:
  // Session numbers must differ between the sessions of one process.
  World(FsKind kind, const TestDir& dir, int16_t number = 1, int32_t connection = 1)
      : session_(number) {
    EXPECT_EQ(session_.OpenDatabase(Location(kind, dir), 0), 0);
    session_.Connection().connection_id = connection;
    session_.Connection().user_name = "user" + std::to_string(connection);
  }

  TVdbSession& session() { return session_; }
  TVdbServices& services() { return session_.Services(); }

  void CreateCats() {
    TVdbRelation maker(services(), &session_.Connection());
    maker.SetTableName("Cats");
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Name:20", "", 0, 1), 0);
    ASSERT_EQ(f.AddFieldDef("Name", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(f.AddFieldDef("Rank", kFtSmallInt, "", "", 0, 0), 0);
    f.SetIndication(Indication(2));
    ASSERT_EQ(maker.CreateFiles(), 0) << services().LastMessage();
  }

  void CreateTasks() {
    TVdbRelation maker(services(), &session_.Connection());
    maker.SetTableName("Tasks");
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
    ASSERT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(f.AddFieldDef("Prio", kFtSmallInt, "", "", 0, 0), 0);
    ASSERT_EQ(f.AddFieldDef("Cat", kFtLink, "", "Cats", 0, 0), 0);
    ASSERT_EQ(f.AddFieldDef("CatName", kFtString, "", "", 0, 20), 0);
    ASSERT_EQ(f.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
    f.SetIndication(Indication(2));
    ASSERT_EQ(maker.CreateFiles(), 0) << services().LastMessage();
  }

  // Opens a table and answers its relation (nullptr on failure).
  TVdbRelation* Open(const std::string& name) {
    const int16_t h = session_.OpenTable(name);
    EXPECT_GT(h, 0) << services().LastMessage();
    return h > 0 ? session_.RelationOfHandle(h) : nullptr;
  }

  // Appends a category; answers its Id.
  static int32_t AddCat(TVdbRelation& r, const std::string& name, int rank) {
    TVdbDataFile& f = *r.DataFile;
    f.BlankRecord(f.record());
    r.AssignAutoInc();
    f.SetString(f.record(), 2, name);
    f.SetInt(f.record(), 3, rank);
    const int32_t id = IdOf(r, f.record());
    EXPECT_EQ(r.AppendRecord(true, 0), 0) << r.Services.LastMessage();
    return id;
  }

  static int32_t AddTask(TVdbRelation& r, const TaskRow& row) {
    TVdbDataFile& f = *r.DataFile;
    f.BlankRecord(f.record());
    r.AssignAutoInc();
    f.SetString(f.record(), 2, row.title);
    f.SetInt(f.record(), 3, row.prio);
    f.SetInt(f.record(), 4, row.cat);
    f.SetString(f.record(), 5, row.cat_name);
    const int32_t id = IdOf(r, f.record());
    EXPECT_EQ(r.AppendRecord(true, 0), 0) << r.Services.LastMessage();
    return id;
  }

  static int32_t IdOf(TVdbRelation& r, const uint8_t* record) {
    return le::GetI32(record + r.FieldOffset(1));
  }
  static std::string StringOf(TVdbRelation& r, const uint8_t* record, int field) {
    std::string s;
    r.DataFile->GetString(record, field, s);
    return s;
  }

  // A browser on a relation, owned by the session.
  TVdbBrowser* Cursor(TVdbRelation& r) {
    const int16_t h = session_.OpenCursor(r.GetHandle());
    EXPECT_GT(h, 0);
    return h > 0 ? session_.Browser(h) : nullptr;
  }

 private:
  static std::array<uint8_t, kIndicationSize> Indication(int field) {
    std::array<uint8_t, kIndicationSize> ind{};
    ind[0] = static_cast<uint8_t>(field);
    ind[2] = 21;
    ind[4] = kFtString;
    return ind;
  }

  TVdbSession session_;
};

// The titles (field 2) of the records a cursor walks from First on.
inline std::vector<std::string> Walk(TVdbBrowser& c, bool forward = true) {
  std::vector<std::string> out;
  TVdbRelation* r = c.Relation();
  int16_t at = forward ? c.First() : c.Last();
  while (at >= 0 && out.size() < 1000) {
    out.push_back(World::StringOf(*r, c.Record.data(), 2));
    at = c.Skip(forward ? 1 : -1);
  }
  return out;
}

inline std::vector<int32_t> Numbers(const TVdbIntegerList& list) {
  return std::vector<int32_t>(list.begin(), list.end());
}

}  // namespace vdb::cursortest
