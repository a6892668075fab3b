/*
 * Wraps one engine cursor as a dataset: opening finds and attaches the database, opens the cursor,
 * reads the column descriptions into field definitions and fields, and registers the dataset for
 * the engine's record-move callback. The current record lives in the byte buffer row_ together
 * with info_, whose record number 0 means no current record. Memo and blob columns are kept apart
 * in per-column slots that are read on demand and written at post time. Filters, Locate and Lookup
 * turn their input into the engine's condition language and either hand it to the engine or, with
 * an OnFilterRecord handler, walk the records and test each one.
 */
#include "data/vdb_dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "data/code_page.h"
#include "data/date_time.h"
#include "data/errors.h"
#include "data/vdb_blob_stream.h"
#include "data/vdb_database.h"
#include "data/vdb_fields.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

namespace {

// Bytes per chunk of a memo or blob transfer.
constexpr int32_t kChunk = 64 * 1024;
// Strings are cut to this many characters when stored.
constexpr size_t kMaxString = 255;

// The datasets whose cursors the engine may call back about, by session and
// cursor handle.
std::mutex& MovesMutex() {
  // Guards MovesTable, which engine callbacks read while open and close calls change it.
  static std::mutex m;
  return m;
}
// Allocated once and never freed, so the map outlives static destruction and a late callback still
// finds a live object.
std::map<std::pair<int16_t, int16_t>, TVdbDataSet*>& MovesTable() {
  static auto* table = new std::map<std::pair<int16_t, int16_t>, TVdbDataSet*>();
  return *table;
}

// Memo, blob and wide memo columns keep their values in blobs_ slots rather than in the record
// buffer.
bool IsBlobType(int engine_type) {
  return engine_type == VDB_TYPE_MEMO || engine_type == VDB_TYPE_BLOB ||
         engine_type == VDB_TYPE_WIDEMEMO;
}

// Raises a database error naming `what` when the UTF-8 text cannot be converted; the result feeds
// the engine's wide-text calls.
std::u16string WideOrFail(std::string_view text, const std::string& what) {
  std::optional<std::u16string> w = Utf8ToUtf16(text);
  if (!w) throw EDatabaseError(Format("%s is not valid UTF-8 text", {what}));
  return *w;
}

// The error names the first character that has no ANSI form, which Utf8ToAnsi reports through
// `bad`.
std::string AnsiOrFail(std::string_view text, const std::string& field) {
  std::string bad;
  std::optional<std::string> ansi = Utf8ToAnsi(text, &bad);
  if (!ansi) {
    throw EDatabaseError(
        Format("The character \"%s\" cannot be stored in field '%s'", {bad, field}));
  }
  return *ansi;
}

// A text as a literal of the condition language: quoted with a character
// it does not hold; a text holding both quote characters is joined from
// pieces.
std::string ConditionLiteral(const std::string& text) {
  // For example, `a"b'c` holds both quote characters and becomes `("a" + '"b' + "'c")`: each piece
  // runs up to the next character of the quote it is wrapped in.
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  std::string out = "(";
  size_t start = 0;
  while (start < text.size()) {
    // A piece that starts with a double quote is wrapped in single quotes, and the other way
    // round, so a piece never holds its own quote character.
    const char quote = text[start] == '"' ? '\'' : '"';
    size_t end = text.find(quote, start);
    if (end == std::string::npos) end = text.size();
    // out holds just "(" before the first piece, so the joining " + " only goes between pieces.
    if (out.size() > 1) out += " + ";
    out += quote + text.substr(start, end - start) + quote;
    start = end;
  }
  return out + ")";
}

// Turns a variant into the text a condition or a number parse uses; null gives an empty text.
std::string VariantText(const TVariant& v) {
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return "";
    case TVariant::Kind::Boolean:
      return v.AsBoolean() ? "True" : "False";
    case TVariant::Kind::Integer:
      return std::to_string(v.AsInteger());
    case TVariant::Kind::Float:
      return PlainDecimal(v.AsFloat());
    case TVariant::Kind::String:
      return v.AsString();
    case TVariant::Kind::DateTime:
      return DateTimeToStr(v.AsDateTime());
  }
  return "";
}

// Integers and floats are taken as date-time values directly; a string is tried as a full
// date-time and then as a time alone.
TDateTime VariantDateTime(const TVariant& v, const std::string& field) {
  switch (v.kind()) {
    case TVariant::Kind::DateTime:
      return v.AsDateTime();
    case TVariant::Kind::Float:
      return v.AsFloat();
    case TVariant::Kind::Integer:
      return static_cast<double>(v.AsInteger());
    case TVariant::Kind::String: {
      TDateTime d = 0;
      if (TryStrToDateTime(v.AsString(), d) || TryStrToTime(v.AsString(), d)) return d;
      break;
    }
    default:
      break;
  }
  // Reached for null, booleans and strings that parse as neither form.
  throw EDatabaseError(Format("Invalid value for field '%s'", {field}));
}

// Splits a ';'-separated list and trims the spaces around each name, dropping empty entries: " a ;
// ;b" gives {"a", "b"}, and an empty text gives no names.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets a last name that has no ';' after it be read; start then steps past the end and
  // the loop stops.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name(names.substr(start, end - start));
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

TVdbDataSet::TVdbDataSet(TComponent* owner, std::string name) : TDataSet(owner, std::move(name)) {}

// Only an open cursor needs closing; the dataset then leaves its database's list so the database
// never holds a pointer to a destroyed dataset.
TVdbDataSet::~TVdbDataSet() {
  if (cursor_ > 0) {
    // A destructor reports nothing: what a close could not write stays in
    // the engine's error record.
    try {
      InternalClose();
    } catch (...) {
    }
  }
  if (database_ != nullptr) database_->DetachDataSet(this);
}

// The engine reports its version as a single integer; 6124 gives "4.2.0/6.1.4", taking the
// thousands, hundreds and units digits and dropping the tens digit.
std::string TVdbDataSet::Version() {
  const int v = EngGetVersion();
  return "4.2.0/" + std::to_string(v / 1000) + "." + std::to_string(v / 100 % 10) + "." +
         std::to_string(v % 10);
}

void TVdbDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

// Setting the same name is allowed even while open; a different name needs the dataset closed,
// since the cursor belongs to the database found by the old name.
void TVdbDataSet::SetDatabaseName(const std::string& name) {
  if (name == database_name_) return;
  CheckInactive();
  database_name_ = name;
}

// 0 when the dataset has no database, the same value a disconnected database reports.
int16_t TVdbDataSet::SessionHandle() const {
  return database_ != nullptr ? database_->SessionHandle() : int16_t{0};
}

// Engine errors are raised with this dataset's session, so the error text can be taken from that
// session.
void TVdbDataSet::Fail(int32_t code, const std::string& operation) const {
  RaiseEngineError(SessionHandle(), code, operation);
}

// DatabaseFor may pick a different database than last time (a new component of that name, or one
// made for a file), so the dataset moves its attachment to the database it will now use.
TVdbDatabase& TVdbDataSet::FindDatabase() {
  TVdbDatabase& db = TVdbDatabase::DatabaseFor(database_name_);
  if (database_ != &db) {
    if (database_ != nullptr) database_->DetachDataSet(this);
    database_ = &db;
    database_->AttachDataSet(this);
  }
  return db;
}

