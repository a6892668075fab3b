// A browser's selections, filter and orders.
//
// A selection walks either the records of a list (in marks order) or the
// whole table, through the index and key range the condition's analysis
// chose; in index order each key is tested first (the pre-test), so that a
// record is read only when its key does not already rule it out.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

// Positive kErr codes are passed to error reporting, and negative kResult codes are returned.
constexpr int16_t kErrCancelled = 114;
constexpr int16_t kResultInvalidExpression = -7;
constexpr int16_t kResultInvalidOrder = -15;
constexpr int16_t kResultUnknownIndex = -16;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultBadCondition = -44;
constexpr int16_t kResultLocked = -47;
constexpr int16_t kResultEngineError = -100;

// Cuts the name at its last dot. For example, "a.b.idx" gives "a.b", and a name without a dot
// comes back unchanged.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Rebuilds the list in ascending record-number order and keeps any duplicates.
void SortByNumber(TVdbIntegerList& list) {
  std::vector<int32_t> values(list.begin(), list.end());
  std::sort(values.begin(), values.end());
  list.Clear();
  for (int32_t v : values) list.Append(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Selections
// ---------------------------------------------------------------------------

int32_t TVdbBrowser::SelectByCondition(const std::string& code, int16_t options,
                                       const TVdbProgress& progress) {
  // In marks order only the marks are examined; otherwise the whole table is walked.
  return SelectInto(code, options, progress, Selection,
                    AccessMode == kAccessByMarks ? &Marks : nullptr);
}

// Returns the number of matching records, or a negative result. The callback is called at every
// step-th examined entry, with step = total/100 and never less than 1. For example, a total of 250
// gives a call every 2 entries. A callback that returns 1 cancels the selection.
int32_t TVdbBrowser::SelectInto(const std::string& code, int16_t options,
                                const TVdbProgress& progress, TVdbIntegerList& target,
                                const TVdbIntegerList* examine) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  TVdbServices& services = Services();
  TVdbCoreSolver& solver = SolverOf(services);
  const int action = options & kSelectActionMask;
  const int32_t count = std::max(r->GetRecordCount(), 0);
  const int32_t total = examine != nullptr ? examine->Count() : count;
  const int32_t step = std::max(total / 100, 1);
  if (progress) progress(0, total);

  const uint8_t saved_mode = services.CompareMode();
  // Bit 0 is set unless kSelectNoCase is given, and bit 1 is set for kSelectPrefix.
  services.SetCompareMode(static_cast<uint8_t>(((options & kSelectNoCase) != 0 ? 0 : 1) |
                                               ((options & kSelectPrefix) != 0 ? 2 : 0)));
  const uint8_t saved_current = Session.CurrentRelation();
  Session.SetCurrentRelation(RelationNumber);
  // Every return after this point goes through finish, so the current relation and the compare
  // mode are put back.
  auto finish = [&](int32_t result) {
    Session.SetCurrentRelation(saved_current);
    services.SetCompareMode(saved_mode);
    return result;
  };
  // The lock comes first: taking it may bring other processes' record moves
  // into this cursor's lists, which must not happen while they are lent.
  if (Session.LockRelations(RelationSet) != 0) return finish(kResultLocked);
  // The relation's ranges, marks and access are replaced for the walk and restored after it.
  // Pointing Marks at OwnMarks keeps the browser's lists out of the walk.
  TVdbRelationState saved(*r);
  r->ClearRanges();
  r->Marks = &r->OwnMarks;
  bool every_key_passes = true;
  // The index is chosen for the condition only when the whole table is walked. A list is always
  // walked in its own order.
  if (examine == nullptr) {
    r->SetAccess(0, kAccessByNumber);
    r->ChooseIndexForCondition(code);
    // Only a key of fields can tell a field's value before the record is
    // read.
    every_key_passes = r->AccessMode != kAccessByIndex ||
                       IsExpressionIndex(r->Indexes[r->CurrentIndex]->File->description());
  }
  // PretestPasses holds every_key_passes while the walk runs, and it is reset to false afterwards.
  PretestPasses = every_key_passes;

  // Membership of the target, so that adding and toggling need no walk.
  std::vector<bool> member;
  // Record numbers index the vector directly, and slot 0 is left unused. Values in the target
  // outside 1..count are not counted as members, and the vector is built only for the add, toggle
  // and remove actions.
  if (action >= kSelectAdd && action <= kSelectRemove) {
    member.assign(static_cast<size_t>(count) + 1, false);
    for (int32_t v : target) {
      if (v >= 1 && v <= count) member[static_cast<size_t>(v)] = true;
    }
  }
  int32_t found = 0;
  int32_t seen = 0;
  int32_t stop_at = 0;
  int16_t error = 0;
  bool cancelled = false;
  std::array<uint8_t, kCursorKeySize> stop_key{};
  // Returns false to end the walk. Every examined entry counts toward progress, even a number
  // outside 1..count, which is skipped. A key that fails the pre-test skips the read, and a read
  // failure stores the error and stops.
  auto visit = [&](int32_t n) -> bool {
    ++seen;
    if (progress && seen % step == 0 && progress(seen, total) == 1) {
      cancelled = true;
      return false;
    }
    if (n < 1 || n > count) return true;
    r->DataFile->set_current_record(n);
    if (!every_key_passes && !solver.EvaluateCondition(code, kModePreTest)) return true;
    const int16_t read = r->ReadRecord(n, r->DataFile->record(), nullptr, 0, kAccessByNumber);
    if (read < 0) {
      error = static_cast<int16_t>(-read);
      return false;
    }
    if (!solver.EvaluateCondition(code, kModeTest)) return true;
    ++found;
    const size_t at = static_cast<size_t>(n);
    // Add appends a match only once. Toggle flips its membership. Remove drops it. The stop
    // actions record the match and end the walk.
    switch (action) {
      case kSelectAdd:
        if (!member[at]) {
          target.Append(n);
          member[at] = true;
        }
        return true;
      case kSelectToggle:
        if (member[at]) {
          target.Remove(n);
        } else {
          target.Append(n);
        }
        member[at] = !member[at];
        return true;
      case kSelectRemove:
        if (member[at]) target.Remove(n);
        member[at] = false;
        return true;
      case kSelectStop:
      case kSelectStopRead:
        stop_at = n;
        // The stop key is built only in index order when the browser's index slot opens. Otherwise
        // it stays all zero.
        if (AccessMode == kAccessByIndex && r->EnsureIndexOpen(IndexSlot) == 0) {
          r->BuildKey(IndexSlot, r->DataFile->record(), stop_key.data(), n);
        }
        return false;
      default:
        return true;
    }
  };
  if (examine != nullptr) {
    for (int32_t n : *examine) {
      if (!visit(n)) break;
    }
  } else {
    bool end = false;
    // The current record is set before each Skip so that the step continues from n, whatever visit
    // read.
    int32_t n = r->GotoFirstOrLast(true, end);
    while (!end && visit(n)) {
      r->DataFile->set_current_record(n);
      n = r->Skip(true, end);
    }
  }
  // The final progress call is made only when the user did not cancel.
  if (progress && !cancelled) progress(total, total);
  saved.Restore();
  PretestPasses = false;
  // After a stop action, the browser stands on the matched record, and it also reads that record
  // for kSelectStopRead.
  if (stop_at != 0) {
    Position = stop_at;
    KeyBuffer = stop_key;
    if (action == kSelectStopRead) ReadCurrent();
  }
  Session.UnlockRelations(RelationSet);
  // Both cancellation and a read error return -100. Only cancellation is reported here.
  if (cancelled) {
    services.ReportError(kErrCancelled, "");
    return finish(kResultEngineError);
  }
  if (error != 0) return finish(kResultEngineError);
  return finish(found);
}

// An unfiltered browser reselects into Selection from scratch. A filtered browser builds a fresh
// list from SavedMarks, or from the whole table, sorts it by OrderText and makes it the marks. If
// Position is not among them, it moves to the first.
int32_t TVdbBrowser::ApplyFilter() {
  if (!Filtered) {
    Selection.Clear();
    return SelectByCondition(FilterText, FilterOptions, {});
  }
  // A filtered cursor navigates the filter's records: they are its marks,
  // found among the records its saved order walked.
  TVdbIntegerList found;
  const int32_t result = SelectInto(FilterText, FilterOptions, {}, found,
                                    SavedAccessMode == kAccessByMarks ? &SavedMarks : nullptr);
  TVdbRelation* r = Relation();
  if (r != nullptr && IndexSlot != 0 && !OrderText.empty() && r->EnsureIndexOpen(IndexSlot) == 0) {
    SortList(found, OrderText);
  }
  Marks = std::move(found);
  if (!Marks.Empty() && !Marks.Contains(Position)) {
    Position = *Marks.ValueAt(0);
    ReadCurrent();
  }
  return result;
}

// A list with fewer than two entries needs no sort and returns 0.
int16_t TVdbBrowser::SortList(TVdbIntegerList& list, const std::string& description) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (list.Count() < 2) return 0;
  return r->SortMarks(description, list);
}

