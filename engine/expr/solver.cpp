/*
 * Interprets compiled expression code, held as a byte buffer in c_, n_ and p_, by recursive
 * descent. Values pass through Expr, Term and Factor, where Factor dispatches on an item's first
 * byte to literals, variables, columns, paths, functions and procedures. Conditions pass through
 * Condition, AndPart, NotPart and Predicate, and yield 0 for true, 1 for false or 2 for
 * undetermined. Only the first error is kept in err_, and -1 marks a value that needs a record not
 * available in this mode. Entry points save and restore all per-run state, so procedures and
 * nested evaluations can re-enter; temporaries come from a pool used as a stack, and in analysis
 * mode predicates narrow a key range handed to the table.
 */
#include "engine/expr/solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/expr/code.h"
#include "engine/expr/date_text.h"
#include "engine/session/text_compare.h"
#include "engine/session/variables.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"
#include "engine/util/key_text.h"
#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

// Bound on nested parentheses, functions and nested evaluations.
constexpr int kMaxDepth = 256;

// Three-valued logic: index [left][right], values 0 true, 1 false, 2 undetermined.
constexpr uint8_t kNot[2][3] = {{1, 0, 2}, {1, 1, 2}};
// In normal mode a false side decides the AND, and true AND undetermined stays undetermined; in
// analysis mode (first index 1) the result is 2 only when both sides are 2, otherwise 1.
constexpr uint8_t kAnd[2][3][3] = {{{0, 1, 2}, {1, 1, 1}, {2, 1, 2}},
                                   {{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}};
// In normal mode a true side decides the OR, and false OR undetermined is 2; in analysis mode the
// result is 2 whenever either side is 2, otherwise 1.
constexpr uint8_t kOr[2][3][3] = {{{0, 0, 0}, {0, 1, 2}, {0, 2, 2}},
                                  {{1, 1, 2}, {1, 1, 2}, {2, 2, 2}}};

// Builds an error argument that names both operand types, joined by "<->".
std::string TypePair(const TVdbVariant& a, const TVdbVariant& b) {
  return std::string(VariantTypeName(a.type)) + "<->" + VariantTypeName(b.type);
}

// A printable ASCII byte appears as its character and any other byte as its decimal value, e.g.
// 200 becomes "200".
std::string ByteText(uint8_t b) {
  if (b >= 32 && b < 127) return std::string(1, static_cast<char>(b));
  return std::to_string(b);
}

// "^" splits a text into two parts that compare in swapped order.
void Rotate(std::u16string& t) {
  // Example: "ab^cd" becomes "cd^ab"; only the first "^" counts, and a text without one stays
  // unchanged.
  size_t at = t.find(u'^');
  if (at == std::u16string::npos) return;
  t = t.substr(at + 1) + u"^" + t.substr(0, at);
}

// True for the fillers the key builder puts into a segment that is not given: an empty text, a run
// of character 254, or the high text of the same length.
bool IsOpenSegment(const std::u16string& text) {
  return text.empty() || text.find_first_not_of(char16_t{254}) == std::u16string::npos ||
         text == TVdbServices::HighWideText(text.size());
}

// Digits, any character with distinct cases under either the engine's or Unicode's mapping, and
// character 223 make up words for memo searches.
bool IsWordChar(char16_t c) {
  return (c >= '0' && c <= '9') || EngineUpper(c) != EngineLower(c) || c == 223 ||
         UpperCase(c) != LowerCase(c);
}

}  // namespace

// Holds every field that a run sets up; Save and Restore bracket each entry point, so a nested run
// leaves the outer parse intact. depth_ is not in it, so depth adds up across re-entries and
// kMaxDepth bounds all of them.
struct TVdbCoreSolver::Saved {
  const uint8_t* c;
  size_t n;
  size_t p;
  int16_t err;
  std::string err_arg;
  size_t err_pos;
  uint8_t mode;
  bool depends;
  int16_t first_err;
  std::string first_err_arg;
  size_t first_err_pos;
  int nesting;
  const std::vector<uint8_t>* order;
  int deepest;
};

TVdbCoreSolver::TVdbCoreSolver(TVdbServices& services, TVdbCoreCoder& coder)
    : services_(services), coder_(coder) {}

TVdbCoreSolver::~TVdbCoreSolver() = default;

TVdbCoreSolver::Saved TVdbCoreSolver::Save() const {
  return Saved{c_,     n_,       p_,         err_,           err_arg_,       err_pos_,
               mode_,  depends_, first_err_, first_err_arg_, first_err_pos_, nesting_,
               order_, deepest_};
}

void TVdbCoreSolver::Restore(const Saved& s) {
  c_ = s.c;
  n_ = s.n;
  p_ = s.p;
  err_ = s.err;
  err_arg_ = s.err_arg;
  err_pos_ = s.err_pos;
  mode_ = s.mode;
  depends_ = s.depends;
  first_err_ = s.first_err;
  first_err_arg_ = s.first_err_arg;
  first_err_pos_ = s.first_err_pos;
  nesting_ = s.nesting;
  order_ = s.order;
  deepest_ = s.deepest;
}

// Variants are held by unique_ptr, so references to earlier ones stay valid when the pool grows.
// Each Acquire must be paired with a Release in reverse order. Only the type is reset, so text and
// number keep their old contents until they are set.
TVdbVariant& TVdbCoreSolver::Acquire() {
  if (pool_top_ == pool_.size()) pool_.push_back(std::make_unique<TVdbVariant>());
  TVdbVariant& v = *pool_[pool_top_++];
  v.type = vtEmpty;
  return v;
}

// Only the first error is kept, together with the code position where it arose; later calls change
// nothing until err_ is cleared.
void TVdbCoreSolver::SetError(int16_t code, const std::string& argument) {
  if (err_ != 0) return;
  err_ = code;
  err_arg_ = argument;
  err_pos_ = p_;
}

// On a mismatch, error 56 names the expected byte and p_ stays where it is.
bool TVdbCoreSolver::Expect(uint8_t c) {
  if (err_ != 0) return false;
  if (Peek() != c) {
    SetError(56, std::string(1, static_cast<char>(c)));
    return false;
  }
  ++p_;
  return true;
}

// Records in deepest_ the highest position, in the caller's table order, of any table read, so the
// caller learns how far a condition reaches; with no order given nothing is recorded.
void TVdbCoreSolver::NoteField(int table) {
  if (order_ == nullptr) return;
  for (size_t i = 0; i < order_->size(); ++i)
    if ((*order_)[i] == table && static_cast<int>(i) > deepest_) deepest_ = static_cast<int>(i);
}

// ---------------------------------------------------------------- values

