// A result set's life: its plan and columns, the materialising of its rows
// with their order, the row buffer, and how deletes reach its rows.
//
// Invariants:
// - rows_ holds RowCount() rows of Width() record numbers each, in plan
//   order; a table that an outer join left empty in a row holds 0;
// - Marks and Selection hold row numbers 1..RowCount(): a row that goes
//   takes its entries along and the rows after it move up by one;
// - Record holds the columns of the current row as last read (all zero
//   bytes while there is none).
#include "engine/cursor/result_set.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <numeric>

#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// The sort keys of a result's rows, one fixed-size key after the other, in
// blocks of about 64 KiB: a growing vector would copy every key at each
// doubling and, while it does, hold the old copy beside a new one of twice
// the size (three times the keys at the peak, the most memory a large sorted
// result needs).
class TSortKeys {
 public:
  // Each key is a fixed size, so a block holds 64 KiB divided by that size, rounded down, and
  // never fewer than one key. A 20-byte key gives 3276 keys a block, and a key over 64 KiB gets a
  // block of its own.
  explicit TSortKeys(size_t key_size)
      : key_size_(key_size), per_block_(std::max<size_t>(1, kBlockBytes / key_size)) {}
  // A new block is allocated whenever the count reaches a multiple of per_block_, including at the
  // first key. The returned bytes are zero-initialised, and the caller must fill all key_size_ of
  // them.
  uint8_t* Append() {
    if (count_ % per_block_ == 0)
      blocks_.push_back(std::make_unique<uint8_t[]>(per_block_ * key_size_));
    const size_t at = count_++ % per_block_;
    return blocks_.back().get() + at * key_size_;
  }
  // Keys are found by their append position: block i / per_block_, slot i % per_block_. With 3276
  // keys a block, key 5000 is slot 1724 of block 1. There is no bounds check, so i must be below
  // the number of keys appended.
  const uint8_t* At(size_t i) const {
    return blocks_[i / per_block_].get() + (i % per_block_) * key_size_;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  size_t key_size_;
  size_t per_block_;
  size_t count_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// The positive codes are engine errors handed to Report; the negative ones are interface results
// returned to the caller.
constexpr int16_t kErrKeyTooLong = 11;
constexpr int16_t kErrBadIndexSpec = 98;
constexpr int16_t kErrCannotOrder = 161;
constexpr int16_t kResultUnknownColumn = -10;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultColumnsFailed = -46;
constexpr int16_t kResultLocked = -47;
constexpr int16_t kResultUnspecified = -203;
// This is the largest sort key in bytes, counting the 4-byte row number in front of the segments.
// DefineResultColumns refuses an order whose key would be longer.
constexpr int kMaxSortKey = 516;

}  // namespace

namespace {

// The base cursor is constructed before the body can look at the plan, so this picks the main
// relation from the plan itself. It gives 0 for a missing plan or an empty table order.
int MainRelationOf(const TVdbQueryPlan* plan) {
  if (plan == nullptr) return 0;
  const std::vector<int> tables = plan->TableOrder();
  return tables.empty() ? 0 : tables.front();
}

}  // namespace

TVdbResultSet::TVdbResultSet(TVdbSession& session, std::unique_ptr<TVdbQueryPlan> plan)
    : TVdbCursor(session, MainRelationOf(plan.get())) {
  SetPlan(std::move(plan));
}

TVdbResultSet::~TVdbResultSet() = default;

// The existing rows, sources and table list are dropped before anything else. An empty TableOrder
// discards the plan, so a later Open or DefineResultColumns fails on plan_ being null.
void TVdbResultSet::SetPlan(std::unique_ptr<TVdbQueryPlan> plan) {
  plan_ = std::move(plan);
  sources_.clear();
  tables_.clear();
  openings_.clear();
  rows_.clear();
  current_ = -1;
  RelationSet = 0;
  if (plan_ == nullptr) return;
  tables_ = plan_->TableOrder();
  if (tables_.empty()) {
    plan_.reset();
    return;
  }
  // The opening of each table is recorded now. TablesOpen compares against it later, so a table
  // closed and opened again no longer counts as the same table.
  for (int n : tables_) {
    openings_.push_back(Session.OpeningOf(n));
    RelationSet |= RelationBit(n);
  }
  LinkedSet = RelationSet;
  RelationNumber = static_cast<uint8_t>(tables_.front());
  RelationHandle = static_cast<uint16_t>(Session.HandleOf(RelationNumber));
  opening_ = Session.OpeningOf(RelationNumber);
}

// The check fails when there are no tables, when a table was not open at SetPlan (opening 0), or
// when a table's current opening differs from the recorded one.
bool TVdbResultSet::TablesOpen() const {
  if (tables_.empty()) return false;
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (openings_[i] == 0 || Session.OpeningOf(tables_[i]) != openings_[i]) return false;
  }
  return true;
}

