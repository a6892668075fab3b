#include "app/testing/memory_data_module.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/store/decimal.h"
#include "app/store/errors.h"

namespace plenara::testing {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsIntegerType(TVdbDataType t) {
  return t == dtInteger || t == dtSmallInt || t == dtByte || t == dtAutoInc || t == dtLargeInt;
}

bool IsTextType(TVdbDataType t) {
  return t == dtString || t == dtMemo || t == dtWideString || t == dtWideMemo;
}

bool IsDateType(TVdbDataType t) {
  return t == dtDate || t == dtDateTime;
}

}  // namespace

class MemoryField : public Field {
 public:
  MemoryField(MemoryDataset& owner, int index) : owner_(owner), index_(index) {}

  std::string_view Name() const override { return def().name; }
  TVdbDataType DataType() const override { return def().type; }

  bool IsNull() const override { return std::holds_alternative<std::monostate>(value()); }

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
    return static_cast<int32_t>(std::trunc(std::get<double>(v)));
  }

  bool AsBoolean() const override {
    const Value& v = value();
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
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    throw ConvertError("Field '" + std::string(Name()) + "' cannot be read as a date");
  }

  std::string DisplayText() const override { return AsString(); }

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
    Store(DataType() == dtDate ? DateOf(value) : value);
  }

  void Clear() override { Store(std::monostate{}); }

 private:
  const FieldDef& def() const { return owner_.defs_[static_cast<size_t>(index_)]; }

  const Value& value() const {
    static const Value kNull;
    const Row* row = owner_.ReadRow();
    return row ? (*row)[static_cast<size_t>(index_)] : kNull;
  }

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
  if (active_) return;
  if (connected_ && !*connected_) throw DatabaseError("The database is not connected");
  active_ = true;
  state_ = DatasetState::kBrowse;
  Refresh();
  cursor_ = 0;
}

void MemoryDataset::DoClose() {
  active_ = false;
  state_ = DatasetState::kInactive;
  buffer_.clear();
  visible_.clear();
  cursor_ = 0;
}

void MemoryDataset::CheckBrowseMode() {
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
  if (cursor_ < visible_.size()) ++cursor_;
}

bool MemoryDataset::DoEof() const {
  return !active_ || cursor_ >= visible_.size();
}

int32_t MemoryDataset::DoRecordCount() {
  RequireActive();
  return static_cast<int32_t>(visible_.size());
}

void MemoryDataset::DoSetFilter(std::string_view condition) {
  filter_ = std::string(condition);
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
  if (position < 1 || position > DoFieldCount()) {
    throw DatabaseError("Field index out of range: " + std::to_string(position));
  }
  return *fields_[static_cast<size_t>(position - 1)];
}

int MemoryDataset::FieldIndex(std::string_view name) const {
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
  if (!active_ || cursor_ >= visible_.size()) return std::nullopt;
  return visible_[cursor_];
}

const Row* MemoryDataset::ReadRow() const {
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

void MemoryDataset::DoPost() {
  if (state_ != DatasetState::kEdit && state_ != DatasetState::kInsert) return;
  if (!fail_next_write_.empty()) {
    const std::string message = std::move(fail_next_write_);
    fail_next_write_.clear();
    throw DatabaseError(message);
  }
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
  if (state_ == DatasetState::kInsert) {
    DoCancel();
    return;
  }
  DoCancel();
  const auto row = CurrentRow();
  if (!row) throw DatabaseError("Cannot perform this operation on an empty dataset");
  if (!fail_next_write_.empty()) {
    const std::string message = std::move(fail_next_write_);
    fail_next_write_.clear();
    throw DatabaseError(message);
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*row));
  Refresh();
  if (cursor_ >= visible_.size() && !visible_.empty()) cursor_ = visible_.size() - 1;
}

bool MemoryDataset::Passes(const Row& row) const {
  if (!filtered_ || Trim(filter_).empty()) return true;
  std::string_view rest = filter_;
  while (true) {
    const std::string lower = Lower(rest);
    const size_t and_at = lower.find(" and ");
    const std::string_view term = Trim(rest.substr(0, and_at));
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
    if (!n) return false;
    const bool ok = op == "<="   ? *n <= bound
                    : op == ">=" ? *n >= bound
                    : op == "<>" ? *n != bound
                    : op == "="  ? *n == bound
                    : op == "<"  ? *n < bound
                                 : *n > bound;
    if (!ok) return false;
    if (and_at == std::string::npos) return true;
    rest = rest.substr(and_at + 5);
  }
}

void MemoryDataset::Refresh() {
  visible_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (Passes(rows_[i])) visible_.push_back(i);
  }
  if (cursor_ > visible_.size()) cursor_ = visible_.size();
}

MemoryTaskTable::MemoryTaskTable() : MemoryDatasetOf<TaskTable>(kTaskFields) {}

bool MemoryTaskTable::Locate(int32_t record_id) {
  RequireActive();
  CheckBrowseMode();
  constexpr size_t kId = kRecordId - 1;
  for (size_t i = 0; i < visible_.size(); ++i) {
    const int64_t* n = std::get_if<int64_t>(&rows_[visible_[i]][kId]);
    if (n && *n == record_id) {
      cursor_ = i;
      return true;
    }
  }
  return false;
}

int32_t MemoryTaskTable::Add(const TaskRecord& record) {
  const DatasetState state = state_;
  Row saved = std::move(buffer_);
  BeginInsert();
  constexpr size_t kId = kRecordId - 1;
  if (record.RecordId) {
    buffer_[kId] = int64_t{*record.RecordId};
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
  DoClose();
  sql_ = std::string(text);
}

void MemoryQuery::Open() {
  if (Active()) return;
  if (sql_.empty()) throw DatabaseError("The SQL statement contains no text");
  rows_ = answer ? answer(sql_) : std::vector<Row>{};
  opened.push_back(sql_);
  DoOpen();
}

MemoryDataModule::MemoryDataModule() : settings_(kSettingsFields) {
  tasks_.SetConnection(&connected_);
  settings_.SetConnection(&connected_);
  for (const QueryDef& def : kQueries) {
    queries_.push_back(std::make_unique<MemoryQuery>(def));
    queries_.back()->SetConnection(&connected_);
  }
}

MemoryDataModule::~MemoryDataModule() = default;

void MemoryDataModule::CreateDatabase(const std::string& location) {
  if (on_create) on_create(location);
  created.push_back(location);
}

void MemoryDataModule::Open(const std::string& location) {
  if (on_open) on_open(location);
  location_ = location;
  connected_ = true;
  tasks_.SetFilter(kTaskTable.standing_filter);
  tasks_.SetFiltered(true);
  tasks_.Open();
  settings_.Open();
}

void MemoryDataModule::Close() {
  for (auto& q : queries_) q->Close();
  settings_.Close();
  tasks_.Close();
  connected_ = false;
}

Query& MemoryDataModule::GetQuery(QueryName name) {
  return query(name);
}

MemoryQuery& MemoryDataModule::query(QueryName name) {
  return *queries_[static_cast<size_t>(name)];
}

}  // namespace plenara::testing
