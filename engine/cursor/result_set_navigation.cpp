// A result set's navigation over its rows, in row order or through its
// marks (marks order: the marked rows in row order), and its selections.
//
// Every move holds the shared locks of the plan's tables while it reads the
// row's records, so that other processes' deletes reach the rows before the
// move, never in the middle of reading a row.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/cursor/cursor_text.h"
#include "engine/cursor/result_set.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

// Engine error numbers go to Report or ReportError; the negative values are what the moves return,
// and -11 means no row was reached.
constexpr int16_t kErrNoRecord = 19;
constexpr int16_t kErrCancelled = 114;
constexpr int16_t kResultNoRecord = -11;
constexpr int16_t kResultInvalidOrder = -15;
constexpr int16_t kResultLocked = -47;
constexpr int16_t kResultEngineError = -100;
constexpr int16_t kResultReadError = -201;

// Shared locks on a set for the time of a move.
class SetLock {
 public:
  // The set is locked on construction and unlocked on destruction only if the lock succeeded, so
  // it is released on every return path of a move and a failed lock is never undone.
  SetLock(TVdbSession& session, uint64_t set)
      : session_(session), set_(set), ok_(session.LockRelations(set) == 0) {}
  ~SetLock() {
    if (ok_) session_.UnlockRelations(set_);
  }
  bool ok() const { return ok_; }

 private:
  TVdbSession& session_;
  uint64_t set_;
  bool ok_;
};

}  // namespace

// Indexed by row number, with slot 0 unused: in row order every slot is true, and in marks order
// only marked rows are. For example, 5 rows with marks {4, 2, 9} give true at 2 and 4; 9 is
// ignored and the marks list order is lost.
std::vector<bool> TVdbResultSet::MarkedRows() const {
  std::vector<bool> marked(static_cast<size_t>(RowCount()) + 1, AccessMode != kAccessByMarks);
  if (AccessMode != kAccessByMarks) return marked;
  for (int32_t v : Marks) {
    if (v >= 1 && v <= RowCount()) marked[static_cast<size_t>(v)] = true;
  }
  return marked;
}

// In marks order the result is the size of the marks list, not a count of distinct valid rows.
int32_t TVdbResultSet::GetRecordCount() {
  return AccessMode == kAccessByMarks ? Marks.Count() : RowCount();
}

// Moves answer 1 on a successful read, so any negative ReadCurrent becomes -201.
int16_t TVdbResultSet::Visit() {
  return ReadCurrent() < 0 ? kResultReadError : int16_t{1};
}

// ---------------------------------------------------------------------------
// Primitive steps (no reading)
// ---------------------------------------------------------------------------

int16_t TVdbResultSet::GoFirstOrLast(bool first) {
  // Marks order takes the first or last entry of the list, not the lowest or highest row.
  // Returning 1 on an empty list or an out-of-range mark leaves current_ unchanged, and nothing is
  // read.
  const int32_t count = RowCount();
  if (AccessMode == kAccessByMarks) {
    if (Marks.Empty()) return 1;
    const int32_t n = first ? *Marks.ValueAt(0) : *Marks.ValueAt(Marks.Count() - 1);
    if (n < 1 || n > count) return 1;
    current_ = n - 1;
    return 0;
  }
  if (count == 0) return 1;
  current_ = first ? 0 : count - 1;
  return 0;
}

int16_t TVdbResultSet::StepNextOrPrior(bool forward) {
  const int32_t count = RowCount();
  if (AccessMode == kAccessByMarks) {
    // Row 0 stands for no current row. When Neighbour finds nothing and the current row is not
    // itself a mark, the step restarts at the list's first or last mark.
    const int32_t row = current_ >= 0 && current_ < count ? current_ + 1 : 0;
    int32_t n = Marks.Neighbour(row, forward);
    if (n == 0 && !Marks.Empty() && !Marks.Contains(row)) {
      n = forward ? *Marks.ValueAt(0) : *Marks.ValueAt(Marks.Count() - 1);
    }
    if (n < 1 || n > count) return 1;
    current_ = n - 1;
    return 0;
  }
  if (forward) {
    // Past the last row there is no current row; one step further fails.
    if (current_ >= count) return 1;
    ++current_;
    return 0;
  }
  // A step back from past the end lands on the last row: current_ == count becomes count - 1. From
  // row index 0 or none, it ends with no current row and fails.
  if (current_ > count) current_ = count;
  if (current_ <= 0) {
    current_ = -1;
    return 1;
  }
  --current_;
  return 0;
}

