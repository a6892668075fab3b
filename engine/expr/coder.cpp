/*
 * Translates UTF-16 expression text into the byte code laid out in code.h. Translate sets up a
 * State and Run scans the text one character at a time, trying a fixed sequence of rules and
 * emitting code bytes. Names go to ScanName, which tries object variables, keywords, enum values,
 * variables, temporaries, procedures, columns and tables in that order. Arguments of Choice,
 * selections and aggregates, and In lists, are translated by TranslateNested in a fresh,
 * depth-limited State over the same source; its table mask and first error flow back to the
 * caller. The enum context of the last resolved column is kept in coder members, so it carries
 * from one name to the next.
 */
#include "engine/expr/coder.h"

#include <cmath>
#include <cstdlib>

#include "engine/expr/code.h"
#include "engine/expr/date_text.h"
#include "engine/expr/keywords.h"
#include "engine/session/text_compare.h"
#include "engine/session/variables.h"

namespace vdb {
namespace {

// Nested translations (value lists, aggregates, Choice, selections) recurse;
// deeper text is refused instead of exhausting the stack.
constexpr int kMaxNesting = 32;

bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}
// ASCII letters plus six further character codes. Code 223 is accepted inside a name (IsIdentChar)
// but cannot start one.
bool IsLetterStart(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 196 || c == 214 || c == 220 ||
         c == 228 || c == 246 || c == 252;
}
// Dots are name characters, so a dotted path such as "a.b.c" scans as one name that ResolveColumn
// later splits into steps.
bool IsIdentChar(char16_t c) {
  return IsLetterStart(c) || c == 223 || IsDigit(c) || c == '_' || c == '-' || c == '@' || c == '.';
}
// Trailing characters that fail this test are given back to the text after scanning. For example,
// "a." scans as the name "a" and leaves the dot for Run.
bool CanEndName(char16_t c) {
  return c != '-' && c != '.' && c != '@';
}

std::string Narrow(const std::u16string& t) {
  return NarrowToAnsi(t);
}

// Equality uses the engine's text comparison with flags 0, not a byte comparison, so names and
// enum values match as that comparison decides.
bool SameText(const std::u16string& a, const std::u16string& b) {
  return CompareTextUtf16(a.data(), a.size(), b.data(), b.size(), 0) == 0;
}

}  // namespace

// Tells whether a keyword, identified by group and code, may not be used in an expression; refused
// keywords end translation with error 50. Group 0 refuses a fixed list, 202 refuses a range of
// codes, 203 refuses every code except three, 204 refuses all codes, and 207 refuses every code
// not in its list. Any other group is accepted.
bool IsRefusedKeyword(uint8_t group, uint8_t code) {
  switch (group) {
    case 0:
      switch (code) {
        case 73:
        case 74:
        case 75:
        case 76:
        case 88:
        case 89:
        case 90:
        case kCPrint:
        case kCNLoop:
        case kCExecMacro:
        case kCFields:
          return true;
        default:
          return false;
      }
    case 201:
      switch (code) {
        case 4:
        case 11:
        case 15:
        case 17:
        case 18:
        case 19:
        case 21:
        case 24:
        case 25:
        case 30:
        case 35:
        case 37:
        case 38:
        case 40:
        case 41:
        case 42:
        case 44:
          return true;
        default:
          return false;
      }
    case 202:
      return (code >= 15 && code <= 25);
    case 203:
      return code != 10 && code != 25 && code != 72;
    case 204:
      return true;
    case 206:
      return code == 5 || code == 10 || code == 11;
    case 207:
      switch (code) {
        case 1:
        case 2:
        case 9:
        case 14:
        case 17:
        case 25:
        case 41:
        case 46:
        case 49:
        case 50:
        case 59:
        case 67:
        case 10:
        case 22:
        case 26:
        case 27:
        case 28:
        case 30:
        case 33:
        case 34:
        case 35:
        case 36:
        case 57:
        case 63:
        case 68:
        case 70:
        case 71:
        case 73:
        case 74:
        case 75:
          return false;
        default:
          return true;
      }
    default:
      return false;
  }
}

// Scanning state for one translation or one nested range. src is not owned. end is an exclusive
// limit, so a nested State covers only part of the same source. mask has bit t set for each table
// t referenced; tables run from 1 to 62. relation is the table of the surrounding expression, or 0
// for none. error keeps the first error and error_pos its 1-based position. last is the most
// recent code byte emitted through Emit and drives context checks after In and after comparisons.
struct TVdbCoreCoder::State {
  const std::u16string* src = nullptr;
  size_t pos = 0;
  size_t end = 0;
  std::string code;
  uint64_t mask = 0;
  int relation = 0;
  int depth = 0;
  int16_t error = 0;
  size_t error_pos = 0;
  std::u16string error_arg;
  uint8_t last = 0;
  bool balance_checked = false;

  // Returns 0 past end, so lookahead such as At(pos + 1) needs no bounds check.
  char16_t At(size_t i) const { return i < end ? (*src)[i] : 0; }
  char16_t Up(size_t i) const { return EngineUpper(At(i)); }
  // Only Emit updates last; operand bytes written with the Put helpers leave it unchanged, so last
  // always names the code byte of the latest item.
  void Emit(uint8_t b) {
    code.push_back(static_cast<char>(b));
    last = b;
  }
};

