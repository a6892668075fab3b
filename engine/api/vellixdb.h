/*
 * vellixdb.h - the flat interface of the VellixDB engine.
 *
 * VellixDB is an embedded relational database engine: typed tables with
 * B-tree indexes, memo and blob files, shared between processes through
 * lock files, kept either as files in a directory or inside one
 * single-file container. This header is the whole interface. It is plain C
 * and serves C, C++ and any language with a C foreign-function interface
 * (Python's ctypes, for one). Link with -lvellixdb (the shared library
 * libvellixdb.so) or with the static library of the same name.
 *
 * Handles
 *   Every object is named by a small number:
 *     session    1 .. 25     one connection to one database
 *     relation   (session - 1) * 256 + 1 .. 62
 *                            a table opened in a session
 *     cursor     1 .. 255    a view on the records of an open table
 *   Handles of freed objects are used again by the next object made.
 *
 * Results
 *   Every function answers a number. 0 or a positive value is success (a
 *   positive value is a handle, count, record number or length, as said
 *   below); a negative value is a failure code whose text
 *   EngGetErrorText gives. Where the engine itself failed it also records
 *   an engine error number (1 .. 161) with a message naming the file,
 *   table, index, column or value at fault; EngGetLastError hands both out
 *   once. Functions never throw, abort or longjmp.
 *
 *   Codes every function may answer:
 *     -105  the session handle names no session, or one without an open
 *           database (where the function needs one)
 *     -17   the relation handle names no open table
 *     -101  the cursor handle names no cursor
 *     -2    the engine ran out of memory
 *     -100  an unexpected failure inside the engine
 *     -203  an argument that cannot be used (a null pointer where a value
 *           is needed, a value kind or size out of range)
 *
 * Texts
 *   Texts are NUL-terminated. 8-bit texts (char) are in the engine's code
 *   page, Windows-1252, except file and directory names, which are passed
 *   to the operating system as they are. Wide texts (VdbWideChar) are
 *   UTF-16 in the machine's byte order; in Python, encode with
 *   "utf-16-le" and add a terminating zero character.
 *   Text in any script: WideString and WideMemo columns hold any Unicode
 *   character (one outside the Basic Multilingual Plane, an emoji, as a
 *   surrogate pair, which no length limit or key cut ever splits). Give
 *   and take their values as UTF-16 (VDB_VALUE_WIDE_TEXT) or as UTF-8
 *   (VDB_VALUE_UTF8, also for every other column, converted from and to
 *   Windows-1252 where the column is 8-bit); SQL text and parameters go
 *   in as UTF-16 (EngPrepare, EngSetParam) or UTF-8 (EngPrepareUtf8,
 *   EngSetParamUtf8). A character an 8-bit column cannot hold is refused
 *   (engine error 45 names it), never replaced. Malformed UTF-8 (an
 *   invalid sequence, an encoded surrogate) is refused with -203.
 *   Text results are written to a buffer of `size` bytes (wide: `size`
 *   characters) and always end with a NUL; a longer text is cut to fit.
 *
 * Threads
 *   Sessions may be created and freed from any thread. One session, with
 *   everything opened through it, is used by one thread at a time; two
 *   sessions used from two threads must not share handles.
 *
 * Calling order
 *   EngCreateSession, EngOpenDatabase, EngGetDefaultSessionParams and
 *   EngSetSessionParams, then per table EngOpenTable, EngOpenCursor,
 *   positioning and reading, EngCloseCursor, EngCloseTable; at the end
 *   EngCloseAll, EngCloseFiles, EngFreeSession. After a negative result,
 *   EngGetLastError (engine code and message) and EngGetErrorText (text of
 *   the result code) say what went wrong.
 *
 * A small example in C (error handling left out):
 *
 *   int16_t s = EngCreateSession();
 *   EngCreateDatabase("/tmp/demo.vdbd");
 *   EngOpenDatabase(s, "/tmp/demo.vdbd", 0);
 *   VdbFieldInfo cols[2] = {0};
 *   strcpy(cols[0].name, "Id");    cols[0].type = VDB_TYPE_AUTOINC;
 *   strcpy(cols[0].details, "$Title"); cols[0].size = 1;
 *   strcpy(cols[1].name, "Title"); cols[1].type = VDB_TYPE_STRING;
 *   cols[1].size = 40;
 *   EngCreateTable(s, "Tasks", cols, 2, 3, 0, 0, "", "");
 *   int16_t t = EngOpenTable(s, "Tasks", "", 0, VDB_RIGHTS_ALL, 0);
 *   int16_t c = EngOpenCursor(t);
 *   ... EngFirst(c), EngGetRecord(c, row), EngGetColumnValue(...) ...
 *   EngCloseCursor(c); EngCloseTable(t);
 *   EngCloseAll(s); EngCloseFiles(s); EngFreeSession(s);
 *
 * In Python:
 *
 *   import ctypes
 *   db = ctypes.CDLL("libvellixdb.so")
 *   db.EngCreateSession.restype = ctypes.c_int16
 *   s = db.EngCreateSession()
 *   db.EngOpenDatabase(ctypes.c_int16(s), b"/tmp/demo.vdbd", ctypes.c_int16(0))
 *   text = ctypes.create_string_buffer(256)
 *   db.EngGetErrorText(ctypes.c_int16(-58), text, 256)   # b"Database not found"
 *
 *   Declare restype and argtypes of every function used: most answer
 *   int16_t, which ctypes would otherwise read as int. The records
 *   VdbSessionParams and VdbFieldInfo are packed: give their ctypes
 *   Structure classes `_pack_ = 1`.
 */
#ifndef VELLIXDB_H
#define VELLIXDB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's version number, as EngGetVersion answers it. */
#define VELLIXDB_VERSION 6124

