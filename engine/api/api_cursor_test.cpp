// Cursors through the flat interface: moving and reading, the row buffer,
// orders, filters and selections, finding by key, compiled conditions,
// pushed positions and cursors that follow another cursor.
#include <gtest/gtest.h>

#include "engine/api/api_test_util.h"
#include "engine/cursor/cursor_hooks.h"

namespace vdb::apitest {
namespace {

// Each test runs once per database kind. It starts with an open session, a Tasks table holding
// five records and one cursor on it. In insertion order the records are: 1 Prio 2 Home, 2 Prio 1
// Home, 3 Prio 3 Work, 4 Prio 1 Travel, 5 Prio 2 Work.
class Cursors : public ApiTest, public ::testing::WithParamInterface<DbKind> {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    s_ = Open(GetParam());
    CreateTasks(s_);
    t_ = EngOpenTable(s_, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
    // A handle of 0 or less means the open failed.
    ASSERT_GT(t_, 0);
    ids_ = AddTasks(s_, t_,
                    {{"Call Anna", 2, "Home"},
                     {"Pay rent", 1, "Home"},
                     {"Write report", 3, "Work"},
                     {"Book hotel", 1, "Travel"},
                     {"Call Bob", 2, "Work"}});
    c_ = EngOpenCursor(t_);
    ASSERT_GT(c_, 0);
  }

  // Reads the current record's Title as text; the return code of the read is not checked.
  std::string Title() {
    char text[64] = {};
    EngGetValueText(c_, "Title", text, sizeof text);
    return text;
  }

