// INSERT, UPDATE and DELETE.
//
// A constant or parameter given as a column's new value takes the column's
// type, as one compared with a column does: "DoDate = '24.12.2006'" stores a
// date.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_select.h"

namespace vdb {

class TVdbSqlInsertCommand : public TVdbSqlCommand {
 public:
  TVdbSqlInsertCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors, const TSqlLiteralRules& rules);

  int16_t Prepare() override;
  void ClearParameters() override;
  int16_t SetParameter(std::u16string_view name, std::u16string_view value, int32_t byte_length,
                       int16_t type) override;
  std::vector<std::u16string> Tables() const override;

  int16_t TranslateValue(size_t index, std::u16string& out);

  std::vector<std::u16string> columns;  // may be empty: all but AutoInc, in order
  std::vector<std::unique_ptr<TVdbSqlExpression>> values;
  std::unique_ptr<TVdbSqlSelectCommand> select;  // instead of values

 protected:
  void ResolveTypes(TSqlPrepareContext& ctx) override;
  void ForEachFactor(const std::function<void(TSqlFactor&)>& fn) override;
};

class TVdbSqlUpdateCommand : public TVdbSqlCommand {
 public:
  TVdbSqlUpdateCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors, const TSqlLiteralRules& rules);

  int16_t TranslateValue(size_t index, std::u16string& out);
  int16_t TranslateWhere(std::u16string& out);  // empty without WHERE

  std::vector<std::u16string> columns;
  std::vector<std::unique_ptr<TVdbSqlExpression>> values;  // parallel to columns
  std::unique_ptr<TVdbSqlSearchCondition> where;

 protected:
  void ResolveTypes(TSqlPrepareContext& ctx) override;
  void ForEachFactor(const std::function<void(TSqlFactor&)>& fn) override;
};

class TVdbSqlDeleteCommand : public TVdbSqlCommand {
 public:
  TVdbSqlDeleteCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors, const TSqlLiteralRules& rules);

  int16_t TranslateWhere(std::u16string& out);  // empty without WHERE

  std::unique_ptr<TVdbSqlSearchCondition> where;

 protected:
  void ResolveTypes(TSqlPrepareContext& ctx) override;
  void ForEachFactor(const std::function<void(TSqlFactor&)>& fn) override;
};

}  // namespace vdb
