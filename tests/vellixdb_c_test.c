/* A C program on the engine's C library: a session, a new single-file
 * database, a table made from column descriptions, a cursor on it, a record
 * put together through the cursor and read back, and the errors a caller
 * sees. Built as C and linked with the shared libvellixdb. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vellixdb.h"

static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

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
  CHECK(EngCreateDatabase(path) == VDB_CANNOT_CREATE_FILE);
  CHECK(EngOpenDatabase(s, path, 0) == VDB_OK);
  CHECK(EngGetDatabaseType(s) == 1);

  VdbSessionParams params;
  CHECK(EngGetDefaultSessionParams(&params) == VDB_OK);
  snprintf(params.private_dir, sizeof params.private_dir, "%s", private_dir);
  snprintf(params.user_name, sizeof params.user_name, "c program");
  CHECK(EngSetSessionParams(s, &params) == VDB_OK);

  VdbFieldInfo cols[3];
  cols[0] = column("Id", VDB_TYPE_AUTOINC, 1, "$Title");
  cols[1] = column("Title", VDB_TYPE_STRING, 40, "");
  cols[2] = column("Prio", VDB_TYPE_SMALLINT, 0, "");
  CHECK(EngCreateTable(s, "Tasks", cols, 3, 3, 0, 0, "", "") == VDB_OK);

  const int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
  CHECK(t > 0);
  const int16_t c = EngOpenCursor(t);
  CHECK(c > 0);
  CHECK(EngGetColumnCount(c) == 3);
  VdbFieldInfo info;
  CHECK(EngGetColumnInfo(c, 2, &info) == VDB_OK);
  CHECK(strcmp(info.name, "Title") == 0 && info.type == VDB_TYPE_STRING && info.size == 40);
  CHECK(EngGetColumnInfo(c, 1, &info) == VDB_OK);
  CHECK(info.type == VDB_TYPE_AUTOINC && strcmp(info.details, "$Title:41") == 0);
  CHECK(EngFirst(c) == VDB_NO_RECORD);

  /* A record put together through the cursor and read back. */
  const int32_t size = EngGetRecordBufferSize(c);
  CHECK(size > 0);
  unsigned char* row = calloc((size_t)size, 1);
  unsigned char* back = calloc((size_t)size, 1);
  const int32_t prio = 3;
  CHECK(EngInitRecord(c, row) == VDB_OK);
  CHECK(EngSetColumnValue(c, row, 2, VDB_VALUE_TEXT, "Hello from C", 0) == VDB_OK);
  CHECK(EngSetColumnValue(c, row, 3, VDB_VALUE_INT32, &prio, 0) == VDB_OK);
  CHECK(EngPutRecord(c, row) == VDB_OK);
  char text[64];
  CHECK(EngGetValueText(c, "Title", text, sizeof text) == VDB_OK);
  CHECK(strcmp(text, "Hello from C") == 0);
  CHECK(EngGetRecord(c, back) == VDB_OK);
  int32_t read_prio = 0;
  int16_t is_null = 1;
  CHECK(EngGetColumnValue(c, back, 0, 3, VDB_VALUE_INT32, &read_prio, 4, &is_null) == VDB_OK);
  CHECK(read_prio == 3 && is_null == 0);
  CHECK(EngGetColumnValue(c, back, 0, 2, VDB_VALUE_TEXT, text, 6, &is_null) == VDB_OK);
  CHECK(strcmp(text, "Hello") == 0);
  free(row);
  free(back);

  /* Errors as a caller sees them. */
  uint16_t code = 0;
  CHECK(EngOpenTable(s, "Nope", "", 0, VDB_RIGHTS_ALL, 0) == VDB_CANNOT_OPEN_TABLE);
  CHECK(EngGetLastError(s, &code, text, sizeof text) == VDB_OK);
  CHECK(code == 37 && strcmp(text, "File not found or access denied: \"Nope.dat\"") == 0);
  CHECK(EngGetErrorText(VDB_CANNOT_OPEN_TABLE, text, sizeof text) == VDB_OK);
  CHECK(strcmp(text, "Cannot open table") == 0);
  CHECK(EngFirst(255) == VDB_INVALID_CURSOR);
  CHECK(EngCloseTable(0) == VDB_INVALID_RELATION);

  CHECK(EngCloseCursor(c) == VDB_OK);
  CHECK(EngCloseTable(t) == VDB_OK);
  CHECK(EngCloseAll(s) == VDB_OK);
  CHECK(EngCloseFiles(s) == VDB_OK);
  CHECK(EngFreeSession(s) == VDB_OK);
  CHECK(EngFreeSession(s) == VDB_INVALID_SESSION);

  nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
