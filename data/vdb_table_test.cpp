// The table component over the application's tables: opening them as the
// data module does, the standing filter, locating by RecordId, the record
// lifecycle with memo values through the blob stream, indexes, and what
// fails with which message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "data/data_test_util.h"
#include "data/date_time.h"
#include "data/errors.h"
#include "data/vdb_blob_stream.h"
#include "data/vdb_fields.h"

namespace vdb::data::test {
namespace {

// The message of what `body` raised ("" when it raised nothing).
template <class Body>
std::string Raised(Body&& body) {
  // Only std::exception and types derived from it are caught; anything else thrown leaves the
  // test, and the message is taken from what().
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Because a body that raised nothing gives "", a test expecting a message also fails when the
  // call unexpectedly succeeds, and it shows an empty actual value.
  return "";
}

// Each test gets a fresh database and table component. They are connected and configured but not
// opened, so a test can still set an index, an event handler or the filter state before it calls
// Open itself.
class TaskTable : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Connect(db_);
    // This is the same name db_ is constructed with, which is how the table reaches its database.
    tasks_.SetDatabaseName("VdbDatabase1");
    tasks_.SetTableName("ToDoEvents.dat");
    tasks_.SetFlushMode(TVdbFlushMode::tfmSecure);
    // With the filter on from the start, four of the five records are visible. RecordId 3 has
    // another SortIndex and stays hidden until filtering is switched off.
    tasks_.SetFilter("SortIndex = 1");
    tasks_.SetFiltered(true);
  }

  // Unknown names throw, with the component name as prefix, as FailuresAndTheirMessages checks.
  TField& F(const char* name) { return tasks_.FieldByName(name); }

  TVdbDatabase db_{nullptr, "VdbDatabase1"};
  // The component names reappear in messages, for example "VdbTable1: Locate needs one value for
  // each key field".
  TVdbTable tasks_{nullptr, "VdbTable1"};
};

TEST_F(TaskTable, OpensThroughTheStandingFilter) {
  tasks_.Open();
  // A leading backslash is put before the table name, and an extension already given is kept.
  EXPECT_EQ(tasks_.TablePath(), "\\ToDoEvents.dat");
  EXPECT_EQ(tasks_.TableLevel(), 3);
  EXPECT_TRUE(tasks_.CanModify());
  EXPECT_EQ(tasks_.FieldCount(), 34);
  // FieldAt counts from zero, so the eighteenth field is the AutoInc key, which the component
  // marks read-only.
  EXPECT_EQ(tasks_.FieldAt(17).FieldName(), "RecordId");
  EXPECT_EQ(tasks_.FieldDataType(tasks_.FieldAt(17)), TVdbDataType::dtAutoInc);
  EXPECT_TRUE(tasks_.FieldAt(17).ReadOnly());
  EXPECT_EQ(tasks_.FieldDefsVdb()[16].Specification, "$Title:50");
  EXPECT_EQ(tasks_.FieldDefsVdb()[0].Size, 50);
  EXPECT_EQ(tasks_.FieldDataType(F("Note")), TVdbDataType::dtMemo);
  EXPECT_TRUE(F("Note").IsBlob());
  // Filtered, the order is RecordId 1, 2, 4, 5, with RecordId 3 skipped.
  EXPECT_EQ(Titles(tasks_),
            (std::vector<std::string>{"Call Anna", "Pay rent", "Write report", "Book hotel"}));
  EXPECT_EQ(tasks_.RecordCount(), 4);
  // Switched off, the discarded record is seen too; either way the dataset
  // is at its first record.
  tasks_.Last();
  tasks_.SetFiltered(false);
  EXPECT_TRUE(tasks_.Bof());
  EXPECT_EQ(F("Title").AsString(), "Call Anna");
  EXPECT_EQ(tasks_.RecordCount(), 5);
  EXPECT_EQ(Titles(tasks_).size(), 5u);
  // A filter changed while unfiltered waits for the switch.
  tasks_.SetFilter("status = 0");
  EXPECT_EQ(tasks_.RecordCount(), 5);
  tasks_.SetFiltered(true);
  // The new filter replaces the standing one rather than adding to it: RecordId 3 now shows, while
  // RecordIds 2 and 4 drop out.
  EXPECT_EQ(Titles(tasks_),
            (std::vector<std::string>{"Call Anna", "Discarded draft", "Book hotel"}));
  // Changed while filtered, it takes effect at once.
  tasks_.SetFilter("SortIndex = 1 and Priority >= 3");
  // Of the four SortIndex 1 records, only RecordIds 4 and 5 also have Priority 3 or more.
  EXPECT_EQ(Titles(tasks_), (std::vector<std::string>{"Write report", "Book hotel"}));
}