  int16_t s_ = 0;
  int16_t t_ = 0;
  int16_t c_ = 0;
  // Holds the AutoInc values AddTasks assigned, in insertion order.
  std::vector<int32_t> ids_;
};

TEST_P(Cursors, MovingThroughTheRecords) {
  // EngFirst and EngLast both return 1 in this test, so their result is not a record number.
  EXPECT_EQ(EngFirst(c_), 1);
  EXPECT_EQ(Title(), "Call Anna");
  // Skip returns 0 when it arrives, so skipping 3 from record 1 reaches record 4.
  EXPECT_EQ(EngSkip(c_, 3), 0);
  EXPECT_EQ(Title(), "Book hotel");
  // Skipping past the end stops on the last record, record 5, and reports VDB_NO_RECORD.
  EXPECT_EQ(EngSkip(c_, 5), VDB_NO_RECORD);  // past the end: stays on the last
  EXPECT_EQ(EngGetRecordNumber(c_), 5);
  EXPECT_EQ(EngSkip(c_, 0), 0);
  // In the same way, skipping before the start stops on record 1.
  EXPECT_EQ(EngSkip(c_, -10), VDB_NO_RECORD);
  EXPECT_EQ(EngGetRecordNumber(c_), 1);
  EXPECT_EQ(EngLast(c_), 1);
  EXPECT_EQ(Title(), "Call Bob");
  // A number beyond the count is clamped to 5 and returned. Record 0 is refused and the cursor
  // stays on record 5, as the sequence number 5 then shows.
  EXPECT_EQ(EngGotoRecord(c_, 99), 5);  // clamped to the count
  EXPECT_EQ(EngGotoRecord(c_, 0), VDB_NO_RECORD);
  // The last error text starts with the engine's code, here 19.
  EXPECT_EQ(LastError(s_), "19 Record not found");
  EXPECT_EQ(EngGetSequenceNumber(c_), 5);
  EXPECT_EQ(EngSetSequenceNumber(c_, 2), 2);
  EXPECT_EQ(Title(), "Pay rent");
  // Sequence number 0 is refused with -1.
  EXPECT_EQ(EngSetSequenceNumber(c_, 0), -1);
  EXPECT_EQ(EngGetTableLevel(c_), 3);
  char text[64];
  EXPECT_EQ(EngGetCursorTableName(c_, text, sizeof text, 0), 0);
  EXPECT_STREQ(text, "Tasks");
  // An unknown column name in a value read is reported as VDB_INVALID_EXPRESSION rather than
  // VDB_UNKNOWN_COLUMN.
  EXPECT_EQ(EngGetValueText(c_, "Nope", text, sizeof text), VDB_INVALID_EXPRESSION);
}

TEST_P(Cursors, AnEmptyTable) {
  const VdbFieldInfo cols[] = {Column("Name", VDB_TYPE_STRING, 10)};
  ASSERT_EQ(EngCreateTable(s_, "Empty", cols, 1, 3, 0, 0, "", ""), 0);
  // The cursor is opened directly on the new table's handle, and only the cursor handle is
  // checked.
  const int16_t e = EngOpenCursor(EngOpenTable(s_, "Empty", "", 0, VDB_RIGHTS_ALL, 0));
  ASSERT_GT(e, 0);
  EXPECT_EQ(EngFirst(e), VDB_NO_RECORD);
  EXPECT_EQ(EngLast(e), VDB_NO_RECORD);
  EXPECT_EQ(EngSkip(e, 0), VDB_NO_RECORD);
  EXPECT_EQ(EngGotoRecord(e, 5), VDB_NO_RECORD);
  EXPECT_EQ(EngGetRecordCount(e), 0);
  EXPECT_EQ(EngGetAutoIncValue(e), 0);
  EXPECT_EQ(EngSetAutoIncValue(e, 3), VDB_NO_RECORD_ID);
}

// 255 cursors at most; a freed slot is taken again.
TEST_P(Cursors, TheCursorTableHas255Slots) {
  // c_ already holds one slot, so 254 more reach the limit of 255.
  std::vector<int16_t> more;
  while (more.size() < 254) {
    const int16_t c = EngOpenCursor(t_);
    ASSERT_GT(c, 0) << more.size();
    more.push_back(c);
  }
  EXPECT_EQ(EngOpenCursor(t_), VDB_OUT_OF_MEMORY);
  // The table's use count counts every cursor on it, c_ included.
  EXPECT_EQ(EngGetTableUseCount(t_), 255);
  ASSERT_EQ(EngCloseCursor(more[100]), 0);
  // The handle freed by closing more[100] is the one handed out next.
  EXPECT_EQ(EngOpenCursor(t_), more[100]);
}

TEST_P(Cursors, TheRowBuffer) {
  VdbFieldInfo info;
  // Column numbers start at 1, and both 0 and 7 are unknown here.
  EXPECT_EQ(EngGetColumnInfo(c_, 7, &info), VDB_UNKNOWN_COLUMN);
  EXPECT_EQ(EngGetColumnInfo(c_, 0, &info), VDB_UNKNOWN_COLUMN);
  EXPECT_EQ(EngGetColumnType(c_, 3), VDB_TYPE_SMALLINT);
  EXPECT_EQ(EngGetColumnType(c_, 9), VDB_UNKNOWN_COLUMN);
  // Eight extra bytes let the row be placed at offset 8, away from the start of the buffer.
  std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(c_)) + 8);
  ASSERT_EQ(EngGotoRecord(c_, 3), 3);
  // The row may stand anywhere in the caller's buffer.
  ASSERT_EQ(EngGetRecord(c_, row.data() + 8), 0);
  int32_t prio = 0;
  double prio_float = 0;
  int32_t id = 0;
  int16_t is_null = -1;
  // The buffer start and the offset 8 are passed separately. The value is converted to the
  // requested kind, so the smallint Prio of record 3 reads as 3 both as an int32 and as a double.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 3, VDB_VALUE_INT32, &prio, 4, &is_null), 0);
  EXPECT_EQ(prio, 3);
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 3, VDB_VALUE_FLOAT, &prio_float, 8, &is_null), 0);
  EXPECT_EQ(prio_float, 3.0);
  // Column 1 holds the AutoInc value, here the third one AddTasks assigned.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 1, VDB_VALUE_INT32, &id, 4, &is_null), 0);
  EXPECT_EQ(id, ids_[2]);
  char small[6];
  // A 6-byte buffer takes five characters and the terminator, giving "Write".
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 2, VDB_VALUE_TEXT, small, sizeof small, &is_null),
            0);
  EXPECT_STREQ(small, "Write");  // cut to the buffer
  uint8_t short_text[8];
  // The short-text kind is length-prefixed: the first byte holds the length, 4, and the characters
  // of "Work" follow.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 4, VDB_VALUE_SHORT_TEXT, short_text,
                              sizeof short_text, &is_null),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(short_text + 1), short_text[0]), "Work");
  // Column 5 is null in this record, which is reported through is_null.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 5, VDB_VALUE_FLOAT, &prio_float, 8, &is_null), 0);
  EXPECT_EQ(is_null, 1);  // no date given
  // Too small for a number, a kind that does not exist, no buffer.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 3, VDB_VALUE_FLOAT, &prio_float, 4, &is_null),
            VDB_BUSY_OR_TOO_SMALL);
  // Value kind 8 does not exist, and a null row buffer is refused the same way.
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 3, 8, &prio_float, 8, &is_null), VDB_UNSPECIFIED);
  EXPECT_EQ(EngGetColumnValue(c_, nullptr, 0, 3, 1, &prio, 4, &is_null), VDB_UNSPECIFIED);
  EXPECT_EQ(EngGetColumnValue(c_, row.data(), 8, 8, 1, &prio, 4, &is_null), VDB_UNKNOWN_COLUMN);

  // Values into a row and from there into the cursor's record.
  ASSERT_EQ(EngInitRecord(c_, row.data()), 0);
  const int32_t seven = 7;
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 3, VDB_VALUE_INT32, &seven, 0), 0);
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 2, VDB_VALUE_TEXT, "New task", 0), 0);
  // A null pointer with the last argument 1 sets the column null; with 0, the same call is
  // refused.
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 4, VDB_VALUE_TEXT, nullptr, 1), 0);  // null
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 4, VDB_VALUE_TEXT, nullptr, 0), VDB_UNSPECIFIED);
  // Text that is not a number cannot go into the smallint column.
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 3, VDB_VALUE_TEXT, "many", 0), VDB_UNSPECIFIED);
  EXPECT_EQ(EngSetColumnValue(c_, row.data(), 9, VDB_VALUE_TEXT, "x", 0), VDB_UNKNOWN_COLUMN);
  // EngPutRecord copies the row into the cursor's record, which the value reads then show.
  ASSERT_EQ(EngPutRecord(c_, row.data()), 0);
  EXPECT_EQ(Title(), "New task");
  // The AutoInc value is set on that record and read back.
  ASSERT_EQ(EngSetAutoIncValue(c_, 42), 0);
  EXPECT_EQ(EngGetAutoIncValue(c_), 42);
  // The table itself is as it was.
  ASSERT_EQ(EngGotoRecord(c_, 3), 3);
  EXPECT_EQ(Title(), "Write report");
}

