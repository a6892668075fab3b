// The relation's bridge to the expression coder and solver.
#include "engine/table/index_language.h"

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/session/services.h"
#include "engine/session/variant.h"

namespace vdb {
namespace {

// The text inside the leading parentheses of an expression key.
std::string InnerExpression(const std::string& source) {
  // From the first '(' the loop counts parentheses outside quotes of either kind. It returns the
  // text between that parenthesis and the one that closes it, so "(Upper(Title)):40" gives
  // "Upper(Title)". No '(' or no closing match gives empty.
  size_t begin = source.find('(');
  if (begin == std::string::npos) return {};
  int depth = 0;
  char quote = 0;
  for (size_t i = begin; i < source.size(); ++i) {
    const char c = source[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return source.substr(begin + 1, i - begin - 1);
    }
  }
  return {};
}

}  // namespace

bool LanguageAvailable(TVdbServices& services) {
  return services.Coder() != nullptr && services.Solver() != nullptr;
}

int16_t CompileKeyDescription(TVdbServices& services, int relation, const std::string& source,
                              std::vector<TVdbKeyPart>& parts) {
  // Parts are cleared first, so an error return leaves none. Without a coder and solver, code 98
  // is reported together with the source.
  parts.clear();
  if (!LanguageAvailable(services)) return ReportTo(&services, 98, source);
  std::vector<TVdbSpecSegment> segments;
  uint64_t mask = 0;
  const int16_t r = CoderOf(services).CompileIndexSpec(WidenAnsi(source), relation, mask, segments);
  if (r != 0) return r;
  for (const TVdbSpecSegment& s : segments) {
    TVdbKeyPart p;
    p.column = s.field;
    p.variable = s.variable;
    p.descending = s.descending;
    p.type = s.type;
    p.length = s.length;
    // Every part that compiled to code gets the inner text of the first parenthesised group of the
    // whole source.
    if (!s.code.empty()) p.expression = InnerExpression(source);
    parts.push_back(std::move(p));
  }
  return 0;
}

int16_t TranslateExpression(TVdbServices& services, int relation, const std::string& text,
                            std::string& code) {
  code.clear();
  if (!LanguageAvailable(services)) return ReportTo(&services, 98, text);
  uint64_t mask = 0;
  return CoderOf(services).TranslateText(0, relation, WidenAnsi(text), mask, code);
}

int16_t EvaluateKeyExpression(TVdbServices& services, int relation, const std::string& code,
                              bool& is_string, bool& is_wide, std::u16string& text,
                              double& number) {
  // Outputs are reset before any check. So a failure, or a result that is neither string nor
  // number, leaves empty text and 0.
  is_string = false;
  is_wide = false;
  text.clear();
  number = 0;
  // Here 98 is returned without being reported, unlike the compile and translate calls.
  if (!LanguageAvailable(services)) return 98;
  TVdbCoreSolver& solver = SolverOf(services);
  solver.SetCurrentTable(relation);
  TVdbVariant v;
  const int16_t r = solver.EvaluateValue(code, kModeTest, v);
  if (r != 0) return r;
  if (v.IsString()) {
    is_string = true;
    is_wide = v.type == vtWide;
    text = v.text;
  } else if (v.IsNumber()) {
    number = v.number;
  }
  return 0;
}

uint8_t ScoreIndexForCondition(TVdbServices& services, int relation, const std::string& code) {
  if (!LanguageAvailable(services)) return 0;
  TVdbCoreSolver& solver = SolverOf(services);
  // Clearing the score first keeps this analysis from answering a score left by an earlier one.
  solver.ResetIndexScore();
  solver.AnalyseCondition(code, kModeAnalysis, relation);
  return solver.GetIndexScore();
}

}  // namespace vdb
