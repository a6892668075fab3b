// INSERT, UPDATE and DELETE.
//
// Invariants:
// - the records UPDATE and DELETE change are found first, all of them,
//   before the first is changed: a change that moves a record within the
//   scan's index, or a delete that moves the last record into a hole, can
//   neither let a record be visited twice nor be missed;
// - a record is changed whole or not at all: its new values are set on a
//   copy of the record, its new memo and blob values are written as values
//   of their own, and only once the record is written do the values it
//   replaced go; when it cannot be written the new values go instead;
// - an error ends the command; the records changed before it stay changed.
#include <algorithm>
#include <cstring>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/sql/exec/statement_parts.h"
#include "engine/sql/sql_modify.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kResultDeleteFailed = -20;

bool IsBlockType(uint8_t type) {
  return type == kFtMemo || type == kFtBlob || type == kFtWideMemo;
}

// One column a command sets.
struct Assignment {
  int field = 0;
  uint8_t type = 0;
  std::string code;  // "$column := value", for columns of stored values
  bool block = false;
  std::u16string text;  // a memo or blob column's new content
  std::string bytes;    // the same in Windows-1252, for a memo or blob
};

// A memo or blob value written for a record, and the reference it took the
// place of.
struct WrittenValue {
  int field = 0;
  int32_t before = 0;
  int32_t after = 0;
};

int32_t ReferenceAt(TVdbRelation& r, const uint8_t* record, int field) {
  const int offset = r.FieldOffset(field);
  return offset < 0 ? 0 : le::GetI32(record + offset);
}

// Frees a memo or blob value no record refers to.
void FreeValue(TVdbRelation& r, int field, int32_t reference) {
  if (reference == 0) return;
  std::vector<uint8_t> holder(static_cast<size_t>(r.DataFile->record_size()), 0);
  le::PutI32(holder.data() + r.FieldOffset(field), reference);
  if (r.GetFieldDescriptor(field).type == kFtMemo) {
    r.WriteMemo(field, "", holder.data());
  } else {
    r.WriteBlob(field, "", holder.data());
  }
}

// Writes the block values of the assignments into the record buffer, each
// as a new value: 0 or the first failure, with what was written undone.
int16_t WriteBlocks(TVdbRelation& r, const std::vector<Assignment>& assignments,
                    std::vector<WrittenValue>& written) {
  uint8_t* record = r.DataFile->record();
  for (const Assignment& a : assignments) {
    if (!a.block) continue;
    WrittenValue w;
    w.field = a.field;
    w.before = ReferenceAt(r, record, a.field);
    le::PutI32(record + r.FieldOffset(a.field), 0);
    int16_t result = 0;
    if (a.type == kFtMemo) {
      result = r.WriteMemo(a.field, a.bytes, record);
    } else if (a.type == kFtWideMemo) {
      result = r.WriteWideMemo(a.field, a.text, record);
    } else {
      result = r.WriteBlob(a.field, a.bytes, record);
    }
    if (result < 0) {
      le::PutI32(record + r.FieldOffset(a.field), w.before);
      for (const WrittenValue& done : written) FreeValue(r, done.field, done.after);
      written.clear();
      return result;
    }
    w.after = ReferenceAt(r, record, a.field);
    written.push_back(w);
  }
  return 0;
}

// Another browser of the process is editing record n of the relation.
bool EditedElsewhere(TVdbRelation& r, int32_t n) {
  bool edited = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (!c.IsBrowser() || c.EditLevel == 0) return;
    auto& b = static_cast<TVdbBrowser&>(c);
    TVdbRelation* other = b.Relation();
    edited |= other != nullptr && &other->Owner() == &r.Owner() && b.Position == n;
  });
  return edited;
}

// The column of a relation by name (without case): its number 1..n, 0 when
// none.
int ColumnNumber(TVdbRelation& r, const std::u16string& name) {
  TVdbTableSource* source = r.AsTableSource();
  for (int c = 1; c <= source->ColumnCount(); ++c) {
    if (SameName(source->Column(c)->name, name)) return c;
  }
  return 0;
}

}  // namespace