void TVdbCoreSolver::Expr(TVdbVariant& v) {
  Term(v);
  if (single_operand) return;
  while (err_ == 0 && (Peek() == '+' || Peek() == '-')) {
    uint8_t op = Peek();
    // A left side that cannot take part leaves the operator unconsumed, for the caller to handle.
    if (!v.IsNumber() && !v.IsString() && v.type != vtNull) break;
    ++p_;
    TVdbVariant& r = Acquire();
    Term(r);
    if (err_ == 0) {
      // NULL on either side makes the result NULL, e.g. 1 + NULL.
      if (v.type == vtNull || r.type == vtNull) {
        v.SetNull();
      } else if (v.IsNumber() && r.IsNumber()) {
        v.number = op == '+' ? v.number + r.number : v.number - r.number;
        v.type = vtNumber;
      } else if (v.IsString() && r.IsString() && op == '+') {
        // Only "+" joins texts, and the result is wide when the right side is.
        v.text += r.text;
        if (r.type == vtWide) v.type = vtWide;
      } else {
        SetError(44, TypePair(v, r));
      }
    }
    Release();
  }
  // A ";" followed by a literal whole number n rounds to n places, at most 10: for 1.256;2,
  // RoundDecimal gets 2.
  if (err_ == 0 && Peek() == ';' && v.IsNumber()) {
    size_t save = p_;
    ++p_;
    uint8_t b = Peek();
    double places = -1;
    if (b == kCByte && p_ + 1 < n_) {
      places = c_[p_ + 1];
      p_ += 2;
    } else if (b == kCWord && p_ + 2 < n_) {
      places = ReadU16(c_ + p_ + 1);
      p_ += 3;
    } else if (b == kCReal && p_ + 8 < n_) {
      places = ReadF64(c_ + p_ + 1);
      p_ += 9;
    }
    // A negative or fractional count, or anything other than a literal after ";", restores p_,
    // leaving the ";" for the caller.
    if (places < 0 || places != std::floor(places)) {
      p_ = save;
      return;
    }
    v.number = RoundDecimal(v.number, static_cast<int>(std::min(places, 10.0)));
    v.type = vtNumber;
  }
}

void TVdbCoreSolver::Term(TVdbVariant& v) {
  Factor(v);
  if (single_operand) return;
  while (err_ == 0) {
    uint8_t op = Peek();
    if (op != '*' && op != '/' && op != kCDiv && op != kCMod) break;
    // Only numbers and NULL take a multiplicative operator; anything else ends the loop with the
    // operator unread.
    if (!v.IsNumber() && v.type != vtNull) break;
    ++p_;
    TVdbVariant& r = Acquire();
    Factor(r);
    if (err_ == 0) {
      if (v.type == vtNull || r.type == vtNull) {
        v.SetNull();
      } else if (!r.IsNumber()) {
        SetError(44, TypePair(v, r));
      } else {
        double a = v.number;
        double b = r.number;
        double result = 0;
        bool by_zero = false;
        if (op == '*') {
          result = a * b;
        } else if (op == '/') {
          if (b == 0)
            by_zero = true;
          else
            result = a / b;
        } else {
          // div and mod work on integers: each operand is rounded to nearest, ties to even, and
          // clamped to ±2147483647, so 7.5 div 2 becomes 8 div 2 = 4.
          auto to_int = [](double d) -> int64_t {
            double r = std::nearbyint(d);  // ties to even under the default rounding
            if (r > 2147483647.0) return 2147483647;
            if (r < -2147483647.0) return -2147483647;
            return static_cast<int64_t>(r);
          };
          // C++ integer division truncates toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
          int64_t x = to_int(a);
          int64_t y = to_int(b);
          if (y == 0)
            by_zero = true;
          else
            result = static_cast<double>(op == kCDiv ? x / y : x % y);
        }
        // Division by zero yields 0; it is an error (43) only in test mode, and other modes go on
        // with 0.
        if (by_zero && mode_ == kModeTest) SetError(43, "");
        v.SetNumber(result);
      }
    }
    Release();
  }
}

// Handles text[start] or text[start, count], 1-based, with a count of 1 by default: "abcde"[2,3]
// gives "bcd".
void TVdbCoreSolver::Subscript(TVdbVariant& v) {
  ++p_;  // "["
  TVdbVariant& i = Acquire();
  Expr(i);
  double count = 1;
  if (err_ == 0 && !i.IsNumber()) SetError(44, std::string(VariantTypeName(i.type)) + "->Real");
  if (err_ == 0 && Peek() == ',') {
    ++p_;
    TVdbVariant& n = Acquire();
    Expr(n);
    if (err_ == 0 && !n.IsNumber()) SetError(44, std::string(VariantTypeName(n.type)) + "->Real");
    count = n.number;
    Release();
  }
  double start = i.number;
  Release();
  if (!Expect(']')) return;
  // Any position past the longest text acts alike; bounding the numbers keeps
  // their conversion defined (NaN counts as 0).
  auto bounded = [](double d) { return std::isnan(d) ? 0.0 : std::clamp(d, -1e18, 1e18); };
  // A start of 0 or below reads from the first character, a negative count gives an empty text,
  // and a count past the end takes the rest.
  int64_t from = static_cast<int64_t>(bounded(start)) - 1;
  int64_t len = static_cast<int64_t>(bounded(count));
  if (from < 0) from = 0;
  if (len < 0) len = 0;
  if (static_cast<size_t>(from) >= v.text.size()) {
    v.text.clear();
  } else {
    v.text = v.text.substr(static_cast<size_t>(from), static_cast<size_t>(len));
  }
}

// The item is the code byte followed by a 16-bit variable number. When ":=" follows, the
// expression's value is assigned and also stays in v as the item's value.
void TVdbCoreSolver::ReadVariable(TVdbVariant& v) {
  uint16_t number = ReadU16(c_ + p_ + 1);
  p_ += 3;
  TVdbVariables& vars = services_.Variables();
  if (Peek() == kCAssign) {
    ++p_;
    if (vars.IsConstant(number)) {
      SetError(125, "");
      return;
    }
    Expr(v);
    if (err_ != 0) return;
    // The variant's kind picks the source type passed to Assign: texts go as wide strings, numbers
    // as floats, anything else as an object.
    int16_t source = v.type == vtAnsi || v.type == vtWide ? kVarWideString
                     : v.IsNumber()                       ? kVarFloat
                                                          : kVarObject;
    int16_t r = vars.Assign(number, source, 0, v);
    // Assign reports negated codes: -44 becomes a type error naming both types, -56 an expected
    // "[", and any other negative code its positive form.
    if (r == -44) {
      SetError(44, std::string(TVdbVariables::AssignTypeName(source)) + "->" +
                       TVdbVariables::AssignTypeName(vars.Variable(number)->Type()));
    } else if (r == -56) {
      SetError(56, "[");
    } else if (r < 0) {
      SetError(static_cast<int16_t>(-r), "");
    }
    return;
  }
  int16_t r = vars.GetValue(number, mode_, v);
  if (r != 0) SetError(r, "");
}

