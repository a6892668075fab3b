// Creating and deleting a session's tables.
//
// A table is created whole or not at all: everything that can refuse it
// (the driver, the columns, the indication, files that exist already, the
// relation tables' names) is checked before the first file is written.
#include <string>
#include <vector>

#include "engine/cursor/session.h"
#include "engine/files/table/data_file.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

constexpr int16_t kErrTableExists = 72;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kErrNoWriteAccess = 115;
constexpr int16_t kErrStructure = 117;

// Gives the file name without its directory or extension. For "db\Tasks.dat" the name after the
// separator is "Tasks.dat", and cutting at its last dot gives "Tasks". A dot in a directory is
// never seen, because the directory part is removed first.
std::string BaseOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Gives everything before the last slash or backslash; a bare name gives an empty string, which
// puts the relation table in no directory.
std::string DirOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Adds ".dat" only when the last component has no extension. In "old.v1/Tasks" the dot comes
// before the separator, so the result is "old.v1/Tasks.dat".
std::string DataFileOf(const std::string& name) {
  const size_t sep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ".dat";
  return name;
}

// The relation table of a Relation column: named after the column, beside
// the table.
std::string RelationTableOf(const std::string& table, const std::string& column, int level) {
  std::string base = column;
  // At level 1 the name is cut to eight characters, so the column "Assignments" gives
  // "Assignme.rel"; the directory is always joined with a backslash.
  if (level == 1) base = base.substr(0, 8);
  const std::string dir = DirOf(table);
  return (dir.empty() ? base : dir + "\\" + base) + ".rel";
}

// Columns of either type need an autoincrement column in the same table, which is checked after
// the column loop.
bool IsLinkType(uint16_t type) {
  return type == kFtLink || type == kFtRelation;
}

}  // namespace

// Checks the definition, then writes the table's files, then, when create_relation_tables is set,
// writes one relation table per Relation column. Returns 0, or a negative code from the first step
// that refuses.
int16_t TVdbSession::CreateTable(const std::string& name, const std::vector<TVdbFieldInfo>& columns,
                                 int level, bool create_relation_tables, int32_t key,
                                 const std::string& password, const std::string& language_driver) {
  // Without a database the call returns -37, the same code that OpenTable gives after CloseAll.
  if (!Connected()) return -37;
  TVdbServices& services = *services_;
  if (ReadOnly()) return Fail(kErrNoWriteAccess, name);
  // A level out of range is not refused but treated as 3, so level 0 builds a level-3 table.
  if (level < 1 || level > 3) level = 3;
  // The driver must load; a session keeps the driver of its first table.
  const std::string& current = services.LanguageDriverName();
  // A driver other than the session's is only tested while the session has none ("*"); once a
  // driver is set, any other named driver fails with 147.
  if (!language_driver.empty() && language_driver != current) {
    const int16_t r =
        current == "*" ? services.TestLanguageDriver(language_driver) : Fail(147, language_driver);
    if (r < 0) return r;
  }
  if (columns.empty()) return Fail(kErrStructure, name);

  // maker only collects the definition; nothing reaches disk until CreateFiles.
  TVdbRelation maker(services, &connection_);
  maker.SetTableName(name);
  TVdbDataFile& file = *maker.DataFile;
  file.SetLevel(level);
  if (file.SetLanguage(language_driver) < 0 || file.SetPassword(password) < 0) {
    return Fail(kErrStructure, name);
  }
  file.SetKey(key);
  bool has_autoinc = false;
  bool has_links = false;
  std::vector<std::string> relation_tables;
  for (const TVdbFieldInfo& c : columns) {
    std::string param;
    std::string list;
    int32_t size = 0;
    // Calculated and range columns pass their expression as param, but for an autoincrement column
    // the details below replace it.
    if ((c.flags & (kInfoCalculated | kInfoRange)) != 0) param = c.expression;
    switch (c.type) {
      case kFtString:
      case kFtWideString:
      case kFtFloat:
        size = c.size;
        break;
      case kFtAutoInc:
        param = c.details;
        size = c.size;
        has_autoinc = true;
        break;
      case kFtEnum:
      // For Link and Relation columns the details name the linked table, which the relation-table
      // step below uses as a table name.
      case kFtLink:
      case kFtRelation:
        list = c.details;
        break;
      default:
        break;
    }
    if (IsLinkType(c.type)) has_links = true;
    // Only the calculated, range and null bits of c.flags reach the data file; all other bits are
    // dropped.
    const auto flags =
        static_cast<uint8_t>(c.flags & (kInfoCalculated | kInfoRange | kInfoNullFlag));
    const int16_t r = file.AddFieldDef(c.name, c.type, param, list, flags, size);
    if (r < 0) return r;
    // The names are worked out here so that their existence can be checked before any file is
    // written.
    if (c.type == kFtRelation && create_relation_tables) {
      relation_tables.push_back(RelationTableOf(name, c.name, level));
    }
  }
  if (has_links && !has_autoinc) return Fail(kErrStructure, name);
  if (const int16_t r = maker.CompileIndication(); r < 0) return r;
  TnvFileSystem* fs = services.DatabaseFileSystem();
  for (const std::string& table : relation_tables) {
    // When the database file system is null, this existence check is skipped.
    if (fs != nullptr && fs->FileExists(table)) return Fail(kErrTableExists, table);
  }
  if (const int16_t r = maker.CreateFiles(); r < 0) return r;

  const std::string own = BaseOf(name);
  // k advances only on the Relation columns that pushed a name above, so relation_tables[k] always
  // belongs to column i.
  for (size_t i = 0, k = 0; i < columns.size(); ++i) {
    const TVdbFieldInfo& c = columns[i];
    if (c.type != kFtRelation || !create_relation_tables) continue;
    const std::string& table = relation_tables[k++];
    TVdbRelation pairs(services, &connection_);
    pairs.SetTableName(table);
    TVdbDataFile& f = *pairs.DataFile;
    f.SetLevel(level);
    f.SetLanguage(language_driver);
    f.SetKey(key);
    // Each relation table gets two Link columns: "R-" plus the table's base name, and "R-" plus
    // the linked table. A Relation column of Tasks with details "Cats" gives R-Tasks and R-Cats.
    // The chain stops at the first nonzero result.
    int16_t r = f.AddFieldDef("R-" + own, kFtLink, "", own, 0, 0);
    if (r == 0) r = f.AddFieldDef("R-" + c.details, kFtLink, "", c.details, 0, 0);
    if (r == 0) r = pairs.CreateFiles();
    if (r < 0) return r;
  }
  return 0;
}

