/*
 * Implements the dataset state machine on top of the descendant's Internal operations. A public
 * call checks the state, runs its Before handler, calls the Internal step, updates state_, bof_,
 * eof_ and modified_, notifies the listeners and runs its After handler. Navigation goes through
 * MoveFirst, MoveNext and the like, which skip records OnFilterRecord rejects while filtered.
 * Changing a record starts with Edit or Insert and ends in Post or Cancel, which navigation forces
 * first through CheckBrowseMode.
 */
#include "data/dataset.h"

#include <cctype>
#include <utility>

#include "data/errors.h"

namespace vdb::data {

namespace {

// Compares byte by byte with std::tolower, so "title" equals "Title"; each byte is cast to
// unsigned char because tolower on a negative char is undefined.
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

}  // namespace

TDataSet::TDataSet(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {}

TDataSet::~TDataSet() {
  // By the time this runs the descendant part is already destroyed, so a listener hearing
  // deDestroying must not call into it.
  Notify(TDataEvent::deDestroying);
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  Notify(TDataEvent::deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckEditing() const {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
    throw EDatabaseError("Dataset not in edit or insert mode");
  }
}

void TDataSet::SetActive(bool on) {
  if (on) {
    Open();
  } else {
    Close();
  }
}

void TDataSet::Open() {
  if (Active()) return;
  Run(BeforeOpen);
  InternalOpen();
  // state_ is set before MoveFirst so the dataset counts as active while the first record is
  // sought; a failure returns it to inactive and closes it again.
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  try {
    const bool current = MoveFirst();
    // bof_ is true after opening even when there are records; eof_ is set only when no record
    // passed the filter.
    bof_ = true;
    eof_ = !current;
    if (!current) ClearCurrent();
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    InternalClose();
    throw;
  }
  Notify(TDataEvent::deUpdateState);
  Notify(TDataEvent::deDataSetChange);
  Run(AfterOpen);
}

void TDataSet::Close() {
  if (!Active()) return;
  Run(BeforeClose);
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    // What was being edited is dropped.
    InternalCancel();
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
  }
  try {
    InternalClose();
  } catch (...) {
    // A descendant reports what failed as it closed; it is closed all the
    // same.
    bof_ = eof_ = true;
    SetState(TDataSetState::dsInactive);
    Notify(TDataEvent::deDataSetChange);
    throw;
  }
  bof_ = eof_ = true;
  SetState(TDataSetState::dsInactive);
  Notify(TDataEvent::deDataSetChange);
  Run(AfterClose);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

bool TDataSet::Rejected() {
  // Only an active filter with a handler can hide a record here; the filter text itself is left to
  // the descendant.
  if (!filtered_ || !OnFilterRecord) return false;
  bool accept = true;
  OnFilterRecord(*this, accept);
  return !accept;
}

bool TDataSet::MoveFirst() {
  if (!InternalFirst()) return false;
  // Steps forward past rejected records; running off the end returns false, and the caller then
  // clears the current record.
  while (Rejected()) {
    if (!InternalNext()) return false;
  }
  return true;
}

bool TDataSet::MoveLast() {
  if (!InternalLast()) return false;
  while (Rejected()) {
    if (!InternalPrior()) return false;
  }
  return true;
}

bool TDataSet::MoveNext() {
  // The start is saved so that, if every later record is rejected, the cursor returns to it. For
  // example, on A with only B (rejected) after it, the last step fails and A stays current;
  // without any step there is nothing to undo.
  const TBookmark from = InternalBookmark();
  bool stepped = false;
  while (InternalNext()) {
    stepped = true;
    if (!Rejected()) return true;
  }
  if (stepped) InternalGotoBookmark(from);
  return false;
}

bool TDataSet::MovePrior() {
  const TBookmark from = InternalBookmark();
  bool stepped = false;
  while (InternalPrior()) {
    stepped = true;
    if (!Rejected()) return true;
  }
  if (stepped) InternalGotoBookmark(from);
  return false;
}

void TDataSet::Resynced(bool current) {
  if (current) {
    bof_ = eof_ = false;
  } else {
    bof_ = eof_ = true;
    ClearCurrent();
  }
}

void TDataSet::First() {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  const bool current = MoveFirst();
  // First sets bof_ even when a record is current; Last mirrors this with eof_.
  bof_ = true;
  eof_ = !current;
  if (!current) ClearCurrent();
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
}

void TDataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  const bool current = MoveLast();
  eof_ = true;
  bof_ = !current;
  if (!current) ClearCurrent();
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
}

void TDataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  // At the end Next does nothing and fires no scroll events; when MoveNext fails the record stays
  // current and only eof_ is set.
  if (eof_) return;
  Run(BeforeScroll);
  if (MoveNext()) {
    bof_ = false;
  } else {
    eof_ = true;
  }
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
}

void TDataSet::Prior() {
  CheckActive();
  CheckBrowseMode();
  if (bof_) return;
  Run(BeforeScroll);
  if (MovePrior()) {
    eof_ = false;
  } else {
    bof_ = true;
  }
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
}

int32_t TDataSet::MoveBy(int32_t count) {
  CheckActive();
  CheckBrowseMode();
  int32_t moved = 0;
  if (count == 0) return 0;
  Run(BeforeScroll);
  // Each successful step counts, and a failed step sets eof_ (or bof_ below), which ends the loop
  // with the rest of count unmoved. For example, MoveBy(5) with two records after the current one
  // returns 2.
  while (count > 0 && !eof_) {
    if (MoveNext()) {
      bof_ = false;
      ++moved;
      --count;
    } else {
      eof_ = true;
    }
  }
  while (count < 0 && !bof_) {
    if (MovePrior()) {
      eof_ = false;
      --moved;
      ++count;
    } else {
      bof_ = true;
    }
  }
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
  return moved;
}

int32_t TDataSet::RecordCount() {
  CheckActive();
  // The base answers 0 here and -1 for RecNo; both are virtual.
  return 0;
}

int32_t TDataSet::RecNo() {
  CheckActive();
  return -1;
}

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  // 0 stands for no record when the dataset is empty.
  return IsEmpty() ? 0 : InternalBookmark();
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  InternalGotoBookmark(bookmark);
  bof_ = eof_ = false;
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
}

void TDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  InternalRefresh();
  Notify(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

TField& TDataSet::FieldAt(int position) const {
  if (position < 1 || position > FieldCount()) {
    throw EDatabaseError(Format("%s: Field index out of range", {Name()}));
  }
  return *fields_[static_cast<size_t>(position - 1)];
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fields_) {
    if (SameName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) {
    throw EDatabaseError(Format("%s: Field '%s' not found", {Name(), std::string(name)}));
  }
  return *f;
}

void TDataSet::FieldChanged(TField& field) {
  // Any stored field value marks the record modified, and that decides whether CheckBrowseMode
  // posts or cancels.
  modified_ = true;
  Notify(TDataEvent::deFieldChange, &field);
}

// ---------------------------------------------------------------------------
// Changing records
// ---------------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    // An untouched edit or insert is cancelled rather than posted, so moving off it writes
    // nothing.
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  // Both flags set means there is no current record to edit, so an insert begins instead.
  if (bof_ && eof_) {
    Insert();
    return;
  }
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  Run(BeforeEdit);
  // modified_ is reset after InternalEdit, so only changes from here on count.
  InternalEdit();
  modified_ = false;
  SetState(TDataSetState::dsEdit);
  Notify(TDataEvent::deRecordChange);
  Run(AfterEdit);
}

void TDataSet::Insert() {
  CheckActive();
  // A pending edit or insert is posted or cancelled before the new record begins.
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  Run(BeforeInsert);
  Run(BeforeScroll);
  InternalInsert();
  modified_ = false;
  SetState(TDataSetState::dsInsert);
  try {
    // If OnNewRecord raises, the new record is dropped and browse mode is restored from wherever
    // InternalCancel leaves the cursor.
    Run(OnNewRecord);
  } catch (...) {
    const bool current = InternalCancel();
    modified_ = false;
    SetState(TDataSetState::dsBrowse);
    Resynced(current);
    throw;
  }
  Notify(TDataEvent::deDataSetChange);
  Run(AfterInsert);
  Run(AfterScroll);
}

void TDataSet::Append() {
  Insert();
}

