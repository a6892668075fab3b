/*
 * Keeps a database entirely in memory behind the data module interfaces: each table is a vector of
 * rows of variant values, with a list of indices of rows passing the filter, a cursor over that
 * list and one edit buffer used during edit or insert. MemoryField objects hold no value and read
 * and write through their dataset, so which row they see depends on its state. MemoryDataModule
 * owns the tables and queries, hands them a shared connected flag, gives snapshot transactions for
 * the task and sync item tables, and counts calls for tests. When use_files is set, Close,
 * CreateDatabase and BackupTo write a text image with a checksum that Open and CheckIntegrity read
 * back.
 */
#include "app/testing/memory_data_module.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/store/decimal.h"
#include "app/store/errors.h"

namespace plenara::testing {

namespace {

// Goes through unsigned char because std::tolower on a negative char value is undefined; only
// single bytes are lowered, so non-ASCII text is left as it is.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only spaces are trimmed, not tabs or newlines.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsIntegerType(TVdbDataType t) {
  // Every integer type, boolean included elsewhere, is stored as int64_t in a row.
  return t == dtInteger || t == dtSmallInt || t == dtByte || t == dtAutoInc || t == dtLargeInt;
}

bool IsTextType(TVdbDataType t) {
  // Blob counts as text, so blob fields store std::string.
  return t == dtString || t == dtMemo || t == dtWideString || t == dtWideMemo || t == dtBlob;
}

bool IsDateType(TVdbDataType t) {
  return t == dtDate || t == dtDateTime;
}

}  // namespace

// A view of one column of its owning dataset: reads go through ReadRow and writes through
// WriteRow, so the same object shows the current row, the edit buffer or an override row as the
// dataset's state decides.
class MemoryField : public Field {
 public:
  MemoryField(MemoryDataset& owner, int index) : owner_(owner), index_(index) {}

  std::string_view Name() const override { return def().name; }
  TVdbDataType DataType() const override { return def().type; }

  bool IsNull() const override { return std::holds_alternative<std::monostate>(value()); }