// n is the 1-based row and table the 0-based position in plan order. Out-of-range input gives 0,
// the same value an outer join leaves for an empty table. With a width of 2, row 3 table 1 reads
// rows_[5].
int32_t TVdbResultSet::RowRecord(int32_t n, int table) const {
  if (n < 1 || n > RowCount() || table < 0 || static_cast<size_t>(table) >= Width()) return 0;
  return rows_[static_cast<size_t>(n - 1) * Width() + static_cast<size_t>(table)];
}

// ---------------------------------------------------------------------------
// Columns and order
// ---------------------------------------------------------------------------

int16_t TVdbResultSet::DefineResultColumns(const std::string& order_by, const std::string& names,
                                           const std::string& expressions) {
  // The order text is split at commas and each item is trimmed, so "-Prio, Title" gives Prio
  // descending and Title ascending. An empty item, as in "a,,b", stays in the list and later fails
  // as an unknown column.
  std::vector<OrderItem> order;
  if (!TrimBlanks(order_by).empty()) {
    size_t start = 0;
    for (;;) {
      const size_t comma = order_by.find(',', start);
      OrderItem item;
      item.text = TrimBlanks(
          order_by.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      order.push_back(std::move(item));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  for (OrderItem& item : order) {
    if (!item.text.empty() && (item.text[0] == '-' || item.text[0] == '+')) {
      item.descending = item.text[0] == '-';
      item.text = TrimBlanks(item.text.substr(1));
      // A bare sign stays an item in error, named as written.
      if (item.text.empty()) item.text = item.descending ? "-" : "+";
    }
  }
  return DefineResultColumns(order, names, expressions);
}

int16_t TVdbResultSet::DefineResultColumns(const std::vector<OrderItem>& order,
                                           const std::string& names,
                                           const std::string& expressions) {
  // The old order and sources are cleared first, so a failure at any point leaves no stale sort
  // description behind.
  sources_.clear();
  RelationSet = 0;
  SortDescription.clear();
  levels_.clear();
  if (plan_ == nullptr || !TablesOpen()) return kResultColumnsFailed;
  RelationNumber = static_cast<uint8_t>(tables_.front());
  RelationHandle = static_cast<uint16_t>(Session.HandleOf(RelationNumber));
  // A nonzero result from defining the columns is returned unchanged, without the fail cleanup
  // below.
  const int16_t defined = DefineColumns(expressions, names, tables_);
  if (defined != 0) return defined;
  // The fail lambda reports the error, drops the order, and cuts Columns back to ColumnCount()
  // before zeroing HiddenColumns. That removes the hidden order columns this call added.
  auto fail = [&](int16_t code, const std::string& argument) {
    Report(code, argument);
    SortDescription.clear();
    levels_.clear();
    Columns.resize(static_cast<size_t>(ColumnCount()));
    HiddenColumns = 0;
    return kResultColumnsFailed;
  };
  // The count starts at 4 for the row number that BuildSortKey writes at the front of each key.
  int32_t key_size = 4;
  for (const OrderItem& item : order) {
    const std::string& name = item.text;
    int column =
        name.empty() || name == "-" || name == "+" ? kResultUnknownColumn : ColumnByName(name);
    if (column <= 0 && item.computed && !name.empty()) {
      // Not a column of the result: computed from the row's records and
      // kept out of sight.
      const uint64_t saved_tree = Session.TreeSet();
      uint64_t tree = saved_tree;
      for (int number : tables_) tree |= RelationBit(number);
      Session.SetTreeSet(tree);
      // The hidden column is placed after the row's existing columns.
      int32_t offset = RowSize();
      const int16_t r = DefineExpressionColumn(name, static_cast<int>(Columns.size()) + 1, offset);
      Session.SetTreeSet(saved_tree);
      // Failure here returns the expression's own code and skips Report, but does the same cleanup
      // as fail.
      if (r != 0) {
        SortDescription.clear();
        levels_.clear();
        Columns.resize(static_cast<size_t>(ColumnCount()));
        HiddenColumns = 0;
        return r;
      }
      ++HiddenColumns;
      TVdbColumn& hidden = Columns.back();
      // Hidden columns are named by count, so they come out as _Order1, _Order2, and so on.
      hidden.Descriptor.name = "_Order" + std::to_string(HiddenColumns);
      column = static_cast<int>(Columns.size());
      const uint8_t type = hidden.Descriptor.type;
      if (type == kFtMemo || type == kFtWideMemo || type == kFtBlob) {
        return fail(kErrCannotOrder, name + ": a memo or blob has no order");
      }
      // A name that is no column of the tables reads as nothing, not as
      // an order.
      if (item.column_only && hidden.Kind != kColumnTable) {
        return fail(kErrCannotOrder, name + ": no such column");
      }
    }
    // An unknown column, or one segment past kMaxSortSegments, fails with the item as written,
    // including a leading "-" for a descending item.
    if (column <= 0 || SortDescription.size() >= kMaxSortSegments) {
      return fail(kErrBadIndexSpec, (item.descending ? "-" : "") + name);
    }
    const TVdbColumn& c = Columns[static_cast<size_t>(column - 1)];
    TVdbSortSegment s;
    // The descending flag is ORed into the column number. Readers mask it off with 0x7FFF to get
    // the column back.
    s.Column = static_cast<int16_t>(column | (item.descending ? kSortDescending : 0));
    // Segments are capped at 255 bytes, so longer values order only by their first 255 bytes.
    s.Length = static_cast<uint16_t>(std::min(c.Size(), 255));
    s.Type = c.Descriptor.type;
    SortDescription.push_back(s);
    TVdbRelation* r = ColumnTable(c);
    // levels_ runs parallel to SortDescription and is handed to CompareKeySegment. A column
    // without a table gets level 3.
    levels_.push_back(r != nullptr ? r->DataFile->level() : 3);
    key_size += s.Length;
  }
  // This closing segment marks the end of the order. The key loops stop one short of it, and Open
  // treats a description of size 1 as unsorted.
  SortDescription.push_back(TVdbSortSegment{0, 0, 255});
  // The length is checked once all segments are in. For example, three 255-byte segments make 4 +
  // 765 = 769 bytes, which is over 516.
  if (key_size > kMaxSortKey) return fail(kErrKeyTooLong, "");
  FieldCount = static_cast<int16_t>(ColumnCount());
  return 0;
}

// The row number goes first, little-endian. Each segment is then zero-filled to its length.
// Strings and wide strings are converted through the segment helpers, reading the column's size
// less its nullable byte. Any other type is copied raw, up to the segment length.
void TVdbResultSet::BuildSortKey(int32_t n, const uint8_t* row, uint8_t* key) const {
  le::PutI32(key, n);
  size_t pos = 4;
  for (size_t i = 0; i + 1 < SortDescription.size(); ++i) {
    const TVdbSortSegment& s = SortDescription[i];
    uint8_t* out = key + pos;
    pos += s.Length;
    std::memset(out, 0, s.Length);
    const TVdbColumn& c =
        Columns[static_cast<size_t>((static_cast<uint16_t>(s.Column) & 0x7FFF) - 1)];
    const uint8_t* value = row + c.RowOffset;
    const int stored = c.Size() - (c.Descriptor.nullable() ? 1 : 0);
    switch (c.Descriptor.type) {
      case kFtString:
        PutStringSegment(out, s.Length, GetStringSegment(value, stored));
        break;
      case kFtWideString:
        PutWideSegment(out, s.Length, GetWideSegment(value, stored));
        break;
      default:
        std::memcpy(out, value, std::min<size_t>(s.Length, static_cast<size_t>(c.Size())));
        break;
    }
  }
}

// Comparison starts at offset 4, so the row number never affects order. A descending segment
// negates its result, the first segment that differs decides, and the result is 0 when all
// segments are equal.
int TVdbResultSet::CompareSortKeys(const uint8_t* a, const uint8_t* b) const {
  size_t pos = 4;
  const TVdbServices* services = &Services();
  for (size_t i = 0; i + 1 < SortDescription.size(); ++i) {
    const TVdbSortSegment& s = SortDescription[i];
    int r = CompareKeySegment(s.Type, s.Length, levels_[i], services, a + pos, b + pos);
    if ((s.Column & kSortDescending) != 0) r = -r;
    if (r != 0) return r;
    pos += s.Length;
  }
  return 0;
}

// Full keys are built for both row buffers with row number 0 and then compared. Each call
// allocates two keys.
int TVdbResultSet::CompareOrderColumns(const uint8_t* a, const uint8_t* b) {
  size_t key_size = 4;
  for (const TVdbSortSegment& s : SortDescription) key_size += s.Length;
  std::vector<uint8_t> ka(key_size);
  std::vector<uint8_t> kb(key_size);
  BuildSortKey(0, a, ka.data());
  BuildSortKey(0, b, kb.data());
  return CompareSortKeys(ka.data(), kb.data());
}

// ---------------------------------------------------------------------------
// Materialising
// ---------------------------------------------------------------------------

int16_t TVdbResultSet::Open() {
  // Open fails without touching any state if there is no plan or a table has closed. Otherwise
  // Record and OldRecord are resized to the row and zeroed, and the rows and lists are cleared
  // before the lock is tried.
  if (plan_ == nullptr || !TablesOpen()) return kResultBadRelation;
  FieldCount = static_cast<int16_t>(ColumnCount());
  RecordSize = static_cast<uint16_t>(RowSize());
  Record.assign(RecordSize, 0);
  OldRecord.assign(RecordSize, 0);
  RelationSet = 0;
  for (int n : tables_) RelationSet |= RelationBit(n);
  LinkedSet = RelationSet;
  rows_.clear();
  Marks.Clear();
  Selection.Clear();
  current_ = -1;
  if (Session.LockRelations(RelationSet) != 0) return kResultLocked;
  TVdbRelation* main = Session.Relation(RelationNumber);
  // Running the plan moves the main relation and the session's current relation. Their state is
  // saved here so it can be put back after the loop.
  const uint8_t saved_current = Session.CurrentRelation();
  const uint8_t saved_access = main->AccessMode;
  const uint8_t saved_index = main->CurrentIndex;
  Session.SetCurrentRelation(RelationNumber);

  // Only a description holding more than its closing segment makes sort keys.
  const bool sorted = SortDescription.size() > 1;
  size_t key_size = 4;
  for (const TVdbSortSegment& s : SortDescription) key_size += s.Length;
  TSortKeys keys(key_size);
  std::vector<TVdbRelation*> relations;
  for (int n : tables_) relations.push_back(Session.Relation(n));
  FindColumnSources();
  int32_t produced = 0;
  // For each combination, the plan leaves every table on its record, and rows_ takes one record
  // number per table in plan order. When sorting, only the sort columns are filled before the key
  // is built, because the key is all that needs the values now.
  int16_t step = plan_->First();
  while (step == 1) {
    ++produced;
    for (TVdbRelation* r : relations) rows_.push_back(r->DataFile->current_record());
    // Only the sort key needs the row's values now.
    if (sorted) {
      FillColumns(true);
      BuildSortKey(produced, keys.Append());
    }
    step = plan_->Next();
  }
  // Sorting happens only when the plan finished normally and produced more than one row. Row
  // indices are sorted, then whole rows are copied into place. With keys B, A, B the order becomes
  // [1, 0, 2].
  if (step == 0 && sorted && produced > 1) {
    // Equal keys keep the order the plan produced them in.
    std::vector<int32_t> order(static_cast<size_t>(produced));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return CompareSortKeys(keys.At(static_cast<size_t>(a)), keys.At(static_cast<size_t>(b))) < 0;
    });
    std::vector<int32_t> sorted_rows(rows_.size());
    const size_t width = Width();
    for (size_t i = 0; i < order.size(); ++i) {
      std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(order[i] * width), width,
                  sorted_rows.begin() + static_cast<std::ptrdiff_t>(i * width));
    }
    rows_ = std::move(sorted_rows);
  }
  // A negative step drops every row. The session state is still restored before the code is
  // returned.
  if (step < 0) rows_.clear();
  // Open leaves no current row (current_ is -1), so Record is emptied.
  std::fill(Record.begin(), Record.end(), 0);

  // The plan's joins were the plan's alone.
  Session.ClearJoins();
  main->AccessMode = saved_access;
  main->CurrentIndex = saved_index;
  // If the plan left the current relation as it was, only the link tree is recomputed; otherwise
  // the saved relation is set back.
  if (Session.CurrentRelation() == saved_current) {
    Session.ComputeLinkTree();
  } else {
    Session.SetCurrentRelation(saved_current);
  }
  Session.UnlockRelations(RelationSet);
  return step < 0 ? step : int16_t{0};
}

