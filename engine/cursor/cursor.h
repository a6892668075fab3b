// TVdbCursor: the view through which a caller reads and changes rows.
//
// Two kinds derive from it: the browser (browser.h), the records of one
// table, and the result set, the rows of a query. Both keep a column list
// and a row buffer; positions, orders and selections are theirs, the shared
// relation objects only lend them their machinery while an operation runs.
//
// Results are the engine interface's codes: 0 or a value on success, a
// negative code on failure, with the engine error recorded in the session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/column.h"
#include "engine/util/integer_list.h"

namespace vdb {

class TVdbSession;
class TVdbRelation;
class TVdbServices;

inline constexpr int kCursorKeySize = 516;

// Options of a selection by condition: the low four bits say what a match
// does to the target list.
enum : int16_t {
  kSelectAdd = 1,       // add unless present
  kSelectToggle = 2,    // remove when present, else append
  kSelectRemove = 3,    // remove when present
  kSelectStop = 4,      // stop there, Position := that record
  kSelectStopRead = 5,  // as 4 and read the record
  kSelectActionMask = 0x0F,
  kSelectNoCase = 16,
  kSelectPrefix = 32,
};

// Progress of a long operation: (done, total); answering 1 stops it.
using TVdbProgress = std::function<int(int32_t done, int32_t total)>;
// (session number, cursor handle, new record number, old record number).
using TVdbMoveCallback =
    std::function<void(int16_t session, int16_t cursor, int32_t new_number, int32_t old_number)>;

class TVdbCursor {
 public:
  TVdbCursor(TVdbSession& session, int relation_number);
  virtual ~TVdbCursor();
  TVdbCursor(const TVdbCursor&) = delete;
  TVdbCursor& operator=(const TVdbCursor&) = delete;

  // -----------------------------------------------------------------------
  // Virtual operations, in slot order.
  // -----------------------------------------------------------------------
  virtual int32_t GetRecordCount() = 0;                                        // 0
  virtual int32_t GetPosition() = 0;                                           // 1
  virtual int32_t SelectByCondition(const std::string& code, int16_t options,  // 2
                                    const TVdbProgress& progress) = 0;
  virtual int16_t GoFirstOrLast(bool first) = 0;                 // 3
  virtual int16_t StepNextOrPrior(bool forward) = 0;             // 4
  virtual void SetPosition(int32_t n) = 0;                       // 5
  virtual int16_t Open() = 0;                                    // 6
  virtual void Close() = 0;                                      // 7
  virtual int16_t Reselect() = 0;                                // 8
  virtual int16_t CanModify() = 0;                               // 9
  virtual int16_t GetColumnType(int column) = 0;                 // 10
  virtual int32_t GetRecordNumber() = 0;                         // 11
  virtual int16_t First() = 0;                                   // 12
  virtual int16_t Last() = 0;                                    // 13
  virtual int16_t Skip(int32_t count) = 0;                       // 14
  virtual int32_t GotoPosition(int32_t n) = 0;                   // 15
  virtual int16_t SkipSelected(bool forward, bool restart) = 0;  // 16
  virtual int16_t BuildRow(uint8_t* buffer) = 0;                 // 17
  // The value of a column from a row buffer in a value kind of the record
  // operations (kValueNative .. kValueInt64); size bounds text targets.
  // An Enum column read as text gives the name of its ordinal.
  virtual int16_t GetColumnValue(const uint8_t* row, int column, int kind, void* target,  // 18
                                 int32_t size, bool& is_null);
  virtual int16_t GetValueText(const std::string& name, std::string& text) = 0;         // 19
  virtual int16_t ReadCurrent() = 0;                                                    // 20
  virtual int16_t ReadMemo(int column, std::string& text) = 0;                          // 21
  virtual int16_t ReadWideMemo(int column, std::u16string& text) = 0;                   // 22
  virtual int16_t ReadBlob(int column, std::string& bytes) = 0;                         // 23
  virtual int16_t SetOrder(const std::string& name, bool take_selection) = 0;           // 24
  virtual void SwapIn(bool flag) = 0;                                                   // 25
  virtual void SwapOut() = 0;                                                           // 26
  virtual void RecordMoved(int16_t relation, int32_t deleted, int32_t moved_from) = 0;  // 27
  virtual void Resync() = 0;                                                            // 28
  virtual void TableEmptied(int16_t relation) = 0;                                      // 29

  // -----------------------------------------------------------------------
  // Columns
  // -----------------------------------------------------------------------
  // expressions: one per line, in UTF-8 so that a text constant may hold
  // any character (empty: every column of the listed relations); names:
  // display names by position (8-bit text), separated by line feeds or
  // commas. 0, or -46 with the engine error recorded.
  int16_t DefineColumns(const std::string& expressions, const std::string& names,
                        const std::vector<int>& relations);
  // "$Name", "3" or "Table.Name": the column number 1..n, or -10.
  int ColumnByName(const std::string& name) const;
  // The columns the cursor shows; hidden ones (a result's sort values
  // that are not in its select list) follow them in Columns.
  int ColumnCount() const { return static_cast<int>(Columns.size()) - HiddenColumns; }
  const TVdbColumn* Column(int column) const;
  // Table and field name of a table column (both empty for the others);
  // -10 for an unknown column.
  int16_t GetColumnSource(int column, std::string& table, std::string& field) const;
  int16_t GetColumnInfo(int column, TVdbFieldInfo& info) const;
  // Size of the caller's row buffer: offset + size of the last column.
  int32_t RowSize() const;
  // Ordinal of a name in an Enum column's value list; -10 for an unknown
  // or computed column.
  int32_t EnumValueOf(int column, const std::string& value) const;