// Deletes a table's files, first opening the table if this session does not already have it open.
// The deletion is refused while another relation of the session is a second opening of the table.
int16_t TVdbSession::DeleteTable(const std::string& name, const std::string& password,
                                 int32_t key) {
  if (!Connected()) return -37;
  if (ReadOnly()) return Fail(kErrNoWriteAccess, name);
  // The name is looked up as a data file name, so "Tasks" finds an open "Tasks.dat"; a result of 0
  // means the table is not open here.
  int number = FindTableFile(DataFileOf(name));
  bool opened_here = false;
  if (number == 0) {
    // Opened for the deletion with the lock file, so that the exclusive
    // table lock below proves no other user has the table open (an
    // exclusive opening would skip the lock file and delete the files from
    // under them). The session's language driver stays as it was.
    const std::string driver = services_->LanguageDriverName();
    const int16_t handle = OpenTable(name, password, key, kRightsAccessMask, false);
    if (handle < 0) return handle;
    // A handle maps to a relation number from 1 to 256: handle 259 gives (258 % 256) + 1 = 3, and
    // so does handle 3.
    number = (handle - 1) % 256 + 1;
    opened_here = true;
    // If the opening changed the session's driver, the new driver is released and the earlier one
    // restored, or none is set when the earlier one was "*".
    if (services_->LanguageDriverName() != driver) {
      services_->ReleaseLanguageDriver();
      if (driver != "*") services_->SetLanguageDriver(driver);
    }
    TVdbRelation* r = Relation(number);
    // Without an active lock file no lock is taken. On a failed lock the relation opened here is
    // closed and removed before busy is reported.
    if (r->LockFile->active() && !r->LockTableExclusive()) {
      r->Close();
      RemoveRelation(number);
      return Fail(kErrBusy, name);
    }
    r->SetRights(static_cast<uint16_t>(r->Rights | kRightExclusive));
  }
  TVdbRelation* r = Relation(number);
  const int16_t handle = HandleOf(number);
  // A relation whose BaseRelation is this handle is a second opening of the table, and it keeps
  // the table in use.
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* other = Relation(n);
    if (other != nullptr && other != r && other->BaseRelation == handle) {
      return Fail(kErrBusy, r->GetTableName());
    }
  }
  const int16_t dropped = r->DropFiles(true);
  // A relation opened only for the deletion, or one no longer open, is removed. The drop's result
  // is returned in either case.
  if (!r->IsOpen() || opened_here) {
    if (r->IsOpen()) r->Close();
    RemoveRelation(number);
  }
  return dropped;
}

}  // namespace vdb