// FieldNo is 1-based into columns_; a field number outside the open columns gives dtUnknown.
TVdbDataType TVdbDataSet::FieldDataType(const TField& field) const {
  const int n = field.FieldNo();
  if (n < 1 || n > static_cast<int>(columns_.size())) return TVdbDataType::dtUnknown;
  return DataTypeOfEngineType(columns_[static_cast<size_t>(n - 1)].engine_type);
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void TVdbDataSet::InternalOpen() {
  // FindDatabase must come first: OpenCursor and the session handle both depend on the database it
  // attaches.
  FindDatabase();
  cursor_ = OpenCursor();
  session_ = database_->SessionHandle();
  // Everything after the cursor exists is undone by InternalClose if any step throws, so a failed
  // open never leaves a half-open cursor registered.
  try {
    ReadFieldDefs();
    can_modify_ = EngCanModify(cursor_) == 1;
    // A negative buffer size is an engine error code, not a length.
    const int32_t size = EngGetRecordBufferSize(cursor_);
    if (size < 0) Fail(size, Format("Opening dataset %s", {Name()}));
    row_.assign(static_cast<size_t>(size), 0);
    {
      // The dataset is registered before the callback is installed, so the first callback already
      // finds it by session and cursor.
      std::lock_guard<std::mutex> lock(MovesMutex());
      MovesTable()[{session_, cursor_}] = this;
    }
    EngSetMoveCallback(cursor_, &TVdbDataSet::MoveCallback);
    MakeFields();
    // A fresh cursor has no engine filter yet; filter_changed_ forces the filter text to be
    // translated again rather than reusing an older state.
    engine_filtered_ = false;
    filter_changed_ = true;
    filter_code_valid_ = false;
    if (ConditionFilter() && Filtered() && !Filter().empty()) {
      InstallFilter();
      const int16_t r = EngSetFiltered(cursor_, 1);
      if (r < 0) Fail(r, "Setting filter");
      engine_filtered_ = true;
    }
    info_ = TRecordInfo{};
    ResetBlobs();
    CursorOpened();
  } catch (...) {
    // Errors from the cleanup are swallowed so that the error that stopped the open is the one
    // rethrown.
    try {
      InternalClose();
    } catch (...) {
    }
    throw;
  }
}

void TVdbDataSet::InternalClose() {
  // Closing twice, or closing after a failed open, does nothing.
  if (cursor_ <= 0) return;
  const int16_t cursor = cursor_;
  // The callback is removed and the dataset unregistered before the cursor closes, so no callback
  // can reach this dataset for a handle the engine may reuse.
  EngSetMoveCallback(cursor, nullptr);
  {
    std::lock_guard<std::mutex> lock(MovesMutex());
    MovesTable().erase({session_, cursor});
  }
  // cursor_ is cleared before the engine close so the dataset counts as closed even when that
  // close reports an error.
  cursor_ = 0;
  engine_filtered_ = false;
  info_ = TRecordInfo{};
  ResetBlobs();
  const int16_t r = EngCloseCursor(cursor);
  // CursorClosed runs before an error is raised, so the dataset's closed state is complete whether
  // or not the engine close succeeded.
  CursorClosed();
  if (r < 0) Fail(r, Format("Closing dataset %s", {Name()}));
}

void TVdbDataSet::ReadFieldDefs() {
  // Engine column numbers run from 1 to count; a negative count is an engine error.
  const int16_t count = EngGetColumnCount(cursor_);
  if (count < 0) Fail(count, Format("Opening dataset %s", {Name()}));
  field_defs_.Clear();
  columns_.clear();
  for (int16_t n = 1; n <= count; ++n) {
    VdbFieldInfo info;
    // The info record is zeroed so fields the engine leaves unset read as empty texts and zero
    // flags.
    std::memset(&info, 0, sizeof info);
    const int16_t r = EngGetColumnInfo(cursor_, n, &info);
    if (r < 0) Fail(r, Format("Opening dataset %s", {Name()}));
    // Column names are cut at 40 characters when the engine fills all 40 without a terminator.
    std::string name = AnsiToUtf8(std::string(info.name, strnlen(info.name, 40)));
    const TVdbDataType type = DataTypeOfEngineType(info.type);
    TVdbFieldDef& def = field_defs_.Add(name, type);
    def.FieldNo = n;
    def.Specification.clear();
    // A column is required when the engine does not mark it nullable; some types and calculated
    // columns clear this again below.
    def.Required = (info.flags & VDB_FIELD_NULLABLE) == 0;
    using enum TVdbDataType;
    switch (type) {
      case dtString:
      case dtWideString:
        def.Size = info.size;
        break;
      case dtFloat:
        def.Precision = info.size;
        break;
      case dtEnum:
        def.Specification = AnsiToUtf8(info.details);
        // Enumerations, links, relations and GUIDs get fixed sizes rather than the engine's;
        // strings take the engine's size and floats use it as their precision.
        def.Size = 20;
        break;
      case dtAutoInc:
        def.Specification = AnsiToUtf8(info.details);
        def.ReadOnly = true;
        break;
      case dtLink:
      case dtRelation:
        def.Size = 255;
        def.Specification = AnsiToUtf8(info.details);
        break;
      case dtGuid:
        def.Size = 38;
        break;
      default:
        break;
    }
    if (type == dtMemo || type == dtBlob || type == dtDateTime || type == dtRelation ||
        type == dtEnum || type == dtString || type == dtWideMemo) {
      def.Required = false;
    }
    // Calculated columns carry their expression and can never be written or required.
    if ((info.flags & VDB_FIELD_CALCULATED) != 0) {
      def.Expression = AnsiToUtf8(info.expression);
      def.ReadOnly = true;
      def.Required = false;
    }
    // columns_ keeps the engine type and size of each column in field order, so column n is
    // columns_[n - 1].
    columns_.push_back(TColumn{info.type, info.size});
  }
}

void TVdbDataSet::MakeFields() {
  auto& fields = FieldList();
  // Fields a caller holds stay valid when the dataset reopens with the same
  // columns (a query whose text changed only in its condition).
  bool same = static_cast<int>(fields.size()) == field_defs_.Count();
  // The old fields are kept only when every one matches its definition by name, field type, size
  // and engine type.
  for (int i = 0; same && i < field_defs_.Count(); ++i) {
    const TVdbFieldDef& d = field_defs_[i];
    const TField& f = *fields[static_cast<size_t>(i)];
    same = f.FieldName() == d.Name && f.DataType() == d.DataType() && f.Size() == d.Size &&
           FieldDataType(f) == d.DataTypeVdb();
  }
  if (same) {
    for (int i = 0; i < field_defs_.Count(); ++i) {
      fields[static_cast<size_t>(i)]->SetReadOnly(field_defs_[i].ReadOnly);
      fields[static_cast<size_t>(i)]->SetRequired(field_defs_[i].Required);
    }
    return;
  }
  // Any difference rebuilds all fields, so pointers to the old fields are no longer valid.
  fields.clear();
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TVdbFieldDef& d = field_defs_[i];
    using enum TVdbDataType;
    std::unique_ptr<TField> f;
    switch (d.DataTypeVdb()) {
      case dtString:
      case dtEnum:
      case dtLink:
      case dtRelation:
        f = std::make_unique<TVdbStringField>(*this, d.Name, i + 1, d.Size, d.DataTypeVdb());
        break;
      case dtMemo:
      case dtBlob:
      case dtWideMemo:
        f = std::make_unique<TVdbBlobField>(*this, d.Name, i + 1, d.DataTypeVdb());
        break;
      case dtLargeInt:
        f = std::make_unique<TVdbLargeIntField>(*this, d.Name, i + 1);
        break;
      default:
        f = std::make_unique<TField>(*this, d.Name, i + 1, d.DataType(), d.Size);
        break;
    }
    // Relation fields are always read-only, whatever the definition says; SetFieldValue rejects
    // them too.
    f->SetReadOnly(d.ReadOnly || d.DataTypeVdb() == dtRelation);
    f->SetRequired(d.Required);
    fields.push_back(std::move(f));
  }
}

