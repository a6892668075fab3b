// The parser of VellixSQL: statement text to command objects.
//
// Each Parse call reads the next statement of the text (statements are
// separated by ";", a trailing ";" is allowed) and answers its command, or
// nullptr at the end of the text or on an error. Parsing stops at the first
// error, which error() then holds with its row and column; nothing of the
// failed statement is kept.
//
// Deep nesting (parentheses, function calls, joins) and overlong texts are
// syntax errors ("Expression too complex"), never a deep recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_ddl.h"
#include "engine/sql/sql_error.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_modify.h"
#include "engine/sql/sql_regional.h"
#include "engine/sql/sql_select.h"

namespace vdb {

// Parentheses, function calls and joins nested deeper are refused.
inline constexpr int kMaxSqlNesting = 64;
// Longer statement texts (in UTF-16 code units) are refused.
inline constexpr size_t kMaxSqlText = 256 * 1024;

class TSqlParser {
 public:
  // dialect: 0 or 1 (see the lexer). locale: constants may take the regional
  // forms of regional (nullptr: the user's environment's). The commands
  // built look their tables up in schema and report to errors (both may be
  // nullptr).
  TSqlParser(TVdbSqlSchema* schema, TVdbErrorSink* errors, std::u16string text, uint8_t dialect,
             bool locale, const TVdbSqlRegional* regional = nullptr);
  ~TSqlParser();
  TSqlParser(const TSqlParser&) = delete;
  TSqlParser& operator=(const TSqlParser&) = delete;

  std::unique_ptr<TVdbSqlCommand> Parse();
  const ESqlParser* error() const { return error_.get(); }
  std::unique_ptr<ESqlParser> TakeError() { return std::move(error_); }
  const std::u16string& text() const { return text_; }

 private:
  struct Failure {
    std::unique_ptr<ESqlParser> error;
  };
  class Nesting;

  // Tokens.
  void Advance();
  uint8_t PeekCode();
  bool Accept(uint8_t code);
  void Expect(uint8_t code);
  [[noreturn]] void Unexpected(uint8_t expected);
  [[noreturn]] void UnexpectedAt(const char* expected, size_t start, size_t end);
  [[noreturn]] void Syntax(int16_t code, const std::u16string& argument);
  std::string Found(size_t start, size_t end) const;

  // Statements.
  std::unique_ptr<TVdbSqlCommand> Statement();
  std::unique_ptr<TVdbSqlSelectCommand> Select();
  std::unique_ptr<TVdbSqlCommand> Insert();
  std::unique_ptr<TVdbSqlCommand> Update();
  std::unique_ptr<TVdbSqlCommand> Delete();
  std::unique_ptr<TVdbSqlCommand> Drop();
  std::unique_ptr<TVdbSqlCommand> Create();
  std::unique_ptr<TVdbSqlCommand> CreateIndex(bool unique);
  std::unique_ptr<TVdbSqlCommand> CreateTable();
  std::unique_ptr<TVdbSqlCommand> AlterTable();
  TVdbSqlColumnDefinition ColumnDefinition();

  // Pieces.
  std::u16string Name();
  std::u16string TableName();
  std::u16string IndexName();
  std::u16string Alias();
  std::u16string ColumnOfTable();
  std::u16string String();
  int32_t Integer();
  TSqlSortSpecification SortSpecification();
  TSqlSortSpecification OrderSpecification();
  std::unique_ptr<TVdbSqlTableReference> TableReference(bool joins);
  bool AtJoin() const;

  // Conditions and expressions.
  std::unique_ptr<TVdbSqlSearchCondition> Condition(bool lenient);
  std::unique_ptr<TSqlBooleanFactor> BooleanFactor(bool lenient);
  void Predicate(TSqlBooleanFactor& f, bool lenient);
  void RefuseBareFactor(const TVdbSqlSearchCondition& c);
  std::unique_ptr<TVdbSqlExpression> Expression();
  std::unique_ptr<TVdbSqlExpression> ExpressionFrom(std::unique_ptr<TSqlFactor> first);
  void TermRest(TSqlTerm& term);
  std::unique_ptr<TSqlFactor> Factor();
  void NameFactor(TSqlFactor& f);
  void StandardFunction(TSqlFactor& f, uint8_t code);
  void EasyFunction(TSqlFactor& f, uint8_t group, uint8_t code, size_t required, size_t possible);

  TVdbSqlSchema* schema_;
  TVdbErrorSink* errors_;
  std::u16string text_;
  TSqlLiteralRules rules_;
  TSqlLexer lexer_;
  TSqlTokenValue token_;
  TSqlTokenValue peek_;  // the token after token_, read by PeekCode
  bool started_ = false;
  int depth_ = 0;
  int joins_ = 0;
  std::unique_ptr<ESqlParser> error_;
};

// Parses every statement of a text into out. On an error out is left
// empty and the error is answered; nullptr when all parsed.
std::unique_ptr<ESqlParser> ParseStatements(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                            std::u16string text, uint8_t dialect, bool locale,
                                            std::vector<std::unique_ptr<TVdbSqlCommand>>& out,
                                            const TVdbSqlRegional* regional = nullptr);

}  // namespace vdb