// Close frees the row memory but keeps the plan and the columns, so Open can run again.
void TVdbResultSet::Close() {
  sources_.clear();
  rows_.clear();
  rows_.shrink_to_fit();
  current_ = -1;
  Marks.Clear();
  Selection.Clear();
  Record.clear();
  OldRecord.clear();
}

// ---------------------------------------------------------------------------
// The row buffer
// ---------------------------------------------------------------------------

void TVdbResultSet::FindColumnSources() {
  // For each column, the source relation and field offset are cached for FillColumns. Columns
  // without a table get null and -1. Columns named by sort segments are flagged, and the range
  // check skips the closing segment's column 0.
  sources_.assign(Columns.size(), nullptr);
  offsets_.assign(Columns.size(), -1);
  sort_column_.assign(Columns.size(), false);
  for (size_t i = 0; i < Columns.size(); ++i) {
    TVdbRelation* r = ColumnTable(Columns[i]);
    if (r == nullptr) continue;
    sources_[i] = r;
    offsets_[i] = r->FieldOffset(Columns[i].ColumnField);
  }
  for (const TVdbSortSegment& s : SortDescription) {
    const int column = static_cast<uint16_t>(s.Column) & 0x7FFF;
    if (column >= 1 && static_cast<size_t>(column) <= Columns.size()) {
      sort_column_[static_cast<size_t>(column - 1)] = true;
    }
  }
}