TEST_F(TaskTable, TheSettingsTableIsAFileOfTheContainer) {
  // This component has neither the fixture's filter nor its flush mode, so every record of this
  // table is visible.
  TVdbTable settings(nullptr, "VdbTable2");
  settings.SetDatabaseName("VdbDatabase1");
  // No extension is given here, so the path gets ".dat" appended.
  settings.SetTableName("Settings");
  settings.Open();
  EXPECT_EQ(settings.TablePath(), "\\Settings.dat");
  EXPECT_TRUE(settings.IsEmpty());
  // On the empty table there is no current record, and a boolean field reads false instead of
  // throwing.
  EXPECT_FALSE(settings.FieldByName("ShowHints").AsBoolean());
  // Edit on the empty table inserts the settings record.
  settings.Edit();
  EXPECT_EQ(settings.State(), TDataSetState::dsInsert);
  settings.FieldByName("ShowHints").SetAsBoolean(true);
  settings.Post();
  // Closing and reopening shows that the posted value is read back from the table.
  settings.Close();
  settings.Open();
  EXPECT_EQ(settings.RecordCount(), 1);
  EXPECT_TRUE(settings.FieldByName("ShowHints").AsBoolean());
  // A boolean left unset in the insert reads false.
  EXPECT_FALSE(settings.FieldByName("ShowTips").AsBoolean());
  // A true boolean reads as the text "True".
  EXPECT_EQ(settings.FieldByName("ShowHints").AsString(), "True");
}

TEST_F(TaskTable, LocatesByRecordIdThroughTheFilter) {
  tasks_.Open();
  tasks_.Last();
  ASSERT_EQ(F("Title").AsString(), "Book hotel");
  // RecordId 3 is the discarded task: not found, the position stays.
  EXPECT_FALSE(tasks_.Locate("RecordId", {3}, 0));
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
  // When Locate finds a record, it becomes current and both Bof and Eof are cleared.
  EXPECT_TRUE(tasks_.Locate("RecordId", {4}, 0));
  EXPECT_EQ(F("Title").AsString(), "Write report");
  EXPECT_EQ(F("RecordId").AsInteger(), 4);
  EXPECT_FALSE(tasks_.Bof());
  EXPECT_FALSE(tasks_.Eof());
  // Next moves from RecordId 4 to RecordId 5, the next record the filter lets through.
  tasks_.Next();
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
  tasks_.SetFiltered(false);
  // With the filter off, the same RecordId is found.
  EXPECT_TRUE(tasks_.Locate("RecordId", {3}, 0));
  EXPECT_EQ(F("Title").AsString(), "Discarded draft");
  // Other kinds of key, and Lookup, which leaves the position alone.
  EXPECT_TRUE(tasks_.Locate("title", {"pay"}, loCaseInsensitive | loPartialKey));
  EXPECT_EQ(F("RecordId").AsInteger(), 2);
  // Several keys are separated by ';' and take their values in the same order. The first match in
  // table order is RecordId 3.
  EXPECT_TRUE(tasks_.Locate("Category;Priority", {"Work", 3}, 0));
  EXPECT_EQ(F("Title").AsString(), "Discarded draft");
  // Lookup returns the requested fields of the match, in the order the result list names them.
  EXPECT_EQ(tasks_.Lookup("RecordId", {5}, "Title;Priority"),
            (std::vector<TVariant>{"Book hotel", 5}));
  EXPECT_EQ(F("Title").AsString(), "Discarded draft");
  // No match gives an empty vector, not an exception.
  EXPECT_TRUE(tasks_.Lookup("RecordId", {77}, "Title").empty());
}