void TVdbCoreSolver::ReadArrayElement(TVdbVariant& v) {
  uint16_t number = ReadU16(c_ + p_ + 1);
  // The item is four bytes, with the 16-bit variable number right after the code byte.
  p_ += 4;
  TVdbVariables& vars = services_.Variables();
  auto* a = dynamic_cast<TVdbArrayVariable*>(vars.Variable(number));
  if (a == nullptr) {
    SetError(51, "");
    return;
  }
  // An array named alone, without "[", yields a vtSpecial value carrying the variable number.
  if (Peek() != '[') {
    v.type = vtSpecial;
    v.number = number;
    return;
  }
  ++p_;
  std::vector<int32_t> indices;
  while (err_ == 0) {
    TVdbVariant& i = Acquire();
    Expr(i);
    if (err_ == 0 && !i.IsNumber()) SetError(44, std::string(VariantTypeName(i.type)) + "->Real");
    // Each index is rounded to the nearest integer.
    indices.push_back(static_cast<int32_t>(std::llround(i.number)));
    Release();
    if (Peek() != ',') break;
    ++p_;
  }
  if (!Expect(']')) return;
  TVdbElement e = vars.ElementAddress(number, indices, true);
  if (e.error != 0) {
    SetError(static_cast<int16_t>(-e.error), "");
    return;
  }
  // Text arrays keep their elements in Texts(); other arrays are raw memory, read and written
  // according to the element size.
  bool text = a->Type() == kVarString || a->Type() == kVarWideString;
  if (Peek() == kCAssign) {
    ++p_;
    Expr(v);
    if (err_ != 0) return;
    if (text && v.IsString()) {
      a->Texts()[e.element] = v.text;
    } else if (!text && v.IsNumber() && e.address != nullptr) {
      // 8-byte elements are doubles, 2-byte elements int16, and any other size int32; numbers are
      // truncated on the way in.
      if (a->ElementSize() == 8) {
        double d = v.number;
        std::memcpy(e.address, &d, 8);
      } else if (a->ElementSize() == 2) {
        int16_t s = static_cast<int16_t>(v.number);
        std::memcpy(e.address, &s, 2);
      } else {
        int32_t s = static_cast<int32_t>(v.number);
        std::memcpy(e.address, &s, 4);
      }
    } else {
      SetError(44, std::string(VariantTypeName(v.type)) + "->" + (text ? "WideString" : "Real"));
    }
    return;
  }
  if (text) {
    v.SetWide(a->Texts()[e.element]);
  } else if (a->Type() == kVarBitSet) {
    // A bit set packs eight elements per byte, lowest bit first.
    v.SetNumber((e.address[e.element / 8] >> (e.element % 8)) & 1);
  } else if (e.address != nullptr) {
    if (a->ElementSize() == 8) {
      double d;
      std::memcpy(&d, e.address, 8);
      v.SetNumber(d);
    } else if (a->ElementSize() == 2) {
      int16_t s;
      std::memcpy(&s, e.address, 2);
      v.SetNumber(s);
    } else {
      int32_t s;
      std::memcpy(&s, e.address, 4);
      v.SetNumber(s);
    }
  }
}

void TVdbCoreSolver::ReadColumn(TVdbVariant& v) {
  // The item is four bytes: code, table number and 16-bit column number.
  int table = c_[p_ + 1];
  int field = ReadU16(c_ + p_ + 2);
  p_ += 4;
  TVdbTableCatalog* cat = services_.Tables();
  TVdbTableSource* t = cat ? cat->Table(table) : nullptr;
  if (t == nullptr) {
    SetError(58, "");
    return;
  }
  // Code may be stored and outlive a change of the table: never hand the
  // table a column number it does not have.
  if (t->Column(field) == nullptr) {
    SetError(83, std::to_string(field));
    return;
  }
  NoteField(table);
  if (Peek() == kCAssign) {
    ++p_;
    Expr(v);
    if (err_ != 0) return;
    const TVdbColumnDesc* d = t->Column(field);
    bool ok = d != nullptr;
    if (ok) {
      // The value's kind must suit the column: texts for string columns, memo or text for memos,
      // blobs for blobs, numbers for the rest; NULL fits every column.
      switch (d->type) {
        case ctString:
        case ctChar:
        case ctWideString:
          ok = v.IsString() || v.type == vtNull;
          break;
        case ctMemo:
        case ctWideMemo:
          ok = v.IsMemo() || v.IsString() || v.type == vtNull;
          break;
        case ctBlob:
          ok = v.type == vtBlob || v.type == vtNull;
          break;
        default:
          ok = v.IsNumber() || v.type == vtNull;
      }
    }
    if (!ok) {
      SetError(44, std::string(VariantTypeName(v.type)) + "->" +
                       (d != nullptr && (d->type == ctString || d->type == ctWideString) ? "String"
                                                                                         : "Real"));
      return;
    }
    int16_t r = t->WriteField(field, v);
    // A refused character is named, so that the caller can find it: one
    // Windows-1252 lacks, or else one a level-1 table's code page lacks.
    if (r == kErrInvalidCharacter) {
      std::string name = UnstorableCharacter(v.text);
      SetError(r, name.empty() ? UnstorableCharacter(v.text, true) : name);
    } else if (r > 0) {
      SetError(r, "");
    }
    return;
  }
  // Sample mode never reads the table; it gives a typical value of the column's type instead.
  if (mode_ == kModeSample) {
    SampleOfColumn(*t->Column(field), v);
    return;
  }
  int16_t r = t->ReadField(field, mode_, v);
  // A -1 from ReadField means the record is not available. Test mode only notes this in depends_;
  // other modes raise error -1, which RunValue turns into an empty, dependent result.
  if (r == -1) {
    depends_ = true;
    if (mode_ != kModeTest) SetError(-1, "");
  } else if (r > 0) {
    SetError(r, "");
  }
}

void TVdbCoreSolver::SampleOfColumn(const TVdbColumnDesc& d, TVdbVariant& v) {
  // A value no function refuses: a working day with a time of day, a
  // small positive number, a short word.
  static const double kSampleDay = DayNumberOfPacked(PackDate(2024, 5, 10));  // a Friday
  // 570 minutes is 9:30; a datetime adds it as the day fraction 570/1440.
  constexpr double kSampleMinutes = 570;
  switch (d.type) {
    case ctString:
    case ctChar:
    case ctGuid:
      v.type = vtAnsi;
      v.text = u"a";
      break;
    case ctWideString:
      v.type = vtWide;
      v.text = u"a";
      break;
    case ctMemo:
    case ctWideMemo:
      v.type = d.type == ctMemo ? vtMemo : vtWideMemo;
      // The number of a memo or blob sample is 1, which Predicate reads as non-empty.
      v.number = 1;
      v.text = u"a";
      break;
    case ctBlob:
      v.type = vtBlob;
      v.number = 1;
      break;
    case ctDate:
      v.SetNumber(kSampleDay);
      break;
    case ctDateTime:
      v.SetNumber(kSampleDay + kSampleMinutes / 1440.0);
      break;
    case ctTime:
      v.SetNumber(kSampleMinutes);
      break;
    case ctRelation:
      v.type = vtAnsi;
      v.text.clear();
      break;
    default:
      v.SetNumber(1);
  }
}

