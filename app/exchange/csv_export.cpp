/*
 * Renders tasks as CSV text. TasksToCsv writes the header from kTaskFields' names, then walks each
 * task's members through ForEachTaskField, using a running column count to find the matching
 * kTaskFields entry. Text goes through CsvField for quoting, and day values go through IsoDate or
 * IsoDateTime, as the column's type asks.
 */
#include "app/exchange/csv_export.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "app/store/schema.h"

namespace plenara {

namespace {

std::string IsoDate(TDateTime value) {
  const YearMonthDay d = DecodeDate(value);
  char buf[96];
  // Only the day part is written: 2004-05-10 stays 2004-05-10, whatever the time.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string IsoDateTime(TDateTime value) {
  // A time rounded up to the next midnight still belongs to its own day.
  const int seconds = std::min(MillisecondOfDay(value) / 1000, 86399);
  char buf[96];
  // The clamped second count splits into hours, minutes and seconds. For example, 30600 gives
  // 08:30:00, led by a blank that separates it from the date.
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return IsoDate(value) + buf;
}

}  // namespace

std::string CsvField(std::string_view value) {
  // A field needs quotes for a comma, a quote, a CR or an LF anywhere in it, or for a blank or tab
  // at either end. So "in side" stays bare, while " padded" is quoted.
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                         value.front() == '\t' || value.back() == '\t'));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    // Each quote is written twice inside the quotes, so say "hi" becomes "say ""hi""" in its outer
    // quotes.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string TasksToCsv(const std::vector<TaskRecord>& tasks) {
  std::string out;
  for (size_t i = 0; i < kTaskFields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(kTaskFields[i].name);
  }
  out += "\r\n";
  for (const TaskRecord& task : tasks) {
    size_t column = 0;
    // column indexes kTaskFields, so this relies on the members being visited in the table's
    // order.
    ForEachTaskField(task, [&](std::string_view, const auto& member) {
      const FieldDef& def = kTaskFields[column];
      // The separator comes before the null check, so a null member still takes its column as an
      // empty field.
      if (column++ > 0) out += ',';
      if (!member) return;
      using T = typename std::remove_cvref_t<decltype(member)>::value_type;
      if constexpr (std::is_same_v<T, std::string>) {
        out += CsvField(*member);
      } else if constexpr (std::is_same_v<T, bool>) {
        out += *member ? "True" : "False";
      } else if constexpr (std::is_same_v<T, int32_t>) {
        out += std::to_string(*member);
      } else {
        out += def.type == dtDateTime ? IsoDateTime(*member) : IsoDate(*member);
      }
    });
    out += "\r\n";
  }
  return out;
}

}  // namespace plenara