TVdbCoreCoder::TVdbCoreCoder(TVdbServices& services)
    : services_(services), session_number_(static_cast<uint16_t>(services.SessionNumber())) {}

// Only the first failure is kept. Callers that fail again while unwinding do not overwrite the
// earlier, more precise argument and position.
void TVdbCoreCoder::Fail(State& s, int16_t error, const std::u16string& argument, size_t position) {
  if (s.error != 0) return;
  s.error = error;
  s.error_arg = argument;
  s.error_pos = position;
}

// Chooses the shortest encoding: whole numbers from 1 to 255 take one operand byte and 256 to
// 65535 take two. Everything else, including 0, negatives and fractions, takes an 8-byte double.
// For example, 300 is emitted as kCWord followed by 2C 01, and 0 as kCReal with eight bytes.
void TVdbCoreCoder::EmitNumber(State& s, double value) {
  if (value == std::floor(value) && value >= 1 && value <= 255) {
    s.Emit(kCByte);
    PutU8(s.code, static_cast<uint32_t>(value));
  } else if (value == std::floor(value) && value >= 256 && value <= 65535) {
    s.Emit(kCWord);
    PutU16(s.code, static_cast<uint32_t>(value));
  } else {
    s.Emit(kCReal);
    PutF64(s.code, value);
  }
}

// Returns the index of the bracket that closes the one at open. A quoted string is skipped as a
// whole and '^' skips the character after it. A closer of the wrong kind, an unterminated quote or
// running out of text returns end. For "(a[b)]" the ')' meets an expected ']' and the result is
// end.
size_t TVdbCoreCoder::FindClosing(const State& s, size_t open) const {
  std::u16string stack;
  for (size_t i = open; i < s.end; ++i) {
    char16_t c = s.At(i);
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < s.end && s.At(j) != c) ++j;
      if (j >= s.end) return s.end;
      i = j;
    } else if (c == '^') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      stack.push_back(c == '(' ? u')' : (c == '[' ? u']' : u'}'));
    } else if (c == ')' || c == ']' || c == '}') {
      if (stack.empty() || stack.back() != c) return s.end;
      stack.pop_back();
      if (stack.empty()) return i;
    }
  }
  return s.end;
}

// Validates bracket nesting from the first bracket to the end of this State's range, only once per
// State. Closers with an empty stack are skipped here; Run emits them as plain characters. The
// error argument is the closer that was expected, and its position is end + 1 when a bracket is
// still open.
bool TVdbCoreCoder::CheckBalance(State& s, size_t from) {
  if (s.balance_checked) return true;
  s.balance_checked = true;
  std::u16string stack;
  for (size_t i = from; i < s.end; ++i) {
    char16_t c = s.At(i);
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < s.end && s.At(j) != c) ++j;
      if (j >= s.end) break;  // the string rule reports the open quote
      i = j;
    } else if (c == '^') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      stack.push_back(c == '(' ? u')' : (c == '[' ? u']' : u'}'));
    } else if (c == ')' || c == ']' || c == '}') {
      if (stack.empty()) continue;
      if (stack.back() != c) {
        Fail(s, 56, std::u16string(1, stack.back()), i + 1);
        return false;
      }
      stack.pop_back();
    }
  }
  if (!stack.empty()) {
    Fail(s, 56, std::u16string(1, stack.back()), s.end + 1);
    return false;
  }
  return true;
}

// Skips blanks and tabs, then requires '(' at pos. On success begin and end bound the inside of
// the brackets, excluding both brackets, and pos moves past the closing one.
bool TVdbCoreCoder::ReadParenthesized(State& s, size_t& begin, size_t& end) {
  size_t i = s.pos;
  while (i < s.end && (s.At(i) == ' ' || s.At(i) == '\t')) ++i;
  if (s.At(i) != '(') {
    Fail(s, 56, u"(", i + 1);
    return false;
  }
  size_t close = FindClosing(s, i);
  if (close >= s.end) {
    Fail(s, 56, u")", s.end + 1);
    return false;
  }
  begin = i + 1;
  end = close;
  s.pos = close + 1;
  return true;
}

// Splits [begin, end) at commas outside brackets and quotes. The result has at least one part, and
// an empty range gives one empty part. For example, "a,(b,c)" gives "a" and "(b,c)".
std::vector<std::pair<size_t, size_t>> TVdbCoreCoder::SplitTopLevel(const State& s, size_t begin,
                                                                    size_t end) const {
  std::vector<std::pair<size_t, size_t>> parts;
  size_t start = begin;
  int depth = 0;
  for (size_t i = begin; i < end; ++i) {
    char16_t c = s.At(i);
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < end && s.At(j) != c) ++j;
      i = j;
    } else if (c == '^') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  parts.emplace_back(start, end);
  return parts;
}

