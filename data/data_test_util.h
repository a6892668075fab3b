// Tests of the database components: a fresh single-file database holding
// the application's two tables (tools/todo_table.h makes them below the
// components), a few tasks in it, and a database component on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/vdb_database.h"
#include "data/vdb_table.h"
#include "engine/files/fs/test_dir.h"
#include "tools/todo_table.h"

namespace vdb::data::test {

// A task as the tests fill it in; the rest of its fields stay blank.
struct Seed {
  std::string title;
  int32_t sortindex = 1;
  int32_t status = 0;
  std::string note;
  std::string category = "Home";
  int32_t priority = 1;
};

inline const std::vector<Seed>& StandardTasks() {
  static const std::vector<Seed> tasks = {
      {"Call Anna", 1, 0, "About the party on Saturday", "Home", 2},
      {"Pay rent", 1, 2, "", "Home", 1},
      {"Discarded draft", 0, 0, "never shown", "Work", 3},
      {"Write report", 1, 1, "Quarterly figures", "Work", 3},
      {"Book hotel", 1, 0, "", "Travel", 5},
  };
  return tasks;
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDatabase(StandardTasks()); }

  std::string Location() const { return dir_ / "ToDo.vdbd"; }

  // Creates both tables in a new container and appends the tasks.
  void MakeDatabase(const std::vector<Seed>& seeds) {
    todo::Database db(dir_.path());
    ASSERT_EQ(db.OpenError(), 0) << db.LastMessage();
    ASSERT_EQ(db.CreateTables(), 0) << db.LastMessage();
    TVdbRelation* r = db.Open(todo::kTaskTable);
    ASSERT_NE(r, nullptr) << db.LastMessage();
    for (const Seed& s : seeds) {
      todo::Task t;
      t.title = s.title;
      t.subtitle = s.title;
      t.sortindex = s.sortindex;
      t.status = s.status;
      t.note = s.note;
      t.category = s.category;
      t.priority = s.priority;
      t.dodate = 2024 * 512 + 3 * 32 + 5;
      ASSERT_EQ(todo::Append(*r, t), 0) << db.LastMessage();
    }
    ASSERT_EQ(db.Close(), 0);
  }

  // A database component on the container, named as the data module names
  // its own.
  void Connect(TVdbDatabase& db) {
    db.SetLocation(Location());
    db.SetPrivateDir(dir_ / "private");
    db.Open();
  }

  // The titles a dataset walks from its first record.
  static std::vector<std::string> Titles(TDataSet& d) {
    std::vector<std::string> out;
    for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName("Title").AsString());
    return out;
  }

  TestDir dir_;
};

}  // namespace vdb::data::test
