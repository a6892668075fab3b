/*
 * Translates parsed search conditions into the expression language, resolves their operand types
 * and walks their expression factors. A condition is an OR-list of terms, and each term is an
 * AND-list of boolean factors. Each factor is either a nested condition or a predicate over
 * expressions. Translate and ResolveTypes recurse through factors into the expression code.
 * ReferencedTables builds on ForEachFactor to gather column qualifiers.
 */
#include "engine/sql/sql_condition.h"

#include <algorithm>
#include <utility>

#include "engine/session/table_source.h"
#include "engine/session/text_compare.h"

namespace vdb {
namespace {

// Only column factors written with a table qualifier count, so a condition over bare column names
// yields an empty list.
void Collect(const TSqlFactor& f, std::vector<std::u16string>& tables) {
  if (f.kind == TSqlFactor::Kind::kColumn && !f.table.empty()) tables.push_back(f.table);
}

// Pairs each name with its EngineUpper form, stably sorts on that key and keeps the first of each
// run of equal keys, so the spelling met first wins. Example: {"b", "A", "a"} sorts to (A,"A"),
// (A,"a"), (B,"b") and returns {"A", "b"}.
std::vector<std::u16string> SortedUnique(std::vector<std::u16string> tables) {
  std::vector<std::pair<std::u16string, std::u16string>> keyed;
  keyed.reserve(tables.size());
  for (auto& t : tables) keyed.emplace_back(EngineUpper(t), std::move(t));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::u16string> out;
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    out.push_back(std::move(keyed[i].second));
  }
  return out;
}

}  // namespace

const char16_t* OperatorText(TSqlOperator op) {
  switch (op) {
    case TSqlOperator::kEqual:
      return u"=";
    case TSqlOperator::kGreater:
      return u">";
    case TSqlOperator::kLess:
      return u"<";
    case TSqlOperator::kGreaterEqual:
      return u">=";
    case TSqlOperator::kLessEqual:
      return u"<=";
    case TSqlOperator::kNotEqual:
      return u"<>";
    case TSqlOperator::kLike:
      return u"LIKE";
    case TSqlOperator::kHas:
      return u"HAS";
    case TSqlOperator::kBetween:
      return u"BETWEEN";
    case TSqlOperator::kIn:
      return u"IN";
    case TSqlOperator::kIsNull:
      return u"IS NULL";
    case TSqlOperator::kIsNotNull:
      return u"IS NOT NULL";
    case TSqlOperator::kNone:
      break;
  }
  return u"";
}

// The NOT comes before everything, so a negated parenthesized condition reads "NOT (...)". A
// predicate reads left, plus right for binary operators and BETWEEN, right2 for BETWEEN and values
// for IN; the operator decides which of these are touched.
void TSqlBooleanFactor::Translate(std::u16string& out) const {
  if (negated) out += u"NOT ";
  if (condition) {
    out += u'(';
    condition->Translate(out);
    out += u')';
    return;
  }
  switch (op) {
    case TSqlOperator::kBetween:
      left->Translate(out);
      out += u" VON ";
      right->Translate(out);
      out += u" BIS ";
      right2->Translate(out);
      return;
    case TSqlOperator::kLike:
      left->Translate(out);
      out += u" LIKE ";
      // Only the pattern side is translated as a LIKE pattern; the left operand is written as
      // usual.
      right->Translate(out, true);
      return;
    case TSqlOperator::kIn:
      left->Translate(out);
      out += u" IN [";
      for (size_t k = 0; k < values->values.size(); ++k) {
        if (k > 0) out += u", ";
        values->values[k]->Translate(out);
      }
      out += u']';
      return;
    case TSqlOperator::kIsNull:
      out += u"NOT ";
      left->Translate(out);
      return;
    case TSqlOperator::kIsNotNull:
    case TSqlOperator::kNone:
      left->Translate(out);
      return;
    default:
      left->Translate(out);
      out += u' ';
      out += OperatorText(op);
      out += u' ';
      right->Translate(out);
      return;
  }
}

TSqlBooleanFactor* TVdbSqlSearchCondition::SingleFactor() {
  if (terms.size() != 1 || terms[0].factors.size() != 1) return nullptr;
  return terms[0].factors[0].get();
}

void TVdbSqlSearchCondition::Translate(std::u16string& out) const {
  for (size_t t = 0; t < terms.size(); ++t) {
    if (t > 0) out += u" OR ";
    const TSqlBooleanTerm& term = terms[t];
    for (size_t f = 0; f < term.factors.size(); ++f) {
      if (f > 0) out += u" AND ";
      term.factors[f]->Translate(out);
    }
  }
}