// ---------------------------------------------------------------------------
// The record buffer
// ---------------------------------------------------------------------------

void TVdbDataSet::ResetBlobs() {
  // One empty slot per column; slots of non-blob columns stay unused.
  blobs_.assign(columns_.size(), TBlobSlot{});
}

void TVdbDataSet::ClearCurrent() {
  // Used when no record is current: a zeroed buffer and record number 0 make the field readers
  // return null.
  std::fill(row_.begin(), row_.end(), 0);
  info_ = TRecordInfo{};
  ResetBlobs();
}

// Reads the engine cursor's current record into row_ and forgets cached blob values, which belong
// to the previous record.
void TVdbDataSet::Fetch() {
  const int16_t r = EngGetRecord(cursor_, row_.data());
  if (r < 0) Fail(r, "Fetching record");
  const int32_t n = EngGetRecordNumber(cursor_);
  // A record number of 0 or below is stored as 0, the marker for no current record.
  info_.record_number = n > 0 ? n : 0;
  info_.flag = TBookmarkFlag::bfCurrent;
  info_.deleted = false;
  ResetBlobs();
}

const TVdbDataSet::TColumn& TVdbDataSet::ColumnOf(const TField& field) const {
  const int n = field.FieldNo();
  // A field of another dataset, or one whose number lies outside the open columns, is rejected
  // rather than read from the wrong column.
  if (&field.DataSet() != this || n < 1 || n > static_cast<int>(columns_.size())) {
    throw EDatabaseError(Format("Field '%s' not found", {field.FieldName()}));
  }
  return columns_[static_cast<size_t>(n - 1)];
}

// Makes the buffer follow wherever the engine cursor stands after a change; when that position
// cannot be shown (no record number, or a zero skip fails) it falls back to the first record.
bool TVdbDataSet::SyncToCursor() {
  const int32_t n = EngGetRecordNumber(cursor_);
  if (n > 0 && EngSkip(cursor_, 0) >= 0) {
    Fetch();
    return true;
  }
  return InternalFirst();
}

// Called by the engine; the lookup runs under the lock, but RecordMoved runs outside it so the
// dataset's work never holds the lock.
void TVdbDataSet::MoveCallback(int16_t session, int16_t cursor, int32_t new_number,
                               int32_t old_number) {
  TVdbDataSet* dataset = nullptr;
  {
    std::lock_guard<std::mutex> lock(MovesMutex());
    auto it = MovesTable().find({session, cursor});
    if (it != MovesTable().end()) dataset = it->second;
  }
  if (dataset != nullptr) dataset->RecordMoved(new_number, old_number);
}

