// SELECT: its plan, and its result as a live browser on the table, a result
// set, or a browser on a temporary table of grouped rows.
//
// Invariants of a grouped result:
// - its rows come from a result set ordered by the grouping columns, so
//   that the rows of one group arrive together; a group becomes one record
//   of the temporary table when HAVING holds for it;
// - the temporary table lies in the session's private directory and goes
//   with its last cursor; a failure on the way removes it at once.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "engine/cursor/browser.h"
#include "engine/cursor/result_set.h"
#include "engine/cursor/session.h"
#include "engine/expr/code.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/sql/exec/field_values.h"
#include "engine/sql/exec/statement_parts.h"
#include "engine/sql/sql_select.h"
#include "engine/table/index_keys.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrFullText = 128;
constexpr int16_t kErrCannotOrder = 161;
constexpr int kTemporaryNameAttempts = 100;
constexpr const char* kGroupRecordId = "_RecordId";

std::string Ansi(const std::u16string& text) {
  return NarrowToAnsi(text);
}

// The column a lone column reference names among the plan's tables (a
// qualified one in its table, a bare one in the first table that has it).
bool JoinColumnOf(TVdbSession& session, const std::vector<int>& tables, const TVdbSqlExpression* e,
                  TVdbJoinColumn& out) {
  const TSqlFactor* f = e != nullptr ? e->LoneColumn() : nullptr;
  if (f == nullptr || f->sign != 0) return false;
  const std::string name = Ansi(f->name);
  if (!f->table.empty()) {
    const int n = session.FindTable(Ansi(f->table));
    if (n == 0 || std::find(tables.begin(), tables.end(), n) == tables.end()) return false;
    const int field = session.Relation(n)->FieldNumberByName(name);
    if (field <= 0) return false;
    out = {n, field};
    return true;
  }
  for (int n : tables) {
    const int field = session.Relation(n)->FieldNumberByName(name);
    if (field > 0) {
      out = {n, field};
      return true;
    }
  }
  return false;
}

bool IsAggregate(const TSqlFactor& f) {
  if (f.kind != TSqlFactor::Kind::kFunction) return false;
  const auto* fn = dynamic_cast<const TSqlStdFunction*>(f.function.get());
  return fn != nullptr && fn->code >= kSqlFnMax && fn->code <= kSqlFnCount;
}

bool HasAggregate(const TVdbSqlExpression& e) {
  bool found = false;
  ForEachFactor(e, [&](const TSqlFactor& f) { found |= IsAggregate(f); });
  return found;
}

// "$Name" for a sort specification, "-" before a descending one; only the
// column part of a qualified name when `bare`.
std::string SortItem(const TSqlSortSpecification& s, bool bare) {
  std::u16string column = s.column;
  if (bare) {
    const size_t dot = column.rfind(u'.');
    if (dot != std::u16string::npos) column = column.substr(dot + 1);
  }
  std::u16string ref;
  AppendColumnReference(ref, column);
  return (s.ascending ? "" : "-") + Ansi(ref);
}

std::string SortList(const std::vector<TSqlSortSpecification>& specs, bool bare) {
  std::string out;
  for (const TSqlSortSpecification& s : specs) {
    if (!out.empty()) out += ",";
    out += SortItem(s, bare);
  }
  return out;
}

// The index of the relation whose segments are the ORDER BY's columns in
// their directions, -1 when none is.
int IndexForOrder(TVdbRelation& r, const std::vector<TSqlSortSpecification>& order) {
  for (const TSqlSortSpecification& s : order) {
    if (s.position != 0 || s.expression != nullptr) return -1;
  }
  for (int slot = r.FirstUsableSlot(); slot <= r.TopIndex && slot < kIndexSlots; ++slot) {
    if (r.Indexes[slot] == nullptr || r.EnsureIndexOpen(slot) != 0) continue;
    const TVdbIndexDescription& d = r.Indexes[slot]->File->description();
    if (IsExpressionIndex(d) || d.SegmentCount() != static_cast<int>(order.size())) continue;
    bool same = true;
    for (size_t i = 0; same && i < order.size(); ++i) {
      std::u16string column = order[i].column;
      const size_t dot = column.rfind(u'.');
      if (dot != std::u16string::npos) column = column.substr(dot + 1);
      const TVdbIndexSegment& s = d.segments[i];
      same = !SegmentIsVariable(s.field) && s.type != kKeyTypeMasterRecord &&
             SegmentNumber(s.field) == r.FieldNumberByName(Ansi(column)) &&
             SegmentDescending(s.field) == !order[i].ascending;
    }
    if (same) return slot;
  }
  return -1;
}

