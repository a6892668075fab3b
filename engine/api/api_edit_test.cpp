// Editing through the flat interface: the record lifecycle of a table
// cursor, memo and blob values passed in chunks, records held by another
// cursor, a session that may not write, detail cursors' inserts and the
// pairs of relation tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/api_test_util.h"

namespace vdb::apitest {
namespace {

// Covers editing through the flat Eng* interface, run once per DbKind, on the Tasks table and on
// tables the tests create. The Editing fixture opens a session, table and cursor in SetUp, and its
// helpers follow the order the interface needs. A record is started with BeginAppend or Edit, and
// its values are changed on a record buffer with GetRecord, SetColumnValue and PutRecord. Memo or
// blob values move in Begin/Chunk/End transfers, and the record ends with Post/PostAppend or
// Cancel/CancelAppend. Tests check the code each step returns, including steps made while a
// transfer is open or while nothing is being edited, and what a second cursor or a read-only
// session sees. LinkedEditing builds its own master, detail and relation tables in each test.
class Editing : public ApiTest, public ::testing::WithParamInterface<DbKind> {
 protected:
  // The base SetUp must run first, because Open and CreateTasks use what it prepares. An ASSERT
  // failing here ends the test before its body runs.
  void SetUp() override {
    ApiTest::SetUp();
    s_ = Open(GetParam());
    CreateTasks(s_);
    t_ = EngOpenTable(s_, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
    ASSERT_GT(t_, 0);
    c_ = EngOpenCursor(t_);
    ASSERT_GT(c_, 0);
  }

  // Sets the title and priority of the record being inserted or edited.
  static void SetFields(int16_t c, const char* title, int32_t prio) {
    // The current record is read into the buffer first, so that PutRecord, which writes the whole
    // buffer back, keeps every column not set here. Columns are addressed by position: 2 holds the
    // title and 3 the priority.
    std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(c)));
    ASSERT_EQ(EngGetRecord(c, row.data()), 0);
    ASSERT_EQ(EngSetColumnValue(c, row.data(), 2, VDB_VALUE_TEXT, title, 0), 0);
    ASSERT_EQ(EngSetColumnValue(c, row.data(), 3, VDB_VALUE_INT32, &prio, 0), 0);
    ASSERT_EQ(EngPutRecord(c, row.data()), 0);
  }

  // Writes a memo in chunks of `chunk` bytes.
  static void WriteMemo(int16_t c, const std::string& text, size_t chunk = 7) {
    // A failing ASSERT returns only from this helper; the calling test goes on and reports its own
    // checks.
    ASSERT_EQ(EngWriteMemoBegin(c, "Note"), 0);
    for (size_t at = 0; at < text.size(); at += chunk) {
      // n is the smaller of chunk and what is left. Example: a 51-byte text in chunks of 7 goes as
      // seven 7-byte chunks and a final 2-byte one. An empty text sends no chunk, only Begin and
      // End.
      const size_t n = std::min(chunk, text.size() - at);
      ASSERT_EQ(EngWriteMemoChunk(c, text.data() + at, static_cast<int32_t>(n)), 0);
    }
    ASSERT_EQ(EngWriteMemoEnd(c), 0);
  }

  static std::string ReadValue(int16_t c, const char* column, bool blob = false) {
    // Begin returns the value's total length, or a negative code, which is turned into "<code>" so
    // that a later comparison fails visibly.
    const int32_t length = blob ? EngReadBlobBegin(c, column) : EngReadMemoBegin(c, column);
    EXPECT_GE(length, 0);
    if (length < 0) return "<" + std::to_string(length) + ">";
    std::string value;
    char chunk[5];
    // Chunks are read with EngReadMemoChunk for blobs too, since a transfer's chunk calls are
    // shared between memo and blob. The 5-byte buffer forces several chunks, and the loop stops at
    // the first result that is not positive.
    for (int32_t n; (n = EngReadMemoChunk(c, chunk, sizeof chunk)) > 0;) value.append(chunk, n);
    EXPECT_EQ(blob ? EngReadBlobEnd(c) : EngReadMemoEnd(c), 0);
    // The bytes read must add up to exactly the length Begin reported.
    EXPECT_EQ(value.size(), static_cast<size_t>(length));
    return value;
  }