  // Null reads as "", text as stored, integers in decimal or as "True"/"False" for a boolean
  // field, and a double as a short date for dtDate and as date and time for any other type.
  std::string AsString() const override {
    const Value& v = value();
    if (std::holds_alternative<std::monostate>(v)) return "";
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<int64_t>(&v)) {
      if (DataType() == dtBoolean) return *n != 0 ? "True" : "False";
      return std::to_string(*n);
    }
    const double d = std::get<double>(v);
    return DataType() == dtDate ? ShortDateText(d) : ShortDateTimeText(d);
  }

  int32_t AsInteger() const override {
    const Value& v = value();
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (const auto* s = std::get_if<std::string>(&v)) return StrToInt(*s);
    if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*n);
    // A double is truncated toward zero: 2.9 reads as 2 and -2.9 as -2.
    return static_cast<int32_t>(std::trunc(std::get<double>(v)));
  }

  bool AsBoolean() const override {
    const Value& v = value();
    // Null is false; a nonzero integer is true; text must be "true" or "false" in any case, and
    // anything else, a double included, raises ConvertError.
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (const auto* n = std::get_if<int64_t>(&v)) return *n != 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
      if (Lower(*s) == "true") return true;
      if (Lower(*s) == "false") return false;
    }
    throw ConvertError("'" + AsString() + "' is not a valid boolean value");
  }

  TDateTime AsDateTime() const override {
    const Value& v = value();
    // Null reads as 0; only a stored double is a date.
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    throw ConvertError("Field '" + std::string(Name()) + "' cannot be read as a date");
  }

  std::string DisplayText() const override { return AsString(); }

  // Text fields take the text as given, integer fields parse it with StrToInt, booleans take only
  // "true" or "false" in any case and store 1 or 0, and every other type refuses text.
  void SetString(std::string_view value) override {
    const TVdbDataType t = DataType();
    if (IsTextType(t)) {
      Store(std::string(value));
    } else if (IsIntegerType(t)) {
      Store(int64_t{StrToInt(value)});
    } else if (t == dtBoolean) {
      const std::string l = Lower(value);
      if (l != "true" && l != "false") {
        throw ConvertError("'" + std::string(value) + "' is not a valid boolean value");
      }
      Store(int64_t{l == "true"});
    } else {
      throw ConvertError("Field '" + std::string(Name()) + "' takes no text");
    }
  }

  // Text fields store the number in decimal and date fields store it as a day count; a small
  // integer must lie in -32768..32767, so 40000 raises RangeError, and a boolean stores 1 for any
  // nonzero value, so 5 becomes 1.
  void SetInteger(int32_t value) override {
    const TVdbDataType t = DataType();
    if (IsTextType(t)) {
      Store(std::to_string(value));
    } else if (IsDateType(t)) {
      Store(static_cast<double>(value));
    } else if (t == dtSmallInt && (value < -32768 || value > 32767)) {
      throw RangeError(std::to_string(value) + " is out of range for field " + std::string(Name()));
    } else {
      Store(int64_t{t == dtBoolean ? value != 0 : value});
    }
  }

  void SetBoolean(bool value) override {
    if (IsTextType(DataType())) {
      Store(std::string(value ? "True" : "False"));
    } else if (IsDateType(DataType())) {
      throw ConvertError("Field '" + std::string(Name()) + "' takes no boolean");
    } else {
      Store(int64_t{value});
    }
  }

  void SetDateTime(TDateTime value) override {
    if (!IsDateType(DataType())) {
      throw ConvertError("Field '" + std::string(Name()) + "' takes no date");
    }
    // A dtDate field drops the time part through DateOf; dtDateTime keeps it.
    Store(DataType() == dtDate ? DateOf(value) : value);
  }

  void Clear() override { Store(std::monostate{}); }

 private:
  // defs_ is a span, so the field definitions must outlive the dataset.
  const FieldDef& def() const { return owner_.defs_[static_cast<size_t>(index_)]; }

  const Value& value() const {
    // The static null gives a reference that stays valid when there is no row, as on a closed or
    // exhausted dataset.
    static const Value kNull;
    const Row* row = owner_.ReadRow();
    return row ? (*row)[static_cast<size_t>(index_)] : kNull;
  }

  // Writing needs edit or insert mode, and an autoincrement field can be written only while
  // inserting, which lets DoInsertWithId and Add set a chosen RecordId.
  void Store(Value v) {
    Row* row = owner_.WriteRow();
    if (!row) {
      throw DatabaseError("Dataset not in edit or insert mode");
    }
    if (def().type == dtAutoInc && owner_.state_ != DatasetState::kInsert) {
      throw DatabaseError("Field '" + std::string(Name()) + "' cannot be modified");
    }
    (*row)[static_cast<size_t>(index_)] = std::move(v);
  }

  MemoryDataset& owner_;
  int index_;
};

// One MemoryField per definition, each keeping its 0-based index into the row.
MemoryDataset::MemoryDataset(std::span<const FieldDef> fields) : defs_(fields) {
  for (size_t i = 0; i < defs_.size(); ++i) {
    fields_.push_back(std::make_unique<MemoryField>(*this, static_cast<int>(i)));
  }
}

MemoryDataset::~MemoryDataset() = default;

void MemoryDataset::RequireActive() const {
  if (!active_) throw DatabaseError("Cannot perform this operation on a closed dataset");
}

void MemoryDataset::DoOpen() {
  // Opening twice is a no-op; the connection flag is checked only when one was given, then Refresh
  // builds the visible list before the cursor goes to the first row.
  if (active_) return;
  if (connected_ && !*connected_) throw DatabaseError("The database is not connected");
  active_ = true;
  state_ = DatasetState::kBrowse;
  Refresh();
  cursor_ = 0;
}

// Closing drops any unposted edit and the visible list but keeps rows_, so a closed table still
// holds its data for Image and the transactions.
void MemoryDataset::DoClose() {
  active_ = false;
  state_ = DatasetState::kInactive;
  buffer_.clear();
  visible_.clear();
  cursor_ = 0;
}

void MemoryDataset::CheckBrowseMode() {
  // Moving the cursor posts a pending edit or insert first, so a change is never lost by
  // navigation.
  if (state_ == DatasetState::kEdit || state_ == DatasetState::kInsert) DoPost();
}

void MemoryDataset::DoFirst() {
  RequireActive();
  CheckBrowseMode();
  cursor_ = 0;
}