// A detail cursor reopens against its master, and a missing master returns 0 with NeedsRefresh
// left set. A link cursor only clears the flag. Any other browser rebuilds its lists and then
// picks its access mode.
int16_t TVdbBrowser::Reselect() {
  if (DetailMaster != 0) {
    TVdbBrowser* master = Session.Browser(DetailMaster);
    if (master == nullptr) return 0;
    return OpenDetail(*master, JoinText, OrderText);
  }
  if (IsLinkCursor) {
    NeedsRefresh = false;
    return 0;
  }
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  const uint8_t saved_current = Session.CurrentRelation();
  Session.SetCurrentRelation(RelationNumber);
  SavedMarks.Clear();
  Marks.Clear();
  Selection.Clear();
  AccessMode = kAccessByNumber;
  int32_t result = 0;
  // When filtered, the marks condition fills SavedMarks and the filter fills Marks, which keeps
  // both for a later SetFiltered(false). A failed stage skips the stages after it.
  if (!MarksCondition.empty()) {
    const int32_t n =
        SelectInto(MarksCondition, MarksOptions, {}, Filtered ? SavedMarks : Marks, nullptr);
    if (n < 0) result = n;
  }
  if (result == 0 && !FilterText.empty()) {
    const int32_t n =
        SelectInto(FilterText, FilterOptions, {}, Filtered ? Marks : Selection, nullptr);
    if (n < 0) result = n;
  }
  if (result == 0 && !OrderText.empty()) {
    for (TVdbIntegerList* list : {&SavedMarks, &Marks, &Selection}) SortList(*list, OrderText);
  }
  if (r->GetRecordCount() < 0) {
    AccessMode = kAccessByIndex;
    IndexSlot = 1;
  } else if (Filtered || !MarksCondition.empty()) {
    AccessMode = kAccessByMarks;
  } else if (!OrderText.empty()) {
    // Index order on the first index over the order's fields.
    TVdbIndexDescription wanted;
    std::string expression;
    if (r->DescriptionFromText(OrderText, wanted, expression) == 0) {
      for (int s = r->FirstUsableSlot(); s <= r->TopIndex && s < kIndexSlots; ++s) {
        if (r->Indexes[s] == nullptr) continue;
        const TVdbIndexDescription& d = r->Indexes[s]->File->description();
        bool same = d.SegmentCount() == wanted.SegmentCount() && !IsExpressionIndex(d);
        for (int i = 0; same && i < d.SegmentCount(); ++i) {
          same = d.segments[static_cast<size_t>(i)].field ==
                 wanted.segments[static_cast<size_t>(i)].field;
        }
        if (same) {
          AccessMode = kAccessByIndex;
          IndexSlot = static_cast<uint8_t>(s);
          break;
        }
      }
    }
  }
  NeedsRefresh = false;
  Session.SetCurrentRelation(saved_current);
  return static_cast<int16_t>(result);
}

