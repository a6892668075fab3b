/*
 * Translates parsed SQL expressions into the expression language and resolves their types. An
 * expression is a list of terms joined by stored operators, and each term is a list of factors:
 * columns, constants, parameters, nested expressions or function calls. Standard SQL functions are
 * rewritten into the language's calls; the language's own keyword functions are written by name.
 * ResolveTypes types factors and Coerce lets a lone value take a target type. MakeLiteral then
 * turns constants and parameters into canonical literal text, which Translate writes out.
 */
#include "engine/sql/sql_expression.h"

#include <utility>

#include "engine/expr/keywords.h"
#include "engine/session/table_source.h"
#include "engine/session/variant.h"
#include "engine/sql/sql_error.h"

namespace vdb {
namespace {

struct Word {
  const char16_t* text;
  uint8_t code;
};

constexpr Word kStandardFunctions[] = {
    {u"MAX", kSqlFnMax},     {u"MIN", kSqlFnMin},         {u"AVG", kSqlFnAvg},
    {u"SUM", kSqlFnSum},     {u"COUNT", kSqlFnCount},     {u"UPPER", kSqlFnUpper},
    {u"LOWER", kSqlFnLower}, {u"EXTRACT", kSqlFnExtract}, {u"SUBSTRING", kSqlFnSubstring},
    {u"TRIM", kSqlFnTrim},   {u"CAST", kSqlFnCast},       {u"LEN", kSqlFnLen},
    {u"SIN", kSqlFnSin},     {u"COS", kSqlFnCos},         {u"ATAN", kSqlFnAtan},
    {u"EXP", kSqlFnExp},     {u"SQRT", kSqlFnSqrt},
};

constexpr Word kExtractFields[] = {
    {u"YEAR", kSqlFieldYear},     {u"MONTH", kSqlFieldMonth},
    {u"DAY", kSqlFieldDay},       {u"WEEKDAYNAME", kSqlFieldWeekdayName},
    {u"HOUR", kSqlFieldHour},     {u"MINUTE", kSqlFieldMinute},
    {u"SECOND", kSqlFieldSecond}, {u"WEEK", kSqlFieldWeek},
};

constexpr Word kTrimKinds[] = {
    {u"BOTH", kSqlTrimBoth},
    {u"LEADING", kSqlTrimLeading},
    {u"TRAILING", kSqlTrimTrailing},
};

// ASCII letters compared without case.
bool SameWord(std::u16string_view a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    char16_t c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
    if (c != b[i]) return false;
  }
  // A match needs both to end together, so "MA" does not find "MAX".
  return i == a.size() && b[i] == 0;
}

template <size_t N>
uint8_t Lookup(const Word (&words)[N], std::u16string_view word) {
  for (const Word& w : words)
    if (SameWord(word, w.text)) return w.code;
  return 0;
}

// Start and inner characters of a name the coder reads after "$".
bool CoderLetterStart(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 196 || c == 214 || c == 220 ||
         c == 228 || c == 246 || c == 252;
}
bool CoderNameChar(char16_t c) {
  return CoderLetterStart(c) || c == 223 || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '@';
}

// More than one term or factor makes an expression compound, and so does an empty list of terms or
// factors. Callers may therefore index terms[0].factors[0] only when this returns false.
bool IsCompound(const TVdbSqlExpression& e) {
  return e.terms.size() != 1 || e.terms[0].factors.size() != 1;
}

// An operand inside a longer expression of the translation: in parentheses
// when it is more than one factor, so that it keeps its meaning there.
void AppendOperand(std::u16string& out, const TVdbSqlExpression& e, bool like_pattern) {
  if (!IsCompound(e)) {
    e.Translate(out, like_pattern);
    return;
  }
  out += u'(';
  e.Translate(out, like_pattern);
  out += u')';
}

void AppendCall(std::u16string& out, const char16_t* name, const TVdbSqlExpression& arg,
                bool like_pattern) {
  out += name;
  out += u'(';
  arg.Translate(out, like_pattern);
  out += u')';
}

}  // namespace