// Record grows here if hidden columns have made the row longer since Open.
void TVdbResultSet::FillColumns(bool sort_columns_only) {
  if (Record.size() < static_cast<size_t>(RowSize())) Record.resize(RowSize(), 0);
  // A table closed since has no values to give (and its relation is gone).
  if (!TablesOpen()) {
    std::fill(Record.begin(), Record.end(), 0);
    sources_.clear();
    return;
  }
  // The sources are found again whenever the column count has changed.
  if (sources_.size() != Columns.size()) FindColumnSources();
  bool computed = false;
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TVdbColumn& c = Columns[i];
    // Aggregates are skipped here; ComputeAggregates fills them.
    if (c.Kind == kColumnAggregate || (sort_columns_only && !sort_column_[i])) continue;
    if (c.Kind == kColumnComputed) {
      computed = true;
      continue;
    }
    const int size = c.Size();
    if (size == 0) continue;
    uint8_t* out = Record.data() + c.RowOffset;
    TVdbRelation* r = sources_[i];
    const int offset = offsets_[i];
    if (r == nullptr || offset < 0) {
      std::memset(out, 0, static_cast<size_t>(size));
      continue;
    }
    // Table columns are copied from each relation's current record buffer, as the plan or
    // ReadCurrent left it.
    std::memcpy(out, r->DataFile->record() + offset, static_cast<size_t>(size));
    // A table without a record in this row has no value.
    if (c.Descriptor.nullable() && r->DataFile->current_record() == 0) out[size - 1] = 0;
  }
  if (!computed) return;
  // The columns' expressions were compiled for the main relation.
  const uint8_t saved_current = Session.CurrentRelation();
  if (saved_current != RelationNumber) Session.SetCurrentRelation(RelationNumber);
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].Kind != kColumnComputed || (sort_columns_only && !sort_column_[i])) continue;
    StoreComputedColumn(Columns[i], Record.data());
  }
  if (saved_current != RelationNumber) Session.SetCurrentRelation(saved_current);
}

