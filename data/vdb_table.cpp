/*
 * Implements the table dataset over one engine table. Opening maps the table's and database's
 * settings to an engine open mode and opens the table file, reusing a handle the session already
 * has and asking for a password when one is refused. It then opens a plain or master-detail
 * cursor. Once the cursor exists, CursorOpened opens linked tables, reads index definitions,
 * selects the index and reapplies a keyword filter. relation_ holds the table handle from
 * OpenCursor until CursorClosed resets it, and linked_mode_ carries the open mode between them.
 * The index and keyword-filter setters apply at once on an open table and restore the old value
 * when the engine refuses.
 */
#include "data/vdb_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "data/code_page.h"
#include "data/errors.h"
#include "data/vdb_database.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

namespace {

// The rights of a table opened for changes, and the bits the open mode adds.
constexpr uint16_t kWritableBase = 0xFCFF;
// ORed onto the rights by OpenCursor; its read-only retry keeps only these two bits.
constexpr uint16_t kExclusiveBit = 0x0100;
constexpr uint16_t kSecureFlushBit = 0x0200;
// EngOpenTable receives at most this many bytes of the converted password.
constexpr size_t kPasswordRoom = 40;

// Compares the tail of s with end, case folded per byte, so "a.IND" ends with ".ind".
bool EndsWithNoCase(const std::string& s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
        std::toupper(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// Equal length and byte-wise lowercase equality, so names differing only in case match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Absolute when it starts with a slash or backslash, or with a letter and a colon: "\T.dat", "/x"
// and "C:T" count, "T.dat" does not.
bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
         (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
}

// Only a dot after the last separator counts: "dir.v\T" has no extension, "T.dat" has one.
bool HasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Replace(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// Trims spaces around each part and drops empty parts, so "a, ,b," gives "a" and "b" and an empty
// text gives nothing. The <= bound lets the part after the last separator be read.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) out.push_back(part);
    start = end + 1;
  }
  return out;
}

// The table whose keyword search reports progress, for the engine's
// callback (which names no table).
thread_local TVdbTable* g_searching = nullptr;

}  // namespace

// Linear scan; the first case-insensitive match wins.
const TVdbIndexDef* TVdbIndexDefs::Find(std::string_view name) const {
  for (const TVdbIndexDef& d : defs_) {
    if (SameName(d.Name, name)) return &d;
  }
  return nullptr;
}

TVdbTable::TVdbTable(TComponent* owner, std::string name) : TVdbDataSet(owner, std::move(name)) {}

// Exceptions from Close are swallowed, and StopFollowingMaster runs whether or not the table was
// open.
TVdbTable::~TVdbTable() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
      // Nothing can be reported from a destructor.
    }
  }
  StopFollowingMaster();
}

void TVdbTable::SetTableName(const std::string& name) {
  if (name == table_name_) return;
  // Setting the name it already has returns before CheckInactive, so that is allowed on an open
  // table.
  CheckInactive();
  table_name_ = name;
}

void TVdbTable::SetExclusive(bool on) {
  if (on == exclusive_) return;
  CheckInactive();
  exclusive_ = on;
}

void TVdbTable::SetReadOnly(bool on) {
  if (on == read_only_) return;
  CheckInactive();
  read_only_ = on;
}

// Unlike the other setters this one works on an open table too; OpenCursor overwrites it with the
// opened table's level when that is 1 to 3.
void TVdbTable::SetTableLevel(int level) {
  if (level < 1 || level > 3) throw EDatabaseError("Valid table levels are 1 to 3.");
  table_level_ = level;
}

// Names already ending in an index kind's extension (.IND, .ID, .INR, or .IN1 to .IN9, any case)
// are kept. "Title." becomes "Title.ind", "Title" becomes "Title.ind", and "" stays empty. The
// size check makes room for ".IN" plus a digit.
std::string TVdbTable::NormaliseIndexName(const std::string& name) {
  if (name.empty()) return name;
  if (EndsWithNoCase(name, ".IND") || EndsWithNoCase(name, ".ID") || EndsWithNoCase(name, ".INR")) {
    return name;
  }
  if (name.size() >= 4 && EndsWithNoCase(name.substr(0, name.size() - 1), ".IN") &&
      name.back() >= '1' && name.back() <= '9') {
    return name;
  }
  if (name.back() == '.') return name + "ind";
  return name + ".ind";
}

