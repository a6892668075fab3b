// SQL search conditions.
//
// As with expressions, the OR-chain of a condition and the AND-chain of a
// term are held as lists. A boolean factor is either a parenthesized
// condition or a predicate: a left expression, an operator and what the
// operator takes (a right expression, BETWEEN's two bounds, or an IN list).
//
// The translation into the expression language: NOT before a negated
// factor; terms joined by " AND ", conditions by " OR "; BETWEEN as
// "VON ... BIS"; LIKE with "%" and "_" of its pattern's strings mapped to
// "*" and "?"; IN with its values in brackets; "x IS NULL" as "NOT x" and
// "x IS NOT NULL" as "x" (the language's truth of a value: 0, the empty
// string and NULL all count as null there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace vdb {

enum class TSqlOperator : uint8_t {
  kNone,  // no predicate (only while parsing)
  kEqual,
  kGreater,
  kLess,
  kGreaterEqual,
  kLessEqual,
  kNotEqual,
  kLike,
  kHas,
  kBetween,
  kIn,
  kIsNull,
  kIsNotNull,
};

// "=", ">", "<", ">=", "<=", "<>", "LIKE", "HAS", "BETWEEN", "IN", "IS NULL"
// or "IS NOT NULL".
const char16_t* OperatorText(TSqlOperator op);

struct TVdbSqlSearchCondition;

struct TVdbSqlValueSet {
  std::vector<std::unique_ptr<TVdbSqlExpression>> values;
};

struct TSqlBooleanFactor {
  bool negated = false;
  // A parenthesized condition, or else a predicate.
  std::unique_ptr<TVdbSqlSearchCondition> condition;
  std::unique_ptr<TVdbSqlExpression> left;
  TSqlOperator op = TSqlOperator::kNone;
  std::unique_ptr<TVdbSqlExpression> right;   // also BETWEEN's lower bound
  std::unique_ptr<TVdbSqlExpression> right2;  // BETWEEN's upper bound
  std::unique_ptr<TVdbSqlValueSet> values;    // IN
  // The operator's place in the statement text (for a parenthesized
  // condition, the opening parenthesis').
  size_t op_start = 0;
  size_t op_end = 0;
  // The NOT that negates the factor, when one does.
  size_t not_start = 0;
  size_t not_end = 0;

  void Translate(std::u16string& out) const;
};

struct TSqlBooleanTerm {
  std::vector<std::unique_ptr<TSqlBooleanFactor>> factors;  // AND-ed
};

struct TVdbSqlSearchCondition {
  std::vector<TSqlBooleanTerm> terms;  // OR-ed

  // The single factor when the condition is one (not negated or negated)
  // factor, else nullptr.
  TSqlBooleanFactor* SingleFactor();
  void Translate(std::u16string& out) const;
  std::u16string Text() const {
    std::u16string s;
    Translate(s);
    return s;
  }
};

// CONTAINING text IN column.
struct TVdbSqlFullTextSearchCondition {
  std::u16string text;
  std::u16string column;  // "Table.Column" when written so
};

// Resolves the types of a condition's expressions; in a comparison,
// BETWEEN or IN a lone constant or parameter takes the other side's type
// (for LIKE and HAS only a string type).
void ResolveTypes(TVdbSqlSearchCondition& c, TSqlPrepareContext& ctx);
void ResolveTypes(TSqlBooleanFactor& f, TSqlPrepareContext& ctx);

void ForEachFactor(TVdbSqlSearchCondition& c, const std::function<void(TSqlFactor&)>& fn);
void ForEachFactor(TSqlBooleanFactor& f, const std::function<void(TSqlFactor&)>& fn);
void ForEachFactor(const TVdbSqlSearchCondition& c,
                   const std::function<void(const TSqlFactor&)>& fn);
void ForEachFactor(const TSqlBooleanFactor& f, const std::function<void(const TSqlFactor&)>& fn);

// The tables an expression or condition mentions: the qualifiers of its
// column references, sorted, each once (compared without case).
std::vector<std::u16string> ReferencedTables(const TVdbSqlExpression& e);
std::vector<std::u16string> ReferencedTables(const TVdbSqlSearchCondition& c);
std::vector<std::u16string> ReferencedTables(const TSqlBooleanFactor& f);

}  // namespace vdb
