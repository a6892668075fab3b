/*
 * Turns the text of a constant into the literal the expression language is given for a column
 * type, and writes literals out. CanonicalLiteral picks a parser by type, so integers, decimals,
 * booleans, enumeration values, dates, times and timestamps each become one normal text, while
 * string-like types keep the text; it answers 0 or an error code. AppendLiteral then writes that
 * text unquoted for canonical types, quoted for the rest, or null. Date parsers try the ISO form
 * first, the regional form in locale mode, then the engine's general date text.
 */
#include "engine/sql/sql_literal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "engine/expr/date_text.h"
#include "engine/session/table_source.h"
#include "engine/session/text_compare.h"
#include "engine/sql/sql_error.h"
#include "engine/util/calendar.h"

namespace vdb {
namespace {

std::u16string Widen(std::string_view s) {
  return std::u16string(s.begin(), s.end());
}

// [+-] digits, nothing else; within 64 bits.
std::optional<int64_t> ParseInteger(std::u16string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(t[i] - '0');
    // The bound is 2^63, not INT64_MAX, so "-9223372036854775808" fits; the same digits without a
    // sign are refused below, and the negation is done unsigned.
    if (v > (uint64_t{1} << 63) / 10 || v * 10 > (uint64_t{1} << 63) - d) return std::nullopt;
    v = v * 10 + d;
  }
  if (!negative && v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// [+-] digits [sep digits] or [+-] sep digits; sep is "." or, in locale
// mode, the regional decimal separator. No exponent: the coder could not
// read one back.
std::optional<double> ParseDecimal(std::u16string_view t, const TSqlLiteralRules& rules) {
  std::string ascii;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ascii.push_back(static_cast<char>(t[i++]));
  size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c >= '0' && c <= '9') {
      ascii.push_back(static_cast<char>(c));
      ++digits;
    } else if (!point && (c == '.' || (rules.locale && c == rules.regional.decimal_separator))) {
      // Only one separator is taken and always written as ".", so with "," in locale mode "2,5"
      // reaches strtod as "2.5"; a second separator fails.
      ascii.push_back('.');
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A sign or separator alone, such as "-" or ".", has no digits and is refused, while ".5" and
  // "5." pass.
  if (digits == 0) return std::nullopt;
  const double v = std::strtod(ascii.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// "yyyy-mm-dd", optionally followed by " " or "T" and a time of day
// ("hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz"): the day number and the fraction
// of the day.
std::optional<double> ParseIsoDateTime(std::u16string_view t) {
  auto digits = [&](size_t at, size_t n, int32_t& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  // The text must begin with exactly "yyyy-mm-dd", a real calendar date with a year of at least 1,
  // before any time is looked at.
  if (t.size() < 10 || !digits(0, 4, year) || t[4] != '-' || !digits(5, 2, month) || t[7] != '-' ||
      !digits(8, 2, day) || !IsValidDate(year, month, day) || year < 1) {
    return std::nullopt;
  }
  const double date = DayNumberOfPacked(PackDate(year, month, day));
  if (t.size() == 10) return date;
  if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
  std::string time;
  for (char16_t c : t.substr(11)) {
    if (c > 0x7F) return std::nullopt;
    time.push_back(static_cast<char>(c));
  }
  // The time of day without AM/PM, its hours in two digits.
  if (time.size() < 5 || time[2] != ':' || time.find_first_of("AaPp ") != std::string::npos) {
    return std::nullopt;
  }
  const std::optional<int32_t> ms = ParseTime(time);
  if (!ms || *ms >= kMillisecondsPerDay) return std::nullopt;
  return DateTimeValue(static_cast<int32_t>(date), *ms);
}

std::optional<int32_t> ParseDate(std::u16string_view t, const TSqlLiteralRules& rules) {
  if (const std::optional<double> iso = ParseIsoDateTime(t)) {
    // An ISO text with a time other than midnight carries a day fraction and is no date, e.g.
    // "2006-12-24 12:00".
    if (*iso != std::floor(*iso)) return std::nullopt;
    return static_cast<int32_t>(*iso);
  }
  if (rules.locale) {
    if (auto d = ParseRegionalDate(rules.regional, t)) return d;
  }
  const std::optional<double> v = ParseDateTimeText(std::u16string(t));
  // A date with a time of day other than midnight is no date.
  if (!v || *v != std::floor(*v)) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<double> ParseTimestamp(std::u16string_view t, const TSqlLiteralRules& rules) {
  if (const std::optional<double> iso = ParseIsoDateTime(t)) return iso;
  if (rules.locale) {
    // The date part ends at the first space or "_", as in "24.12.2006_13:05"; trailing spaces
    // after the time are dropped, and a time read as 720 minutes adds 720 / 1440 = 0.5 day.
    size_t cut = t.find_first_of(u" _");
    if (auto d = ParseRegionalDate(rules.regional, t.substr(0, cut))) {
      if (cut == std::u16string_view::npos) return *d;
      std::u16string_view rest = t.substr(cut + 1);
      while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
      if (rest.empty()) return *d;
      if (auto m = ParseTimeMinutes(std::u16string(rest))) return *d + *m / 1440.0;
      return std::nullopt;
    }
  }
  return ParseDateTimeText(std::u16string(t));
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return CompareTextUtf16(a.data(), a.size(), b.data(), b.size(), 0) == 0;
}

}  // namespace

bool IsStringLikeType(int16_t type) {
  switch (type) {
    case ctChar:
    case ctString:
    case ctMemo:
    case ctBlob:
    case ctWideString:
    case ctWideMemo:
    case ctGuid:
      return true;
    default:
      return false;
  }
}

bool HasCanonicalForm(int16_t type) {
  switch (type) {
    case ctSmallInt:
    case ctFloat:
    case ctByte:
    case ctBoolean:
    case ctDate:
    case ctEnum:
    case ctAutoInc:
    case ctLink:
    case ctTime:
    case ctInteger:
    case ctDateTime:
    case ctLargeInt:
      return true;
    default:
      return IsStringLikeType(type);
  }
}

// Zero and non-finite values become "0"; others are written in fixed notation without exponent,
// e.g. 1e20 as "100000000000000000000".
std::u16string DecimalText(double value) {
  if (value == 0 || !std::isfinite(value)) return u"0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return u"0";
  return Widen(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

int16_t CanonicalLiteral(int16_t type, std::u16string_view text, const TSqlLiteralRules& rules,
                         const std::vector<std::u16string>* enum_values, std::u16string& out) {
  out.clear();
  // String-like types keep the text even when empty; for every other type an empty text gives an
  // empty literal, which AppendLiteral writes as null.
  if (IsStringLikeType(type)) {
    out.assign(text);
    return 0;
  }
  if (text.empty()) return 0;
  switch (type) {
    case ctSmallInt:
    case ctByte:
    case ctAutoInc:
    case ctLink:
    case ctInteger:
    case ctLargeInt: {
      // All integer-like types share one 64-bit parse whose output drops a "+" and leading zeros,
      // so "+007" becomes "7".
      std::optional<int64_t> v = ParseInteger(text);
      if (!v) return kSqlErrInvalidNumber;
      out = Widen(std::to_string(*v));
      return 0;
    }
    case ctFloat: {
      std::optional<double> v = ParseDecimal(text, rules);
      if (!v) return kSqlErrInvalidNumber;
      out = DecimalText(*v);
      return 0;
    }
    case ctBoolean: {
      // Besides the four words, any number is accepted: nonzero gives 1, so "0.0" gives "0" and
      // "2,5" in locale mode gives "1".
      const std::u16string upper = EngineUpper(std::u16string(text));
      if (upper == u"TRUE" || upper == u"JA") {
        out = u"1";
      } else if (upper == u"FALSE" || upper == u"NEIN") {
        out = u"0";
      } else if (std::optional<double> v = ParseDecimal(text, rules)) {
        out = *v != 0 ? u"1" : u"0";
      } else {
        return kSqlErrInvalidNumber;
      }
      return 0;
    }
    case ctEnum: {
      // A number is taken as the value itself; otherwise the text is looked up among the names and
      // gives its 1-based position, so with names {Red, Green} the text Green gives "2".
      if (std::optional<int64_t> v = ParseInteger(text)) {
        out = Widen(std::to_string(*v));
        return 0;
      }
      if (enum_values == nullptr) return kSqlErrInvalidNumber;
      for (size_t k = 0; k < enum_values->size(); ++k) {
        if (SameText((*enum_values)[k], text)) {
          out = Widen(std::to_string(k + 1));
          return 0;
        }
      }
      return kSqlErrUnknownIdentifier;
    }
    case ctDate: {
      std::optional<int32_t> d = ParseDate(text, rules);
      if (!d || *d <= 0) return kSqlErrInvalidDate;
      out = Widen(DayNumberText(*d));
      return 0;
    }
    case ctTime: {
      std::optional<double> m = ParseTimeMinutes(std::u16string(text));
      if (!m) return kSqlErrInvalidTime;
      out = Widen(MinutesText(*m));
      return 0;
    }
    case ctDateTime: {
      std::optional<double> v = ParseTimestamp(text, rules);
      if (!v || *v < 1) return kSqlErrInvalidTimestamp;
      out = Widen(TimestampText(*v));
      return 0;
    }
    default:
      out.assign(text);
      return 0;
  }
}

void AppendQuoted(std::u16string& out, std::u16string_view value) {
  const bool dq = value.find(u'"') != std::u16string_view::npos;
  const bool sq = value.find(u'\'') != std::u16string_view::npos;
  // With at most one kind of quote inside, one pair of the other kind suffices: a"b is written as
  // 'a"b', and text without quotes uses double quotes.
  if (!dq || !sq) {
    const char16_t q = dq ? u'\'' : u'"';
    out += q;
    out += value;
    out += q;
    return;
  }
  // Pieces that each hold at most one kind of quote, joined by "+".
  out += u'(';
  size_t start = 0;
  bool piece_dq = false;
  bool piece_sq = false;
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
    // A piece is closed just before a quote that its own delimiter would clash with: a"b'c becomes
    // ('a"b' + "'c").
    if ((c == '"' && piece_sq) || (c == '\'' && piece_dq)) flush(i);
    piece_dq |= c == '"';
    piece_sq |= c == '\'';
  }
  flush(value.size());
  out += u')';
}

void AppendLiteral(std::u16string& out, int16_t type, std::u16string_view text, bool like_pattern) {
  if (type == kSqlTypeNull) {
    out += u"null";
    return;
  }
  // Texts and types without a canonical form are quoted; for a LIKE pattern "%" becomes "*" and
  // "_" becomes "?" first, so "%ab_" is written as "*ab?" in quotes.
  if (IsStringLikeType(type) || !HasCanonicalForm(type)) {
    if (!like_pattern) {
      AppendQuoted(out, text);
      return;
    }
    std::u16string pattern(text);
    for (char16_t& c : pattern) {
      if (c == '%')
        c = '*';
      else if (c == '_')
        c = '?';
    }
    AppendQuoted(out, pattern);
    return;
  }
  // An empty canonical literal, from an empty constant, is written as null; otherwise the
  // canonical text goes out unquoted.
  if (text.empty()) {
    out += u"null";
    return;
  }
  out += text;
}

}  // namespace vdb
