/*
 * Reads the user's regional number and date formats from the process locale and parses short dates
 * written in that form. UserRegionalFormats asks the environment's locale for its radix character
 * and its D_FMT pattern. ReadDatePattern turns that pattern into a day/month/year order and one
 * separator. ParseRegionalDate then splits a text at that separator and assigns its three numbers
 * by that order.
 */
#include "engine/sql/sql_regional.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "engine/expr/date_text.h"
#include "engine/util/calendar.h"

namespace vdb {

bool ReadDatePattern(std::string_view pattern, TVdbSqlRegional& regional) {
  std::string order;
  char separator = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      // The separator is the first character after the first field that is neither a field nor a
      // space; in "%d.%m.%Y" it is '.'.
      if (separator == 0 && !order.empty() && c != ' ') separator = c;
      continue;
    }
    if (++i >= pattern.size()) break;
    char f = pattern[i];
    // Flags and the E/O modifiers sit between '%' and the field letter, so "%-d" reads as 'd' and
    // "%Ey" as 'y'.
    if (f == 'E' || f == 'O' || f == '-' || f == '_' || f == '0') {
      if (++i >= pattern.size()) break;
      f = pattern[i];
    }
    switch (f) {
      case 'd':
      case 'e':
        order += 'd';
        break;
      case 'm':
        order += 'm';
        break;
      case 'y':
      case 'Y':
        order += 'y';
        break;
      // %D and %F are whole dates; a separator seen before them is kept, otherwise the form's own
      // is used.
      case 'D':
        order += "mdy";
        separator = separator ? separator : '/';
        break;
      case 'F':
        order += "ymd";
        separator = separator ? separator : '-';
        break;
      default:
        break;
    }
  }
  // A repeated field, as in "%d%d%m", still gives three letters, but it fails below because it is
  // no known order.
  if (order.size() != 3 || separator == 0 || static_cast<unsigned char>(separator) >= 128)
    return false;
  if (order == "dmy")
    regional.date_order = TSqlDateOrder::kDayMonthYear;
  else if (order == "mdy")
    regional.date_order = TSqlDateOrder::kMonthDayYear;
  else if (order == "ymd")
    regional.date_order = TSqlDateOrder::kYearMonthDay;
  else
    return false;
  regional.date_separator = static_cast<char16_t>(separator);
  return true;
}

TVdbSqlRegional UserRegionalFormats() {
  TVdbSqlRegional regional;
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return regional;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // A separator outside ASCII (or of several bytes) cannot appear in the
  // numbers the lexer reads; the engine's "." stays.
  if (radix != nullptr && radix[0] != 0 && radix[1] == 0 &&
      static_cast<unsigned char>(radix[0]) < 128 && radix[0] != ' ')
    regional.decimal_separator = static_cast<char16_t>(radix[0]);
  const char* date = nl_langinfo_l(D_FMT, loc);
  if (date != nullptr) {
    // The pattern is read into a copy, so regional changes only when the whole pattern is
    // accepted.
    TVdbSqlRegional read = regional;
    if (ReadDatePattern(date, read)) regional = read;
  }
  // The strings from nl_langinfo_l belong to loc, so both are consumed before it is freed.
  freelocale(loc);
  return regional;
}

std::optional<int32_t> ParseRegionalDate(const TVdbSqlRegional& regional,
                                         std::u16string_view text) {
  int32_t parts[3] = {};
  size_t digits[3] = {};
  size_t part = 0;
  for (char16_t c : text) {
    if (c >= '0' && c <= '9') {
      // More than four digits in any part is refused, which also keeps each part far from int32_t
      // overflow.
      if (++digits[part] > 4) return std::nullopt;
      parts[part] = parts[part] * 10 + (c - '0');
    } else if (c == regional.date_separator && part < 2 && digits[part] > 0) {
      ++part;
    } else {
      return std::nullopt;
    }
  }
  // There must be exactly three non-empty parts; a trailing separator leaves the third empty.
  if (part != 2 || digits[2] == 0) return std::nullopt;
  int32_t day = 0, month = 0, year = 0;
  size_t year_digits = 0;
  switch (regional.date_order) {
    case TSqlDateOrder::kDayMonthYear:
      day = parts[0], month = parts[1], year = parts[2], year_digits = digits[2];
      break;
    case TSqlDateOrder::kMonthDayYear:
      month = parts[0], day = parts[1], year = parts[2], year_digits = digits[2];
      break;
    case TSqlDateOrder::kYearMonthDay:
      year = parts[0], month = parts[1], day = parts[2], year_digits = digits[0];
      break;
  }
  // Years of one or two digits land in 1950..2049: "1.1.07" gives 2007 and "1.1.99" gives 1999,
  // while "0007" keeps year 7.
  if (year_digits <= 2) year += year < 50 ? 2000 : 1900;
  if (!IsValidDate(year, month, day)) return std::nullopt;
  return DayNumberOf(year, month, day);
}

}  // namespace vdb