void TVdbCoreSolver::ReadPath(TVdbVariant& v) {
  // The item is the code byte, a step count, then three bytes per step: a table and a 16-bit
  // column. Every step but the last follows a link to the next table, and the last one is read.
  size_t steps = c_[p_ + 1];
  const uint8_t* pairs = c_ + p_ + 2;
  p_ += 2 + 3 * steps;
  TVdbTableCatalog* cat = services_.Tables();
  for (size_t k = 0; k < steps && err_ == 0; ++k) {
    int table = pairs[3 * k];
    int field = ReadU16(pairs + 3 * k + 1);
    TVdbTableSource* t = cat ? cat->Table(table) : nullptr;
    if (t == nullptr) {
      SetError(58, "");
      return;
    }
    if (t->Column(field) == nullptr) {
      SetError(83, std::to_string(field));
      return;
    }
    NoteField(table);
    // In sample mode no link is followed; only the last step's column supplies a sample.
    if (mode_ == kModeSample) {
      if (k + 1 == steps) SampleOfColumn(*t->Column(field), v);
    } else if (k + 1 < steps) {
      int16_t r = t->FollowLink(field);
      if (r != 0) SetError(r, "");
    } else {
      int16_t r = t->ReadField(field, mode_, v);
      if (r == -1) {
        depends_ = true;
        if (mode_ != kModeTest) SetError(-1, "");
      } else if (r > 0) {
        SetError(r, "");
      }
    }
  }
}

void TVdbCoreSolver::Factor(TVdbVariant& v) {
  if (err_ != 0) return;
  if (AtEnd()) {
    SetError(41, "");
    return;
  }
  // depth_ counts nested factors across all re-entries, and past 256 the run stops with 60.
  if (++depth_ > kMaxDepth) {
    --depth_;
    SetError(60, "");
    return;
  }
  uint8_t b = c_[p_];
  // A zero item length marks an item cut short by the end of the code, so operand bytes are read
  // only after this check.
  size_t item = ItemLength(c_, n_, p_, 0);
  if (item == 0) {
    SetError(41, "");
    --depth_;
    return;
  }
  switch (b) {
    case '(':
      ++p_;
      Expr(v);
      Expect(')');
      break;
    case '+':
    case '-':
      ++p_;
      Factor(v);
      if (err_ != 0) break;
      // A sign turns any number type into a plain vtNumber, with minus negating it; a sign on
      // anything else but NULL is error 42.
      if (v.IsNumber()) {
        if (b == '-') v.number = -v.number;
        v.type = vtNumber;
      } else if (v.type != vtNull) {
        SetError(42, "");
      }
      break;
    case kCNull:
      ++p_;
      v.SetNull();
      break;
    case kCReal:
      v.SetNumber(ReadF64(c_ + p_ + 1));
      p_ += 9;
      break;
    case kCWord:
      v.SetNumber(ReadU16(c_ + p_ + 1));
      p_ += 3;
      break;
    case kCByte:
      v.SetNumber(c_[p_ + 1]);
      p_ += 2;
      break;
    case kCString: {
      // A 16-bit character count follows, then two bytes per character.
      size_t len = ReadU16(c_ + p_ + 1);
      v.type = vtWide;
      v.text.resize(len);
      for (size_t k = 0; k < len; ++k)
        v.text[k] = static_cast<char16_t>(ReadU16(c_ + p_ + 3 + 2 * k));
      p_ += 3 + 2 * len;
      break;
    }
    case kCTable:
      v.SetNumber(c_[p_ + 1]);
      p_ += 2;
      break;
    case kCIdent: {
      uint16_t id = ReadU16(c_ + p_ + 1);
      p_ += 3;
      // Identifiers need a callback; without one the result is error 51.
      int16_t r = identifier_value_ ? identifier_value_(id, v) : 51;
      if (r != 0) SetError(r, "");
      break;
    }
    case kCVariable:
    case kCObjectVar:
      ReadVariable(v);
      break;
    case kCArrayElement:
      ReadArrayElement(v);
      break;
    case kCField:
      ReadColumn(v);
      break;
    case kCPath:
      ReadPath(v);
      break;
    case kCChoice:
      Choice(v);
      break;
    case kCProcedure:
      CallProcedure(v);
      break;
    case kCMember:
      SetError(126, "");
      break;
    default:
      // Function groups 200 to 209 are followed by a code byte that names the function within its
      // group.
      if (b >= 200 && b <= 209) {
        uint8_t code = c_[p_ + 1];
        p_ += 2;
        CallFunction(b, code, v);
      } else if (IsSelection(b)) {
        Selection(v);
      } else {
        SetError(45, ByteText(b));
      }
  }
  // Any text factor followed by "[" takes a subscript, e.g. Title[1,3] or a function's result.
  if (err_ == 0 && !single_operand && v.IsString() && Peek() == '[') Subscript(v);
  --depth_;
}

void TVdbCoreSolver::CallProcedure(TVdbVariant& v) {
  uint16_t number = ReadU16(c_ + p_ + 1);
  p_ += 3;
  if (number == 0) {
    // "Default": the value a column takes when none is given.
    v.SetNull();
    return;
  }
  TVdbVariables& vars = services_.Variables();
  const TVdbNameAttributes* procedure = vars.NameAttributes(kNameListProcedures, number);
  if (procedure == nullptr) {
    SetError(50, "#" + std::to_string(number));
    return;
  }
  // The procedure's code runs in a frame of its own: what it creates goes
  // when it returns. A copy, as the call may register names again.
  std::string code = procedure->code;
  vars.PushFrame();
  size_t position = 0;
  bool depends = false;
  bool single = single_operand;
  single_operand = false;  // the whole body, also inside print formatting
  int16_t r = RunValue(code, mode_, v, position, depends);
  single_operand = single;
  vars.PopFrame();
  // A dependence inside the body makes the caller's value dependent too.
  if (depends) depends_ = true;
  if (r != 0) {
    SetError(r, "");
  } else if (depends && mode_ != kModeTest && v.type == vtEmpty) {
    SetError(-1, "");  // not known yet, as a column read in this mode
  }
}