bool IsBlockType(uint8_t type) {
  return type == kFtMemo || type == kFtBlob || type == kFtWideMemo;
}

// A column's value from a row buffer into a field of a record.
void CopyValue(const TVdbFieldDesc& from, const uint8_t* value, int level, TVdbRelation& to,
               uint8_t* record, int field) {
  const TVdbFieldDesc& f = to.GetFieldDescriptor(field);
  const int offset = to.FieldOffset(field);
  if (offset < 0 || IsBlockType(f.type)) return;
  if (from.type == f.type && from.storage() == f.storage() && level == to.DataFile->level()) {
    std::memcpy(record + offset, value, static_cast<size_t>(f.storage()));
    return;
  }
  bool is_null = false;
  if (IsIntegerType(from.type) && IsIntegerType(f.type)) {
    int64_t v = 0;
    if (StoredInteger(value, from, level, v, is_null)) {
      if (is_null) {
        SetText(to, record, field, "", true);
      } else {
        SetInteger(to, record, field, v);
      }
    }
    return;
  }
  if (from.type == kFtWideString && f.type == kFtWideString) {
    // Wide text crosses whole, whatever its script.
    std::vector<char16_t> wide(static_cast<size_t>(from.storage()) / 2 + 1, 0);
    if (TVdbRelation::GetFieldValue(value, from, level, kValueWideText, is_null,
                                    static_cast<int32_t>(wide.size() * 2), wide.data())) {
      to.SetField(record, field, wide.data(), is_null, kValueWideText);
    }
    return;
  }
  std::string text;
  if (StoredText(value, from, level, text, is_null)) SetText(to, record, field, text, is_null);
}

std::string RandomName() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>('a' + rng() % 26);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

int16_t TVdbStatement::BuildPlan(Command& c, TVdbSqlSelectCommand& select) {
  auto plan = std::make_unique<TVdbQueryExecutionPlan>(session_);
  std::vector<int> tables;
  int16_t failed = 0;
  std::function<void(const TVdbSqlTableReference&)> build = [&](const TVdbSqlTableReference& ref) {
    if (failed < 0) return;
    if (!ref.join) {
      const int16_t n = TableNumber(ref.table);
      if (n < 0) {
        failed = n;
        return;
      }
      tables.push_back(n);
      plan->PushRelation(n);
      return;
    }
    build(*ref.left);
    build(*ref.right);
    if (failed < 0) return;
    std::u16string on;
    if (ref.on != nullptr) ref.on->Translate(on);
    TVdbJoinColumn a;
    TVdbJoinColumn b;
    if (ref.on == nullptr || !JoinColumnOf(session_, tables, ref.on->left.get(), a) ||
        !JoinColumnOf(session_, tables, ref.on->right.get(), b)) {
      session_.Services().ReportError(146, Ansi(on));
      failed = kResultCommandFailed;
      return;
    }
    failed = plan->PushJoin(ref.join_kind, a, b, Ansi(on));
  };
  for (size_t i = 0; i < select.from.size() && failed == 0; ++i) {
    build(*select.from[i]);
    if (i > 0 && failed == 0) failed = plan->PushCrossProduct();
  }
  if (failed < 0) return failed;
  if (const int16_t r = plan->Finish(); r < 0) return r;
  // Equalities of two tables' columns that WHERE asks of every row join
  // the tables instead of being tested on every pair of records.
  if (select.where != nullptr && select.where->terms.size() == 1) {
    const auto& factors = select.where->terms[0].factors;
    c.lifted.assign(factors.size(), false);
    for (bool again = true; again;) {
      again = false;
      for (size_t i = 0; i < factors.size() && !again; ++i) {
        const TSqlBooleanFactor& f = *factors[i];
        if (c.lifted[i] || f.negated || f.condition != nullptr || f.op != TSqlOperator::kEqual) {
          continue;
        }
        TVdbJoinColumn a;
        TVdbJoinColumn b;
        if (!JoinColumnOf(session_, tables, f.left.get(), a) ||
            !JoinColumnOf(session_, tables, f.right.get(), b) || a.table == b.table) {
          continue;
        }
        if (plan->LiftJoin(a, b)) {
          c.lifted[i] = true;
          again = true;
        }
      }
    }
  }
  c.plan = std::move(plan);
  return 0;
}