// ---------------------------------------------------------------------------
// Orders
// ---------------------------------------------------------------------------

void TVdbBrowser::SettlePosition() {
  // Keeps the current record if it reads back cleanly; otherwise it goes to the first record of
  // the order.
  if (Position != 0 && ReadCurrent() == 0) return;
  MoveToEnd(true);
}

// The marks order is allowed only with take_selection, and it moves Selection into Marks. An empty
// name or the number-order name gives number order on slot 0. Any other name must name an index,
// or the result is -15.
int16_t TVdbBrowser::SetOrder(const std::string& name, bool take_selection) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (r->GetRecordCount() < 0) {
    AccessMode = kAccessByIndex;
    IndexSlot = 1;
    SettlePosition();
    return 0;
  }
  if (SameNameNoCase(name, kOrderByMarks)) {
    if (!take_selection) return kResultInvalidOrder;
    Marks = std::move(Selection);
    Selection.Clear();
    AccessMode = kAccessByMarks;
    // A position that is not a mark moves to the first mark.
    if (!Marks.Contains(Position)) {
      MoveToEnd(true);
    } else {
      SettlePosition();
    }
    return 0;
  }
  uint8_t mode = kAccessByNumber;
  int slot = 0;
  if (!name.empty() && !SameNameNoCase(name, kOrderByNumber)) {
    slot = r->IndexByName(name);
    if (slot < 0) return kResultInvalidOrder;
    mode = kAccessByIndex;
  }
  // Leaving marks order with take_selection hands the marks back as the selection.
  if (take_selection && AccessMode == kAccessByMarks) {
    Selection = std::move(Marks);
    Marks.Clear();
  }
  AccessMode = mode;
  IndexSlot = static_cast<uint8_t>(slot);
  // Reselecting keeps the order only when OrderText names it.
  OrderText = mode == kAccessByIndex ? r->GetIndexDescription(slot, true, false, false) : "";
  SettlePosition();
  return 0;
}