uint8_t StandardFunctionCode(std::u16string_view word) {
  return Lookup(kStandardFunctions, word);
}
uint8_t ExtractFieldCode(std::u16string_view word) {
  return Lookup(kExtractFields, word);
}
uint8_t TrimKindCode(std::u16string_view word) {
  return Lookup(kTrimKinds, word);
}

bool IsReferenceableName(std::u16string_view name) {
  // A name is referenceable when at least one quote character is absent from it, since
  // AppendColumnReference needs one to wrap the name in; ResolveTypes reports a name holding both.
  return name.find(u'"') == std::u16string_view::npos ||
         name.find(u'\'') == std::u16string_view::npos;
}

void AppendColumnReference(std::u16string& out, std::u16string_view name) {
  // A name is written bare after "$" only when it starts with a coder letter, holds only coder
  // name characters, has no ".." and does not end in "-", "." or "@". Otherwise it is quoted.
  // Example: "Order.Total" gives $Order.Total, "2nd" gives $"2nd".
  bool plain = !name.empty() && CoderLetterStart(name[0]) && name.back() != '-' &&
               name.back() != '.' && name.back() != '@' &&
               name.find(u"..") == std::u16string_view::npos;
  for (size_t i = 1; plain && i < name.size(); ++i) plain = CoderNameChar(name[i]);
  out += u'$';
  if (plain) {
    out += name;
    return;
  }
  // Double quotes are used unless the name contains one; then single quotes are used.
  const char16_t q = name.find(u'"') == std::u16string_view::npos ? u'"' : u'\'';
  out += q;
  out += name;
  out += q;
}

// --- Standard functions -----------------------------------------------------

