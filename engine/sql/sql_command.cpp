/*
 * Holds the name helpers and the part of every command that does not depend on its kind. Names are
 * matched without case, with a quick path for plain ASCII, and a trailing ".dat" is ignored when a
 * table name is compared. Prepare first lets the kind resolve its types through ResolveTypes, then
 * turns each factor into a literal of its type; prepared_ is true only after both succeed.
 * SetParameter checks a value against its literal only once the command is prepared, and
 * EnsurePrepared runs Prepare on first need.
 */
#include "engine/sql/sql_command.h"

#include <algorithm>
#include <utility>

#include "engine/session/text_compare.h"
#include "engine/util/wide_string.h"

namespace vdb {

// Needs at least four characters: "Tasks.DAT" gives "Tasks", ".dat" alone gives an empty name, and
// "dat" is returned unchanged.
std::u16string_view WithoutDatExtension(std::u16string_view table) {
  if (table.size() >= 4) {
    std::u16string_view ext = table.substr(table.size() - 4);
    if (ext[0] == '.' && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'a' || ext[2] == 'A') &&
        (ext[3] == 't' || ext[3] == 'T'))
      return table.substr(0, table.size() - 4);
  }
  return table;
}

// '^' is kept out of the quick path, so any name holding it goes to the full comparison. Example:
// "abc" against "ABCd" matches over three characters, leaving the plain, non-empty rest "d", so
// the answer is false.
bool SameName(std::u16string_view a, std::u16string_view b) {
  // While both names hold plain ASCII (the usual case) they compare
  // without case, character by character; anything else takes the
  // engine's full comparison.
  auto plain = [](char16_t c) { return c < 128 && c != '^'; };
  auto full = [&] { return CompareTextUtf16(a.data(), a.size(), b.data(), b.size(), 0) == 0; };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (!plain(x) || !plain(y)) return full();
    if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  // The rest is the tail of the longer name; for names of equal length it is empty, which is the
  // only way to answer true here.
  const std::u16string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  for (char16_t c : rest)
    if (!plain(c)) return full();
  return rest.empty();
}

const TVdbColumnDesc* FindColumn(const std::vector<TVdbColumnDesc>& columns,
                                 std::u16string_view name) {
  for (const TVdbColumnDesc& d : columns)
    if (SameName(d.name, name)) return &d;
  return nullptr;
}

// A node that is not a join is a leaf and is passed to fn. Missing children of a join are skipped.
void TVdbSqlTableReference::ForEachTable(const std::function<void(TVdbSqlTableReference&)>& fn) {
  if (!join) {
    fn(*this);
    return;
  }
  if (left) left->ForEachTable(fn);
  if (right) right->ForEachTable(fn);
}

void TVdbSqlTableReference::ForEachTable(
    const std::function<void(const TVdbSqlTableReference&)>& fn) const {
  if (!join) {
    fn(*this);
    return;
  }
  if (left) std::as_const(*left).ForEachTable(fn);
  if (right) std::as_const(*right).ForEachTable(fn);
}

// Children are visited before the join itself, so the innermost joins reach fn first and the
// outermost join last.
void TVdbSqlTableReference::ForEachJoin(const std::function<void(TVdbSqlTableReference&)>& fn) {
  if (!join) return;
  if (left) left->ForEachJoin(fn);
  if (right) right->ForEachJoin(fn);
  fn(*this);
}

TVdbSqlCommand::TVdbSqlCommand(TSqlCommandKind kind, TVdbSqlSchema* schema, TVdbErrorSink* errors,
                               const TSqlLiteralRules& rules)
    : kind_(kind), schema_(schema), errors_(errors), rules_(rules) {}

// For tables A and B this gives "A","B" with the quotes. With no table names the text is empty.
std::u16string TVdbSqlCommand::TableList() const {
  std::u16string list;
  for (const std::u16string& t : Tables()) {
    if (!list.empty()) list += u',';
    list += u'"';
    list += t;
    list += u'"';
  }
  return list;
}

std::vector<std::u16string> TVdbSqlCommand::Tables() const {
  return {table_name};
}

int16_t TVdbSqlCommand::Report(int16_t code, std::u16string_view text) {
  return ReportTo(errors_, code, Utf16ToUtf8(text));
}

