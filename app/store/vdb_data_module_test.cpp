// The data module over the real database components and engine: a new
// database with both tables, the task table through its standing filter,
// settings, conversions and their errors, transactions, copies and the
// check, and the five queries the program runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/store/date_time.h"
#include "app/store/errors.h"
#include "app/store/vdb_data_module.h"

namespace plenara {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory holding a newly created and opened database file, so
// tests start connected with empty tables and share nothing.
class VdbDataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so after the call the array holds the
    // directory name; ASSERT_NE stops the test if no directory was made.
    char pattern[] = "/tmp/plenara-vdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    location_ = (dir_ / "ToDo.vdbd").string();
    data_ = CreateVdbDataModule();
    data_->CreateDatabase(location_);
    data_->Open(location_);
  }
  void TearDown() override {
    // The module is destroyed before its directory is removed, so its file is released while it
    // still exists.
    data_.reset();
    fs::remove_all(dir_);
  }

  // Appends a live task (SortIndex 1 unless given) and answers its RecordId.
  int32_t AddTask(const std::string& title, int status = 0, int sort_index = 1,
                  const std::string& note = "", int typedo = 0) {
    TaskTable& t = data_->Tasks();
    // The RecordId is read right after Insert and before Post, so the value returned is the one
    // the posted row keeps; the tests then Locate by it.
    t.Insert();
    const int32_t id = t.FieldByName("RecordId").AsInteger();
    t.FieldByName("Title").SetString(title);
    t.FieldByName("SubTitle").SetString(title);
    t.FieldByName("status").SetInteger(status);
    t.FieldByName("typedo").SetInteger(typedo);
    t.FieldByName("SortIndex").SetInteger(sort_index);
    t.FieldByName("Priority").SetInteger(3);
    t.FieldByName("Category").SetString("Home");
    // Adding 0.5 to the encoded day gives noon of that day, which the filter test reads back as
    // 13/12/2026 12:00:00.
    t.FieldByName("DoDate").SetDateTime(EncodeDate(2026, 12, 13));
    t.FieldByName("Reminderdate").SetDateTime(EncodeDate(2026, 12, 13) + 0.5);
    if (!note.empty()) t.FieldByName("Note").SetString(note);
    t.Post();
    return id;
  }

  // Walks from First to Eof collecting one field as text, and leaves the cursor at Eof; callers
  // needing a record afterwards Locate or call First again.
  std::vector<std::string> Column(Dataset& d, const char* field) {
    std::vector<std::string> out;
    for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName(field).AsString());
    return out;
  }

  fs::path dir_;
  std::string location_;
  std::unique_ptr<DataModule> data_;
};

// Fields are checked by position, name and type against kTaskFields; then creating over the
// existing file and opening a file that is not a database must both fail without changing
// anything.
TEST_F(VdbDataModuleTest, ANewDatabaseHoldsBothTablesAndIsNeverWrittenOver) {
  EXPECT_TRUE(data_->Connected());
  EXPECT_EQ(data_->Location(), location_);
  EXPECT_EQ(data_->Tasks().FieldCount(), kTaskFieldCount);
  // FieldAt counts from 1, so position i is compared with kTaskFields[i - 1].
  for (int i = 1; i <= kTaskFieldCount; ++i) {
    EXPECT_EQ(data_->Tasks().FieldAt(i).Name(), kTaskFields[static_cast<size_t>(i - 1)].name);
  }
  // The lower-case name finds the RecordId field, so FieldByName ignores case.
  EXPECT_EQ(data_->Tasks().FieldByName("recordid").DataType(), TVdbDataType::dtAutoInc);
  // Every text in a form that holds any language.
  for (int i = 1; i <= kTaskFieldCount; ++i) {
    EXPECT_EQ(data_->Tasks().FieldAt(i).DataType(), kTaskFields[static_cast<size_t>(i - 1)].type)
        << kTaskFields[static_cast<size_t>(i - 1)].name;
  }
  EXPECT_EQ(data_->Tasks().FieldByName("Note").DataType(), TVdbDataType::dtWideMemo);
  EXPECT_EQ(data_->Tasks().FieldByName("Title").DataType(), TVdbDataType::dtWideString);
  EXPECT_EQ(data_->Settings().FieldCount(), static_cast<int>(kSettingsFields.size()));
  EXPECT_TRUE(data_->Tasks().Filtered());
  EXPECT_EQ(data_->Tasks().Filter(), "SortIndex = 1");
  EXPECT_THROW(data_->Tasks().FieldByName("NoSuchField"), DatabaseError);

  // The size is taken before the refused CreateDatabase so the test can show the file was not
  // rewritten.
  const auto size = fs::file_size(location_);
  data_.reset();
  auto other = CreateVdbDataModule();
  EXPECT_THROW(other->CreateDatabase(location_), DatabaseError);
  EXPECT_EQ(fs::file_size(location_), size);
  // A file that cannot be a database is refused and left alone.
  const std::string text = (dir_ / "notes.txt").string();
  // The temporary stream writes and closes within this statement, so the file is complete before
  // Open reads it.
  std::ofstream(text) << "mine";
  EXPECT_THROW(other->Open(text), DatabaseError);
  EXPECT_FALSE(other->Connected());
}

