/*
 * Rewrites a SQL-style condition into the engine's condition language: Lex turns the whole source
 * into tokens ending in one end token, then a recursive-descent parser (Condition, Term,
 * BooleanFactor, Predicate, then Expression, ArithmeticTerm, Factor and Primary) writes the
 * translated text while it reads. Each operand travels as an Operand that carries its translated
 * text, its engine type and, for a lone constant, its raw value. Constants are written out only
 * once the other side of their comparison is known, so Render can put them in that side's
 * canonical form. The first error recorded through Fail wins, and TranslateSqlCondition returns it
 * negated.
 */
#include "engine/api/filter_sql.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/expr/date_text.h"
#include "engine/expr/keywords.h"
#include "engine/session/variant.h"

namespace vdb {

namespace {

constexpr int16_t kErrUnknownIdentifier = 50;
constexpr int16_t kErrExpected = 56;
constexpr int16_t kErrTooComplex = 60;
constexpr int16_t kErrNumber = 46;
constexpr int16_t kErrDate = 137;
constexpr int16_t kErrTime = 140;
constexpr int16_t kErrTimestamp = 158;
// Counts the live Condition, BooleanFactor, Expression and Factor frames, not the parentheses, so
// one level of parentheses uses several of these 200 steps.
constexpr int kMaxDepth = 200;

// Engine type codes the rewriting distinguishes.
constexpr int16_t kTypeNull = -1;
// No type is known: a name that matches no column, or no partner to take a type from.
constexpr int16_t kTypeUnknown = -2;
constexpr int16_t kTypeString = 1;
constexpr int16_t kTypeFloat = 3;
constexpr int16_t kTypeBoolean = 5;
constexpr int16_t kTypeDate = 6;
constexpr int16_t kTypeEnum = 8;
constexpr int16_t kTypeTime = 13;
constexpr int16_t kTypeDateTime = 17;

// kWord is a reserved word, stored in upper case; kName is any other name; kDollarName is a name
// written after "$"; kParam is a name written after ":".
enum class Tok { kEnd, kName, kDollarName, kNumber, kString, kParam, kSymbol, kWord };

struct Token {
  Tok kind = Tok::kEnd;
  std::u16string text;  // the name, the string's value, the symbol, the word (upper case)
  // A 0-based offset into the source; Fail adds 1 when it records an error position.
  size_t start = 0;
};

// These words lex as kWord, never as names, so a column named like one of them can be reached only
// as "$Name".
constexpr std::u16string_view kReserved[] = {
    u"ADD",        u"ALTER",    u"AND",        u"AS",      u"ASC",      u"ASCENDING", u"BETWEEN",
    u"BY",         u"COLUMN",   u"CONTAINING", u"CREATE",  u"DAT",      u"DELETE",    u"DESC",
    u"DESCENDING", u"DISTINCT", u"DROP",       u"FALSE",   u"FOR",      u"FROM",      u"FULL",
    u"GROUP",      u"HAS",      u"HAVING",     u"IN",      u"INDEX",    u"INNER",     u"INSERT",
    u"INTO",       u"IS",       u"JOIN",       u"KEY",     u"LANGUAGE", u"LEFT",      u"LIKE",
    u"MODIFY",     u"NOT",      u"NULL",       u"NUMERIC", u"ON",       u"OR",        u"ORDER",
    u"OUTER",      u"PASSWORD", u"PRECISION",  u"RENAME",  u"RIGHT",    u"SELECT",    u"SET",
    u"TABLE",      u"TO",       u"TRUE",       u"UNIQUE",  u"UPDATE",   u"VALUES",    u"WHERE"};

// Letters that may open a name: ASCII letters plus six further code points.
bool IsLetter(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 196 || c == 214 || c == 220 ||
         c == 228 || c == 246 || c == 252;
}

// A name may go on with one more code point, digits, "-" and "_", so "a-b" lexes as one name; a
// subtraction between names needs spaces around the "-".
bool IsNameChar(char16_t c) {
  return IsLetter(c) || c == 223 || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Only ASCII lower case and the code points 224 to 254, except 247, move down by 32, so
// case-insensitive matching holds only for those characters.
char16_t Upper(char16_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 254 && c != 247))
    return static_cast<char16_t>(c - 32);
  return c;
}

std::u16string UpperText(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out) c = Upper(c);
  return out;
}

bool SameText(const std::u16string& a, const std::u16string& b) {
  return UpperText(a) == UpperText(b);
}

// Expects the word already upper-cased by UpperText.
bool IsReserved(const std::u16string& upper) {
  for (std::u16string_view w : kReserved) {
    if (upper == w) return true;
  }
  return false;
}

// Engine type codes whose constants Render writes as quoted strings.
bool IsStringLike(int16_t type) {
  switch (type) {
    case 0:
    case 1:
    case 7:
    case 11:
    case 18:
    case 19:
    case 21:
      return true;
    default:
      return false;
  }
}

// Engine type codes whose constants Render must parse as whole numbers.
bool IsIntegerType(int16_t type) {
  switch (type) {
    case 2:
    case 4:
    case 9:
    case 10:
    case 16:
    case 20:
      return true;
    default:
      return false;
  }
}

// Widens byte by byte; it is used only for digit and keyword text.
std::u16string Ascii(std::string_view s) {
  return std::u16string(s.begin(), s.end());
}