  std::string Title(int16_t c) {
    // The buffer is zeroed and the call's result ignored, so a failed read yields an empty string.
    char text[64] = {};
    EngGetValueText(c, "Title", text, sizeof text);
    return text;
  }

  // Inserts a task through the interface: its RecordId.
  int32_t Insert(int16_t c, const char* title, int32_t prio, const std::string& note = "") {
    // The memo is written only for a non-empty note, so an empty note leaves the Note column
    // untouched. The AutoInc value is read after the post, while the cursor stands on the new
    // record.
    EXPECT_EQ(EngBeginAppend(c), 0);
    SetFields(c, title, prio);
    if (!note.empty()) WriteMemo(c, note);
    EXPECT_EQ(EngPostAppend(c), 0) << LastError(s_);
    return EngGetAutoIncValue(c);
  }

  // Handles set by SetUp; they stay 0 until it runs.
  int16_t s_ = 0;
  int16_t t_ = 0;
  int16_t c_ = 0;
};

TEST_P(Editing, InsertEditCancelAndDelete) {
  const std::string note = "Ask about the party on Saturday and bring the list.";
  EXPECT_EQ(EngBeginAppend(c_), 0);
  // The new record has its AutoInc value from the begin on.
  EXPECT_EQ(EngGetAutoIncValue(c_), 1);
  SetFields(c_, "Call Anna", 2);
  WriteMemo(c_, note);
  ASSERT_EQ(EngPostAppend(c_), 0) << LastError(s_);
  // The cursor stands on the new record; the memo was stored once, whole.
  EXPECT_EQ(EngGetRecordNumber(c_), 1);
  EXPECT_EQ(Title(c_), "Call Anna");
  EXPECT_EQ(ReadValue(c_, "Note"), note);
  // After a post the cursor is no longer editing, so both a second post and a cancel are refused
  // with VDB_NOT_EDITING.
  EXPECT_EQ(EngPostAppend(c_), VDB_NOT_EDITING);
  EXPECT_EQ(EngCancelAppend(c_), VDB_NOT_EDITING);

  // A cancelled insert gives its AutoInc value back and stores nothing.
  EXPECT_EQ(EngBeginAppend(c_), 0);
  EXPECT_EQ(EngGetAutoIncValue(c_), 2);
  WriteMemo(c_, "never stored");
  EXPECT_EQ(EngCancelAppend(c_), 0);
  EXPECT_EQ(EngGetRecordCount(c_), 1);
  EXPECT_EQ(Title(c_), "Call Anna");  // back where it stood
  // The cancelled insert's AutoInc value 2 is handed out again by the next insert.
  EXPECT_EQ(Insert(c_, "Pay rent", 1), 2);
  // No memo was written for this insert, so reading Note gives an empty string.
  EXPECT_EQ(ReadValue(c_, "Note"), "");

  // An edit cancelled leaves the record and its memo as they were; posted,
  // it stores both.
  ASSERT_EQ(EngGotoRecord(c_, 1), 1);
  ASSERT_EQ(EngEdit(c_), 0);
  SetFields(c_, "Call Bob", 5);
  WriteMemo(c_, "changed");
  EXPECT_EQ(Title(c_), "Call Bob");
  // Cancel undoes both the field changes and the memo transfer completed during the edit.
  EXPECT_EQ(EngCancel(c_), 0);
  EXPECT_EQ(Title(c_), "Call Anna");
  EXPECT_EQ(ReadValue(c_, "Note"), note);
  EXPECT_EQ(EngPost(c_), VDB_NOT_EDITING);
  ASSERT_EQ(EngEdit(c_), 0);
  SetFields(c_, "Call Bob", 5);
  // Chunks of 3 send "changed" as 3, 3 and 1 bytes.
  WriteMemo(c_, "changed", 3);
  ASSERT_EQ(EngPost(c_), 0) << LastError(s_);
  ASSERT_EQ(EngFirst(c_), 1);
  EXPECT_EQ(Title(c_), "Call Bob");
  EXPECT_EQ(ReadValue(c_, "Note"), "changed");
  char text[16];
  ASSERT_EQ(EngGetValueText(c_, "Prio", text, sizeof text), 0);
  EXPECT_STREQ(text, "5");

  // Deleting record 1 moves the last record into its place; the last
  // delete has no record after it.
  EXPECT_EQ(EngDelete(c_), 0);
  // After the first delete, one row is left and the cursor stands on the record that used to be
  // last.
  EXPECT_EQ(EngGetRecordCount(c_), 1);
  EXPECT_EQ(Title(c_), "Pay rent");
  // Deleting the only remaining row returns 1, unlike the 0 returned above; on the now empty table
  // a further delete returns VDB_RECORD_INVALID.
  EXPECT_EQ(EngDelete(c_), 1);
  EXPECT_EQ(EngGetRecordCount(c_), 0);
  EXPECT_EQ(EngFirst(c_), VDB_NO_RECORD);
  EXPECT_EQ(EngDelete(c_), VDB_RECORD_INVALID);
}

TEST_P(Editing, APostThatFailsKeepsTheRecordPending) {
  TVdbRelation* r = RelationOf(s_, t_);
  // A unique index on Title makes a second row with the same title fail at post time.
  ASSERT_GT(r->CreateIndex("Unique", "Title", {}, true), 0) << LastError(s_);
  Insert(c_, "Call Anna", 1);
  EXPECT_EQ(EngBeginAppend(c_), 0);
  SetFields(c_, "Call Anna", 2);
  WriteMemo(c_, "kept while pending");
  EXPECT_EQ(EngPostAppend(c_), VDB_UNIQUE_VIOLATION);
  // The failed post leaves the insert pending and adds no row, so the fields can be corrected
  // without a new BeginAppend.
  EXPECT_EQ(EngGetRecordCount(c_), 1);
  // Corrected, the same insert posts, with the memo written before.
  SetFields(c_, "Call Bob", 2);
  ASSERT_EQ(EngPostAppend(c_), 0) << LastError(s_);
  EXPECT_EQ(Title(c_), "Call Bob");
  // The memo written before the failed post is stored with the corrected insert.
  EXPECT_EQ(ReadValue(c_, "Note"), "kept while pending");

  // The same for an edit.
  ASSERT_EQ(EngEdit(c_), 0);
  SetFields(c_, "Call Anna", 2);
  // A duplicate title in an edit fails with VDB_WRITE_FAILED, a different code from the
  // VDB_UNIQUE_VIOLATION the insert path returns, and the edit stays open for correction.
  EXPECT_EQ(EngPost(c_), VDB_WRITE_FAILED);
  SetFields(c_, "Call Carl", 2);
  EXPECT_EQ(EngPost(c_), 0) << LastError(s_);
  // A new cursor sees the first row unchanged and the edited second row under its corrected title.
  EXPECT_EQ(Titles(EngOpenCursor(t_)), (std::vector<std::string>{"Call Anna", "Call Carl"}));
}

TEST_P(Editing, ARecordEditedThroughAnotherCursorIsHeld) {
  Insert(c_, "Call Anna", 1);
  Insert(c_, "Pay rent", 2);
  const int16_t other = EngOpenCursor(t_);
  ASSERT_EQ(EngGotoRecord(c_, 1), 1);
  ASSERT_EQ(EngGotoRecord(other, 1), 1);
  ASSERT_EQ(EngEdit(c_), 0);
  // Both cursors stand on record 1; while c_ is editing it, the other cursor's Edit and Delete
  // both get VDB_LOCKED_NOW.
  EXPECT_EQ(EngEdit(other), VDB_LOCKED_NOW);
  EXPECT_EQ(LastError(s_), "105 Record is being edited by another user");
  EXPECT_EQ(EngDelete(other), VDB_LOCKED_NOW);
  SetFields(c_, "Call Bob", 1);
  ASSERT_EQ(EngPost(c_), 0);
  // Released by the post: the other cursor reads the posted record afresh.
  ASSERT_EQ(EngEdit(other), 0);
  EXPECT_EQ(Title(other), "Call Bob");
  EXPECT_EQ(EngCancel(other), 0);
}

TEST_P(Editing, TransferCodes) {
  Insert(c_, "Call Anna", 1, "a note");
  ASSERT_EQ(EngFirst(c_), 1);
  char buffer[8];
  struct Case {
    const char* step;
    int32_t result;
    int32_t expected;
  };
  // The calls in a braced initializer list run left to right, so each row's call happens in the
  // listed order. State left by one call, such as an open transfer, is seen by the next.
  const Case idle[] = {
      {"read chunk without a transfer", EngReadMemoChunk(c_, buffer, 8), VDB_NO_TRANSFER},
      {"read end without a transfer", EngReadBlobEnd(c_), VDB_NO_TRANSFER},
      {"write chunk without a transfer", EngWriteMemoChunk(c_, "x", 1), VDB_NO_TRANSFER},
      {"write end without a transfer", EngWriteBlobEnd(c_), VDB_NO_TRANSFER},
      {"write begin in browse state", EngWriteMemoBegin(c_, "Note"), VDB_NOT_EDITING},
      {"read of an unknown column", EngReadMemoBegin(c_, "Nope"), VDB_UNKNOWN_COLUMN},
  };
  for (const Case& c : idle) EXPECT_EQ(c.result, c.expected) << c.step;

  // 6 is the length of "a note".
  ASSERT_EQ(EngReadMemoBegin(c_, "Note"), 6);
  // A blob read chunk works inside a memo read transfer. Example: of the 6 bytes, the 4-byte read
  // takes 4, the next read gets the remaining 2, and the following one returns 0. A zero-room read
  // returns 0 without using up any bytes.
  const Case reading[] = {
      {"second begin", EngReadBlobBegin(c_, "Note"), VDB_TRANSFER_ACTIVE},
      {"write chunk during a read", EngWriteMemoChunk(c_, "x", 1), VDB_TRANSFER_ACTIVE},
      {"write end during a read", EngWriteMemoEnd(c_), VDB_TRANSFER_ACTIVE},
      {"read with no room", EngReadMemoChunk(c_, buffer, 0), 0},
      {"read into nothing", EngReadMemoChunk(c_, nullptr, 4), VDB_UNSPECIFIED},
      {"read", EngReadBlobChunk(c_, buffer, 4), 4},
      {"read the rest", EngReadMemoChunk(c_, buffer, 8), 2},
      {"read at the end", EngReadMemoChunk(c_, buffer, 8), 0},
      {"end", EngReadMemoEnd(c_), 0},
  };
  for (const Case& c : reading) EXPECT_EQ(c.result, c.expected) << c.step;

  ASSERT_EQ(EngEdit(c_), 0);
  ASSERT_EQ(EngWriteMemoBegin(c_, "Note"), 0);
  const Case writing[] = {
      {"second begin", EngWriteBlobBegin(c_, "Note"), VDB_TRANSFER_ACTIVE},
      {"read begin during a write", EngReadMemoBegin(c_, "Note"), VDB_TRANSFER_ACTIVE},
      {"read chunk during a write", EngReadMemoChunk(c_, buffer, 8), VDB_TRANSFER_ACTIVE},
      {"read end during a write", EngReadMemoEnd(c_), VDB_TRANSFER_ACTIVE},
      {"write from nothing", EngWriteMemoChunk(c_, nullptr, 3), VDB_UNSPECIFIED},
      {"negative count", EngWriteMemoChunk(c_, "x", -1), VDB_UNSPECIFIED},
      {"write", EngWriteBlobChunk(c_, "new", 3), 0},
      {"end", EngWriteMemoEnd(c_), 0},
  };
  for (const Case& c : writing) EXPECT_EQ(c.result, c.expected) << c.step;
  // A write transfer left open is dropped with the edit it belongs to.
  ASSERT_EQ(EngWriteMemoBegin(c_, "Note"), 0);
  ASSERT_EQ(EngCancel(c_), 0);
  EXPECT_EQ(EngWriteMemoChunk(c_, "x", 1), VDB_NO_TRANSFER);
  EXPECT_EQ(ReadValue(c_, "Note"), "a note");
}

TEST_P(Editing, BlobBytesPassWhole) {
  const VdbFieldInfo cols[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20), Column("Data", VDB_TYPE_BLOB)};
  ASSERT_EQ(EngCreateTable(s_, "Files", cols, 3, 3, 0, 0, "", ""), 0) << LastError(s_);
  const int16_t c = EngOpenCursor(EngOpenTable(s_, "Files", "", 0, VDB_RIGHTS_ALL, 0));
  ASSERT_GT(c, 0);
  std::string bytes(70000, '\0');
  // The pattern puts zero bytes into the value (index 0 gives 0), so the data cannot pass as a C
  // string.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 256);
  ASSERT_EQ(EngBeginAppend(c), 0);
  ASSERT_EQ(EngWriteBlobBegin(c, "Data"), 0);
  // 70000 bytes go as 17 chunks of 4096 (69632 bytes) plus a last chunk of 368.
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, bytes.size() - at);
    ASSERT_EQ(EngWriteBlobChunk(c, bytes.data() + at, static_cast<int32_t>(n)), 0);
  }
  ASSERT_EQ(EngWriteBlobEnd(c), 0);
  ASSERT_EQ(EngPostAppend(c), 0) << LastError(s_);
  ASSERT_EQ(EngFirst(c), 1);
  EXPECT_TRUE(ReadValue(c, "Data", true) == bytes);
  // Replaced by an empty value.
  ASSERT_EQ(EngEdit(c), 0);
  // A Begin followed at once by End, with no chunk, stores an empty value in place of the 70000
  // bytes.
  ASSERT_EQ(EngWriteBlobBegin(c, "Data"), 0);
  ASSERT_EQ(EngWriteBlobEnd(c), 0);
  ASSERT_EQ(EngPost(c), 0);
  EXPECT_EQ(ReadValue(c, "Data", true), "");
}