typedef uint16_t VdbWideChar; /* one UTF-16 code unit */

/* ------------------------------------------------------------------------
 * Result codes (EngGetErrorText gives their texts)
 * ------------------------------------------------------------------------ */
#define VDB_OK 0
#define VDB_CANNOT_OPEN_TABLE (-1)
#define VDB_OUT_OF_MEMORY (-2)
#define VDB_RECORD_INVALID (-5)
#define VDB_INVALID_EXPRESSION (-7)
#define VDB_UNKNOWN_COLUMN (-10)
#define VDB_NO_RECORD (-11)
#define VDB_INVALID_PASSWORD (-12)
#define VDB_COULD_NOT_CREATE_TABLE (-14)
#define VDB_INVALID_ACCESS (-15)
#define VDB_NO_SUCH_INDEX (-16)
#define VDB_INVALID_RELATION (-17)
#define VDB_WRONG_CONTEXT (-19)
#define VDB_DELETE_FAILED (-20)
#define VDB_NO_RECORD_ID (-22)
#define VDB_WRITE_FAILED (-25)
#define VDB_UNIQUE_VIOLATION (-26)
#define VDB_LOCKED_NOW (-31)
#define VDB_CANNOT_POST (-38)
#define VDB_INVALID_CONDITION (-44)
#define VDB_TABLE_LOCKED (-47)
#define VDB_INVALID_JOIN (-50)
#define VDB_COULD_NOT_DELETE_TABLE (-51)
#define VDB_COULD_NOT_CREATE_SESSION (-53)
#define VDB_CANNOT_CREATE_FILE (-54)
#define VDB_TRANSFER_ACTIVE (-55)
#define VDB_NO_TRANSFER (-56)
#define VDB_NOT_EDITING (-57)
#define VDB_DATABASE_NOT_FOUND (-58)
#define VDB_ENGINE_ERROR (-100)
#define VDB_INVALID_CURSOR (-101)
#define VDB_BUSY_OR_TOO_SMALL (-103)
#define VDB_INVALID_STATEMENT (-104)
#define VDB_INVALID_SESSION (-105)
#define VDB_READ_ERROR (-201)
#define VDB_UNSPECIFIED (-203)

/* ------------------------------------------------------------------------
 * Types
 * ------------------------------------------------------------------------ */

/* Column types (VdbFieldInfo.type, EngGetColumnType). */
#define VDB_TYPE_CHAR 0        /* one character */
#define VDB_TYPE_STRING 1      /* text of up to `size` characters */
#define VDB_TYPE_SMALLINT 2    /* 16-bit integer */
#define VDB_TYPE_FLOAT 3       /* double; `size` is the precision */
#define VDB_TYPE_BYTE 4        /* 0 .. 255 */
#define VDB_TYPE_BOOLEAN 5     /* */
#define VDB_TYPE_DATE 6        /* a date */
#define VDB_TYPE_MEMO 7        /* text of any length */
#define VDB_TYPE_ENUM 8        /* one of up to 15 names (`details`) */
#define VDB_TYPE_AUTOINC 9     /* 32-bit number the engine assigns */
#define VDB_TYPE_LINK 10       /* the AutoInc value of a record of another table */
#define VDB_TYPE_BLOB 11       /* bytes of any length */
#define VDB_TYPE_RELATION 12   /* n:m relation through a relation table */
#define VDB_TYPE_TIME 13       /* minutes of the day */
#define VDB_TYPE_INTEGER 16    /* 32-bit integer */
#define VDB_TYPE_DATETIME 17   /* date and time */
#define VDB_TYPE_WIDESTRING 18 /* UTF-16 text of up to `size` characters */
#define VDB_TYPE_WIDEMEMO 19   /* UTF-16 text of any length */
#define VDB_TYPE_LARGEINT 20   /* 64-bit integer */
#define VDB_TYPE_GUID 21       /* 16-byte GUID */
#define VDB_TYPE_COMPUTED 999  /* computed or aggregate column of a query */

/* VdbFieldInfo.flags */
#define VDB_FIELD_CALCULATED 0x01 /* `expression` computes the value */
#define VDB_FIELD_RANGE 0x02      /* `expression` holds "min;max" */
#define VDB_FIELD_NULLABLE                         \
  0x08 /* may hold null; on an AutoInc column: the \
          indication is unique */

/* EngOpenDatabase flags
 *
 * Flush modes: when a posted change reaches the disk, and what can be lost.
 * - Default: changes are written back without syncing: in a single-file
 *   database by its background commit (every 50 ms) and when a table or the
 *   database closes. A program that ends normally (returning from main,
 *   exit()) loses nothing it posted, as the library closes every session of
 *   the process at exit. A program killed by a signal can lose what was not
 *   yet written back (in a single-file database about the last 50 ms); a
 *   system crash or power failure can also lose what the system had not
 *   yet written to the disk. A single-file database's journal keeps each
 *   commit whole either way.
 * - VDB_OPEN_SECURE_FLUSH (or VDB_RIGHT_SECURE_FLUSH for one table): every
 *   change is synced to the disk before the call that made it returns; a
 *   crash loses at most the call in progress. Each post costs a sync. */
#define VDB_OPEN_READONLY 0x01
#define VDB_OPEN_EXCLUSIVE 0x02
#define VDB_OPEN_SECURE_FLUSH                  \
  0x04 /* every change reaches the disk before \
          the call that made it returns */

/* EngOpenTable rights */
#define VDB_RIGHT_READ 0x0001
#define VDB_RIGHT_WRITE 0x0002
#define VDB_RIGHT_MODIFY 0x0004
#define VDB_RIGHT_CREATE_INDEX 0x0008
#define VDB_RIGHTS_ALL 0x000F
#define VDB_RIGHT_EXCLUSIVE 0x0100
#define VDB_RIGHT_SECURE_FLUSH 0x0200