TEST_P(Cursors, OrdersFiltersAndSelections) {
  EXPECT_EQ(EngSetIndex(c_, "Nope"), VDB_NO_SUCH_INDEX);
  // ByPrio orders by Prio descending, then by Title: record 3 (Prio 3), records 1 and 5 (Prio 2),
  // then records 4 and 2 (Prio 1).
  ASSERT_EQ(EngSetIndex(c_, "ByPrio.ind"), 0);
  EXPECT_EQ(EngIsSequenced(c_), 0);
  // In index order there is no sequence number, so both calls give -1.
  EXPECT_EQ(EngGetSequenceNumber(c_), -1);
  EXPECT_EQ(EngSetSequenceNumber(c_, 1), -1);
  EXPECT_EQ(Titles(c_), (std::vector<std::string>{"Write report", "Call Anna", "Call Bob",
                                                  "Book hotel", "Pay rent"}));
  // An empty order returns the cursor to table sequence.
  ASSERT_EQ(EngSetOrder(c_, "", 0), 0);
  EXPECT_EQ(EngIsSequenced(c_), 1);
  // Neither name is an order this cursor accepts, and both fail with VDB_INVALID_ACCESS.
  EXPECT_EQ(EngSetOrder(c_, "Markierung", 0), VDB_INVALID_ACCESS);
  EXPECT_EQ(EngSetOrder(c_, "Nope", 0), VDB_INVALID_ACCESS);

  const std::u16string home = W("Cat = \"Home\"");
  ASSERT_EQ(EngSetFilter(c_, Wide(home), VDB_SELECT_ADD), 0);
  // Switching off a filter that is not active is refused.
  EXPECT_EQ(EngSetFiltered(c_, 0), VDB_INVALID_ACCESS);  // not filtered yet
  ASSERT_EQ(EngSetFiltered(c_, 1), 0);
  // Only records 1 and 2 have category Home.
  EXPECT_EQ(Titles(c_), (std::vector<std::string>{"Call Anna", "Pay rent"}));
  EXPECT_EQ(EngGetRecordCount(c_), 2);
  // Sequence numbers count inside the filtered set, so number 2 is record 2.
  ASSERT_EQ(EngSetSequenceNumber(c_, 2), 2);
  EXPECT_EQ(Title(), "Pay rent");
  EXPECT_EQ(EngGetSequenceNumber(c_), 2);
  ASSERT_EQ(EngSetFiltered(c_, 0), 0);
  EXPECT_EQ(EngGetRecordCount(c_), 5);

  const std::u16string none = W("Prio > 10");
  ASSERT_EQ(EngSetFilter(c_, Wide(none), VDB_SELECT_ADD), 0);
  // A filter that selects nothing is still applied, but EngSetFiltered then reports 1 instead of
  // 0.
  EXPECT_EQ(EngSetFiltered(c_, 1), 1);  // nothing selected
  ASSERT_EQ(EngSetFiltered(c_, 0), 0);

  const std::u16string broken = W("Prio = = 2");
  // A syntax error is reported by EngSetFilter and by EngSelect alike.
  EXPECT_EQ(EngSetFilter(c_, Wide(broken), VDB_SELECT_ADD), VDB_INVALID_CONDITION);
  EXPECT_EQ(EngSelect(c_, Wide(broken), VDB_SELECT_ADD, nullptr), VDB_INVALID_CONDITION);
  const std::u16string work = W("Cat = \"work\"");
  // EngSelect returns the number of matches. With the case ignored, records 3 and 5 match; when
  // lowercase "work" must match exactly, none do.
  EXPECT_EQ(EngSelect(c_, Wide(work), VDB_SELECT_ADD | VDB_SELECT_NO_CASE, nullptr), 2);
  EXPECT_EQ(EngSelect(c_, Wide(work), VDB_SELECT_ADD, nullptr), 0);  // case counts now
  // Locate: stop at the first match and show it.
  const std::u16string bob = W("Title = \"Call Bob\"");
  // With VDB_SELECT_STOP_READ the search ends at the first match, returns 1 and makes that record
  // current.
  EXPECT_EQ(EngSelect(c_, Wide(bob), VDB_SELECT_STOP_READ, nullptr), 1);
  EXPECT_EQ(Title(), "Call Bob");
  // The callback must be a plain function, so the lambda captures nothing and counts through a
  // static variable.
  static int calls = 0;
  auto progress = [](int32_t, int32_t) -> int16_t {
    ++calls;
    return 1;  // stop
  };
  const std::u16string all = W("Prio > 0");
  // A stopped search fails with VDB_ENGINE_ERROR, and the last error carries code 114.
  EXPECT_EQ(EngSelect(c_, Wide(all), VDB_SELECT_ADD, progress), VDB_ENGINE_ERROR);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(LastError(s_), "114 Operation canceled");
  EXPECT_EQ(EngSetKeywordFilter(c_, "hotel", 0, nullptr), VDB_INVALID_EXPRESSION);
}