// "Events" becomes "\Events.dat" in a single-file database and "Events.dat" in a directory
// database; absolute names keep their form with ".dat" added when they lack an extension.
std::string TVdbTable::PathOf(const std::string& name) const {
  std::string file = name;
  if (!HasExtension(file)) file += ".dat";
  if (IsAbsolute(file)) return file;
  const TVdbDatabase* db = Database();
  if (db != nullptr && db->DatabaseType() == TVdbDatabaseType::dbtSingleFile) return "\\" + file;
  // A directory database: its directory is the root of the table names.
  return file;
}

std::string TVdbTable::TablePath() const {
  return PathOf(table_name_);
}

bool TVdbTable::CursorCanModify() const {
  return TVdbDataSet::CursorCanModify() && !read_only_;
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

void TVdbTable::CloseUnusedTables() {
  // Tries table numbers 1 to 62 of the session and closes each open table whose use count is 0.
  // Tables ending in ".rel" and tables whose name cannot be read stay open.
  const int16_t session = SessionHandle();
  if (session <= 0) return;
  for (int16_t n = 1; n <= 62; ++n) {
    const int16_t handle = EngGetTableHandle(session, n);
    if (handle <= 0 || EngGetTableUseCount(handle) != 0) continue;
    char name[512] = {};
    if (EngGetTableName(handle, name, sizeof name, 1) < 0) continue;
    if (EndsWithNoCase(name, ".rel")) continue;
    EngCloseTable(handle);
  }
}

int16_t TVdbTable::OpenTableFile(const std::string& path, uint16_t mode) {
  const int16_t session = SessionHandle();
  const std::optional<std::string> ansi_path = Utf8ToAnsi(path);
  if (!ansi_path) throw EDatabaseError(Format("Invalid table name \"%s\"", {path}));
  // A table the session already holds is returned as it is, so mode, password and key are not
  // applied again.
  const int16_t open_already = EngFindTable(session, ansi_path->c_str());
  if (open_already > 0) return open_already;
  // The password is uppercased before conversion. One that cannot be converted opens with an empty
  // password.
  std::string password = Upper(password_);
  int32_t key = key_;
  auto open = [&] {
    const std::optional<std::string> pw = Utf8ToAnsi(password);
    return EngOpenTable(session, ansi_path->c_str(), pw ? pw->substr(0, kPasswordRoom).c_str() : "",
                        key, mode, 1);
  };
  int16_t r = open();
  // The pending error is read and discarded before CloseUnusedTables and the single retry.
  if (r == VDB_CANNOT_OPEN_TABLE) {
    // Tables no dataset uses any more may hold what this opening needs.
    EngGetLastError(session, nullptr, nullptr, 0);
    CloseUnusedTables();
    r = open();
  }
  // Each refusal asks the database for another password and key. The loop ends when an open
  // returns anything else, when there is no database, or when AskPassword returns false; in those
  // last two cases VDB_INVALID_PASSWORD is returned.
  while (r == VDB_INVALID_PASSWORD) {
    password.clear();
    key = 0;
    std::string given;
    int32_t given_key = 0;
    if (Database() == nullptr || !Database()->AskPassword(path, given, given_key)) break;
    EngGetLastError(session, nullptr, nullptr, 0);
    password = given;
    key = given_key;
    r = open();
  }
  return r;
}

void TVdbTable::OpenLinkedTables(uint16_t mode) {
  const int16_t session = SessionHandle();
  std::string directory;
  // The directory is TablePath up to and including its last separator, or empty. With
  // "\Data\T.dat", a target "Other" resolves to "\Data\Other.dat".
  const size_t slash = TablePath().find_last_of("\\/");
  if (slash != std::string::npos) directory = TablePath().substr(0, slash + 1);
  for (int i = 0; i < FieldDefsVdb().Count(); ++i) {
    const TVdbFieldDef& d = FieldDefsVdb()[i];
    const TVdbDataType type = d.DataTypeVdb();
    // Only Link and Relation columns with a specification name a table.
    if ((type != TVdbDataType::dtLink && type != TVdbDataType::dtRelation) ||
        d.Specification.empty()) {
      continue;
    }
    std::string target = d.Specification;
    if (!HasExtension(target)) target += ".dat";
    if (!IsAbsolute(target)) target = directory + target;
    const std::optional<std::string> ansi = Utf8ToAnsi(target);
    // Targets that cannot be converted or are already open are skipped. A failed open only
    // discards the engine's error and the loop goes on.
    if (!ansi || EngFindTable(session, ansi->c_str()) > 0) continue;
    // A linked table that cannot be opened leaves its link texts empty.
    if (OpenTableFile(target, mode) <= 0) EngGetLastError(session, nullptr, nullptr, 0);
  }
}

int16_t TVdbTable::OpenCursor() {
  TVdbDatabase& db = *Database();
  if (table_name_.empty()) throw EDatabaseError(Format("No table name defined for %s.", {Name()}));
  // A read-only database gives rights 0, otherwise kWritableBase. Either exclusive flag adds the
  // exclusive bit. The secure flush bit is set for tfmSecure, and for tfmDefault unless the
  // database uses tfmFast.
  uint16_t mode = db.ReadOnly() ? 0 : kWritableBase;
  if (exclusive_ || db.Exclusive()) mode |= kExclusiveBit;
  if (flush_mode_ == TVdbFlushMode::tfmSecure ||
      (flush_mode_ == TVdbFlushMode::tfmDefault && db.FlushMode() != TVdbFlushMode::tfmFast)) {
    mode |= kSecureFlushBit;
  }
  const std::string path = TablePath();
  int16_t r = OpenTableFile(path, mode);
  // Retried only when writing was wanted; the retry keeps the exclusive and flush bits but drops
  // the writing rights.
  if (r == VDB_CANNOT_OPEN_TABLE && !read_only_ && !db.ReadOnly()) {
    // Another user may hold the table in a way that still lets it be read.
    EngGetLastError(db.SessionHandle(), nullptr, nullptr, 0);
    mode = static_cast<uint16_t>(mode & (kExclusiveBit | kSecureFlushBit));
    r = OpenTableFile(path, mode);
  }
  // Any non-positive result from opening the file goes to Fail with the path.
  if (r <= 0) Fail(r, Format("Opening table \"%s\"", {path}));
  relation_ = r;
  int16_t cursor = 0;
  // A master source that has a dataset opens a detail cursor instead of a plain one.
  if (master_source_ != nullptr && master_source_->DataSet() != nullptr) {
    cursor = OpenMasterDetailCursor();
  } else {
    cursor = EngOpenCursor(relation_);
    if (cursor <= 0) {
      const int16_t session = db.SessionHandle();
      uint16_t engine_code = 0;
      char engine_text[512] = {};
      EngGetLastError(session, &engine_code, engine_text, sizeof engine_text);
      // relation_ is cleared and unused tables are closed before the throw, so the table just
      // opened is not left held. engine_code comes from the last error, and the message comes from
      // the cursor's result code.
      relation_ = 0;
      CloseUnusedTables();
      char text[256] = {};
      EngGetErrorText(cursor, text, sizeof text);
      throw EVellixDBError(
          Format("Opening VellixDB table %s", {table_name_}) + ": " + AnsiToUtf8(text) + ".",
          cursor, engine_code);
    }
  }
  // Levels outside 1 to 3 leave table_level_ unchanged. The language driver is kept only when the
  // engine returns 0.
  const int16_t level = EngGetTableLevel(cursor);
  if (level >= 1 && level <= 3) table_level_ = level;
  char driver[8] = {};
  if (EngGetLanguageDriver(relation_, driver) == 0) lang_driver_ = AnsiToUtf8(driver);
  // CursorOpened opens the linked tables in this same mode.
  linked_mode_ = mode;
  return cursor;
}

// Runs once the cursor exists, since ApplyIndex and the keyword filter use CursorHandle(). A
// keyword filter is reapplied only when the dataset is filtered.
void TVdbTable::CursorOpened() {
  OpenLinkedTables(linked_mode_);
  RefreshIndexDefs();
  ApplyIndex();
  if (filter_type_ == TVdbFilterType::tftKeywords && Filtered()) ApplyKeywordFilter();
}

// relation_ is reset before CloseUnusedTables, which can then close this table once no cursor uses
// it.
void TVdbTable::CursorClosed() {
  StopFollowingMaster();
  relation_ = 0;
  CloseUnusedTables();
}

// ---------------------------------------------------------------------------
// Indexes
// ---------------------------------------------------------------------------

void TVdbTable::RefreshIndexDefs() {
  index_defs_.Clear();
  if (relation_ <= 0) return;
  // Index names come back comma-separated in an 8192-byte buffer, and each definition in a
  // 4096-byte one. A result of 1 from EngGetIndexDefinition marks the index unique.
  std::vector<char> names(8192, 0);
  int16_t r = EngGetIndexNames(relation_, names.data(), static_cast<int32_t>(names.size()));
  if (r < 0) Fail(r, "Reading index definitions");
  for (const std::string& name : Split(names.data(), ',')) {
    std::vector<char> text(4096, 0);
    r = EngGetIndexDefinition(relation_, name.c_str(), text.data(),
                              static_cast<int32_t>(text.size()), 2, 0);
    if (r < 0) Fail(r, "Reading index definitions");
    TVdbIndexDef def;
    def.Name = AnsiToUtf8(name);
    def.Unique = r == 1;
    const std::string description = AnsiToUtf8(text.data());
    // A parenthesised definition is an expression index: "(UPPER(Title))" gives Expression
    // "UPPER(Title)" and leaves Fields empty.
    if (!description.empty() && description.front() == '(') {
      def.Expression = description.substr(1, description.size() >= 2 ? description.size() - 2 : 0);
    } else {
      std::vector<std::string> fields;
      std::vector<std::string> descending;
      // "-$Title:50,Year" gives Fields "Title;Year" and DescFields "Title". A leading '-' marks
      // descending, a following '$' is dropped, and a ':' length is cut off.
      for (std::string f : Split(description, ',')) {
        const bool down = !f.empty() && f[0] == '-';
        if (down) f.erase(0, 1);
        if (!f.empty() && f[0] == '$') f.erase(0, 1);
        // A length given with the field ("Title:50") is no part of its name.
        const size_t colon = f.find(':');
        if (colon != std::string::npos) f.resize(colon);
        fields.push_back(f);
        if (down) descending.push_back(f);
      }
      for (const std::string& f : fields) def.Fields += (def.Fields.empty() ? "" : ";") + f;
      for (const std::string& f : descending) {
        def.DescFields += (def.DescFields.empty() ? "" : ";") + f;
      }
    }
    index_defs_.Add(std::move(def));
  }
}

// An empty IndexName is passed as "". An index the engine does not know throws EDatabaseError
// after its error is discarded; other failures go to Fail.
void TVdbTable::ApplyIndex() {
  const std::string name = NormaliseIndexName(index_name_);
  const std::optional<std::string> ansi = Utf8ToAnsi(name);
  if (!ansi) throw EDatabaseError(Format("The index %s does not exist.", {name}));
  const int16_t r = EngSetIndex(CursorHandle(), ansi->c_str());
  if (r == VDB_NO_SUCH_INDEX) {
    EngGetLastError(SessionHandle(), nullptr, nullptr, 0);
    throw EDatabaseError(Format("The index %s does not exist.", {name}));
  }
  if (r < 0) Fail(r, Format("Applying index %s", {name}));
}

// On a closed table the name is only stored, for CursorOpened to apply. On an open table a refused
// index restores the previous name and rethrows, and success moves to the first record.
void TVdbTable::SetIndexName(const std::string& name) {
  if (name == index_name_) return;
  if (!Active()) {
    index_name_ = name;
    return;
  }
  CheckBrowseMode();
  const std::string before = index_name_;
  index_name_ = name;
  try {
    ApplyIndex();
  } catch (...) {
    index_name_ = before;
    throw;
  }
  First();
}

// ---------------------------------------------------------------------------
// Keyword filter
// ---------------------------------------------------------------------------

void TVdbTable::SetWordFilter(const std::string& filter) {
  // Applied at once only on an open, filtered table using tftKeywords. A refusal restores the
  // previous text; otherwise the new text waits for the next ApplyKeywordFilter.
  if (filter == word_filter_) return;
  const std::string before = word_filter_;
  word_filter_ = filter;
  if (Active() && Filtered() && filter_type_ == TVdbFilterType::tftKeywords) {
    try {
      ApplyKeywordFilter();
    } catch (...) {
      word_filter_ = before;
      throw;
    }
    First();
  }
}

void TVdbTable::ApplyKeywordFilter() {
  if (FullTextTable == nullptr || !FullTextTable->Active()) {
    throw EDatabaseError("Keyword table must be defined and active for keyword filtering.");
  }
  // Maps the keyword table's handle into 1 to 256: handle 3 gives 3, handle 257 gives 1. An error
  // or an empty field list from EngGetRelationFields counts as no usable link.
  const int16_t number = static_cast<int16_t>((FullTextTable->RelationHandle() - 1) % 256 + 1);
  char fields[1024] = {};
  const int16_t r = EngGetRelationFields(relation_, number, fields, sizeof fields);
  if (r < 0 || fields[0] == 0) {
    throw EDatabaseError(
        "The full text table is not linked via a relation field or its first column is not "
        "alphanumeric.");
  }
  const std::optional<std::string> words = Utf8ToAnsi(word_filter_);
  if (!words) throw EDatabaseError("The keyword filter cannot be stored in the engine's code page");
  // The callback captures nothing, so g_searching tells it which table's OnProgress to call; it is
  // per thread and reset after the search.
  g_searching = this;
  const int32_t found = EngSetKeywordFilter(
      CursorHandle(), words->c_str(), 0, [](int32_t done, int32_t total) -> int16_t {
        TVdbTable* table = g_searching;
        if (table == nullptr || !table->OnProgress) return 0;
        bool stop = false;
        // Computed in 64 bits so done*100 cannot overflow: 3 of 4 gives 75, and a total of 0 gives
        // 100. Returning 1 asks the engine to stop, which also happens when OnProgress throws.
        const int percent = total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 100;
        try {
          table->OnProgress(*table, std::clamp(percent, 0, 100), stop);
        } catch (...) {
          stop = true;
        }
        return stop ? int16_t{1} : int16_t{0};
      });
  g_searching = nullptr;
  if (found < 0) Fail(found, "Setting filter");
}

// With keyword filtering the engine's filter is set or switched off here. A failure to switch it
// off only discards the engine's error. Other filter types go to the base class.
void TVdbTable::InternalFilterChanged() {
  if (filter_type_ == TVdbFilterType::tftKeywords) {
    if (Filtered()) {
      ApplyKeywordFilter();
    } else if (EngSetFiltered(CursorHandle(), 0) < 0) {
      EngGetLastError(SessionHandle(), nullptr, nullptr, 0);
    }
    return;
  }
  TVdbDataSet::InternalFilterChanged();
}

// ---------------------------------------------------------------------------
// Master and detail
// ---------------------------------------------------------------------------

void TVdbTable::SetMasterSource(TDataSource* source) {
  // Follows the chain of TVdbTable masters from the new source and throws on reaching this table.
  // The chain ends at a source without a dataset, or at a dataset that is not a TVdbTable.
  if (source == master_source_) return;
  CheckInactive();
  // A master that is (or follows) this table would follow itself.
  for (TDataSource* s = source; s != nullptr;) {
    TDataSet* d = s->DataSet();
    if (d == this) throw EDatabaseError("Circular datalinks are not allowed");
    auto* t = dynamic_cast<TVdbTable*>(d);
    s = t != nullptr ? t->master_source_ : nullptr;
  }
  master_source_ = source;
}

int16_t TVdbTable::OpenMasterDetailCursor() {
  TDataSet* master = master_source_->DataSet();
  master->CheckActive();
  const int16_t session = SessionHandle();
  auto* master_table = dynamic_cast<TVdbTable*>(master);
  int16_t cursor = 0;
  // The engine's detail cursor is used only for a TVdbTable master in the same session with an
  // open cursor. The join "_Detail[a,b]=_Master[x,y] ", with ';' turned into ',', is built only
  // when MasterFields is set; otherwise an empty join is passed.
  if (master_table != nullptr && master_table->SessionHandle() == session &&
      master_table->CursorHandle() > 0) {
    std::string join;
    if (!MasterFields.empty()) {
      char detail_name[256] = {};
      char master_name[256] = {};
      EngGetTableName(relation_, detail_name, sizeof detail_name, 0);
      EngGetTableName(master_table->RelationHandle(), master_name, sizeof master_name, 0);
      join = Format("_%s[%s]=_%s[%s]", {detail_name, Replace(DetailFields, ';', ','), master_name,
                                        Replace(MasterFields, ';', ',')}) +
             " ";
    }
    cursor = EngOpenDetailCursor(master_table->CursorHandle(), relation_, join.c_str(), "");
  } else {
    // A master of another kind: the detail's records whose fields equal the
    // master's current values.
    if (MasterFields.empty()) throw EDatabaseError("You need to define a value for MasterFields.");
    // DetailFields defaults to MasterFields, and both lists must have the same count. For
    // MasterFields "Id;Kind" with values 7 and A, the condition is Id = 7 and Kind = "A".
    const std::vector<std::string> masters = Split(MasterFields, ';');
    std::vector<std::string> details =
        Split(DetailFields.empty() ? MasterFields : DetailFields, ';');
    if (details.size() != masters.size()) {
      throw EDatabaseError("You need to define a value for MasterFields.");
    }
    std::string condition;
    for (size_t i = 0; i < masters.size(); ++i) {
      const TField& f = master->FieldByName(masters[i]);
      std::string value;
      switch (f.ValueKind()) {
        case TVariant::Kind::String:
          value = "\"" + f.AsString() + "\"";
          break;
        case TVariant::Kind::Integer:
        case TVariant::Kind::Float:
        case TVariant::Kind::Boolean:
          value = f.AsString();
          break;
        default:
          throw EDatabaseError("Cannot use this field type for master-detail relationship.");
      }
      if (!condition.empty()) condition += " and ";
      condition += details[i] + " = " + value;
    }
    cursor = EngOpenCursor(relation_);
    if (cursor > 0) {
      const std::optional<std::u16string> wide = Utf8ToUtf16(condition);
      // The SQL buffer holds four wide characters per condition character plus 1024. Translating,
      // setting and switching on the filter stop at the first failure, which closes the cursor and
      // makes its code the result.
      std::vector<VdbWideChar> text(wide->size() * 4 + 1024, 0);
      int16_t r = EngFilterToSql(cursor, reinterpret_cast<const VdbWideChar*>(wide->c_str()),
                                 text.data(), static_cast<int32_t>(text.size()));
      if (r == 0) r = EngSetFilter(cursor, text.data(), 1);
      if (r == 0) r = EngSetFiltered(cursor, 1);
      if (r < 0) {
        EngCloseCursor(cursor);
        cursor = r;
      }
    }
  }
  // Both detail paths fail here; the message includes the engine's text when it has one.
  if (cursor <= 0) {
    uint16_t engine_code = 0;
    char engine_text[512] = {};
    EngGetLastError(session, &engine_code, engine_text, sizeof engine_text);
    relation_ = 0;
    CloseUnusedTables();
    throw EVellixDBError(Format("Opening VellixDB detail table %s", {table_name_}) +
                             (engine_text[0] != 0 ? ": " + AnsiToUtf8(engine_text) + "." : "."),
                         cursor, engine_code);
  }
  // The table starts following the master only after a cursor was opened.
  FollowMaster(master);
  return cursor;
}

// ---------------------------------------------------------------------------
// Creating and deleting
// ---------------------------------------------------------------------------

void TVdbTable::CreateTable() {
  CheckInactive();
  if (table_name_.empty()) throw EDatabaseError(Format("No table name defined for %s.", {Name()}));
  TVdbDatabase& db = FindDatabase();
  std::vector<VdbFieldInfo> columns;
  for (int i = 0; i < FieldDefsVdb().Count(); ++i) {
    const TVdbFieldDef& d = FieldDefsVdb()[i];
    VdbFieldInfo c;
    // Zeroing first leaves the bytes after each copied name, details and expression at zero.
    std::memset(&c, 0, sizeof c);
    // Field numbers start at 1 and follow definition order.
    c.number = static_cast<int16_t>(i + 1);
    const std::optional<std::string> name = Utf8ToAnsi(d.Name);
    const std::optional<std::string> details = Utf8ToAnsi(d.Specification);
    const std::optional<std::string> expression = Utf8ToAnsi(d.Expression);
    // Names must be 1 to 40 bytes and details and expression at most 255 bytes after conversion,
    // or the definition is refused.
    if (!name || name->empty() || name->size() > 40 || !details || details->size() > 255 ||
        !expression || expression->size() > 255) {
      throw EDatabaseError(Format("Invalid field definition '%s'", {d.Name}));
    }
    std::memcpy(c.name, name->data(), name->size());
    std::memcpy(c.details, details->data(), details->size());
    std::memcpy(c.expression, expression->data(), expression->size());
    if (!d.Expression.empty()) c.flags |= VDB_FIELD_CALCULATED;
    // A field that is not required may hold null, as reading the definitions
    // back from an open table says. On an AutoInc column the same bit would
    // make its indication unique instead; the engine clears it for types
    // that cannot be null.
    if (!d.Required && d.DataTypeVdb() != TVdbDataType::dtAutoInc) c.flags |= VDB_FIELD_NULLABLE;
    c.type = static_cast<uint16_t>(EngineTypeOf(d.DataTypeVdb()));
    switch (d.DataTypeVdb()) {
      // Float columns take Precision as their size and AutoInc columns size 1; every other type
      // takes Size.
      case TVdbDataType::dtFloat:
        c.size = d.Precision;
        break;
      case TVdbDataType::dtAutoInc:
        c.size = 1;
        break;
      default:
        c.size = d.Size;
        break;
    }
    columns.push_back(c);
  }
  const std::string path = TablePath();
  const std::optional<std::string> ansi_path = Utf8ToAnsi(path);
  const std::optional<std::string> password = Utf8ToAnsi(Upper(password_));
  const std::optional<std::string> driver = Utf8ToAnsi(lang_driver_);
  // A path, password or language driver that cannot be converted is reported as an invalid table
  // name.
  if (!ansi_path || !password || !driver) {
    throw EDatabaseError(Format("Invalid table name \"%s\"", {path}));
  }
  const int16_t r = EngCreateTable(
      db.SessionHandle(), ansi_path->c_str(), columns.data(), static_cast<int16_t>(columns.size()),
      static_cast<int16_t>(table_level_), 1, key_, password->c_str(), driver->c_str());
  if (r < 0) Fail(r, Format("Creating table \"%s\"", {path}));
}

// Deleting needs the same uppercased password and key that opening uses.
void TVdbTable::DeleteTable() {
  CheckInactive();
  TVdbDatabase& db = FindDatabase();
  const std::string path = TablePath();
  const std::optional<std::string> ansi_path = Utf8ToAnsi(path);
  const std::optional<std::string> password = Utf8ToAnsi(Upper(password_));
  if (!ansi_path || !password) throw EDatabaseError(Format("Invalid table name \"%s\"", {path}));
  const int16_t r = EngDeleteTable(db.SessionHandle(), ansi_path->c_str(), password->c_str(), key_);
  if (r < 0) Fail(r, Format("Deleting table \"%s\"", {path}));
}

}  // namespace vdb::data