/* Value kinds of EngGetColumnValue and EngSetColumnValue. */
#define VDB_VALUE_NATIVE 0     /* the stored bytes of the column */
#define VDB_VALUE_INT32 1      /* int32_t */
#define VDB_VALUE_FLOAT 2      /* double; dates as days since 30.12.1899 */
#define VDB_VALUE_TEXT 3       /* NUL-terminated 8-bit text */
#define VDB_VALUE_SHORT_TEXT 4 /* one length byte, then up to 255 characters */
#define VDB_VALUE_WIDE_TEXT 5  /* NUL-terminated UTF-16 text */
#define VDB_VALUE_INT64 6      /* int64_t */
#define VDB_VALUE_UTF8                         \
  7 /* NUL-terminated UTF-8 text, cut to whole \
       characters when the buffer is short */

/* Options of EngSelect and EngSetFilter: the low four bits say what a
 * matching record does, the others how texts compare. */
#define VDB_SELECT_ADD 1       /* add it to the selection */
#define VDB_SELECT_TOGGLE 2    /* remove it when selected, else add it */
#define VDB_SELECT_REMOVE 3    /* remove it from the selection */
#define VDB_SELECT_STOP 4      /* stop at the first match: the answer is 1 */
#define VDB_SELECT_STOP_READ 5 /* as 4, and the cursor shows that record */
#define VDB_SELECT_NO_CASE 16  /* texts compare without regard to case */
#define VDB_SELECT_PREFIX 32   /* texts compare as prefixes */

#if defined(__GNUC__) || defined(_MSC_VER)
#pragma pack(push, 1)
#endif

/* The session parameters (690 bytes). Lists hold directories separated by
 * ";" or line breaks. */
typedef struct VdbSessionParams {
  /* Directories whose tables an exclusive opening still locks against
   * other processes; "AUTO" stands for every directory on a network file
   * system. */
  char lock_paths[257];
  /* Directory of the session's temporary files, at most 128 characters;
   * created when it does not exist. */
  char private_dir[131];
  /* Identifies this connection in the lock files. */
  int32_t connection_id;
  /* Shown to other users in the lock files, at most 40 characters. */
  char user_name[41];
  /* Directories whose tables are opened read-only and without locks. */
  char read_only_paths[257];
} VdbSessionParams;

/* The description of a column (562 bytes): what EngGetColumnInfo gives and
 * what EngCreateTable takes. */
typedef struct VdbFieldInfo {
  int16_t number; /* column number, from 1 */
  char name[41];  /* at most 40 characters */
  uint8_t flags;  /* VDB_FIELD_... */
  /* A calculated column's expression, or a range's limits "min;max". */
  char expression[256];
  /* Enum: the names, separated by ","; AutoInc: the indication, the
   * columns that name a record ("$Title:50", "$1" for the first column;
   * the AutoInc value finds a record, the indication shows it); Link and
   * Relation: the table linked to. */
  char details[256];
  uint16_t type; /* VDB_TYPE_...; Char is reported as String of size 1 */
  /* String: characters; WideString: characters; Float: precision;
   * AutoInc: the first value to assign (reported as 1). */
  int32_t size;
} VdbFieldInfo;

#if defined(__GNUC__) || defined(_MSC_VER)
#pragma pack(pop)
#endif

#ifdef __cplusplus
static_assert(sizeof(VdbSessionParams) == 690, "VdbSessionParams is 690 bytes");
static_assert(sizeof(VdbFieldInfo) == 562, "VdbFieldInfo is 562 bytes");
#else
_Static_assert(sizeof(VdbSessionParams) == 690, "VdbSessionParams is 690 bytes");
_Static_assert(sizeof(VdbFieldInfo) == 562, "VdbFieldInfo is 562 bytes");
#endif

/* Asked for the password of a protected table that was opened without the
 * right one: write the password (at most 40 characters and a NUL) into
 * `password` and the table's key into `*key`, and answer 0; any other
 * answer gives up. */
typedef int16_t (*VdbPasswordCallback)(int16_t session, const char* table_name, char* password,
                                       int32_t* key);
/* Another cursor's or another process's delete moved a record this cursor
 * knows: the record numbered `old_number` is now `new_number`. */
typedef void (*VdbMoveCallback)(int16_t session, int16_t cursor, int32_t new_number,
                                int32_t old_number);
/* Progress of a long operation; answering 1 stops it. */
typedef int16_t (*VdbProgressCallback)(int32_t done, int32_t total);

/* ------------------------------------------------------------------------
 * Sessions and databases
 * ------------------------------------------------------------------------ */

/* 6124. */
int16_t EngGetVersion(void);

/* A new session: its handle; -53 when none can be made (at most 25 live at
 * once). */
int16_t EngCreateSession(void);

/* Opens the database at `location`: an existing single-file database, an
 * existing directory of table files, or "" for the current directory.
 * Flags: VDB_OPEN_... 0; -58 when the location is none of these or the
 * single-file database cannot be opened (engine code 37 recorded); -53 for
 * any other failure. A database already open in the session is closed
 * first. */
int16_t EngOpenDatabase(int16_t session, const char* location, int16_t flags);

/* Makes a new, empty single-file database. 0; -54 when the file exists,
 * its directory does not, or it cannot be written. */
int16_t EngCreateDatabase(const char* path);

/* How many bytes of database pages the session's single-file database may
 * keep in memory (about 2 MiB unless set; a transaction larger than that
 * may exceed it for the pages it changes until it commits). A directory of
 * table files leaves caching to the OS and ignores the budget. 0; -105 no
 * database is open; -203 less than one page (4096 bytes). */