// Translates [begin, end) of the same source in a new State that inherits relation and depth + 1
// but not code, last or the balance check. Tables found are merged into outer.mask even when
// translation fails, and an inner error is copied with its own position. More than kMaxNesting
// levels fail with error 60.
bool TVdbCoreCoder::TranslateNested(State& outer, size_t begin, size_t end, std::string& code) {
  if (outer.depth + 1 > kMaxNesting) {
    Fail(outer, 60, u"", begin + 1);
    return false;
  }
  State inner;
  inner.src = outer.src;
  inner.pos = begin;
  inner.end = end;
  inner.relation = outer.relation;
  inner.depth = outer.depth + 1;
  Run(inner);
  outer.mask |= inner.mask;
  if (inner.error != 0) {
    Fail(outer, inner.error, inner.error_arg, inner.error_pos);
    return false;
  }
  code = std::move(inner.code);
  return true;
}

// Scans digits, '.', ':' and '_' as one constant and gives back a trailing dot, so "12." yields 12
// and leaves the dot. An underscore or exactly two dots selects date-time parsing, as in
// "1.5.2020". Three or more dots are rejected. A colon selects minutes parsing, as in "12:30".
// Anything else must parse completely with strtod, as "3.25" does.
void TVdbCoreCoder::ScanNumber(State& s) {
  size_t start = s.pos;
  size_t i = s.pos;
  while (i < s.end) {
    char16_t c = s.At(i);
    if (IsDigit(c) || c == '.' || c == ':' || c == '_')
      ++i;
    else
      break;
  }
  if (i > start + 1 && s.At(i - 1) == '.') --i;
  std::u16string text = s.src->substr(start, i - start);
  s.pos = i;
  int dots = 0;
  bool colon = false;
  bool underscore = false;
  for (char16_t c : text) {
    dots += c == '.';
    colon |= c == ':';
    underscore |= c == '_';
  }
  std::optional<double> value;
  if (underscore || dots == 2) {
    value = ParseDateTimeText(text);
  } else if (dots >= 3) {
    value = std::nullopt;
  } else if (colon) {
    value = ParseTimeMinutes(text);
  } else {
    std::string ascii = Narrow(text);
    char* endp = nullptr;
    double d = std::strtod(ascii.c_str(), &endp);
    if (endp != nullptr && *endp == 0 && !ascii.empty()) value = d;
  }
  if (!value) {
    Fail(s, 46, text, start + 1);
    return;
  }
  EmitNumber(s, *value);
}

// Returns false when the name is not a column, so ScanName goes on to tables and enum values.
// Returns true once code is emitted, and also after Fail for a path over 16 steps or a link to a
// missing table. A single name is looked up in the relation table first and then in tables 1 to
// 62, and the first hit wins. In a dotted name every step before the last must be a link column,
// whose link_table is followed.
bool TVdbCoreCoder::ResolveColumn(State& s, const std::u16string& name, bool dollar) {
  (void)dollar;
  TVdbTableCatalog* cat = services_.Tables();
  if (cat == nullptr) return false;
  auto find_column = [](TVdbTableSource* t, const std::u16string& col) -> int {
    int n = t->ColumnCount();
    for (int f = 1; f <= n; ++f) {
      const TVdbColumnDesc* d = t->Column(f);
      if (d != nullptr && SameText(d->name, col)) return f;
    }
    return 0;
  };
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::pair<int, int>> steps;
  if (parts.size() == 1) {
    std::vector<int> order;
    if (s.relation > 0) order.push_back(s.relation);
    for (int t = 1; t <= 62; ++t)
      if (t != s.relation) order.push_back(t);
    for (int t : order) {
      TVdbTableSource* src = cat->Table(t);
      if (src == nullptr) continue;
      int f = find_column(src, parts[0]);
      if (f != 0) {
        steps.emplace_back(t, f);
        break;
      }
    }
    if (steps.empty()) return false;
  } else {
    // If the first part is not a table name, the whole path starts at the relation table, and
    // parts[0] is read as one of its columns.
    int table = cat->FindTable(parts[0]);
    size_t next = 1;
    if (table == 0) {
      table = s.relation;
      next = 0;
    }
    TVdbTableSource* src = table > 0 ? cat->Table(table) : nullptr;
    if (src == nullptr) return false;
    for (size_t k = next; k < parts.size(); ++k) {
      int f = find_column(src, parts[k]);
      if (f == 0) return false;
      steps.emplace_back(table, f);
      if (steps.size() > 16) {
        Fail(s, 60, name, s.pos + 1);
        return true;
      }
      if (k + 1 < parts.size()) {
        const TVdbColumnDesc* d = src->Column(f);
        if (d->type != ctLink) return false;
        table = d->link_table;
        src = table > 0 ? cat->Table(table) : nullptr;
        if (src == nullptr) {
          Fail(s, 58, name, s.pos + 1);
          return true;
        }
      }
    }
  }
  // Every table passed along a path is added to the mask, not only the table of the final column.
  for (auto [t, f] : steps) s.mask |= uint64_t{1} << t;
  // A single step emits kCField with a table byte and a column word. A longer path emits kCPath, a
  // step count, and a table byte and column word for each step.
  if (steps.size() == 1) {
    s.Emit(kCField);
    PutU8(s.code, static_cast<uint32_t>(steps[0].first));
    PutU16(s.code, static_cast<uint32_t>(steps[0].second));
  } else {
    s.Emit(kCPath);
    PutU8(s.code, static_cast<uint32_t>(steps.size()));
    for (auto [t, f] : steps) {
      PutU8(s.code, static_cast<uint32_t>(t));
      PutU16(s.code, static_cast<uint32_t>(f));
    }
  }
  auto [t, f] = steps.back();
  const TVdbColumnDesc* d = cat->Table(t)->Column(f);
  // When the final column is an enum, the next name scanned may be one of its value names. For
  // example, with values Red and Green, "Color = Green" emits kCByte 2. ScanName clears the flag
  // for every name, so only the name that immediately follows benefits.
  if (d != nullptr && d->type == ctEnum) {
    enum_active_ = true;
    enum_table_ = static_cast<uint8_t>(t);
    enum_field_ = static_cast<int16_t>(f);
  }
  return true;
}