TEST_P(Cursors, FindKey) {
  int16_t exact = -1;
  // The key text gives the index fields in order, separated by commas. An exact match sets exact
  // to 1 and returns the record number, here 5.
  EXPECT_EQ(EngFindKey(c_, "ByPrio", "2,Call Bob", &exact), 5);
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(Title(), "Call Bob");
  // A key naming only Prio is matched as a prefix, so the first index entry with Prio 2 is record
  // 1.
  EXPECT_EQ(EngFindKey(c_, "ByPrio", "2", &exact), 1);  // the first key with Prio 2
  EXPECT_EQ(exact, 1);
  // No entry equals "2,Call C". Because Prio is descending, the next entry in index order is the
  // first one with Prio 1, record 4, and exact is set to 0.
  EXPECT_EQ(EngFindKey(c_, "ByPrio", "2,Call C", &exact), 4);  // the next key after it
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(Title(), "Book hotel");
  // Prio 0 would sort after every entry, so nothing is found.
  EXPECT_EQ(EngFindKey(c_, "ByPrio", "0", &exact), VDB_NO_RECORD);
  EXPECT_EQ(EngFindKey(c_, "Nope", "1", &exact), VDB_NO_SUCH_INDEX);
  // The exact flag may be left out with nullptr. Tasks.id is keyed on Title.
  EXPECT_EQ(EngFindKey(c_, "Tasks.id", "Pay rent", nullptr), 2);
  // In index order the cursor carries on from what it found.
  ASSERT_EQ(EngSetIndex(c_, "ByPrio.ind"), 0);
  ASSERT_EQ(EngFindKey(c_, "ByPrio", "2,Call Anna", &exact), 1);
  ASSERT_EQ(EngSkip(c_, 1), 0);
  // Skip 1 follows ByPrio from record 1 to record 5, not to record 2.
  EXPECT_EQ(Title(), "Call Bob");
}