void MemoryDataset::DoNext() {
  RequireActive();
  CheckBrowseMode();
  // Next stops at one past the last visible row, which is what Eof reports.
  if (cursor_ < visible_.size()) ++cursor_;
}

bool MemoryDataset::DoEof() const {
  // A closed dataset always counts as at Eof.
  return !active_ || cursor_ >= visible_.size();
}

int32_t MemoryDataset::DoRecordCount() {
  RequireActive();
  return static_cast<int32_t>(visible_.size());
}

void MemoryDataset::DoSetFilter(std::string_view condition) {
  filter_ = std::string(condition);
  // Changing the filter of an active, filtered dataset re-applies it at once and moves the cursor
  // to the first row.
  if (active_ && filtered_) DoSetFiltered(true);
}

void MemoryDataset::DoSetFiltered(bool on) {
  if (active_) CheckBrowseMode();
  filtered_ = on;
  if (active_) {
    Refresh();
    cursor_ = 0;
  }
}

Field& MemoryDataset::DoFieldAt(int position) {
  // Positions count from 1, as in the component interface.
  if (position < 1 || position > DoFieldCount()) {
    throw DatabaseError("Field index out of range: " + std::to_string(position));
  }
  return *fields_[static_cast<size_t>(position - 1)];
}

int MemoryDataset::FieldIndex(std::string_view name) const {
  // Names match ignoring ASCII case; -1 means no such field.
  const std::string wanted = Lower(name);
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (Lower(defs_[i].name) == wanted) return static_cast<int>(i);
  }
  return -1;
}

Field& MemoryDataset::DoFieldByName(std::string_view name) {
  const int i = FieldIndex(name);
  if (i < 0) throw DatabaseError("Field '" + std::string(name) + "' not found");
  return *fields_[static_cast<size_t>(i)];
}

std::optional<size_t> MemoryDataset::CurrentRow() const {
  // Maps the cursor to an index into rows_, or nothing when closed or past the last visible row.
  if (!active_ || cursor_ >= visible_.size()) return std::nullopt;
  return visible_[cursor_];
}

const Row* MemoryDataset::ReadRow() const {
  // An override row wins over everything, for RecordOf; during edit or insert reads see the
  // buffer, so unposted values are visible through the fields.
  if (override_row_) return override_row_;
  if (state_ == DatasetState::kEdit || state_ == DatasetState::kInsert) return &buffer_;
  const auto row = CurrentRow();
  return row ? &rows_[*row] : nullptr;
}

Row* MemoryDataset::WriteRow() {
  if (state_ == DatasetState::kEdit || state_ == DatasetState::kInsert) return &buffer_;
  return nullptr;
}

void MemoryDataset::DoEdit() {
  RequireActive();
  // Calling Edit while already editing or inserting keeps the current buffer; with no current
  // record Edit becomes Insert, which the settings record relies on.
  if (state_ == DatasetState::kEdit || state_ == DatasetState::kInsert) return;
  const auto row = CurrentRow();
  if (!row) {
    DoInsert();
    return;
  }
  buffer_ = rows_[*row];
  state_ = DatasetState::kEdit;
}

void MemoryDataset::BeginInsert() {
  buffer_.assign(defs_.size(), Value{});
  // The buffer starts all null and each autoincrement field takes the next number, so an insert
  // that is later cancelled still uses up its number.
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (defs_[i].type == dtAutoInc) buffer_[i] = next_autoinc_++;
  }
  state_ = DatasetState::kInsert;
}

void MemoryDataset::DoInsert() {
  RequireActive();
  CheckBrowseMode();
  BeginInsert();
}

// Injected write failure: when a message is set, fail_countdown_ writes pass first, so a countdown
// of 1 lets one write through and fails the second; the message is cleared before throwing, so it
// fails once.
void MemoryDataset::MaybeFailWrite() {
  if (fail_next_write_.empty()) return;
  if (fail_countdown_ > 0) {
    --fail_countdown_;
    return;
  }
  const std::string message = std::move(fail_next_write_);
  fail_next_write_.clear();
  throw DatabaseError(message);
}

