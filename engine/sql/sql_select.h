// SELECT.
//
// The select list is held with a parallel list of aliases (empty where none
// was given); "*" leaves both empty. The first table reference names the
// command's table. Aliases of tables are resolved once, before types: every
// column qualified with an alias then names its table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"

namespace vdb {

class TVdbSqlSelectCommand : public TVdbSqlCommand {
 public:
  TVdbSqlSelectCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors, const TSqlLiteralRules& rules);

  // Before preparing, the types of the select list are resolved first, so
  // that an alias answers the type of what it names.
  int16_t ColumnType(std::u16string_view name) override;
  std::u16string ResolveAlias(std::u16string_view name) const override;
  std::vector<std::u16string> Tables() const override;
  TSqlColumnType LookupColumn(std::u16string_view table, std::u16string_view column) override;

  // For every table reference whose alias differs from its table name,
  // columns qualified with the alias in the select list, the ON factors and
  // WHERE, and the GROUP BY and ORDER BY names, are qualified with the table
  // name (without ".dat") instead. Runs once; preparing runs it first.
  void ResolveAliases();

  // Translations (the command is prepared first): 0 or the negated code.
  int16_t TranslateItem(size_t index, std::u16string& out);
  int16_t TranslateWhere(std::u16string& out);  // empty without WHERE
  int16_t TranslateHaving(std::u16string& out);
  int16_t TranslateOn(const TVdbSqlTableReference& join, std::u16string& out);

  bool distinct = false;
  std::vector<std::unique_ptr<TVdbSqlExpression>> items;
  std::vector<std::u16string> aliases;
  std::vector<std::unique_ptr<TVdbSqlTableReference>> from;
  std::unique_ptr<TVdbSqlSearchCondition> where;
  std::vector<TVdbSqlFullTextSearchCondition> full_text;
  std::vector<TSqlSortSpecification> group_by;
  std::unique_ptr<TVdbSqlSearchCondition> having;
  std::vector<TSqlSortSpecification> order_by;

 protected:
  void ResolveTypes(TSqlPrepareContext& ctx) override;
  void ForEachFactor(const std::function<void(TSqlFactor&)>& fn) override;

 private:
  // The table reference a qualifier names (by alias or table name).
  const TVdbSqlTableReference* FindReference(std::u16string_view qualifier) const;

  bool aliases_resolved_ = false;
  size_t items_resolved_ = 0;  // select items whose types are known
};

}  // namespace vdb