TEST_F(TaskTable, LocateConditions) {
  tasks_.Open();
  // TryEncodeDate reports success and writes the date into day, which the date cases below format
  // back.
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2004, 3, 5, day));
  struct Case {
    const char* keys;
    std::vector<TVariant> values;
    bool partial;
    const char* condition;
  };
  // Each key becomes $Field, and keys are joined by " and ". A partial text gets '*' inside its
  // quotes, and a null value becomes "not $Field". Texts go in double quotes, or in single quotes
  // when they contain a double quote. A text with both kinds is split and concatenated, each part
  // quoted with the kind it lacks. Dates are written dd.mm.yyyy, and a date-time adds
  // _hh:mm:ss.zzz, so day + 14.5/24 gives 14:30:00.000. The text "3" for the integer Priority is
  // written unquoted.
  const Case cases[] = {
      {"RecordId", {7}, false, "$RecordId = 7"},
      {"Title", {"Call"}, true, "$Title = \"Call*\""},
      {"Title", {TVariant()}, false, "not $Title"},
      {"Title", {"say \"hi\""}, false, "$Title = 'say \"hi\"'"},
      {"Title", {"it's \"x\""}, false, "$Title = (\"it's \" + '\"x\"')"},
      {"issub;DoDate",
       {true, TVariant::FromDateTime(day)},
       false,
       "$issub = True and $DoDate = 05.03.2004"},
      {"Reminderdate",
       {TVariant::FromDateTime(day + 14.5 / 24)},
       false,
       "$Reminderdate = 05.03.2004_14:30:00.000"},
      {"Priority", {"3"}, false, "$Priority = 3"},
  };
  for (const Case& c : cases) {
    // Streaming the keys names the failing case in the output.
    EXPECT_EQ(tasks_.LocateCondition(c.keys, c.values, c.partial), c.condition) << c.keys;
  }
  // A text where a number is wanted would change what the condition says.
  EXPECT_EQ(Raised([&] { tasks_.LocateCondition("Priority", {"1 or 1"}, false); }),
            "'1 or 1' is not a valid integer value");
  // Two key fields with only one value are refused before any condition is built.
  EXPECT_EQ(Raised([&] { tasks_.LocateCondition("Priority;Title", {1}, false); }),
            "VdbTable1: Locate needs one value for each key field");
  // A title with both quote characters is found as it is.
  tasks_.Insert();
  F("Title").SetAsString("it's \"x\"");
  // SortIndex 1 keeps the new record inside the standing filter, so First and Locate can reach it.
  F("SortIndex").SetAsInteger(1);
  tasks_.Post();
  tasks_.First();
  EXPECT_TRUE(tasks_.Locate("Title", {"it's \"x\""}, 0));
  // Five records already exist, so the insert is given RecordId 6.
  EXPECT_EQ(F("RecordId").AsInteger(), 6);
}