// ---------------------------------------------------------------- conditions

void TVdbCoreSolver::SkipAndPart() {
  // Skips one AND chain: the right side of an OR whose left side already holds.
  for (;;) {
    p_ = SkipOperand(c_, n_, p_, false);
    if (Peek() != kCAnd) return;
    ++p_;
  }
}

uint8_t TVdbCoreSolver::Condition() {
  uint8_t analysis = mode_ == kModeAnalysis ? 1 : 0;
  uint8_t a = AndPart();
  // err_ <= 0 lets the loop continue after -1, a value not yet known, but stops it after a real
  // error.
  while (err_ <= 0 && Peek() == kCOr) {
    ++p_;
    if (analysis && nesting_ == 0 && analysis_table_ > 0) {
      // An OR at the top level leaves no usable range.
      analysis_stopped_ = true;
      score_ = 0;
      range_low_.clear();
      range_high_.clear();
      TVdbTableCatalog* cat = services_.Tables();
      if (TVdbTableSource* t = cat ? cat->Table(analysis_table_) : nullptr) t->ResetRange();
    }
    // Outside analysis a true left side decides the OR, so the next AND chain is skipped
    // unevaluated; analysis mode evaluates everything, so that it sees every predicate.
    if (!analysis && a == 0) {
      SkipAndPart();
      continue;
    }
    uint8_t b = AndPart();
    a = kOr[analysis][a][b];
  }
  return a;
}

uint8_t TVdbCoreSolver::AndPart() {
  uint8_t analysis = mode_ == kModeAnalysis ? 1 : 0;
  uint8_t a = NotPart();
  while (err_ <= 0 && Peek() == kCAnd) {
    ++p_;
    // A false left side decides the AND, so the next operand is skipped unevaluated.
    if (!analysis && a == 1) {
      p_ = SkipOperand(c_, n_, p_, false);
      continue;
    }
    uint8_t b = NotPart();
    a = kAnd[analysis][a][b];
  }
  return a;
}

uint8_t TVdbCoreSolver::NotPart() {
  uint8_t analysis = mode_ == kModeAnalysis ? 1 : 0;
  if (Peek() == kCNot) {
    ++p_;
    // nesting_ tells Condition and Predicate whether they are at the top level; only top-level
    // predicates narrow the key range.
    ++nesting_;
    if (++depth_ > kMaxDepth) {
      SetError(60, "");
      --depth_;
      --nesting_;
      return 2;
    }
    uint8_t a = NotPart();
    --depth_;
    --nesting_;
    return kNot[analysis][a];
  }
  // A "(" opens a nested condition only when its closing bracket is not followed by something that
  // continues a value; "(n + 1) * 2 > 4" is therefore read as a value in Predicate.
  if (Peek() == '(') {
    size_t close = MatchingBracket(c_, n_, p_);
    uint8_t after = close + 1 < n_ ? c_[close + 1] : 0;
    bool continues = IsComparison(after) || after == '+' || after == '-' || after == '*' ||
                     after == '/' || after == kCMod || after == kCDiv || after == ';' ||
                     after == '[';
    if (close < n_ && !continues) {
      ++p_;
      ++nesting_;
      if (++depth_ > kMaxDepth) {
        SetError(60, "");
        --depth_;
        --nesting_;
        return 2;
      }
      uint8_t a = Condition();
      --depth_;
      --nesting_;
      if (err_ == 0 && !Expect(')')) return 2;
      return a;
    }
  }
  return Predicate();
}

void TVdbCoreSolver::ReportFirstError(const std::string& code) {
  // Only positive codes are reported; -1 is no error for the caller.
  if (first_err_ > 0) coder_.ReportError(first_err_, code, first_err_arg_, first_err_pos_);
}

uint8_t TVdbCoreSolver::Predicate() {
  size_t start = p_;
  // A plain column on the left, for the index analysis.
  int left_table = 0;
  int left_field = 0;
  // A four-byte column item followed directly by a comparison is remembered as the left column.
  if (Peek() == kCField && p_ + 4 < n_ && IsComparison(c_[p_ + 4])) {
    left_table = c_[p_ + 1];
    left_field = ReadU16(c_ + p_ + 2);
  }
  bool analysing = mode_ == kModeAnalysis && analysis_table_ > 0 && left_table == analysis_table_;
  TVdbVariant& left = Acquire();
  TVdbVariant& right = Acquire();
  TVdbVariant& upto = Acquire();
  uint8_t result = 2;
  if (analysing) {
    // The four column bytes are stepped over without a read; only the right side is evaluated and
    // handed to Contribute.
    p_ += 4;  // the analysed table's column is not known yet
    left.type = vtEmpty;
  } else {
    Expr(left);
  }
  uint8_t op = Peek();
  if (err_ != 0) {
    // fall through to the error handling below
  } else if (!IsComparison(op)) {
    // Without a comparison the value itself is the condition: a non-zero number, a non-empty text,
    // or a memo or blob with a non-zero number is true; anything else, NULL included, is false.
    if (left.IsNumber()) {
      result = left.number != 0 ? 0 : 1;
    } else if (left.IsString()) {
      result = left.text.empty() ? 1 : 0;
    } else if (left.IsMemo() || left.type == vtBlob) {
      result = left.number != 0 ? 0 : 1;
    } else {
      result = 1;
    }
  } else {
    ++p_;
    if (op == kCIn) {
      if (analysing) {
        p_ = SkipOperand(c_, n_, p_, false);
        result = 2;
      } else {
        // Texts containing "^" compare in rotated order, on both sides.
        Rotate(left.text);
        result = Peek() == kCAlles ? InAlles(left) : InList(left);
      }
    } else {
      bool depends_before = depends_;
      // depends_ is cleared to learn whether the right side on its own needs the record; a right
      // side that does cannot bound a key range.
      depends_ = false;
      Expr(right);
      // "von a bis b" is coded as kCVon, the low value, kCLessEq and the high value; anything else
      // in that place is error 48.
      if (err_ == 0 && op == kCVon) {
        if (Peek() != kCLessEq) {
          SetError(48, "");
        } else {
          ++p_;
          Expr(upto);
        }
      }
      bool right_depends = depends_ || err_ == -1;
      depends_ = depends_ || depends_before;
      if (analysing) {
        // In analysis, a value not yet known is no error.
        if (err_ == -1) err_ = 0;
        if (err_ == 0 && !right_depends && !analysis_stopped_ && nesting_ == 0)
          Contribute(left_table, left_field, op, right, op == kCVon ? &upto : nullptr);
        result = 2;
      } else if (err_ == 0) {
        Rotate(left.text);
        if (op == kCVon) {
          bool same = (left.IsNumber() && right.IsNumber() && upto.IsNumber()) ||
                      (left.IsString() && right.IsString() && upto.IsString());
          // NULL in any of the three values makes the range test false.
          if (left.type == vtNull || right.type == vtNull || upto.type == vtNull) {
            result = 1;
          } else if (!same) {
            SetError(44, TypePair(left, right) + "<->" + VariantTypeName(upto.type));
          } else {
            Rotate(right.text);
            Rotate(upto.text);
            uint8_t low = Compare(left, kCGreaterEq, right);
            uint8_t high = Compare(left, kCLessEq, upto);
            // Both bounds are inclusive: 5 von 1 bis 5 holds.
            result = (low == 0 && high == 0) ? 0 : 1;
          }
        } else {
          Rotate(right.text);
          result = Compare(left, op, right);
        }
      }
    }
  }
  // The first positive error is kept for the report, then err_ is cleared, except for the depth
  // error 60. The rest of the condition still runs, and this predicate counts as undetermined.
  if (err_ != 0) {
    if (err_ > 0 && first_err_ == 0) {
      first_err_ = err_;
      first_err_arg_ = err_arg_;
      first_err_pos_ = err_pos_;
    }
    bool fatal = err_ == 60;
    err_ = fatal ? err_ : 0;
    result = 2;
    // Resume after the predicate.
    if (!fatal) p_ = std::max(p_, SkipOperand(c_, n_, start, false));
  }
  Release();
  Release();
  Release();
  return result;
}

