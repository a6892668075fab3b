/*
 * Computes where an offset lies in statement text and builds the messages of parse errors from it.
 * The protected constructor fills code, position and range; the public ones run it first and then
 * compose argument_ and message_.
 */
#include "engine/sql/sql_error.h"

#include <algorithm>
#include <cstdio>

#include "engine/api/engine_messages.h"
#include "engine/util/wide_string.h"

namespace vdb {

// Example: in "SELECT\nFROM x", offset 9 follows the LF at 6, giving row 2, line_start 7, column 3
// and line "FROM x". An offset past the end is clamped, and a lone CR ends the line without
// starting a new row.
TSqlPosition PositionOf(std::u16string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  TSqlPosition p;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.row;
      line_start = i + 1;
    }
  }
  p.column = static_cast<int32_t>(offset - line_start + 1);
  size_t line_end = line_start;
  while (line_end < text.size() && text[line_end] != '\r' && text[line_end] != '\n') ++line_end;
  p.line.assign(text.substr(line_start, line_end - line_start));
  return p;
}

// start_ is initialized before end_ by declaration order, which the clamp of end relies on, so end
// never comes before start.
ESqlParser::ESqlParser(std::u16string_view text, size_t start, size_t end, int16_t code)
    : code_(code),
      position_(PositionOf(text, start)),
      start_(std::min(start, text.size())),
      end_(std::clamp(end, start_, text.size())) {}

ESqlParser::ESqlParser(std::u16string_view text, size_t start, size_t end, int16_t code,
                       const std::string& argument)
    : ESqlParser(text, start, end, code) {
  argument_ = argument;
  char head[96];
  std::snprintf(head, sizeof head, "SQL syntax error at row %d, column %d: ", position_.row,
                position_.column);
  message_ = head + FormatEngineMessage(code, argument);
}

EVdbSqlUnexpectedToken::EVdbSqlUnexpectedToken(std::u16string_view text, size_t start, size_t end,
                                               const std::string& expected,
                                               const std::string& found)
    : ESqlParser(text, start, end, kSqlErrUnexpectedToken), expected_(expected), found_(found) {
  argument_ = expected;
  char where[64];
  std::snprintf(where, sizeof where, "\" expected at row %d, column %d.\r\n\"", position_.row,
                position_.column);
  message_ = "\"" + expected + where + found + "\" found";
}

}  // namespace vdb