// Types the left expression first and makes its type the target for the other side. A factor with
// neither a condition nor a left expression is left untouched.
void ResolveTypes(TSqlBooleanFactor& f, TSqlPrepareContext& ctx) {
  if (f.condition) {
    ResolveTypes(*f.condition, ctx);
    return;
  }
  if (!f.left) return;
  const TSqlColumnType left = ResolveTypes(*f.left, ctx);
  switch (f.op) {
    case TSqlOperator::kBetween: {
      ResolveTypes(*f.right, ctx);
      ResolveTypes(*f.right2, ctx);
      // Both bounds take the left type whatever their own is; Coerce acts only on a lone constant
      // or parameter, so a column or compound bound keeps its resolved type.
      Coerce(*f.right, left);
      Coerce(*f.right2, left);
      return;
    }
    case TSqlOperator::kIn:
      for (auto& v : f.values->values) {
        ResolveTypes(*v, ctx);
        Coerce(*v, left);
      }
      return;
    case TSqlOperator::kIsNull:
    case TSqlOperator::kIsNotNull:
    case TSqlOperator::kNone:
      return;
    case TSqlOperator::kLike:
    case TSqlOperator::kHas: {
      // A pattern is text: only a string side passes its type on.
      const TSqlColumnType right = ResolveTypes(*f.right, ctx);
      // Right is resolved before the check so its type is known either way; when neither side is
      // string-like nothing is coerced.
      if (IsStringLikeType(left.type))
        Coerce(*f.right, left);
      else if (IsStringLikeType(right.type))
        Coerce(*f.left, right);
      return;
    }
    default: {
      const TSqlColumnType right = ResolveTypes(*f.right, ctx);
      // Right follows left first; when right is not a lone value or left's type cannot be taken,
      // left follows right. Example: in "5 = Price" the right side is a column, Coerce on it
      // returns false, and the constant 5 takes Price's type.
      if (!Coerce(*f.right, left)) Coerce(*f.left, right);
      return;
    }
  }
}

void ResolveTypes(TVdbSqlSearchCondition& c, TSqlPrepareContext& ctx) {
  for (TSqlBooleanTerm& term : c.terms)
    for (auto& f : term.factors) ResolveTypes(*f, ctx);
}

// Visits condition, left, right, right2, then the IN values, in that order. It hands each
// expression to the expression overload, which calls fn on every factor including nested ones.
void ForEachFactor(TSqlBooleanFactor& f, const std::function<void(TSqlFactor&)>& fn) {
  if (f.condition) ForEachFactor(*f.condition, fn);
  if (f.left) ForEachFactor(*f.left, fn);
  if (f.right) ForEachFactor(*f.right, fn);
  if (f.right2) ForEachFactor(*f.right2, fn);
  if (f.values) {
    for (auto& v : f.values->values) ForEachFactor(*v, fn);
  }
}

void ForEachFactor(TVdbSqlSearchCondition& c, const std::function<void(TSqlFactor&)>& fn) {
  for (TSqlBooleanTerm& term : c.terms)
    for (auto& f : term.factors) ForEachFactor(*f, fn);
}

void ForEachFactor(const TSqlBooleanFactor& f, const std::function<void(const TSqlFactor&)>& fn) {
  // *f.condition yields a non-const reference even through a const unique_ptr, so std::as_const is
  // what selects the const overloads here.
  if (f.condition) ForEachFactor(std::as_const(*f.condition), fn);
  if (f.left) ForEachFactor(std::as_const(*f.left), fn);
  if (f.right) ForEachFactor(std::as_const(*f.right), fn);
  if (f.right2) ForEachFactor(std::as_const(*f.right2), fn);
  if (f.values) {
    for (const auto& v : f.values->values) ForEachFactor(std::as_const(*v), fn);
  }
}

void ForEachFactor(const TVdbSqlSearchCondition& c,
                   const std::function<void(const TSqlFactor&)>& fn) {
  for (const TSqlBooleanTerm& term : c.terms)
    for (const auto& f : term.factors) ForEachFactor(std::as_const(*f), fn);
}

// Each overload gathers qualifiers in visit order, duplicates included, and leaves sorting and
// de-duplication to SortedUnique.
std::vector<std::u16string> ReferencedTables(const TVdbSqlExpression& e) {
  std::vector<std::u16string> tables;
  ForEachFactor(e, [&](const TSqlFactor& f) { Collect(f, tables); });
  return SortedUnique(std::move(tables));
}

std::vector<std::u16string> ReferencedTables(const TVdbSqlSearchCondition& c) {
  std::vector<std::u16string> tables;
  ForEachFactor(c, [&](const TSqlFactor& f) { Collect(f, tables); });
  return SortedUnique(std::move(tables));
}

std::vector<std::u16string> ReferencedTables(const TSqlBooleanFactor& f) {
  std::vector<std::u16string> tables;
  ForEachFactor(f, [&](const TSqlFactor& x) { Collect(x, tables); });
  return SortedUnique(std::move(tables));
}

}  // namespace vdb
