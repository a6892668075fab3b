/*
 * Answers what preparing needs from a SELECT: it resolves table aliases, resolves column types and
 * translates the command's expressions. ResolveAliases rewrites alias-qualified columns to table
 * names, once. ResolveTypes then walks the select items, the ON conditions, WHERE, HAVING and
 * ORDER BY. LookupColumn answers each column met on the way, first from the select aliases already
 * typed and then from the tables through the schema. The Translate methods prepare the command
 * before writing an expression's text.
 */
#include "engine/sql/sql_select.h"

#include <algorithm>
#include <utility>

namespace vdb {
namespace {

// Splits "Qualifier.Name" at its first "."; the qualifier is empty without
// one.
std::pair<std::u16string_view, std::u16string_view> SplitQualified(std::u16string_view name) {
  // Only the first dot splits: "a.b.c" gives "a" and "b.c".
  const size_t dot = name.find(u'.');
  if (dot == std::u16string_view::npos) return {std::u16string_view(), name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

TVdbSqlSelectCommand::TVdbSqlSelectCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                           const TSqlLiteralRules& rules)
    : TVdbSqlCommand(TSqlCommandKind::kSelect, schema, errors, rules) {}

const TVdbSqlTableReference* TVdbSqlSelectCommand::FindReference(
    std::u16string_view qualifier) const {
  const TVdbSqlTableReference* found = nullptr;
  for (const auto& ref : from) {
    // ForEachTable also visits joined references and cannot stop early, so the found guard keeps
    // the first match.
    std::as_const(*ref).ForEachTable([&](const TVdbSqlTableReference& t) {
      if (found != nullptr) return;
      // A qualifier matches an alias, or the table name with ".dat" dropped from both sides.
      if (SameName(t.alias, qualifier) ||
          SameName(WithoutDatExtension(t.table), WithoutDatExtension(qualifier)))
        found = &t;
    });
  }
  return found;
}

std::u16string TVdbSqlSelectCommand::ResolveAlias(std::u16string_view name) const {
  const auto parts = SplitQualified(name);
  const std::u16string_view qualifier = parts.first;
  const std::u16string_view column = parts.second;
  // Unqualified names, and qualifiers that match no alias, come back as given.
  if (qualifier.empty()) return std::u16string(name);
  std::u16string result(name);
  bool done = false;
  for (const auto& ref : from) {
    std::as_const(*ref).ForEachTable([&](const TVdbSqlTableReference& t) {
      // References aliased by their own table name are skipped. So "c.Kind" under "Categories.dat
      // c" becomes "Categories.Kind", while "T.a" under "T T" stays as it is.
      if (done || SameName(t.alias, t.table) || !SameName(t.alias, qualifier)) return;
      result.assign(WithoutDatExtension(t.table));
      result += u'.';
      result += column;
      done = true;
    });
  }
  return result;
}

void TVdbSqlSelectCommand::ResolveAliases() {
  // Preparing and ColumnType can both reach this, so the flag keeps a second call from renaming
  // again.
  if (aliases_resolved_) return;
  aliases_resolved_ = true;
  struct Alias {
    std::u16string alias;
    std::u16string table;
  };
  std::vector<Alias> map;
  for (auto& ref : from) {
    ref->ForEachTable([&](TVdbSqlTableReference& t) {
      if (!SameName(t.alias, t.table))
        map.push_back({t.alias, std::u16string(WithoutDatExtension(t.table))});
    });
  }
  if (map.empty()) return;
  auto rename = [&](TSqlFactor& f) {
    // Only column factors that carry a qualifier are renamed, and the first matching alias wins.
    if (f.kind != TSqlFactor::Kind::kColumn || f.table.empty()) return;
    for (const Alias& a : map) {
      if (SameName(f.table, a.alias)) {
        f.table = a.table;
        return;
      }
    }
  };
  for (auto& item : items) vdb::ForEachFactor(*item, rename);
  for (auto& ref : from) {
    ref->ForEachJoin([&](TVdbSqlTableReference& j) {
      if (j.on) vdb::ForEachFactor(*j.on, rename);
    });
  }
  if (where) vdb::ForEachFactor(*where, rename);
  for (auto& s : order_by) {
    if (s.expression) vdb::ForEachFactor(*s.expression, rename);
  }
  // Sort specifications hold their column as text, so the qualifier is split off and the name is
  // rebuilt as table.column.
  auto rename_spec = [&](TSqlSortSpecification& s) {
    auto [qualifier, column] = SplitQualified(s.column);
    if (qualifier.empty()) return;
    for (const Alias& a : map) {
      if (SameName(qualifier, a.alias)) {
        s.column = a.table + u"." + std::u16string(column);
        return;
      }
    }
  };
  for (auto& s : group_by) rename_spec(s);
  for (auto& s : order_by) rename_spec(s);
}

std::vector<std::u16string> TVdbSqlSelectCommand::Tables() const {
  std::vector<std::u16string> tables;
  // Lists every table, joined ones included, in reference order and as written, extension and all.
  for (const auto& ref : from) {
    std::as_const(*ref).ForEachTable(
        [&](const TVdbSqlTableReference& t) { tables.push_back(t.table); });
  }
  return tables;
}

int16_t TVdbSqlSelectCommand::ColumnType(std::u16string_view name) {
  // Before preparing, types are resolved on the spot with this command answering column lookups,
  // so an alias gives its item's type.
  if (!prepared()) {
    TSqlPrepareContext ctx;
    ctx.columns = this;
    ctx.rules = &rules();
    ResolveTypes(ctx);
  }
  return TVdbSqlCommand::ColumnType(name);
}

TSqlColumnType TVdbSqlSelectCommand::LookupColumn(std::u16string_view table,
                                                  std::u16string_view column) {
  // While types are being resolved, only items before the current one are known, so an item cannot
  // take its type from its own alias or a later one. Once ResolveTypes has finished, every item
  // counts.
  const size_t known = std::min(items_resolved_, aliases.size());
  if (table.empty()) {
    for (size_t i = 0; i < known; ++i) {
      // A select alias wins over a table column of the same name, and it carries no enum values.
      if (!aliases[i].empty() && SameName(aliases[i], column)) return {items[i]->type, nullptr};
    }
    TSqlColumnType found;
    bool done = false;
    // For an unqualified name, the first table in FROM order that has the column answers; if none
    // has it, an empty TSqlColumnType is returned.
    for (const auto& ref : from) {
      std::as_const(*ref).ForEachTable([&](const TVdbSqlTableReference& t) {
        if (done) return;
        const std::vector<TVdbColumnDesc>* cols = Columns(t.table);
        const TVdbColumnDesc* d = cols != nullptr ? FindColumn(*cols, column) : nullptr;
        if (d == nullptr) return;
        found = {d->type, &d->enum_values};
        done = true;
      });
    }
    return found;
  }
  std::u16string qualified(table);
  qualified += u'.';
  qualified += column;
  // A qualified name is first compared with aliases that were written qualified, such as "T.x".
  for (size_t i = 0; i < known; ++i) {
    if (!aliases[i].empty() && SameName(aliases[i], qualified)) return {items[i]->type, nullptr};
  }
  const TVdbSqlTableReference* ref = FindReference(table);
  if (ref == nullptr) return {};
  const std::vector<TVdbColumnDesc>* cols = Columns(ref->table);
  const TVdbColumnDesc* d = cols != nullptr ? FindColumn(*cols, column) : nullptr;
  if (d == nullptr) return {};
  return {d->type, &d->enum_values};
}

void TVdbSqlSelectCommand::ResolveTypes(TSqlPrepareContext& ctx) {
  // Aliases are resolved first, so every qualifier names a table by the time columns are looked
  // up.
  ResolveAliases();
  // The count rises after each item, so LookupColumn sees only the items before the one being
  // resolved. Items come before ON, WHERE, HAVING and ORDER BY, so those see every alias.
  items_resolved_ = 0;
  for (auto& item : items) {
    vdb::ResolveTypes(*item, ctx);
    ++items_resolved_;
  }
  for (auto& ref : from) {
    ref->ForEachJoin([&](TVdbSqlTableReference& j) {
      if (j.on) vdb::ResolveTypes(*j.on, ctx);
    });
  }
  if (where) vdb::ResolveTypes(*where, ctx);
  if (having) vdb::ResolveTypes(*having, ctx);
  for (auto& s : order_by) {
    if (s.expression) vdb::ResolveTypes(*s.expression, ctx);
  }
}

// Visits the same expressions as ResolveTypes, in the same order.
void TVdbSqlSelectCommand::ForEachFactor(const std::function<void(TSqlFactor&)>& fn) {
  for (auto& item : items) vdb::ForEachFactor(*item, fn);
  for (auto& ref : from) {
    ref->ForEachJoin([&](TVdbSqlTableReference& j) {
      if (j.on) vdb::ForEachFactor(*j.on, fn);
    });
  }
  if (where) vdb::ForEachFactor(*where, fn);
  if (having) vdb::ForEachFactor(*having, fn);
  for (auto& s : order_by) {
    if (s.expression) vdb::ForEachFactor(*s.expression, fn);
  }
}

int16_t TVdbSqlSelectCommand::TranslateItem(size_t index, std::u16string& out) {
  // out is cleared first, so it is empty when preparing fails; an index past the items gives empty
  // text and 0.
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (index < items.size()) items[index]->Translate(out);
  return 0;
}

int16_t TVdbSqlSelectCommand::TranslateWhere(std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (where) where->Translate(out);
  return 0;
}

int16_t TVdbSqlSelectCommand::TranslateHaving(std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (having) having->Translate(out);
  return 0;
}

int16_t TVdbSqlSelectCommand::TranslateOn(const TVdbSqlTableReference& join, std::u16string& out) {
  out.clear();
  if (const int16_t r = EnsurePrepared(); r != 0) return r;
  if (join.on) join.on->Translate(out);
  return 0;
}

}  // namespace vdb