// For example, with records 1 to 10, deleting record 4 elsewhere renumbers record 10 as 4: a
// dataset on 4 is marked deleted, one on 10 moves to 4.
void TVdbDataSet::RecordMoved(int32_t deleted, int32_t moved_from) {
  // Another cursor deleted a record: the deleted record's number went to
  // the table's last record.
  if (info_.record_number == 0) return;
  if (info_.record_number == deleted) {
    info_.deleted = true;
  } else if (info_.record_number == moved_from) {
    info_.record_number = deleted;
  }
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

bool TVdbDataSet::InternalFirst() {
  // VDB_NO_RECORD means an empty result rather than an error, so the four moves return false for
  // it and raise only for other negative results.
  const int16_t r = EngFirst(cursor_);
  if (r == VDB_NO_RECORD) return false;
  if (r < 0) Fail(r, "Fetching record");
  Fetch();
  return true;
}

bool TVdbDataSet::InternalLast() {
  const int16_t r = EngLast(cursor_);
  if (r == VDB_NO_RECORD) return false;
  if (r < 0) Fail(r, "Fetching record");
  Fetch();
  return true;
}

bool TVdbDataSet::InternalNext() {
  const int16_t r = EngSkip(cursor_, 1);
  if (r == VDB_NO_RECORD) return false;
  if (r < 0) Fail(r, "Fetching record");
  Fetch();
  return true;
}

bool TVdbDataSet::InternalPrior() {
  const int16_t r = EngSkip(cursor_, -1);
  if (r == VDB_NO_RECORD) return false;
  if (r < 0) Fail(r, "Fetching record");
  Fetch();
  return true;
}

// A bookmark is the engine record number; 0 means no current record.
TBookmark TVdbDataSet::InternalBookmark() {
  return info_.record_number;
}

void TVdbDataSet::InternalGotoBookmark(TBookmark bookmark) {
  // A bookmark of 0 or below goes to the first record, or clears the buffer when there is none.
  if (bookmark <= 0) {
    if (!InternalFirst()) ClearCurrent();
    return;
  }
  // EngGotoRecord returns the number of the record it reached; anything other than the bookmark
  // means it was not found.
  const int32_t r = EngGotoRecord(cursor_, bookmark);
  if (r < 0 && r != VDB_NO_RECORD) Fail(r, "Going to bookmark");
  if (r != bookmark) {
    // The engine landed elsewhere: stay on a record it can show.
    SyncToCursor();
    throw EDatabaseError(Format("Record %d not found", {std::to_string(bookmark)}));
  }
  Fetch();
}

void TVdbDataSet::GotoRecordNumber(int32_t number) {
  // Like InternalGotoBookmark, but for callers: it needs browse mode and tells listeners the
  // dataset scrolled.
  CheckActive();
  CheckBrowseMode();
  const int32_t r = EngGotoRecord(cursor_, number);
  if (r < 0 && r != VDB_NO_RECORD) {
    Fail(r, Format("Setting to record number %d", {std::to_string(number)}));
  }
  if (r != number) {
    SyncToCursor();
    throw EDatabaseError(Format("Record %d not found", {std::to_string(number)}));
  }
  Fetch();
  Resynced(true);
  Notify(TDataEvent::deDataSetScroll);
}

// With an OnFilterRecord handler the engine's count cannot be used, so the records are walked and
// the position is restored afterwards.
int32_t TVdbDataSet::RecordCount() {
  CheckActive();
  if (Filtered() && OnFilterRecord) {
    // Only a walk knows what the handler accepts.
    const TBookmark at = info_.record_number;
    int32_t count = 0;
    for (bool on = MoveFirst(); on; on = MoveNext()) ++count;
    // Restores the record that was current; when there was none, it returns to the first record or
    // clears the buffer.
    if (at > 0) {
      InternalGotoBookmark(at);
    } else if (!InternalFirst()) {
      ClearCurrent();
    }
    return count;
  }
  // The engine's count already takes an engine filter into account.
  const int32_t n = EngGetRecordCount(cursor_);
  if (n < 0) Fail(n, "Counting records");
  return n;
}

// The sequence number is the position within the cursor's order, unlike the record number used as
// a bookmark.
int32_t TVdbDataSet::RecNo() {
  CheckActive();
  if (IsEmpty()) return 0;
  return EngGetSequenceNumber(cursor_);
}

void TVdbDataSet::InternalRefresh() {
  // Refresh stays on the same record when it still exists; otherwise it shows the first record,
  // and Resynced learns whether there is one.
  const int32_t at = info_.record_number;
  if (at > 0 && EngGotoRecord(cursor_, at) == at) {
    Fetch();
    Resynced(true);
    return;
  }
  Resynced(InternalFirst());
}

// ---------------------------------------------------------------------------
// Changing records
// ---------------------------------------------------------------------------

bool TVdbDataSet::CanModify() const {
  // The cursor decides; a closed dataset can never be modified.
  return Active() && CursorCanModify();
}

void TVdbDataSet::InternalEdit() {
  // A record deleted by another cursor (see RecordMoved) cannot be edited or deleted.
  if (info_.deleted) throw EDatabaseError("This record has been deleted");
  const int16_t r = EngEdit(cursor_);
  if (r < 0) Fail(r, "Entering record");
  // The engine read the record afresh.
  Fetch();
}

void TVdbDataSet::InternalInsert() {
  // The engine starts the new record; the buffer is then filled from it so the new record starts
  // with the engine's initial values.
  const int16_t r = EngBeginAppend(cursor_);
  if (r < 0) Fail(r, Format("Inserting record into dataset %s", {Name()}));
  const int16_t g = EngGetRecord(cursor_, row_.data());
  if (g < 0) {
    // The append is cancelled before the error so the engine does not stay in append mode.
    EngCancelAppend(cursor_);
    Fail(g, Format("Inserting record into dataset %s", {Name()}));
  }
  // record_number stays 0 while inserting; the field readers still read the buffer because the
  // state is not browse.
  info_ = TRecordInfo{};
  ResetBlobs();
}

// The buffer is read again after setting the value so the new auto-increment value shows in the
// fields.
void TVdbDataSet::SetInsertAutoInc(int32_t value) {
  if (State() != TDataSetState::dsInsert) throw EDatabaseError("Dataset not in insert mode");
  int16_t r = EngSetAutoIncValue(cursor_, value);
  if (r < 0) Fail(r, Format("Inserting record into dataset %s", {Name()}));
  r = EngGetRecord(cursor_, row_.data());
  if (r < 0) Fail(r, Format("Inserting record into dataset %s", {Name()}));
}

// Only slots changed since the last fetch are written; the engine names the column by its number
// as text.
void TVdbDataSet::WriteChangedBlobs(const std::string& operation) {
  for (size_t i = 0; i < blobs_.size(); ++i) {
    TBlobSlot& slot = blobs_[i];
    if (!slot.changed) continue;
    const std::string column = std::to_string(i + 1);
    // Memo columns use the memo calls; blob and wide memo columns use the blob calls.
    const bool memo = columns_[i].engine_type == VDB_TYPE_MEMO;
    int16_t r = memo ? EngWriteMemoBegin(cursor_, column.c_str())
                     : EngWriteBlobBegin(cursor_, column.c_str());
    if (r < 0) Fail(r, operation);
    // The bytes go in chunks of at most kChunk: 150000 bytes are written as 65536, 65536 and
    // 18928.
    for (size_t at = 0; at < slot.bytes.size(); at += kChunk) {
      const auto n = static_cast<int32_t>(std::min<size_t>(kChunk, slot.bytes.size() - at));
      r = memo ? EngWriteMemoChunk(cursor_, slot.bytes.data() + at, n)
               : EngWriteBlobChunk(cursor_, slot.bytes.data() + at, n);
      if (r < 0) {
        // The write is ended before the error is raised so the engine's transfer does not stay
        // open.
        memo ? EngWriteMemoEnd(cursor_) : EngWriteBlobEnd(cursor_);
        Fail(r, operation);
      }
    }
    r = memo ? EngWriteMemoEnd(cursor_) : EngWriteBlobEnd(cursor_);
    if (r < 0) Fail(r, operation);
  }
}

bool TVdbDataSet::InternalPost() {
  const bool inserting = State() == TDataSetState::dsInsert;
  const std::string operation = inserting ? Format("Appending record to dataset %s", {Name()})
                                          : Format("Writing record to dataset %s", {Name()});
  // The record buffer is stored first, then the changed blobs, and only then is the record posted,
  // so the blob data belongs to the record being posted.
  int16_t r = EngPutRecord(cursor_, row_.data());
  if (r < 0) Fail(r, operation);
  WriteChangedBlobs(operation);
  r = inserting ? EngPostAppend(cursor_) : EngPost(cursor_);
  if (r < 0) {
    // The engine drops an edit it cannot post; the dataset stays editing,
    // so the engine's edit begins again (to be cancelled, or posted once
    // the table may be written).
    if (!inserting && r == VDB_CANNOT_POST) {
      // The engine error of the failed post is read before EngEdit runs, so the thrown error
      // carries the post's engine code.
      uint16_t engine_code = 0;
      char engine_text[512] = {};
      EngGetLastError(SessionHandle(), &engine_code, engine_text, sizeof engine_text);
      EngEdit(cursor_);
      EngGetLastError(SessionHandle(), nullptr, nullptr, 0);
      char text[256] = {};
      EngGetErrorText(r, text, sizeof text);
      throw EVellixDBError(operation + ": " + AnsiToUtf8(text) + ".", r, engine_code);
    }
    Fail(r, operation);
  }
  // After posting, slots are cleared and the buffer follows the engine cursor, which may stand on
  // the record in its new position.
  ResetBlobs();
  return SyncToCursor();
}

bool TVdbDataSet::InternalCancel() {
  if (State() == TDataSetState::dsInsert) {
    // VDB_NOT_EDITING is accepted when cancelling an insert, so a cancel still succeeds when the
    // engine is no longer appending.
    const int16_t r = EngCancelAppend(cursor_);
    if (r < 0 && r != VDB_NOT_EDITING) Fail(r, "Cancelling record");
  } else {
    const int16_t r = EngCancel(cursor_);
    if (r < 0) Fail(r, "Cancelling record");
  }
  ResetBlobs();
  return SyncToCursor();
}

bool TVdbDataSet::InternalDelete() {
  if (info_.deleted) throw EDatabaseError("This record has been deleted");
  const int16_t r = EngDelete(cursor_);
  if (r < 0) Fail(r, "Deleting record");
  // A result of 1 moves to the last record; any other non-negative result re-reads where the
  // engine cursor stands.
  if (r == 1) return InternalLast();
  return SyncToCursor();
}

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------

std::string TVdbDataSet::ColumnText(int column, const std::vector<uint8_t>& row) const {
  // The buffer holds the column size plus 512 spare bytes; the engine writes a terminated text, so
  // the result ends at the first zero byte.
  const TColumn& c = columns_[static_cast<size_t>(column - 1)];
  std::vector<char> text(static_cast<size_t>(std::max(c.size, 0)) + 512, 0);
  int16_t is_null = 0;
  const int16_t r =
      EngGetColumnValue(cursor_, row.data(), 0, static_cast<int16_t>(column), VDB_VALUE_TEXT,
                        text.data(), static_cast<int32_t>(text.size()), &is_null);
  if (r < 0) Fail(r, "Reading Data");
  return std::string(text.data());
}

TVariant TVdbDataSet::GetFieldValue(const TField& field) const {
  CheckActive();
  const TColumn& c = ColumnOf(field);
  const int column = Column(field);
  // With no current record in browse mode every field reads as null; in insert or edit mode the
  // buffer is read even when record_number is 0.
  if (info_.record_number == 0 && State() == TDataSetState::dsBrowse) return TVariant();
  const auto col = static_cast<int16_t>(column);
  int16_t is_null = 0;
  auto get = [&](int16_t kind, void* target, int32_t size) {
    const int16_t r = EngGetColumnValue(cursor_, row_.data(), 0, col, kind, target, size, &is_null);
    if (r < 0) Fail(r, "Reading Data");
  };
  switch (c.engine_type) {
    case VDB_TYPE_CHAR:
    case VDB_TYPE_STRING:
    case VDB_TYPE_ENUM:
    case VDB_TYPE_GUID:
    case VDB_TYPE_RELATION: {
      const std::string text = ColumnText(column, row_);
      // An empty text reads as null, matching SetFieldValue, which stores an empty text as null.
      if (text.empty()) return TVariant();
      return TVariant(AnsiToUtf8(text));
    }
    case VDB_TYPE_LINK: {
      char text[512] = {};
      const int16_t r = EngGetLinkTextOfColumn(cursor_, row_.data(), col, text, sizeof text);
      if (r < 0) Fail(r, "Retreiving link data");
      if (text[0] == 0) return TVariant();
      return TVariant(AnsiToUtf8(text));
    }
    case VDB_TYPE_SMALLINT:
    case VDB_TYPE_INTEGER:
    case VDB_TYPE_AUTOINC: {
      int32_t v = 0;
      get(VDB_VALUE_INT32, &v, sizeof v);
      if (is_null) return TVariant();
      return TVariant(int64_t{v});
    }
    case VDB_TYPE_BYTE: {
      int32_t v = 0;
      get(VDB_VALUE_INT32, &v, sizeof v);
      if (is_null) return TVariant();
      // Only the low eight bits are kept, so the value is 0 to 255.
      return TVariant(int64_t{v & 0xFF});
    }
    case VDB_TYPE_LARGEINT: {
      int64_t v = 0;
      get(VDB_VALUE_INT64, &v, sizeof v);
      if (is_null) return TVariant();
      return TVariant(v);
    }
    case VDB_TYPE_FLOAT: {
      double v = 0;
      get(VDB_VALUE_FLOAT, &v, sizeof v);
      if (is_null) return TVariant();
      return TVariant(v);
    }
    case VDB_TYPE_BOOLEAN: {
      int32_t v = 0;
      get(VDB_VALUE_INT32, &v, sizeof v);
      if (is_null) return TVariant();
      return TVariant(v != 0);
    }
    case VDB_TYPE_TIME: {
      int32_t minutes = 0;
      get(VDB_VALUE_INT32, &minutes, sizeof minutes);
      if (is_null) return TVariant();
      // The stored value counts minutes and becomes a fraction of a day: 90 gives 5400000 /
      // 86400000 = 0.0625, which is 01:30.
      return TVariant::FromDateTime(minutes * 60000.0 / 86400000.0);
    }
    case VDB_TYPE_DATETIME: {
      double v = 0;
      get(VDB_VALUE_FLOAT, &v, sizeof v);
      // A negative date-time reads as null as well as an engine null.
      if (is_null || v < 0) return TVariant();
      return TVariant::FromDateTime(v);
    }
    case VDB_TYPE_WIDESTRING: {
      // The buffer holds size plus two code units, so the text keeps a terminator; reading stops
      // at the first zero.
      std::vector<uint16_t> text(static_cast<size_t>(std::max(c.size, 0)) + 2, 0);
      get(VDB_VALUE_WIDE_TEXT, text.data(), static_cast<int32_t>(text.size() * 2));
      std::u16string w;
      for (uint16_t ch : text) {
        if (ch == 0) break;
        w.push_back(static_cast<char16_t>(ch));
      }
      if (w.empty()) return TVariant();
      return TVariant(Utf16ToUtf8(w));
    }
    case VDB_TYPE_MEMO:
    case VDB_TYPE_BLOB:
    case VDB_TYPE_WIDEMEMO: {
      const TBlobSlot& slot = blobs_[static_cast<size_t>(column - 1)];
      // An unchanged slot is checked against the column's stored reference first: 0 means no
      // value, and the bytes are never read.
      if (!slot.changed) {
        int32_t reference = 0;
        get(VDB_VALUE_INT32, &reference, sizeof reference);
        if (reference == 0) return TVariant();
      }
      const std::string& bytes = BlobBytes(field);
      if (bytes.empty()) return TVariant();
      if (c.engine_type == VDB_TYPE_MEMO) return TVariant(AnsiToUtf8(bytes));
      if (c.engine_type == VDB_TYPE_WIDEMEMO) {
        std::u16string w;
        // Wide memo bytes are little-endian pairs: bytes 0x41 0x00 give 'A'; a trailing odd byte
        // is not read.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
          w.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                            (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        }
        return TVariant(Utf16ToUtf8(w));
      }
      return TVariant(bytes);
    }
    default: {
      // Dates, and any type the engine may add: a date.
      double v = 0;
      get(VDB_VALUE_FLOAT, &v, sizeof v);
      if (is_null) return TVariant();
      // The fraction is cut off, so only the day is returned.
      return TVariant::FromDateTime(std::trunc(v));
    }
  }
}

void TVdbDataSet::SetFieldValue(TField& field, const TVariant& value) {
  const TColumn& c = ColumnOf(field);
  const int column = Column(field);
  const auto col = static_cast<int16_t>(column);
  const std::string& name = field.FieldName();
  auto put = [&](int16_t kind, const void* source, bool null_value) {
    const int16_t r = EngSetColumnValue(cursor_, row_.data(), col, kind, source,
                                        static_cast<int16_t>(null_value ? 1 : 0));
    if (r == VDB_UNSPECIFIED) throw EDatabaseError(Format("Invalid value for field '%s'", {name}));
    if (r < 0) Fail(r, "Writing Data");
  };
  auto range = [&](int64_t v, int64_t low, int64_t high) {
    if (v < low || v > high) {
      throw EDatabaseError(
          Format("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                 {std::to_string(v), name, std::to_string(low), std::to_string(high)}));
    }
  };
  // Blob values only fill the column's slot here; the engine receives them in WriteChangedBlobs
  // when the record is posted.
  if (IsBlobType(c.engine_type)) {
    std::string bytes;
    if (!value.IsNull()) {
      const std::string& text = value.AsString();
      if (c.engine_type == VDB_TYPE_MEMO) {
        bytes = AnsiOrFail(text, name);
      } else if (c.engine_type == VDB_TYPE_WIDEMEMO) {
        const std::u16string w = WideOrFail(text, "The value of field '" + name + "'");
        for (char16_t ch : w) {
          // Each UTF-16 unit is stored low byte first, the order GetFieldValue reads back.
          bytes.push_back(static_cast<char>(ch & 0xFF));
          bytes.push_back(static_cast<char>(ch >> 8));
        }
      } else {
        bytes = text;
      }
    }
    TBlobSlot& slot = blobs_[static_cast<size_t>(column - 1)];
    slot.bytes = std::move(bytes);
    slot.fetched = true;
    slot.changed = true;
    return;
  }
  if (value.IsNull()) {
    // Any non-blob column takes a null through the null flag; the value pointer is then null.
    put(VDB_VALUE_INT32, nullptr, true);
    return;
  }
  switch (c.engine_type) {
    case VDB_TYPE_CHAR:
    case VDB_TYPE_STRING:
    case VDB_TYPE_GUID: {
      std::string ansi = AnsiOrFail(value.AsString(), name);
      // The ANSI text is cut to kMaxString bytes, and an empty text is stored as null.
      if (ansi.size() > kMaxString) ansi.resize(kMaxString);
      put(VDB_VALUE_TEXT, ansi.c_str(), ansi.empty());
      return;
    }
    case VDB_TYPE_ENUM: {
      const std::string ansi = AnsiOrFail(value.AsString(), name);
      // The engine returns the ordinal of the enumeration text: 0 means it is not a member, a
      // negative value is an engine error.
      const int32_t ordinal = EngEnumValueOf(cursor_, col, ansi.c_str());
      if (ordinal < 0) Fail(ordinal, "Writing Data");
      if (ordinal == 0) {
        throw EDatabaseError(Format("'%s' is not a valid enumeration value.", {value.AsString()}));
      }
      put(VDB_VALUE_INT32, &ordinal, false);
      return;
    }
    case VDB_TYPE_LINK: {
      int64_t v = 0;
      // A link takes an integer given as text; it must also fit in 32 bits.
      if (!TryStrToInt64(value.AsString(), v)) {
        throw EConvertError(Format("'%s' is not a valid integer value", {value.AsString()}));
      }
      range(v, INT32_MIN, INT32_MAX);
      const auto v32 = static_cast<int32_t>(v);
      put(VDB_VALUE_INT32, &v32, false);
      return;
    }
    case VDB_TYPE_RELATION:
      throw EDatabaseError(Format("Field '%s' cannot be modified", {name}));
    case VDB_TYPE_SMALLINT:
    case VDB_TYPE_BYTE:
    case VDB_TYPE_INTEGER:
    case VDB_TYPE_AUTOINC: {
      const int64_t v = value.AsInteger();
      // Each type checks its own range before the general 32-bit one: 40000 for a small integer
      // raises "40000 is not a valid value for field 'X'. The allowed range is -32768 to 32767".
      if (c.engine_type == VDB_TYPE_SMALLINT) range(v, -32768, 32767);
      if (c.engine_type == VDB_TYPE_BYTE) range(v, 0, 255);
      range(v, INT32_MIN, INT32_MAX);
      const auto v32 = static_cast<int32_t>(v);
      put(VDB_VALUE_INT32, &v32, false);
      return;
    }
    case VDB_TYPE_LARGEINT: {
      const int64_t v = value.AsInteger();
      put(VDB_VALUE_INT64, &v, false);
      return;
    }
    case VDB_TYPE_FLOAT: {
      const double v = value.AsFloat();
      // Infinities and NaN are rejected before they reach the engine.
      if (!std::isfinite(v)) throw EDatabaseError(Format("Invalid value for field '%s'", {name}));
      put(VDB_VALUE_FLOAT, &v, false);
      return;
    }
    case VDB_TYPE_BOOLEAN: {
      const int32_t v = value.AsBoolean() ? 1 : 0;
      put(VDB_VALUE_INT32, &v, false);
      return;
    }
    case VDB_TYPE_WIDESTRING: {
      std::u16string w = WideOrFail(value.AsString(), "The value of field '" + name + "'");
      // The terminator is added explicitly; a size of 1 means the text held nothing, and the value
      // is stored as null.
      w.push_back(0);
      put(VDB_VALUE_WIDE_TEXT, w.data(), w.size() == 1);
      return;
    }
    case VDB_TYPE_TIME: {
      // Only the time of day is stored; a date-time's day is dropped.
      const double v = TimePart(VariantDateTime(value, name));
      put(VDB_VALUE_FLOAT, &v, false);
      return;
    }
    case VDB_TYPE_DATETIME: {
      const double v = VariantDateTime(value, name);
      put(VDB_VALUE_FLOAT, &v, false);
      return;
    }
    default: {
      // A date keeps the day of a date-time.
      const double v = DatePart(VariantDateTime(value, name));
      TDateTime lowest = 0;
      TDateTime highest = 0;
      // The allowed range runs from 1 January of year 1 to 31 December 9999; a day outside it is
      // rejected before the engine sees it.
      TryEncodeDate(1, 1, 1, lowest);
      TryEncodeDate(9999, 12, 31, highest);
      if (v < lowest || v > highest) {
        throw EDatabaseError(Format("Invalid value for field '%s'", {name}));
      }
      put(VDB_VALUE_FLOAT, &v, false);
      return;
    }
  }
}

const std::string& TVdbDataSet::BlobBytes(const TField& field) const {
  CheckActive();
  const TColumn& c = ColumnOf(field);
  // Slots are filled on first request and kept until a move, post or cancel resets them, so
  // repeated reads of one record read the engine once.
  TBlobSlot& slot = blobs_[static_cast<size_t>(field.FieldNo() - 1)];
  if (slot.fetched || slot.changed) return slot.bytes;
  std::string bytes;
  // With no current record in browse mode nothing is read and an empty value is cached.
  if (info_.record_number != 0 || State() != TDataSetState::dsBrowse) {
    const std::string column = std::to_string(field.FieldNo());
    const bool memo = c.engine_type == VDB_TYPE_MEMO;
    const int32_t length = memo ? EngReadMemoBegin(cursor_, column.c_str())
                                : EngReadBlobBegin(cursor_, column.c_str());
    if (length < 0) Fail(length, "Reading Data");
    bytes.reserve(static_cast<size_t>(length));
    // The chunk buffer is the value's length bounded to 1..kChunk: a length of 0 gives a 1-byte
    // buffer, 200000 gives 65536.
    std::vector<char> chunk(static_cast<size_t>(std::min(std::max(length, 1), kChunk)));
    // Reading goes on until a read returns 0, so the bytes do not depend on the length the start
    // call reported.
    while (true) {
      const int32_t n = EngReadMemoChunk(cursor_, chunk.data(), static_cast<int32_t>(chunk.size()));
      if (n < 0) {
        // The read is ended before the error so no transfer stays open.
        EngReadMemoEnd(cursor_);
        Fail(n, "Reading Data");
      }
      if (n == 0) break;
      bytes.append(chunk.data(), static_cast<size_t>(n));
    }
    EngReadMemoEnd(cursor_);
  }
  slot.bytes = std::move(bytes);
  slot.fetched = true;
  return slot.bytes;
}

// Needs insert or edit mode; the bytes are written at post time, and FieldChanged tells listeners
// now.
void TVdbDataSet::SetBlobBytes(TField& field, std::string bytes) {
  CheckEditing();
  ColumnOf(field);
  if (field.ReadOnly())
    throw EDatabaseError(Format("Field '%s' cannot be modified", {field.FieldName()}));
  TBlobSlot& slot = blobs_[static_cast<size_t>(field.FieldNo() - 1)];
  slot.bytes = std::move(bytes);
  slot.fetched = true;
  slot.changed = true;
  FieldChanged(field);
}

std::unique_ptr<TVdbBlobStream> TVdbDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TVdbBlobStream>(*this, field, mode);
}

// Gives the link's number, where GetFieldValue gives the link's text; null and no current record
// both read as 0.
int32_t TVdbDataSet::GetLinkValue(const TField& field) const {
  CheckActive();
  const TColumn& c = ColumnOf(field);
  if (c.engine_type != VDB_TYPE_LINK) {
    throw EDatabaseError(Format("Field %s is not a link field.", {field.FieldName()}));
  }
  if (info_.record_number == 0 && State() == TDataSetState::dsBrowse) return 0;
  int32_t v = 0;
  int16_t is_null = 0;
  const int16_t r =
      EngGetColumnValue(cursor_, row_.data(), 0, static_cast<int16_t>(field.FieldNo()),
                        VDB_VALUE_INT32, &v, sizeof v, &is_null);
  if (r < 0) Fail(r, "Retreiving link data");
  return is_null ? 0 : v;
}

// Writes the number straight into the buffer, so a link is set without parsing text as
// SetFieldValue does.
void TVdbDataSet::SetLinkValue(TField& field, int32_t value) {
  CheckEditing();
  const TColumn& c = ColumnOf(field);
  if (c.engine_type != VDB_TYPE_LINK) {
    throw EDatabaseError(Format("Field %s is not a link field.", {field.FieldName()}));
  }
  if (field.ReadOnly())
    throw EDatabaseError(Format("Field '%s' cannot be modified", {field.FieldName()}));
  const int16_t r = EngSetColumnValue(cursor_, row_.data(), static_cast<int16_t>(field.FieldNo()),
                                      VDB_VALUE_INT32, &value, 0);
  if (r < 0) Fail(r, "Writing Data");
  FieldChanged(field);
}

// ---------------------------------------------------------------------------
// Filter
// ---------------------------------------------------------------------------

void TVdbDataSet::InstallFilter() {
  // The filter is translated into the engine's text in a buffer of four times its length plus 1024
  // units, then installed.
  const std::u16string condition = WideOrFail(Filter(), "The filter");
  std::vector<VdbWideChar> text(condition.size() * 4 + 1024, 0);
  std::u16string source = condition;
  int16_t r = EngFilterToSql(cursor_, reinterpret_cast<const VdbWideChar*>(source.c_str()),
                             text.data(), static_cast<int32_t>(text.size()));
  if (r < 0) Fail(r, "Setting filter");
  // The filter options add to the mode: 16 for case-insensitive, 32 unless partial compare is off,
  // so with both the mode is 49.
  int16_t mode = 1;
  if ((FilterOptions() & foCaseInsensitive) != 0) mode += 16;
  if ((FilterOptions() & foNoPartialCompare) == 0) mode += 32;
  r = EngSetFilter(cursor_, text.data(), mode);
  if (r < 0) Fail(r, "Setting filter");
  // The installed text now matches Filter(); InternalFilterChanged translates again only after
  // this flag is set elsewhere.
  filter_changed_ = false;
}

void TVdbDataSet::InternalFilterChanged() {
  // Any filter change makes the compiled code used by FilterHolds stale.
  filter_code_valid_ = false;
  // An off or empty filter turns the engine filter off, if it was on, and installs nothing.
  if (!Filtered() || Filter().empty()) {
    if (engine_filtered_) {
      const int16_t r = EngSetFiltered(cursor_, 0);
      if (r < 0) Fail(r, "Setting filter");
      engine_filtered_ = false;
    }
    return;
  }
  // The text is installed again when it changed or the engine filter is off, then the engine
  // filter is switched on once.
  if (filter_changed_ || !engine_filtered_) InstallFilter();
  if (!engine_filtered_) {
    const int16_t r = EngSetFiltered(cursor_, 1);
    if (r < 0) Fail(r, "Setting filter");
    engine_filtered_ = true;
  }
}

const std::vector<uint8_t>& TVdbDataSet::FilterCode() {
  // The compiled code is reused while it is valid and compiled from the current filter text.
  if (filter_code_valid_ && filter_code_text_ == Filter()) return filter_code_;
  const std::u16string condition = WideOrFail(Filter(), "The filter");
  std::vector<VdbWideChar> text(condition.size() * 4 + 1024, 0);
  int16_t r = EngFilterToSql(cursor_, reinterpret_cast<const VdbWideChar*>(condition.c_str()),
                             text.data(), static_cast<int32_t>(text.size()));
  if (r < 0) Fail(r, "Setting filter");
  std::vector<uint8_t> code(4096);
  // The code buffer starts at 4096 bytes and grows fourfold while the engine reports it busy or
  // too small; the last size tried is 64 MiB, since growing stops only once the size passes 16
  // MiB.
  for (;;) {
    r = EngCompileCondition(cursor_, code.data(), text.data(), static_cast<int32_t>(code.size()));
    if (r != VDB_BUSY_OR_TOO_SMALL || code.size() > (1u << 24)) break;
    code.resize(code.size() * 4);
  }
  if (r < 0) Fail(r, "Setting filter");
  filter_code_ = std::move(code);
  filter_code_text_ = Filter();
  filter_code_valid_ = true;
  return filter_code_;
}

// Tests the filter against the cursor's current record; an empty filter accepts every record.
bool TVdbDataSet::FilterHolds() {
  if (Filter().empty()) return true;
  const int16_t r = EngTestCondition(cursor_, FilterCode().data());
  if (r < 0) Fail(r, "Setting filter");
  return r == 1;
}

// ---------------------------------------------------------------------------
// Locate and Lookup
// ---------------------------------------------------------------------------

std::string TVdbDataSet::LocateCondition(std::string_view keys, const std::vector<TVariant>& values,
                                         bool partial) const {
  // Builds "$Name = literal" parts joined by " and ": keys "City;Active" with {"Rome", true} give
  // `$City = "Rome" and $Active = True`.
  const std::vector<std::string> names = SplitNames(keys);
  if (names.empty() || names.size() != values.size()) {
    throw EDatabaseError(Format("%s: Locate needs one value for each key field", {Name()}));
  }
  std::string condition;
  for (size_t i = 0; i < names.size(); ++i) {
    // FieldByName checks each key, and the field's own spelling of the name goes into the
    // condition.
    const TField& field = FieldByName(names[i]);
    const TVariant& v = values[i];
    if (!condition.empty()) condition += " and ";
    if (v.IsNull()) {
      // A null value asks for records where the field has no value.
      condition += "not $" + field.FieldName();
      continue;
    }
    condition += "$" + field.FieldName() + " = ";
    switch (field.DataType()) {
      case TFieldType::ftString:
      case TFieldType::ftWideString:
      case TFieldType::ftGuid:
      case TFieldType::ftMemo:
        // A partial key adds a '*' to the text.
        condition += ConditionLiteral(VariantText(v) + (partial ? "*" : ""));
        break;
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD: {
        double d = 0;
        if (v.kind() == TVariant::Kind::Float) {
          d = v.AsFloat();
        } else if (v.kind() == TVariant::Kind::Integer) {
          d = static_cast<double>(v.AsInteger());
        } else if (!TryStrToFloat(VariantText(v), d)) {
          throw EConvertError(Format("'%s' is not a valid floating point value", {VariantText(v)}));
        }
        condition += PlainDecimal(d);
        break;
      }
      case TFieldType::ftBoolean: {
        bool b = false;
        if (v.kind() == TVariant::Kind::Boolean) {
          b = v.AsBoolean();
        } else if (v.kind() == TVariant::Kind::Integer) {
          b = v.AsInteger() != 0;
        } else {
          const std::string t = VariantText(v);
          b = !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y');
        }
        condition += b ? "True" : "False";
        break;
      }
      case TFieldType::ftDate:
        // Dates, times and date-times go in as dd.mm.yyyy, hh:nn and dd.mm.yyyy_hh:nn:ss.zzz
        // texts.
        condition += FormatDateTime("dd.mm.yyyy", VariantDateTime(v, field.FieldName()));
        break;
      case TFieldType::ftTime:
        condition += FormatDateTime("hh:nn", VariantDateTime(v, field.FieldName()));
        break;
      case TFieldType::ftDateTime:
        condition +=
            FormatDateTime("dd.mm.yyyy_hh:nn:ss.zzz", VariantDateTime(v, field.FieldName()));
        break;
      default: {
        // Numbers as their text; a text that is no number would change
        // what the condition says.
        const std::string t = VariantText(v);
        int64_t n = 0;
        if (!TryStrToInt64(t, n)) {
          throw EConvertError(Format("'%s' is not a valid integer value", {t}));
        }
        condition += std::to_string(n);
        break;
      }
    }
  }
  return condition;
}

// Used when OnFilterRecord decides what is visible: MoveFirst and MoveNext walk the records, and
// each one is tested against the compiled condition.
bool TVdbDataSet::WalkLocate(const std::string& condition) {
  const std::u16string wide = WideOrFail(condition, "The search condition");
  std::vector<uint8_t> code(4096);
  int16_t r = 0;
  // The same growing buffer as FilterCode: from 4096 bytes fourfold, up to 64 MiB.
  for (;;) {
    r = EngCompileCondition(cursor_, code.data(),
                            reinterpret_cast<const VdbWideChar*>(wide.c_str()),
                            static_cast<int32_t>(code.size()));
    if (r != VDB_BUSY_OR_TOO_SMALL || code.size() > (1u << 24)) break;
    code.resize(code.size() * 4);
  }
  if (r < 0) Fail(r, Format("Locating in dataset %s", {Name()}));
  const TBookmark at = info_.record_number;
  for (bool on = MoveFirst(); on; on = MoveNext()) {
    const int16_t t = EngTestCondition(cursor_, code.data());
    if (t < 0) Fail(t, Format("Locating in dataset %s", {Name()}));
    // Found: the dataset stays on the matching record.
    if (t == 1) return true;
  }
  // Not found: the earlier record is restored, or the buffer is cleared when there was none.
  if (at > 0) {
    InternalGotoBookmark(at);
  } else {
    ClearCurrent();
  }
  return false;
}

bool TVdbDataSet::Locate(std::string_view keys, const std::vector<TVariant>& values,
                         TLocateOptions options) {
  CheckActive();
  CheckBrowseMode();
  const bool partial = (options & loPartialKey) != 0;
  const std::string condition = LocateCondition(keys, values, partial);
  bool found = false;
  if (Filtered() && OnFilterRecord) {
    found = WalkLocate(condition);
  } else {
    // The options add to the select mode: 16 for case-insensitive, 32 for a partial key.
    int16_t mode = 5;
    if ((options & loCaseInsensitive) != 0) mode += 16;
    if (partial) mode += 32;
    const std::u16string wide = WideOrFail(condition, "The search condition");
    const TBookmark at = info_.record_number;
    const int32_t r =
        EngSelect(cursor_, reinterpret_cast<const VdbWideChar*>(wide.c_str()), mode, nullptr);
    if (r < 0) Fail(r, Format("Locating in dataset %s", {Name()}));
    // A positive result means the engine cursor stands on a match, which Fetch then reads.
    if (r > 0) {
      Fetch();
      found = true;
    } else if (at > 0 && EngGetRecordNumber(cursor_) != at) {
      // Not found: the position stays.
      InternalGotoBookmark(at);
    }
  }
  if (found) {
    Resynced(true);
    Notify(TDataEvent::deDataSetScroll);
  }
  return found;
}

// Returns the result fields of the first match, in the order named, or an empty vector when none
// matches.
std::vector<TVariant> TVdbDataSet::Lookup(std::string_view keys,
                                          const std::vector<TVariant>& values,
                                          std::string_view result_fields) {
  CheckActive();
  CheckBrowseMode();
  std::vector<const TField*> results;
  for (const std::string& name : SplitNames(result_fields)) results.push_back(&FieldByName(name));
  const std::string condition = LocateCondition(keys, values, false);
  const TBookmark at = info_.record_number;
  bool found = false;
  // Lookup matches whole keys: the condition gets no '*' and the select mode adds no option bits.
  if (Filtered() && OnFilterRecord) {
    found = WalkLocate(condition);
  } else {
    const std::u16string wide = WideOrFail(condition, "The search condition");
    const int32_t r =
        EngSelect(cursor_, reinterpret_cast<const VdbWideChar*>(wide.c_str()), 5, nullptr);
    if (r < 0) Fail(r, Format("Locating in dataset %s", {Name()}));
    if (r > 0) {
      Fetch();
      found = true;
    }
  }
  std::vector<TVariant> out;
  if (found) {
    for (const TField* f : results) out.push_back(f->Value());
  }
  // The visible position does not move.
  if (at > 0) {
    // The earlier record is restored whenever either the buffer or the engine cursor left it.
    if (info_.record_number != at || EngGetRecordNumber(cursor_) != at) InternalGotoBookmark(at);
  } else if (found) {
    // There was no current record before, so the record the search fetched is cleared again.
    ClearCurrent();
  }
  return out;
}

// ---------------------------------------------------------------------------
// Following a master
// ---------------------------------------------------------------------------

void TVdbDataSet::FollowMaster(TDataSet* master) {
  // A dataset follows at most one master; a second call while following is ignored.
  if (master == nullptr || followed_ != nullptr) return;
  followed_ = master;
  master_listener_ = master->AddListener([this](TDataEvent event, TField*) {
    // The master is being destroyed: its pointer and listener id are dropped, so
    // StopFollowingMaster never touches it.
    if (event == TDataEvent::deDestroying) {
      followed_ = nullptr;
      master_listener_ = 0;
      return;
    }
    if (event != TDataEvent::deDataSetScroll && event != TDataEvent::deDataSetChange) return;
    TDataSet* followed = followed_;
    if (!Active() || followed == nullptr) return;
    const TDataSetState state = followed->State();
    // While the master inserts or edits, its record is unsettled and the detail is not reopened.
    if (state == TDataSetState::dsInsert || state == TDataSetState::dsEdit) return;
    // The detail shows the master's current record's details again (closing
    // ends the following; opening takes it up again).
    Close();
    if (followed->Active()) Open();
  });
}

void TVdbDataSet::StopFollowingMaster() {
  // The listener is removed only while a master and a listener id are both held.
  if (followed_ != nullptr && master_listener_ != 0) followed_->RemoveListener(master_listener_);
  followed_ = nullptr;
  master_listener_ = 0;
}

}  // namespace vdb::data
