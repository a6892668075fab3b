// CREATE TABLE, CREATE INDEX, DROP TABLE and DROP INDEX.
//
// These take no statement-wide lock on their table: creating an index
// takes the table's read lock itself, and dropping a table or an index
// needs the table to be free of every other user.
#include <algorithm>

#include "engine/cursor/cursor_table.h"
#include "engine/cursor/session.h"
#include "engine/files/index/index_file.h"
#include "engine/sql/exec/statement_parts.h"
#include "engine/sql/sql_ddl.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// The error that RunCreateIndex reports, with the index name, when it cannot make an index unique.
// The tests read it back from LastError as -30.
constexpr int16_t kErrUnique = 30;

std::string Ansi(const std::u16string& text) {
  return NarrowToAnsi(text);
}

// This is true for a name that starts with a slash or a backslash, or whose second character is a
// colon, as in "C:Notes". An empty name is never a full path.
bool IsFullPath(const std::string& name) {
  return !name.empty() &&
         (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

}  // namespace

// The text is converted to the 8-bit code page only to test it, and the converted text is thrown
// away. The first character with no 8-bit form is named in a kErrInvalidCharacter error.
bool StructureTextStorable(TVdbServices& services, const std::u16string& text) {
  std::string ansi;
  char32_t bad = 0;
  if (Utf16ToAnsi(text, ansi, &bad)) return true;
  services.ReportError(kErrInvalidCharacter, CharacterName(bad));
  return false;
}

bool DefinitionStorable(TVdbServices& services, const TVdbSqlColumnDefinition& d) {
  // The && stops at the first failure, so a definition reports at most one error: its text is not
  // checked when its name has already failed.
  return StructureTextStorable(services, d.name) && StructureTextStorable(services, d.text);
}

// The column description a column definition stands for.
TVdbFieldInfo ColumnInfoOf(const TVdbSqlColumnDefinition& d) {
  TVdbFieldInfo info;
  info.name = Ansi(d.name);
  info.flags = d.nullable ? kInfoNullFlag : 0;
  switch (d.type) {
    case kSqlInteger:
      info.type = kFtInteger;
      break;
    case kSqlSmallInt:
      info.type = kFtSmallInt;
      break;
    case kSqlByte:
      info.type = kFtByte;
      break;
    case kSqlFloat:
      info.type = kFtFloat;
      info.size = d.number;
      break;
    case kSqlChar:
    case kSqlVarChar:
      info.type = kFtString;
      info.size = d.size;
      break;
    case kSqlTime:
      info.type = kFtTime;
      break;
    case kSqlDate:
      info.type = kFtDate;
      break;
    case kSqlTimestamp:
      info.type = kFtDateTime;
      break;
    case kSqlBoolean:
      info.type = kFtBoolean;
      break;
    // An AutoInc column keeps number as its size and a display text in details. A column Id with
    // no text gets "$Id", and AUTOINC('$Title:30') keeps "$Title:30".
    case kSqlAutoInc:
      info.type = kFtAutoInc;
      info.size = d.number;
      // Without an indication a record is shown as its own number.
      info.details = d.text.empty() ? "$" + info.name : Ansi(d.text);
      break;
    case kSqlLongVarChar:
      info.type = kFtMemo;
      break;
    case kSqlLongVarBinary:
      info.type = kFtBlob;
      break;
    case kSqlWChar:
    case kSqlVarWChar:
      info.type = kFtWideString;
      info.size = d.size;
      break;
    case kSqlLongVarWChar:
      info.type = kFtWideMemo;
      break;
    case kSqlBigInt:
      info.type = kFtLargeInt;
      break;
    // Link, Relation and Enum columns carry their definition text, narrowed to 8 bits, as details
    // and set no size.
    case kSqlLink:
      info.type = kFtLink;
      info.details = Ansi(d.text);
      break;
    case kSqlRelation:
      info.type = kFtRelation;
      info.details = Ansi(d.text);
      break;
    case kSqlEnum:
      info.type = kFtEnum;
      info.details = Ansi(d.text);
      break;
    case kSqlGuid:
      info.type = kFtGuid;
      break;
    default:
      info.type = 0xFFFF;
      break;
  }
  return info;
}

int32_t TVdbStatement::RunCreateTable(Command& c) {
  auto& create = *static_cast<TVdbSqlCreateTableCommand*>(c.sql.get());
  TVdbServices& services = session_.Services();
  // Every text to be stored is checked before anything is converted or created, so a character
  // with no 8-bit form fails the command and leaves no file behind.
  if (!StructureTextStorable(services, create.table_name) ||
      !StructureTextStorable(services, create.password) ||
      !StructureTextStorable(services, create.language)) {
    return kResultCommandFailed;
  }
  for (const TVdbSqlColumnDefinition& d : create.columns) {
    if (!DefinitionStorable(services, d)) return kResultCommandFailed;
  }
  std::vector<TVdbFieldInfo> columns;
  for (const TVdbSqlColumnDefinition& d : create.columns) columns.push_back(ColumnInfoOf(d));
  std::string name = Ansi(create.table_name);
  // A relative name is put under the statement's directory, with a backslash added only when the
  // directory does not already end in a separator. For example, "db" and "Notes" give "db\Notes",
  // and "db/" gives "db/Notes". A name such as "C:\x\Notes" is left as it is.
  if (!directory_.empty() && !IsFullPath(name)) {
    const char last = directory_.back();
    name = directory_ + (last == '/' || last == '\\' ? "" : "\\") + name;
  }
  // A negative answer fails the command. The test shows that a name already in use is refused this
  // way, and the existing table is left as it was.
  if (session_.CreateTable(name, columns, 3, true, create.key, Ansi(create.password),
                           Ansi(create.language)) < 0) {
    return kResultCommandFailed;
  }
  return 0;
}

int32_t TVdbStatement::RunCreateIndex(Command& c) {
  auto& create = *static_cast<TVdbSqlCreateIndexCommand*>(c.sql.get());
  TVdbRelation& r = *session_.Relation(c.tables.front());
  std::string description;
  // Each sort column loses any qualifier up to its last dot and is written as a column reference.
  // A descending column gets a leading "-", and the columns are joined by commas. For example,
  // (Notes.Words, Title DESC) gives Words' reference, then ",-", then Title's.
  for (const TSqlSortSpecification& s : create.columns) {
    std::u16string column = s.column;
    const size_t dot = column.rfind(u'.');
    if (dot != std::u16string::npos) column = column.substr(dot + 1);
    std::u16string ref;
    AppendColumnReference(ref, column);
    if (!description.empty()) description += ",";
    description += (s.ascending ? "" : "-") + Ansi(ref);
  }
  const std::string name = Ansi(create.index_name);
  const int16_t slot = r.CreateIndex(name, description, {}, create.unique);
  if (slot < 0) return kResultCommandFailed;
  // Uniqueness is judged from the description of the index file the slot got, not from the
  // request. In the test, two records with Words 7 end here, and OneEach is deleted again.
  if (create.unique && (r.Indexes[slot]->File->description().option & kIndexOptionUnique) == 0) {
    // Records with equal keys: a unique index cannot be made over them.
    r.DeleteIndex(slot);
    session_.Services().ReportError(kErrUnique, name);
    return kResultCommandFailed;
  }
  return 0;
}

int32_t TVdbStatement::RunDrop(Command& c, Locks& locks) {
  auto& drop = *static_cast<TVdbSqlDropCommand*>(c.sql.get());
  TVdbServices& services = session_.Services();
  const int number = c.tables.front();
  // The lock is released before anything else, so even a failed drop leaves the table unlocked by
  // this statement.
  locks.ReleaseTable(number);
  TVdbRelation* r = session_.Relation(number);
  if (r == nullptr) {
    services.ReportError(kErrNotFound, Ansi(drop.table_name));
    return kResultCommandFailed;
  }
  if (!drop.index_name.empty()) {
    const std::string name = Ansi(drop.index_name);
    int slot = r->IndexByName(name);
    // An index is found by its name as given, or else by that name with ".ind" added.
    if (slot < 0) slot = r->IndexByName(name + ".ind");
    if (slot < 0) {
      services.ReportError(kErrIndexNotFound, name);
      return kResultCommandFailed;
    }
    return r->DeleteIndex(slot) < 0 ? kResultCommandFailed : int32_t{0};
  }
  // The table goes with every opening of it this session holds; none may
  // still be read by a cursor.
  const int16_t handle = session_.HandleOf(number);
  std::vector<int> openings;
  // Every relation number from 1 to 62 is scanned. Empty numbers give nullptr and are skipped.
  // Kept are the table itself and each opening whose BaseRelation is its handle.
  for (int n = 1; n <= 62; ++n) {
    TVdbRelation* other = session_.Relation(n);
    if (other != nullptr && (n == number || other->BaseRelation == handle)) openings.push_back(n);
  }
  bool used = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& cursor) {
    // Only this session's cursors count. A cursor uses an opening when that opening is its
    // relation or when its RelationSet has that opening's bit.
    if (&cursor.Session != &session_) return;
    for (int n : openings) {
      used |= cursor.RelationNumber == n || ((cursor.RelationSet & TableBit(n)) != 0);
    }
  });
  if (used) {
    services.ReportError(kErrBusy, r->GetTableName());
    return kResultCommandFailed;
  }
  // These are read while the table is still open, because DeleteTable runs only after every
  // opening has been closed.
  const std::string path = r->DataFile->file_name();
  const std::string password = r->DataFile->password();
  const int32_t key = r->DataFile->key();
  // Second openings before the table whose files they borrow.
  std::stable_partition(openings.begin(), openings.end(),
                        [&](int n) { return session_.Relation(n)->BaseRelation != 0; });
  for (int n : openings) session_.CloseTable(session_.HandleOf(n));
  // When the delete fails, the openings stay closed and the command still fails.
  if (session_.DeleteTable(path, password, key) < 0) return kResultCommandFailed;
  return 0;
}

}  // namespace vdb