void MemoryDataset::DoPost() {
  // Posting in browse mode does nothing; an injected failure throws before any row changes and
  // keeps the edit buffer and state.
  if (state_ != DatasetState::kEdit && state_ != DatasetState::kInsert) return;
  MaybeFailWrite();
  size_t index = 0;
  if (state_ == DatasetState::kEdit) {
    index = *CurrentRow();
    rows_[index] = buffer_;
  } else {
    rows_.push_back(buffer_);
    index = rows_.size() - 1;
  }
  buffer_.clear();
  state_ = DatasetState::kBrowse;
  ++posts_;
  Refresh();
  // The cursor follows the posted row when it still passes the filter; otherwise it stays where
  // Refresh left it.
  const auto it = std::find(visible_.begin(), visible_.end(), index);
  if (it != visible_.end()) cursor_ = static_cast<size_t>(it - visible_.begin());
}

void MemoryDataset::DoCancel() {
  if (state_ != DatasetState::kEdit && state_ != DatasetState::kInsert) return;
  buffer_.clear();
  state_ = DatasetState::kBrowse;
}

void MemoryDataset::DoDelete() {
  RequireActive();
  // Deleting during insert only drops the unposted row; a pending edit is dropped before the
  // current row is deleted.
  if (state_ == DatasetState::kInsert) {
    DoCancel();
    return;
  }
  DoCancel();
  const auto row = CurrentRow();
  if (!row) throw DatabaseError("Cannot perform this operation on an empty dataset");
  // An injected failure throws before the erase, so the row stays.
  MaybeFailWrite();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*row));
  Refresh();
  // After the erase the cursor shows the next row, or the last one when the deleted row was at the
  // end.
  if (cursor_ >= visible_.size() && !visible_.empty()) cursor_ = visible_.size() - 1;
}

// Understands only terms of the form field, operator, integer, joined by " and " in any case, such
// as "SortIndex = 1 and status < 2"; the row must pass every term.
bool MemoryDataset::Passes(const Row& row) const {
  if (!filtered_ || Trim(filter_).empty()) return true;
  std::string_view rest = filter_;
  while (true) {
    const std::string lower = Lower(rest);
    // The lowered copy has the same length as rest, so its offset of " and " also marks the term's
    // end in rest.
    const size_t and_at = lower.find(" and ");
    const std::string_view term = Trim(rest.substr(0, and_at));
    // The earliest operator in the term wins, and at one position the two-character operators are
    // tried first, so "a <= 3" splits at "<=", not "<".
    static constexpr std::string_view kOps[] = {"<=", ">=", "<>", "=", "<", ">"};
    size_t op_at = std::string_view::npos;
    std::string_view op;
    for (std::string_view o : kOps) {
      const size_t at = term.find(o);
      if (at != std::string_view::npos && (op_at == std::string_view::npos || at < op_at)) {
        op_at = at;
        op = o;
      }
    }
    if (op_at == std::string_view::npos) {
      throw DatabaseError("The test double cannot evaluate the filter '" + filter_ + "'");
    }
    const int field = FieldIndex(Trim(term.substr(0, op_at)));
    if (field < 0) {
      throw DatabaseError("The test double cannot evaluate the filter '" + filter_ + "'");
    }
    const int64_t bound = StrToInt(Trim(term.substr(op_at + op.size())));
    const Value& v = row[static_cast<size_t>(field)];
    const int64_t* n = std::get_if<int64_t>(&v);
    // A null, text or date value never passes, whatever the operator.
    if (!n) return false;
    const bool ok = op == "<="   ? *n <= bound
                    : op == ">=" ? *n >= bound
                    : op == "<>" ? *n != bound
                    : op == "="  ? *n == bound
                    : op == "<"  ? *n < bound
                                 : *n > bound;
    if (!ok) return false;
    if (and_at == std::string::npos) return true;
    // Skips the five characters of " and " to the next term.
    rest = rest.substr(and_at + 5);
  }
}

void MemoryDataset::Refresh() {
  visible_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (Passes(rows_[i])) visible_.push_back(i);
  }
  // The cursor is clamped to one past the last visible row, keeping it a valid Eof position.
  if (cursor_ > visible_.size()) cursor_ = visible_.size();
}

MemoryTaskTable::MemoryTaskTable() : MemoryRecordTableOf<TaskTable>(kTaskFields) {}