// Searches every enum column of tables 1 to 62 for a value with this name, and the first match
// wins. Values are numbered from 1. When the previous item is not a comparison, the code for
// "field =" is emitted first, so a bare value such as Green, the second value, becomes kCField t
// f, kCEqual, kCByte 2.
bool TVdbCoreCoder::ResolveEnumValue(State& s, const std::u16string& name) {
  TVdbTableCatalog* cat = services_.Tables();
  if (cat == nullptr) return false;
  for (int t = 1; t <= 62; ++t) {
    TVdbTableSource* src = cat->Table(t);
    if (src == nullptr) continue;
    int n = src->ColumnCount();
    for (int f = 1; f <= n; ++f) {
      const TVdbColumnDesc* d = src->Column(f);
      if (d == nullptr || d->type != ctEnum) continue;
      for (size_t v = 0; v < d->enum_values.size(); ++v) {
        if (!SameText(d->enum_values[v], name)) continue;
        if (!IsComparison(s.last) || s.code.empty()) {
          s.Emit(kCField);
          PutU8(s.code, static_cast<uint32_t>(t));
          PutU16(s.code, static_cast<uint32_t>(f));
          s.Emit(kCEqual);
        }
        s.mask |= uint64_t{1} << t;
        EmitNumber(s, static_cast<double>(v + 1));
        return true;
      }
    }
  }
  return false;
}

// Reads the bracketed arguments of Choice, the selection keywords and the aggregates. Any other
// code emits nothing.
void TVdbCoreCoder::ReadKeywordArguments(State& s, uint8_t group, uint8_t code,
                                         const std::u16string& name) {
  (void)group;
  if (code == kCChoice) {
    size_t b, e;
    if (!ReadParenthesized(s, b, e)) return;
    // Choice needs 2 to 256 arms, so the count of arms minus one fits in a byte.
    auto parts = SplitTopLevel(s, b, e);
    if (parts.size() < 2 || parts.size() > 256) {
      Fail(s, parts.size() < 2 ? 41 : 60, name, e + 1);
      return;
    }
    // Arms are joined as "(" a "," b "," c ")". Offsets are positions in this block just after
    // each comma, where arms two onward start. With three 2-byte arms the block is 10 bytes long
    // and the offsets are 4 and 7.
    std::string block = "(";
    std::vector<uint16_t> offsets;
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string part;
      if (!TranslateNested(s, parts[k].first, parts[k].second, part)) return;
      if (k > 0) {
        block.push_back(',');
        offsets.push_back(static_cast<uint16_t>(block.size()));
      }
      block += part;
    }
    block.push_back(')');
    if (block.size() > 65535) {
      Fail(s, 60, name, e + 1);
      return;
    }
    s.Emit(kCChoice);
    PutU8(s.code, static_cast<uint32_t>(offsets.size()));
    for (uint16_t o : offsets) PutU16(s.code, o);
    PutU16(s.code, static_cast<uint32_t>(block.size()));
    s.code += block;
    // The item ends with the block's closing bracket, so last is set to ')' for the context checks
    // that follow.
    s.last = ')';
    return;
  }
  if (IsSelection(code)) {
    size_t b, e;
    if (!ReadParenthesized(s, b, e)) return;
    std::string inner;
    // The mask is cleared around the nested translation so that only the condition's own tables
    // are captured, and then the two masks are merged.
    uint64_t before = s.mask;
    s.mask = 0;
    bool ok = TranslateNested(s, b, e, inner);
    uint64_t tables = s.mask;
    s.mask = before | tables;
    if (!ok) return;
    // The tables ranged over: those of the condition other than the one the
    // surrounding expression belongs to.
    uint64_t range = tables;
    // The relation table is dropped from the range only when other tables remain. With relation 3,
    // a condition on tables 3 and 5 ranges over 5, and a condition on table 3 alone keeps 3.
    if (s.relation > 0 && (range & ~(uint64_t{1} << s.relation)) != 0)
      range &= ~(uint64_t{1} << s.relation);
    std::u16string text = s.src->substr(b, e - b);
    if (text.size() > 65535) {
      Fail(s, 60, name, b + 1);
      return;
    }
    // The item stores the raw source text of the condition as UTF-16 units, not its translated
    // code; the nested translation only validates it and collects its tables.
    s.Emit(code);
    PutU64(s.code, range);
    PutU16(s.code, static_cast<uint32_t>(text.size()));
    for (char16_t c : text) PutU16(s.code, c);
    // An "S" right after the closing parenthesis, not starting a name, is
    // the output layer's suffix of the selection.
    if (s.Up(s.pos) == 'S' && !IsIdentChar(s.At(s.pos + 1))) {
      s.Emit(kCSuffixS);
      ++s.pos;
    }
    return;
  }
  // Aggregates accept an optional "[n]" level from 0 to 255 before the brackets.
  if (code >= kCSum && code <= kCZCount) {
    uint32_t level = 0;
    size_t i = s.pos;
    while (s.At(i) == ' ') ++i;
    if (s.At(i) == '[') {
      size_t close = FindClosing(s, i);
      if (close >= s.end) {
        Fail(s, 56, u"]", s.end + 1);
        return;
      }
      std::string digits = Narrow(s.src->substr(i + 1, close - i - 1));
      char* endp = nullptr;
      long v = std::strtol(digits.c_str(), &endp, 10);
      if (digits.empty() || *endp != 0 || v < 0 || v > 255) {
        Fail(s, 46, s.src->substr(i + 1, close - i - 1), i + 2);
        return;
      }
      level = static_cast<uint32_t>(v);
      s.pos = close + 1;
    }
    size_t b, e;
    if (!ReadParenthesized(s, b, e)) return;
    std::string arg;
    if (!TranslateNested(s, b, e, arg)) return;
    // The aggregate becomes a float variable whose name is the code byte, the level byte and the
    // translated argument. Identical aggregates therefore share one variable, and the item is an
    // ordinary variable reference.
    std::string var_name;
    PutU8(var_name, code);
    PutU8(var_name, level);
    var_name += arg;
    TVdbVariables& vars = services_.Variables();
    int16_t number = vars.Find(var_name);
    if (number == 0) {
      number = vars.AddVariable(var_name, owner_, kVarFloat, kVarDefined);
      // AddVariable reports failure as a negative number, which is negated into the error code.
      if (number < 0) {
        Fail(s, static_cast<int16_t>(-number), name, b);
        return;
      }
    }
    s.Emit(kCVariable);
    PutU16(s.code, static_cast<uint16_t>(number));
    return;
  }
}