int16_t EngSetCacheBudget(int16_t session, int64_t bytes);

/* The tables of the session's database, sorted and separated by ",": the
 * names of their data files without ".dat" (relation tables with their
 * ".rel"). The length of the whole list; the buffer gets as much as fits. */
int32_t EngGetTableNames(int16_t session, char* buffer, int32_t size);

/* Gives the session its parameters (the database must be open). 0; -54
 * when the private directory cannot be made. An empty private directory
 * keeps the default. */
int16_t EngSetSessionParams(int16_t session, const VdbSessionParams* params);

/* The default parameters: lock paths "AUTO"; the private directory
 * $XDG_CACHE_HOME/vellixdb (~/.cache/vellixdb); a random connection
 * identifier; user name "Undefined"; no read-only paths. 0. */
int16_t EngGetDefaultSessionParams(VdbSessionParams* params);

/* Installs (or with NULL removes) the password callback. 0. */
int16_t EngSetPasswordCallback(int16_t session, VdbPasswordCallback callback);

/* The page size of new index files (512 .. 65535, default 4096) and the
 * block size of new blob files (16 .. 65535, default 512); 0 keeps a
 * size. 0; -203 for a size out of range. */
int16_t EngSetFileSizes(int16_t session, int32_t index_page_size, int32_t blob_block_size);

/* 1 for a single-file database, 0 for a directory. */
int16_t EngGetDatabaseType(int16_t session);

/* Hands out the engine error recorded by the last failure of the session
 * (its number into *code, its message into text) and forgets it: a second
 * call gives 0 and "". 0. Works also after EngOpenDatabase failed. */
int16_t EngGetLastError(int16_t session, uint16_t* code, char* text, int32_t size);

/* The text of a result code: "No error" for 0, "Unknown error" for a code
 * without a text. 0. */
int16_t EngGetErrorText(int16_t code, char* text, int32_t size);

/* Closes the session's cursors and tables; the database stays open. 0. */
int16_t EngCloseAll(int16_t session);

/* Closes whatever is still open and the database itself. 0. */
int16_t EngCloseFiles(int16_t session);

/* Frees the session (closing what is open). 0. */
int16_t EngFreeSession(int16_t session);

/* ------------------------------------------------------------------------
 * Keeping a database safe: transactions, a consistent copy, the check
 * ------------------------------------------------------------------------ */

/* A transaction on one open table: every insert, change and delete of its
 * records until the commit is kept or undone together, also across a crash
 * (an interrupted transaction is undone when the table next opens). The
 * table's write lock is held from the begin to the commit or rollback, so
 * other users wait. 0; -19 when one is open already (begin) or none is
 * (commit, rollback); -47 the write lock cannot be had; -15 the table was
 * opened without the right to change it; other negative codes with the
 * engine's error recorded. After a rollback every cursor on the table is
 * positioned again. */
int16_t EngBeginTransaction(int16_t table);
int16_t EngCommitTransaction(int16_t table);
int16_t EngRollbackTransaction(int16_t table);
/* 1 when a transaction is open on the table, 0 when not. */
int16_t EngInTransaction(int16_t table);

/* Writes a copy of the session's single-file database to the new file
 * `target`: every change this process posted before the call and none made
 * after it, synced to the disk when the call returns, with the database
 * file's permission bits. Other processes may keep the database open; their
 * commits wait while the copy is read. Never writes over anything: a file
 * already at `target` fails. 0; -54 the target exists or cannot be written
 * (no file is left there); -19 the database is a directory of table files;
 * -103 another process holds the database too long; other negative codes
 * with the engine's error recorded. */
int16_t EngBackupDatabase(int16_t session, const char* target);

/* One finding of the integrity check: kind 1 a fault, 0 a note; the file
 * it is in, the position in it and the text. */
typedef void (*VdbCheckCallback)(void* user, int16_t kind, const char* file, const char* position,
                                 const char* text);
/* Checks the database at `path` (a single-file database or a directory of
 * table files, which need not be open) without changing it, every finding
 * to `callback` (may be null). A single-file database is held against
 * commits of other processes while it is read. 0 clean; 1 damaged; 2 it
 * cannot be read as a database (the reason is a finding); -103 another
 * process holds the file too long. */
int16_t EngCheckDatabase(const char* path, VdbCheckCallback callback, void* user);

/* ------------------------------------------------------------------------
 * Tables
 * ------------------------------------------------------------------------ */

/* Opens a table ("Tasks" is the file Tasks.dat; "x.rel" a relation table).
 * password: at most 10 characters used; rights: VDB_RIGHT_... (a read-only
 * session clears the access bits, an exclusive one adds exclusive);
 * open_relation_tables: also open the relation tables of its Relation
 * columns. The relation handle; -12 for a wrong password or key (after
 * asking the password callback when no password was given); -1 for any
 * other failure: 35 the table is open in the session already, 94 62
 * tables are open, 37 no such table, ... */
int16_t EngOpenTable(int16_t session, const char* name, const char* password, int32_t key,
                     uint16_t rights, int16_t open_relation_tables);

/* Creates a table from `count` column descriptions: level 1 .. 3 (another
 * value means 3), with the relation tables of its Relation columns when
 * create_relation_tables is not 0, a key for the table cipher (0: none), a
 * password of at most 10 characters and a language driver name of at most
 * 3 characters ("" for none). 0; -14 when the table cannot be made (117
 * no columns or a Link column without AutoInc column, 143 a text column of
 * size 0, 144 an unknown type, 145 an AutoInc column whose indication
 * names no column, 76 two AutoInc columns, 72 the file exists, ...). */
int16_t EngCreateTable(int16_t session, const char* name, const VdbFieldInfo* columns,
                       int16_t count, int16_t level, int16_t create_relation_tables, int32_t key,
                       const char* password, const char* language_driver);