// Searches only rows passing the filter; when nothing is found the cursor stays put.
bool MemoryDataset::DoLocate(int32_t record_id) {
  RequireActive();
  CheckBrowseMode();
  const auto kId = static_cast<size_t>(FieldIndex("RecordId"));
  for (size_t i = 0; i < visible_.size(); ++i) {
    const int64_t* n = std::get_if<int64_t>(&rows_[visible_[i]][kId]);
    if (n && *n == record_id) {
      cursor_ = i;
      return true;
    }
  }
  return false;
}

// Starts an insert, which uses up an autoincrement number, then refuses the id if any row has it,
// filtered out or not, cancelling the insert before throwing.
void MemoryDataset::DoInsertWithId(int32_t record_id) {
  DoInsert();
  const auto kId = static_cast<size_t>(FieldIndex("RecordId"));
  for (const Row& row : rows_) {
    const int64_t* n = std::get_if<int64_t>(&row[kId]);
    if (n && *n == record_id) {
      DoCancel();
      throw DatabaseError("Key violation: RecordId " + std::to_string(record_id) + " is taken");
    }
  }
  buffer_[kId] = int64_t{record_id};
}

// Appends a record straight into rows_ without disturbing the cursor or a pending edit: the state
// and buffer are saved, the row is built in the buffer through the fields, then both are restored;
// no injected failure applies and posts_ does not grow.
int32_t MemoryTaskTable::Add(const TaskRecord& record) {
  const DatasetState state = state_;
  Row saved = std::move(buffer_);
  BeginInsert();
  constexpr size_t kId = kRecordId - 1;
  if (record.RecordId) {
    buffer_[kId] = int64_t{*record.RecordId};
    // A given RecordId raises the counter past it: id 10 with next 3 makes the next 11, so later
    // inserts cannot reuse it.
    next_autoinc_ = std::max<int64_t>(next_autoinc_, int64_t{*record.RecordId} + 1);
  }
  WriteTaskRecord(*this, record);
  const auto id = static_cast<int32_t>(std::get<int64_t>(buffer_[kId]));
  rows_.push_back(std::move(buffer_));
  buffer_ = std::move(saved);
  state_ = state;
  if (active_) Refresh();
  return id;
}

// Looks through all rows, ignoring the filter and the cursor.
std::optional<TaskRecord> MemoryTaskTable::Find(int32_t record_id) const {
  constexpr size_t kId = kRecordId - 1;
  for (const Row& row : rows_) {
    const int64_t* n = std::get_if<int64_t>(&row[kId]);
    if (n && *n == record_id) return RecordOf(row);
  }
  return std::nullopt;
}

std::vector<TaskRecord> MemoryTaskTable::All() const {
  std::vector<TaskRecord> out;
  for (const Row& row : rows_) out.push_back(RecordOf(row));
  return out;
}

// Points the fields at one row for the time of ReadTaskRecord; const_cast is needed because the
// fields are read through the non-const dataset.
TaskRecord MemoryTaskTable::RecordOf(const Row& row) const {
  auto& self = const_cast<MemoryTaskTable&>(*this);
  self.override_row_ = &row;
  TaskRecord r = ReadTaskRecord(self);
  self.override_row_ = nullptr;
  return r;
}

MemoryQuery::MemoryQuery(const QueryDef& def)
    : MemoryDatasetOf<Query>(def.fields), sql_(def.initial_sql) {}

void MemoryQuery::SetSql(std::string_view text) {
  // New SQL closes the query, so it must be opened again before its rows change.
  DoClose();
  sql_ = std::string(text);
}

// Rows come from the answer callback given the SQL, or none without one; each opened SQL is kept
// in opened for the test to inspect.
void MemoryQuery::Open() {
  if (Active()) return;
  if (sql_.empty()) throw DatabaseError("The SQL statement contains no text");
  rows_ = answer ? answer(sql_) : std::vector<Row>{};
  opened.push_back(sql_);
  DoOpen();
}

// Every table and query shares one connected flag, so none can open while the module is
// disconnected; queries follow kQueries' order, which query() indexes by QueryName.
MemoryDataModule::MemoryDataModule()
    : settings_(kSettingsFields), sync_items_(kSyncItemFields), sync_account_(kSyncAccountFields) {
  tasks_.SetConnection(&connected_);
  settings_.SetConnection(&connected_);
  sync_items_.SetConnection(&connected_);
  sync_account_.SetConnection(&connected_);
  for (const QueryDef& def : kQueries) {
    queries_.push_back(std::make_unique<MemoryQuery>(def));
    queries_.back()->SetConnection(&connected_);
  }
}

