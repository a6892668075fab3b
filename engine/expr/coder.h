// The coder: translates source text of the language into expression code.
//
// One pass over the text, rules tried in a fixed order per character; names
// resolve to keywords before variables, columns and tables. Errors are
// stored in the session's services with the source text and the position
// reached, and answered as negated engine codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/session/language.h"
#include "engine/session/services.h"

namespace vdb {

struct TVdbTranslation {
  int16_t error = 0;     // 0 or the negated engine code
  int end_position = 0;  // 1-based position where translation stopped
  uint64_t table_mask = 0;
  std::string code;
};

struct TVdbVariableDef {
  std::u16string name;
  int16_t number = 0;
  int16_t error = 0;
  int16_t result_type = 0;
};

// One part of an index key.
struct TVdbSpecSegment {
  int16_t field = 0;     // column number, 0 for an expression or a variable
  int16_t variable = 0;  // variable number of a variable segment
  bool descending = false;
  int16_t type = 0;  // column type, or the value type of an expression
  int32_t length = 0;
  std::string code;  // expression code of an expression segment
};

class TVdbCoreCoder : public TVdbCoder {
 public:
  // Resolves "@" names; 0 when the name is unknown.
  using IdentifierFn = std::function<uint16_t(const std::u16string& name)>;

  explicit TVdbCoreCoder(TVdbServices& services);

  void SetIdentifierCallback(IdentifierFn fn) { identifier_ = std::move(fn); }
  void SetOwner(uint8_t owner) { owner_ = owner; }
  bool track_variable_tables = true;

  bool IsSameExpression(int relation, const std::u16string& a, const std::u16string& b);
  // relation: the table number whose columns unqualified names name first (0: none).
  int16_t Translate(int object_class, int relation, const std::u16string& source,
                    TVdbTranslation& out);
  int16_t TranslateText(int object_class, int relation, const std::u16string& source,
                        uint64_t& table_mask, std::string& code);
  int16_t DefineInlineVariable(const std::u16string& text, int16_t& number);
  TVdbVariableDef DefineVariable(const std::u16string& text);
  int16_t CompileIndexSpec(const std::u16string& source, int relation, uint64_t& field_mask,
                           std::vector<TVdbSpecSegment>& segments);
  // The first ten segments as five-byte entries: field (16 bits), type
  // (8 bits), length (16 bits).
  int16_t IndexSpecToSegments(int relation, const std::u16string& source, std::string& result);
  // Code back to text; stop_at is a code position whose place in the text is
  // reported through stop_text_position.
  std::u16string Decompile(const std::string& code, size_t start = 0,
                           size_t stop_at = std::string::npos,
                           size_t* stop_text_position = nullptr);
  // Stores an error of evaluated code with its decompiled text and position.
  void ReportError(int16_t error, const std::string& code, const std::string& argument,
                   size_t code_position);
  void ReportErrorOnce(int16_t error, const std::string& code, const std::string& argument,
                       size_t code_position);

  TVdbServices& Services() { return services_; }

 private:
  struct State;
  void Run(State& s);
  bool TranslateNested(State& outer, size_t begin, size_t end, std::string& code);
  void Fail(State& s, int16_t error, const std::u16string& argument, size_t position);
  void EmitNumber(State& s, double value);
  void ScanNumber(State& s);
  void ScanName(State& s, bool dollar);
  bool ResolveColumn(State& s, const std::u16string& name, bool dollar);
  bool ResolveEnumValue(State& s, const std::u16string& name);
  void ReadKeywordArguments(State& s, uint8_t group, uint8_t code, const std::u16string& name);
  bool CheckBalance(State& s, size_t from);
  size_t FindClosing(const State& s, size_t open) const;
  bool ReadParenthesized(State& s, size_t& begin, size_t& end);
  std::vector<std::pair<size_t, size_t>> SplitTopLevel(const State& s, size_t begin,
                                                       size_t end) const;

  TVdbServices& services_;
  IdentifierFn identifier_;
  uint8_t owner_ = 0;
  uint16_t session_number_;
  int definition_depth_ = 0;  // inline definitions inside inline definitions
  // Enumeration context: set after a reference to an enumeration column.
  bool enum_active_ = false;
  uint8_t enum_table_ = 0;
  int16_t enum_field_ = 0;
};

// Whether a keyword of the procedural layer is refused (files, programs,
// environment, clipboard, CGI, printing, sound, screen, macros) or has no
// meaning in this system; such names are unknown identifiers.
bool IsRefusedKeyword(uint8_t group, uint8_t code);

}  // namespace vdb
