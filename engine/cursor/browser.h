// TVdbBrowser: a cursor on the records of one table.
//
// A browser never copies the table: its orders and selections are lists of
// record numbers, and its position, key, record buffer and range are lent
// to the shared relation (SwapIn) for each operation and taken back
// (SwapOut) afterwards. It navigates in record-number order, in index order
// or through its marks list (marks order), restricts itself to the records
// that satisfy a condition, and follows another cursor as a detail cursor
// or a link cursor.
//
// Lists: Marks is navigated in marks order; Selection holds what the last
// filter or selection found; SavedMarks keeps the marks while the cursor is
// filtered (the filter's records are then the marks).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"

namespace vdb {

struct TPendingBlob {
  int32_t Column = 0;
  std::string Value;
};
using TPendingBlobDynArray = std::vector<TPendingBlob>;

// A memo or blob value of a record that this browser made and no stored
// record refers to yet (the copies of a copied record): field and reference.
struct TOwnedValue {
  int Field = 0;
  int32_t Reference = 0;
};

// An insert that waits for the table write lock: the record, its pending
// memo and blob values and the values it owns.
struct TBufferRec {
  std::vector<uint8_t> Record;
  TPendingBlobDynArray Blobs;
  std::vector<TOwnedValue> Copies;
};

class TVdbBrowser : public TVdbCursor {
 public:
  TVdbBrowser(TVdbSession& session, int relation_number);
  ~TVdbBrowser() override;

  // Virtual operations (see TVdbCursor).
  int32_t GetRecordCount() override;
  int32_t GetPosition() override { return Position; }
  int32_t SelectByCondition(const std::string& code, int16_t options,
                            const TVdbProgress& progress) override;
  int16_t GoFirstOrLast(bool first) override;
  int16_t StepNextOrPrior(bool forward) override;
  void SetPosition(int32_t n) override { Position = n; }
  int16_t Open() override;
  void Close() override;
  int16_t Reselect() override;
  int16_t CanModify() override;
  int16_t GetColumnType(int column) override;
  int32_t GetRecordNumber() override { return Position; }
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
  void SwapIn(bool flag) override;
  void SwapOut() override;
  void RecordMoved(int16_t relation, int32_t deleted, int32_t moved_from) override;
  void Resync() override;
  void TableEmptied(int16_t relation) override;

  // Orders and selections.
  int16_t DefineTableColumns(const std::string& expressions, const std::string& names);
  // An index by its name, compared exactly ("" drops the index): 0 or -16.
  int16_t SetIndex(const std::string& name);
  // OrderText from comma-separated column names.
  void SetOrderFields(const std::string& columns);
  // 0, 1 when switched on with nothing selected, -15 when switched off
  // while not filtered.
  int16_t SetFiltered(bool on);
  int16_t SetMarksCondition(const std::u16string& text, int16_t options);
  // The full-text keyword search is not part of this engine: records
  // engine error 128 with the text and answers -7.
  int32_t SetKeywordFilter(const std::string& keyword_table, const std::string& keywords,
                           bool restrict, int16_t options);
  // Collects the detail records of the master cursor's current record
  // (also what Reselect of a detail cursor runs, with empty texts).
  int16_t OpenDetail(TVdbBrowser& master, const std::string& join_text,
                     const std::string& order_text);

  // Record buffer.
  // Copies every table column of the row buffer into Record and computes
  // the calculated fields.
  int16_t PutRecord(const uint8_t* row);
  // Blank record with calculated fields computed, as a row.
  int16_t InitRecord(uint8_t* row);
  // 0; -10 unknown column; -203 when the value does not convert.
  int16_t SetColumnValue(uint8_t* row, int column, int kind, const void* source, bool is_null);
  // 0; -57 when neither an edit nor an insert is pending.
  int16_t AddPendingBlob(int column, const std::string& value) override;
  // Position, key, record, order on the session stack and back.
  void PushState();
  void PopState();
  // PushState, the session's current relation and shared locks on the
  // relations the cursor reads, until PopPosition.
  int16_t PushPosition();
  int16_t PopPosition();