MemoryDataModule::~MemoryDataModule() = default;

namespace {

constexpr std::string_view kImageHeader = "PLENARA-TEST-IMAGE 1\n";

uint64_t Fnv1a(std::string_view bytes) {
  // The 64-bit FNV-1a hash with its standard offset basis and prime.
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Writes "rows <count> <next_autoinc>" and then one line per row with each value tagged: n for
// null, s<length>:<bytes>, i<integer>; and d<hex float>;, so null, "ab" and 7 give "ns2:abi7;".
// The length prefix lets text hold ':', ';' or newlines.
void AppendRows(std::string& out, const std::vector<Row>& rows, int64_t next_autoinc) {
  out += "rows " + std::to_string(rows.size()) + " " + std::to_string(next_autoinc) + "\n";
  for (const Row& row : rows) {
    for (const Value& v : row) {
      if (std::holds_alternative<std::monostate>(v)) {
        out += 'n';
      } else if (const auto* text = std::get_if<std::string>(&v)) {
        out += "s" + std::to_string(text->size()) + ":" + *text;
      } else if (const auto* n = std::get_if<int64_t>(&v)) {
        out += "i" + std::to_string(*n) + ";";
      } else {
        char buf[64];
        // %a writes the double in hexadecimal, which strtod reads back exactly.
        std::snprintf(buf, sizeof buf, "d%a;", std::get<double>(v));
        out += buf;
      }
    }
    out += "\n";
  }
}

// Reads what AppendRows wrote; false when the text is not of that form.
bool ReadRows(std::string_view& in, size_t width, std::vector<Row>& rows, int64_t& next_autoinc) {
  const size_t eol = in.find('\n');
  if (eol == std::string_view::npos) return false;
  unsigned long long count = 0;
  long long next = 0;
  if (std::sscanf(std::string(in.substr(0, eol)).c_str(), "rows %llu %lld", &count, &next) != 2) {
    return false;
  }
  in.remove_prefix(eol + 1);
  rows.clear();
  for (unsigned long long r = 0; r < count; ++r) {
    Row row;
    for (size_t i = 0; i < width; ++i) {
      if (in.empty()) return false;
      const char tag = in.front();
      in.remove_prefix(1);
      if (tag == 'n') {
        row.emplace_back();
        continue;
      }
      // Text ends its length at ':', the other tags end their value at ';'.
      const size_t end = in.find(tag == 's' ? ':' : ';');
      if (end == std::string_view::npos) return false;
      const std::string head(in.substr(0, end));
      in.remove_prefix(end + 1);
      char* stop = nullptr;
      if (tag == 's') {
        const unsigned long long len = std::strtoull(head.c_str(), &stop, 10);
        // The length must be all digits and fit in what is left.
        if (*stop != '\0' || len > in.size()) return false;
        row.emplace_back(std::string(in.substr(0, len)));
        in.remove_prefix(len);
      } else if (tag == 'i') {
        row.emplace_back(static_cast<int64_t>(std::strtoll(head.c_str(), &stop, 10)));
      } else if (tag == 'd') {
        row.emplace_back(std::strtod(head.c_str(), &stop));
      } else {
        return false;
      }
      // For integers and doubles the whole value must parse.
      if (stop && *stop != '\0') return false;
    }
    if (in.empty() || in.front() != '\n') return false;
    in.remove_prefix(1);
    rows.push_back(std::move(row));
  }
  // The counter is set only when every row has been read.
  next_autoinc = next;
  return true;
}

// Appends to out; false when the file cannot be opened or a read fails.
bool ReadFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes a new file; fails when one is there.
void WriteNewFile(const std::string& path, const std::string& bytes) {
  // Mode "wbx" fails when the file exists; fsync puts the bytes on disk before success, and a
  // partly written file is removed.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) {
    throw DatabaseError("Cannot create the file \"" + path + "\": " + std::strerror(errno));
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                  std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  std::fclose(f);
  if (!ok) {
    std::remove(path.c_str());
    throw DatabaseError("Cannot write the file \"" + path + "\"");
  }
}

}  // namespace

// Tables go in a fixed order, tasks, settings, sync items, sync account, which CheckImage and
// LoadImage expect; the last line is "sum " and 16 hex digits of the hash of everything before it.
std::string MemoryDataModule::Image() const {
  std::string out(kImageHeader);
  AppendRows(out, tasks_.rows(), tasks_.next_autoinc());
  AppendRows(out, settings_.rows(), settings_.next_autoinc());
  AppendRows(out, sync_items_.rows(), sync_items_.next_autoinc());
  AppendRows(out, sync_account_.rows(), sync_account_.next_autoinc());
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(Fnv1a(out)));
  return out + sum;
}

