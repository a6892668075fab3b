// The test double keeps the promises of the data module's interface that the
// program's tests rely on.
#include "app/testing/memory_data_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/store/errors.h"

namespace plenara::testing {
namespace {

// Four tasks are stored through Add before Open, since Add does not need the table open. Task 1
// gets SortIndex 0 and the others 1, and each task's status is its index 0 to 3, so the filter
// counts in the tests follow from these values.
class MemoryDataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      TaskRecord r;
      r.Title = "T" + std::to_string(i);
      r.SortIndex = i == 1 ? 0 : 1;
      r.status = i;
      // Title, SortIndex and status are the only fields set, with no RecordId, so Add gives each
      // record the next auto-increment value; the ids are kept because the tests locate records by
      // them.
      ids[i] = dm.tasks().Add(r);
    }
    dm.Open("ToDo.vdbd");
  }
  MemoryDataModule dm;
  int32_t ids[4] = {};
};

TEST_F(MemoryDataModuleTest, TheStandingFilterHidesDiscardedRecords) {
  TaskTable& t = dm.Tasks();
  EXPECT_EQ(t.Filter(), "SortIndex = 1");
  // Only tasks 0, 2 and 3 have SortIndex 1, so the standing filter shows 3 of the 4 rows.
  EXPECT_EQ(t.RecordCount(), 3);
  // Task 1 is hidden by the filter, so Locate misses it even though the row is stored.
  EXPECT_FALSE(t.Locate(ids[1]));
  ASSERT_TRUE(t.Locate(ids[2]));
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);
  // Switching the filter moves to the first record.
  EXPECT_EQ(t.FieldByName("Title").AsString(), "T0");
  EXPECT_TRUE(t.Locate(ids[1]));
  t.SetFilter("status < 3 and SortIndex = 1");
  t.SetFiltered(true);
  // Both conditions must hold: status 0 and 2 are below 3 with SortIndex 1, while task 3 fails
  // status and task 1 fails SortIndex, which leaves 2.
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(MemoryDataModuleTest, LocateMissKeepsThePosition) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[3]));
  EXPECT_FALSE(t.Locate(999));
  // The failed Locate left the cursor on the record found before it.
  EXPECT_EQ(t.FieldByName("RecordId").AsInteger(), ids[3]);
}

TEST_F(MemoryDataModuleTest, InsertHoldsItsIdAndCancelLeavesNothing) {
  TaskTable& t = dm.Tasks();
  t.Insert();
  const int32_t id = t.FieldByName("RecordId").AsInteger();
  // The auto-increment value is taken when Insert begins, so it already follows the four stored
  // ids.
  EXPECT_GT(id, ids[3]);
  t.FieldByName("Title").SetString("gone");
  t.Cancel();
  EXPECT_EQ(dm.tasks().rows().size(), 4u);
  t.Insert();
  // Cancel drops the row but not the value it was given, so the next insertion gets a new one.
  EXPECT_NE(t.FieldByName("RecordId").AsInteger(), id) << "a cancelled value is not reused";
}

TEST_F(MemoryDataModuleTest, FieldsConvertAsTheComponentsDo) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[0]));
  t.Edit();
  t.FieldByName("Period").SetString("x");
  EXPECT_THROW(t.FieldByName("Period").AsInteger(), ConvertError);
  t.FieldByName("issub").SetBoolean(true);
  EXPECT_EQ(t.FieldByName("issub").AsString(), "True");
  t.FieldByName("DoDate").SetDateTime(38051.75);
  // Only the whole day is stored, so 38051.75 is read back as 38051.
  EXPECT_EQ(t.FieldByName("DoDate").AsDateTime(), 38051) << "a date field keeps the day only";
  EXPECT_EQ(t.FieldByName("DoDate").AsString(), "05/03/2004");
  // RecordId is read-only even during an edit.
  EXPECT_THROW(t.FieldByName("RecordId").SetInteger(5), DatabaseError);
  EXPECT_THROW(t.FieldByName("NoSuchField"), DatabaseError);
  t.Post();
  // After Post the table is back in browse mode, where setting a field throws.
  EXPECT_THROW(t.FieldByName("Title").SetString("browse"), DatabaseError);
}

TEST_F(MemoryDataModuleTest, AFailedPostKeepsTheEdit) {
  TaskTable& t = dm.Tasks();
  ASSERT_TRUE(t.Locate(ids[0]));
  t.Edit();
  t.FieldByName("Title").SetString("changed");
  dm.tasks().FailNextWrite("Writing record to dataset VdbTable1: locked.");
  EXPECT_THROW(t.Post(), DatabaseError);
  // The failed write changed nothing and left the edit open, so Cancel can still restore the
  // stored Title.
  EXPECT_EQ(t.State(), DatasetState::kEdit);
  t.Cancel();
  EXPECT_EQ(dm.tasks().Find(ids[0])->Title, "T0");
}