// The row starts as a copy of OldRecord, and only the aggregate columns are then recomputed into
// it.
void TVdbResultSet::ComputeAggregates(uint8_t* row) {
  const size_t size = std::min(OldRecord.size(), static_cast<size_t>(RowSize()));
  std::memcpy(row, OldRecord.data(), size);
  for (const TVdbColumn& c : Columns) {
    if (c.Kind == kColumnAggregate) StoreComputedColumn(c, row);
  }
}

// At most RowSize bytes are copied, and the result is always 0.
int16_t TVdbResultSet::BuildRow(uint8_t* buffer) {
  std::memcpy(buffer, Record.data(), std::min(Record.size(), static_cast<size_t>(RowSize())));
  return 0;
}

// A table column gives its field type; any other kind of column gives kColumnTypeComputed.
int16_t TVdbResultSet::GetColumnType(int column) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) return kResultUnknownColumn;
  return c->Kind == kColumnTable ? static_cast<int16_t>(c->Descriptor.type) : kColumnTypeComputed;
}

// This is the main relation's record number in the current row. It is 0 when there is no current
// row, because current_ -1 becomes row 0.
int32_t TVdbResultSet::GetRecordNumber() {
  return RowRecord(current_ + 1, 0);
}

int16_t TVdbResultSet::GetValueText(const std::string& name, std::string& text) {
  text.clear();
  const int column = ColumnByName(name);
  if (column <= 0) return kResultUnspecified;
  // A memo's text is its content, as a table cursor gives it.
  const TVdbColumn& c = *Column(column);
  if (c.Kind == kColumnTable && c.Descriptor.type == kFtMemo) {
    // Memo reads that fail give -201.
    return ReadMemo(column, text) < 0 ? int16_t{-201} : int16_t{0};
  }
  if (c.Kind == kColumnTable && c.Descriptor.type == kFtWideMemo) {
    std::u16string wide;
    if (ReadWideMemo(column, wide) < 0) return -201;
    text = NarrowToAnsi(wide);
    return 0;
  }
  // Any other column is formatted from Record into a 1024-byte buffer, and the text ends at its
  // first zero byte.
  std::vector<char> buffer(1024, 0);
  bool is_null = false;
  const int16_t r = GetColumnValue(Record.data(), column, kValueText, buffer.data(),
                                   static_cast<int32_t>(buffer.size()), is_null);
  if (r != 0) return r;
  text = buffer.data();
  return 0;
}

