// Errors of parsing a VellixSQL text.
//
// A syntax error carries the engine error number, the row and column of the
// token where parsing stopped, that token's line and its place in the text.
// An unexpected token is the special case that names what was expected and
// what was found. Parsing hands these out as values: whoever parses gets
// the error object, nothing is thrown past the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

// Where a token stands: the row is 1 plus the number of LF characters
// before it, the column its 1-based place within its line (in UTF-16 code
// units), the line the text from after the previous LF to before the next
// CR or LF.
struct TSqlPosition {
  int32_t row = 1;
  int32_t column = 1;
  std::u16string line;
};
TSqlPosition PositionOf(std::u16string_view text, size_t offset);

class ESqlParser {
 public:
  // "SQL syntax error at row %d, column %d: " and the engine message of code
  // with argument.
  ESqlParser(std::u16string_view text, size_t start, size_t end, int16_t code,
             const std::string& argument);
  virtual ~ESqlParser() = default;

  int16_t code() const { return code_; }
  int32_t row() const { return position_.row; }
  int32_t column() const { return position_.column; }
  const std::u16string& line() const { return position_.line; }
  // The offending text's place in the statement text: [start, end).
  size_t start() const { return start_; }
  size_t end() const { return end_; }
  const std::string& argument() const { return argument_; }
  // The whole message (UTF-8).
  const std::string& message() const { return message_; }

 protected:
  ESqlParser(std::u16string_view text, size_t start, size_t end, int16_t code);

  int16_t code_;
  TSqlPosition position_;
  size_t start_;
  size_t end_;
  std::string argument_;
  std::string message_;
};

// ""%s" expected at row %d, column %d.\r\n"%s" found" with engine error 56.
class EVdbSqlUnexpectedToken : public ESqlParser {
 public:
  EVdbSqlUnexpectedToken(std::u16string_view text, size_t start, size_t end,
                         const std::string& expected, const std::string& found);

  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

 private:
  std::string expected_;
  std::string found_;
};

inline constexpr int16_t kSqlErrUnexpectedToken = 56;
inline constexpr int16_t kSqlErrUnknownIdentifier = 50;
inline constexpr int16_t kSqlErrTableNameExpected = 58;
inline constexpr int16_t kSqlErrTooComplex = 60;
inline constexpr int16_t kSqlErrTooManyValues = 150;
inline constexpr int16_t kSqlErrInvalidNumber = 46;
inline constexpr int16_t kSqlErrInvalidDate = 137;
inline constexpr int16_t kSqlErrInvalidTime = 140;
inline constexpr int16_t kSqlErrInvalidTimestamp = 158;

}  // namespace vdb
