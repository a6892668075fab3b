// The texts of the interface's result codes and of the engine's error
// numbers, as a caller gets them.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/api_test_util.h"

namespace vdb::apitest {
namespace {

// Fetches the text of a code into a zeroed 200-byte array and expects the call to return 0. The
// size passed can be smaller than the array, so the same helper checks cutting: the array stays
// terminated because it started zeroed.
std::string ErrorText(int16_t code, int32_t size = 200) {
  char text[200] = {};
  EXPECT_EQ(EngGetErrorText(code, text, size), 0);
  return text;
}

// Each case pairs a result code with the exact text the interface gives for it. The last five
// cases have no text of their own, so they fall back to the same text as code 1.
TEST(InterfaceMessages, EveryCodeHasItsText) {
  struct Case {
    int16_t code;
    const char* text;
  };
  const Case cases[] = {
      {1, "Unknown error"},
      {0, "No error"},
      {-1, "Cannot open table"},
      {-2, "Out of memory"},
      {-3, "Cannot open module"},
      {-5, "Record is invalid"},
      {-7, "Invalid expression"},
      {-10, "Unknown table column"},
      {-11, "The record does not exist"},
      {-12, "Invalid password"},
      {-14, "Could not create relation"},
      {-15, "Invalid access"},
      {-16, "The index does not exist"},
      {-17, "Invalid relation handle"},
      {-18, "Invalid index definition"},
      {-19, "Function can not be called in this context"},
      {-20, "Could not delete record"},
      {-21, "Restructuring relation failed"},
      {-22, "Relation does not have a record id column"},
      {-23, "Column has not the correct data type"},
      {-25, "Could not write record to table"},
      {-26, "Record violates unique constraint"},
      {-27, "The index is still in use"},
      {-30, "The database table is read-only"},
      {-31, "Table access not possible at this time"},
      {-32, "Index is not available"},
      {-33, "Record is null"},
      {-38, "Record is unchanged"},
      {-40, "The procedure does not exist"},
      {-41, "The module does not exist"},
      {-42, "The procedure already exists"},
      {-43, "The identifier is not a valid VellixDB identifier"},
      {-44, "Search-condition is invalid"},
      {-45, "The relation is already open"},
      {-46, "Error while executing SQL command"},
      {-47, "The database table is locked"},
      {-48, "Cannot delete index"},
      {-49, "Could not close relation"},
      {-50, "Invalid equate join"},
      {-51, "Could not delete relation"},
      {-52, "Relation table (*.rel) not found"},
      {-53, "Could not create session"},
      {-54, "File already exists, directory not found or no write access"},
      {-55, "There is already a blob/memo transfer active"},
      {-56, "There is no active blob/memo transfer"},
      {-57, "Record is not in edit mode"},
      {-58, "Database not found"},
      {-59, "The SQL command has an error at row %d, column %d"},
      {-60, "Cannot execute SQL command"},
      {-61, "Compiler error"},
      {-100, "Error in VellixDB Engine"},
      {-101, "The table handle is invalid"},
      {-102, "Internal error"},
      {-104, "The statement handle is invalid"},
      {-201, "Error while reading from table"},
      {-203, "Unspecified error"},
      {-204, "Export failed"},
      {-205, "Import failed"},
      // Codes without a text of their own.
      {-105, "Unknown error"},
      {-103, "Unknown error"},
      {777, "Unknown error"},
      {-4, "Unknown error"},
      {-32768, "Unknown error"},
  };
  // The code is streamed with each failure so that a mismatch shows which case it was.
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(InterfaceMessages, TextsAreCutToTheBuffer) {
  // A size of 9 leaves room for 8 characters and the terminator, so "Database not found" is cut to
  // its first word. A size of 1 holds only the terminator.
  EXPECT_EQ(ErrorText(-58, 9), "Database");
  EXPECT_EQ(ErrorText(-58, 1), "");
  // A null buffer is accepted and still answers 0.
  EXPECT_EQ(EngGetErrorText(-58, nullptr, 100), 0);
  char untouched[4] = {'x', 'x', 'x', 0};
  // A size of 0 leaves the buffer unwritten, not even its terminator, which the "xxx" contents
  // prove.
  EXPECT_EQ(EngGetErrorText(-58, untouched, 0), 0);
  EXPECT_STREQ(untouched, "xxx");
}

// An engine error is handed out with its argument, once; a later failure
// replaces an earlier one.
TEST_F(ApiTest, LastErrorIsHandedOutOnce) {
  // Both openings fail the same way, so the second failure's engine error replaces the first.
  const int16_t s = Open(DbKind::kDirectory);
  EXPECT_EQ(EngOpenTable(s, "First", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  EXPECT_EQ(EngOpenTable(s, "Second", "", 0, VDB_RIGHTS_ALL, 0), VDB_CANNOT_OPEN_TABLE);
  uint16_t code = 0;
  char text[16] = {};
  // The 16-byte buffer holds 15 characters of the engine's text plus the terminator.
  ASSERT_EQ(EngGetLastError(s, &code, text, sizeof text), 0);
  EXPECT_EQ(code, 37);
  EXPECT_STREQ(text, "File not found ");  // cut to the buffer
  // A second fetch finds nothing: code 0 and an empty text.
  ASSERT_EQ(EngGetLastError(s, &code, text, sizeof text), 0);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(text, "");
  // Null outputs with size 0 are accepted.
  EXPECT_EQ(EngGetLastError(s, nullptr, nullptr, 0), 0);
}

}  // namespace
}  // namespace vdb::apitest