IntegrityReport MemoryDataModule::CheckIntegrity(const std::string& location) {
  checked.push_back(location);
  // An on_check hook replaces the file check entirely, though the path is still recorded.
  if (on_check) return on_check(location);
  return CheckImage(location);
}

IntegrityReport MemoryDataModule::CheckImage(const std::string& location) const {
  using Status = IntegrityReport::Status;
  std::string bytes;
  if (!ReadFile(location, bytes)) {
    return {Status::kCannotOpen, {"Cannot open the file \"" + location + "\""}};
  }
  if (!std::string_view(bytes).starts_with(kImageHeader)) {
    return {Status::kCannotOpen, {"\"" + location + "\" is not a database file"}};
  }
  const size_t sum_at = bytes.rfind("sum ");
  // The sum line must be exactly the last 21 bytes: 4 for "sum ", 16 hex digits and a newline;
  // rfind finds the last "sum ", so the text in a table cannot be taken for it.
  if (sum_at == std::string::npos || bytes.size() != sum_at + 21 || bytes.back() != '\n') {
    return {Status::kDamaged, {location + ": the file ends early"}};
  }
  const unsigned long long stored = std::strtoull(bytes.c_str() + sum_at + 4, nullptr, 16);
  if (stored != Fnv1a(std::string_view(bytes).substr(0, sum_at))) {
    return {Status::kDamaged, {location + ": the checksum does not match the contents"}};
  }
  // The tables are only parsed here; their rows are thrown away, and nothing may follow the fourth
  // table.
  std::string_view rest =
      std::string_view(bytes).substr(kImageHeader.size(), sum_at - kImageHeader.size());
  std::vector<Row> rows;
  int64_t next = 0;
  if (!ReadRows(rest, kTaskFields.size(), rows, next) ||
      !ReadRows(rest, kSettingsFields.size(), rows, next) ||
      !ReadRows(rest, kSyncItemFields.size(), rows, next) ||
      !ReadRows(rest, kSyncAccountFields.size(), rows, next) || !rest.empty()) {
    return {Status::kDamaged, {location + ": a table cannot be read"}};
  }
  return {};
}

// The image is checked first, so the reads below are not checked again.
void MemoryDataModule::LoadImage(const std::string& location) {
  const IntegrityReport report = CheckImage(location);
  if (!report.clean()) throw DatabaseError(report.findings.front());
  std::string bytes;
  ReadFile(location, bytes);
  // rest still holds the sum line, which is left unread after the four tables.
  std::string_view rest = std::string_view(bytes).substr(kImageHeader.size());
  int64_t next = 0;
  ReadRows(rest, kTaskFields.size(), tasks_.rows(), next);
  tasks_.set_next_autoinc(next);
  ReadRows(rest, kSettingsFields.size(), settings_.rows(), next);
  settings_.set_next_autoinc(next);
  ReadRows(rest, kSyncItemFields.size(), sync_items_.rows(), next);
  sync_items_.set_next_autoinc(next);
  ReadRows(rest, kSyncAccountFields.size(), sync_account_.rows(), next);
  sync_account_.set_next_autoinc(next);
}

void MemoryDataModule::CreateDatabase(const std::string& location) {
  if (on_create) on_create(location);
  created.push_back(location);
  // The new file holds the image of an empty module, and an existing file is never written over.
  if (use_files) {
    MemoryDataModule empty;
    WriteNewFile(location, empty.Image());
  }
}