/* Closes a table (and first the relation tables of its Relation columns).
 * A table that has second openings stays open. 0; -51 when the close
 * failed. Cursors on it remain and answer as cursors without a table. */
int16_t EngCloseTable(int16_t relation);

/* Deletes a table's files, with those of its relation tables. A table not
 * open in the session is opened exclusively for it. 0; -12 wrong password;
 * -51 any other failure (also: open in the session without exclusive
 * rights). */
int16_t EngDeleteTable(int16_t session, const char* name, const char* password, int32_t key);

/* The handle of the open table of that name, 0 when none. */
int16_t EngFindTable(int16_t session, const char* name);

/* The handle of relation number 1 .. 62 (0: the current table); 0 when
 * that number is not open or out of range. */
int16_t EngGetTableHandle(int16_t session, int16_t number);

/* The number of the session's cursors and prepared statements that use
 * the table. */
int16_t EngGetTableUseCount(int16_t relation);

/* The file name with its directory (with_path not 0), or the name without
 * directory and extension. 0. */
int16_t EngGetTableName(int16_t relation, char* buffer, int32_t size, int16_t with_path);

/* The language driver's name (at most 3 characters, "" for none) into a
 * buffer of at least 4 bytes. 0. */
int16_t EngGetLanguageDriver(int16_t relation, char* buffer);

/* The file names of the table's own indexes, separated by ",". 0. */
int16_t EngGetIndexNames(int16_t relation, char* buffer, int32_t size);

/* The description of an index (named by its file name, with or without
 * extension) such as "-$Due, $Title" or "(Upper(Title))". options: 1
 * append each key length, 2 leave out the "$"; flag not 0: columns by
 * position. 1 for a unique index, else 0; -16 unknown index; -32 the index
 * cannot be opened. */
int16_t EngGetIndexDefinition(int16_t relation, const char* index, char* buffer, int32_t size,
                              int16_t options, int16_t flag);

/* How the table is linked to `master` in the session's link tree, as
 * "Tasks[Cat] = Cats[Id]"; "" when it is not. 0; -32 the link index cannot
 * be opened. */
int16_t EngGetLinkText(int16_t relation, int16_t master, char* buffer, int32_t size);

/* The file name of the relation table of a Relation column. 0; -10 for a
 * name that is no Relation column. */
int16_t EngGetRelationTableName(int16_t relation, const char* column, char* buffer, int32_t size);

/* The Relation columns that point to the table numbered
 * related_number, each followed by ",". 0. */
int16_t EngGetRelationFields(int16_t relation, int16_t related_number, char* buffer, int32_t size);

/* ------------------------------------------------------------------------
 * Cursors: positioning and reading
 *
 * A cursor has a row buffer layout: its columns one after another, each in
 * its stored form (EngGetRecordBufferSize bytes in all). EngGetRecord fills
 * a caller's row buffer with the current record; EngGetColumnValue reads
 * one column out of such a buffer.
 * ------------------------------------------------------------------------ */

/* A cursor over all columns of the table, in record-number order. Its
 * handle; -2 when all 255 cursors are in use. */
int16_t EngOpenCursor(int16_t relation);

/* Closes and frees the cursor. 0. */
int16_t EngCloseCursor(int16_t cursor);

int16_t EngGetColumnCount(int16_t cursor);
/* Bytes of the cursor's row buffer. */
int32_t EngGetRecordBufferSize(int16_t cursor);
/* 0; -10 unknown column. */
int16_t EngGetColumnInfo(int16_t cursor, int16_t column, VdbFieldInfo* info);
/* VDB_TYPE_...; -10 unknown column. */
int16_t EngGetColumnType(int16_t cursor, int16_t column);
/* The position (from 1) of a name in an Enum column's list, 0 when it is
 * not there; -10 unknown or computed column. */
int32_t EngEnumValueOf(int16_t cursor, int16_t column, const char* value);
/* 1 when the cursor's table may be changed, else 0. */
int16_t EngCanModify(int16_t cursor);
/* 1 in record-number or marks order, 0 in index order. */
int16_t EngIsSequenced(int16_t cursor);
/* Records in the cursor's order (marks order: the marks). */
int32_t EngGetRecordCount(int16_t cursor);

/* To the first or last record: 1; -11 no record; -47 table locked by
 * another process; -201 read error. */
int16_t EngFirst(int16_t cursor);
int16_t EngLast(int16_t cursor);
/* count records on (back when negative): 0; -11 when the end (the
 * beginning) came first, the cursor then stays on the last record reached;
 * -47; -201. count 0 checks the position (0 or -11). */
int16_t EngSkip(int16_t cursor, int32_t count);
/* To record number n (above the count: the last): n; -11 no such record. */
int32_t EngGotoRecord(int16_t cursor, int32_t number);
/* The current record number, 0 for none. */
int32_t EngGetRecordNumber(int16_t cursor);
/* Record order: the record number; marks order: the position among the
 * marks; index order: -1. */
int32_t EngGetSequenceNumber(int16_t cursor);
/* Goes to that position (see EngGetSequenceNumber): the position, or -1. */
int32_t EngSetSequenceNumber(int16_t cursor, int32_t position);

/* The current record into the row buffer (computed columns evaluated). */
int16_t EngGetRecord(int16_t cursor, void* row);
/* The row buffer's table columns into the cursor's record. */
int16_t EngPutRecord(int16_t cursor, const void* row);
/* A blank record (calculated columns computed) into the cursor's record
 * and the row buffer. */
int16_t EngInitRecord(int16_t cursor, void* row);

/* Column `column` of the row at row + offset, converted to `kind`
 * (VDB_VALUE_...) into buffer (`size` bytes); *is_null tells whether it is
 * null. 0; -10 unknown column; -103 buffer too small for a number; -203
 * conversion failed. */
