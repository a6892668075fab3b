// Constants of VellixSQL and how they reach the expression language.
//
// Every constant and every parameter value ends up as text the coder reads
// back as exactly one constant: a value of a type with a canonical form is
// checked and rewritten to that form (an integer, a decimal number with ".",
// "dd.mm.yyyy", "hh:nn", "dd.mm.yyyy_hh:nn:ss.zzz"), anything else is
// quoted. That is what keeps a parameter value from changing the structure
// of the condition it lands in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_regional.h"

namespace vdb {

// Type codes of SQL values are the engine's column type codes, and:
inline constexpr int16_t kSqlTypeNull = -1;
inline constexpr int16_t kSqlTypeUnknown = -2;

// The types written as quoted strings: Char, String, Memo, Blob,
// WideString, WideMemo and Guid.
bool IsStringLikeType(int16_t type);
// The types whose values are checked and rewritten to a canonical form: the
// string-like types (kept as they are), the integer types, Float, Boolean,
// Enum, Date, Time and DateTime.
bool HasCanonicalForm(int16_t type);

struct TSqlLiteralRules {
  bool locale = false;  // the regional forms are accepted too
  TVdbSqlRegional regional;
};

// The canonical literal of text as a value of type (which must have a
// canonical form); empty text of a non-string type stays empty (it stands for
// null). 0, or the engine error: 46 for a number, Boolean or Enum value
// that is not one, 50 for a name that is not a value of the enumeration,
// 137 for a date, 140 for a time, 158 for a timestamp.
int16_t CanonicalLiteral(int16_t type, std::u16string_view text, const TSqlLiteralRules& rules,
                         const std::vector<std::u16string>* enum_values, std::u16string& out);

// Appends a literal as expression text: "null" for NULL and for an empty
// value of a non-string type; a string-like value (or one of a type without
// canonical form) quoted; any other value as its canonical text. In a LIKE
// pattern every "%" of a string becomes "*" and every "_" a "?" first.
void AppendLiteral(std::u16string& out, int16_t type, std::u16string_view text,
                   bool like_pattern = false);

// Appends a string constant: in double quotes, or in apostrophes when the
// value holds a double quote, or, holding both, as a parenthesized
// concatenation of pieces that each avoid one of them (the language has no
// escape inside a string).
void AppendQuoted(std::u16string& out, std::u16string_view value);

// The canonical decimal text of a number: plain notation, "." before the
// fraction, as few digits as give the value back.
std::u16string DecimalText(double value);

}  // namespace vdb
