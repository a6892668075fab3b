/* A C program on the engine's C library: a session, a new single-file
 * database, a table made from column descriptions, a cursor on it, records
 * appended through the cursor (one with a memo written in chunks) and read
 * back by moving through the table, an edit and a delete, SQL statements
 * (a parameter, a result read as a cursor, a syntax error's place), and the
 * errors a caller sees. Built as C and linked with the shared libvellixdb. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vellixdb.h"

/* Failed checks are counted rather than aborting, so one failure still lets every later check run;
   main turns a nonzero count into exit code 1. */
static int failures = 0;

/* Prints the file, line and the condition's own text on stderr; the do/while(0) wrapper lets CHECK
   stand as a single statement after an if. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* With FTW_DEPTH, nftw visits a directory's entries before the directory itself, so remove finds
   the directory already empty; a nonzero return stops the walk. */
static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

/* The struct is zeroed first and strncpy copies at most size - 1 bytes, so name and details stay
   terminated even when the input is too long. */
static VdbFieldInfo column(const char* name, uint16_t type, int32_t size, const char* details) {
  VdbFieldInfo c;
  memset(&c, 0, sizeof c);
  strncpy(c.name, name, sizeof c.name - 1);
  strncpy(c.details, details, sizeof c.details - 1);
  c.type = type;
  c.size = size;
  return c;
}