int16_t EngGetColumnValue(int16_t cursor, const void* row, int32_t offset, int16_t column,
                          int16_t kind, void* buffer, int32_t size, int16_t* is_null);
/* Stores a value of `kind` from source into the row buffer; options bit 0
 * stores null. 0; -10 unknown column; -203 conversion failed. */
int16_t EngSetColumnValue(int16_t cursor, void* row, int16_t column, int16_t kind,
                          const void* source, int16_t options);
/* The value of a column (by name, or an expression that is a column of the
 * cursor's table) of the current record as text. 0; -7 not such a column. */
int16_t EngGetValueText(int16_t cursor, const char* name, char* buffer, int32_t size);
/* The indication text of the record a Link column points to ("" for none
 * or when its table is not open); row NULL reads the cursor's record. 0; -7
 * not a Link column; -10 unknown column. */
int16_t EngGetLinkTextOfColumn(int16_t cursor, const void* row, int16_t column, char* buffer,
                               int32_t size);
int16_t EngGetLinkTextByName(int16_t cursor, const void* row, const char* column, char* buffer,
                             int32_t size);
/* The AutoInc value of the current record (0 when the table has none). */
int32_t EngGetAutoIncValue(int16_t cursor);
/* Stores a value into the AutoInc column of the cursor's record. 0; -22
 * the table has no AutoInc column. */
int16_t EngSetAutoIncValue(int16_t cursor, int32_t value);
/* The table level 1 .. 3. */
int16_t EngGetTableLevel(int16_t cursor);
/* As EngGetTableName, for the cursor's table. */
int16_t EngGetCursorTableName(int16_t cursor, char* buffer, int32_t size, int16_t with_path);
/* Saves the position and record, holding the table's shared lock until
 * EngPopPosition restores them (other processes cannot change the table
 * meanwhile). Pops go in the reverse order of pushes. 0; -47 the table is
 * locked; -19 a pop without push, or out of order, or a second push. */
int16_t EngPushPosition(int16_t cursor);
int16_t EngPopPosition(int16_t cursor);
/* Installs (or with NULL removes) the move callback. 0. */
int16_t EngSetMoveCallback(int16_t cursor, VdbMoveCallback callback);

/* ------------------------------------------------------------------------
 * Order, filters, selection and search
 *
 * Conditions are texts of the engine's condition language ("Prio <= 2 and
 * Title = 'Call*'"); EngFilterToSql takes them in SQL's form.
 * ------------------------------------------------------------------------ */

/* Index order on the named index ("" record-number order). 0; -16. */
int16_t EngSetIndex(int16_t cursor, const char* name);
/* "" or "Nummer": record order; "Markierung": marks order, which needs
 * take_selection (the selection becomes the marks); an index name: index
 * order. 0; -15 otherwise. */
int16_t EngSetOrder(int16_t cursor, const char* name, int16_t take_selection);
/* Stores and applies a filter: the records that satisfy it become the
 * selection (VDB_SELECT_... options). 0; -44 it does not compile. */
int16_t EngSetFilter(int16_t cursor, const VdbWideChar* condition, int16_t options);
/* Selects by a condition without storing it: the number of records found
 * (1 for a stop option that found one); -44 it does not compile. */
int32_t EngSelect(int16_t cursor, const VdbWideChar* condition, int16_t options,
                  VdbProgressCallback progress);
/* On: navigation runs through the selection only (of a table cursor or a
 * query's result): 0, or 1 when nothing is selected. Off: the previous
 * order returns: 0; -15 when not filtered. */
int16_t EngSetFiltered(int16_t cursor, int16_t on);
/* A condition in SQL's form (the WHERE of a SELECT over the cursor's
 * columns: "Title LIKE 'Call%' AND DoDate BETWEEN '1.1.2024' AND
 * '31.1.2024'") rewritten in the engine's condition language, ready for
 * EngSetFilter. 0; -7 when it is not a valid condition (engine code and
 * position recorded). */
int16_t EngFilterToSql(int16_t cursor, const VdbWideChar* condition, VdbWideChar* buffer,
                       int32_t size);
/* Compiles a condition into `code` (`size` bytes): a 32-bit length, then
 * the code, usable with EngTestCondition on cursors of this session. 0;
 * -44 it does not compile; -103 it does not fit. */
int16_t EngCompileCondition(int16_t cursor, void* code, const VdbWideChar* condition, int32_t size);
/* 1 when the current record satisfies the compiled condition, 0 when not,
 * -7 for code that EngCompileCondition did not make for this session, or
 * another negative code. */
int16_t EngTestCondition(int16_t cursor, const void* code);
/* Finds a record by the values of an index's key fields ("Smith,John";
 * fewer values than fields find the first record with those). The record
 * number, the cursor positioned there (the first key at or after the
 * values), *exact 1 when its key has exactly those values; -16 unknown
 * index; -47 locked; -11 no key at or after the values. */
int32_t EngFindKey(int16_t cursor, const char* index, const char* values, int16_t* exact);
/* The full-text keyword search is not part of this engine: -7 (engine
 * code 128). */
int32_t EngSetKeywordFilter(int16_t cursor, const char* keywords, int16_t options,
                            VdbProgressCallback progress);
/* A cursor on the records that a Link or Relation column links to the
 * current record (row NULL: the cursor's record). Its handle; -22 the
 * table has no AutoInc column; -10 unknown column. */
int16_t EngOpenLinkCursor(int16_t cursor, const void* row, const char* column);
/* A cursor on the records of the detail table that belong to the master
 * cursor's current record, through a Link column or the join text
 * ("Tasks[Cat] = Cats[Name]"), in the order the order text gives
 * ("-Due, Title"). Its handle; -101 master not a table cursor; -17; -50
 * invalid join. */