uint8_t TVdbCoreSolver::Compare(TVdbVariant& left, uint8_t op, TVdbVariant& right) {
  // Returns 0 for true, 1 for false and 2 on error; NULL on either side compares false.
  if (left.type == vtNull || right.type == vtNull) return 1;
  // A memo against a text allows only "has" and "like", each tested on every word of the memo in
  // turn; the first word that hits makes the result true.
  if (left.IsMemo() && right.IsString()) {
    if (op != kCHas && op != kCLike) {
      SetError(49, "");
      return 2;
    }
    const std::u16string& t = left.text;
    size_t i = 0;
    while (i < t.size()) {
      while (i < t.size() && !IsWordChar(t[i])) ++i;
      size_t j = i;
      while (j < t.size() && IsWordChar(t[j])) ++j;
      if (j > i) {
        std::u16string word = t.substr(i, j - i);
        bool hit = op == kCHas ? word.find(right.text) != std::u16string::npos
                               : LikeMatch(word, right.text, true);
        if (hit) return 0;
      }
      i = j;
    }
    return 1;
  }
  int c;
  if (left.IsNumber() && right.IsNumber()) {
    c = left.number < right.number ? -1 : (left.number > right.number ? 1 : 0);
  } else if (left.IsString() && right.IsString()) {
    switch (op) {
      case kCHas:
        return left.text.find(right.text) != std::u16string::npos ? 0 : 1;
      case kCLike:
        return LikeMatch(left.text, right.text, true) ? 0 : 1;
      case kCSimilar:
        return SoundexOf(left.text) == SoundexOf(right.text) ? 0 : 1;
      default:
        // Other string operators compare under the lower two bits of the session's compare mode.
        c = services_.CompareWide(left.text, right.text, services_.CompareMode() & 3);
    }
  } else {
    SetError(44, TypePair(left, right));
    return 2;
  }
  bool r;
  switch (op) {
    case kCLess:
      r = c < 0;
      break;
    case kCLessEq:
      r = c <= 0;
      break;
    case kCEqual:
      r = c == 0;
      break;
    case kCNotEqual:
      r = c != 0;
      break;
    case kCGreaterEq:
      r = c >= 0;
      break;
    case kCGreater:
      r = c > 0;
      break;
    default:
      SetError(49, "");
      return 2;
  }
  return r ? 0 : 1;
}

uint8_t TVdbCoreSolver::InList(TVdbVariant& left) {
  // A list is coded as kCBracket, a 32-bit byte length, then the elements separated by kCAnd.
  if (Peek() != kCBracket || p_ + 5 > n_) {
    SetError(56, "[");
    return 2;
  }
  size_t len = ReadU32(c_ + p_ + 1);
  size_t begin = p_ + 5;
  size_t end = begin + len;
  if (end > n_) {
    SetError(41, "");
    return 2;
  }
  // n_ is narrowed to the list's end, so no element can read past it; afterwards n_ is restored
  // and p_ set to the list's end.
  size_t saved_n = n_;
  n_ = end;
  p_ = begin;
  uint8_t result = 1;
  while (err_ == 0 && p_ < n_) {
    TVdbVariant& e = Acquire();
    Expr(e);
    if (err_ == 0) {
      if (left.type == vtNull || e.type == vtNull) {
        // NULL matches nothing
      } else if (left.IsNumber() && e.IsNumber()) {
        if (left.number == e.number) result = 0;
      } else if (left.IsString() && e.IsString()) {
        // Two texts match when either one, taken as the pattern, matches the other, or when they
        // are equal under the compare mode.
        if (LikeMatch(left.text, e.text, false) || LikeMatch(e.text, left.text, false) ||
            services_.CompareWide(left.text, e.text, services_.CompareMode() & 3) == 0)
          result = 0;
      } else if (left.IsMemo() && e.IsString()) {
        TVdbVariant& l = left;
        if (Compare(l, kCLike, e) == 0) result = 0;
      } else {
        SetError(44, TypePair(left, e));
      }
    }
    Release();
    // The first match ends the scan, and the remaining elements are skipped by jumping to the end.
    if (result == 0 || err_ != 0) break;
    if (Peek() != kCAnd) break;
    ++p_;
  }
  // Bytes left in the list after a non-match mean that an element was not followed by kCAnd.
  if (err_ == 0 && result != 0 && p_ < n_) SetError(45, ByteText(Peek()));
  n_ = saved_n;
  p_ = end;
  return err_ != 0 ? 2 : result;
}

uint8_t TVdbCoreSolver::InAlles(TVdbVariant& left) {
  ++p_;
  // Only an Ansi text can be searched for. It is matched with wildcards against every string and
  // character column of the current table, and a column that cannot be read is passed over.
  if (left.type != vtAnsi) {
    SetError(44, std::string(VariantTypeName(left.type)) + "->String");
    return 2;
  }
  TVdbTableCatalog* cat = services_.Tables();
  TVdbTableSource* t = cat ? cat->Table(current_table_) : nullptr;
  // With no current table the condition is false.
  if (t == nullptr) return 1;
  NoteField(current_table_);
  TVdbVariant& value = Acquire();
  uint8_t result = 1;
  int n = t->ColumnCount();
  for (int f = 1; f <= n && result != 0; ++f) {
    const TVdbColumnDesc* d = t->Column(f);
    if (d == nullptr || (d->type != ctString && d->type != ctWideString && d->type != ctChar))
      continue;
    if (t->ReadField(f, mode_, value) != 0 || !value.IsString()) continue;
    if (LikeMatch(value.text, left.text, true)) result = 0;
  }
  Release();
  return result;
}