void TSqlStdFunction::Translate(std::u16string& out, bool like_pattern) const {
  // Only COUNT copes with a missing argument; every other case dereferences x or args, so it needs
  // its arguments present.
  const TVdbSqlExpression* x = args.empty() ? nullptr : args[0].get();
  switch (code) {
    case kSqlFnMax:
      AppendCall(out, u"MAX", *x, like_pattern);
      return;
    case kSqlFnMin:
      AppendCall(out, u"MIN", *x, like_pattern);
      return;
    case kSqlFnAvg:
      AppendCall(out, u"AVG", *x, like_pattern);
      return;
    case kSqlFnSum:
      AppendCall(out, u"SUM", *x, like_pattern);
      return;
    case kSqlFnCount:
      if (star || x == nullptr)
        out += u"COUNT(0)";
      else
        AppendCall(out, u"COUNT", *x, like_pattern);
      return;
    case kSqlFnUpper:
      AppendCall(out, u"UPPER", *x, like_pattern);
      return;
    case kSqlFnLower:
      AppendCall(out, u"LOWER", *x, like_pattern);
      return;
    case kSqlFnLen:
      AppendCall(out, u"Length", *x, like_pattern);
      return;
    case kSqlFnSin:
      AppendCall(out, u"Sin", *x, like_pattern);
      return;
    case kSqlFnCos:
      AppendCall(out, u"Cos", *x, like_pattern);
      return;
    case kSqlFnAtan:
      AppendCall(out, u"ArcTan", *x, like_pattern);
      return;
    case kSqlFnExp:
      AppendCall(out, u"Exp", *x, like_pattern);
      return;
    case kSqlFnSqrt:
      AppendCall(out, u"Sqrt", *x, like_pattern);
      return;
    case kSqlFnExtract: {
      const char16_t* name = u"";
      bool time_of_day = false;
      switch (subcode) {
        case kSqlFieldYear:
          name = u"Year";
          break;
        case kSqlFieldMonth:
          name = u"Month";
          break;
        case kSqlFieldDay:
          name = u"DAY";
          break;
        case kSqlFieldWeek:
          name = u"Week";
          break;
        case kSqlFieldWeekdayName:
          name = u"DayOfWeek";
          break;
        case kSqlFieldHour:
          name = u"HOUR", time_of_day = true;
          break;
        case kSqlFieldMinute:
          name = u"MINUTE", time_of_day = true;
          break;
        case kSqlFieldSecond:
          name = u"SECOND", time_of_day = true;
          break;
      }
      // A time column holds minutes; the functions take a fraction of a day.
      if (time_of_day && x->type == ctTime) {
        out += name;
        out += u"((";
        x->Translate(out, like_pattern);
        out += u")/1440)";
        return;
      }
      AppendCall(out, name, *x, like_pattern);
      return;
    }
    case kSqlFnSubstring: {
      const TVdbSqlExpression& s = *args[0];
      const TVdbSqlExpression& i = *args[1];
      const bool length = args.size() > 2;
      // The start is turned into a count from the right, RightStr(s, Length(s) - i + 1), and
      // LeftStr then cuts that to the length when one is given. Example: "abcdef" from 2 for 3
      // gives RightStr(s, 6 - 2 + 1) = "bcdef", then "bcd". The start is wrapped by AppendOperand
      // so that "a - b" keeps its sign after the minus.
      if (length) out += u"LeftStr(";
      out += u"RightStr(";
      s.Translate(out, like_pattern);
      out += u", Length(";
      s.Translate(out, like_pattern);
      out += u") - ";
      AppendOperand(out, i, like_pattern);
      out += u" + 1)";
      if (length) {
        out += u',';
        args[2]->Translate(out, like_pattern);
        out += u')';
      }
      return;
    }
    case kSqlFnTrim: {
      const TVdbSqlExpression& s = *args[0];
      std::u16string c;
      AppendQuoted(c, trim_chars);
      if (subcode == kSqlTrimLeading || subcode == kSqlTrimTrailing) {
        out += subcode == kSqlTrimLeading ? u"LTrim(" : u"RTrim(";
        s.Translate(out, like_pattern);
        out += u", ";
        out += c;
        out += u')';
        return;
      }
      // BOTH, and any other subcode, trims both ends as LTrim(RTrim(s, c), c).
      out += u"LTrim(RTrim(";
      s.Translate(out, like_pattern);
      out += u", ";
      out += c;
      out += u"), ";
      out += c;
      out += u')';
      return;
    }
    default:
      return;
  }
}

void TSqlStdFunction::ResolveTypes(TSqlPrepareContext& ctx) {
  // Every argument is resolved, so the columns inside it are typed and checked, but only the first
  // argument's type is kept.
  int16_t first = kSqlTypeUnknown;
  for (size_t k = 0; k < args.size(); ++k) {
    const int16_t t = vdb::ResolveTypes(*args[k], ctx).type;
    if (k == 0) first = t;
  }
  switch (code) {
    case kSqlFnMax:
    case kSqlFnMin:
      // The greatest date is a date: a constant compared with it stays one.
      result_type = first == kSqlTypeUnknown || first == kSqlTypeNull ? ctFloat : first;
      break;
    case kSqlFnUpper:
    case kSqlFnLower:
    case kSqlFnSubstring:
    case kSqlFnTrim:
      result_type = ctString;
      break;
    case kSqlFnExtract:
      // The weekday's name is text.
      result_type = subcode == kSqlFieldWeekdayName ? ctString : ctFloat;
      break;
    default:
      result_type = ctFloat;
      break;
  }
}

// --- Functions of the language ----------------------------------------------

void TSqlEasyFunction::Translate(std::u16string& out, bool like_pattern) const {
  // A missing keyword name writes nothing for the name, and a call without arguments gets no
  // parentheses.
  const char* name = KeywordName(group, code);
  out += WidenAnsi(name != nullptr ? name : "");
  if (args.empty()) return;
  out += u'(';
  for (size_t k = 0; k < args.size(); ++k) {
    if (k > 0) out += u", ";
    args[k]->Translate(out, like_pattern);
  }
  out += u')';
}

