// SQL expressions: factors, terms, expressions and functions.
//
// The grammar nests "a + b - c" to the right, but the expression language
// evaluates a chain left to right and the translation writes it out flat, so
// a chain is held as a list: an expression is its terms with the "+" or "-"
// between them, a term its factors with "*" or "/". Long chains therefore
// never recurse; only parentheses and function arguments do, and the parser
// bounds their depth.
//
// Types are engine column type codes (kSqlTypeUnknown until resolved).
// Constants keep the text they were written with; preparing a command checks
// each one against the type it takes and keeps its canonical literal, which
// is what the translation writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_literal.h"

namespace vdb {

struct TVdbSqlExpression;

// The type of a column, with its value names when it is an enumeration (the
// names stay valid while the command is being prepared).
struct TSqlColumnType {
  int16_t type = kSqlTypeUnknown;
  const std::vector<std::u16string>* enum_values = nullptr;
};

// What resolving types needs of the command: a column's type by its
// qualifier (empty when none) and name.
class TSqlColumnTypes {
 public:
  virtual ~TSqlColumnTypes() = default;
  virtual TSqlColumnType LookupColumn(std::u16string_view table, std::u16string_view column) = 0;
};

// The state of one prepare: where column types come from, how literals are
// read, and the first error met (a positive engine code and the offending
// text).
struct TSqlPrepareContext {
  TSqlColumnTypes* columns = nullptr;
  const TSqlLiteralRules* rules = nullptr;
  int16_t error = 0;
  std::u16string error_text;

  void Fail(int16_t code, std::u16string_view text) {
    if (error != 0) return;
    error = code;
    error_text.assign(text);
  }
};

class TSqlFunction {
 public:
  virtual ~TSqlFunction() = default;
  virtual void Translate(std::u16string& out, bool like_pattern) const = 0;
  // Sets the result type from the arguments' types.
  virtual void ResolveTypes(TSqlPrepareContext& ctx) = 0;

  std::vector<std::unique_ptr<TVdbSqlExpression>> args;
  int16_t result_type = kSqlTypeUnknown;
};

// Function codes of the standard functions, and the EXTRACT fields and TRIM
// kinds.
enum : uint8_t {
  kSqlFnMax = 1,
  kSqlFnMin = 2,
  kSqlFnAvg = 3,
  kSqlFnSum = 4,
  kSqlFnCount = 5,
  kSqlFnUpper = 6,
  kSqlFnLower = 7,
  kSqlFnExtract = 8,
  kSqlFieldYear = 9,
  kSqlFieldMonth = 10,
  kSqlFieldDay = 11,
  kSqlFieldWeekdayName = 12,
  kSqlFieldHour = 13,
  kSqlFieldMinute = 14,
  kSqlFieldSecond = 15,
  kSqlFieldWeek = 16,
  kSqlFnSubstring = 17,
  kSqlFnTrim = 18,
  kSqlTrimBoth = 19,
  kSqlTrimLeading = 20,
  kSqlTrimTrailing = 21,
  kSqlFnCast = 22,
  kSqlFnLen = 23,
  kSqlFnSin = 24,
  kSqlFnCos = 25,
  kSqlFnAtan = 26,
  kSqlFnExp = 27,
  kSqlFnSqrt = 28,
};

// The code of a standard function word (any case), 0 when it is none.
uint8_t StandardFunctionCode(std::u16string_view word);
// The code of an EXTRACT field word, 0 when it is none.
uint8_t ExtractFieldCode(std::u16string_view word);
// The code of a TRIM kind word, 0 when it is none.
uint8_t TrimKindCode(std::u16string_view word);

class TSqlStdFunction : public TSqlFunction {
 public:
  void Translate(std::u16string& out, bool like_pattern) const override;
  void ResolveTypes(TSqlPrepareContext& ctx) override;