int16_t EngOpenDetailCursor(int16_t master, int16_t detail_relation, const char* join,
                            const char* order);

/* ------------------------------------------------------------------------
 * Editing
 *
 * A table cursor (not the cursor of a query's result) changes its table
 * one record at a time. An insert begins with a blank record (its AutoInc
 * value already assigned), an edit with the current record locked and read
 * afresh; the record is then filled through EngPutRecord (a row buffer
 * made with EngGetRecord or EngInitRecord and EngSetColumnValue) and memo
 * and blob values through the write transfers below, and written by the
 * post. A post that fails keeps the record and its values pending, so the
 * caller can correct them and post again, or cancel.
 *
 *   EngBeginAppend(c);
 *   EngGetRecord(c, row);
 *   EngSetColumnValue(c, row, 2, VDB_VALUE_TEXT, "Call Anna", 0);
 *   EngPutRecord(c, row);
 *   EngWriteMemoBegin(c, "Note");
 *   EngWriteMemoChunk(c, "about the party", 15);
 *   EngWriteMemoEnd(c);
 *   if (EngPostAppend(c) < 0) EngCancelAppend(c);
 * ------------------------------------------------------------------------ */

/* Begins an insert: a blank record, calculated columns computed and the
 * AutoInc value assigned (EngGetRecord shows it). On a detail cursor the
 * record is linked to the master's current record. 0. */
int16_t EngBeginAppend(int16_t cursor);
/* Begins an insert whose link columns take the values of the master
 * cursor's current record. 0; -101 when master is no other table cursor
 * of the session. */
int16_t EngBeginDetailAppend(int16_t cursor, int16_t master);
/* Writes the record being inserted; the cursor then stands on it. 0 (also
 * when another process holds the table: the record is queued and written
 * at this cursor's next insert or at its close); -57 no insert pending;
 * -26 it violates a unique index; -25 any other write failure (the insert
 * stays pending). */
int16_t EngPostAppend(int16_t cursor);
/* Drops the insert; its AutoInc value is given back when no later insert
 * took one. 0; -57 no insert pending. */
int16_t EngCancelAppend(int16_t cursor);
/* Locks the current record and reads it afresh for a change. 0; -31 the
 * record is being edited through another cursor of this process (engine
 * code 105) or locked by another process; -201 it cannot be read. */
int16_t EngEdit(int16_t cursor);
/* Writes the record being edited. 0; -25 write failure (the edit stays
 * pending); -31 another process holds the table (the edit stays pending;
 * post again later); -38 no current record or a table that may not be
 * written (the edit is dropped); -57 no edit pending. */
int16_t EngPost(int16_t cursor);
/* Drops the edit: the record as it was. 0. */
int16_t EngCancel(int16_t cursor);
/* Deletes the current record (the last record takes its number); the
 * cursor moves to the record that followed it. 0, or 1 when none follows;
 * -31 the record is being edited through another cursor or the table is
 * locked by another process; -20 write failure; -5 no current record. */
int16_t EngDelete(int16_t cursor);
/* Keeps the pairs of an n:m relation table (a cursor on "x.rel"):
 * old_detail <= 0 adds the pair (master, new_detail); new_detail <= 0
 * removes the pair (master, old_detail); otherwise old_detail becomes
 * new_detail. Values are AutoInc values of the two tables. 0 (also when
 * old equals new); -11 the pair (master, old_detail) does not exist; -19
 * the cursor is on no relation table or has an insert or edit pending. */
int16_t EngChangeRelationPair(int16_t cursor, int32_t master, int32_t old_detail,
                              int32_t new_detail);

/* ------------------------------------------------------------------------
 * Memo and blob values in chunks (one transfer per cursor at a time)
 *
 * Reading takes the whole value of a column of the current record at the
 * begin and hands it out in chunks. Memo texts are 8-bit; a WideMemo
 * column gives its UTF-16 bytes. Writing collects the chunks; at the end
 * the value becomes part of the record being inserted or edited and is
 * written with it when it is posted (a cancel drops it).
 * ------------------------------------------------------------------------ */

/* The length of the value in bytes; -55 a transfer is active; -10 unknown
 * column; -1 a computed column. */
int32_t EngReadMemoBegin(int16_t cursor, const char* column);
int32_t EngReadBlobBegin(int16_t cursor, const char* column);
/* Copies up to count bytes: how many (0 at the end); -56 no transfer; -55
 * the transfer is a write. */
int32_t EngReadMemoChunk(int16_t cursor, void* buffer, int32_t count);
int32_t EngReadBlobChunk(int16_t cursor, void* buffer, int32_t count);
/* 0; -56 no transfer; -55 the transfer is a write. */
int16_t EngReadMemoEnd(int16_t cursor);
int16_t EngReadBlobEnd(int16_t cursor);
/* 0; -57 neither an insert nor an edit is pending; -55 a transfer is
 * active; -10 unknown column. */
int16_t EngWriteMemoBegin(int16_t cursor, const char* column);
int16_t EngWriteBlobBegin(int16_t cursor, const char* column);
/* Appends count bytes. 0; -56 no transfer; -55 the transfer is a read. */
int16_t EngWriteMemoChunk(int16_t cursor, const void* buffer, int32_t count);
int16_t EngWriteBlobChunk(int16_t cursor, const void* buffer, int32_t count);
/* The value becomes pending for the record (written at its post). 0; -56
 * no transfer; -55 the transfer is a read. */
int16_t EngWriteMemoEnd(int16_t cursor);
int16_t EngWriteBlobEnd(int16_t cursor);

