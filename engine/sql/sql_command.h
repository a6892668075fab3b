// The command objects the parser builds, one per statement.
//
// A command owns its whole tree. It is prepared once (the types of all its
// expressions resolved against the session's tables, every constant checked
// and rewritten to its type's canonical literal), may receive parameter
// values any number of times, and translates its expressions and conditions
// into the expression language for execution.
//
// Errors of preparing and of parameter values are answered as negated
// engine codes and reported to the session's error sink with the offending
// text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_condition.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_literal.h"
#include "engine/sql/sql_schema.h"
#include "engine/util/error_sink.h"

namespace vdb {

enum class TSqlCommandKind : uint8_t {
  kSelect,
  kInsert,
  kUpdate,
  kDelete,
  kCreateTable,
  kAlterTable,
  kCreateIndex,
  kDrop,
};

// One column of GROUP BY, ORDER BY or an index. An ORDER BY item may also
// be a result column's number (from 1) or an expression.
struct TSqlSortSpecification {
  std::u16string column;  // "Table.Column" when written so; empty for the others
  bool ascending = true;
  int32_t position = 0;
  std::shared_ptr<TVdbSqlExpression> expression;
};

// A table of a FROM list, or a join of two.
struct TVdbSqlTableReference {
  std::u16string table;  // the table name as written (empty for a join)
  std::u16string alias;  // the table name when none was given
  bool join = false;
  uint8_t join_kind = 0;  // 1 inner, 2 left, 3 right, 4 full outer
  std::unique_ptr<TVdbSqlTableReference> left;
  std::unique_ptr<TVdbSqlTableReference> right;
  std::unique_ptr<TSqlBooleanFactor> on;  // a comparison with "="

  // The plain tables below, left to right.
  void ForEachTable(const std::function<void(TVdbSqlTableReference&)>& fn);
  void ForEachTable(const std::function<void(const TVdbSqlTableReference&)>& fn) const;
  // The joins below, innermost first.
  void ForEachJoin(const std::function<void(TVdbSqlTableReference&)>& fn);
};

inline constexpr uint8_t kSqlInnerJoin = 1;
inline constexpr uint8_t kSqlLeftJoin = 2;
inline constexpr uint8_t kSqlRightJoin = 3;
inline constexpr uint8_t kSqlFullJoin = 4;

// A table name without a trailing ".dat" (any case).
std::u16string_view WithoutDatExtension(std::u16string_view table);
// Names compared as the engine compares them: without case.
bool SameName(std::u16string_view a, std::u16string_view b);

class TVdbSqlCommand : public TSqlColumnTypes {
 public:
  TVdbSqlCommand(TSqlCommandKind kind, TVdbSqlSchema* schema, TVdbErrorSink* errors,
                 const TSqlLiteralRules& rules);
  ~TVdbSqlCommand() override = default;
  TVdbSqlCommand(const TVdbSqlCommand&) = delete;
  TVdbSqlCommand& operator=(const TVdbSqlCommand&) = delete;

  TSqlCommandKind kind() const { return kind_; }

  // Virtual operations, in slot order.

  // The names of the tables used, each in double quotes, comma-separated.
  virtual std::u16string TableList() const;
  // Resolves the types of all expressions and checks their constants; 0 or
  // the negated engine code (46, 50, 137, 140, 158).
  virtual int16_t Prepare();
  // Every parameter returns to unassigned (it translates as null).
  virtual void ClearParameters();
  // Assigns the value to every parameter of that name (without case):
  // byte_length bytes of value (all of it when negative), with one of the
  // engine's value type codes (-1 null, 1 and 18 text, 3 number, 5 boolean,
  // 6 date, 11 blob, 13 time, 16 and 20 integer, 17 timestamp). Once
  // prepared, the value is checked against the type each parameter takes;
  // on an error the parameter stays unassigned. 0 or the negated code.
  virtual int16_t SetParameter(std::u16string_view name, std::u16string_view value,
                               int32_t byte_length, int16_t type);
  // The type of a column name, qualified or not; kSqlTypeUnknown when no
  // table of the command has it.
  virtual int16_t ColumnType(std::u16string_view name);
  // The name to use for a name of the statement ("Alias.Column" becomes
  // "Table.Column").
  virtual std::u16string ResolveAlias(std::u16string_view name) const;

  // The tables used, in the order of the statement.
  virtual std::vector<std::u16string> Tables() const;

  TSqlColumnType LookupColumn(std::u16string_view table, std::u16string_view column) override;

  TVdbSqlSchema* schema() const { return schema_; }
  bool prepared() const { return prepared_; }
  bool locale() const { return rules_.locale; }
  const TSqlLiteralRules& rules() const { return rules_; }

  std::u16string table_name;

 protected:
  // The kind's own part of Prepare: resolves its types into ctx.
  virtual void ResolveTypes(TSqlPrepareContext& ctx) = 0;
  // Every factor of the command.
  virtual void ForEachFactor(const std::function<void(TSqlFactor&)>& fn) = 0;
  // The columns of a table by name; nullptr when the session has none.
  const std::vector<TVdbColumnDesc>* Columns(const std::u16string& table) const;
  // A column of the command's own table (table empty or that table).
  TSqlColumnType TableColumn(std::u16string_view table, std::u16string_view column) const;
  int16_t Report(int16_t code, std::u16string_view text);
  // Translation of a part after the command is prepared.
  int16_t EnsurePrepared();

 private:
  TSqlCommandKind kind_;
  TVdbSqlSchema* schema_;
  TVdbErrorSink* errors_;
  TSqlLiteralRules rules_;
  bool prepared_ = false;
};

// A column description in a list, by name (without case); nullptr if none.
const TVdbColumnDesc* FindColumn(const std::vector<TVdbColumnDesc>& columns,
                                 std::u16string_view name);

}  // namespace vdb
