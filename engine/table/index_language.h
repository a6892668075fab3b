// What the relation's index code asks of the expression language: compiling
// index descriptions and expressions, and scoring an index for a condition.
//
// The language's own headers are kept out of the relation's files (they
// declare names of their own that clash with the index file format), so this
// small interface passes plain values only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

class TVdbServices;

// One part of a compiled index description.
struct TVdbKeyPart {
  int column = 0;    // column number; 0 for an expression or a variable
  int variable = 0;  // variable number of a variable part
  bool descending = false;
  int16_t type = 0;  // column type, or the value type of an expression / variable
  int32_t length = 0;
  std::string expression;  // text of an expression part, without its parentheses
};

// Compiles "-Due, Title:20" or "(Upper(Title)):40" for the table numbered
// `relation` in the session's catalog. 0 or a negative engine code (the
// language has recorded it).
int16_t CompileKeyDescription(TVdbServices& services, int relation, const std::string& source,
                              std::vector<TVdbKeyPart>& parts);

// Translates an expression (without its outer parentheses) into code whose
// unqualified names are columns of `relation`.
int16_t TranslateExpression(TVdbServices& services, int relation, const std::string& text,
                            std::string& code);

// Evaluates expression code with `relation` as the current table. 0 or a
// positive engine code. String results come back as ANSI text, numbers as
// doubles; is_wide tells which string kind the result had.
int16_t EvaluateKeyExpression(TVdbServices& services, int relation, const std::string& code,
                              bool& is_string, bool& is_wide, std::u16string& text, double& number);

// Analyses a condition for the index the table presents now; the table's
// range is set by the analysis. Answers the score (0: the index does not
// help).
uint8_t ScoreIndexForCondition(TVdbServices& services, int relation, const std::string& code);

// True when the session has a coder and a solver.
bool LanguageAvailable(TVdbServices& services);

}  // namespace vdb