int16_t TVdbStatement::ResidualWhere(Command& c, TVdbSqlSelectCommand& select,
                                     std::u16string& out) {
  out.clear();
  if (std::find(c.lifted.begin(), c.lifted.end(), true) == c.lifted.end()) {
    return select.TranslateWhere(out) != 0 ? kResultCommandFailed : int16_t{0};
  }
  const auto& factors = select.where->terms[0].factors;
  for (size_t i = 0; i < factors.size(); ++i) {
    if (c.lifted[i]) continue;
    if (!out.empty()) out += u" AND ";
    factors[i]->Translate(out);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

int16_t TVdbStatement::RunSelect(Command& c, TVdbSqlSelectCommand& select, bool live,
                                 std::unique_ptr<TVdbCursor>& out) {
  TVdbServices& services = session_.Services();
  if (!select.full_text.empty()) {
    // The engine keeps no full-text keyword index to search.
    services.ReportError(kErrFullText, Ansi(select.full_text.front().text));
    return kResultInvalidExpression;
  }
  // The select list (an expression of more than a column in parentheses),
  // the display names and the ORDER BY, as the cursors take them.
  std::string items;
  std::string names;
  bool grouped = !select.group_by.empty();
  for (size_t i = 0; i < select.items.size(); ++i) {
    std::u16string text;
    if (select.TranslateItem(i, text) != 0) return kResultCommandFailed;
    // A lone column or function stays what it is: a function alone may be
    // an aggregate, which the cursor keeps as such only without them.
    const TVdbSqlExpression& e = *select.items[i];
    if (e.terms.size() != 1 || e.terms[0].factors.size() != 1) text = u"(" + text + u")";
    grouped |= HasAggregate(*select.items[i]);
    if (i > 0) {
      items += "\n";
      names += "\n";
    }
    // The cursors take the select list in UTF-8 and the display names as
    // 8-bit text, which refuses a character it cannot hold rather than show
    // another.
    const std::u16string& alias = i < select.aliases.size() ? select.aliases[i] : u"";
    std::string alias_ansi;
    char32_t bad = 0;
    if (!Utf16ToAnsi(alias, alias_ansi, &bad)) {
      session_.Services().ReportError(kErrInvalidCharacter, CharacterName(bad));
      return kResultCommandFailed;
    }
    items += Utf16ToUtf8(text);
    if (!alias.empty()) names += "\"" + alias_ansi + "\"";
  }
  std::u16string where;
  if (const int16_t r = ResidualWhere(c, select, where); r < 0) return r;
  if (grouped || select.distinct) {
    return RunGrouped(c, select, items, names, where,
                      grouped ? SortList(select.group_by, false) : std::string("*"), out);
  }
  const std::vector<int> order = c.plan->TableOrder();
  const int main = order.front();
  TVdbRelation& r = *session_.Relation(main);

  if (live && order.size() == 1) {
    const int slot = select.order_by.empty() ? 0 : IndexForOrder(r, select.order_by);
    if (slot >= 0) {
      // The table itself, seen through the projection, the filter and the
      // order of the query.
      auto b = std::make_unique<TVdbBrowser>(session_, main);
      if (b->DefineTableColumns(items, names) != 0) return kResultCommandFailed;
      if (const int16_t o = b->Open(); o < 0) return o;
      if (!select.order_by.empty() && b->SetOrder(r.IndexName(slot), false) < 0) {
        return kResultCommandFailed;
      }
      if (!where.empty()) {
        if (const int16_t f = b->SetFilterCondition(where, kSelectAdd); f < 0) return f;
        b->SetFiltered(true);
      }
      plan_lines_.push_back(r.GetTableName() + ": the table itself" +
                            (select.order_by.empty()
                                 ? std::string()
                                 : ", in the order of index " + PlanIndexName(r, slot)) +
                            (where.empty() ? "" : ", WHERE as its filter"));
      out = std::move(b);
      return 0;
    }
  }

  std::string code;
  if (!where.empty()) {
    const int16_t compiled =
        CompileCondition(where, main, c.plan->TableMask(), kResultCommandFailed, code);
    if (compiled < 0) return compiled;
  }
  c.plan->SetCondition(code);
  const uint8_t saved_current = session_.CurrentRelation();
  session_.SetCurrentRelation(main);
  c.plan->ChooseRanges();
  session_.SetCurrentRelation(saved_current);
  // ORDER BY a result column by its name or number, or by any column or
  // expression over the tables, which the result keeps as a hidden column.
  std::vector<TVdbResultSet::OrderItem> order_items;
  for (const TSqlSortSpecification& spec : select.order_by) {
    TVdbResultSet::OrderItem item;
    item.descending = !spec.ascending;
    item.computed = true;
    if (spec.position != 0) {
      if (spec.position < 0 ||
          (!select.items.empty() && static_cast<size_t>(spec.position) > select.items.size())) {
        services.ReportError(kErrCannotOrder, "column " + std::to_string(spec.position) +
                                                  ": the result has " +
                                                  std::to_string(select.items.size()) + " columns");
        return kResultCommandFailed;
      }
      item.text = std::to_string(spec.position);
      item.computed = false;
    } else if (spec.expression != nullptr) {
      std::u16string text;
      spec.expression->Translate(text);
      char32_t bad = 0;
      if (!Utf16ToAnsi(u"(" + text + u")", item.text, &bad)) {
        services.ReportError(kErrInvalidCharacter, CharacterName(bad));
        return kResultCommandFailed;
      }
    } else {
      item.text = SortItem(spec, false);
      if (!item.text.empty() && item.text[0] == '-') item.text.erase(0, 1);
      item.column_only = true;
    }
    order_items.push_back(std::move(item));
  }
  c.plan->Describe(plan_lines_);
  if (!order_items.empty()) plan_lines_.push_back("sorted by ORDER BY");
  auto rs = std::make_unique<TVdbResultSet>(session_, c.plan->Clone());
  if (rs->DefineResultColumns(order_items, names, items) != 0) {
    return kResultCommandFailed;
  }
  if (const int16_t o = rs->Open(); o < 0) return o;
  out = std::move(rs);
  return 0;
}

int16_t TVdbStatement::RunGrouped(Command& c, TVdbSqlSelectCommand& select,
                                  const std::string& items, const std::string& names,
                                  const std::u16string& where, const std::string& grouping,
                                  std::unique_ptr<TVdbCursor>& out) {
  TVdbServices& services = session_.Services();
  TVdbCoreSolver& solver = SolverOf(services);
  solver.ResetAggregates(0, false, 0, 0);
  const std::vector<int> order = c.plan->TableOrder();
  const int main = order.front();
  const uint64_t plan_tables = c.plan->TableMask();

  // The rows, a group's together.
  std::string code;
  if (!where.empty()) {
    const int16_t compiled = CompileCondition(where, main, plan_tables, kResultCommandFailed, code);
    if (compiled < 0) return compiled;
  }
  c.plan->SetCondition(code);
  const uint8_t saved_current = session_.CurrentRelation();
  session_.SetCurrentRelation(main);
  c.plan->ChooseRanges();
  session_.SetCurrentRelation(saved_current);
  c.plan->Describe(plan_lines_);
  plan_lines_.push_back(select.group_by.empty() && grouping == "*"
                            ? "sorted and made distinct in a temporary table"
                            : "sorted by the groups, each group a row of a temporary table");
  auto rows = std::make_unique<TVdbResultSet>(session_, c.plan->Clone());
  std::string keys = grouping;
  if (grouping == "*") {
    // DISTINCT: every column of the result.
    if (rows->DefineResultColumns("", names, items) != 0) return kResultCommandFailed;
    keys.clear();
    for (int i = 1; i <= rows->ColumnCount(); ++i) keys += (i > 1 ? "," : "") + std::to_string(i);
  }
  if (rows->DefineResultColumns(keys, names, items) != 0) return kResultCommandFailed;
  if (const int16_t o = rows->Open(); o < 0) return o;

  // The temporary table: the result's columns and a counter whose index
  // gives the result's order.
  const std::string dir = session_.PrivateDirectory();
  if (dir.empty()) return kResultCannotExecute;
  std::vector<TVdbFieldInfo> columns;
  for (int i = 1; i <= rows->ColumnCount(); ++i) {
    TVdbFieldInfo info;
    rows->GetColumnInfo(i, info);
    if (info.type == kFtAutoInc || info.type == kFtLink) {
      info.type = kFtInteger;
      info.details.clear();
    }
    info.flags = static_cast<uint8_t>(info.flags & kInfoNullFlag);
    columns.push_back(std::move(info));
  }
  TVdbFieldInfo counter;
  counter.name = kGroupRecordId;
  counter.type = kFtAutoInc;
  counter.size = 1;
  // Without ORDER BY the result goes by its first column, or, when that
  // cannot be keyed (a memo or blob), in the order its groups came.
  counter.details =
      IsBlockType(columns[0].type) ? std::string("$") + kGroupRecordId : std::string("$1");
  if (!select.order_by.empty()) {
    // A grouped result is ordered by its own columns, by name or number.
    counter.details.clear();
    for (const TSqlSortSpecification& spec : select.order_by) {
      std::string item;
      if (spec.expression != nullptr) {
        std::u16string text;
        spec.expression->Translate(text);
        services.ReportError(kErrCannotOrder, Ansi(text) +
                                                  ": a grouped result is ordered only by its "
                                                  "columns, by name or by number");
        return kResultCommandFailed;
      }
      if (spec.position != 0) {
        if (spec.position < 1 || spec.position > rows->ColumnCount()) {
          services.ReportError(kErrCannotOrder,
                               "column " + std::to_string(spec.position) + ": the result has " +
                                   std::to_string(rows->ColumnCount()) + " columns");
          return kResultCommandFailed;
        }
        std::u16string ref;
        AppendColumnReference(ref, WidenAnsi(columns[static_cast<size_t>(spec.position - 1)].name));
        item = (spec.ascending ? "" : "-") + Ansi(ref);
      } else {
        item = SortItem(spec, true);
      }
      if (!counter.details.empty()) counter.details += ",";
      counter.details += item;
    }
  }
  columns.push_back(counter);
  std::string path;
  TnvFileSystem* os = services.OsFileSystem();
  for (int attempt = 0; attempt < kTemporaryNameAttempts && path.empty(); ++attempt) {
    const std::string candidate = dir + RandomName() + ".dat";
    if (os == nullptr || !os->FileExists(candidate)) path = candidate;
  }
  if (path.empty()) {
    services.ReportError(141, dir);
    return kResultCannotExecute;
  }
  if (session_.CreatePrivateTable(path, columns) < 0) return kResultCommandFailed;
  const int16_t handle = session_.OpenPrivateTable(path);
  if (handle < 0) return kResultCannotExecute;
  TVdbRelation& t = *session_.RelationOfHandle(handle);
  const int temp = (handle - 1) % 256 + 1;
  auto drop = [&](int16_t code_to_answer) {
    t.DropFiles(false);
    session_.CloseTable(handle);
    return code_to_answer;
  };

  // HAVING tests a group's record of the temporary table.
  std::string having;
  if (select.having != nullptr) {
    std::u16string text;
    if (select.TranslateHaving(text) != 0) return drop(kResultBadCondition);
    if (CompileCondition(text, temp, plan_tables, kResultBadCondition, having) < 0) {
      return drop(kResultBadCondition);
    }
  }

  // Where each column of the result goes.
  std::vector<int> fields;
  for (int i = 1; i <= rows->ColumnCount(); ++i) {
    fields.push_back(t.FieldNumberByName(rows->Column(i)->Descriptor.name));
  }
  std::vector<uint8_t> row(static_cast<size_t>(rows->RowSize()));
  std::vector<std::string> blocks(fields.size());
  session_.SetCurrentRelation(main);
  int16_t failure = 0;
  int32_t groups = 0;
  auto emit = [&]() -> int16_t {
    rows->ComputeAggregates(row.data());
    uint8_t* record = t.DataFile->record();
    t.DataFile->BlankRecord(record);
    t.AssignAutoInc();
    for (size_t i = 0; i < fields.size(); ++i) {
      const TVdbColumn& col = *rows->Column(static_cast<int>(i) + 1);
      if (fields[i] <= 0) continue;
      TVdbRelation* source =
          col.Kind == kColumnTable ? session_.Relation(col.ColumnRelation) : nullptr;
      CopyValue(col.Descriptor, row.data() + col.RowOffset,
                source != nullptr ? source->DataFile->level() : 3, t, record, fields[i]);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] <= 0 || blocks[i].empty()) continue;
      const uint8_t type = t.GetFieldDescriptor(fields[i]).type;
      const int16_t w = type == kFtMemo ? t.WriteMemo(fields[i], blocks[i], record)
                                        : t.WriteBlob(fields[i], blocks[i], record);
      if (w < 0) return kResultWriteFailed;
    }
    if (!having.empty()) {
      session_.SetCurrentRelation(temp);
      const bool holds = solver.EvaluateCondition(having, kModeTest);
      session_.SetCurrentRelation(main);
      if (!holds) {
        // The group's values go with it.
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i] > 0 && !blocks[i].empty()) {
            const uint8_t type = t.GetFieldDescriptor(fields[i]).type;
            if (type == kFtMemo) {
              t.WriteMemo(fields[i], "", record);
            } else {
              t.WriteBlob(fields[i], "", record);
            }
          }
        }
        return 0;
      }
    }
    if (t.AppendRecord(false, 0) != 0) return kResultWriteFailed;
    ++groups;
    return 0;
  };
  // A group is written while the row set stands on its last row, so that
  // the row's values, and values computed over the group's aggregates, are
  // those of the whole group.
  auto read_blocks = [&]() {
    for (size_t i = 0; i < fields.size(); ++i) {
      const TVdbColumn& col = *rows->Column(static_cast<int>(i) + 1);
      blocks[i].clear();
      if (!IsBlockType(col.Descriptor.type) || col.Kind != kColumnTable) continue;
      if (col.Descriptor.type == kFtMemo) {
        rows->ReadMemo(static_cast<int>(i) + 1, blocks[i]);
      } else {
        rows->ReadBlob(static_cast<int>(i) + 1, blocks[i]);
      }
    }
  };
  std::vector<uint8_t> last;
  int16_t step = rows->First();
  const bool any = step == 1;
  while (step == 1 && failure == 0) {
    solver.AccumulateAggregates(0xFFFFFFFF, plan_tables);
    last = rows->Record;
    step = rows->Skip(1);
    const bool more = step == 1;
    if (more && rows->CompareOrderColumns(rows->Record.data(), last.data()) == 0) continue;
    // Back onto the group's last row (at the end the set stays there).
    if (rows->Skip(more ? -1 : 0) != 1) {
      failure = kResultEngine;
      break;
    }
    rows->OldRecord = rows->Record;
    read_blocks();
    failure = emit();
    solver.ResetAggregates(0, false, 0, 0);
    if (more && failure == 0) step = rows->Skip(1);
  }
  // Aggregates over no rows at all still make their one row.
  if (failure == 0 && !any && select.group_by.empty() && grouping != "*") {
    std::fill(rows->OldRecord.begin(), rows->OldRecord.end(), 0);
    // A count and a sum over no rows are 0, not null.
    TVdbVariables& vars = services.Variables();
    for (int i = 1; i <= vars.Count(); ++i) {
      auto* agg = dynamic_cast<TVdbDefVariable*>(vars.Variable(i));
      if (agg == nullptr || agg->Name().empty()) continue;
      const auto kind = static_cast<uint8_t>(agg->Name()[0]);
      if (kind == kCCount || kind == kCZCount || kind == kCSum || kind == kCZSum) {
        agg->has_value = true;
      }
    }
    for (std::string& b : blocks) b.clear();
    failure = emit();
  }
  session_.SetCurrentRelation(saved_current);
  rows->Close();
  rows.reset();
  t.FlushChanges(true);
  if (failure < 0) return drop(failure);

  // The result: the temporary table in the order of its counter's index,
  // without the counter.
  std::string projection;
  for (int f = 1; f <= t.GetFieldCount(); ++f) {
    const std::string name = t.GetFieldDescriptor(f).name;
    if (name == kGroupRecordId) continue;
    std::u16string ref;
    AppendColumnReference(ref, WidenAnsi(name));
    if (!projection.empty()) projection += "\n";
    projection += Utf16ToUtf8(ref);
  }
  auto b = std::make_unique<TVdbBrowser>(session_, temp);
  if (b->DefineTableColumns(projection, "") != 0 || b->Open() < 0 ||
      b->SetOrder(t.IndexName(1), false) < 0) {
    b.reset();
    return drop(kResultCommandFailed);
  }
  (void)groups;
  out = std::move(b);
  return 0;
}

}  // namespace vdb