TEST_P(Editing, ASessionThatMayNotWrite) {
  Insert(c_, "Call Anna", 1, "note");
  // A second, read-only session on the same database, opened while the fixture's session still has
  // it open; the table is asked for all rights but the cursor reports it cannot modify.
  const int16_t ro = Open(GetParam(), VDB_OPEN_READONLY);
  const int16_t c = EngOpenCursor(EngOpenTable(ro, "Tasks", "", 0, VDB_RIGHTS_ALL, 0));
  ASSERT_GT(c, 0) << LastError(ro);
  EXPECT_EQ(EngCanModify(c), 0);
  ASSERT_EQ(EngFirst(c), 1);
  // An edit's post is refused and the edit dropped.
  ASSERT_EQ(EngEdit(c), 0);
  SetFields(c, "Changed", 1);
  // The refused post also drops the edit: the title is back to the stored one, and a second post
  // finds nothing being edited.
  EXPECT_EQ(EngPost(c), VDB_CANNOT_POST);
  EXPECT_EQ(Title(c), "Call Anna");
  EXPECT_EQ(EngPost(c), VDB_NOT_EDITING);
  // An insert cannot be written; cancelled, nothing is left.
  EXPECT_EQ(EngBeginAppend(c), 0);
  // An insert can begin but not be written; after CancelAppend no record is left, as the delete
  // and the count of 1 show.
  EXPECT_EQ(EngPostAppend(c), VDB_WRITE_FAILED);
  EXPECT_EQ(EngCancelAppend(c), 0);
  EXPECT_EQ(EngDelete(c), VDB_RECORD_INVALID);
  EXPECT_EQ(EngGetRecordCount(c), 1);
  // The fixture's writable cursor sees the same single row.
  EXPECT_EQ(Titles(c_), (std::vector<std::string>{"Call Anna"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Editing, ::testing::Values(DbKind::kDirectory, DbKind::kContainer),
                         DbKindName);

// Inserts through cursors that follow a master, and the pairs of a relation
// table.
class LinkedEditing : public ApiTest, public ::testing::WithParamInterface<DbKind> {};

TEST_P(LinkedEditing, ADetailCursorInsertsRecordsOfItsMaster) {
  const int16_t s = Open(GetParam());
  const VdbFieldInfo cats[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20)};
  const VdbFieldInfo items[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Title"),
                                Column("Title", VDB_TYPE_STRING, 20),
                                Column("Cat", VDB_TYPE_LINK, 0, "Cats")};
  ASSERT_EQ(EngCreateTable(s, "Cats", cats, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  ASSERT_EQ(EngCreateTable(s, "Items", items, 3, 3, 0, 0, "", ""), 0) << LastError(s);
  const int16_t ct = EngOpenTable(s, "Cats", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t it = EngOpenTable(s, "Items", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t cats_cursor = EngOpenCursor(ct);
  ASSERT_GT(cats_cursor, 0);
  // One 512-byte buffer serves both tables' cursors.
  std::vector<uint8_t> row(512);
  // Sets column 2 from text and posts. A BeginAppend or BeginDetailAppend on the cursor must come
  // before each call.
  auto insert = [&](int16_t c, int column, const char* text) {
    ASSERT_EQ(EngGetRecord(c, row.data()), 0);
    ASSERT_EQ(
        EngSetColumnValue(c, row.data(), static_cast<int16_t>(column), VDB_VALUE_TEXT, text, 0), 0);
    ASSERT_EQ(EngPutRecord(c, row.data()), 0);
    ASSERT_EQ(EngPostAppend(c), 0) << LastError(s);
  };
  ASSERT_EQ(EngBeginAppend(cats_cursor), 0);
  insert(cats_cursor, 2, "Home");
  ASSERT_EQ(EngBeginAppend(cats_cursor), 0);
  insert(cats_cursor, 2, "Work");
  ASSERT_EQ(EngGotoRecord(cats_cursor, 2), 2);

  // The detail cursor's insert belongs to Work.
  const int16_t work_items = EngOpenDetailCursor(cats_cursor, it, "", "");
  ASSERT_GT(work_items, 0) << LastError(s);
  ASSERT_EQ(EngBeginAppend(work_items), 0);
  insert(work_items, 2, "Report");
  // An explicit master: Home.
  const int16_t items_cursor = EngOpenCursor(it);
  ASSERT_EQ(EngFirst(cats_cursor), 1);
  // BeginDetailAppend takes its master explicitly; the master cursor now stands on record 1, so
  // this item links to that category.
  ASSERT_EQ(EngBeginDetailAppend(items_cursor, cats_cursor), 0);
  insert(items_cursor, 2, "Rent");
  // A cursor cannot be its own master; the call returns VDB_INVALID_CURSOR.
  EXPECT_EQ(EngBeginDetailAppend(items_cursor, items_cursor), VDB_INVALID_CURSOR);

  char text[32];
  ASSERT_EQ(EngFirst(items_cursor), 1);
  // The link's display text is the linked category's Name. Item 1, inserted through the detail
  // cursor, shows "Work", and item 2 shows "Home".
  EXPECT_EQ(EngGetLinkTextByName(items_cursor, nullptr, "Cat", text, sizeof text), 0);
  EXPECT_STREQ(text, "Work");
  ASSERT_EQ(EngSkip(items_cursor, 1), 0);
  EXPECT_EQ(EngGetLinkTextByName(items_cursor, nullptr, "Cat", text, sizeof text), 0);
  EXPECT_STREQ(text, "Home");
}

TEST_P(LinkedEditing, PairsOfARelationTable) {
  const int16_t s = Open(GetParam());
  const VdbFieldInfo tags[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                               Column("Name", VDB_TYPE_STRING, 20)};
  const VdbFieldInfo items[] = {Column("Id", VDB_TYPE_AUTOINC, 1, "$Name"),
                                Column("Name", VDB_TYPE_STRING, 20),
                                Column("Tagged", VDB_TYPE_RELATION, 0, "Tags")};
  ASSERT_EQ(EngCreateTable(s, "Tags", tags, 2, 3, 0, 0, "", ""), 0) << LastError(s);
  // The RELATION column Tagged makes the engine create the relation table Tagged.rel, whose
  // columns 1 and 2 hold the two ids of a pair.
  ASSERT_EQ(EngCreateTable(s, "Items", items, 3, 3, 1, 0, "", ""), 0) << LastError(s);
  const int16_t items_table = EngOpenTable(s, "Items", "", 0, VDB_RIGHTS_ALL, 0);
  const int16_t pairs = EngOpenCursor(EngOpenTable(s, "Tagged.rel", "", 0, VDB_RIGHTS_ALL, 0));
  ASSERT_GT(pairs, 0) << LastError(s);
  // Walks the relation table in its stored order and reads columns 1 and 2 of each row as 32-bit
  // integers.
  auto all = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;
    std::vector<uint8_t> row(static_cast<size_t>(EngGetRecordBufferSize(pairs)));
    for (int16_t at = EngFirst(pairs); at >= 0; at = EngSkip(pairs, 1)) {
      int32_t a = 0;
      int32_t b = 0;
      int16_t is_null = 0;
      EngGetRecord(pairs, row.data());
      EngGetColumnValue(pairs, row.data(), 0, 1, VDB_VALUE_INT32, &a, 4, &is_null);
      EngGetColumnValue(pairs, row.data(), 0, 2, VDB_VALUE_INT32, &b, 4, &is_null);
      out.emplace_back(a, b);
    }
    return out;
  };
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // Calls are (cursor, first id, old second id, new second id). An old value of 0 or -1 adds a new
  // pair; here the pairs (1,1), (1,2) and (2,1) are added.
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 0, 1), 0) << LastError(s);
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, -1, 2), 0);
  EXPECT_EQ(EngChangeRelationPair(pairs, 2, 0, 1), 0);
  EXPECT_EQ(all(), (Pairs{{1, 1}, {1, 2}, {2, 1}}));
  // Changes the pair (1,2) into (1,3). Giving the same old and new value, as in the next call,
  // changes nothing and still returns 0.
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 2, 3), 0);
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 1, 1), 0);  // nothing to change
  EXPECT_EQ(all(), (Pairs{{1, 1}, {1, 3}, {2, 1}}));
  // A new value of 0 removes the pair (1,1). The last row, (2,1), takes its place, so the order
  // becomes (2,1), (1,3).
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 1, 0), 0);
  EXPECT_EQ(all(), (Pairs{{2, 1}, {1, 3}}));
  // Removing (1,1) again, or changing a pair (3,2) that does not exist, gets VDB_NO_RECORD.
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 1, 0), VDB_NO_RECORD);
  EXPECT_EQ(LastError(s), "19 Record not found");
  EXPECT_EQ(EngChangeRelationPair(pairs, 3, 2, 5), VDB_NO_RECORD);
  // Only a relation table has pairs; a pending insert is not overwritten.
  EXPECT_EQ(EngChangeRelationPair(EngOpenCursor(items_table), 1, 0, 1), VDB_WRONG_CONTEXT);
  // While an insert is pending on the pairs cursor, the change is refused with VDB_WRONG_CONTEXT.
  // After CancelAppend the pairs are exactly as before.
  ASSERT_EQ(EngBeginAppend(pairs), 0);
  EXPECT_EQ(EngChangeRelationPair(pairs, 1, 0, 4), VDB_WRONG_CONTEXT);
  EXPECT_EQ(EngCancelAppend(pairs), 0);
  EXPECT_EQ(all(), (Pairs{{2, 1}, {1, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkedEditing,
                         ::testing::Values(DbKind::kDirectory, DbKind::kContainer), DbKindName);

}  // namespace
}  // namespace vdb::apitest