// Reads a name and emits the first interpretation that applies. With dollar, a quoted name may
// contain any characters. Otherwise the name is the longest run of name characters, minus trailing
// characters that cannot end a name.
void TVdbCoreCoder::ScanName(State& s, bool dollar) {
  size_t start = s.pos;
  std::u16string name;
  if (dollar && (s.At(s.pos) == '\'' || s.At(s.pos) == '"')) {
    char16_t q = s.At(s.pos);
    size_t j = s.pos + 1;
    while (j < s.end && s.At(j) != q) ++j;
    if (j >= s.end) {
      Fail(s, 56, std::u16string(1, q), s.end + 1);
      return;
    }
    name = s.src->substr(s.pos + 1, j - s.pos - 1);
    s.pos = j + 1;
  } else {
    size_t i = s.pos;
    while (i < s.end && IsIdentChar(s.At(i))) ++i;
    while (i > s.pos && !CanEndName(s.At(i - 1))) --i;
    name = s.src->substr(s.pos, i - s.pos);
    s.pos = i;
    if (name.empty()) {
      Fail(s, 45, std::u16string(1, s.At(start)), start + 1);
      return;
    }
  }
  TVdbVariables& vars = services_.Variables();
  std::string narrow = Narrow(name);
  std::u16string upper = EngineUpper(name);
  // The enum context is taken and cleared before any resolution, so it applies to this one name
  // only, and a column resolved below can set it again.
  bool in_enum = enum_active_;
  enum_active_ = false;

  // Only names without '$' are checked for NULL, object variables, keywords, enum values,
  // procedures and the yes and no words; '$' names go straight to variables, temporaries, columns
  // and tables.
  if (!dollar) {
    if (upper == u"NULL") {
      s.Emit(kCNull);
      return;
    }
    int16_t v = vars.Find(narrow);
    // A non-array object variable shadows a keyword of the same name.
    if (v != 0 && vars.Variable(v)->Type() == kVarObject && !vars.IsArray(v)) {
      s.Emit(kCObjectVar);
      PutU16(s.code, static_cast<uint16_t>(v));
      return;
    }
    if (const TVdbKeyword* kw = FindKeyword(name)) {
      if (IsRefusedKeyword(kw->group, kw->code)) {
        Fail(s, 50, name, start + 1);
        return;
      }
      // A keyword with a group emits the group byte and then its code byte. Group 0 keywords are
      // single bytes, except for the forms that read arguments.
      if (kw->group != 0) {
        s.Emit(kw->group);
        PutU8(s.code, kw->code);
        return;
      }
      if (kw->code == kCProcedure) {
        s.Emit(kCProcedure);
        PutU16(s.code, 0);
        return;
      }
      if (kw->code == kCChoice || IsSelection(kw->code) ||
          (kw->code >= kCSum && kw->code <= kCZCount)) {
        ReadKeywordArguments(s, 0, kw->code, name);
        return;
      }
      s.Emit(kw->code);
      return;
    }
    // A value name of the enum column just resolved takes precedence over variables and columns
    // that have the same name.
    if (in_enum) {
      TVdbTableSource* t = services_.Tables() ? services_.Tables()->Table(enum_table_) : nullptr;
      const TVdbColumnDesc* d = t ? t->Column(enum_field_) : nullptr;
      if (d != nullptr) {
        for (size_t k = 0; k < d->enum_values.size(); ++k) {
          if (SameText(d->enum_values[k], name)) {
            EmitNumber(s, static_cast<double>(k + 1));
            return;
          }
        }
      }
    }
  }
  int16_t v = vars.Find(narrow);
  if (v != 0) {
    // An array reference carries its dimension count. Its table mask is added only when
    // track_variable_tables is set.
    if (vars.IsArray(v)) {
      auto* a = static_cast<TVdbArrayVariable*>(vars.Variable(v));
      if (track_variable_tables) s.mask |= a->table_mask;
      s.Emit(kCArrayElement);
      PutU16(s.code, static_cast<uint16_t>(v));
      PutU8(s.code, static_cast<uint32_t>(a->UpperBounds().size()));
    } else {
      s.Emit(kCVariable);
      PutU16(s.code, static_cast<uint16_t>(v));
    }
    return;
  }
  // A temporary's stored text is spliced into the code between brackets, so it binds as one
  // operand within the surrounding expression.
  std::string temp = vars.LookupTemporary(narrow);
  if (!temp.empty()) {
    s.Emit('(');
    s.code += temp;
    s.Emit(')');
    return;
  }
  if (!dollar) {
    int16_t procedure = vars.LookupName(kNameListProcedures, narrow);
    if (procedure > 0) {
      s.Emit(kCProcedure);
      PutU16(s.code, static_cast<uint16_t>(procedure));
      return;
    }
  }
  if (ResolveColumn(s, name, dollar)) return;
  if (s.error != 0) return;
  // Tables outside 1 to 62 are not emitted, because their bit would not fit the mask.
  if (TVdbTableCatalog* cat = services_.Tables()) {
    int t = cat->FindTable(name);
    if (t > 0 && t <= 62) {
      s.Emit(kCTable);
      PutU8(s.code, static_cast<uint32_t>(t));
      s.mask |= uint64_t{1} << t;
      return;
    }
  }
  if (!dollar) {
    if (ResolveEnumValue(s, name)) return;
    // The yes and no words come after every other lookup, so a column or variable with such a name
    // wins. 0 is emitted as a real by EmitNumber.
    if (upper == u"JA" || upper == u"TRUE") {
      EmitNumber(s, 1);
      return;
    }
    if (upper == u"NEIN" || upper == u"FALSE") {
      EmitNumber(s, 0);
      return;
    }
  }
  Fail(s, 50, name, start + 1);
}

