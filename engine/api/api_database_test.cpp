// What the interface tells about a whole database: its tables and its
// integrity.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/api/api_test_util.h"

namespace vdb::apitest {
namespace {

class Database : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

TEST_P(Database, ListsItsTables) {
  const int16_t s = Open(GetParam());
  char names[64] = "unchanged";
  EXPECT_EQ(EngGetTableNames(s, names, sizeof names), 0);
  EXPECT_STREQ(names, "");
  CreateTasks(s);
  const VdbFieldInfo cats[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20),
                               Column("Tagged", VDB_TYPE_RELATION, 0, "Tasks")};
  ASSERT_EQ(EngCreateTable(s, "Cats", cats, 3, 3, 1, 0, "", ""), 0) << LastError(s);
  const std::string all = "Cats,Tagged.rel,Tasks";
  EXPECT_EQ(EngGetTableNames(s, names, sizeof names), static_cast<int32_t>(all.size()));
  EXPECT_EQ(names, all);
  // Every name opens as a table.
  for (const char* name : {"Cats", "Tagged.rel", "Tasks"}) {
    const int16_t t = EngOpenTable(s, name, "", 0, VDB_RIGHT_READ, 0);
    EXPECT_GT(t, 0) << name << " " << LastError(s);
    EngCloseTable(t);
  }
  // A short buffer takes what fits; the answer says how much there is.
  char small[5];
  EXPECT_EQ(EngGetTableNames(s, small, sizeof small), static_cast<int32_t>(all.size()));
  EXPECT_STREQ(small, "Cats");
  EXPECT_EQ(EngGetTableNames(s, nullptr, 0), static_cast<int32_t>(all.size()));
  EXPECT_EQ(EngGetTableNames(NewSession(), names, sizeof names), VDB_INVALID_SESSION);
}

void Collect(const char* line, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

TEST_P(Database, ChecksItsIntegrity) {
  const int16_t s = Open(GetParam());
  CreateTasks(s);
  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  AddTasks(s, t, {{"Call Anna", 2, "Home"}, {"Pay rent", 1, "Home"}});
  EngCloseAll(s);
  EngCloseFiles(s);
  const std::string where = Location(GetParam());
  std::vector<std::string> lines;
  EXPECT_EQ(EngCheckDatabase(where.c_str(), Collect, &lines), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(EngCheckDatabase(where.c_str(), nullptr, nullptr), 0);

  lines.clear();
  EXPECT_EQ(EngCheckDatabase((where + "/nowhere").c_str(), Collect, &lines),
            VDB_DATABASE_NOT_FOUND);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(EngCheckDatabase("", nullptr, nullptr), VDB_DATABASE_NOT_FOUND);

  if (GetParam() == DbKind::kDirectory) {
    // A damaged index: its first page overwritten.
    std::fstream index(where + "/ByPrio.ind", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(index.good());
    const std::string junk(64, '\x5A');
    index.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    index.close();
    lines.clear();
    EXPECT_EQ(EngCheckDatabase(where.c_str(), Collect, &lines), 1);
    bool named = false;
    for (const std::string& l : lines) named |= l.find("ByPrio.ind") != std::string::npos;
    EXPECT_TRUE(named);
  }
}

INSTANTIATE_TEST_SUITE_P(Db, Database, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

}  // namespace
}  // namespace vdb::apitest