TEST_P(Cursors, CompiledConditions) {
  // The compiled code goes into a caller buffer, and its size is passed to the compile call.
  std::vector<uint8_t> code(256);
  const std::u16string prio = W("Prio = 1");
  ASSERT_EQ(EngCompileCondition(c_, code.data(), Wide(prio), 256), 0);
  ASSERT_EQ(EngGotoRecord(c_, 1), 1);
  // The test returns 1 when the current record meets the condition and 0 otherwise: record 1 has
  // Prio 2, record 2 has Prio 1.
  EXPECT_EQ(EngTestCondition(c_, code.data()), 0);
  ASSERT_EQ(EngGotoRecord(c_, 2), 2);
  EXPECT_EQ(EngTestCondition(c_, code.data()), 1);
  // Eight bytes are too small for this condition's code.
  EXPECT_EQ(EngCompileCondition(c_, code.data(), Wide(prio), 8), VDB_BUSY_OR_TOO_SMALL);
  const std::u16string broken = W("Prio = = 1");
  EXPECT_EQ(EngCompileCondition(c_, code.data(), Wide(broken), 256), VDB_INVALID_CONDITION);
  // Code the engine did not make is refused, never run.
  ASSERT_EQ(EngCompileCondition(c_, code.data(), Wide(prio), 256), 0);
  std::vector<uint8_t> forged = code;
  // One flipped bit in otherwise valid code is enough for it to be refused.
  forged[5] ^= 0x40;
  EXPECT_EQ(EngTestCondition(c_, forged.data()), VDB_INVALID_EXPRESSION);
  std::vector<uint8_t> garbage(64, 0xFF);
  EXPECT_EQ(EngTestCondition(c_, garbage.data()), VDB_INVALID_EXPRESSION);
  EXPECT_EQ(EngTestCondition(c_, nullptr), VDB_INVALID_EXPRESSION);
  // Nor is code of another session.
  const int16_t other = Open(GetParam());
  const int16_t ot = EngOpenTable(other, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t oc = EngOpenCursor(ot);
  ASSERT_GT(oc, 0) << LastError(other);
  EXPECT_EQ(EngTestCondition(oc, code.data()), VDB_INVALID_EXPRESSION);
}

TEST_P(Cursors, PushedPositionsComeBackInOrder) {
  // A second cursor on the same table; the pops below show that both cursors use one stack.
  const int16_t d = EngOpenCursor(t_);
  ASSERT_EQ(EngGotoRecord(c_, 2), 2);
  ASSERT_EQ(EngGotoRecord(d, 4), 4);
  EXPECT_EQ(EngPopPosition(c_), VDB_WRONG_CONTEXT);  // nothing pushed
  ASSERT_EQ(EngPushPosition(c_), 0);
  // A cursor may have only one position pushed at a time.
  EXPECT_EQ(EngPushPosition(c_), VDB_WRONG_CONTEXT);  // once per cursor
  ASSERT_EQ(EngPushPosition(d), 0);
  ASSERT_EQ(EngGotoRecord(c_, 5), 5);
  ASSERT_EQ(EngGotoRecord(d, 1), 1);
  // Positions come back last in, first out, so c_ cannot pop while d's position lies above its
  // own.
  EXPECT_EQ(EngPopPosition(c_), VDB_WRONG_CONTEXT);  // d's is on top
  ASSERT_EQ(EngPopPosition(d), 0);
  EXPECT_EQ(EngGetRecordNumber(d), 4);
  ASSERT_EQ(EngPopPosition(c_), 0);
  EXPECT_EQ(EngGetRecordNumber(c_), 2);
  EXPECT_EQ(Title(), "Pay rent");
  // A cursor closed while pushed takes its position (and those pushed after
  // it) off the stack.
  ASSERT_EQ(EngPushPosition(c_), 0);
  ASSERT_EQ(EngPushPosition(d), 0);
  ASSERT_EQ(EngCloseCursor(c_), 0);
  // Closing c_ removed both entries, so d has nothing left to pop; pushing and popping then work
  // again.
  EXPECT_EQ(EngPopPosition(d), VDB_WRONG_CONTEXT);
  ASSERT_EQ(EngPushPosition(d), 0);
  ASSERT_EQ(EngPopPosition(d), 0);
}

TEST_P(Cursors, MoveCallbackHearsOfRecordsMovedByADelete) {
  // Static for the same reason as the progress counter: the callback is a plain function and
  // cannot capture.
  static std::vector<std::array<int32_t, 4>> heard;
  heard.clear();
  auto callback = [](int16_t session, int16_t cursor, int32_t new_number, int32_t old_number) {
    heard.push_back({session, cursor, new_number, old_number});
  };
  ASSERT_EQ(EngSetMoveCallback(c_, callback), 0);
  ASSERT_EQ(EngGotoRecord(c_, 5), 5);
  // Deleting record 2 moves record 5 into its place.
  TVdbRelation* r = RelationOf(s_, t_);
  ASSERT_EQ(r->LockTableWrite(), 0);
  // Record 2 becomes current and is read before DeleteRecord acts on it.
  r->DataFile->set_current_record(2);
  ASSERT_EQ(r->ReadCurrent(), 0);
  bool no_next = false;
  ASSERT_EQ(r->DeleteRecord(true, true, no_next, 0), 0);
  r->UnlockTableWrite();
  // What a delete through a cursor tells every cursor.
  NotifyRecordMoved(t_, 2, 5);
  // Only NotifyRecordMoved produced a callback; the delete below the interface told no cursor.
  ASSERT_EQ(heard.size(), 1u);
  // The callback receives the session, the cursor, the new record number and then the old one.
  EXPECT_EQ(heard[0], (std::array<int32_t, 4>{s_, c_, 2, 5}));
  // The cursor follows its record from number 5 to number 2, and the title shows it is the same
  // record.
  EXPECT_EQ(EngGetRecordNumber(c_), 2);
  EXPECT_EQ(Title(), "Call Bob");
  // Passing nullptr removes the callback.
  ASSERT_EQ(EngSetMoveCallback(c_, nullptr), 0);
}

TEST_P(Cursors, IndexesOfTheTable) {
  char text[200];
  // Only ByPrio.ind is listed, although FindKey also uses Tasks.id.
  EXPECT_EQ(EngGetIndexNames(t_, text, sizeof text), 0);
  EXPECT_STREQ(text, "ByPrio.ind");
  // The name may be given with or without ".ind". With the last two arguments 0, the definition
  // uses field names, with '-' marking a descending field; with 2 and 1, it uses column numbers
  // instead.
  EXPECT_EQ(EngGetIndexDefinition(t_, "ByPrio", text, sizeof text, 0, 0), 0);
  EXPECT_STREQ(text, "-$Prio, $Title");
  EXPECT_EQ(EngGetIndexDefinition(t_, "ByPrio.ind", text, sizeof text, 2, 1), 0);
  EXPECT_STREQ(text, "-3, 2");
  // Tasks.id is described with the field's length, here 20.
  EXPECT_EQ(EngGetIndexDefinition(t_, "Tasks.id", text, sizeof text, 1, 0), 0);
  EXPECT_STREQ(text, "$Title:20");
  EXPECT_EQ(EngGetIndexDefinition(t_, "Nope", text, sizeof text, 0, 0), VDB_NO_SUCH_INDEX);
}

// DbKindName turns each kind into the name of its test instance.
INSTANTIATE_TEST_SUITE_P(Kinds, Cursors, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

// Cursors that follow another cursor's record: through a Link column and
// through an equate join.
class Linked : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

TEST_P(Linked, LinkAndDetailCursors) {
  const int16_t s = Open(GetParam());
  // Cats records get Id 1 and 2 in insertion order, and the Link column of Items refers to these
  // values.
  const VdbFieldInfo cats[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20)};
  ASSERT_EQ(EngCreateTable(s, "Cats", cats, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  const VdbFieldInfo items[] = {
      Column("Id", VDB_TYPE_AUTOINC, 1, "$Title"), Column("Title", VDB_TYPE_STRING, 20),
      Column("Cat", VDB_TYPE_LINK, 0, "Cats"), Column("CatName", VDB_TYPE_STRING, 20)};
  ASSERT_EQ(EngCreateTable(s, "Items", items, 4, 3, 0, 0, "", ""), 0) << LastError(s);
  const int16_t ct = EngOpenTable(s, "Cats", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t it = EngOpenTable(s, "Items", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(it, 0) << LastError(s);
  // Rows below the interface.
  auto add = [&](int16_t table, std::vector<std::pair<int, std::string>> texts,
                 std::vector<std::pair<int, int32_t>> numbers) {
    TVdbRelation* r = RelationOf(s, table);
    TVdbDataFile& f = *r->DataFile;
    ASSERT_EQ(r->LockTableWrite(), 0);
    f.BlankRecord(f.record());
    r->AssignAutoInc();
    for (auto& [field, text] : texts) f.SetString(f.record(), field, text);
    for (auto& [field, number] : numbers) f.SetInt(f.record(), field, number);
    ASSERT_EQ(r->AppendRecord(true, 0), 0);
    r->UnlockTableWrite();
  };
  // Home gets Id 1 and Work Id 2; Rent and Garden link to 1, and Report links to 2.
  add(ct, {{2, "Home"}}, {});
  add(ct, {{2, "Work"}}, {});
  add(it, {{2, "Rent"}, {4, "Home"}}, {{3, 1}});
  add(it, {{2, "Report"}, {4, "Work"}}, {{3, 2}});
  add(it, {{2, "Garden"}, {4, "Home"}}, {{3, 1}});

  const int16_t items_cursor = EngOpenCursor(it);
  ASSERT_EQ(EngGotoRecord(items_cursor, 2), 2);
  char text[64];
  // Record 2 is Report, whose Link column 3 reaches Cats record 2, and the text returned is that
  // record's Name.
  EXPECT_EQ(EngGetLinkTextOfColumn(items_cursor, nullptr, 3, text, sizeof text), 0);
  EXPECT_STREQ(text, "Work");
  EXPECT_EQ(EngGetLinkTextByName(items_cursor, nullptr, "Cat", text, sizeof text), 0);
  EXPECT_STREQ(text, "Work");
  // Column 2 is a plain string, not a link.
  EXPECT_EQ(EngGetLinkTextOfColumn(items_cursor, nullptr, 2, text, sizeof text),
            VDB_INVALID_EXPRESSION);
  EXPECT_EQ(EngGetLinkTextByName(items_cursor, nullptr, "Nope", text, sizeof text),
            VDB_UNKNOWN_COLUMN);

  // The items of category 1, through the Link column.
  const int16_t cats_cursor = EngOpenCursor(ct);
  ASSERT_EQ(EngGotoRecord(cats_cursor, 1), 1);
  // The link cursor shows the Items whose Cat refers to the cats cursor's current record, Id 1.
  const int16_t home_items = EngOpenLinkCursor(cats_cursor, nullptr, "Items.Cat");
  ASSERT_GT(home_items, 0) << LastError(s);
  EXPECT_EQ(Titles(home_items), (std::vector<std::string>{"Rent", "Garden"}));
  EXPECT_EQ(EngOpenLinkCursor(cats_cursor, nullptr, "Nope"), VDB_UNKNOWN_COLUMN);

  // The items whose CatName equals the category's name, through a join.
  const int16_t detail = EngOpenDetailCursor(cats_cursor, it, "Items[CatName] = Cats[Name]", "");
  ASSERT_GT(detail, 0) << LastError(s);
  EXPECT_EQ(Titles(detail), (std::vector<std::string>{"Rent", "Garden"}));
  // The join text names a table, Nope, that neither handle refers to.
  EXPECT_EQ(EngOpenDetailCursor(cats_cursor, it, "Items[CatName] = Nope[Name]", ""),
            VDB_INVALID_JOIN);
  // 9999 is not a table handle.
  EXPECT_EQ(EngOpenDetailCursor(cats_cursor, 9999, "", ""), VDB_INVALID_RELATION);
  // The same through the Link column against the category's AutoInc value,
  // and a condition on the Link column by that value.
  const int16_t by_link = EngOpenDetailCursor(cats_cursor, it, "Items[Cat] = Cats[Id]", "");
  ASSERT_GT(by_link, 0) << LastError(s);
  EXPECT_EQ(Titles(by_link), (std::vector<std::string>{"Rent", "Garden"}));
  const std::u16string in_home = u"Cat = 1";
  // The condition compares the Link column with the number 1 directly and matches the two Home
  // items.
  EXPECT_EQ(EngSelect(items_cursor, Wide(in_home), VDB_SELECT_ADD, nullptr), 2) << LastError(s);

  // The link text gives the join between the two tables, with no spaces around '='.
  EXPECT_EQ(EngGetLinkText(it, ct, text, sizeof text), 0);
  EXPECT_STREQ(text, "Items[Cat]=Cats[Id]");
  // A session that may not write makes no index for a join (the detail
  // cursor then has no link to follow), and nothing throws.
  const int16_t ro = Open(GetParam(), VDB_OPEN_READONLY);
  const int16_t ro_cats = EngOpenCursor(EngOpenTable(ro, "Cats", "", 0, VDB_RIGHTS_ALL, 0));
  const int16_t ro_items = EngOpenTable(ro, "Items", "", 0, VDB_RIGHTS_ALL, 0);
  ASSERT_GT(ro_cats, 0);
  // EngFirst puts ro_cats on the Home record before the detail cursor is opened from it.
  ASSERT_EQ(EngFirst(ro_cats), 1);
  EXPECT_GT(EngOpenDetailCursor(ro_cats, ro_items, "Items[CatName] = Cats[Name]", ""), 0);
  // Seen from Items, Cats is the table its Link column reaches.
  EXPECT_EQ(EngGetLinkText(ct, it, text, sizeof text), 0);
  EXPECT_STREQ(text, "Cats[Id]=Items[Cat]");
  // A table has no link to itself, so the text is empty.
  EXPECT_EQ(EngGetLinkText(it, it, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Linked, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

}  // namespace
}  // namespace vdb::apitest