// A string constant of the language: in double quotes, in apostrophes when
// it holds a double quote, and pieces joined by "+" when it holds both (the
// language has no escape inside a string).
void AppendQuoted(std::u16string& out, const std::u16string& value) {
  // For example, a"b'c holds both quote kinds; the loop below cuts it before the apostrophe and
  // gives ('a"b' + "'c").
  const bool dq = value.find(u'"') != std::u16string::npos;
  const bool sq = value.find(u'\'') != std::u16string::npos;
  if (!dq || !sq) {
    const char16_t q = dq ? u'\'' : u'"';
    out += q;
    out += value;
    out += q;
    return;
  }
  out += u'(';
  size_t start = 0;
  bool piece_dq = false;
  bool piece_sq = false;
  // Writes value[start, end) in whichever quote the piece does not contain, joined to earlier
  // pieces with " + ".
  auto flush = [&](size_t end) {
    const char16_t q = piece_dq ? u'\'' : u'"';
    if (start > 0) out += u" + ";
    out += q;
    out += value.substr(start, end - start);
    out += q;
    start = end;
    piece_dq = piece_sq = false;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    // A piece is cut just before the first quote of the other kind, so no piece ever holds both.
    if ((c == '"' && piece_sq) || (c == '\'' && piece_dq)) flush(i);
    piece_dq |= c == '"';
    piece_sq |= c == '\'';
  }
  flush(value.size());
  out += u')';
}

// The whole text must be one signed integer: "+12" gives 12, while "1.5", "12_3", "" and a lone
// "+" give nothing.
std::optional<int64_t> ParseInteger(const std::u16string& text) {
  const std::string s = NarrowToAnsi(text);
  int64_t v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars does not take a leading "+", so it is skipped here.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e || b == e) return std::nullopt;
  return v;
}

std::optional<double> ParseDecimal(const std::u16string& text) {
  const std::string s = NarrowToAnsi(text);
  if (s.empty()) return std::nullopt;
  // Only digits, ".", "-" and "+" pass this check, so exponent forms such as "1e5" are rejected
  // before from_chars sees them.
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
  }
  double v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // Trailing characters, out-of-range values and non-finite results are all rejected.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Fixed notation in the shortest form that reads back to the same double: 2.5 gives "2.5" and 1e20