TEST_F(TaskTable, InsertEditCancelAndDeleteWithMemos) {
  tasks_.Open();
  tasks_.Insert();
  EXPECT_EQ(tasks_.State(), TDataSetState::dsInsert);
  // The new record has its RecordId from the start.
  EXPECT_EQ(F("RecordId").AsInteger(), 6);
  F("Title").SetAsString("Water the plants");
  F("SortIndex").SetAsInteger(1);
  // RecordId is already set during the insert, so another field can copy it before Post.
  F("Subref").SetAsInteger(F("RecordId").AsInteger());
  // Dates are read and shown day first, so 05/03/2024 is 5 March.
  F("DoDate").SetAsString("05/03/2024");
  const std::string note = std::string(3000, 'x') + " and the end";
  {
    // The stream lives only inside this block, so it is destroyed before Post runs.
    auto stream = tasks_.CreateBlobStream(F("Note"), TBlobStreamMode::bmWrite);
    stream->Write(note.data(), 1000);
    // The second Write continues where the first ended: 3012 bytes in all, first 1000 and then
    // 2012.
    stream->Write(note.data() + 1000, static_cast<int64_t>(note.size()) - 1000);
  }
  tasks_.Post();
  EXPECT_EQ(tasks_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(F("Title").AsString(), "Water the plants");
  EXPECT_EQ(F("Note").AsString(), note);
  EXPECT_EQ(F("DoDate").AsString(), "05/03/2024");
  EXPECT_EQ(tasks_.RecordCount(), 5);
  {
    auto stream = tasks_.CreateBlobStream(F("Note"), TBlobStreamMode::bmRead);
    std::string back(5000, '\0');
    // The buffer is larger than the memo. Read returns the 3012 bytes it delivered, and resize
    // drops the rest.
    back.resize(static_cast<size_t>(stream->Read(back.data(), 5000)));
    EXPECT_EQ(back, note);
    // Seek returns the new position, 3012 - 3 = 3009.
    EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), static_cast<int64_t>(note.size()) - 3);
  }

  // An edit cancelled: the record and its memo as they were.
  tasks_.Edit();
  F("Title").SetAsString("Water the garden");
  // The memo is changed through the field rather than through a stream, and Cancel undoes it
  // together with the title.
  F("Note").SetAsString("short");
  EXPECT_EQ(F("Note").AsString(), "short");
  tasks_.Cancel();
  EXPECT_EQ(F("Title").AsString(), "Water the plants");
  EXPECT_EQ(F("Note").AsString(), note);
  // Posted.
  tasks_.Edit();
  F("Title").SetAsString("Water the garden");
  // Non-ASCII text in the memo survives Post, Close and Open.
  F("Note").SetAsString("Täglich gießen");
  tasks_.Post();
  tasks_.Close();
  tasks_.Open();
  ASSERT_TRUE(tasks_.Locate("RecordId", {6}, 0));
  EXPECT_EQ(F("Title").AsString(), "Water the garden");
  EXPECT_EQ(F("Note").AsString(), "Täglich gießen");
  EXPECT_EQ(F("Subref").AsInteger(), 6);

  // Deleted: the next record is current.
  ASSERT_TRUE(tasks_.Locate("RecordId", {1}, 0));
  tasks_.Delete();
  // This is the five visible records less the deleted one.
  EXPECT_EQ(tasks_.RecordCount(), 4);
  EXPECT_FALSE(tasks_.Locate("RecordId", {1}, 0));
  std::vector<std::string> titles = Titles(tasks_);
  // Sorting makes the comparison independent of the visible order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Book hotel", "Pay rent", "Water the garden",
                                              "Write report"}));
  // A record discarded through the filter leaves the dataset's view.
  ASSERT_TRUE(tasks_.Locate("RecordId", {2}, 0));
  tasks_.Edit();
  // SortIndex 0 no longer meets the standing filter. After Post the record leaves the view and
  // another record becomes current.
  F("SortIndex").SetAsInteger(0);
  tasks_.Post();
  EXPECT_EQ(tasks_.RecordCount(), 3);
  EXPECT_NE(F("Title").AsString(), "Pay rent");
  // An insert cancelled takes its RecordId back.
  tasks_.Insert();
  // RecordIds 1 to 6 have been used, so the insert gets 7.
  EXPECT_EQ(F("RecordId").AsInteger(), 7);
  tasks_.Cancel();
  tasks_.Insert();
  // Cancel gave 7 back, so the next insert is given the same number.
  EXPECT_EQ(F("RecordId").AsInteger(), 7);
  tasks_.Delete();  // while inserting: the insert goes
  EXPECT_EQ(tasks_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(tasks_.RecordCount(), 3);
}