void TSqlEasyFunction::ResolveTypes(TSqlPrepareContext& ctx) {
  for (auto& a : args) vdb::ResolveTypes(*a, ctx);
  char result = 0;
  // The first letter of each form's signature gives its result: "R" maps to ctFloat and "S" to
  // ctString. Example: two forms starting "R" give ctFloat, while one "R" and one "S" give '?' and
  // leave the type unknown. With no forms the type is also unknown.
  for (const TVdbFunctionDesc& d : FindFunctions(group, code)) {
    const char r = d.signature != nullptr ? d.signature[0] : 0;
    if (result == 0) {
      result = r;
    } else if (result != r) {
      result = '?';  // forms that differ in their result: left open
    }
  }
  result_type = result == 'R' ? ctFloat : (result == 'S' ? ctString : kSqlTypeUnknown);
}

// --- Factors, terms, expressions --------------------------------------------

std::u16string TSqlFactor::ColumnName() const {
  if (table.empty()) return name;
  std::u16string s = table;
  s += u'.';
  s += name;
  return s;
}

// Resets literal and literal_type first, so a failure or an unassigned parameter leaves an empty
// literal of null type. Returns 0 or CanonicalLiteral's nonzero code; literal_type and type take
// the target only on success.
int16_t TSqlFactor::MakeLiteral(const TSqlLiteralRules& rules) {
  literal.clear();
  literal_type = kSqlTypeNull;
  std::u16string_view source;
  int16_t own;
  if (kind == Kind::kConstant) {
    source = text;
    own = own_type;
  } else if (kind == Kind::kParameter) {
    if (!assigned) return 0;
    source = value;
    own = value_type;
    // A value of a type without a canonical form goes in as text.
    if (own != kSqlTypeNull && !HasCanonicalForm(own)) own = ctString;
  } else {
    return 0;
  }
  if (own == kSqlTypeNull) {
    type = kSqlTypeNull;
    return 0;
  }
  // A type set by Coerce wins over the value's own type, and enum names are passed only when
  // Coerce stored some.
  const int16_t target = coerce != kSqlTypeUnknown ? coerce : own;
  const int16_t r = CanonicalLiteral(target, source, rules,
                                     enum_values.empty() ? nullptr : &enum_values, literal);
  if (r != 0) {
    literal.clear();
    return r;
  }
  literal_type = target;
  type = target;
  return 0;
}

void TSqlFactor::Translate(std::u16string& out, bool like_pattern) const {
  if (sign != 0) out += sign;
  switch (kind) {
    case Kind::kExpression:
      out += u'(';
      expression->Translate(out, like_pattern);
      out += u')';
      return;
    case Kind::kFunction:
      function->Translate(out, like_pattern);
      return;
    case Kind::kColumn:
      AppendColumnReference(out, ColumnName());
      return;
    case Kind::kConstant:
    case Kind::kParameter:
      // Literals come only from MakeLiteral's output, so it must run after typing and before this;
      // until then the literal is empty and of null type.
      AppendLiteral(out, literal_type, literal, like_pattern);
      return;
  }
}

TSqlFactor* TVdbSqlExpression::LoneValue() {
  if (IsCompound(*this)) return nullptr;
  TSqlFactor* f = terms[0].factors[0].get();
  // A signed constant still counts as a lone value, while LoneColumn below rejects a signed
  // column.
  return f->kind == TSqlFactor::Kind::kConstant || f->kind == TSqlFactor::Kind::kParameter
             ? f
             : nullptr;
}

const TSqlFactor* TVdbSqlExpression::LoneColumn() const {
  if (IsCompound(*this)) return nullptr;
  const TSqlFactor* f = terms[0].factors[0].get();
  return f->kind == TSqlFactor::Kind::kColumn && f->sign == 0 ? f : nullptr;
}

