// TVdbResultSet: a cursor on the rows of a query over one or more tables.
//
// Opening runs the plan to its end and keeps, for every row, only the
// record numbers of the plan's tables, sorted by the ORDER BY; a row's
// column values are computed when the row is visited, by reading those
// records again. A result set is navigated, selected from and ordered
// through marks like a browser, but cannot be changed. The rows stay as
// opened, except that a deleted record takes every row holding it along and
// a record moved by a delete is followed.
//
// Row numbers are 1..row count (Marks and Selection hold row numbers); 0 is
// no current row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/query_plan.h"

namespace vdb {

// One segment of the ORDER BY: the column (bit 15 set for descending), the
// bytes of its key and the column's type. The list ends with column 0,
// length 0, type 255.
struct TVdbSortSegment {
  int16_t Column = 0;
  uint16_t Length = 0;
  uint8_t Type = 0;
};

inline constexpr int kMaxSortSegments = 255;
inline constexpr uint16_t kSortDescending = 0x8000;

class TVdbResultSet : public TVdbCursor {
 public:
  // The result set owns the plan; its first table is the main relation.
  TVdbResultSet(TVdbSession& session, std::unique_ptr<TVdbQueryPlan> plan);
  ~TVdbResultSet() override;

  // Replaces the plan (owned from now on).
  void SetPlan(std::unique_ptr<TVdbQueryPlan> plan);
  const TVdbQueryPlan* Plan() const { return plan_.get(); }

  // order_by: column names (or numbers) separated by ",", each optionally
  // led by "-" (descending) or "+"; names: display names; expressions: one
  // per line (empty: every column of the plan's tables). 0, or -46 with the
  // engine error recorded (98 for an ORDER BY item, 11 for a key above 512
  // bytes, or the column definition's).
  int16_t DefineResultColumns(const std::string& order_by, const std::string& names,
                              const std::string& expressions);
  // One ORDER BY item: a column's name or number, or, where `computed`
  // allows it, an expression over the plan's tables that the result keeps
  // as a hidden column (after those ColumnCount counts).
  struct OrderItem {
    std::string text;
    bool descending = false;
    bool computed = false;
    bool column_only = false;  // computed: only a column of the plan's tables
  };
  int16_t DefineResultColumns(const std::vector<OrderItem>& order, const std::string& names,
                              const std::string& expressions);
  // The row buffer from the plan tables' current records (aggregate columns
  // are left as they are).
  void FillRow() { FillColumns(false); }
  // OldRecord into `row`, then every aggregate column's value.
  void ComputeAggregates(uint8_t* row);
  // Two row buffers compared on the ORDER BY columns as the rows are
  // sorted (descending columns turned): below, equal to or above 0.
  int CompareOrderColumns(const uint8_t* a, const uint8_t* b);

  // Virtual operations (see TVdbCursor).
  // The rows navigation reaches: the marks in marks order (a filter's rows).
  int32_t GetRecordCount() override;
  int32_t GetPosition() override {
    return current_ >= 0 && current_ < RowCount() ? current_ + 1 : 0;
  }
  int32_t SelectByCondition(const std::string& code, int16_t options,
                            const TVdbProgress& progress) override;
  int16_t GoFirstOrLast(bool first) override;
  int16_t StepNextOrPrior(bool forward) override;
  void SetPosition(int32_t n) override;
  int16_t Open() override;
  void Close() override;
  int16_t Reselect() override { return 0; }
  int16_t CanModify() override { return 0; }
  int16_t GetColumnType(int column) override;
  int32_t GetRecordNumber() override;
  int16_t First() override;
  int16_t Last() override;
  int16_t Skip(int32_t count) override;
  int32_t GotoPosition(int32_t n) override;
  int16_t SkipSelected(bool forward, bool restart) override;
  int16_t BuildRow(uint8_t* buffer) override;
  int16_t GetValueText(const std::string& name, std::string& text) override;
  int16_t ReadCurrent() override;
  int16_t ReadMemo(int column, std::string& text) override;
  int16_t ReadWideMemo(int column, std::u16string& text) override;
  int16_t ReadBlob(int column, std::string& bytes) override;
  int16_t SetOrder(const std::string& name, bool take_selection) override;
  // On: navigation runs through the selection (the filter's rows) only: 0,
  // or 1 when it is empty. Off: the order before returns: 0; -15 when not
  // filtered.
  int16_t SetFiltered(bool on);
  void SwapIn(bool flag) override;
  void SwapOut() override { FillRow(); }
  void RecordMoved(int16_t relation, int32_t deleted, int32_t moved_from) override;
  void Resync() override {}
  void TableEmptied(int16_t relation) override;

  int32_t RowCount() const { return static_cast<int32_t>(rows_.size() / Width()); }
  // The record number of plan table `table` (0-based, plan order) in row n
  // (1-based); 0 outside.
  int32_t RowRecord(int32_t n, int table) const;
  // The ORDER BY, ending with its terminator.
  std::vector<TVdbSortSegment> SortDescription;

 private:
  // The table and field a memo or blob column of the current row is read
  // from (its table put on the row's record), or nullptr with the code.
  TVdbRelation* ValueSource(int column, int& field, int16_t& error);
  // A filtered result set selects the filter's rows anew among the rows its
  // order before the filter walked.
  int32_t ApplyFilter() override;
  size_t Width() const { return tables_.empty() ? 1 : tables_.size(); }
  // Whether every plan table is still the opening the plan was made for.
  bool TablesOpen() const;
  // Row number n is marked (marks order) or any row (row order).
  std::vector<bool> MarkedRows() const;
  // Reads the records of the current row: 1, or -201.
  int16_t Visit();
  // Builds the sort key of the row in the row buffer: production number n,
  // then the ORDER BY segments.
  void BuildSortKey(int32_t n, uint8_t* key) const { BuildSortKey(n, Record.data(), key); }
  void BuildSortKey(int32_t n, const uint8_t* row, uint8_t* key) const;
  int CompareSortKeys(const uint8_t* a, const uint8_t* b) const;
  void ApplyRowMap(const std::vector<int32_t>& map);
  // The row buffer's columns from the plan tables' current records: all of
  // them, or only those the ORDER BY sorts on.
  void FillColumns(bool sort_columns_only);
  // Where each table column's value lies: its relation and the field's
  // offset in the record (nullptr and -1 for the other columns).
  void FindColumnSources();

  std::unique_ptr<TVdbQueryPlan> plan_;
  std::vector<int> tables_;         // relation numbers in plan order
  std::vector<uint64_t> openings_;  // the opening of each when the plan came
  std::vector<int> levels_;         // table level of each ORDER BY segment
  std::vector<int32_t> rows_;       // row r's record numbers at r * Width()
  int32_t current_ = -1;            // index of the current row, -1 none
  // Per column (valid while sources_ has as many entries as there are
  // columns and the plan's tables are the openings they were found in).
  std::vector<TVdbRelation*> sources_;
  std::vector<int> offsets_;
  std::vector<bool> sort_column_;
};

}  // namespace vdb