  // -----------------------------------------------------------------------
  // Conditions and selections
  // -----------------------------------------------------------------------
  // 0 and the code, or a negative code (-44 when the compiled code does not
  // check); the cursor's column names may be used.
  int16_t CompileCondition(const std::u16string& text, std::string& code);
  // The number of records found, -44 when the condition does not compile.
  int32_t Select(const std::u16string& text, int16_t options, const TVdbProgress& progress);
  int16_t SetFilterCondition(const std::u16string& text, int16_t options);
  // Takes in other processes' changes to the relations the cursor reads.
  void RefreshRelations();

  // -----------------------------------------------------------------------
  // Memo and blob transfers (one at a time per cursor)
  // -----------------------------------------------------------------------
  // Reading: the whole value of a column of the current row is taken at the
  // begin and handed out in chunks. The length of the value; -55 while a
  // transfer is active, -10 for an unknown column, -1 for a computed one, or
  // the read's error.
  int32_t BeginReadMemo(const std::string& column);
  int32_t BeginReadBlob(const std::string& column);
  // Bytes copied (0 at the end); -56 without a transfer, -55 during a write.
  int32_t ReadChunk(void* buffer, int32_t count);
  int16_t EndRead();
  // Writing: the chunks are collected and the value becomes a pending value
  // of the record at the end, written when the record is posted. -57 when
  // neither an edit nor an insert is pending, -55, -10.
  int16_t BeginWrite(const std::string& column);
  int16_t WriteChunk(const void* buffer, int32_t count);
  int16_t EndWrite();
  // 0; -57 when neither an edit nor an insert is pending (a result set never
  // has one).
  virtual int16_t AddPendingBlob(int column, const std::string& value);

  // -----------------------------------------------------------------------
  // Copying rows
  // -----------------------------------------------------------------------
  // Appends a record to the session's current relation for every row of
  // this cursor; column_map[f - 1] is the column whose value target field f
  // takes (0: none). With `transaction` the copy is undone when it fails or
  // is stopped (by the progress callback answering 1 or by the session's
  // stop request). The number of rows copied, or a negative code.
  int32_t CopyRowsInto(const std::vector<int16_t>& column_map, const TVdbProgress& progress,
                       bool transaction);
  // The text of a WideString or WideMemo column of a built row in
  // Windows-1252: false, with error 45 naming the character reported, when
  // one has no place there.
  bool WideColumnAsAnsi(const uint8_t* row, int column, std::string& out, bool& is_null);

  // Takes the first empty slot of the cursor table (0 when none).
  int16_t RegisterHandle();
  void UnregisterHandle();

  TVdbServices& Services() const;
  // The cursor's relation, nullptr when it is no longer open.
  TVdbRelation* Relation() const;
  bool IsBrowser() const { return is_browser_; }

  // -----------------------------------------------------------------------
  // State
  // -----------------------------------------------------------------------
  TVdbSession& Session;
  uint8_t RelationNumber = 0;
  uint16_t RelationHandle = 0;
  int16_t TransferColumn = 0;
  uint8_t TransferWriting = 0;
  std::string TransferBuffer;
  uint32_t TransferPosition = 0;
  TVdbMoveCallback OnRecordMoved;
  uint16_t RecordSize = 0;
  int16_t FieldCount = 0;
  std::vector<uint8_t> Record;
  std::vector<uint8_t> OldRecord;
  int32_t SavedPosition = 0;
  uint8_t AccessMode = 0;
  uint8_t IndexSlot = 0;
  uint64_t RelationSet = 0;
  uint64_t LinkedSet = 0;
  std::array<uint8_t, kCursorKeySize> KeyBuffer{};
  std::optional<std::vector<uint8_t>> RangeLow;
  std::optional<std::vector<uint8_t>> RangeHigh;
  TVdbIntegerList Marks;
  TVdbIntegerList Selection;
  bool NeedsRefresh = false;
  bool PositionInvalid = false;
  bool PretestPasses = false;
  bool IsLinkCursor = false;
  uint16_t EditLevel = 0;
  uint16_t InsertLevel = 0;
  uint8_t LinkMaster = 0;
  uint8_t DetailMaster = 0;
  std::string JoinText;
  std::string FilterText;  // compiled
  int16_t FilterOptions = 0;
  TVdbIntegerList SavedMarks;
  uint8_t SavedAccessMode = 0;
  bool Filtered = false;
  uint64_t PushedLockSet = 0;
  bool WaitingRegistered = false;
  bool RecordLocked = false;
  int16_t Handle = 0;
  std::vector<TVdbColumn> Columns;
  int HiddenColumns = 0;

 protected:
  // A browser says so at construction.
  bool is_browser_ = false;
  // The opening of the relation the cursor was made for.
  uint64_t opening_ = 0;
  // Runs the stored filter into the list it fills (Selection).
  virtual int32_t ApplyFilter();
  // Records an engine error with its argument in the session.
  void Report(int16_t code, const std::string& argument) const;
  // The value of a computed or aggregate column of the current record, into
  // its place in the row buffer.
  void StoreComputedColumn(const TVdbColumn& c, uint8_t* row);
  // The relation of a table column, nullptr for other columns and for a
  // table no longer open.
  TVdbRelation* ColumnTable(const TVdbColumn& c) const;
  // One column of an expression (text of the expression language) at the
  // row offset given, which it moves past the column.
  int16_t DefineExpressionColumn(const std::string& text, int position, int32_t& offset);

 private:
  // Whether compiled code reads a WideString or WideMemo column.
  bool ReadsWideColumn(const std::string& code);
  int32_t BeginRead(const std::string& column, bool blob);
};

}  // namespace vdb