void TVdbSqlExpression::Translate(std::u16string& out, bool like_pattern) const {
  for (size_t t = 0; t < terms.size(); ++t) {
    if (t > 0) {
      out += u' ';
      // Each operator gets one space on either side. Example: terms "a * b" and "c" joined by "+"
      // give "$a * $b + $c".
      out += operators[t - 1];
      out += u' ';
    }
    const TSqlTerm& term = terms[t];
    for (size_t f = 0; f < term.factors.size(); ++f) {
      if (f > 0) {
        out += u' ';
        out += term.operators[f - 1];
        out += u' ';
      }
      term.factors[f]->Translate(out, like_pattern);
    }
  }
}

TSqlColumnType ResolveTypes(TVdbSqlExpression& e, TSqlPrepareContext& ctx) {
  // The expression's type is that of the first factor of its first term. Each term's type is
  // likewise its first factor's, and every factor records its own.
  TSqlColumnType first;
  for (size_t t = 0; t < e.terms.size(); ++t) {
    TSqlTerm& term = e.terms[t];
    for (size_t k = 0; k < term.factors.size(); ++k) {
      TSqlFactor& f = *term.factors[k];
      TSqlColumnType ft;
      switch (f.kind) {
        case TSqlFactor::Kind::kExpression:
          ft = ResolveTypes(*f.expression, ctx);
          break;
        case TSqlFactor::Kind::kFunction:
          f.function->ResolveTypes(ctx);
          ft.type = f.function->result_type;
          break;
        case TSqlFactor::Kind::kColumn:
          // A name holding both quote characters cannot be written as a reference and is reported
          // as unknown. Without a column source, the column keeps the default type.
          if (!IsReferenceableName(f.ColumnName()))
            ctx.Fail(kSqlErrUnknownIdentifier, f.ColumnName());
          else if (ctx.columns != nullptr)
            ft = ctx.columns->LookupColumn(f.table, f.name);
          break;
        case TSqlFactor::Kind::kConstant:
          ft.type = f.own_type;
          break;
        // A parameter keeps the default type here; Coerce or MakeLiteral sets it later.
        case TSqlFactor::Kind::kParameter:
          break;
      }
      f.type = ft.type;
      if (k == 0) term.type = ft.type;
      if (t == 0 && k == 0) first = ft;
    }
  }
  e.type = first.type;
  return first;
}

bool Coerce(TVdbSqlExpression& e, const TSqlColumnType& to) {
  TSqlFactor* f = e.LoneValue();
  // Only a lone constant or parameter is coerced, and only to a type that has a canonical form. A
  // false result lets the caller try the other side instead.
  if (f == nullptr || to.type == kSqlTypeUnknown || to.type == kSqlTypeNull ||
      !HasCanonicalForm(to.type))
    return false;
  f->coerce = to.type;
  f->enum_values.clear();
  // Enum names are copied only for an enum target. For any other target they are cleared, so an
  // earlier enum coercion leaves none behind.
  if (to.type == ctEnum && to.enum_values != nullptr) f->enum_values = *to.enum_values;
  f->type = to.type;
  e.terms[0].type = to.type;
  e.type = to.type;
  return true;
}

// fn sees each factor before the factors of its nested expression or of its function's arguments.
void ForEachFactor(TVdbSqlExpression& e, const std::function<void(TSqlFactor&)>& fn) {
  for (TSqlTerm& term : e.terms) {
    for (auto& f : term.factors) {
      fn(*f);
      if (f->expression) ForEachFactor(*f->expression, fn);
      if (f->function) {
        for (auto& a : f->function->args) ForEachFactor(*a, fn);
      }
    }
  }
}

void ForEachFactor(const TVdbSqlExpression& e, const std::function<void(const TSqlFactor&)>& fn) {
  for (const TSqlTerm& term : e.terms) {
    for (const auto& f : term.factors) {
      fn(*f);
      if (f->expression) ForEachFactor(std::as_const(*f->expression), fn);
      if (f->function) {
        for (const auto& a : f->function->args) ForEachFactor(std::as_const(*a), fn);
      }
    }
  }
}

}  // namespace vdb