void TVdbCoreSolver::Contribute(int table, int field, uint8_t op, const TVdbVariant& a,
                                const TVdbVariant* b) {
  TVdbTableCatalog* cat = services_.Tables();
  TVdbTableSource* t = cat ? cat->Table(table) : nullptr;
  if (t == nullptr) return;
  const TVdbColumnDesc* d = t->Column(field);
  if (d == nullptr) return;
  // Turns a comparison value into the text the key builder expects for this column type. Booleans
  // become "Ja" or "Nein"; dates, times and datetimes become their text; an enum becomes one
  // character of its clamped value. Other whole numbers below 1e15 lose their decimals (42 gives
  // "42"), and the rest keep 15 significant digits.
  auto key_text = [d](const TVdbVariant& v) -> std::u16string {
    if (v.IsString()) return v.text;
    if (!v.IsNumber()) return std::u16string();
    std::string s;
    switch (d->type) {
      case ctBoolean:
        s = v.number != 0 ? "Ja" : "Nein";
        break;
      case ctDate:
        s = DayNumberText(DayNumberOfValue(v.number));
        break;
      case ctTime:
        s = MinutesText(v.number);
        break;
      case ctDateTime:
        s = TimestampText(v.number);
        break;
      case ctEnum:
        return std::u16string(
            1, static_cast<char16_t>(std::isnan(v.number) ? 0 : std::clamp(v.number, 0.0, 255.0)));
      default: {
        char buf[64];
        if (v.number == std::floor(v.number) && std::fabs(v.number) < 1e15)
          std::snprintf(buf, sizeof buf, "%.0f", v.number);
        else
          std::snprintf(buf, sizeof buf, "%.15g", v.number);
        s = buf;
      }
    }
    return WidenAnsi(s);
  };
  // Under wildcard comparison a trailing "*" on either side matches any
  // rest: "Pay*" equals "pay rent", and a stored "P*" equals every "P...".
  // No key range holds exactly those records, so the scan takes them all.
  if (a.IsString() && op != kCLike && op != kCSimilar &&
      (services_.CompareMode() & kCompareWildcard) != 0) {
    return;
  }
  // kind scores how narrow a predicate is: 4 for equality, 3 for like or similar, 2 for von..bis
  // and 1 for a one-sided bound.
  uint8_t kind = 0;
  std::u16string low;
  std::u16string high;
  const std::u16string top = TVdbServices::HighWideText(255);
  switch (op) {
    case kCEqual:
      kind = 4;
      low = high = key_text(a);
      break;
    case kCVon:
      if (b == nullptr) return;
      kind = 2;
      low = key_text(a);
      high = key_text(*b);
      break;
    // A less-than leaves low empty, which keeps that side open, and < and <= give the same bound.
    case kCLess:
    case kCLessEq:
      kind = 1;
      high = key_text(a);
      break;
    case kCGreater:
    case kCGreaterEq:
      kind = 1;
      low = key_text(a);
      high = top;
      break;
    case kCLike:
    // A like pattern ranges over its fixed prefix, up to the first "*", "?" or "^": "Pay*" gives
    // low "Pay" and high "Pay" padded with high characters to 255. Similar uses only the first
    // character.
    case kCSimilar: {
      if (!a.IsString()) return;
      kind = 3;
      size_t stop =
          op == kCSimilar ? std::min<size_t>(1, a.text.size()) : a.text.find_first_of(u"*?^");
      low = a.text.substr(0, stop == std::u16string::npos ? a.text.size() : stop);
      high = low;
      if (high.size() < 255) high += TVdbServices::HighWideText(255 - high.size());
      break;
    }
    default:
      return;
  }
  std::vector<TVdbKeyColumn> key = t->IndexKey();
  const char16_t separator = services_.ListSeparator();
  // Only the key's first column can narrow the range, or its second column after an equality on
  // the first (score 4); a descending column swaps the bounds.
  bool first = !key.empty() && key[0].field == field;
  bool second = !first && score_ == 4 && key.size() > 1 && key[1].field == field;
  if (!first && !second) return;
  if (key[first ? 0 : 1].descending) std::swap(low, high);
  // A value the key builder could not tell apart from a list leaves the
  // range as it is: a range that is too wide only costs time.
  std::optional<std::u16string> l = KeySegmentText(low, separator);
  std::optional<std::u16string> h = KeySegmentText(high, separator);
  if (!l || !h) return;
  if (first) {
    score_ = kind;
    range_low_ = *l;
    range_high_ = *h;
  } else {
    // An open side of the second column stays open: the key builder fills a
    // segment that is not given with the lowest or the greatest value.
    if (!IsOpenSegment(*l)) range_low_ += separator + *l;
    if (!IsOpenSegment(*h)) range_high_ += separator + *h;
    // Scores add up: an equality followed by a like gives 7.
    score_ = static_cast<uint8_t>(score_ + kind);
  }
  // The table receives the combined range each time a predicate contributes.
  t->SetRange(range_low_, range_high_);
}

// A value goes into a key as it stands if splitting returns it unchanged, or wrapped in
// parentheses if that splits back to the value, and otherwise not at all.
std::optional<std::u16string> KeySegmentText(const std::u16string& value, char16_t separator) {
  if (SplitKeyValues(value, separator) == std::vector<std::u16string>{value}) return value;
  std::u16string wrapped = u"(" + value + u")";
  if (SplitKeyValues(wrapped, separator) == std::vector<std::u16string>{value}) return wrapped;
  return std::nullopt;
}

// ---------------------------------------------------------------- entries

int16_t TVdbCoreSolver::RunValue(const std::string& code, uint8_t mode, TVdbVariant& out,
                                 size_t& position, bool& depends) {
  // State is saved so that a run inside another run, such as a procedure body, hands the outer
  // parse back intact.
  Saved saved = Save();
  c_ = reinterpret_cast<const uint8_t*>(code.data());
  n_ = code.size();
  p_ = position;
  err_ = 0;
  mode_ = mode;
  depends_ = false;
  out.Clear();
  // depth_ persists through nesting, so a run started too deep fails at once with 60.
  if (depth_ > kMaxDepth) {
    err_ = 60;
  } else {
    Expr(out);
  }
  // Outside single-operand mode the whole code must be consumed; leftover bytes give 45, naming
  // the first of them.
  if (err_ == 0 && !single_operand && p_ < n_) SetError(45, ByteText(c_[p_]));
  int16_t result = 0;
  depends = depends_;
  // A positive error is reported through the coder and clears out; -1 sets depends and clears out,
  // but the call still returns 0.
  if (err_ > 0) {
    result = err_;
    coder_.ReportError(err_, code, err_arg_, err_pos_);
    out.Clear();
  } else if (err_ == -1) {
    depends = true;
    out.Clear();
  }
  // position reports where the parse stopped, so a single-operand caller can continue from there.
  position = p_;
  Restore(saved);
  return result;
}

