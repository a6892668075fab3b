// TVdbDataSet: the dataset over an engine cursor, the base of the table and
// the query components.
//
// A descendant opens the cursor (OpenCursor) and hands it over; from there
// this class reads the field definitions, makes the fields and moves
// through the records, reads and writes values, edits through the cursor's
// record lifecycle, filters (the filter text is rewritten by the engine
// into its condition language and installed on the cursor), locates and
// streams memo and blob values.
//
// The record buffer is the engine's row of the current record (or of the
// record being edited or inserted), a slot per memo and blob field with its
// bytes once fetched and whether they were changed, and the record's
// information: its number (the bookmark) and whether another cursor has
// deleted it since it was read.
//
// Texts cross as UTF-8 and are stored in the engine's code page; a
// character that cannot be stored fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "data/field_defs.h"

namespace vdb::data {

class TVdbDatabase;
class TVdbDataSet;
class TVdbBlobStream;

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// Percent done 0 .. 100; setting stop ends the operation.
using TVdbProgressEvent = std::function<void(TVdbDataSet& sender, int percent, bool& stop)>;
using TVdbResolveLinkEvent =
    std::function<void(TVdbDataSet& sender, int field_no, const std::string& link_info,
                       int32_t& record_id, bool& cancel)>;

class TVdbDataSet : public TDataSet {
  friend class TVdbDatabase;

 public:
  explicit TVdbDataSet(TComponent* owner = nullptr, std::string name = "");
  ~TVdbDataSet() override;

  // The database component's name; changed only while closed.
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& name);
  // The database the open dataset works through (nullptr while closed).
  TVdbDatabase* Database() const { return database_; }
  bool AutoCalcFields = true;
  std::string Constraints;
  // "4.2.0/" and the engine's version ("4.2.0/6.1.4").
  static std::string Version();
  TVdbFieldDefs& FieldDefsVdb() { return field_defs_; }
  const TVdbFieldDefs& FieldDefsVdb() const { return field_defs_; }
  // The component type of a field of the open dataset.
  TVdbDataType FieldDataType(const TField& field) const;
  TVdbResolveLinkEvent OnResolveLink;
  TVdbProgressEvent OnProgress;

  int16_t CursorHandle() const { return cursor_; }
  int16_t SessionHandle() const;

  // TDataSet.
  bool CanModify() const override;
  int32_t RecordCount() override;
  int32_t RecNo() override;
  bool Locate(std::string_view keys, const std::vector<TVariant>& values,
              TLocateOptions options) override;
  std::vector<TVariant> Lookup(std::string_view keys, const std::vector<TVariant>& values,
                               std::string_view result_fields) override;
  TVariant GetFieldValue(const TField& field) const override;
  void SetFieldValue(TField& field, const TVariant& value) override;

  // Goes to a record number: "Record %d not found" when there is no such
  // record to go to.
  void GotoRecordNumber(int32_t number);
  // The condition Locate searches with ("$Title = \"Call*\" and not $Due").
  std::string LocateCondition(std::string_view keys, const std::vector<TVariant>& values,
                              bool partial) const;

  // Memo and blob values: the bytes of the current record's value
  // (fetched on first use), and a new value for the record being edited or
  // inserted (written when it is posted).
  const std::string& BlobBytes(const TField& field) const;
  void SetBlobBytes(TField& field, std::string bytes);
  std::unique_ptr<TVdbBlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // The record being inserted takes `value` as its AutoInc value instead of
  // the one the engine assigned (a record put back as it was). Before any
  // field of the insertion is set; a unique index on the field refuses a
  // value another record holds when the record is posted.
  void SetInsertAutoInc(int32_t value);

  // A Link field's value: the AutoInc value of the record it points to.
  int32_t GetLinkValue(const TField& field) const;
  void SetLinkValue(TField& field, int32_t value);

 protected:
  // The descendant opens its cursor and answers its handle (the database
  // already found and connected: Database()). It raises on failure, having
  // left nothing open.
  virtual int16_t OpenCursor() = 0;
  // After the fields were made from the open cursor (the descendant selects
  // its order and the like); raising closes the dataset again.
  virtual void CursorOpened() {}
  // After the cursor was closed (the descendant closes what else it opened).
  virtual void CursorClosed() {}
  // Whether Filter is a condition (a table may filter by keywords instead).
  virtual bool ConditionFilter() const { return true; }
  // Finds and connects the database of DatabaseName.
  TVdbDatabase& FindDatabase();
  // Raises the engine's error for a negative result.
  [[noreturn]] void Fail(int32_t code, const std::string& operation) const;
  void CheckInactive() const;
  // Whether the cursor may change its table (descendants may say less).
  virtual bool CursorCanModify() const { return can_modify_; }
  // A detail dataset follows its master: whenever another master record
  // becomes current (or the master's rows change) it is opened afresh, unless
  // the master is editing or inserting. Following ends when either goes.
  void FollowMaster(TDataSet* master);
  void StopFollowingMaster();
  bool FollowsMaster() const { return followed_ != nullptr; }

  // TDataSet.
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalLast() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  void InternalEdit() override;
  void InternalInsert() override;
  bool InternalPost() override;
  bool InternalCancel() override;
  bool InternalDelete() override;
  void InternalRefresh() override;
  void InternalFilterChanged() override;
  bool FilterHolds() override;
  void ClearCurrent() override;
  TBookmark InternalBookmark() override;
  void InternalGotoBookmark(TBookmark bookmark) override;

 private:
  struct TColumn {
    int engine_type = 0;
    int32_t size = 0;
  };
  struct TBlobSlot {
    bool fetched = false;
    bool changed = false;
    std::string bytes;
  };
  struct TRecordInfo {
    int32_t record_number = 0;  // 0: no current record
    TBookmarkFlag flag = TBookmarkFlag::bfBOF;
    bool deleted = false;
  };

  static void MoveCallback(int16_t session, int16_t cursor, int32_t new_number, int32_t old_number);
  void RecordMoved(int32_t deleted, int32_t moved_from);
  void ReadFieldDefs();
  void MakeFields();
  // The current record into the buffer.
  void Fetch();
  // After a change: the record the cursor stands on, else the first one.
  bool SyncToCursor();
  void InstallFilter();
  void ResetBlobs();
  const TColumn& ColumnOf(const TField& field) const;
  int Column(const TField& field) const { return field.FieldNo(); }
  std::string ColumnText(int column, const std::vector<uint8_t>& row) const;
  void WriteChangedBlobs(const std::string& operation);
  // The compiled filter condition (for FilterHolds).
  const std::vector<uint8_t>& FilterCode();
  bool WalkLocate(const std::string& condition);

  std::string database_name_;
  TVdbDatabase* database_ = nullptr;
  TVdbFieldDefs field_defs_;
  std::vector<TColumn> columns_;
  int16_t cursor_ = 0;
  TDataSet* followed_ = nullptr;
  int master_listener_ = 0;
  int16_t session_ = 0;
  bool can_modify_ = false;
  std::vector<uint8_t> row_;
  mutable std::vector<TBlobSlot> blobs_;
  TRecordInfo info_;
  bool engine_filtered_ = false;
  std::vector<uint8_t> filter_code_;
  std::string filter_code_text_;
  bool filter_code_valid_ = false;
};

}  // namespace vdb::data
