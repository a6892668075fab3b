// A statement's life: parsing and preparing its commands, parameters, the
// execution under its table locks, and its result.
//
// Invariants:
// - every table a prepared command names is open in the session, and the
//   command's table references name the relation they stand for (a table
//   named twice: the later references a second opening of its own name);
// - the locks an execution takes are released when it ends, whatever the
//   commands answered;
// - the statement owns its result until it is handed out; a result on a
//   temporary table takes the table's files along when it goes.
#include "engine/sql/exec/statement.h"

#include <algorithm>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/sql/exec/statement_parts.h"
#include "engine/sql/sql_modify.h"
#include "engine/sql/sql_parser.h"
#include "engine/table/index_keys.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// A name is a full path when it starts with a slash or backslash or has a colon as its second
// character, so "C:x" and "\x" are full and "data\x" is not; an empty name never is.
bool IsFullPath(const std::string& name) {
  return !name.empty() &&
         (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

// Whether a cursor of the session still reads the relation.
bool InUse(TVdbSession& session, int number) {
  // Every cursor in the cursor table is visited, but only this session's count. A cursor reads the
  // relation when it is its own relation or when the relation's bit is in its relation set or
  // linked set.
  bool used = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (&c.Session != &session) return;
    if (c.RelationNumber == number || ((c.RelationSet | c.LinkedSet) & TableBit(number)) != 0) {
      used = true;
    }
  });
  return used;
}

}  // namespace