void MemoryDataModule::Open(const std::string& location) {
  if (on_open) on_open(location);
  // Any name in missing_tables makes Open fail with the first one before any state changes.
  if (!missing_tables.empty()) {
    throw DatabaseError("Opening table " + missing_tables.front() + ": the table does not exist.");
  }
  // The image is loaded before the module counts as connected, so a failed load leaves it
  // disconnected; the task table gets its standing filter before it opens.
  if (use_files) LoadImage(location);
  location_ = location;
  connected_ = true;
  tasks_.SetFilter(kTaskTable.standing_filter);
  tasks_.SetFiltered(true);
  tasks_.Open();
  settings_.Open();
}

void MemoryDataModule::Close() {
  // Open transactions are rolled back first, so uncommitted work never reaches the saved image.
  if (transaction_) Rollback();
  if (sync_transaction_) RollbackSync();
  for (auto& q : queries_) q->Close();
  sync_items_.Close();
  sync_account_.Close();
  settings_.Close();
  tasks_.Close();
  if (use_files && connected_) {
    // The image goes to a new ".saving" file that is then renamed over the database, so the old
    // file is replaced whole; a leftover ".saving" is removed first because WriteNewFile refuses
    // an existing file.
    const std::string saved = location_ + ".saving";
    std::remove(saved.c_str());
    WriteNewFile(saved, Image());
    if (std::rename(saved.c_str(), location_.c_str()) != 0) {
      throw DatabaseError("Cannot write the database \"" + location_ + "\"");
    }
  }
  connected_ = false;
}

void MemoryDataModule::BackupTo(const std::string& target) {
  // The hook runs even when disconnected; the target must not exist.
  if (on_backup) on_backup(target);
  if (!connected_) throw DatabaseError("The database is not connected");
  WriteNewFile(target, Image());
}

void MemoryDataModule::StartTransaction() {
  if (!connected_) throw DatabaseError("The database is not connected");
  if (transaction_) throw DatabaseError("A transaction is already open");
  // The snapshot copies the task rows and the counter only; settings and the sync tables are not
  // covered.
  transaction_ = Snapshot{tasks_.rows(), tasks_.next_autoinc()};
}

void MemoryDataModule::Commit() {
  if (!transaction_) throw DatabaseError("No transaction is open");
  transaction_.reset();
  ++commits;
}

void MemoryDataModule::Rollback() {
  if (!transaction_) throw DatabaseError("No transaction is open");
  // The rows and counter are put back with the table closed and reopened if it was open, so the
  // filter is re-applied and the cursor returns to the first row.
  const bool active = tasks_.Active();
  tasks_.Close();
  tasks_.rows() = std::move(transaction_->rows);
  tasks_.set_next_autoinc(transaction_->next_autoinc);
  transaction_.reset();
  ++rollbacks;
  if (active) tasks_.Open();
}

void MemoryDataModule::OpenSyncTables() {
  if (!connected_) throw DatabaseError("The database is not connected");
  sync_items_.Open();
  sync_account_.Open();
}

void MemoryDataModule::StartSyncTransaction() {
  if (!connected_) throw DatabaseError("The database is not connected");
  if (sync_transaction_) throw DatabaseError("A transaction is already open");
  // Only sync items are saved; the sync account table is not part of this transaction.
  sync_transaction_ = Snapshot{sync_items_.rows(), sync_items_.next_autoinc()};
}

void MemoryDataModule::CommitSync() {
  if (!sync_transaction_) throw DatabaseError("No transaction is open");
  sync_transaction_.reset();
  ++sync_commits;
}

void MemoryDataModule::RollbackSync() {
  if (!sync_transaction_) throw DatabaseError("No transaction is open");
  const bool active = sync_items_.Active();
  sync_items_.Close();
  sync_items_.rows() = std::move(sync_transaction_->rows);
  sync_items_.set_next_autoinc(sync_transaction_->next_autoinc);
  sync_transaction_.reset();
  // Both kinds of rollback add to the same rollbacks count.
  ++rollbacks;
  if (active) sync_items_.Open();
}

Query& MemoryDataModule::GetQuery(QueryName name) {
  return query(name);
}

MemoryQuery& MemoryDataModule::query(QueryName name) {
  // The QueryName value is the index into queries_, which follows kQueries' order.
  return *queries_[static_cast<size_t>(name)];
}

}  // namespace plenara::testing