  // -----------------------------------------------------------------------
  // The record lifecycle (slots 30..39)
  // -----------------------------------------------------------------------
  // Begin an insert: a blank record, a copy of the current record (-11
  // without a position), a record linked to the master cursor's current
  // record, or a record filled from a key text of the indication index. 0.
  virtual int16_t BeginAppend();                                  // 30
  virtual int16_t BeginCopy();                                    // 31
  virtual int16_t BeginDetailAppend(TVdbBrowser& master);         // 32
  virtual int16_t BeginKeyedInsert(const std::string& key_text);  // 33
  // 0 (also when the insert is queued because another user holds the
  // table); -57 without a pending insert, -26 unique violation, -25 other
  // write failure (the insert stays pending).
  virtual int16_t PostAppend();    // 34
  virtual int16_t CancelAppend();  // 35
  // 0; -31 when the record is locked by another user or being edited
  // through another cursor of the process.
  virtual int16_t Edit();  // 36
  // 0; -31 table locked (the edit stays pending and the browser waits for
  // the lock), -25 write failure (the edit stays pending), -38 without a
  // position or on a table that may not be written (the edit is dropped),
  // -57 without a pending edit.
  virtual int16_t PostEdit();    // 37
  virtual int16_t CancelEdit();  // 38
  // 0, or 1 when no record follows; -31 table locked or record edited
  // through another cursor, -20 write failure, -5 no position or another
  // failure.
  virtual int16_t DeleteCurrent();  // 39

  // Writes the queued inserts (the write lock permitting): 0, or the
  // negated engine code of the insert that failed (dropped; the later ones
  // stay queued) or -103 when the lock could not be had.
  int16_t FlushDeferredInserts();
  // The filter and marks lists follow a posted record (after an edit, or
  // after an insert).
  void ApplyConditionsToRecord(bool after_insert);
  // Deletes every selected record; 0, -19 on an index-only table, -31 when
  // the table cannot be locked, -114 when stopped (rolled back inside a
  // transaction), or the negated engine code of the delete that failed.
  int16_t DeleteSelected(const TVdbProgress& progress);

  int32_t Position = 0;
  std::string OrderText;
  std::string MarksCondition;  // compiled
  int16_t MarksOptions = 0;
  TPendingBlobDynArray PendingBlobs;
  std::deque<TBufferRec> DeferredInserts;

 private:
  int32_t ApplyFilter() override;
  // The selection of SelectByCondition into any list, over the records of
  // `examine` (nullptr: the whole table, through an index when one helps).
  int32_t SelectInto(const std::string& code, int16_t options, const TVdbProgress& progress,
                     TVdbIntegerList& target, const TVdbIntegerList* examine);
  // GoFirstOrLast and ReadCurrent under the shared lock: 1, -11, -47, -201.
  int16_t MoveToEnd(bool first);
  // After an order change: re-read the position (in index order its key
  // follows the record), or go to the first record when there is none.
  void SettlePosition();
  int16_t SortList(TVdbIntegerList& list, const std::string& description);
  // The first mark after (before) Position, or the first (last) mark when
  // Position is not marked; 0 when none.
  int32_t MarkStep(bool forward) const;
  bool OnRelation(int16_t relation) const;
  // Index order from a key that no longer names a record: the first key at
  // or above it (else the last key).
  int32_t SearchKey();

  // Editing helpers (browser_edit.cpp).
  // Another browser of the process edits this record: records 105.
  bool EditedElsewhere() const;
  void WithdrawWaiting();
  void DropWriteTransfer();
  // The insert's memo and blob copies that the record still refers to go.
  void FreeCopies(const std::vector<uint8_t>& record, std::vector<TOwnedValue>& copies);

  // Memo and blob copies of the pending insert (BeginCopy).
  std::vector<TOwnedValue> copies_;
};

}  // namespace vdb