int main(void) {
  /* mkdtemp rewrites the XXXXXX in place, so this must be a writable array and not a pointer to a
     literal. */
  char dir[] = "/tmp/vellixdb_c_XXXXXX";
  if (mkdtemp(dir) == NULL) return 2;
  char path[100];
  char private_dir[100];
  snprintf(path, sizeof path, "%s/c.vdbd", dir);
  snprintf(private_dir, sizeof private_dir, "%s/private", dir);

  CHECK(EngGetVersion() == VELLIXDB_VERSION);
  const int16_t s = EngCreateSession();
  CHECK(s > 0);
  CHECK(EngCreateDatabase(path) == VDB_OK);
  /* Creating over an existing file fails with VDB_CANNOT_CREATE_FILE instead of replacing it. */
  CHECK(EngCreateDatabase(path) == VDB_CANNOT_CREATE_FILE);
  CHECK(EngOpenDatabase(s, path, 0) == VDB_OK);
  CHECK(EngGetDatabaseType(s) == 1);

  VdbSessionParams params;
  CHECK(EngGetDefaultSessionParams(&params) == VDB_OK);
  /* The private directory lies inside the temporary directory, so the nftw cleanup at the end
     removes it along with the database. */
  snprintf(params.private_dir, sizeof params.private_dir, "%s", private_dir);
  snprintf(params.user_name, sizeof params.user_name, "c program");
  CHECK(EngSetSessionParams(s, &params) == VDB_OK);

  VdbFieldInfo cols[4];
  cols[0] = column("Id", VDB_TYPE_AUTOINC, 1, "$Title");
  cols[1] = column("Title", VDB_TYPE_STRING, 40, "");
  cols[2] = column("Prio", VDB_TYPE_SMALLINT, 0, "");
  cols[3] = column("Note", VDB_TYPE_MEMO, 0, "");
  CHECK(EngCreateTable(s, "Tasks", cols, 4, 3, 0, 0, "", "") == VDB_OK);

  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  CHECK(t > 0);
  const int16_t c = EngOpenCursor(t);
  CHECK(c > 0);
  CHECK(EngGetColumnCount(c) == 4);
  VdbFieldInfo info;
  /* Column numbers start at 1 in this interface: column 1 is Id and column 2 is Title. */
  CHECK(EngGetColumnInfo(c, 2, &info) == VDB_OK);
  CHECK(strcmp(info.name, "Title") == 0 && info.type == VDB_TYPE_STRING && info.size == 40);
  CHECK(EngGetColumnInfo(c, 1, &info) == VDB_OK);
  /* The details come back as "$Title:41", not as the "$Title" given at creation. */
  CHECK(info.type == VDB_TYPE_AUTOINC && strcmp(info.details, "$Title:41") == 0);
  /* An empty table has no first record, so EngFirst returns VDB_NO_RECORD instead of a position. */
  CHECK(EngFirst(c) == VDB_NO_RECORD);

  /* Records appended through the cursor: a blank record with its AutoInc
   * value, the columns set in a row buffer, a memo in chunks, the post. */
  const int32_t size = EngGetRecordBufferSize(c);
  CHECK(size > 0);
  /* Two buffers of the cursor's record size: row is filled for writing, back receives records when
     reading. */
  unsigned char* row = calloc((size_t)size, 1);
  unsigned char* back = calloc((size_t)size, 1);
  static const char* const titles[] = {"Hello from C", "Water the plants", "Call Anna"};
  static const char note[] = "Written from C in three pieces.";
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t prio = i + 1;
    CHECK(EngBeginAppend(c) == VDB_OK);
    /* The blank record already carries its AutoInc value before posting: 1, 2 and 3 for the three
       appends. */
    CHECK(EngGetAutoIncValue(c) == i + 1);
    /* The row starts as the cursor's blank record, so the AutoInc value stays in it when the
       buffer is put back after the columns are set. */
    CHECK(EngGetRecord(c, row) == VDB_OK);
    CHECK(EngSetColumnValue(c, row, 2, VDB_VALUE_TEXT, titles[i], 0) == VDB_OK);
    /* Prio is a SMALLINT column, yet it is set from an int32 value passed as VDB_VALUE_INT32. */
    CHECK(EngSetColumnValue(c, row, 3, VDB_VALUE_INT32, &prio, 0) == VDB_OK);
    CHECK(EngPutRecord(c, row) == VDB_OK);
    /* Only the first record gets a memo, written after EngPutRecord and before the post; the
       31-byte note goes in chunks of 10, 10 and 11. */
    if (i == 0) {
      CHECK(EngWriteMemoBegin(c, "Note") == VDB_OK);
      CHECK(EngWriteMemoChunk(c, note, 10) == VDB_OK);
      CHECK(EngWriteMemoChunk(c, note + 10, 10) == VDB_OK);
      CHECK(EngWriteMemoChunk(c, note + 20, (int32_t)strlen(note) - 20) == VDB_OK);
      CHECK(EngWriteMemoEnd(c) == VDB_OK);
    }
    CHECK(EngPostAppend(c) == VDB_OK);
  }
  /* After the last post the cursor is no longer appending, so another post returns
     VDB_NOT_EDITING. */
  CHECK(EngPostAppend(c) == VDB_NOT_EDITING);
  CHECK(EngGetRecordCount(c) == 3);

  /* Read back by moving through the table. */
  char text[64];
  int32_t read_prio = 0;
  int16_t is_null = 1;
  int32_t seen = 0;
  uint16_t code_of_sql = 0;
  /* The loop runs while EngFirst or EngSkip return a nonnegative position; the negative code
     returned past the last record ends it. */
  for (int16_t at = EngFirst(c); at >= 0; at = EngSkip(c, 1)) {
    CHECK(EngGetRecord(c, back) == VDB_OK);
    CHECK(EngGetColumnValue(c, back, 0, 2, VDB_VALUE_TEXT, text, sizeof text, &is_null) == VDB_OK);
    /* The seen < 3 test keeps titles from being indexed past its end if more records come back
       than were appended. */
    CHECK(seen < 3 && strcmp(text, titles[seen]) == 0);
    CHECK(EngGetColumnValue(c, back, 0, 3, VDB_VALUE_INT32, &read_prio, 4, &is_null) == VDB_OK);
    CHECK(read_prio == seen + 1 && is_null == 0);
    ++seen;
  }
  CHECK(seen == 3);
  CHECK(EngFirst(c) == 1);
  CHECK(EngGetRecord(c, back) == VDB_OK);
  /* A 6-byte buffer receives "Hello" and its terminator out of "Hello from C", and the call still
     returns VDB_OK. */
  CHECK(EngGetColumnValue(c, back, 0, 2, VDB_VALUE_TEXT, text, 6, &is_null) == VDB_OK);
  CHECK(strcmp(text, "Hello") == 0);
  /* Zero-filled, so the chunk bytes, which carry no terminator, still compare with strcmp. */
  char memo[64] = {0};
  const int32_t length = EngReadMemoBegin(c, "Note");
  CHECK(length == (int32_t)strlen(note));
  int32_t got = 0;
  /* Asks for at most 8 bytes per call and stops when a call returns 0 or a negative code. */
  for (int32_t n; (n = EngReadMemoChunk(c, memo + got, 8)) > 0;) got += n;
  CHECK(EngReadMemoEnd(c) == VDB_OK);
  CHECK(got == length && strcmp(memo, note) == 0);

  /* An edit and a delete. */
  CHECK(EngGotoRecord(c, 2) == 2);
  CHECK(EngEdit(c) == VDB_OK);
  CHECK(EngGetRecord(c, row) == VDB_OK);
  CHECK(EngSetColumnValue(c, row, 2, VDB_VALUE_TEXT, "Water the garden", 0) == VDB_OK);
  CHECK(EngPutRecord(c, row) == VDB_OK);
  CHECK(EngPost(c) == VDB_OK);
  /* EngGetValueText reads the current record's column by name, without a row buffer. */
  CHECK(EngGetValueText(c, "Title", text, sizeof text) == VDB_OK);
  CHECK(strcmp(text, "Water the garden") == 0);
  CHECK(EngGotoRecord(c, 1) == 1);
  CHECK(EngDelete(c) == VDB_OK);
  /* The count drops from 3 to 2. */
  CHECK(EngGetRecordCount(c) == 2);
  CHECK(EngGetValueText(c, "Title", text, sizeof text) == VDB_OK);
  CHECK(strcmp(text, "Call Anna") == 0); /* the last record took its place */
  free(row);
  free(back);

  /* SQL through the interface: an INSERT with a parameter, a SELECT whose
   * result is read as a cursor, and a syntax error with its place. Wide
   * texts are UTF-16 in the machine's order, as u"" literals are. */
  const int16_t st = EngCreateStatement(s);
  CHECK(st > 0);
  CHECK(EngSetStatementText(st, "INSERT INTO Tasks (Title, Prio) VALUES (:title, 7)") == VDB_OK);
  CHECK(EngSetParam(st, (const VdbWideChar*)u"title", (const VdbWideChar*)u"Buy milk",
                    VDB_PARAM_STRING, -1) == VDB_OK);
  /* For the INSERT, EngExecute returns 1, one row added. */
  CHECK(EngExecute(st, 0) == 1);
  CHECK(EngPrepare(st, (const VdbWideChar*)u"SELECT Title, Prio FROM Tasks WHERE Prio >= 3 "
                                           u"ORDER BY Prio DESC") == VDB_OK);
  /* The SELECT's EngExecute returns 0 here; its rows are then read through the result cursor. */
  CHECK(EngExecute(st, 0) == 0);
  const int16_t result = EngGetResultCursor(st);
  CHECK(result > 0);
  CHECK(EngGetColumnCount(result) == 2);
  /* The table now holds "Water the garden" (2), "Call Anna" (3) and "Buy milk" (7); Prio >= 3
     keeps the last two and DESC puts 7 first. */
  static const char* const found[] = {"Buy milk", "Call Anna"};
  static const int32_t found_prio[] = {7, 3};
  unsigned char* result_row = calloc((size_t)EngGetRecordBufferSize(result) + 1, 1);
  seen = 0;
  /* Result columns follow the SELECT list, so Title is column 1 and Prio column 2. */
  for (int32_t at = EngFirst(result); at >= 0; at = EngSkip(result, 1)) {
    CHECK(EngGetRecord(result, result_row) == VDB_OK);
    CHECK(EngGetColumnValue(result, result_row, 0, 1, VDB_VALUE_TEXT, text, sizeof text,
                            &is_null) == VDB_OK);
    CHECK(seen < 2 && strcmp(text, found[seen]) == 0);
    CHECK(EngGetColumnValue(result, result_row, 0, 2, VDB_VALUE_INT32, &read_prio, 4, &is_null) ==
          VDB_OK);
    CHECK(seen < 2 && read_prio == found_prio[seen]);
    ++seen;
  }
  CHECK(seen == 2);
  free(result_row);
  CHECK(EngCloseCursor(result) == VDB_OK);
  int16_t error_row = 0;
  int16_t error_column = 0;
  CHECK(EngSetStatementText(st, "SELECT Title\nFROM Tasks\nWHERE Prio = = 1") == VDB_SQL_SYNTAX);
  CHECK(EngGetErrorPosition(st, &error_row, &error_column) == VDB_OK);
  CHECK(error_row == 3 && error_column == 14);
  /* The session's last error holds a nonzero SQL error code and a message that contains
     "expected". */
  CHECK(EngGetLastError(s, &code_of_sql, text, sizeof text) == VDB_OK);
  CHECK(code_of_sql != 0 && strstr(text, "expected") != NULL);
  CHECK(EngFreeStatement(st) == VDB_OK);
  /* Once freed, the statement handle is rejected with VDB_INVALID_STATEMENT. */
  CHECK(EngExecute(st, 0) == VDB_INVALID_STATEMENT);

  /* Errors as a caller sees them. */
  uint16_t code = 0;
  CHECK(EngOpenTable(s, "Nope", "", 0, VDB_RIGHTS_ALL, 0) == VDB_CANNOT_OPEN_TABLE);
  CHECK(EngGetLastError(s, &code, text, sizeof text) == VDB_OK);
  /* The session's detail gives code 37 and a message naming the file "Nope.dat", beyond the plain
     return code. */
  CHECK(code == 37 && strcmp(text, "File not found or access denied: \"Nope.dat\"") == 0);
  /* EngGetErrorText gives the fixed text for a return code, not the session's detailed message. */
  CHECK(EngGetErrorText(VDB_CANNOT_OPEN_TABLE, text, sizeof text) == VDB_OK);
  CHECK(strcmp(text, "Cannot open table") == 0);
  /* Handles that were never opened, such as 255 for a cursor and 0 for a table, are rejected with
     their own codes. */
  CHECK(EngFirst(255) == VDB_INVALID_CURSOR);
  CHECK(EngCloseTable(0) == VDB_INVALID_RELATION);

  CHECK(EngCloseCursor(c) == VDB_OK);
  CHECK(EngCloseTable(t) == VDB_OK);
  CHECK(EngCloseAll(s) == VDB_OK);
  CHECK(EngCloseFiles(s) == VDB_OK);
  CHECK(EngFreeSession(s) == VDB_OK);
  /* A second free of the same session returns VDB_INVALID_SESSION. */
  CHECK(EngFreeSession(s) == VDB_INVALID_SESSION);

  /* Cleanup runs whether or not checks failed; FTW_PHYS keeps nftw from following symbolic links,
     and 16 caps the directories it holds open. */
  nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