// A task with SortIndex 0 is hidden by the standing filter "SortIndex = 1": of the three tasks
// added, RecordCount sees 2 until the filter is turned off.
TEST_F(VdbDataModuleTest, TasksThroughTheStandingFilterAndLocate) {
  const int32_t a = AddTask("alpha", 0, 1, "first line\r\nsecond line");
  const int32_t hidden = AddTask("discarded", 0, 0);
  const int32_t b = AddTask("beta");
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  TaskTable& t = data_->Tasks();
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(Column(t, "Title"), (std::vector<std::string>{"alpha", "beta"}));

  ASSERT_TRUE(t.Locate(a));
  EXPECT_EQ(t.FieldByName("Note").AsString(), "first line\r\nsecond line");
  EXPECT_EQ(t.FieldByName("DoDate").AsString(), "13/12/2026");
  EXPECT_EQ(t.FieldByName("Reminderdate").DisplayText(), "13/12/2026 12:00:00");
  // Through the filter the discarded task is not found, and the position stays.
  EXPECT_FALSE(t.Locate(hidden));
  EXPECT_EQ(t.FieldByName("RecordId").AsInteger(), a);
  // Turning the filter off shows all 3 rows; it is turned back on so the rest of the test sees
  // only SortIndex 1 tasks.
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_TRUE(t.Locate(hidden));
  t.SetFiltered(true);

  // Edit, cancel and delete.
  ASSERT_TRUE(t.Locate(b));
  t.Edit();
  t.FieldByName("Title").SetString("changed");
  // Cancel drops the changed title from the edit buffer, so the record still reads "beta".
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Title").AsString(), "beta");
  t.Edit();
  // Clear makes the field null, and the null survives Post.
  t.FieldByName("Priority").Clear();
  t.Post();
  EXPECT_TRUE(t.FieldByName("Priority").IsNull());
  // Delete works on the current record in browse state; after it only "alpha" is left.
  t.Delete();
  EXPECT_EQ(Column(t, "Title"), (std::vector<std::string>{"alpha"}));

  // Everything is in the file for the next opening.
  data_->Close();
  EXPECT_FALSE(data_->Connected());
  data_->Open(location_);
  EXPECT_EQ(Column(data_->Tasks(), "Title"), (std::vector<std::string>{"alpha"}));
}