TEST_F(MemoryDataModuleTest, QueriesAnswerWhatTheTestGives) {
  MemoryQuery& q = dm.query(QueryName::VdbQuery2);
  // Each call answers two empty rows with as many values as a task has fields, whatever the SQL.
  q.answer = [](const std::string&) { return std::vector<Row>(2, Row(kTaskFieldCount)); };
  q.SetSql("select * from ToDoEvents");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.opened.back(), "select * from ToDoEvents");
  // Setting an empty SQL text closes the query, and an empty text cannot be opened.
  q.SetSql("");
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.Open(), DatabaseError);
  dm.Close();
  q.SetSql("select 1");
  EXPECT_THROW(q.Open(), DatabaseError) << "no database connected";
}

TEST_F(MemoryDataModuleTest, ARollbackUndoesEveryChangeOfTheTransaction) {
  TaskTable& t = dm.Tasks();
  const auto before = dm.tasks().All();
  {
    // The test expects leaving this scope without Commit to roll back, undoing both the insertion
    // and the deletion.
    TaskTransaction transaction(dm);
    EXPECT_TRUE(dm.InTransaction());
    EXPECT_THROW(dm.StartTransaction(), DatabaseError) << "one at a time";
    t.Insert();
    t.FieldByName("Title").SetString("new");
    t.Post();
    ASSERT_TRUE(t.Locate(ids[0]));
    t.Delete();
  }
  EXPECT_FALSE(dm.InTransaction());
  EXPECT_EQ(dm.tasks().All(), before);
  EXPECT_EQ(dm.rollbacks, 1);
  EXPECT_TRUE(t.Active());

  {
    TaskTransaction transaction(dm);
    t.Insert();
    t.Post();
    transaction.Commit();
  }
  EXPECT_EQ(dm.tasks().All().size(), before.size() + 1);
  EXPECT_EQ(dm.commits, 1);
  // No transaction is open anymore, so Commit throws.
  EXPECT_THROW(dm.Commit(), DatabaseError);
}

// A database file of the double: backups, the integrity check, and opening
// and closing through files.
class MemoryDataModuleFiles : public MemoryDataModuleTest {
 protected:
  void SetUp() override {
    MemoryDataModuleTest::SetUp();
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/memory-data-module-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // rmdir only removes an empty directory, so every file a test makes must be registered through
    // File.
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  std::string File(const std::string& name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  void Rewrite(const std::string& path, const std::function<void(std::string&)>& change) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The input is closed before the same path is truncated and rewritten.
    in.close();
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(MemoryDataModuleFiles, ABackupIsCheckedCleanAndDamageIsFound) {
  using Status = IntegrityReport::Status;
  const std::string backup = File("backup.vdbd");
  dm.BackupTo(backup);
  EXPECT_TRUE(dm.CheckIntegrity(backup).clean());
  EXPECT_THROW(dm.BackupTo(backup), DatabaseError) << "never over a file";

  // Flipping one bit in the middle keeps the length but breaks the checksum.
  Rewrite(backup, [](std::string& b) { b[b.size() / 2] ^= 0x20; });
  IntegrityReport report = dm.CheckIntegrity(backup);
  EXPECT_EQ(report.status, Status::kDamaged);
  ASSERT_EQ(report.findings.size(), 1u);

  // Cutting off the last 30 bytes makes the image end early.
  Rewrite(backup, [](std::string& b) { b.resize(b.size() - 30); });
  EXPECT_EQ(dm.CheckIntegrity(backup).status, Status::kDamaged);
  Rewrite(backup, [](std::string& b) { b = "Title,SubTitle\r\n"; });
  EXPECT_EQ(dm.CheckIntegrity(backup).status, Status::kCannotOpen);
  EXPECT_EQ(dm.CheckIntegrity(File("missing.vdbd")).status, Status::kCannotOpen);
  // Five checks were made here: the clean backup, the flipped bit, the cut end, the text file and
  // the missing file.
  EXPECT_EQ(dm.checked.size(), 5u);
}

TEST_F(MemoryDataModuleFiles, WithFilesTheTablesLiveInTheDatabaseFile) {
  const std::string db = File("ToDo.vdbd");
  // This path is only registered, so that TearDown removes the file if it exists; removing a
  // missing file simply fails.
  const std::string saving = File("ToDo.vdbd.saving");
  MemoryDataModule disk;
  disk.use_files = true;
  disk.CreateDatabase(db);
  EXPECT_THROW(disk.CreateDatabase(db), DatabaseError);
  disk.Open(db);
  EXPECT_EQ(disk.Tasks().RecordCount(), 0);
  disk.Tasks().Insert();
  disk.Tasks().FieldByName("Title").SetString("kept");
  // SortIndex 1 makes the new task pass the standing filter, so the reopened table counts it.
  disk.Tasks().FieldByName("SortIndex").SetInteger(1);
  disk.Tasks().Post();
  disk.Close();

  MemoryDataModule again;
  again.use_files = true;
  again.Open(db);
  ASSERT_EQ(again.Tasks().RecordCount(), 1);
  EXPECT_EQ(again.Tasks().FieldByName("Title").AsString(), "kept");
  again.Close();

  Rewrite(db, [](std::string& b) { b[b.size() / 2] ^= 0x20; });
  MemoryDataModule damaged;
  damaged.use_files = true;
  // The damaged image fails Open, which leaves the module disconnected.
  EXPECT_THROW(damaged.Open(db), DatabaseError);
  EXPECT_FALSE(damaged.Connected());
}

}  // namespace
}  // namespace plenara::testing