// Before a memo or blob read, SwapIn(true) puts every table on the current row, because the read
// goes through the column's relation.
TVdbRelation* TVdbResultSet::ValueSource(int column, int& field, int16_t& error) {
  const TVdbColumn* c = Column(column);
  if (c == nullptr) {
    error = kResultUnknownColumn;
    return nullptr;
  }
  TVdbRelation* r = ColumnTable(*c);
  if (r == nullptr) {
    error = -1;  // a computed column has no memo or blob
    return nullptr;
  }
  SwapIn(true);
  field = c->ColumnField;
  return r;
}

int16_t TVdbResultSet::ReadMemo(int column, std::string& text) {
  text.clear();
  int field = 0;
  int16_t error = 0;
  TVdbRelation* r = ValueSource(column, field, error);
  return r == nullptr ? error : r->ReadMemo(field, text);
}

int16_t TVdbResultSet::ReadWideMemo(int column, std::u16string& text) {
  text.clear();
  int field = 0;
  int16_t error = 0;
  TVdbRelation* r = ValueSource(column, field, error);
  return r == nullptr ? error : r->ReadWideMemo(field, text);
}

int16_t TVdbResultSet::ReadBlob(int column, std::string& bytes) {
  bytes.clear();
  int field = 0;
  int16_t error = 0;
  TVdbRelation* r = ValueSource(column, field, error);
  return r == nullptr ? error : r->ReadBlob(field, bytes);
}

