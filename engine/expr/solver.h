// The solver: evaluates expression code by recursive descent over the bytes.
//
// There is no tree and no value stack: values live in a small pool of
// scratch values reused from one evaluation to the next, so evaluating a
// condition allocates nothing per operator. Conditions are three-valued
// (0 true, 1 false, 2 undetermined) with separate tables for the normal
// modes and the index analysis. Nesting is bounded, so deeply nested input
// is an engine error rather than a stack overflow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/coder.h"
#include "engine/session/language.h"
#include "engine/session/services.h"
#include "engine/session/variables.h"

namespace vdb {

// A value in a fixed-size form for callers that want no text objects.
struct TVdbFlatValue {
  int16_t type = 0;
  char text[256] = {};  // ANSI, at most 255 characters, zero-terminated
  double number = 0;
};

class TVdbCoreSolver : public TVdbSolver {
 public:
  // Answers the value of an "@" identifier of the embedding program.
  using IdentifierValueFn = std::function<int16_t(uint16_t id, TVdbVariant& out)>;

  TVdbCoreSolver(TVdbServices& services, TVdbCoreCoder& coder);
  ~TVdbCoreSolver() override;

  // Virtual operations in slot order.
  virtual uint8_t GetIndexScore() const { return score_; }
  virtual void AccumulateAggregates(uint32_t level_mask, uint64_t table_mask);
  virtual void ResetAggregates(uint8_t level, bool zero_all, uint32_t table_mask_low,
                               uint32_t table_mask_high);
  virtual int16_t EvaluateType(const std::string& code, int16_t& type);
  int16_t EvaluateValue(const std::string& code, uint8_t mode, TVdbVariant& out) override;
  virtual int16_t EvaluateFlat(const std::string& code, TVdbFlatValue& out);
  // position: in, where to start; out, where evaluation stopped.
  virtual int16_t Evaluate(int object_class, const std::string& code, uint8_t mode,
                           TVdbVariant& out, size_t& position, bool& depends_on_record);
  // The value type, or a negative engine code.
  virtual int16_t EvaluateToType(const std::string& code, uint8_t mode);
  virtual int16_t EvaluateFull(const std::string& code, uint8_t mode, TVdbVariant& out);
  virtual void ResetIndexScore();
  // table_order: table numbers of a join from outer to inner; deepest gets the
  // position in it of the innermost table the result depended on (-1: none).
  virtual bool EvaluateCondition(const std::string& code, uint8_t mode,
                                 const std::vector<uint8_t>* table_order = nullptr,
                                 int* deepest = nullptr, int16_t* first_error = nullptr);
  // Mode 0 analyses for the index of table; the table's range is set.
  virtual bool AnalyseCondition(const std::string& code, uint8_t mode, int table);
  // Reads ":N" or ":variable" at position; length 0 when there is none.
  virtual int16_t ReadKeyLength(size_t& position, const std::string& code, int32_t& length);

  // The table whose record "in Alles" and table functions without an
  // argument refer to.
  void SetCurrentTable(int table) { current_table_ = table; }
  void SetIdentifierValueCallback(IdentifierValueFn fn) { identifier_value_ = std::move(fn); }
  bool single_operand = false;

  const std::u16string& RangeLow() const { return range_low_; }
  const std::u16string& RangeHigh() const { return range_high_; }

 private:
  struct Saved;
  Saved Save() const;
  void Restore(const Saved& s);

  TVdbVariant& Acquire();
  void Release() { --pool_top_; }

  void SetError(int16_t code, const std::string& argument);
  uint8_t Peek() const { return p_ < n_ ? c_[p_] : 0; }
  bool AtEnd() const { return p_ >= n_; }

  // Values.
  void Expr(TVdbVariant& v);
  void Term(TVdbVariant& v);
  void Factor(TVdbVariant& v);
  void Subscript(TVdbVariant& v);
  void ReadVariable(TVdbVariant& v);
  void ReadArrayElement(TVdbVariant& v);
  void ReadColumn(TVdbVariant& v);
  void ReadPath(TVdbVariant& v);
  static void SampleOfColumn(const TVdbColumnDesc& d, TVdbVariant& v);
  void Choice(TVdbVariant& v);
  void CallProcedure(TVdbVariant& v);
  void Selection(TVdbVariant& v);
  void CallFunction(uint8_t group, uint8_t code, TVdbVariant& v);
  bool Arg(TVdbVariant& a, char kind);
  // A function argument that must name a column: the column's table and
  // field; error 14 for anything else.
  bool ColumnArgument(TVdbTableSource*& table, int& field);
  // Index of the first element equal to the value, -1 when none.
  double ArrayPosition(TVdbArrayVariable& array, const TVdbVariant& value);
  bool Expect(uint8_t c);
  void NoteField(int table);

  // Conditions.
  uint8_t Condition();
  uint8_t AndPart();
  uint8_t NotPart();
  uint8_t Predicate();
  uint8_t Compare(TVdbVariant& left, uint8_t op, TVdbVariant& right);
  uint8_t InList(TVdbVariant& left);
  uint8_t InAlles(TVdbVariant& left);
  void SkipAndPart();
  void Contribute(int table, int field, uint8_t op, const TVdbVariant& a, const TVdbVariant* b);

  int16_t RunValue(const std::string& code, uint8_t mode, TVdbVariant& out, size_t& position,
                   bool& depends);
  void ReportFirstError(const std::string& code);

  TVdbServices& services_;
  TVdbCoreCoder& coder_;
  IdentifierValueFn identifier_value_;
  int current_table_ = 0;

  // The code being evaluated and the evaluation state, saved around nesting.
  const uint8_t* c_ = nullptr;
  size_t n_ = 0;
  size_t p_ = 0;
  int16_t err_ = 0;  // 0, -1 (depends on the record) or a positive engine code
  std::string err_arg_;
  size_t err_pos_ = 0;
  uint8_t mode_ = kModeTest;
  int depth_ = 0;
  bool depends_ = false;
  int16_t first_err_ = 0;
  std::string first_err_arg_;
  size_t first_err_pos_ = 0;
  int nesting_ = 0;  // parentheses and NOT around the current predicate
  const std::vector<uint8_t>* order_ = nullptr;
  int deepest_ = -1;

  // Index analysis.
  int analysis_table_ = 0;
  bool analysis_stopped_ = false;
  uint8_t score_ = 0;
  std::u16string range_low_;
  std::u16string range_high_;

  bool accumulating_ = false;
  std::vector<std::unique_ptr<TVdbVariant>> pool_;
  size_t pool_top_ = 0;
};

// The text of one key column's value in a range text whose columns are
// joined with the list separator: the value itself, or the value in
// parentheses when it holds the separator or parentheses; nothing when no
// text carries it through the split intact.
std::optional<std::u16string> KeySegmentText(const std::u16string& value, char16_t separator);

// Helpers of the function library, shared with the tests.
std::u16string SoundexOf(const std::u16string& text);
bool LikeMatch(const std::u16string& text, const std::u16string& pattern, bool fold_case);
// Rounds on the shortest decimal text of x, half away from zero.
double RoundDecimal(double x, int places);

}  // namespace vdb

namespace vdb {

// Creates the session's coder and solver in its services object (done when
// the database opens).
void InstallLanguage(TVdbServices& services);
inline TVdbCoreCoder& CoderOf(TVdbServices& services) {
  return *static_cast<TVdbCoreCoder*>(services.Coder());
}
inline TVdbCoreSolver& SolverOf(TVdbServices& services) {
  return *static_cast<TVdbCoreSolver*>(services.Solver());
}

}  // namespace vdb