namespace {

// The assignments of column names (all columns but the AutoInc one when
// none are named) to values: 0, -10 (unknown column, error 50), -25 (an
// AutoInc column, error 157) or -46 (a value that does not compile, a
// memo or blob value that is not a constant, or one with a character
// Windows-1252 cannot hold).
template <typename Translate, typename Lone>
int16_t PrepareAssignments(TVdbSession& session, int number,
                           const std::vector<std::u16string>& names, size_t values,
                           Translate translate, Lone lone, std::vector<Assignment>& out) {
  TVdbRelation& r = *session.Relation(number);
  TVdbServices& services = session.Services();
  out.clear();
  std::vector<int> columns;
  if (names.empty()) {
    TVdbTableSource* source = r.AsTableSource();
    for (int c = 1; c <= source->ColumnCount() && columns.size() < values; ++c) {
      if (source->Column(c)->type != ctAutoInc) columns.push_back(c);
    }
  } else {
    for (size_t i = 0; i < names.size() && i < values; ++i) {
      const int c = ColumnNumber(r, names[i]);
      if (c == 0) {
        services.ReportError(kErrUnknownIdentifier, NarrowToAnsi(names[i]));
        return kResultUnknownColumn;
      }
      columns.push_back(c);
    }
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = columns[i];
    Assignment a;
    a.field = r.DataFile->ColumnField(column);
    a.type = r.GetFieldDescriptor(a.field).type;
    const std::string name = r.GetFieldDescriptor(a.field).name;
    if (a.type == kFtAutoInc) {
      services.ReportError(kErrAutoIncModified, name);
      return kResultWriteFailed;
    }
    if (a.type == kFtRelation) continue;
    if (IsBlockType(a.type)) {
      // Such a column takes only a constant's text.
      const TSqlFactor* f = lone(i);
      if (f == nullptr || f->sign != 0) {
        services.ReportError(kErrTypeMismatch, name);
        return kResultCommandFailed;
      }
      a.block = true;
      a.text = f->literal_type == kSqlTypeNull ? std::u16string() : f->literal;
      // Refused here, before any record is touched.
      char32_t bad = 0;
      if (a.type != kFtWideMemo && !Utf16ToAnsi(a.text, a.bytes, &bad)) {
        services.ReportError(kErrInvalidCharacter, CharacterName(bad));
        return kResultCommandFailed;
      }
      out.push_back(std::move(a));
      continue;
    }
    std::u16string value;
    if (translate(i, value) != 0) return kResultCommandFailed;
    std::u16string text;
    AppendColumnReference(text, r.AsTableSource()->Column(column)->name);
    text += u" := " + value;
    uint64_t mask = 0;
    if (CoderOf(services).TranslateText(0, number, text, mask, a.code) != 0) {
      return kResultCommandFailed;
    }
    out.push_back(std::move(a));
  }
  return 0;
}

// Sets the values of the assignments of stored values in the relation's
// record buffer: 0 or -46.
int16_t Assign(TVdbServices& services, const std::vector<Assignment>& assignments) {
  TVdbCoreSolver& solver = SolverOf(services);
  for (const Assignment& a : assignments) {
    if (a.block) continue;
    TVdbVariant v;
    if (solver.EvaluateValue(a.code, kModeTest, v) != 0) return kResultCommandFailed;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// INSERT
// ---------------------------------------------------------------------------

int32_t TVdbStatement::RunInsert(Command& c) {
  auto& insert = *static_cast<TVdbSqlInsertCommand*>(c.sql.get());
  const int number = c.tables.front();
  TVdbRelation& r = *session_.Relation(number);
  TVdbServices& services = session_.Services();
  session_.SetCurrentRelation(number);

  if (insert.select != nullptr) {
    std::unique_ptr<TVdbCursor> rows;
    if (const int16_t s = RunSelect(c, *insert.select, false, rows); s < 0) return s;
    auto release = [&](int32_t answer) {
      std::unique_ptr<TVdbCursor> gone = std::move(rows);
      CloseOwnCursor(gone);
      return answer;
    };
    if (rows->GetRecordCount() <= 0) return release(0);
    // Target field f takes the source column map[f - 1].
    std::vector<int16_t> map(static_cast<size_t>(r.GetFieldCount()), 0);
    const int sources = rows->ColumnCount();
    if (insert.columns.empty()) {
      const int columns = r.DataFile->column_count();
      for (int i = 1; i <= columns && i <= sources; ++i) {
        map[static_cast<size_t>(r.DataFile->ColumnField(i) - 1)] = static_cast<int16_t>(i);
      }
    } else {
      for (size_t i = 0; i < insert.columns.size(); ++i) {
        const int column = ColumnNumber(r, insert.columns[i]);
        if (column == 0) {
          services.ReportError(kErrUnknownIdentifier, NarrowToAnsi(insert.columns[i]));
          return release(kResultUnknownColumn);
        }
        if (static_cast<int>(i) < sources) {
          map[static_cast<size_t>(r.DataFile->ColumnField(column) - 1)] =
              static_cast<int16_t>(i + 1);
        }
      }
    }
    session_.SetCurrentRelation(number);
    const int32_t copied = rows->CopyRowsInto(map, {}, false);
    return release(copied < 0 ? int32_t{kResultWriteFailed} : copied);
  }

  std::vector<Assignment> assignments;
  int16_t p = PrepareAssignments(
      session_, number, insert.columns, insert.values.size(),
      [&](size_t i, std::u16string& out) { return insert.TranslateValue(i, out); },
      [&](size_t i) { return insert.values[i]->LoneValue(); }, assignments);
  if (p < 0) return p;
  uint8_t* record = r.DataFile->record();
  r.DataFile->BlankRecord(record);
  r.DataFile->set_current_record(0);
  r.AssignAutoInc();
  std::vector<WrittenValue> written;
  if (p == 0) p = Assign(services, assignments);
  if (p == 0) {
    r.ComputeFields();
    if (WriteBlocks(r, assignments, written) < 0) p = kResultWriteFailed;
  }
  if (p == 0 && r.AppendRecord(true, 0) != 0) p = kResultWriteFailed;
  if (p < 0) {
    for (const WrittenValue& w : written) FreeValue(r, w.field, w.after);
    r.ReleaseAutoInc();
    return p;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// UPDATE
// ---------------------------------------------------------------------------

int32_t TVdbStatement::RunUpdate(Command& c) {
  auto& update = *static_cast<TVdbSqlUpdateCommand*>(c.sql.get());
  const int number = c.tables.front();
  TVdbRelation& r = *session_.Relation(number);
  TVdbServices& services = session_.Services();
  std::u16string where;
  if (update.TranslateWhere(where) != 0) return kResultInvalidExpression;
  std::string code;
  if (!where.empty() && CompileCondition(where, number, 0, kResultInvalidExpression, code) < 0) {
    return kResultInvalidExpression;
  }
  const uint8_t saved_current = session_.CurrentRelation();
  session_.SetCurrentRelation(number);
  std::vector<Assignment> assignments;
  int16_t failure = PrepareAssignments(
      session_, number, update.columns, update.values.size(),
      [&](size_t i, std::u16string& out) { return update.TranslateValue(i, out); },
      [&](size_t i) { return update.values[i]->LoneValue(); }, assignments);
  std::vector<int32_t> rows;
  if (failure == 0) failure = Matching(r, code, rows);
  if (failure < 0) {
    session_.SetCurrentRelation(saved_current);
    return failure;
  }
  TVdbRelationState saved(r);
  r.ClearRanges();
  r.SetAccess(0, kAccessByNumber);
  const int record_size = r.DataFile->record_size();
  std::vector<uint8_t> old(static_cast<size_t>(record_size));
  int32_t changed = 0;
  for (int32_t n : rows) {
    if (EditedElsewhere(r, n)) {
      services.ReportError(kErrEditedElsewhere, r.GetTableName());
      failure = kResultLocked;
      break;
    }
    r.DataFile->set_current_record(n);
    if (r.LockRecord() != 0) {
      services.ReportError(kErrEditedElsewhere, r.GetTableName());
      failure = kResultLocked;
      break;
    }
    uint8_t* record = r.DataFile->record();
    if (r.ReadRecord(n, record, nullptr, 0, kAccessByNumber) < 0) {
      r.UnlockRecord();
      failure = kResultEngine;
      break;
    }
    std::memcpy(old.data(), record, old.size());
    std::vector<WrittenValue> written;
    failure = Assign(services, assignments);
    if (failure == 0 && WriteBlocks(r, assignments, written) < 0) failure = kResultWriteFailed;
    bool key_changed = false;
    if (failure == 0 && r.UpdateRecord(old.data(), key_changed, 0, false, false, true) != 0) {
      failure = kResultWriteFailed;
    }
    if (failure < 0) {
      for (const WrittenValue& w : written) FreeValue(r, w.field, w.after);
      std::memcpy(record, old.data(), old.size());
      r.UnlockRecord();
      break;
    }
    // The values the record no longer refers to.
    for (const WrittenValue& w : written) {
      if (w.before != w.after) FreeValue(r, w.field, w.before);
    }
    r.UnlockRecord();
    ++changed;
  }
  r.FlushChanges(true);
  saved.Restore();
  if (changed > 0) NotifyChange(session_.Number(), static_cast<uint8_t>(number), 0);
  session_.SetCurrentRelation(saved_current);
  return failure < 0 ? failure : changed;
}

// ---------------------------------------------------------------------------
// DELETE
// ---------------------------------------------------------------------------

int32_t TVdbStatement::RunDelete(Command& c) {
  auto& del = *static_cast<TVdbSqlDeleteCommand*>(c.sql.get());
  const int number = c.tables.front();
  TVdbRelation& r = *session_.Relation(number);
  TVdbServices& services = session_.Services();
  std::u16string where;
  if (del.TranslateWhere(where) != 0) return kResultInvalidExpression;
  std::string code;
  if (!where.empty() && CompileCondition(where, number, 0, kResultInvalidExpression, code) < 0) {
    return kResultInvalidExpression;
  }
  const uint8_t saved_current = session_.CurrentRelation();
  session_.SetCurrentRelation(number);
  std::vector<int32_t> rows;
  int16_t failure = Matching(r, code, rows);
  session_.SetCurrentRelation(saved_current);
  if (failure < 0) return failure;
  if (rows.empty()) return 0;
  // A record being edited through a browser of the process is not taken
  // from under it: then none goes.
  for (int32_t n : rows) {
    if (EditedElsewhere(r, n)) {
      services.ReportError(kErrEditedElsewhere, r.GetTableName());
      return kResultLocked;
    }
  }
  TVdbBrowser batch(session_, number);
  if (batch.Open() < 0) return kResultDeleteFailed;
  for (int32_t n : rows) batch.Selection.Append(n);
  failure = batch.DeleteSelected({});
  batch.Close();
  if (failure == kResultLocked) return failure;
  if (failure < 0) return kResultDeleteFailed;
  return static_cast<int32_t>(rows.size());
}

}  // namespace vdb