void TDataSet::Post() {
  CheckActive();
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  Run(BeforePost);
  // If InternalPost raises, state and modified_ are untouched, so the record stays in edit or
  // insert mode for another try.
  const bool current = InternalPost();
  modified_ = false;
  SetState(TDataSetState::dsBrowse);
  Resynced(current);
  Notify(TDataEvent::deDataSetChange);
  Run(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  Run(BeforeCancel);
  const bool current = InternalCancel();
  modified_ = false;
  SetState(TDataSetState::dsBrowse);
  Resynced(current);
  Notify(TDataEvent::deDataSetChange);
  Run(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  // The insert case is handled before this check because an inserting dataset may have both flags
  // set.
  if (bof_ && eof_) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  Run(BeforeDelete);
  Run(BeforeScroll);
  if (state_ == TDataSetState::dsEdit) {
    // The edit's lock on the record goes before the record does.
    InternalCancel();
    modified_ = false;
    SetState(TDataSetState::dsBrowse);
  }
  const bool current = InternalDelete();
  Resynced(current);
  Notify(TDataEvent::deDataSetChange);
  Run(AfterDelete);
  Run(AfterScroll);
}

// ---------------------------------------------------------------------------
// Filtering and searching
// ---------------------------------------------------------------------------

void TDataSet::SetFilter(std::string_view text) {
  if (filter_ == text) return;
  const std::string before = filter_;
  // A pending edit is settled only when the filter is in force; otherwise the text is just stored,
  // and filter_changed_ marks it for the descendant.
  if (Active() && filtered_) CheckBrowseMode();
  filter_ = std::string(text);
  filter_changed_ = true;
  if (!Active() || !filtered_) return;
  try {
    InternalFilterChanged();
  } catch (...) {
    // The old text comes back, and filter_changed_ stays set so the descendant reads it again.
    filter_ = before;
    filter_changed_ = true;
    throw;
  }
  First();
}

void TDataSet::SetFiltered(bool on) {
  if (filtered_ == on) return;
  if (Active()) CheckBrowseMode();
  filtered_ = on;
  if (!Active()) return;
  try {
    InternalFilterChanged();
  } catch (...) {
    // Restores the flag when the descendant could not apply the change.
    filtered_ = !on;
    throw;
  }
  First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (filter_options_ == options) return;
  const TFilterOptions before = filter_options_;
  if (Active() && filtered_) CheckBrowseMode();
  filter_options_ = options;
  filter_changed_ = true;
  if (!Active() || !filtered_) return;
  try {
    InternalFilterChanged();
  } catch (...) {
    filter_options_ = before;
    throw;
  }
  First();
}

bool TDataSet::FindRecord(bool restart, bool forward) {
  CheckActive();
  CheckBrowseMode();
  // Empty means there is no bookmark to return to; a search from empty that does not restart does
  // not move at all.
  const bool empty = bof_ && eof_;
  const TBookmark from = empty ? 0 : InternalBookmark();
  auto passes = [&] {
    // The descendant's filter condition is tested first, then the handler.
    if (!FilterHolds()) return false;
    if (!OnFilterRecord) return true;
    bool accept = true;
    OnFilterRecord(*this, accept);
    return accept;
  };
  bool on = false;
  if (restart) {
    on = forward ? InternalFirst() : InternalLast();
  } else if (!empty) {
    on = forward ? InternalNext() : InternalPrior();
  }
  while (on && !passes()) on = forward ? InternalNext() : InternalPrior();
  if (!on) {
    // The cursor returns to its start without scroll events, since for listeners the position
    // never changed.
    if (!empty) InternalGotoBookmark(from);
    return false;
  }
  bof_ = eof_ = false;
  Notify(TDataEvent::deDataSetScroll);
  Run(AfterScroll);
  return true;
}

bool TDataSet::FindFirst() {
  return FindRecord(true, true);
}
bool TDataSet::FindLast() {
  return FindRecord(true, false);
}
bool TDataSet::FindNext() {
  return FindRecord(false, true);
}
bool TDataSet::FindPrior() {
  return FindRecord(false, false);
}

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

int TDataSet::AddListener(TDataListener listener) {
  // Ids start at 1 and are never reused, so removing one listener cannot remove a later one.
  const int id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void TDataSet::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void TDataSet::Notify(TDataEvent event, TField* field) {
  // A listener may remove itself (or others) while it is told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) {
    if (listener) listener(event, field);
  }
}

}  // namespace vdb::data