// Tries the numbered rules in order for the character at pos, until the range ends or an error is
// recorded. The order matters: ":=" is tested before a print position, and "L " or "R " followed
// by digits is tested before names.
void TVdbCoreCoder::Run(State& s) {
  while (s.pos < s.end && s.error == 0) {
    char16_t c = s.Up(s.pos);
    char16_t n = s.Up(s.pos + 1);
    size_t here = s.pos;
    // 1. assignment
    if (c == ':' && n == '=') {
      s.Emit(kCAssign);
      s.pos += 2;
      continue;
    }
    // 2. print positions
    if (c == ':' || ((c == 'L' || c == 'R') && n == ' ')) {
      size_t i = s.pos + 1;
      if (c == ':') {
        while (s.At(i) == ' ' || s.At(i) == '\t') ++i;
      } else {
        ++i;
      }
      if (IsDigit(s.At(i))) {
        s.Emit(c == ':' ? 58 : (c == 'L' ? kCAlignLeft : kCAlignRight));
        size_t j = i;
        while (IsDigit(s.At(j))) ++j;
        EmitNumber(s, std::strtod(Narrow(s.src->substr(i, j - i)).c_str(), nullptr));
        s.pos = j;
        char16_t f = s.Up(s.pos);
        if (f == 'F' && !IsIdentChar(s.At(s.pos + 1))) {
          s.Emit(kCPrintFormat);
          ++s.pos;
        } else if (f == '.' || f == '_') {
          s.Emit(static_cast<uint8_t>(f));
          ++s.pos;
        }
        continue;
      }
      if (c == ':') {
        s.Emit(58);
        ++s.pos;
        continue;
      }
    }
    // 3. end of the expression
    if (c == '.' && n == '.') return;
    // 4. date and time constants
    if ((c == 'D' || c == 'T') && (n == '\'' || n == '"')) {
      size_t j = s.pos + 2;
      while (j < s.end && s.At(j) != n) ++j;
      if (j >= s.end) {
        Fail(s, 56, std::u16string(1, n), s.end + 1);
        return;
      }
      std::u16string text = s.src->substr(s.pos + 2, j - s.pos - 2);
      std::optional<double> v = c == 'D' ? ParseDateTimeText(text) : ParseTimeMinutes(text);
      if (!v) {
        Fail(s, c == 'D' ? 137 : 140, text, s.pos + 1);
        return;
      }
      s.Emit(kCReal);
      PutF64(s.code, *v);
      s.pos = j + 1;
      continue;
    }
    // 5. blanks
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++s.pos;
      continue;
    }
    // 6. characters that stand for themselves
    if (c == '!' || c == ')' || c == '*' || c == '+' || c == ',' || c == '-' || c == '/' ||
        c == ';' || c == '\\' || c == ']' || c == '_' || c == '}' || c == '~') {
      s.Emit(static_cast<uint8_t>(c));
      ++s.pos;
      continue;
    }
    // 7. strings
    if (c == '\'' || c == '"') {
      size_t j = s.pos + 1;
      while (j < s.end && s.At(j) != c) ++j;
      if (j >= s.end) {
        Fail(s, 56, std::u16string(1, c), s.end + 1);
        return;
      }
      size_t len = j - s.pos - 1;
      if (len > 65535) {
        Fail(s, 60, u"", s.pos + 1);
        return;
      }
      s.Emit(kCString);
      PutU16(s.code, static_cast<uint32_t>(len));
      for (size_t k = s.pos + 1; k < j; ++k) PutU16(s.code, s.At(k));
      s.pos = j + 1;
      continue;
    }
    // 8. brackets and value lists
    if (c == '[') {
      if (!CheckBalance(s, s.pos)) return;
      if (s.last == kCIn && !s.code.empty()) {
        size_t close = FindClosing(s, s.pos);
        if (close >= s.end) {
          Fail(s, 56, u"]", s.end + 1);
          return;
        }
        std::string list;
        if (!TranslateNested(s, s.pos + 1, close, list)) return;
        s.Emit(kCBracket);
        PutU32(s.code, static_cast<uint32_t>(list.size()));
        s.code += list;
        s.pos = close + 1;
        continue;
      }
      s.Emit('[');
      ++s.pos;
      continue;
    }
    // 9. inline variable definitions
    if (c == '{') {
      if (!CheckBalance(s, s.pos)) return;
      size_t close = FindClosing(s, s.pos);
      if (close >= s.end) {
        Fail(s, 56, u"}", s.end + 1);
        return;
      }
      int16_t number = 0;
      int16_t r = DefineInlineVariable(s.src->substr(s.pos + 1, close - s.pos - 1), number);
      if (r != 0) {
        Fail(s, static_cast<int16_t>(-r), u"", s.pos + 1);
        return;
      }
      s.Emit(kCVariable);
      PutU16(s.code, static_cast<uint16_t>(number));
      s.pos = close + 1;
      continue;
    }
    // 10. operator characters
    if (c == '#' || c == '&' || c == '|' || c == '=') {
      s.Emit(c == '#' ? kCNotEqual : (c == '&' ? kCAnd : (c == '|' ? kCHas : kCEqual)));
      ++s.pos;
      continue;
    }
    if (c == '<') {
      if (n == '=') {
        s.Emit(kCLessEq);
        s.pos += 2;
      } else if (n == '>') {
        s.Emit(kCNotEqual);
        s.pos += 2;
      } else {
        s.Emit(kCLess);
        ++s.pos;
      }
      continue;
    }
    if (c == '>') {
      if (n == '<') {
        s.Emit(kCNotEqual);
        s.pos += 2;
      } else if (n == '=') {
        s.Emit(kCGreaterEq);
        s.pos += 2;
      } else {
        s.Emit(kCGreater);
        ++s.pos;
      }
      continue;
    }
    if (c == '?') {
      if (n == '?') {
        s.pos += 2;
        ReadKeywordArguments(s, 0, kCSel, u"??");
      } else {
        s.Emit(kCLike);
        ++s.pos;
      }
      continue;
    }
    // 11. control characters
    if (c == '^') {
      if (s.pos + 1 >= s.end) {
        Fail(s, 45, u"^", s.pos + 1);
        return;
      }
      s.Emit(kCString);
      PutU16(s.code, 1);
      PutU16(s.code, s.At(s.pos + 1) & 31);
      s.pos += 2;
      continue;
    }
    // 12. names that skip the keywords
    if (c == '$') {
      ++s.pos;
      if (!IsLetterStart(s.At(s.pos)) && s.At(s.pos) != '\'' && s.At(s.pos) != '"') {
        Fail(s, 45, u"$", here + 1);
        return;
      }
      ScanName(s, true);
      continue;
    }
    // 13. names of the embedding program
    if (c == '@') {
      size_t i = s.pos + 1;
      while (i < s.end && IsIdentChar(s.At(i))) ++i;
      std::u16string name = s.src->substr(s.pos + 1, i - s.pos - 1);
      uint16_t id = identifier_ ? identifier_(name) : 0;
      if (id == 0) {
        Fail(s, 51, name, s.pos + 1);
        return;
      }
      s.Emit(kCIdent);
      PutU16(s.code, id);
      s.pos = i;
      continue;
    }
    // 14. parentheses
    if (c == '(') {
      if (!CheckBalance(s, s.pos)) return;
      s.Emit('(');
      ++s.pos;
      continue;
    }
    // 15. member access
    if (c == '.') {
      if (IsLetterStart(s.At(s.pos + 1))) {
        size_t i = s.pos + 1;
        while (i < s.end && IsIdentChar(s.At(i))) ++i;
        // No object class is registered, so no name is a member.
        Fail(s, 50, s.src->substr(s.pos + 1, i - s.pos - 1), s.pos + 2);
        return;
      }
      s.Emit(kCMember);
      ++s.pos;
      continue;
    }
    // 16. numbers
    if (IsDigit(c)) {
      ScanNumber(s);
      continue;
    }
    // 17. names
    if (IsLetterStart(s.At(s.pos))) {
      ScanName(s, false);
      continue;
    }
    // 18. anything else
    Fail(s, 45, std::u16string(1, s.At(s.pos)), s.pos + 1);
  }
}