// The flag is cleared first, so a failed re-prepare leaves the command unprepared and SetParameter
// stops checking values.
int16_t TVdbSqlCommand::Prepare() {
  prepared_ = false;
  TSqlPrepareContext ctx;
  ctx.columns = this;
  ctx.rules = &rules_;
  ResolveTypes(ctx);
  // Literals are made only when every type resolved. A parameter that fails is reported with its
  // value and returns to unassigned. Any other factor is reported with its source text.
  if (ctx.error == 0) {
    ForEachFactor([&](TSqlFactor& f) {
      const int16_t r = f.MakeLiteral(rules_);
      if (r == 0) return;
      if (f.kind == TSqlFactor::Kind::kParameter) {
        ctx.Fail(r, f.value);
        f.assigned = false;
      } else {
        ctx.Fail(r, f.text);
      }
    });
  }
  if (ctx.error != 0) return Report(ctx.error, ctx.error_text);
  prepared_ = true;
  return 0;
}

int16_t TVdbSqlCommand::EnsurePrepared() {
  return prepared_ ? 0 : Prepare();
}

// Clears both the raw value and the literal made from it, so nothing of an earlier assignment is
// translated.
void TVdbSqlCommand::ClearParameters() {
  ForEachFactor([](TSqlFactor& f) {
    if (f.kind != TSqlFactor::Kind::kParameter) return;
    f.assigned = false;
    f.value.clear();
    f.value_type = kSqlTypeNull;
    f.literal.clear();
    f.literal_type = kSqlTypeNull;
  });
}

// byte_length counts bytes of UTF-16 text. Example: 6 on "abcdef" keeps "abc", 7 also keeps three
// units, and a negative length keeps the whole value.
int16_t TVdbSqlCommand::SetParameter(std::u16string_view name, std::u16string_view value,
                                     int32_t byte_length, int16_t type) {
  if (byte_length >= 0 && static_cast<size_t>(byte_length / 2) < value.size())
    value = value.substr(0, static_cast<size_t>(byte_length / 2));
  std::vector<TSqlFactor*> named;
  ForEachFactor([&](TSqlFactor& f) {
    if (f.kind == TSqlFactor::Kind::kParameter && SameName(f.name, name)) named.push_back(&f);
  });
  int16_t error = 0;
  // Every parameter of the name takes the value, even after one fails. Only the first non-zero
  // code is kept. Before Prepare nothing is checked and the answer is 0.
  for (TSqlFactor* f : named) {
    f->assigned = true;
    f->value.assign(value);
    f->value_type = type;
    if (!prepared_) continue;
    const int16_t r = f->MakeLiteral(rules_);
    if (error == 0) error = r;
  }
  if (error == 0) return 0;
  // A value that does not fit one of its places is taken nowhere.
  for (TSqlFactor* f : named) {
    f->assigned = false;
    f->literal.clear();
    f->literal_type = kSqlTypeNull;
  }
  return Report(error, value);
}

// Splits at the last dot: "T.Sub.Col" looks up column "Col" of table "T.Sub". A name with no dot
// is looked up with an empty table name.
int16_t TVdbSqlCommand::ColumnType(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return LookupColumn(u"", name).type;
  return LookupColumn(name.substr(0, dot), name.substr(dot + 1)).type;
}

std::u16string TVdbSqlCommand::ResolveAlias(std::u16string_view name) const {
  return std::u16string(name);
}

const std::vector<TVdbColumnDesc>* TVdbSqlCommand::Columns(const std::u16string& table) const {
  if (schema_ == nullptr) return nullptr;
  return schema_->TableColumns(table);
}

// Only the command's own table is searched. An empty table name, or one that equals table_name
// once ".dat" is dropped from both, qualifies. Every miss answers a default-constructed
// TSqlColumnType.
TSqlColumnType TVdbSqlCommand::TableColumn(std::u16string_view table,
                                           std::u16string_view column) const {
  if (!table.empty() && !SameName(WithoutDatExtension(table), WithoutDatExtension(table_name)))
    return {};
  const std::vector<TVdbColumnDesc>* cols = Columns(table_name);
  if (cols == nullptr) return {};
  const TVdbColumnDesc* d = FindColumn(*cols, column);
  if (d == nullptr) return {};
  return {d->type, &d->enum_values};
}

TSqlColumnType TVdbSqlCommand::LookupColumn(std::u16string_view table, std::u16string_view column) {
  return TableColumn(table, column);
}

}  // namespace vdb