TEST_F(TaskTable, FieldValuesAndConversions) {
  tasks_.Open();
  tasks_.Insert();
  F("Title").SetAsString("Dentist");
  // Period accepts digits as text and converts them when read as an integer.
  F("Period").SetAsString("2");
  EXPECT_EQ(F("Period").AsInteger(), 2);
  // Setting a text that is not a number succeeds; the failure comes only when it is read as an
  // integer.
  F("Period").SetAsString("x");
  EXPECT_EQ(Raised([&] { F("Period").AsInteger(); }), "'x' is not a valid integer value");
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, day));
  F("DoDate").SetAsDateTime(day + 0.75);  // a date keeps its day
  EXPECT_EQ(F("DoDate").AsDateTime(), day);
  // A date-time field keeps the fraction of the day: 0.75 is 18:00.
  F("Reminderdate").SetAsDateTime(day + 0.75);
  EXPECT_DOUBLE_EQ(F("Reminderdate").AsDateTime(), day + 0.75);
  // When there is a time part, the display adds hh:mm:ss. For a whole day, set next, it shows the
  // date alone.
  EXPECT_EQ(F("Reminderdate").DisplayText(), "29/02/2024 18:00:00");
  F("Reminderdate").SetAsDateTime(day);
  EXPECT_EQ(F("Reminderdate").DisplayText(), "29/02/2024");
  // Null dates and texts read as nothing.
  EXPECT_TRUE(F("StartDate").IsNull());
  EXPECT_EQ(F("StartDate").AsString(), "");
  // A null date reads as 0 rather than throwing.
  EXPECT_EQ(F("StartDate").AsDateTime(), 0);
  EXPECT_EQ(F("Hyperlink").AsString(), "");
  F("issub").SetAsString("True");
  EXPECT_TRUE(F("issub").AsBoolean());
  // Only recognised boolean texts are accepted, and the message names the field.
  EXPECT_EQ(Raised([&] { F("issub").SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'issub'");
  // Weekstring takes 16-bit values, so 70000 is refused and the message gives the allowed range.
  EXPECT_EQ(Raised([&] { F("Weekstring").SetAsInteger(70000); }),
            "70000 is not a valid value for field 'Weekstring'. The allowed range is -32768 to "
            "32767");
  // The date is checked when it is set, since February 2024 has 29 days.
  EXPECT_EQ(Raised([&] { F("DoDate").SetAsString("31/02/2024"); }),
            "'31/02/2024' is not a valid date");
  // Windows-1252 holds "é" and "€", not a Chinese character.
  F("Title").SetAsString("Café für 5 €");
  EXPECT_EQ(F("Title").AsString(), "Café für 5 €");
  // A character outside the code page is refused, and the field keeps its previous value.
  EXPECT_EQ(Raised([&] { F("Title").SetAsString("Tea 茶"); }),
            "The character \"茶\" cannot be stored in field 'Title'");
  EXPECT_EQ(F("Title").AsString(), "Café für 5 €");
  // A text longer than the field is cut to its size.
  F("Category").SetAsString(std::string(30, 'c'));
  // Category holds 20 characters, so 30 are cut to 20 without an error.
  EXPECT_EQ(F("Category").AsString(), std::string(20, 'c'));
  F("Title").Clear();
  EXPECT_TRUE(F("Title").IsNull());
  // Cancel drops the whole insert, so nothing of this test reaches the table.
  tasks_.Cancel();
}

TEST_F(TaskTable, FailuresAndTheirMessages) {
  // This is a second component on the same database, not yet given a table name.
  TVdbTable other(nullptr, "VdbTable9");
  other.SetDatabaseName("VdbDatabase1");
  EXPECT_EQ(Raised([&] { other.Open(); }), "No table name defined for VdbTable9.");
  other.SetTableName("Nope");
  // The message quotes the path with the backslash and ".dat" that Open adds.
  EXPECT_EQ(Raised([&] { other.Open(); }),
            "Opening table \"\\Nope.dat\": Cannot open table. File not found or access denied: "
            "\"\\Nope.dat\".");
  // A failed Open leaves the dataset closed.
  EXPECT_FALSE(other.Active());
  other.SetTableName("ToDoEvents.dat");
  other.SetIndexName("Nope");
  // The index name is completed with ".ind" before it is looked up.
  EXPECT_EQ(Raised([&] { other.Open(); }), "The index Nope.ind does not exist.");
  EXPECT_FALSE(other.Active());
  // The level is checked when it is set, even on a closed dataset.
  EXPECT_EQ(Raised([&] { other.SetTableLevel(4); }), "Valid table levels are 1 to 3.");

  tasks_.Open();
  EXPECT_EQ(Raised([&] { tasks_.FieldByName("Nope"); }), "VdbTable1: Field 'Nope' not found");
  EXPECT_EQ(Raised([&] { F("Title").SetAsString("x"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(Raised([&] { tasks_.SetTableName("Other"); }),
            "Cannot perform this operation on an open dataset");
  tasks_.Edit();
  // The refused assignment does not end edit mode.
  EXPECT_EQ(Raised([&] { F("RecordId").SetAsInteger(9); }), "Field 'RecordId' cannot be modified");
  EXPECT_EQ(tasks_.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Raised([&] { tasks_.CreateBlobStream(F("Title"), TBlobStreamMode::bmRead); }),
            "Field 'Title' is not a memo or blob field");
  tasks_.Cancel();
  // After Cancel the dataset is browsing again, and a write stream needs edit or insert mode.
  EXPECT_EQ(Raised([&] { tasks_.CreateBlobStream(F("Note"), TBlobStreamMode::bmWrite); }),
            "Dataset not in edit or insert mode");

  // A record edited through another dataset is held; the failing Edit
  // leaves the dataset browsing.
  other.SetIndexName("");
  // Unfiltered and in table order, other starts on RecordId 1. That is the same record tasks_
  // starts on, so the two Edits meet on it.
  other.Open();
  tasks_.Edit();
  EXPECT_EQ(Raised([&] { other.Edit(); }),
            "Entering record: Table access not possible at this time. Record is being edited by "
            "another user.");
  EXPECT_EQ(other.State(), TDataSetState::dsBrowse);
  tasks_.Cancel();
  // A record another dataset deleted cannot be edited or deleted.
  other.Edit();
  other.Cancel();
  // tasks_ deletes RecordId 1, the record other is still on.
  tasks_.Delete();
  EXPECT_EQ(Raised([&] { other.Edit(); }), "This record has been deleted");
  EXPECT_EQ(Raised([&] { other.Delete(); }), "This record has been deleted");
  // The deleted record's number went to the table's last record.
  other.Refresh();
  // After Refresh, other shows RecordId 5 in the deleted record's place, and that record can be
  // edited.
  EXPECT_EQ(other.FieldByName("Title").AsString(), "Book hotel");
  other.Edit();
  other.Cancel();
}

TEST_F(TaskTable, IndexesOrderTheRecords) {
  // With this index, the visible records are ordered by title.
  tasks_.SetIndexName("ToDoEvents.id");
  tasks_.Open();
  EXPECT_EQ(Titles(tasks_),
            (std::vector<std::string>{"Book hotel", "Call Anna", "Pay rent", "Write report"}));
  // Clearing the index name on an open dataset goes back to table order without reopening.
  tasks_.SetIndexName("");
  EXPECT_EQ(Titles(tasks_),
            (std::vector<std::string>{"Call Anna", "Pay rent", "Write report", "Book hotel"}));
  // A name is completed as the engine names index files.
  struct Case {
    const char* given;
    const char* used;
  };
  // A name with no extension, or with a trailing dot, gets ".ind". The extensions .id, .inr, .in3
  // and .IND are kept as given, case included. .in0 is not kept as an extension, so ".ind" is
  // appended after it. An empty name stays empty.
  const Case cases[] = {{"Title", "Title.ind"},
                        {"Title.", "Title.ind"},
                        {"ToDoEvents.id", "ToDoEvents.id"},
                        {"ToDoEvents.inr", "ToDoEvents.inr"},
                        {"Title.in3", "Title.in3"},
                        {"Title.IND", "Title.IND"},
                        {"Title.in0", "Title.in0.ind"},
                        {"", ""}};
  // NormaliseIndexName is static, so it needs no open table.
  for (const Case& c : cases) EXPECT_EQ(TVdbTable::NormaliseIndexName(c.given), c.used) << c.given;
}

TEST_F(TaskTable, BookmarksAndRecordNumbers) {
  tasks_.Open();
  tasks_.Next();
  // The bookmark of the second visible record is 2, the record number of RecordId 2.
  const TBookmark mark = tasks_.GetBookmark();
  EXPECT_EQ(mark, 2);
  tasks_.Last();
  tasks_.GotoBookmark(mark);
  EXPECT_EQ(F("Title").AsString(), "Pay rent");
  EXPECT_EQ(tasks_.RecNo(), 2);
  // GotoRecordNumber takes table record numbers, so record 4 is the third visible record.
  tasks_.GotoRecordNumber(4);
  EXPECT_EQ(F("Title").AsString(), "Write report");
  // Record 3 is not seen through the filter.
  EXPECT_EQ(Raised([&] { tasks_.GotoRecordNumber(3); }), "Record 3 not found");
  EXPECT_EQ(Raised([&] { tasks_.GotoRecordNumber(99); }), "Record 99 not found");
}

TEST_F(TaskTable, OnFilterRecordHidesRecordsOnTopOfTheFilter) {
  // The handler runs on top of the standing filter. Because status 2 also hides RecordId 2, three
  // records are left.
  tasks_.OnFilterRecord = [](TDataSet& d, bool& accept) {
    accept = d.FieldByName("status").AsInteger() != 2;
  };
  tasks_.Open();
  EXPECT_EQ(Titles(tasks_), (std::vector<std::string>{"Call Anna", "Write report", "Book hotel"}));
  EXPECT_EQ(tasks_.RecordCount(), 3);
  // Locate honours the handler as well.
  EXPECT_FALSE(tasks_.Locate("RecordId", {2}, 0));
  EXPECT_TRUE(tasks_.Locate("RecordId", {5}, 0));
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
  tasks_.Last();
  tasks_.Prior();
  EXPECT_EQ(F("Title").AsString(), "Write report");
  tasks_.Prior();
  EXPECT_EQ(F("Title").AsString(), "Call Anna");
  tasks_.Prior();
  // Prior on the first record sets Bof and leaves that record current.
  EXPECT_TRUE(tasks_.Bof());
  EXPECT_EQ(F("Title").AsString(), "Call Anna");
}

TEST_F(TaskTable, FindFirstAndNextUseTheFilterUnfiltered) {
  // The filter is set but not applied. Open shows all five records, and the Find methods search by
  // the filter text.
  tasks_.SetFiltered(false);
  tasks_.SetFilter("status = 0");
  tasks_.Open();
  ASSERT_TRUE(tasks_.FindFirst());
  EXPECT_EQ(F("Title").AsString(), "Call Anna");
  ASSERT_TRUE(tasks_.FindNext());
  EXPECT_EQ(F("Title").AsString(), "Discarded draft");
  ASSERT_TRUE(tasks_.FindNext());
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
  // FindNext fails after the last match and leaves the position where it was.
  EXPECT_FALSE(tasks_.FindNext());
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
  ASSERT_TRUE(tasks_.FindPrior());
  EXPECT_EQ(F("Title").AsString(), "Discarded draft");
  ASSERT_TRUE(tasks_.FindLast());
  EXPECT_EQ(F("Title").AsString(), "Book hotel");
}

TEST_F(TaskTable, ListenersHearOfEveryChange) {
  std::vector<std::string> heard;
  // AddListener returns an id, which is used later to remove the listener. Every event kind in the
  // switch is recorded by name, and a field change also records which field.
  const int id = tasks_.AddListener([&](TDataEvent e, TField* f) {
    switch (e) {
      case TDataEvent::deFieldChange:
        heard.push_back("field " + f->FieldName());
        break;
      case TDataEvent::deRecordChange:
        heard.push_back("record");
        break;
      case TDataEvent::deDataSetChange:
        heard.push_back("dataset");
        break;
      case TDataEvent::deDataSetScroll:
        heard.push_back("scroll");
        break;
      case TDataEvent::deUpdateState:
        heard.push_back("state");
        break;
      case TDataEvent::deDestroying:
        heard.push_back("gone");
        break;
    }
  });
  tasks_.Open();
  tasks_.Next();
  tasks_.Edit();
  F("Title").SetAsString("Pay the rent");
  tasks_.Post();
  tasks_.RemoveListener(id);
  tasks_.Close();
  // Open gives "state" and "dataset", Next gives "scroll", and the rest comes from Edit, the
  // assignment and Post. Close happens after RemoveListener, so none of its events is heard.
  EXPECT_EQ(heard, (std::vector<std::string>{"state", "dataset", "scroll", "state", "record",
                                             "field Title", "state", "dataset"}));
}

TEST_F(TaskTable, AProtectedTableAsksForItsPassword) {
  TVdbTable made(nullptr, "Made");
  made.SetDatabaseName("VdbDatabase1");
  made.SetTableName("Secret");
  // The field definitions are filled in before CreateTable, which builds the table from them.
  made.FieldDefsVdb().Add("Name", TVdbDataType::dtString, 20);
  made.SetPassword("GEHEIM");
  made.CreateTable();

  std::vector<std::string> asked;
  std::string answer = "geheim";  // handed over upper-cased
  // The handler records which table asks, and it sets retry only when it has a password to offer.
  db_.OnPassword = [&](TVdbDatabase&, const std::string& table, std::string& password, int32_t&,
                       bool& retry) {
    asked.push_back(table);
    password = answer;
    retry = !answer.empty();
  };
  TVdbTable secret(nullptr, "VdbTable3");
  secret.SetDatabaseName("VdbDatabase1");
  secret.SetTableName("Secret");
  secret.Open();
  // The password is accepted at the first request, and the table is named by its path.
  EXPECT_EQ(asked, (std::vector<std::string>{"\\Secret.dat"}));
  EXPECT_TRUE(secret.CanModify());
  secret.Close();
  // A wrong password is asked again; no answer fails the open.
  asked.clear();
  int tries = 0;
  db_.OnPassword = [&](TVdbDatabase&, const std::string&, std::string& password, int32_t&,
                       bool& retry) {
    password = "wrong";
    // Each call gives a wrong password. Retry stays set for the first two calls only, so the
    // handler is called three times before Open gives up.
    retry = ++tries < 3;
  };
  const std::string m = Raised([&] { secret.Open(); });
  EXPECT_EQ(tries, 3);
  // rfind at position 0 checks that the message starts with the table's prefix, whatever follows
  // it.
  EXPECT_EQ(m.rfind("Opening table \"\\Secret.dat\": ", 0), 0u) << m;
  EXPECT_FALSE(secret.Active());
}

}  // namespace
}  // namespace vdb::data::test