/* ------------------------------------------------------------------------
 * SQL statements
 *
 * A statement holds one text of VellixSQL commands separated by ";". It is
 * prepared (parsed, its tables opened, its plans made), may be given
 * parameters (":name" in the text), and executed any number of times.
 * A SELECT leaves a result that EngGetResultCursor hands out as a cursor:
 * read it with the cursor functions and close it with EngCloseCursor.
 * Statements belong to their session: closing its database unprepares
 * them, freeing the session frees them.
 *
 *   int16_t st = EngCreateStatement(s);
 *   EngSetStatementText(st, "SELECT Title FROM Tasks WHERE Prio <= :p");
 *   EngSetParam(st, u"p", u"2", VDB_PARAM_INTEGER, -1);   (wide texts)
 *   if (EngExecute(st, 0) >= 0) {
 *     int16_t c = EngGetResultCursor(st);
 *     for (int16_t r = EngFirst(c); r >= 0; r = EngSkip(c, 1)) ...
 *     EngCloseCursor(c);
 *   }
 *   EngFreeStatement(st);
 *
 * Statement functions answer -104 for a handle that names no statement
 * and -105 when the statement's session has no open database.
 * ------------------------------------------------------------------------ */

/* Result codes of statements. */
#define VDB_COMMAND_FAILED (-46) /* a command cannot be prepared or run */
#define VDB_SQL_SYNTAX (-59)     /* see EngGetErrorPosition */
#define VDB_CANNOT_EXECUTE (-60) /* a result table cannot be made */

/* Parameter types of EngSetParam: the form the value text takes. */
#define VDB_PARAM_NULL (-1)     /* the value is null (text ignored) */
#define VDB_PARAM_STRING 1      /* any text */
#define VDB_PARAM_FLOAT 3       /* "3.25" */
#define VDB_PARAM_BOOLEAN 5     /* "true" or "false" */
#define VDB_PARAM_DATE 6        /* "dd.mm.yyyy" */
#define VDB_PARAM_BLOB 11       /* bytes */
#define VDB_PARAM_TIME 13       /* "hh:nn" */
#define VDB_PARAM_INTEGER 16    /* "-42" */
#define VDB_PARAM_DATETIME 17   /* "dd.mm.yyyy_hh:nn:ss.zzz" */
#define VDB_PARAM_WIDESTRING 18 /* any text */
#define VDB_PARAM_LARGEINT 20   /* a 64-bit integer */

/* EngExecute options. */
#define VDB_EXECUTE_LIVE                           \
  1 /* a result that is the table itself where the \
       query allows (one table, no grouping, an    \
       order an index gives): editable, and always \
       up to date */

/* A new statement in the session: its handle; -2 when none can be made. */
int16_t EngCreateStatement(int16_t session);
/* Frees the statement (a result cursor handed out stays open). 0. */
int16_t EngFreeStatement(int16_t statement);
/* Prepares a text: parses its commands, opens the tables they name and
 * plans them. 0; -59 a syntax error (EngGetErrorPosition says where, the
 * engine's message what); -46 a command that cannot be prepared (an
 * unknown table or column, a wrong type: the engine error says which). */
int16_t EngPrepare(int16_t statement, const VdbWideChar* sql);
/* EngPrepare for an 8-bit (Windows-1252) text. */
int16_t EngSetStatementText(int16_t statement, const char* sql);
/* EngPrepare for a UTF-8 text; -203 when it is not valid UTF-8. */
int16_t EngPrepareUtf8(int16_t statement, const char* sql);
/* Gives the parameter `name` (without ":") the value `value`, a text in the
 * form `type` (VDB_PARAM_...) takes, in every command of the prepared
 * statement; `size` is the value's length in bytes (-1: up to its NUL).
 * 0; -203 a value the parameter's places cannot take (the engine error
 * names it). */
int16_t EngSetParam(int16_t statement, const VdbWideChar* name, const VdbWideChar* value,
                    int16_t type, int32_t size);
/* EngSetParam with the name and the value in UTF-8 (size in bytes, -1:
 * up to the NUL). -203 also for text that is not valid UTF-8 and for
 * VDB_PARAM_BLOB, whose bytes EngSetParam takes. */
int16_t EngSetParamUtf8(int16_t statement, const char* name, const char* value, int16_t type,
                        int32_t size);
/* Forgets every parameter value given. 0. */
int16_t EngClearParams(int16_t statement);
/* Runs the commands in order (preparing the text first when it is not).
 * The number of records INSERT, UPDATE and DELETE changed (0 for the
 * others), or the first failure's code: -59, -46, -7 or -44 (a condition),
 * -10 (a column), -25 (a record that cannot be written), -31 or -47 (a
 * record or table another user holds), -60. Options: VDB_EXECUTE_... */
int32_t EngExecute(int16_t statement, int16_t option);
/* Hands out the last SELECT's result as a cursor, which the caller closes
 * with EngCloseCursor; 0 when there is none (or it was handed out); -2 no
 * cursor slot free. */
int16_t EngGetResultCursor(int16_t statement);
/* Closes the result the statement still holds and the tables it opened
 * that no cursor reads; the text stays for a later EngExecute. 0. */
int16_t EngUnprepare(int16_t statement);
/* Row and column (from 1) of the last syntax error; 0 and 0 when the last
 * prepare found none. 0. */
int16_t EngGetErrorPosition(int16_t statement, int16_t* row, int16_t* column);
/* 0 for a statement whose session has its database open. */
int16_t EngCheckStatement(int16_t statement);
/* How the statement's last execution reached its records, one line each
 * (separated by line feeds): per table the index it went through (and
 * whether within a key range) or every record, per join its kind and
 * columns, and the sort or grouping. The whole text's length (the text is
 * cut to fit `size` with its NUL); empty before any execution. */
int32_t EngGetStatementPlan(int16_t statement, char* text, int32_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELLIXDB_H */
