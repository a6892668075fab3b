// The user's regional formats, for statements parsed in locale mode.
//
// In locale mode numbers may use the region's decimal separator and dates
// its short date form; the engine's own forms stay accepted beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vdb {

enum class TSqlDateOrder : uint8_t { kDayMonthYear, kMonthDayYear, kYearMonthDay };

struct TVdbSqlRegional {
  char16_t decimal_separator = '.';
  TSqlDateOrder date_order = TSqlDateOrder::kDayMonthYear;
  char16_t date_separator = '.';
};

// The formats of the process environment's locale (LC_NUMERIC, LC_TIME);
// the engine's own forms when the environment names none or an unknown one.
TVdbSqlRegional UserRegionalFormats();

// The formats a strftime-style short date pattern ("%d.%m.%Y", "%m/%d/%y",
// "%F", ...) describes, kept in *regional; false when the pattern has no
// day, month and year.
bool ReadDatePattern(std::string_view pattern, TVdbSqlRegional& regional);

// A short date in the regional form (two-digit years fall into 1950..2049)
// as a day number.
std::optional<int32_t> ParseRegionalDate(const TVdbSqlRegional& regional, std::u16string_view text);

}  // namespace vdb