// The enum context is cleared before and after the run, so nothing leaks between translations. On
// success end_position is one past the last consumed character, 1-based, and code is the result.
// On failure the error argument becomes the object name, the error is reported, code is emptied,
// end_position is the error position, and the negated error is returned.
int16_t TVdbCoreCoder::Translate(int object_class, int relation, const std::u16string& source,
                                 TVdbTranslation& out) {
  (void)object_class;  // no object class is registered
  services_.ClearError();
  State s;
  s.src = &source;
  s.end = source.size();
  s.relation = relation;
  enum_active_ = false;
  Run(s);
  enum_active_ = false;
  out.table_mask = s.mask;
  out.end_position = static_cast<int>(s.pos + 1);
  if (s.error != 0) {
    services_.SetObjectName(Utf16ToUtf8(s.error_arg));
    services_.ReportErrorAt(s.error, source, static_cast<int>(s.error_pos));
    out.error = static_cast<int16_t>(-s.error);
    out.end_position = static_cast<int>(s.error_pos);
    out.code.clear();
    return out.error;
  }
  out.error = 0;
  out.code = std::move(s.code);
  return 0;
}

int16_t TVdbCoreCoder::TranslateText(int object_class, int relation, const std::u16string& source,
                                     uint64_t& table_mask, std::string& code) {
  TVdbTranslation t;
  int16_t r = Translate(object_class, relation, source, t);
  table_mask = t.table_mask;
  code = std::move(t.code);
  return r;
}

