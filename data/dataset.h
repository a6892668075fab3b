// TDataSet: the dataset framework the database components plug into.
//
// A dataset shows one current record of a set of rows at a time, with its
// fields by name and by position. It is inactive or active; an active one
// browses, or edits or inserts one record until that is posted or
// cancelled. It is at its start (Bof) after First and at its end (Eof)
// when Next found no further record; an empty dataset is at both.
//
// The framework keeps the state, the fields, the events and the listeners;
// a descendant reaches the rows (the Internal... operations). Every
// operation either completes or raises, leaving the dataset in the state
// it had before the call.
//
// Listeners hear of every change of data or state (TDataEvent), so that a
// view (a Qt model, say) can follow the dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/component.h"
#include "data/field.h"
#include "data/types.h"
#include "data/variant.h"

namespace vdb::data {

class TDataSet;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
// Sets accept to false to hide the current record.
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
using TDataListener = std::function<void(TDataEvent, TField*)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr, std::string name = "");
  ~TDataSet() override;

  // -----------------------------------------------------------------------
  // Opening and state
  // -----------------------------------------------------------------------
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool on);
  // Opens and moves to the first record; nothing when open.
  void Open();
  // Closes; an edit or insert in progress is dropped.
  void Close();
  TDataSetState State() const { return state_; }
  // Descendant's name for messages: the component's name.
  const std::string& DataSetName() const { return Name(); }

  // -----------------------------------------------------------------------
  // Navigation
  // -----------------------------------------------------------------------
  // Moving while editing or inserting posts the record first (a record
  // nothing was changed in is cancelled).
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves by count records; the number actually moved.
  int32_t MoveBy(int32_t count);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return Active() && bof_ && eof_ && state_ != TDataSetState::dsInsert; }
  // The records seen (through the filter).
  virtual int32_t RecordCount();
  // The current record's number in record order (-1 when the order has
  // none).
  virtual int32_t RecNo();
  virtual TBookmark GetBookmark();
  virtual void GotoBookmark(TBookmark bookmark);
  // Re-reads the rows (another user may have changed them).
  void Refresh();

  // -----------------------------------------------------------------------
  // Fields
  // -----------------------------------------------------------------------
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Position 1 .. FieldCount().
  TField& FieldAt(int position) const;
  // Found case-insensitively; EDatabaseError "Field 'X' not found" else.
  TField& FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const;
  // A record's field was changed since the edit or insert began.
  bool Modified() const { return modified_; }

  // -----------------------------------------------------------------------
  // Changing records
  // -----------------------------------------------------------------------
  // Edits the current record; on an empty dataset it inserts instead.
  void Edit();
  void Insert();
  void Append();
  // Writes the record being edited or inserted; nothing while browsing.
  void Post();
  void Cancel();
  // Deletes the current record; the next one (else the new last) becomes
  // current. While inserting it cancels the insert.
  void Delete();
  // Posts or cancels a pending edit or insert.
  void CheckBrowseMode();
  virtual bool CanModify() const = 0;

  // -----------------------------------------------------------------------
  // Filtering and searching
  // -----------------------------------------------------------------------
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string_view text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool on);
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptions(TFilterOptions options);
  // keys: field names separated by ";", one value each.
  virtual bool Locate(std::string_view keys, const std::vector<TVariant>& values,
                      TLocateOptions options) = 0;
  // The values of result_fields (separated by ";") of the first record the
  // keys find, the current record staying current; empty when none.
  virtual std::vector<TVariant> Lookup(std::string_view keys, const std::vector<TVariant>& values,
                                       std::string_view result_fields) = 0;
  // The first (last, next, prior) record that the filter selects, whether
  // filtered or not. False, and the position unchanged, when none.
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();

  // -----------------------------------------------------------------------
  // Listeners and events
  // -----------------------------------------------------------------------
  // The listener's number, for RemoveListener.
  int AddListener(TDataListener listener);
  void RemoveListener(int id);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord;
  TFilterRecordEvent OnFilterRecord;

  // What a field reads and writes (the framework's fields call these).
  virtual TVariant GetFieldValue(const TField& field) const = 0;
  virtual void SetFieldValue(TField& field, const TVariant& value) = 0;
  // Called by a field after its value was stored.
  void FieldChanged(TField& field);
  // Editing or inserting, else EDatabaseError "Dataset not in edit or insert
  // mode".
  void CheckEditing() const;
  void CheckActive() const;

 protected:
  // What a descendant supplies. Moves answer whether a record is current
  // afterwards (at the ends the current record stays as it was).
  virtual void InternalOpen() = 0;
  // Closes whatever is open; a failure it raises is reported after the
  // dataset is closed all the same.
  virtual void InternalClose() = 0;
  virtual bool InternalFirst() = 0;
  virtual bool InternalLast() = 0;
  virtual bool InternalNext() = 0;
  virtual bool InternalPrior() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalInsert() = 0;
  // These answer whether a record is current afterwards.
  virtual bool InternalPost() = 0;
  virtual bool InternalCancel() = 0;
  virtual bool InternalDelete() = 0;
  // The current record's bookmark, and back to a bookmark (without the
  // filter's handler; for returning where a search started).
  virtual TBookmark InternalBookmark() = 0;
  virtual void InternalGotoBookmark(TBookmark bookmark) = 0;
  virtual void InternalRefresh() = 0;
  // The filter text, options or the filtered flag changed (only called
  // while active).
  virtual void InternalFilterChanged() = 0;
  // Whether the filter condition (not OnFilterRecord) holds for the current
  // record; for FindFirst and the like.
  virtual bool FilterHolds() = 0;
  // The current record is none (empty dataset).
  virtual void ClearCurrent() = 0;

  // The fields, made by the descendant when it opens.
  std::vector<std::unique_ptr<TField>>& FieldList() { return fields_; }
  void Notify(TDataEvent event, TField* field = nullptr);
  // Whether OnFilterRecord hides the current record.
  bool Rejected();
  // After a change under the current record: Bof/Eof from whether one is
  // current, the listeners told.
  void Resynced(bool current);
  // First and the others without leaving browse mode; with OnFilterRecord
  // applied.
  bool MoveFirst();
  bool MoveLast();
  bool MoveNext();
  bool MovePrior();
  bool filter_changed_ = true;

 private:
  void SetState(TDataSetState state);
  void Run(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  bool FindRecord(bool restart, bool forward);

  TDataSetState state_ = TDataSetState::dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  std::vector<std::unique_ptr<TField>> fields_;
  std::string filter_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  std::vector<std::pair<int, TDataListener>> listeners_;
  int next_listener_ = 1;
};

}  // namespace vdb::data