// With no current row, every table goes to record 0. Each table is switched to access by number
// with its ranges cleared. With the flag set, the row is read again and Record's column values are
// then copied over the tables' record buffers.
void TVdbResultSet::SwapIn(bool flag) {
  if (!TablesOpen()) return;
  const int32_t row = current_ >= 0 && current_ < RowCount() ? current_ + 1 : 0;
  for (size_t i = 0; i < tables_.size(); ++i) {
    TVdbRelation* r = Session.Relation(tables_[i]);
    r->DataFile->set_current_record(RowRecord(row, static_cast<int>(i)));
    r->AccessMode = kAccessByNumber;
    r->ClearRanges();
  }
  if (!flag) return;
  ReadCurrent();
  for (const TVdbColumn& c : Columns) {
    TVdbRelation* r = ColumnTable(c);
    const int offset = r != nullptr ? r->FieldOffset(c.ColumnField) : -1;
    if (offset < 0 || c.Size() == 0) continue;
    std::memcpy(r->DataFile->record() + offset, Record.data() + c.RowOffset,
                static_cast<size_t>(c.Size()));
  }
}

// With no current row, Record is zeroed and the result is 0. Otherwise each table is read by
// number in plan order. The first negative read is returned, leaving the earlier tables already
// moved.
int16_t TVdbResultSet::ReadCurrent() {
  if (!TablesOpen()) return kResultBadRelation;
  if (current_ < 0 || current_ >= RowCount()) {
    std::fill(Record.begin(), Record.end(), 0);
    return 0;
  }
  for (size_t i = 0; i < tables_.size(); ++i) {
    TVdbRelation* r = Session.Relation(tables_[i]);
    const int32_t n = RowRecord(current_ + 1, static_cast<int>(i));
    const int16_t read = r->ReadRecord(n, r->DataFile->record(), nullptr, 0, kAccessByNumber);
    if (read < 0) return read;
    r->DataFile->set_current_record(n);
  }
  FillRow();
  return 0;
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

void TVdbResultSet::ApplyRowMap(const std::vector<int32_t>& map) {
  // map[old row number] = new row number, 0 for a row that went.
  for (TVdbIntegerList* list : {&Marks, &Selection}) {
    // Entries outside the map, or mapped to 0, are dropped, and the survivors keep their order.
    // With map {0, 1, 0, 2}, the list {3, 2, 1} becomes {2, 1}.
    if (list->Empty()) continue;
    TVdbIntegerList kept;
    for (int32_t v : *list) {
      const int32_t now = v >= 1 && static_cast<size_t>(v) < map.size() ? map[v] : 0;
      if (now != 0) kept.Append(now);
    }
    *list = std::move(kept);
  }
}

// A table counts as affected when it has the same owner as the changed relation, so another
// opening of the same table counts too. A row goes if any affected column holds the deleted
// number. Surviving rows have moved_from renumbered to deleted and are packed forward in place.
void TVdbResultSet::RecordMoved(int16_t relation, int32_t deleted, int32_t moved_from) {
  TVdbRelation* changed = TRelationList::Instance().GetRelation(relation);
  if (changed == nullptr || !TablesOpen()) return;
  std::vector<size_t> affected;
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (&Session.Relation(tables_[i])->Owner() == &changed->Owner()) affected.push_back(i);
  }
  if (affected.empty()) return;
  const size_t width = Width();
  const int32_t count = RowCount();
  std::vector<int32_t> map(static_cast<size_t>(count) + 1, 0);
  size_t out = 0;
  int32_t kept = 0;
  int32_t current = -1;
  // Take rows {2}, {5}, {3} with 2 deleted and 5 moved into 2. The first row goes, the second
  // becomes {2} as row 1, and the third becomes row 2. The map is {0, 0, 1, 2}.
  for (int32_t row = 0; row < count; ++row) {
    int32_t* values = rows_.data() + static_cast<size_t>(row) * width;
    bool gone = false;
    for (size_t i : affected) gone = gone || values[i] == deleted;
    // This records how many rows were kept before the current row. If the current row goes,
    // current then indexes the next surviving row.
    if (row == current_) current = kept;
    if (gone) continue;
    for (size_t i : affected) {
      if (values[i] == moved_from) values[i] = deleted;
    }
    if (out != static_cast<size_t>(row) * width) {
      std::copy_n(values, width, rows_.data() + out);
    }
    out += width;
    map[static_cast<size_t>(row) + 1] = ++kept;
  }
  if (kept != count) {
    rows_.resize(out);
    ApplyRowMap(map);
    // The row after a row that went takes its place.
    if (current_ >= count) {
      current_ = kept;
    } else if (current_ >= 0) {
      // The value is clamped in case the current row was the last and it went: current would then
      // equal kept, one past the end.
      current_ = std::min(current, kept - 1);
    }
  }
  // The callback fires whenever any table is affected, even if no row went or changed.
  if (OnRecordMoved) OnRecordMoved(Session.Number(), Handle, deleted, moved_from);
}