  uint8_t code = 0;
  // EXTRACT: the field; TRIM: the kind.
  uint8_t subcode = 0;
  // COUNT(*): no argument.
  bool star = false;
  // TRIM: the characters to remove (the first one counts).
  std::u16string trim_chars = u" ";
};

// A function of the expression language's own vocabulary, called by name.
class TSqlEasyFunction : public TSqlFunction {
 public:
  void Translate(std::u16string& out, bool like_pattern) const override;
  void ResolveTypes(TSqlPrepareContext& ctx) override;

  uint8_t group = 0;
  uint8_t code = 0;
};

struct TSqlFactor {
  enum class Kind : uint8_t { kExpression, kFunction, kColumn, kConstant, kParameter };

  Kind kind = Kind::kConstant;
  char16_t sign = 0;  // 0, '-' or '+'
  size_t offset = 0;  // where the factor starts in the statement text

  std::unique_ptr<TVdbSqlExpression> expression;
  std::unique_ptr<TSqlFunction> function;

  // A column: its qualifier (empty when none) and its name. A parameter:
  // its name in `name`.
  std::u16string table;
  std::u16string name;

  // A constant: the text as written and its own type (kSqlTypeNull for
  // NULL). After preparing, `type` is the type the factor resolved to.
  std::u16string text;
  int16_t own_type = kSqlTypeUnknown;
  int16_t type = kSqlTypeUnknown;
  // The type the other side of a comparison imposes on a lone constant or
  // parameter (kSqlTypeUnknown: none), with the enumeration's value names.
  int16_t coerce = kSqlTypeUnknown;
  std::vector<std::u16string> enum_values;

  // A parameter's value as assigned.
  bool assigned = false;
  std::u16string value;
  int16_t value_type = kSqlTypeNull;

  // What the translation writes for a constant or an assigned parameter.
  int16_t literal_type = kSqlTypeNull;
  std::u16string literal;

  // "Table.Column", or the column alone.
  std::u16string ColumnName() const;
  // Checks the constant's or the parameter value's text against the type it
  // takes and keeps its literal; 0 or a positive engine code.
  int16_t MakeLiteral(const TSqlLiteralRules& rules);
  void Translate(std::u16string& out, bool like_pattern) const;
};

struct TSqlTerm {
  std::vector<std::unique_ptr<TSqlFactor>> factors;
  std::vector<char16_t> operators;  // '*' or '/' before factors[i + 1]
  int16_t type = kSqlTypeUnknown;
};

struct TVdbSqlExpression {
  std::vector<TSqlTerm> terms;
  std::vector<char16_t> operators;  // '+' or '-' before terms[i + 1]
  int16_t type = kSqlTypeUnknown;
  size_t offset = 0;  // where the expression starts in the statement text

  // The factor when the expression is one constant or parameter (with or
  // without a sign), else nullptr.
  TSqlFactor* LoneValue();
  // The factor when the expression is one column reference, else nullptr.
  const TSqlFactor* LoneColumn() const;

  void Translate(std::u16string& out, bool like_pattern = false) const;
  std::u16string Text() const {
    std::u16string s;
    Translate(s);
    return s;
  }
};

// Resolves the types of the expression bottom-up (the type of its first
// term, a term's that of its first factor) and answers it.
TSqlColumnType ResolveTypes(TVdbSqlExpression& e, TSqlPrepareContext& ctx);
// A lone constant or parameter takes the type `to` where it has a
// canonical form; answers whether it did.
bool Coerce(TVdbSqlExpression& e, const TSqlColumnType& to);

// Every factor of the expression, also inside parentheses and function
// arguments, in the order of the text.
void ForEachFactor(TVdbSqlExpression& e, const std::function<void(TSqlFactor&)>& fn);
void ForEachFactor(const TVdbSqlExpression& e, const std::function<void(const TSqlFactor&)>& fn);

// Appends a column reference of the expression language: "$" and the name,
// the name quoted when the language would not read it as one name.
void AppendColumnReference(std::u16string& out, std::u16string_view name);
// Whether the language can name the column at all: a name holding both
// kinds of quote cannot be quoted (preparing refuses it as unknown).
bool IsReferenceableName(std::u16string_view name);

}  // namespace vdb