// These codes mean the condition text itself cannot stand. CompileCondition fails on them and only
// clears any other error its trial evaluation records.
bool IsConditionFormError(int16_t code) {
  switch (code) {
    case 41:  // expression not complete
    case 42:  // operator not allowed for operand
    case 44:  // type mismatch
    case 45:  // invalid character
    case 48:  // logical operand missing
    case 49:  // illegal operand
    case 56:  // "%s" expected
    case 60:  // expression too complex
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

int16_t TVdbStatement::Locks::Shared(uint64_t set) {
  // Only relations in `set` that are open and not yet shared-locked here are wanted. They are all
  // locked in a single LockRelations call.
  uint64_t wanted = 0;
  for (int n = 1; n <= 62; ++n) {
    if ((set & TableBit(n)) == 0 || session_.Relation(n) == nullptr) continue;
    bool held = false;
    for (const auto& [number, opening] : shared_) held |= number == n;
    if (!held) wanted |= TableBit(n);
  }
  if (wanted == 0) return 0;
  // On failure the busy error names only the lowest-numbered wanted table. Nothing is added to
  // shared_, so a later Release unlocks none of them.
  if (session_.LockRelations(wanted) != 0) {
    for (int n = 1; n <= 62; ++n) {
      if ((wanted & TableBit(n)) == 0) continue;
      session_.Services().ReportError(kErrBusy, session_.Relation(n)->GetTableName());
      break;
    }
    return kResultTableLocked;
  }
  // Each opening is recorded beside its number so that ReleaseTable can tell whether the table was
  // closed or reopened since.
  for (int n = 1; n <= 62; ++n) {
    if ((wanted & TableBit(n)) != 0) shared_.emplace_back(n, session_.OpeningOf(n));
  }
  return 0;
}

int16_t TVdbStatement::Locks::Write(int number) {
  // A relation already write-locked by these locks answers 0 without locking again, so Execute can
  // ask twice for the same table.
  for (const auto& [n, opening] : write_) {
    if (n == number) return 0;
  }
  TVdbRelation* r = session_.Relation(number);
  // A number with no open relation is not an error here and takes no lock.
  if (r == nullptr) return 0;
  if (r->LockTableWrite() != 0) {
    session_.Services().ReportError(kErrBusy, r->GetTableName());
    return kResultTableLocked;
  }
  write_.emplace_back(number, session_.OpeningOf(number));
  return 0;
}

// Every entry for the number is removed from both lists. The table is unlocked only while the
// session still holds the opening that was locked; a table reopened since is forgotten without
// unlocking the new opening.
void TVdbStatement::Locks::ReleaseTable(int number) {
  for (auto it = write_.begin(); it != write_.end();) {
    if (it->first != number) {
      ++it;
      continue;
    }
    if (session_.OpeningOf(number) == it->second) session_.Relation(number)->UnlockTableWrite();
    it = write_.erase(it);
  }
  for (auto it = shared_.begin(); it != shared_.end();) {
    if (it->first != number) {
      ++it;
      continue;
    }
    if (session_.OpeningOf(number) == it->second) session_.UnlockRelations(TableBit(number));
    it = shared_.erase(it);
  }
}

// Write locks are given up before shared ones, each list from its last entry back.
void TVdbStatement::Locks::Release() {
  while (!write_.empty()) ReleaseTable(write_.back().first);
  while (!shared_.empty()) ReleaseTable(shared_.back().first);
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

TVdbStatement::TVdbStatement(TVdbSession& session) : session_(session) {}

// The result cursor and the tables the statement opened go with it. A cursor already handed out is
// the session's and is not touched.
TVdbStatement::~TVdbStatement() {
  Unprepare();
}

void TVdbStatement::CloseOwnCursor(std::unique_ptr<TVdbCursor>& cursor) {
  if (cursor == nullptr) return;
  // Only a browser has a relation to check here; any other cursor, or one on a table that is not
  // temporary, is closed directly.
  TVdbRelation* r = cursor->IsBrowser() ? cursor->Relation() : nullptr;
  if (r != nullptr && r->IsTemporary) {
    // The session closes the cursor and, with its last one, the table's
    // files.
    const int16_t handle = session_.AdoptCursor(cursor);
    // When the session cannot adopt the cursor (handle 0 or less), it falls through to a plain
    // close.
    if (handle > 0) {
      session_.CloseCursor(handle);
      return;
    }
  }
  cursor->Close();
  cursor.reset();
}

void TVdbStatement::Unprepare() {
  // The result is dropped before the tables are closed, because a result cursor still reading a
  // table would keep InUse true.
  DropResult();
  commands_.clear();
  prepared_ = false;
  executed_ = false;
  table_mask_ = 0;
  // Second openings before the tables they borrow from.
  for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
    const auto [number, opening] = *it;
    // The entry is skipped when the session is gone, or when the number now holds another opening
    // than the one the statement made.
    if (!session_.Connected() || session_.OpeningOf(number) != opening) continue;
    if (InUse(session_, number)) continue;
    bool borrowed = false;
    const int16_t handle = session_.HandleOf(number);
    // A table is also kept while another open relation is a second opening borrowing from it.
    // Walking opened_ backwards closes those second openings first, which frees their base for
    // closing.
    for (int n = 1; n <= 62; ++n) {
      TVdbRelation* other = session_.Relation(n);
      borrowed |= other != nullptr && other->BaseRelation == handle;
    }
    if (!borrowed) session_.CloseTable(handle);
  }
  // Tables kept open are forgotten too; they stay open in the session but are no longer the
  // statement's.
  opened_.clear();
}

const TVdbQueryExecutionPlan* TVdbStatement::PlanOf(size_t command) const {
  // An index past the last command gives nullptr, as does a command that has no plan.
  return command < commands_.size() ? commands_[command]->plan.get() : nullptr;
}

int16_t TVdbStatement::HandOutResultCursor() {
  if (result_ == nullptr) return 0;
  return session_.AdoptCursor(result_);
}

// ---------------------------------------------------------------------------
// Preparing
// ---------------------------------------------------------------------------

int16_t TVdbStatement::Prepare(const std::u16string& text) {
  // The text is kept even when preparing fails, so that Execute can prepare it again.
  Unprepare();
  text_ = text;
  parse_error_.reset();
  error_row_ = 0;
  error_column_ = 0;
  if (!session_.Connected()) return kResultUnspecified;
  TVdbServices& services = session_.Services();
  std::vector<std::unique_ptr<TVdbSqlCommand>> parsed;
  std::unique_ptr<ESqlParser> error =
      ParseStatements(&session_, &services, text, dialect_, locale_, parsed);
  // The error is recorded in the session as well as kept here with its row and column.
  if (error != nullptr) {
    session_.RecordParseError(*error);
    error_row_ = error->row();
    error_column_ = error->column();
    parse_error_ = std::move(error);
    return kResultSyntax;
  }
  // A text that parses into no command at all is reported as an SQL query error.
  if (parsed.empty()) {
    services.ReportError(kErrSqlQuery, "");
    return kResultCommandFailed;
  }
  for (auto& command : parsed) {
    auto c = std::make_unique<Command>();
    c->sql = std::move(command);
    commands_.push_back(std::move(c));
  }
  // Commands are prepared in order and the first failure is returned, leaving prepared_ false.
  // Commands after a structural one keep prepared false, and Execute prepares each at its turn.
  for (auto& c : commands_) {
    const int16_t r = PrepareCommand(*c);
    if (r < 0) return r;
    // What follows sees the structure this command makes only once it ran.
    if (IsStructural(c->sql->kind())) break;
  }
  prepared_ = true;
  return 0;
}

int16_t TVdbStatement::TableNumber(const std::u16string& name) {
  std::string table = NarrowToAnsi(name);
  // The directory and name are joined with a backslash unless the directory already ends in a
  // separator, e.g. "db" and "t" give "db\t" and "db/" gives "db/t".
  if (!directory_.empty() && !IsFullPath(table)) {
    const char last = directory_.back();
    table = directory_ + (last == '/' || last == '\\' ? "" : "\\") + table;
  }
  const int found = session_.FindTable(table);
  // A table the session already has open is reused and not put in opened_, so Unprepare never
  // closes it.
  if (found != 0) return static_cast<int16_t>(found);
  const int16_t handle = session_.OpenTableAsking(table);
  if (handle < 0) return kResultCommandFailed;
  // Handles map onto relation numbers: handle 5 gives 5, and handle 257 gives 1.
  const int number = (handle - 1) % 256 + 1;
  opened_.emplace_back(number, session_.OpeningOf(number));
  return static_cast<int16_t>(number);
}

int16_t TVdbStatement::OpenTables(Command& c) {
  c.tables.clear();
  // CREATE TABLE names a table that does not exist yet, so nothing is opened for it.
  if (c.sql->kind() == TSqlCommandKind::kCreateTable) return 0;
  for (const std::u16string& name : c.sql->Tables()) {
    const int16_t n = TableNumber(name);
    if (n < 0) return n;
    // c.tables keeps the order of Tables(); Execute write-locks the first entry for INSERT, UPDATE
    // and DELETE.
    c.tables.push_back(n);
  }
  return 0;
}

int16_t TVdbStatement::NameSecondOpenings(TVdbSqlSelectCommand& select) {
  // `taken` holds the numbers this FROM list already uses. The first error is latched in `result`,
  // and every table reference after it is skipped.
  std::vector<int> taken;
  int16_t result = 0;
  for (auto& ref : select.from) {
    ref->ForEachTable([&](TVdbSqlTableReference& t) {
      if (result < 0) return;
      const int16_t n = TableNumber(t.table);
      if (n < 0) {
        result = n;
        return;
      }
      if (std::find(taken.begin(), taken.end(), n) == taken.end()) {
        taken.push_back(n);
        return;
      }
      // A later mention of a table opens it again under its name and the
      // first number no open table has (or takes such an opening this
      // statement does not use yet).
      TVdbRelation* base = session_.Relation(n);
      const int16_t base_handle = session_.HandleOf(n);
      const std::string stem = base->GetTableName();
      // Candidate names are the stem with 1..62 appended. For example, "orders" named twice makes
      // the second reference "orders1". An existing "orders1" is reused only if it is a second
      // opening of the same base that is still untaken; otherwise "orders2" is tried, and so on.
      for (int k = 1; k <= 62; ++k) {
        const std::string name = stem + std::to_string(k);
        const int existing = session_.FindTable(name);
        int number = 0;
        if (existing == 0) {
          const int16_t handle = session_.OpenSecondOpening(base_handle);
          if (handle < 0) {
            result = kResultCommandFailed;
            return;
          }
          number = (handle - 1) % 256 + 1;
          session_.Relation(number)->SetAlias(name);
          opened_.emplace_back(number, session_.OpeningOf(number));
        } else if (session_.Relation(existing)->BaseRelation == base_handle &&
                   std::find(taken.begin(), taken.end(), existing) == taken.end()) {
          number = existing;
        } else {
          continue;
        }
        taken.push_back(number);
        const std::u16string renamed = WidenAnsi(name);
        // The alias changes only when the reference had no alias of its own, so the bare name in
        // expressions follows the new opening.
        if (SameName(t.alias, t.table)) t.alias = renamed;
        t.table = renamed;
        return;
      }
      // All 62 candidate names were taken.
      result = kResultCommandFailed;
    });
  }
  return result;
}

int16_t TVdbStatement::PrepareCommand(Command& c) {
  c.prepared = false;
  c.plan.reset();
  c.lifted.clear();
  // This first pass opens the tables the command names as written.
  int16_t r = OpenTables(c);
  if (r < 0) return r;
  TVdbSqlSelectCommand* select = nullptr;
  if (c.sql->kind() == TSqlCommandKind::kSelect) {
    select = static_cast<TVdbSqlSelectCommand*>(c.sql.get());
  } else if (c.sql->kind() == TSqlCommandKind::kInsert) {
    select = static_cast<TVdbSqlInsertCommand*>(c.sql.get())->select.get();
  }
  if (select != nullptr) {
    r = NameSecondOpenings(*select);
    if (r < 0) return r;
    // The references now name the relations they stand for.
    r = OpenTables(c);
    if (r < 0) return r;
  }
  if (c.sql->Prepare() != 0) return kResultCommandFailed;
  if (select != nullptr) {
    r = BuildPlan(c, *select);
    if (r < 0) return r;
  }
  // Openings are stored in the same order as c.tables, so that TablesStillOpen can compare them
  // pair by pair. table_mask_ collects across all commands until Unprepare resets it.
  c.openings.clear();
  for (int n : c.tables) {
    table_mask_ |= TableBit(n);
    c.openings.push_back(session_.OpeningOf(n));
  }
  c.prepared = true;
  return 0;
}

bool TVdbStatement::TablesStillOpen(const Command& c) {
  for (size_t i = 0; i < c.tables.size(); ++i) {
    // The check is made per number against the opening recorded at prepare time.
    if (session_.OpeningOf(c.tables[i]) == c.openings[i]) continue;
    // Closed (or closed and opened again) since the command was prepared:
    // its plan and columns may no longer be the table's.
    session_.Services().ReportError(kErrTableNotOpen, NarrowToAnsi(c.sql->TableList()));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

int16_t TVdbStatement::SetParameter(std::u16string_view name, std::u16string_view value,
                                    int16_t type, int32_t byte_length) {
  int16_t result = 0;
  // Every command receives the value. The first nonzero answer is the one returned, but later
  // commands are still set.
  for (auto& c : commands_) {
    const int16_t r = c->sql->SetParameter(name, value, byte_length, type);
    if (r != 0 && result == 0) result = r;
  }
  return result;
}

void TVdbStatement::ClearParameters() {
  for (auto& c : commands_) c->sql->ClearParameters();
}

// ---------------------------------------------------------------------------
// Executing
// ---------------------------------------------------------------------------

namespace {

// Only these kinds take a write lock, and only on their first table.
bool Writes(TSqlCommandKind kind) {
  return kind == TSqlCommandKind::kInsert || kind == TSqlCommandKind::kUpdate ||
         kind == TSqlCommandKind::kDelete;
}

}  // namespace

int32_t TVdbStatement::Execute(bool live) {
  // The value stays -1 unless every command runs.
  rows_affected_ = -1;
  plan_lines_.clear();
  if (!session_.Connected()) return kResultUnspecified;
  // A text that changes the structure is prepared afresh for every run
  // after the first: the tables its commands name are others by then.
  bool structural = false;
  for (const auto& c : commands_) structural |= IsStructural(c->sql->kind());
  // A text is prepared afresh when it is not prepared, or when it has a structural command and has
  // run before.
  if (!prepared_ || (structural && executed_)) {
    if (text_.empty()) {
      session_.Services().ReportError(kErrSqlQuery, "");
      return kResultCannotExecute;
    }
    const int16_t r = Prepare(text_);
    if (r < 0) return r;
  }
  // This is set before anything runs, so a text with a structural command is prepared again on its
  // next run even if this run fails.
  executed_ = true;
  for (const auto& c : commands_) {
    if (c->prepared && !TablesStillOpen(*c)) return kResultCommandFailed;
  }
  Locks locks(session_);
  // The tables of every command prepared so far, for the whole execution:
  // the written ones with the write lock, the others shared.
  auto lock = [&](const Command& c) -> int16_t {
    if (IsStructural(c.sql->kind()) || c.tables.empty()) return 0;
    uint64_t read = 0;
    for (size_t i = 0; i < c.tables.size(); ++i) {
      if (i == 0 && Writes(c.sql->kind())) {
        const int16_t r = locks.Write(c.tables[0]);
        if (r < 0) return r;
      } else {
        read |= TableBit(c.tables[i]);
      }
    }
    return locks.Shared(read);
  };
  // Write locks for every prepared writing command are taken before any shared lock. The lambda's
  // later Write calls on the same tables then answer 0 at once.
  for (const auto& c : commands_) {
    if (c->prepared && Writes(c->sql->kind())) {
      if (const int16_t r = locks.Write(c->tables[0]); r < 0) return r;
    }
  }
  for (const auto& c : commands_) {
    if (!c->prepared) continue;
    if (const int16_t r = lock(*c); r < 0) return r;
  }
  int32_t total = 0;
  int32_t failure = 0;
  for (auto& c : commands_) {
    // A command left unprepared behind a structural one is prepared and locked only now, after the
    // commands before it have run.
    if (!c->prepared) {
      int16_t r = PrepareCommand(*c);
      if (r == 0) r = lock(*c);
      if (r < 0) {
        failure = r;
        break;
      }
    }
    const int32_t r = Run(*c, live, locks);
    // The first negative answer stops the loop, and the commands after it do not run. Nothing here
    // undoes what the earlier commands changed.
    if (r < 0) {
      failure = r;
      break;
    }
    total += r;
  }
  locks.Release();
  if (failure < 0) return failure;
  rows_affected_ = total;
  return total;
}

int32_t TVdbStatement::Run(Command& c, bool live, Locks& locks) {
  switch (c.sql->kind()) {
    case TSqlCommandKind::kSelect: {
      // The old result is closed before the SELECT runs, so a failed SELECT leaves no result. A
      // SELECT adds 0 to the execution's total.
      DropResult();
      std::unique_ptr<TVdbCursor> out;
      const int16_t r = RunSelect(c, *static_cast<TVdbSqlSelectCommand*>(c.sql.get()), live, out);
      if (r < 0) return r;
      result_ = std::move(out);
      return 0;
    }
    case TSqlCommandKind::kInsert:
      return RunInsert(c);
    case TSqlCommandKind::kUpdate:
      return RunUpdate(c);
    case TSqlCommandKind::kDelete:
      return RunDelete(c);
    case TSqlCommandKind::kCreateTable:
      return RunCreateTable(c);
    case TSqlCommandKind::kCreateIndex:
      return RunCreateIndex(c);
    case TSqlCommandKind::kAlterTable:
      return RunAlterTable(c, locks);
    case TSqlCommandKind::kDrop:
      return RunDrop(c, locks);
  }
  // A command kind without a case here answers kResultEngine.
  return kResultEngine;
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

int16_t TVdbStatement::CompileCondition(const std::u16string& text, int table, uint64_t tables,
                                        int16_t failure, std::string& code) {
  code.clear();
  TVdbServices& services = session_.Services();
  // The current relation and the tree set are changed only for the translation and the trial
  // evaluation, and both are restored on every path.
  const uint8_t saved_current = session_.CurrentRelation();
  session_.SetCurrentRelation(table);
  const uint64_t saved_tree = session_.TreeSet();
  session_.SetTreeSet(saved_tree | tables);
  uint64_t mask = 0;
  int16_t r = CoderOf(services).TranslateText(0, table, text, mask, code);
  if (r == 0) {
    // The coder takes operators where they stand; one evaluation finds
    // those that cannot stand there.
    int16_t first_error = 0;
    // The trial evaluation is made in pre-test mode without a record.
    SolverOf(services).EvaluateCondition(code, kModePreTest, nullptr, nullptr, &first_error);
    if (IsConditionFormError(first_error)) {
      r = failure;
    } else if (first_error != 0) {
      services.ClearError();
    }
  } else {
    r = failure;
  }
  session_.SetTreeSet(saved_tree);
  session_.SetCurrentRelation(saved_current);
  // A failed condition leaves no partial code behind for the caller.
  if (r != 0) code.clear();
  return r;
}

int16_t TVdbStatement::Matching(TVdbRelation& r, const std::string& code,
                                std::vector<int32_t>& out) {
  out.clear();
  TVdbCoreSolver& solver = SolverOf(session_.Services());
  // The relation's ranges, marks and access are changed for the scan and restored afterwards by
  // `saved`.
  TVdbRelationState saved(r);
  r.ClearRanges();
  r.Marks = &r.OwnMarks;
  r.SetAccess(0, kAccessByNumber);
  bool pretest = false;
  if (!code.empty() && r.ChooseIndexForCondition(code) >= 0) {
    // A key of fields tells a field's value before the record is read.
    pretest = !IsExpressionIndex(r.Indexes[r.CurrentIndex]->File->description());
    plan_lines_.push_back(r.GetTableName() + ": index " + PlanIndexName(r, r.CurrentIndex) +
                          ", within the key range WHERE allows");
  } else {
    plan_lines_.push_back(r.GetTableName() + ": every record");
  }
  int16_t result = 0;
  bool end = false;
  int32_t n = r.GotoFirstOrLast(true, end);
  while (!end) {
    r.DataFile->set_current_record(n);
    // Without a condition every record is taken without being read.
    if (code.empty()) {
      out.push_back(n);
    } else if (!pretest || solver.EvaluateCondition(code, kModePreTest)) {
      // A read failure stops the scan with kResultEngine. The numbers gathered so far stay in
      // `out`, sorted.
      if (r.ReadRecord(n, r.DataFile->record(), nullptr, 0, kAccessByNumber) < 0) {
        result = kResultEngine;
        break;
      }
      int16_t error = 0;
      if (solver.EvaluateCondition(code, kModeTest, nullptr, nullptr, &error)) out.push_back(n);
      // An evaluation error is cleared, and a record whose test still answered true is kept.
      if (error != 0) session_.Services().ClearError();
    }
    n = r.Skip(true, end);
  }
  saved.Restore();
  // The scan may have followed index order, so the numbers are sorted into record-number order.
  std::sort(out.begin(), out.end());
  return result;
}

}  // namespace vdb
