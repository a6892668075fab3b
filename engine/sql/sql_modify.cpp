/*
 * Implements INSERT, UPDATE and DELETE on top of TVdbSqlCommand. Each command resolves the types
 * of its value expressions and WHERE condition, and coerces a value given for a named column to
 * that column's type. It translates values and conditions into expression text on request. An
 * INSERT with a SELECT passes preparation, parameter clearing and parameter setting on to the
 * inner select, so both see the same parameter values. The Translate methods call EnsurePrepared
 * themselves and clear their output first, so on a failure the output is left empty.
 */
#include "engine/sql/sql_modify.h"

namespace vdb {

TVdbSqlInsertCommand::TVdbSqlInsertCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                           const TSqlLiteralRules& rules)
    : TVdbSqlCommand(TSqlCommandKind::kInsert, schema, errors, rules) {}

// The inner select is prepared first, and its error ends preparation before the base class
// prepares this command.
int16_t TVdbSqlInsertCommand::Prepare() {
  if (select) {
    if (const int16_t r = select->Prepare(); r != 0) return r;
  }
  return TVdbSqlCommand::Prepare();
}

void TVdbSqlInsertCommand::ClearParameters() {
  TVdbSqlCommand::ClearParameters();
  if (select) select->ClearParameters();
}

// The command and the inner select both receive every parameter, even when the first call fails.
// The command's own error is returned first; otherwise the select's error is returned.
int16_t TVdbSqlInsertCommand::SetParameter(std::u16string_view name, std::u16string_view value,
                                           int32_t byte_length, int16_t type) {
  const int16_t r = TVdbSqlCommand::SetParameter(name, value, byte_length, type);
  const int16_t s = select ? select->SetParameter(name, value, byte_length, type) : 0;
  return r != 0 ? r : s;
}

// The target table comes first, then every table the inner select names, in the select's order. A
// table that appears in both is listed twice.
std::vector<std::u16string> TVdbSqlInsertCommand::Tables() const {
  std::vector<std::u16string> tables{table_name};
  if (select) {
    for (std::u16string& t : select->Tables()) tables.push_back(std::move(t));
  }
  return tables;
}

// Values are resolved before coercion so each expression already has a type. When the table has no
// column description, only resolution happens. With a column list, value i takes the type of
// column i. A name that is not found leaves its value uncoerced, and entries past the shorter of
// the two lists are ignored.
void TVdbSqlInsertCommand::ResolveTypes(TSqlPrepareContext& ctx) {
  for (auto& v : values) vdb::ResolveTypes(*v, ctx);
  const std::vector<TVdbColumnDesc>* cols = Columns(table_name);
  if (cols == nullptr) return;
  if (!columns.empty()) {
    for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
      if (const TVdbColumnDesc* d = FindColumn(*cols, columns[i]))
        Coerce(*values[i], {d->type, &d->enum_values});
    }
    return;
  }
  // Without a column list the values fill the columns in order, leaving
  // out the AutoInc column.
  size_t next = 0;
  for (const TVdbColumnDesc& d : *cols) {
    if (next >= values.size()) break;
    if (d.type == ctAutoInc) continue;
    Coerce(*values[next++], {d.type, &d.enum_values});
  }
}

void TVdbSqlInsertCommand::ForEachFactor(const std::function<void(TSqlFactor&)>& fn) {
  for (auto& v : values) vdb::ForEachFactor(*v, fn);
}

// An index past the end gives empty text and result 0, not an error.
int16_t TVdbSqlInsertCommand::TranslateValue(size_t index, std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (index < values.size()) values[index]->Translate(out);
  return 0;
}

TVdbSqlUpdateCommand::TVdbSqlUpdateCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                           const TSqlLiteralRules& rules)
    : TVdbSqlCommand(TSqlCommandKind::kUpdate, schema, errors, rules) {}

// UPDATE columns are looked up through TableColumn with an empty table name. A value beyond the
// column list is resolved but not coerced, and the WHERE condition is only resolved here.
void TVdbSqlUpdateCommand::ResolveTypes(TSqlPrepareContext& ctx) {
  for (size_t i = 0; i < values.size(); ++i) {
    vdb::ResolveTypes(*values[i], ctx);
    if (i < columns.size()) Coerce(*values[i], TableColumn(u"", columns[i]));
  }
  if (where) vdb::ResolveTypes(*where, ctx);
}

void TVdbSqlUpdateCommand::ForEachFactor(const std::function<void(TSqlFactor&)>& fn) {
  for (auto& v : values) vdb::ForEachFactor(*v, fn);
  if (where) vdb::ForEachFactor(*where, fn);
}

int16_t TVdbSqlUpdateCommand::TranslateValue(size_t index, std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (index < values.size()) values[index]->Translate(out);
  return 0;
}

// Without WHERE the output stays empty and the result is still 0.
int16_t TVdbSqlUpdateCommand::TranslateWhere(std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (where) where->Translate(out);
  return 0;
}

TVdbSqlDeleteCommand::TVdbSqlDeleteCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                           const TSqlLiteralRules& rules)
    : TVdbSqlCommand(TSqlCommandKind::kDelete, schema, errors, rules) {}

void TVdbSqlDeleteCommand::ResolveTypes(TSqlPrepareContext& ctx) {
  if (where) vdb::ResolveTypes(*where, ctx);
}

void TVdbSqlDeleteCommand::ForEachFactor(const std::function<void(TSqlFactor&)>& fn) {
  if (where) vdb::ForEachFactor(*where, fn);
}

int16_t TVdbSqlDeleteCommand::TranslateWhere(std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (where) where->Translate(out);
  return 0;
}

}  // namespace vdb