// An empty name drops index order and re-sorts every list by record number. Otherwise the first
// slot whose file name matches, with or without its extension, is chosen; for example, "cust"
// matches "cust.idx". Marks order is kept, and the lists are re-sorted only if that index opens.
int16_t TVdbBrowser::SetIndex(const std::string& name) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (name.empty()) {
    IndexSlot = 0;
    if (AccessMode == kAccessByIndex) AccessMode = kAccessByNumber;
    OrderText.clear();
    for (TVdbIntegerList* list : {&Marks, &Selection, &SavedMarks}) SortByNumber(*list);
    SettlePosition();
    return 0;
  }
  int slot = -1;
  for (int s = r->FirstUsableSlot(); s <= r->TopIndex && s < kIndexSlots && slot < 0; ++s) {
    const std::string file = r->IndexName(s);
    if (!file.empty() && (file == name || WithoutExtension(file) == name)) slot = s;
  }
  if (slot < 0) return kResultUnknownIndex;
  IndexSlot = static_cast<uint8_t>(slot);
  if (AccessMode != kAccessByMarks) AccessMode = kAccessByIndex;
  if (r->EnsureIndexOpen(slot) == 0) {
    OrderText = r->GetIndexDescription(slot, true, false, false);
    for (TVdbIntegerList* list : {&Marks, &Selection, &SavedMarks}) SortList(*list, OrderText);
  }
  SettlePosition();
  return 0;
}

// Names are trimmed and empty ones dropped. A column with a source field is replaced by that
// source. For example, " a , ,b" gives "a,b" when neither name has a source. Only OrderText
// changes; nothing is reselected.
void TVdbBrowser::SetOrderFields(const std::string& columns) {
  std::string text;
  size_t start = 0;
  for (;;) {
    const size_t comma = columns.find(',', start);
    const std::string name = TrimBlanks(
        columns.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) {
      std::string field = name;
      const int column = ColumnByName(name);
      if (column > 0) {
        std::string table;
        std::string source;
        GetColumnSource(column, table, source);
        if (!source.empty()) field = source;
      }
      if (!text.empty()) text += ",";
      text += field;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  OrderText = text;
}

// Turning the filter off returns -15 unless the browser was filtered. Turning it on saves the
// marks and mode once, and a repeat call only re-checks the position. It returns 1 when the filter
// holds no records. Otherwise a position that is not a mark moves to the next mark, or to the last
// one.
int16_t TVdbBrowser::SetFiltered(bool on) {
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  if (!on) {
    if (!Filtered) return kResultInvalidOrder;
    Selection = std::move(Marks);
    Marks = std::move(SavedMarks);
    SavedMarks.Clear();
    AccessMode = SavedAccessMode;
    Filtered = false;
    // In index order the key follows the record again.
    if (Position != 0) ReadCurrent();
    return 0;
  }
  if (!Filtered) {
    SavedMarks = std::move(Marks);
    SavedAccessMode = AccessMode;
    Marks = std::move(Selection);
    Selection.Clear();
    if (IndexSlot != 0 && !OrderText.empty() && r->EnsureIndexOpen(IndexSlot) == 0) {
      SortList(Marks, OrderText);
    }
    AccessMode = kAccessByMarks;
    Filtered = true;
  }
  if (Marks.Empty()) return 1;
  if (Marks.Contains(Position)) return 0;
  Position = MarkStep(true);
  if (Position == 0) Position = *Marks.ValueAt(Marks.Count() - 1);
  ReadCurrent();
  return 0;
}

// A condition that fails to compile leaves the previous one in place. The stored code is used at
// the next Reselect.
int16_t TVdbBrowser::SetMarksCondition(const std::u16string& text, int16_t options) {
  std::string code;
  if (CompileCondition(text, code) != 0) return kResultBadCondition;
  MarksCondition = code;
  MarksOptions = options;
  return 0;
}

int32_t TVdbBrowser::SetKeywordFilter(const std::string& keyword_table, const std::string& keywords,
                                      bool restrict, int16_t options) {
  (void)restrict;
  (void)options;
  TVdbRelation* r = Relation();
  if (r == nullptr) return kResultBadRelation;
  // A named keyword table that the session cannot find returns -17 before any search.
  if (!keyword_table.empty() && Session.FindTable(keyword_table) == 0) return kResultBadRelation;
  // This engine has no full-text keyword search: the search records that
  // the condition is in error, and nothing is selected.
  r->KeywordSearch(keywords);
  return kResultInvalidExpression;
}

}  // namespace vdb