// Only rows whose affected columns are all 0 survive, which are the outer-join rows without a
// record there. The current row is lost either way, and no move callback is made.
void TVdbResultSet::TableEmptied(int16_t relation) {
  TVdbRelation* emptied = TRelationList::Instance().GetRelation(relation);
  if (emptied == nullptr || !TablesOpen()) return;
  std::vector<size_t> affected;
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (&Session.Relation(tables_[i])->Owner() == &emptied->Owner()) affected.push_back(i);
  }
  if (affected.empty()) return;
  // No row can stand on a record of an empty table any more.
  const size_t width = Width();
  const int32_t count = RowCount();
  std::vector<int32_t> map(static_cast<size_t>(count) + 1, 0);
  size_t out = 0;
  int32_t kept = 0;
  for (int32_t row = 0; row < count; ++row) {
    const int32_t* values = rows_.data() + static_cast<size_t>(row) * width;
    bool gone = false;
    for (size_t i : affected) gone = gone || values[i] != 0;
    if (gone) continue;
    std::copy_n(values, width, rows_.data() + out);
    out += width;
    map[static_cast<size_t>(row) + 1] = ++kept;
  }
  rows_.resize(out);
  ApplyRowMap(map);
  current_ = -1;
  std::fill(Record.begin(), Record.end(), 0);
}

}  // namespace vdb