// gives "100000000000000000000". Both zero and negative zero give "0".
std::u16string DecimalText(double value) {
  if (value == 0) return u"0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return u"0";
  return Ascii(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// An operand of a comparison: its translation, its type, and for a lone
// constant its text, so that the other side's type can decide its form.
struct Operand {
  std::u16string text;
  int16_t type = kTypeUnknown;
  bool constant = false;
  std::u16string value;  // a constant's text (a number with its sign)
  // Set only for a column of enumeration type, and points into that entry of the column list.
  const std::vector<std::u16string>* enum_values = nullptr;
  // The 0-based source offset of the operand's first token, used in constant errors.
  size_t position = 0;
};

// Keeps references to the source, the columns and the error record, so all three must outlive it;
// a Translator serves one Run.
class Translator {
 public:
  Translator(const std::u16string& source, const std::vector<TSqlFilterColumn>& columns,
             TSqlFilterError& error)
      : src_(source), columns_(columns), error_(error) {}

  // Lex must succeed first so that Peek and Next have an end token to fall back on; anything left
  // after the condition is reported as a missing end of statement.
  bool Run(std::u16string& out) {
    if (!Lex()) return false;
    if (!Condition(out)) return false;
    if (Peek().kind != Tok::kEnd) return Expected(u"<end of statement>");
    return true;
  }

 private:
  // -------------------------------------------------------------------
  // Lexer
  // -------------------------------------------------------------------
  bool Lex() {
    size_t i = 0;
    const size_t n = src_.size();
    while (true) {
      while (i < n && (src_[i] == ' ' || src_[i] == '\t' || src_[i] == '\n' || src_[i] == '\r')) {
        ++i;
      }
      if (i + 1 < n && src_[i] == '/' && src_[i + 1] == '/') {
        while (i < n && src_[i] != '\n') ++i;
        continue;
      }
      if (i + 1 < n && src_[i] == '/' && src_[i + 1] == '*') {
        const size_t close = src_.find(u"*/", i + 2);
        i = close == std::u16string::npos ? n : close + 2;
        continue;
      }
      Token t;
      t.start = i;
      // Every successful lex ends with one kEnd token at the source's end, which Peek relies on.
      if (i >= n) {
        tokens_.push_back(t);
        return true;
      }
      const char16_t c = src_[i];
      if (IsLetter(c)) {
        size_t j = i;
        while (j < n && IsNameChar(src_[j])) ++j;
        t.text = src_.substr(i, j - i);
        const std::u16string upper = UpperText(t.text);
        if (IsReserved(upper)) {
          t.kind = Tok::kWord;
          // ASCENDING and DESCENDING are folded into ASC and DESC.
          t.text = upper == u"ASCENDING" ? u"ASC" : (upper == u"DESCENDING" ? u"DESC" : upper);
        } else {
          t.kind = Tok::kName;
        }
        i = j;
      } else if (c == '$') {
        // Any name characters may follow "$", even a leading digit or a reserved word, and the "$"
        // itself is dropped from the text.
        size_t j = i + 1;
        while (j < n && IsNameChar(src_[j])) ++j;
        if (j == i + 1) return Fail(kErrUnknownIdentifier, u"$", i);
        t.kind = Tok::kDollarName;
        t.text = src_.substr(i + 1, j - i - 1);
        i = j;
      } else if (c >= '0' && c <= '9') {
        size_t j = i;
        // A number token also takes "_", "." and ":", so times and dates lex as one number token;
        // Render later reads them in the form their partner needs.
        while (j < n && ((src_[j] >= '0' && src_[j] <= '9') || src_[j] == '_' || src_[j] == '.' ||
                         src_[j] == ':')) {
          ++j;
        }
        t.kind = Tok::kNumber;
        t.text = src_.substr(i, j - i);
        i = j;
      } else if (c == '\'' || c == '"') {
        size_t j = i + 1;
        std::u16string value;
        while (true) {
          // An unclosed string fails at the source's end, naming the opening quote as expected.
          if (j >= n) return Expected(std::u16string(1, c), n);
          if (src_[j] == c) {
            // A doubled quote stands for one quote character inside the string.
            if (j + 1 < n && src_[j + 1] == c) {
              value.push_back(c);
              j += 2;
              continue;
            }
            break;
          }
          value.push_back(src_[j++]);
        }
        t.kind = Tok::kString;
        t.text = value;
        i = j + 1;
      } else if (c == ':') {
        size_t j = i + 1;
        while (j < n && IsNameChar(src_[j])) ++j;
        if (j == i + 1) return Fail(kErrUnknownIdentifier, u":", i);
        t.kind = Tok::kParam;
        t.text = src_.substr(i + 1, j - i - 1);
        i = j;
      } else {
        static constexpr std::u16string_view kTwo[] = {u"<=", u"<>", u">=", u"!=", u"||"};
        t.kind = Tok::kSymbol;
        for (std::u16string_view two : kTwo) {
          // If fewer than two characters remain, compare sees a shorter text and no two-character
          // symbol matches.
          if (src_.compare(i, 2, two) == 0) t.text = two;
        }
        if (!t.text.empty()) {
          i += 2;
          // "!=" is folded into "<>" and the concatenation "||" into "+", so the parser sees only
          // one form of each.
          if (t.text == u"!=") t.text = u"<>";
          if (t.text == u"||") t.text = u"+";
        } else if (std::u16string_view(u"<>=!()*+,-./;").find(c) != std::u16string_view::npos) {
          t.text = std::u16string(1, c);
          ++i;
        } else {
          return Fail(kErrUnknownIdentifier, std::u16string(1, c), i);
        }
      }
      tokens_.push_back(std::move(t));
    }
  }

  // -------------------------------------------------------------------
  // Tokens and errors
  // -------------------------------------------------------------------
  const Token& Peek(size_t ahead = 0) const {
    // Past the end, Peek keeps answering the final end token, so lookahead at the end is harmless.
    const size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Next() {
    const Token& t = Peek();
    // Next never moves past the last token, so repeated Next calls at the end keep returning the
    // end token.
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool IsSymbol(const char16_t* s, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::kSymbol && Peek(ahead).text == s;
  }
  bool IsWord(const char16_t* s, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::kWord && Peek(ahead).text == s;
  }

  bool Fail(int16_t code, const std::u16string& argument, size_t at) {
    // Only the first error is kept; later failures while unwinding cannot overwrite it.
    if (error_.code == 0) {
      error_.code = code;
      error_.argument = NarrowToAnsi(argument);
      error_.position = static_cast<int>(at) + 1;
    }
    return false;
  }
  bool Expected(const std::u16string& what) { return Expected(what, Peek().start); }
  bool Expected(const std::u16string& what, size_t at) { return Fail(kErrExpected, what, at); }
  bool Expect(const char16_t* symbol) {
    if (!IsSymbol(symbol)) return Expected(symbol);
    Next();
    return true;
  }

  struct Depth {
    // Raises the shared depth counter for the life of the scope and lowers it again on every
    // return path.
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    int& depth;
  };
  bool TooDeep() {
    if (depth_ <= kMaxDepth) return false;
    Fail(kErrTooComplex, u"", Peek().start);
    return true;
  }

  // -------------------------------------------------------------------
  // Conditions
  // -------------------------------------------------------------------
  // A condition. Inside parentheses (`bare` given) the text may instead be
  // a lone expression, which then comes back in `bare` with *is_bare set:
  // "(Prio + 1) * 2 > 4" opens with one.
  bool Condition(std::u16string& out, Operand* bare = nullptr, bool* is_bare = nullptr) {
    // Condition = Term { OR Term }. The bare slot is passed down only to the first Term, because a
    // lone expression cannot be followed by OR.
    Depth d(depth_);
    if (TooDeep()) return false;
    if (!Term(out, bare, is_bare)) return false;
    if (is_bare != nullptr && *is_bare) return true;
    while (IsWord(u"OR")) {
      Next();
      std::u16string right;
      if (!Term(right, nullptr, nullptr)) return false;
      out += u" OR " + right;
    }
    return true;
  }

  bool Term(std::u16string& out, Operand* bare, bool* is_bare) {
    if (!BooleanFactor(out, bare, is_bare)) return false;
    if (is_bare != nullptr && *is_bare) {
      // A lone expression is a condition only with a predicate.
      if (IsWord(u"AND") || IsWord(u"OR")) return Expected(u"=");
      return true;
    }
    // Term = BooleanFactor { AND BooleanFactor }; each operand is already translated before it is
    // joined.
    while (IsWord(u"AND")) {
      Next();
      std::u16string right;
      if (!BooleanFactor(right, nullptr, nullptr)) return false;
      out += u" AND " + right;
    }
    return true;
  }

  // After a parenthesized condition: something that would make it an
  // operand, which a condition cannot be.
  bool ContinuesExpression() const {
    // For example, "(a = 1) = 2" or "(a = 1) + 3" stops here, and BooleanFactor reports that an
    // AND was expected.
    const Token& t = Peek();
    if (t.kind == Tok::kSymbol) {
      return t.text == u"+" || t.text == u"-" || t.text == u"*" || t.text == u"/" ||
             t.text == u"=" || t.text == u"<>" || t.text == u"<" || t.text == u">" ||
             t.text == u"<=" || t.text == u">=";
    }
    return t.kind == Tok::kWord && (t.text == u"LIKE" || t.text == u"HAS" || t.text == u"IS" ||
                                    t.text == u"IN" || t.text == u"BETWEEN" || t.text == u"NOT");
  }

  bool BooleanFactor(std::u16string& out, Operand* bare, bool* is_bare) {
    Depth d(depth_);
    if (TooDeep()) return false;
    // Cleared first so that every return without a bare expression leaves the flag false.
    if (is_bare != nullptr) *is_bare = false;
    bool negated = false;
    if (IsWord(u"NOT")) {
      Next();
      negated = true;
    }
    Operand left;
    if (IsSymbol(u"(")) {
      Next();
      std::u16string inner;
      Operand inner_operand;
      bool inner_bare = false;
      // The inner text is read as a condition that may turn out to be a bare expression, because
      // "(" can open either "(a = 1 OR b = 2)" or "(Prio + 1) * 2 > 4".
      if (!Condition(inner, &inner_operand, &inner_bare)) return false;
      if (!Expect(u")")) return false;
      if (!inner_bare) {
        if (ContinuesExpression()) return Expected(u"AND");
        out = negated ? u"NOT (" + inner + u")" : u"(" + inner + u")";
        return true;
      }
      // "(" expression ")": the first factor of an expression.
      Operand group;
      // The bare inner expression becomes the first factor of a longer expression, and the rest of
      // that expression is read after it; for "(Prio + 1) * 2 > 4" the group text is "($Prio +
      // 1)", which "* 2" then extends.
      group.text = u"(" + Text(inner_operand) + u")";
      group.type = inner_operand.type;
      group.position = inner_operand.position;
      if (!Expression(left, &group)) return false;
    } else if (!Expression(left)) {
      return false;
    }
    // A NOT after the operand, as in "x NOT LIKE 'a%'", flips the negation, so "NOT x NOT IN (1)"
    // ends up with no negation at all.
    if (IsWord(u"NOT")) {
      Next();
      negated = !negated;
    } else if (bare != nullptr && !negated && IsSymbol(u")")) {
      *bare = std::move(left);
      *is_bare = true;
      return true;
    }
    std::u16string factor;
    if (!Predicate(left, factor)) return false;
    out = negated ? u"NOT (" + factor + u")" : factor;
    return true;
  }

  bool Predicate(Operand& left, std::u16string& out) {
    const Token& t = Peek();
    // IS NULL is written as "NOT x" and IS NOT NULL as "x" alone.
    if (t.kind == Tok::kWord && t.text == u"IS") {
      Next();
      bool not_null = false;
      if (IsWord(u"NOT")) {
        Next();
        not_null = true;
      }
      if (!IsWord(u"NULL")) return Expected(u"NULL");
      Next();
      std::u16string x;
      if (!Render(left, nullptr, false, x)) return false;
      out = not_null ? x : u"NOT " + x;
      return true;
    }
    if (t.kind == Tok::kWord && t.text == u"IN") {
      Next();
      if (!Expect(u"(")) return false;
      std::vector<Operand> values;
      do {
        Operand v;
        if (!Expression(v)) return false;
        values.push_back(std::move(v));
      } while (IsSymbol(u",") && (Next(), true));
      if (!Expect(u")")) return false;
      std::u16string x;
      // The left side takes its form from the first value, and each value takes its form from the
      // left side, so 'Red' against an enumeration column becomes that value's number.
      if (!Render(left, &values.front(), false, x)) return false;
      out = x + u" IN [";
      for (size_t i = 0; i < values.size(); ++i) {
        std::u16string v;
        if (!Render(values[i], &left, false, v)) return false;
        if (i > 0) out += u", ";
        out += v;
      }
      out += u"]";
      return true;
    }
    if (t.kind == Tok::kWord && t.text == u"BETWEEN") {
      Next();
      Operand low;
      Operand high;
      if (!Expression(low)) return false;
      if (!IsWord(u"AND")) return Expected(u"AND");
      Next();
      if (!Expression(high)) return false;
      std::u16string x, a, b;
      if (!Render(left, &low, false, x) || !Render(low, &left, false, a) ||
          !Render(high, &left, false, b)) {
        return false;
      }
      // BETWEEN is written as "x VON a BIS b", with both bounds in the left operand's form.
      out = x + u" VON " + a + u" BIS " + b;
      return true;
    }
    std::u16string op;
    if (t.kind == Tok::kSymbol && (t.text == u"=" || t.text == u"<>" || t.text == u"<" ||
                                   t.text == u">" || t.text == u"<=" || t.text == u">=")) {
      op = t.text;
    } else if (t.kind == Tok::kWord && (t.text == u"LIKE" || t.text == u"HAS")) {
      op = t.text;
    } else {
      // A bare expression is no condition.
      return Expected(u"=");
    }
    Next();
    Operand right;
    if (!Expression(right)) return false;
    std::u16string x, y;
    // Each side is rendered against the other, so only a constant side changes form; LIKE also
    // turns the right side's "%" into "*" and "_" into "?".
    if (!Render(left, &right, false, x) || !Render(right, &left, op == u"LIKE", y)) {
      return false;
    }
    out = x + u" " + op + u" " + y;
    return true;
  }

  // An operand's text; a lone constant in the canonical form of the type
  // of its partner in a comparison (its own type when the partner is none,
  // or a constant too).
  bool Render(const Operand& o, const Operand* partner, bool like_pattern, std::u16string& out) {
    if (!o.constant) {
      out = o.text;
      return true;
    }
    if (o.type == kTypeNull) {
      out = u"null";
      return true;
    }
    // A partner that is itself a constant gives no target type, so for "1 = '1'" each constant
    // keeps its own type.
    const int16_t target =
        partner == nullptr || partner->constant ? int16_t{kTypeUnknown} : partner->type;
    const int16_t type = target == kTypeUnknown ? o.type : target;
    // Enumeration names come only from the partner, because a constant has none of its own.
    const std::vector<std::u16string>* enums = partner != nullptr ? partner->enum_values : nullptr;
    out.clear();
    if (IsStringLike(type)) {
      // String-like targets take the raw value even when it was lexed as a number, so 5 compared
      // with a string column becomes "5".
      std::u16string value = o.value;
      if (like_pattern) {
        for (char16_t& c : value) {
          if (c == '%')
            c = '*';
          else if (c == '_')
            c = '?';
        }
      }
      AppendQuoted(out, value);
      return true;
    }
    // An empty constant against a non-string type, such as '' compared with a number column,
    // becomes null.
    if (o.value.empty()) {
      out = u"null";
      return true;
    }
    if (IsIntegerType(type)) {
      // A decimal fails here: '5.0' against an integer column is error 46, while '-5' gives -5.
      const std::optional<int64_t> v = ParseInteger(o.value);
      if (!v) return Fail(kErrNumber, o.value, o.position);
      out = Ascii(std::to_string(*v));
      return true;
    }
    switch (type) {
      case kTypeFloat: {
        // A number constant keeps its own form (dates and times read as
        // numbers to the lexer).
        if (o.type == kTypeFloat && target == kTypeUnknown) {
          out = o.value;
          return true;
        }
        const std::optional<double> v = ParseDecimal(o.value);
        if (!v) return Fail(kErrNumber, o.value, o.position);
        // A string compared with a float column is parsed and rewritten, so '1.50' becomes 1.5.
        out = DecimalText(*v);
        return true;
      }
      case kTypeBoolean: {
        const std::u16string upper = UpperText(o.value);
        // TRUE and JA give 1, FALSE and NEIN give 0 (in any case), any other number gives 1 unless
        // it is zero, and anything else is error 46.
        if (upper == u"TRUE" || upper == u"JA") {
          out = u"1";
        } else if (upper == u"FALSE" || upper == u"NEIN") {
          out = u"0";
        } else if (const std::optional<double> v = ParseDecimal(o.value)) {
          out = *v != 0 ? u"1" : u"0";
        } else {
          return Fail(kErrNumber, o.value, o.position);
        }
        return true;
      }
      case kTypeEnum: {
        // A plain integer is taken as the enumeration's number as written; otherwise a name is
        // looked up, without regard to case, and written as its 1-based position, so with values
        // Red and Green the constant 'green' becomes 2.
        if (const std::optional<int64_t> v = ParseInteger(o.value)) {
          out = Ascii(std::to_string(*v));
          return true;
        }
        if (enums != nullptr) {
          for (size_t k = 0; k < enums->size(); ++k) {
            if (SameText((*enums)[k], o.value)) {
              out = Ascii(std::to_string(k + 1));
              return true;
            }
          }
        }
        return Fail(kErrUnknownIdentifier, o.value, o.position);
      }
      case kTypeDate: {
        const std::optional<double> v = ParseDateTimeText(o.value);
        // Results below 1 are rejected as well as unreadable text, and a time part is dropped by
        // taking the floor before the day number is written.
        if (!v || *v < 1) return Fail(kErrDate, o.value, o.position);
        out = Ascii(DayNumberText(static_cast<int32_t>(std::floor(*v))));
        return true;
      }
      case kTypeTime: {
        const std::optional<double> v = ParseTimeMinutes(o.value);
        if (!v) return Fail(kErrTime, o.value, o.position);
        out = Ascii(MinutesText(*v));
        return true;
      }
      case kTypeDateTime: {
        const std::optional<double> v = ParseDateTimeText(o.value);
        if (!v || *v < 1) return Fail(kErrTimestamp, o.value, o.position);
        out = Ascii(TimestampText(*v));
        return true;
      }
      default:
        AppendQuoted(out, o.value);
        return true;
    }
  }

  // -------------------------------------------------------------------
  // Expressions
  // -------------------------------------------------------------------
  // An expression; `first`, when given, is its first factor, already read.
  bool Expression(Operand& out, const Operand* first = nullptr) {
    // Expression = ArithmeticTerm { ("+" | "-") ArithmeticTerm }, folded from the left.
    Depth d(depth_);
    if (TooDeep()) return false;
    if (!ArithmeticTerm(out, first)) return false;
    while (IsSymbol(u"+") || IsSymbol(u"-")) {
      const std::u16string op = Next().text;
      Operand right;
      if (!ArithmeticTerm(right, nullptr)) return false;
      Flatten(out, op, right);
    }
    return true;
  }

  bool ArithmeticTerm(Operand& out, const Operand* first) {
    if (first != nullptr) {
      // A group that BooleanFactor has already read stands in for the first factor, so "* 2" after
      // "(Prio + 1)" still binds within this term.
      out = *first;
    } else if (!Factor(out)) {
      return false;
    }
    while (IsSymbol(u"*") || IsSymbol(u"/")) {
      const std::u16string op = Next().text;
      Operand right;
      if (!Factor(right)) return false;
      Flatten(out, op, right);
    }
    return true;
  }

  // left op right: the text written out flat, the type of the first part.
  void Flatten(Operand& left, const std::u16string& op, const Operand& right) {
    std::u16string a, b;
    Render(left, nullptr, false, a);
    Render(right, nullptr, false, b);
    left.text = a + u" " + op + u" " + b;
    left.constant = false;
  }

  bool Factor(Operand& out) {
    Depth d(depth_);
    if (TooDeep()) return false;
    std::u16string sign;
    if (IsSymbol(u"-") || IsSymbol(u"+")) sign = Next().text;
    if (!Primary(out)) return false;
    if (!sign.empty()) {
      // A signed number stays a constant, so "-5" can still take its partner's form; a "+" sign is
      // simply dropped.
      if (out.constant && (out.type == kTypeFloat)) {
        if (sign == u"-") out.value = u"-" + out.value;
      } else {
        std::u16string inner;
        // Any other operand gets the sign put before its rendered text, so "-Prio" becomes
        // "-$Prio", which no longer counts as a constant.
        if (!Render(out, nullptr, false, inner)) return false;
        out.text = sign + inner;
        out.constant = false;
      }
    }
    return true;
  }

  bool Primary(Operand& out) {
    // Copied rather than held by reference, because Next moves past the token before its text is
    // used.
    const Token t = Peek();
    out = Operand{};
    out.position = t.start;
    switch (t.kind) {
      case Tok::kSymbol:
        if (t.text == u"(") {
          Next();
          Operand inner;
          if (!Expression(inner)) return false;
          if (!Expect(u")")) return false;
          std::u16string text;
          if (!Render(inner, nullptr, false, text)) return false;
          // A parenthesized expression keeps its type but stops being a constant, so "(5)" is
          // written as-is instead of in its partner's form.
          out.text = u"(" + text + u")";
          out.type = inner.type;
          return true;
        }
        return Expected(u"<identifier>");
      case Tok::kDollarName: {
        Next();
        return Column(t.text, t.start, out);
      }
      case Tok::kString:
        Next();
        out.constant = true;
        out.type = kTypeString;
        out.value = t.text;
        return true;
      case Tok::kNumber:
        Next();
        out.constant = true;
        out.type = kTypeFloat;
        out.value = t.text;
        return true;
      case Tok::kParam:
        // A filter has no parameter values.
        return Fail(kErrUnknownIdentifier, u":" + t.text, t.start);
      case Tok::kWord:
        if (t.text == u"NULL") {
          Next();
          out.constant = true;
          out.type = kTypeNull;
          return true;
        }
        if (t.text == u"TRUE" || t.text == u"FALSE") {
          Next();
          out.constant = true;
          out.type = kTypeBoolean;
          out.value = t.text;
          return true;
        }
        return Expected(u"<identifier>");
      case Tok::kName:
        return Name(out);
      case Tok::kEnd:
        return Expected(u"<identifier>");
    }
    return Expected(u"<identifier>");
  }

  // A name: a function when "(" follows, else a column ("Table.Column"
  // too), else a function without arguments.
  bool Name(Operand& out) {
    const Token t = Next();
    const std::u16string upper = UpperText(t.text);
    // A name followed by "(" is tried as a standard SQL function first; a false return with no
    // error recorded means it is not one, and it is then looked up as one of the language's own
    // functions.
    if (IsSymbol(u"(")) {
      if (StandardFunction(upper, t, out)) return true;
      if (error_.code != 0) return false;
      return NativeFunction(t, out);
    }
    std::u16string name = t.text;
    // "Table.Column", the table also written with its extension ("DAT" is
    // a reserved word).
    if (IsSymbol(u".") && IsWord(u"DAT", 1) && IsSymbol(u".", 2)) {
      Next();
      Next();
    }
    // A qualified name is looked up whole, as "Table.Column", in the column list.
    if (IsSymbol(u".") && (Peek(1).kind == Tok::kName || Peek(1).kind == Tok::kDollarName)) {
      Next();
      return Column(name + u"." + Next().text, t.start, out);
    }
    // A column name wins over a function of the same name; only a name that matches no column may
    // be a function without arguments.
    if (FindColumn(name) == nullptr) {
      if (const TVdbFunctionDesc* f = FunctionOf(t.text); f != nullptr && f->arg_count == 0) {
        out.text = FunctionName(*f);
        out.type = f->signature[0] == 'S' ? kTypeString : kTypeFloat;
        return true;
      }
    }
    return Column(name, t.start, out);
  }

  const TSqlFilterColumn* FindColumn(const std::u16string& name) const {
    // Matching ignores case, and when two columns match, the first in the list is taken.
    for (const TSqlFilterColumn& c : columns_) {
      if (SameText(c.name, name)) return &c;
    }
    return nullptr;
  }

  bool Column(const std::u16string& name, size_t at, Operand& out) {
    (void)at;
    const TSqlFilterColumn* c = FindColumn(name);
    // A known column is written with the column list's own spelling, and an unknown name as
    // written; the unknown name's type stays unknown, so its constants keep their own forms.
    const std::u16string& written = c != nullptr ? c->name : name;
    // Only a name that starts with a letter and continues with name characters or "." is written
    // bare; anything else is quoted, so "Unit price" becomes $"Unit price".
    bool plain = !written.empty() && IsLetter(written[0]);
    for (char16_t ch : written) plain = plain && (IsNameChar(ch) || ch == '.');
    out.text = u"$";
    if (plain) {
      out.text += written;
    } else {
      AppendQuoted(out.text, written);
    }
    out.type = c != nullptr ? c->type : kTypeUnknown;
    if (c != nullptr && c->type == kTypeEnum) out.enum_values = &c->enum_values;
    return true;
  }

  // -------------------------------------------------------------------
  // Functions
  // -------------------------------------------------------------------
  bool Arguments(std::vector<Operand>& args) {
    // An empty "()" gives no arguments.
    if (!Expect(u"(")) return false;
    if (IsSymbol(u")")) {
      Next();
      return true;
    }
    do {
      Operand a;
      if (!Expression(a)) return false;
      args.push_back(std::move(a));
    } while (IsSymbol(u",") && (Next(), true));
    return Expect(u")");
  }

  // Renders in the operand's own form, with no partner; the result of Render is not checked.
  std::u16string Text(const Operand& o) {
    std::u16string s;
    Render(o, nullptr, false, s);
    return s;
  }

  // Answers false without an error for a name that is no standard
  // function.
  bool StandardFunction(const std::u16string& upper, const Token& t, Operand& out) {
    struct Simple {
      const char16_t* sql;
      const char16_t* language;
      int16_t type;
    };
    static constexpr Simple kSimple[] = {
        {u"MAX", u"MAX", kTypeFloat},      {u"MIN", u"MIN", kTypeFloat},
        {u"AVG", u"AVG", kTypeFloat},      {u"SUM", u"SUM", kTypeFloat},
        {u"UPPER", u"UPPER", kTypeString}, {u"LOWER", u"LOWER", kTypeString},
        {u"LEN", u"Length", kTypeFloat},   {u"SIN", u"Sin", kTypeFloat},
        {u"COS", u"Cos", kTypeFloat},      {u"ATAN", u"ArcTan", kTypeFloat},
        {u"EXP", u"Exp", kTypeFloat},      {u"SQRT", u"Sqrt", kTypeFloat},
    };
    for (const Simple& f : kSimple) {
      if (upper != f.sql) continue;
      Next();  // "("
      Operand a;
      if (!Expression(a) || !Expect(u")")) return false;
      out.text = std::u16string(f.language) + u"(" + Text(a) + u")";
      // MAX and MIN take their argument's type, so MAX of a date column stays a date and constants
      // compared with it become dates.
      out.type = f.sql == std::u16string_view(u"MAX") || f.sql == std::u16string_view(u"MIN")
                     ? a.type
                     : f.type;
      return true;
    }
    if (upper == u"COUNT") {
      Next();
      if (IsSymbol(u"*")) {
        Next();
        if (!Expect(u")")) return false;
        // COUNT(*) is written as COUNT(0).
        out.text = u"COUNT(0)";
      } else {
        Operand a;
        if (!Expression(a) || !Expect(u")")) return false;
        out.text = u"COUNT(" + Text(a) + u")";
      }
      out.type = kTypeFloat;
      return true;
    }
    if (upper == u"CAST") return Fail(kErrUnknownIdentifier, t.text, t.start);
    if (upper == u"EXTRACT") {
      Next();
      // The field word is taken without checking what kind of token it is; its upper-cased text
      // picks the function, as in "EXTRACT(YEAR FROM d)".
      const Token field = Next();
      const std::u16string what = UpperText(field.text);
      if (!IsWord(u"FROM")) return Expected(u"FROM");
      Next();
      Operand a;
      if (!Expression(a) || !Expect(u")")) return false;
      const std::u16string x = Text(a);
      out.type = kTypeFloat;
      if (what == u"YEAR") {
        out.text = u"Year(" + x + u")";
      } else if (what == u"MONTH") {
        out.text = u"Month(" + x + u")";
      } else if (what == u"DAY") {
        out.text = u"DAY(" + x + u")";
      } else if (what == u"WEEK") {
        out.text = u"Week(" + x + u")";
      } else if (what == u"WEEKDAYNAME") {
        out.text = u"DayOfWeek(" + x + u")";
        out.type = kTypeString;
      } else if (what == u"HOUR" || what == u"MINUTE" || what == u"SECOND") {
        // A time-typed argument is wrapped as "(x)/1440" before HOUR, MINUTE or SECOND is applied,
        // while other types are passed straight in.
        out.text = a.type == kTypeTime ? what + u"((" + x + u")/1440)" : what + u"(" + x + u")";
      } else {
        return Fail(kErrUnknownIdentifier, field.text, field.start);
      }
      return true;
    }
    if (upper == u"SUBSTRING") {
      Next();
      Operand s;
      Operand from;
      if (!Expression(s)) return false;
      if (!IsWord(u"FROM")) return Expected(u"FROM");
      Next();
      if (!Expression(from)) return false;
      const std::u16string st = Text(s);
      // SUBSTRING(s FROM p) keeps everything from position p on: with p = 2 it gives RightStr(s,
      // Length(s) - 2 + 1), and FOR n then cuts that down with LeftStr to n characters.
      std::u16string text = u"RightStr(" + st + u", Length(" + st + u") - " + Text(from) + u" + 1)";
      if (IsWord(u"FOR")) {
        Next();
        Operand count;
        if (!Expression(count)) return false;
        text = u"LeftStr(" + text + u"," + Text(count) + u")";
      } else if (!IsSymbol(u")")) {
        return Expected(u"FROM");
      }
      if (!Expect(u")")) return false;
      out.text = text;
      out.type = kTypeString;
      return true;
    }
    if (upper == u"TRIM") {
      Next();
      std::u16string kind = u"BOTH";
      // LEADING, TRAILING and BOTH are no reserved words, so they arrive as plain names; any other
      // name is left in place to be read as the characters to trim.
      if (Peek().kind == Tok::kName) {
        const std::u16string k = UpperText(Peek().text);
        if (k == u"LEADING" || k == u"TRAILING" || k == u"BOTH") {
          kind = k;
          Next();
        }
      }
      // With no characters given, a quoted single space is trimmed.
      std::u16string chars = u"\" \"";
      if (!IsWord(u"FROM")) {
        Operand c;
        if (!Expression(c)) return false;
        chars = Text(c);
      }
      // FROM is required, so a TRIM with only one operand and no FROM fails here.
      if (!IsWord(u"FROM")) return Expected(u"FROM");
      Next();
      Operand s;
      if (!Expression(s) || !Expect(u")")) return false;
      const std::u16string st = Text(s);
      if (kind == u"LEADING") {
        out.text = u"LTrim(" + st + u", " + chars + u")";
      } else if (kind == u"TRAILING") {
        out.text = u"RTrim(" + st + u", " + chars + u")";
      } else {
        // BOTH is written as the right trim wrapped in the left trim, with the same characters for
        // both.
        out.text = u"LTrim(RTrim(" + st + u", " + chars + u"), " + chars + u")";
      }
      out.type = kTypeString;
      return true;
    }
    return false;
  }

  // A function of the language's keyword table that has a result.
  static const TVdbFunctionDesc* FunctionOf(const std::u16string& name) {
    const TVdbKeyword* kw = FindKeyword(name);
    // Only keywords in groups 200 to 209 can be functions here, and a descriptor's signature must
    // open with a result code other than 'X'.
    if (kw == nullptr || kw->group < 200 || kw->group > 209) return nullptr;
    const TVdbFunctionDesc* f = FindFunction(kw->group, kw->code);
    if (f == nullptr || f->kind != kKindFunction || f->signature == nullptr ||
        f->signature[0] == 'X' || f->signature[0] == 0) {
      return nullptr;
    }
    return f;
  }

  static std::u16string FunctionName(const TVdbFunctionDesc& f) {
    const char* name = KeywordName(f.group, f.code);
    return name != nullptr ? WidenAnsi(name) : std::u16string();
  }

  bool NativeFunction(const Token& t, Operand& out) {
    const TVdbFunctionDesc* f = FunctionOf(t.text);
    if (f == nullptr) return Fail(kErrUnknownIdentifier, t.text, t.start);
    std::vector<Operand> args;
    if (!Arguments(args)) return false;
    // The signature holds one code for the result and then one for each argument, so its length
    // minus one is the most arguments allowed, while arg_count is the fewest.
    const size_t most = std::char_traits<char>::length(f->signature) - 1;
    if (args.size() < f->arg_count || args.size() > most) {
      // Too few arguments report a missing ",", too many a missing ")", both at the function
      // name's position.
      return Expected(args.size() < f->arg_count ? u"," : u")", t.start);
    }
    out.text = FunctionName(*f);
    if (!args.empty()) {
      out.text += u"(";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.text += u", ";
        out.text += Text(args[i]);
      }
      out.text += u")";
    }
    // The signature's first code decides the result type: 'S' gives a string, and every other code
    // is treated as a number.
    out.type = f->signature[0] == 'S' ? kTypeString : kTypeFloat;
    return true;
  }

  const std::u16string& src_;
  const std::vector<TSqlFilterColumn>& columns_;
  TSqlFilterError& error_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

int16_t TranslateSqlCondition(const std::u16string& condition,
                              const std::vector<TSqlFilterColumn>& columns, std::u16string& out,
                              TSqlFilterError& error) {
  // The output is emptied and the error cleared first, so on failure the output stays empty and
  // the error record holds only this call's error.
  out.clear();
  error = TSqlFilterError{};
  Translator t(condition, columns, error);
  std::u16string text;
  if (!t.Run(text)) {
    // A failure that recorded no code is reported as error 56, so the return value is always
    // negative on failure.
    if (error.code == 0) error.code = kErrExpected;
    return static_cast<int16_t>(-error.code);
  }
  out = std::move(text);
  return 0;
}

}  // namespace vdb