int16_t TVdbCoreSolver::Evaluate(int object_class, const std::string& code, uint8_t mode,
                                 TVdbVariant& out, size_t& position, bool& depends_on_record) {
  (void)object_class;
  return RunValue(code, mode, out, position, depends_on_record);
}

int16_t TVdbCoreSolver::EvaluateValue(const std::string& code, uint8_t mode, TVdbVariant& out) {
  size_t position = 0;
  bool depends = false;
  return RunValue(code, mode, out, position, depends);
}

int16_t TVdbCoreSolver::EvaluateFull(const std::string& code, uint8_t mode, TVdbVariant& out) {
  bool single = single_operand;
  single_operand = false;
  int16_t r = EvaluateValue(code, mode, out);
  single_operand = single;
  return r;
}

int16_t TVdbCoreSolver::EvaluateType(const std::string& code, int16_t& type) {
  TVdbVariant v;
  int16_t r = EvaluateValue(code, kModeTest, v);
  type = v.type;
  return r;
}

int16_t TVdbCoreSolver::EvaluateToType(const std::string& code, uint8_t mode) {
  TVdbVariant v;
  int16_t r = EvaluateValue(code, mode, v);
  // Errors come back negated, so a caller can tell them apart from a type.
  return r != 0 ? static_cast<int16_t>(-r) : v.type;
}

int16_t TVdbCoreSolver::EvaluateFlat(const std::string& code, TVdbFlatValue& out) {
  TVdbVariant v;
  int16_t r = EvaluateValue(code, kModeTest, v);
  out = TVdbFlatValue{};
  out.type = v.type;
  out.number = v.number;
  if (v.IsString()) {
    // At most 255 characters, narrowed to Ansi, are copied into the zeroed out.text.
    std::string s = NarrowToAnsi(v.text.substr(0, 255));
    std::memcpy(out.text, s.data(), s.size());
  }
  return r;
}

void TVdbCoreSolver::ResetIndexScore() {
  score_ = 0;
  range_low_.clear();
  range_high_.clear();
}

bool TVdbCoreSolver::EvaluateCondition(const std::string& code, uint8_t mode,
                                       const std::vector<uint8_t>* table_order, int* deepest,
                                       int16_t* first_error) {
  Saved saved = Save();
  c_ = reinterpret_cast<const uint8_t*>(code.data());
  n_ = code.size();
  p_ = 0;
  err_ = 0;
  mode_ = mode;
  depends_ = false;
  first_err_ = 0;
  nesting_ = 0;
  order_ = table_order;
  deepest_ = -1;
  uint8_t r = 0;  // an empty condition holds for every record
  if (n_ > 0) {
    if (depth_ > kMaxDepth) {
      err_ = 60;
      r = 2;
    } else {
      r = Condition();
    }
    // A real error left at the top, or unread bytes (45), makes the result undetermined and
    // becomes the first error to report.
    if (err_ > 0 && first_err_ == 0) {
      first_err_ = err_;
      first_err_arg_ = err_arg_;
      first_err_pos_ = err_pos_;
      r = 2;
    }
    if (first_err_ == 0 && p_ < n_) {
      first_err_ = 45;
      first_err_arg_ = ByteText(c_[p_]);
      first_err_pos_ = p_;
      r = 2;
    }
    ReportFirstError(code);
  }
  bool answer;
  // Analysis answers true when the condition stays undetermined, pretest answers true unless it is
  // surely false, and other modes answer true only when it surely holds.
  switch (mode) {
    case kModeAnalysis:
      answer = r == 2;
      break;
    case kModePreTest:
      answer = r != 1;
      break;
    default:
      answer = r == 0;
  }
  // deepest is -1 when no table in the order was read.
  if (deepest != nullptr) *deepest = deepest_;
  if (first_error != nullptr) *first_error = first_err_;
  Restore(saved);
  return answer;
}

bool TVdbCoreSolver::AnalyseCondition(const std::string& code, uint8_t mode, int table) {
  // The analysis fields and the variables' analysing flag are saved and restored, so an analysis
  // can run inside another.
  int saved_table = analysis_table_;
  bool saved_stopped = analysis_stopped_;
  bool saved_flag = services_.Variables().analysing;
  analysis_table_ = table;
  analysis_stopped_ = false;
  services_.Variables().analysing = true;
  bool r = EvaluateCondition(code, mode);
  services_.Variables().analysing = saved_flag;
  analysis_table_ = saved_table;
  analysis_stopped_ = saved_stopped;
  return r;
}

int16_t TVdbCoreSolver::ReadKeyLength(size_t& position, const std::string& code, int32_t& length) {
  length = 0;
  const uint8_t* c = reinterpret_cast<const uint8_t*>(code.data());
  size_t n = code.size();
  // Without a ":" at position there is no length: the call returns 0 with length 0 and position
  // unchanged.
  if (position >= n || c[position] != ':') return 0;
  size_t p = position + 1;
  if (p >= n) return 41;
  double v = 0;
  // The length is a literal byte, word or real, or a numeric variable read at this moment;
  // anything else is error 55.
  if (c[p] == kCByte && p + 1 < n) {
    v = c[p + 1];
    p += 2;
  } else if (c[p] == kCWord && p + 2 < n) {
    v = ReadU16(c + p + 1);
    p += 3;
  } else if (c[p] == kCReal && p + 8 < n) {
    v = ReadF64(c + p + 1);
    p += 9;
  } else if (c[p] == kCVariable && p + 2 < n) {
    TVdbVariant value;
    int16_t r = services_.Variables().GetValue(ReadU16(c + p + 1), kModeTest, value);
    if (r != 0) return r;
    if (!value.IsNumber()) return 55;
    v = value.number;
    p += 3;
  } else {
    return 55;
  }
  // The value is truncated toward zero.
  length = static_cast<int32_t>(v);
  position = p;
  return 0;
}

}  // namespace vdb

namespace vdb {

void InstallLanguage(TVdbServices& services) {
  auto coder = std::make_unique<TVdbCoreCoder>(services);
  auto solver = std::make_unique<TVdbCoreSolver>(services, *coder);
  // The old solver refers to the old coder, so it is dropped before that coder is replaced; the
  // new solver is set only after the new coder it refers to.
  services.SetSolver(nullptr);
  services.SetCoder(std::move(coder));
  services.SetSolver(std::move(solver));
}

}  // namespace vdb