// Compares the translated code, so differences in blanks or spelling such as "<>" against "#" do
// not matter. Two texts that fail with the same error also compare equal, since both codes are
// empty. Both translations report their errors.
bool TVdbCoreCoder::IsSameExpression(int relation, const std::u16string& a,
                                     const std::u16string& b) {
  TVdbTranslation ta;
  TVdbTranslation tb;
  int16_t ra = Translate(0, relation, a, ta);
  int16_t rb = Translate(0, relation, b, tb);
  return ra == rb && ta.code == tb.code;
}

int16_t TVdbCoreCoder::DefineInlineVariable(const std::u16string& text, int16_t& number) {
  TVdbVariableDef def = DefineVariable(text);
  number = def.number;
  return def.error;
}

// Parses "name = expression", where the name may be quoted, and translates the expression with no
// relation table. definition_depth_ bounds recursion through inline definitions nested inside
// definitions.
TVdbVariableDef TVdbCoreCoder::DefineVariable(const std::u16string& text) {
  TVdbVariableDef def;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t name_start = i;
  if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
    size_t j = text.find(text[i], i + 1);
    if (j == std::u16string::npos) {
      def.error = ReportTo(&services_, 56, std::string(1, static_cast<char>(text[i])));
      return def;
    }
    def.name = text.substr(i + 1, j - i - 1);
    i = j + 1;
  } else {
    while (i < text.size() && IsIdentChar(text[i])) ++i;
    def.name = text.substr(name_start, i - name_start);
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // A missing '=' or an empty name is error 54.
  if (i >= text.size() || text[i] != '=' || def.name.empty()) {
    def.error = ReportTo(&services_, 54, "");
    return def;
  }
  std::u16string expr = text.substr(i + 1);
  State s;
  s.src = &expr;
  s.end = expr.size();
  if (definition_depth_ >= kMaxNesting) {
    def.error = ReportTo(&services_, 60, "");
    return def;
  }
  ++definition_depth_;
  Run(s);
  --definition_depth_;
  if (s.error != 0) {
    services_.SetObjectName(Utf16ToUtf8(s.error_arg));
    services_.ReportErrorAt(s.error, expr, static_cast<int>(s.error_pos));
    def.error = static_cast<int16_t>(-s.error);
    return def;
  }
  TVdbVariables& vars = services_.Variables();
  std::string narrow = NarrowToAnsi(def.name);
  int16_t n = vars.Find(narrow);
  // An existing variable is reused only when it is a definition and not a constant; otherwise a
  // new definition variable is added.
  if (n == 0 || vars.Variable(n)->Type() != kVarDefinition || vars.IsConstant(n)) {
    n = vars.AddVariable(narrow, owner_, kVarDefinition, kVarDefined);
    if (n < 0) {
      def.error = n;
      return def;
    }
  }
  auto* v = static_cast<TVdbSingleVariable*>(vars.Variable(n));
  v->text.clear();
  for (char c : s.code) v->text.push_back(static_cast<uint8_t>(c));
  def.number = n;
  // A test evaluation records the result type when a solver is available and evaluation returns 0;
  // otherwise result_type keeps its default.
  if (TVdbSolver* solver = services_.Solver()) {
    TVdbVariant value;
    if (solver->EvaluateValue(s.code, kModeTest, value) == 0) def.result_type = value.type;
  }
  return def;
}

}  // namespace vdb