// A text one character over the field's size is refused with the component's message and leaves
// the record in insert mode, so it can still be posted.
TEST_F(VdbDataModuleTest, TextTheFieldCannotHoldIsAnErrorThatChangesNothing) {
  TaskTable& t = data_->Tasks();
  t.Insert();
  // Accented, CJK and emoji text, with a skin-tone modifier, must come back unchanged.
  t.FieldByName("Title").SetString("Café 5 € 日本 👍🏽");
  t.FieldByName("SubTitle").SetString("Łódź");
  try {
    // 51 characters is one over the 50 the message names for this field.
    t.FieldByName("SubTitle").SetString(std::string(51, 'x'));
    ADD_FAILURE() << "a text longer than its field was taken";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("The Sub task holds at most 50 characters"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(t.State(), DatasetState::kInsert);
  // Text that is not a number cannot go into the integer Priority field and raises ConvertError
  // rather than DatabaseError.
  EXPECT_THROW(t.FieldByName("Priority").SetString("high"), ConvertError);
  // SortIndex 1 lets the new row pass the standing filter, so First finds it.
  t.FieldByName("SortIndex").SetInteger(1);
  t.Post();
  t.First();
  EXPECT_EQ(t.FieldByName("Title").AsString(), "Café 5 € 日本 👍🏽");
  EXPECT_EQ(t.FieldByName("SubTitle").AsString(), "Łódź");
  // Outside edit mode a field is not set.
  EXPECT_THROW(t.FieldByName("Title").SetString("x"), DatabaseError);
}

// Edit with no current record switches the dataset to insert, so the one settings record is made
// on first use.
TEST_F(VdbDataModuleTest, SettingsRecordEditedOnAnEmptyTableIsInserted) {
  Dataset& s = data_->Settings();
  EXPECT_TRUE(s.Eof());
  s.Edit();
  EXPECT_EQ(s.State(), DatasetState::kInsert);
  s.FieldByName("ShowHints").SetBoolean(true);
  s.FieldByName("ExpandTree").SetBoolean(false);
  s.Post();
  data_->Close();
  data_->Open(location_);
  Dataset& again = data_->Settings();
  ASSERT_FALSE(again.Eof());
  EXPECT_TRUE(again.FieldByName("ShowHints").AsBoolean());
  // A true boolean reads back as the text "True".
  EXPECT_EQ(again.FieldByName("ShowHints").AsString(), "True");
  EXPECT_FALSE(again.FieldByName("ExpandTree").AsBoolean());
  EXPECT_EQ(again.RecordCount(), 1);
}

// A TaskTransaction left without Commit rolls back at the end of its scope, undoing both tasks
// together.
TEST_F(VdbDataModuleTest, TransactionsKeepOrUndoTheirTasksTogether) {
  AddTask("before");
  EXPECT_FALSE(data_->InTransaction());
  {
    TaskTransaction undone(*data_);
    EXPECT_TRUE(data_->InTransaction());
    AddTask("undone 1");
    AddTask("undone 2");
    // Inside the transaction the uncommitted tasks are already visible: 1 earlier task plus 2 new
    // ones.
    EXPECT_EQ(data_->Tasks().RecordCount(), 3);
  }
  EXPECT_FALSE(data_->InTransaction());
  EXPECT_EQ(Column(data_->Tasks(), "Title"), (std::vector<std::string>{"before"}));
  // With no transaction open, Commit fails rather than doing nothing.
  EXPECT_THROW(data_->Commit(), DatabaseError);

  TaskTransaction kept(*data_);
  // A second transaction cannot start while one is open.
  EXPECT_THROW(data_->StartTransaction(), DatabaseError);
  AddTask("kept");
  kept.Commit();
  EXPECT_EQ(Column(data_->Tasks(), "Title"), (std::vector<std::string>{"before", "kept"}));

  // Closing rolls back what is still open.
  data_->StartTransaction();
  AddTask("lost at close");
  data_->Close();
  data_->Open(location_);
  EXPECT_EQ(Column(data_->Tasks(), "Title"), (std::vector<std::string>{"before", "kept"}));
}

TEST_F(VdbDataModuleTest, BackupIsACleanCopyAndTheCheckTellsDamage) {
  AddTask("one");
  AddTask("two");
  const std::string copy = (dir_ / "copy.vdbd").string();
  data_->BackupTo(copy);
  // A backup never writes over an existing file.
  EXPECT_THROW(data_->BackupTo(copy), DatabaseError);

  IntegrityReport report = data_->CheckIntegrity(copy);
  EXPECT_TRUE(report.clean());
  EXPECT_TRUE(report.findings.empty());
  EXPECT_TRUE(data_->CheckIntegrity(location_).clean());

  data_->Close();
  data_->Open(copy);
  EXPECT_EQ(Column(data_->Tasks(), "Title"), (std::vector<std::string>{"one", "two"}));
  // The module stays closed from here on; CheckIntegrity takes a path and works without an open
  // database.
  data_->Close();

  const std::string junk = (dir_ / "junk.vdbd").string();
  std::ofstream(junk) << "this is no database";
  report = data_->CheckIntegrity(junk);
  EXPECT_EQ(report.status, IntegrityReport::Status::kCannotOpen);
  EXPECT_FALSE(report.findings.empty());

  {
    // From the middle of the file to its end every byte is overwritten, keeping the size, so the
    // check must report damage, not a file that cannot be opened.
    const auto size = fs::file_size(copy);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string bytes(size - size / 2, '\x5a');
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  report = data_->CheckIntegrity(copy);
  EXPECT_EQ(report.status, IntegrityReport::Status::kDamaged);
  ASSERT_FALSE(report.findings.empty());
  // The first finding must contain ": ", as the component's findings do.
  EXPECT_NE(report.findings.front().find(": "), std::string::npos) << report.findings.front();
}

TEST_F(VdbDataModuleTest, TheFixedQueriesRunOnTheTaskTable) {
  // Statuses are 0, 1, 2 and 0; only the last task has typedo 2, and two tasks share the title
  // "open task".
  AddTask("open task", 0, 1, "note A");
  AddTask("open task", 1);
  AddTask("done task", 2);
  AddTask("reminder", 0, 1, "ring", 2);

  // Two tasks are titled "open task" but the name list holds it once.
  Query& names = data_->GetQuery(QueryName::VdbQuery1);
  names.Open();
  // The reminder is not offered as a name (typedo 2).
  EXPECT_EQ(Column(names, "Title"), (std::vector<std::string>{"open task"}));
  names.Close();

  Query& view = data_->GetQuery(QueryName::VdbQuery2);
  // VdbQuery2 carries the filter "status < 2" switched off: 4 rows unfiltered, 3 with the done
  // task dropped once it is on.
  EXPECT_EQ(view.Filter(), "status < 2");
  EXPECT_FALSE(view.Filtered());
  view.Open();
  EXPECT_EQ(view.FieldCount(), kTaskFieldCount);
  EXPECT_EQ(view.RecordCount(), 4);
  view.SetFiltered(true);
  EXPECT_EQ(view.RecordCount(), 3);
  view.SetFiltered(false);
  // Setting new SQL closes the query, so it must be opened again to run.
  view.SetSql("select * from ToDoEvents where Title = 'done task'");
  EXPECT_FALSE(view.Active());
  view.Open();
  EXPECT_EQ(Column(view, "status"), (std::vector<std::string>{"2"}));

  Query& reminders = data_->GetQuery(QueryName::VdbQuery3);
  reminders.Open();
  EXPECT_EQ(Column(reminders, "Title"), (std::vector<std::string>{"reminder"}));
  reminders.First();
  EXPECT_EQ(reminders.FieldByName("Note").AsString(), "ring");
  EXPECT_GT(reminders.FieldByName("RecordId").AsInteger(), 0);

  // Replacing the report SQL keeps the three tasks whose status is not 2.
  Query& report = data_->GetQuery(QueryName::VdbQuery6);
  report.SetSql(
      "select Title, SubTitle, Subref, Note, Enterdate, StartDate, CompleteDate, NextDate, "
      "DoDate as dispdate, DoDate, Priority, status, Category from ToDoEvents "
      "where status <> 2 order by dispdate");
  report.Open();
  EXPECT_EQ(report.RecordCount(), 3);

  Query& groups = data_->GetQuery(QueryName::VdbQuery7);
  // Every task has the category "Home", so the grouping query gives that one description.
  groups.Open();
  EXPECT_EQ(Column(groups, "Description"), (std::vector<std::string>{"Home"}));

  // An SQL error reaches the program with the component's text.
  view.SetSql("select * from ToDoEvents where");
  EXPECT_THROW(view.Open(), DatabaseError);
  EXPECT_FALSE(view.Active());
}

// The sync's tables come into a database made before them, hold any text
// in their blobs, and have transactions of their own.
TEST_F(VdbDataModuleTest, SyncTablesAreMadeWhenFirstNeededAndKeepAnyText) {
  // Counts how often the listener is told of a posted or deleted task.
  int changes = 0;
  data_->SetTaskChangeListener([&] { ++changes; });
  const int32_t task = AddTask("Synced");
  EXPECT_EQ(changes, 1) << "a posted task is told";

  data_->OpenSyncTables();
  RecordTable& items = data_->SyncItems();
  // Mixed-script text with a CRLF and 5000 more characters must come back byte for byte.
  const std::string text = "Zażółć gęślą jaźń 日本語 \r\n" + std::string(5000, 'x');
  items.Insert();
  const int32_t id = items.FieldByName("RecordId").AsInteger();
  items.FieldByName("TaskId").SetInteger(task);
  items.FieldByName("Uid").SetString("日本-1");
  items.FieldByName("Ics").SetString(text);
  items.Post();

  // The sync transaction is separate from the task transaction; rolling it back drops only the
  // "undone" item, leaving 1.
  data_->StartSyncTransaction();
  items.Insert();
  items.FieldByName("Uid").SetString("undone");
  items.Post();
  data_->RollbackSync();
  EXPECT_EQ(items.RecordCount(), 1);

  data_->Close();
  data_->Open(location_);
  // After reopening, the sync tables are opened again before use; SyncAccount is opened along with
  // SyncItems.
  data_->OpenSyncTables();
  ASSERT_TRUE(data_->SyncItems().Locate(id));
  EXPECT_EQ(data_->SyncItems().FieldByName("Uid").AsString(), "日本-1");
  EXPECT_EQ(data_->SyncItems().FieldByName("Ics").AsString(), text);
  EXPECT_EQ(data_->SyncItems().FieldByName("TaskId").AsInteger(), task);
  EXPECT_TRUE(data_->SyncAccount().Active());
  EXPECT_EQ(data_->CheckIntegrity(location_).status, IntegrityReport::Status::kClean);

  TaskTable& tasks = data_->Tasks();
  ASSERT_TRUE(tasks.Locate(task));
  // Deleting the task tells the listener a second time.
  tasks.Delete();
  EXPECT_EQ(changes, 2) << "a deletion is told too";
}

}  // namespace
}  // namespace plenara