void TVdbResultSet::SetPosition(int32_t n) {
  // An out-of-range n clears the current row instead of clamping it.
  current_ = n >= 1 && n <= RowCount() ? n - 1 : -1;
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

int16_t TVdbResultSet::First() {
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  // The walk is in row order, so in marks order First lands on the lowest-numbered mark, while
  // GoFirstOrLast follows list order.
  const std::vector<bool> marked = MarkedRows();
  for (int32_t row = 0; row < RowCount(); ++row) {
    if (!marked[static_cast<size_t>(row) + 1]) continue;
    current_ = row;
    return Visit();
  }
  return kResultNoRecord;
}

int16_t TVdbResultSet::Last() {
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  const std::vector<bool> marked = MarkedRows();
  for (int32_t row = RowCount() - 1; row >= 0; --row) {
    if (!marked[static_cast<size_t>(row) + 1]) continue;
    current_ = row;
    return Visit();
  }
  return kResultNoRecord;
}

int16_t TVdbResultSet::Skip(int32_t count) {
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  const int32_t rows = RowCount();
  // Skip(0) rereads the current row, or answers -11 when there is none.
  if (count == 0) {
    if (current_ < 0 || current_ >= rows) return kResultNoRecord;
    return Visit();
  }
  const std::vector<bool> marked = MarkedRows();
  const bool forward = count > 0;
  // The count is widened so that negating INT32_MIN cannot overflow.
  int64_t left = forward ? int64_t{count} : -int64_t{count};
  // From no row (-1), a forward skip starts before row 1; a backward skip from past the end starts
  // after the last row. For example, from row 1 in row order, Skip(2) steps to indexes 1 and 2 and
  // lands on row 3.
  int32_t at = forward ? std::max(current_, -1) : std::min(current_, rows);
  int32_t reached = -1;  // the last marked row stepped onto
  while (left > 0) {
    at += forward ? 1 : -1;
    if (at < 0 || at >= rows) break;
    if (!marked[static_cast<size_t>(at) + 1]) continue;
    reached = at;
    --left;
  }
  if (left == 0) {
    current_ = reached;
    return Visit();
  }
  // Beyond the end (the beginning): the last (first) row is current.
  for (int32_t row = forward ? rows - 1 : 0; row >= 0 && row < rows; row += forward ? -1 : 1) {
    if (marked[static_cast<size_t>(row) + 1]) {
      current_ = row;
      ReadCurrent();
      break;
    }
  }
  return kResultNoRecord;
}

int32_t TVdbResultSet::GotoPosition(int32_t n) {
  // The range is checked before locking so a bad n reports error 19 without taking locks. It is
  // checked again after locking because the lock can shrink the rows.
  if (n < 1 || n > RowCount()) {
    Report(kErrNoRecord, "");
    return kResultNoRecord;
  }
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  // The lock may have taken in a delete that took rows away.
  if (n > RowCount()) {
    Report(kErrNoRecord, "");
    return kResultNoRecord;
  }
  current_ = n - 1;
  return Visit() < 0 ? kResultReadError : n;
}

int16_t TVdbResultSet::SkipSelected(bool forward, bool restart) {
  if (Selection.Empty()) return kResultNoRecord;
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  std::vector<bool> selected(static_cast<size_t>(RowCount()) + 1, false);
  for (int32_t v : Selection) {
    if (v >= 1 && v <= RowCount()) selected[static_cast<size_t>(v)] = true;
  }
  const int32_t saved = current_;
  auto on_selected = [&]() {
    return current_ >= 0 && current_ < RowCount() && selected[static_cast<size_t>(current_) + 1];
  };
  // Restart begins at the navigation's first or last row; otherwise it steps from the current row.
  // Only rows that navigation reaches can be found.
  bool positioned = (restart ? GoFirstOrLast(forward) : StepNextOrPrior(forward)) == 0;
  while (positioned && !on_selected()) positioned = StepNextOrPrior(forward) == 0;
  // When no selected row is found, the old position is restored without rereading and -11 is
  // returned.
  if (!positioned || !on_selected()) {
    current_ = saved;
    return kResultNoRecord;
  }
  return Visit();
}

// ---------------------------------------------------------------------------
// Selections and order
// ---------------------------------------------------------------------------

int32_t TVdbResultSet::SelectByCondition(const std::string& code, int16_t options,
                                         const TVdbProgress& progress) {
  SetLock lock(Session, RelationSet);
  if (!lock.ok()) return kResultLocked;
  TVdbServices& services = Services();
  TVdbCoreSolver& solver = SolverOf(services);
  const int action = options & kSelectActionMask;
  const int32_t remembered = current_;
  // Compare mode bit 0 means case-sensitive unless kSelectNoCase is set, and bit 1 means prefix
  // matching. The prior mode and current relation are restored before returning.
  const uint8_t saved_mode = services.CompareMode();
  services.SetCompareMode(static_cast<uint8_t>(((options & kSelectNoCase) != 0 ? 0 : 1) |
                                               ((options & kSelectPrefix) != 0 ? 2 : 0)));
  const uint8_t saved_current = Session.CurrentRelation();
  Session.SetCurrentRelation(RelationNumber);

  const int32_t rows = RowCount();
  const std::vector<bool> marked = MarkedRows();
  int32_t total = 0;
  // The total counts only the rows the walk visits, and it is passed to progress as the second
  // argument.
  for (int32_t row = 0; row < rows; ++row) total += marked[static_cast<size_t>(row) + 1] ? 1 : 0;
  // This mirrors Selection by row number so membership tests do not search the list. New members
  // are appended in row order.
  std::vector<bool> member(static_cast<size_t>(rows) + 1, false);
  for (int32_t v : Selection) {
    if (v >= 1 && v <= rows) member[static_cast<size_t>(v)] = true;
  }
  int32_t found = 0;
  int32_t seen = 0;
  int32_t stop_at = -1;
  bool cancelled = false;
  bool failed = false;
  if (progress && progress(0, total) != 0) cancelled = true;
  for (int32_t row = 0; row < rows && !cancelled; ++row) {
    if (!marked[static_cast<size_t>(row) + 1]) continue;
    current_ = row;
    if (ReadCurrent() < 0) {
      failed = true;
      break;
    }
    const int32_t n = row + 1;
    if (solver.EvaluateCondition(code, kModeTest)) {
      // found counts every matching row, even when the action leaves the selection unchanged.
      // Toggling two matches answers 2.
      ++found;
      const size_t at = static_cast<size_t>(n);
      if (action == kSelectAdd && !member[at]) {
        Selection.Append(n);
        member[at] = true;
      } else if (action == kSelectToggle) {
        if (member[at]) {
          Selection.Remove(n);
        } else {
          Selection.Append(n);
        }
        member[at] = !member[at];
      } else if (action == kSelectRemove && member[at]) {
        Selection.Remove(n);
        member[at] = false;
      } else if (action == kSelectStop || action == kSelectStopRead) {
        stop_at = row;
        break;
      }
    }
    ++seen;
    if (progress && progress(seen, total) != 0) cancelled = true;
  }
  services.SetCompareMode(saved_mode);
  // StopRead leaves the matching row current, already read in the loop. Every other case returns
  // to the remembered row and rereads it.
  if (action == kSelectStopRead && stop_at >= 0) {
    current_ = stop_at;
  } else {
    current_ = remembered;
    ReadCurrent();
  }
  if (Session.CurrentRelation() != saved_current) Session.SetCurrentRelation(saved_current);
  // A nonzero progress answer, including the first call with 0, cancels: error 114 is reported and
  // -100 is returned. A read failure returns -100 with nothing reported.
  if (cancelled) {
    services.ReportError(kErrCancelled, "");
    return kResultEngineError;
  }
  if (failed) return kResultEngineError;
  return found;
}

int16_t TVdbResultSet::SetFiltered(bool on) {
  if (!on) {
    if (!Filtered) return kResultInvalidOrder;
    Selection = std::move(Marks);
    Marks = std::move(SavedMarks);
    SavedMarks.Clear();
    AccessMode = SavedAccessMode;
    Filtered = false;
    return 0;
  }
  // A second call while already filtered keeps the existing filter and its saved marks.
  if (!Filtered) {
    SavedMarks = std::move(Marks);
    SavedAccessMode = AccessMode;
    Marks = std::move(Selection);
    Selection.Clear();
    AccessMode = kAccessByMarks;
    Filtered = true;
  }
  // It stays on the current row if that row is a mark; otherwise it moves to the list's first mark
  // and reads it.
  if (Marks.Empty()) return 1;
  const int32_t row = GetPosition();
  if (row != 0 && Marks.Contains(row)) return 0;
  SetPosition(*Marks.ValueAt(0));
  ReadCurrent();
  return 0;
}

int32_t TVdbResultSet::ApplyFilter() {
  if (!Filtered) {
    Selection.Clear();
    return SelectByCondition(FilterText, FilterOptions, {});
  }
  // Select among the rows of the order before the filter, into a list of
  // its own, then navigate those.
  TVdbIntegerList filtered = std::move(Marks);
  TVdbIntegerList selection = std::move(Selection);
  Marks = SavedMarks;
  AccessMode = SavedAccessMode;
  Selection.Clear();
  const int32_t result = SelectByCondition(FilterText, FilterOptions, {});
  if (result >= 0) filtered = std::move(Selection);
  Selection = std::move(selection);
  Marks = std::move(filtered);
  AccessMode = kAccessByMarks;
  const int32_t row = GetPosition();
  if (!Marks.Empty() && (row == 0 || !Marks.Contains(row))) {
    SetPosition(*Marks.ValueAt(0));
    ReadCurrent();
  }
  return result;
}

int16_t TVdbResultSet::SetOrder(const std::string& name, bool /*take_selection*/) {
  // Only these two names are recognised, without regard to case. The contents of Marks are left
  // untouched, and take_selection is ignored.
  if (SameNameNoCase(name, kOrderByNumber)) {
    AccessMode = kAccessByNumber;
    return 0;
  }
  if (SameNameNoCase(name, kOrderByMarks)) {
    AccessMode = kAccessByMarks;
    return 0;
  }
  return kResultInvalidOrder;
}

}  // namespace vdb
