// The lexer of VellixSQL.
//
// Dialect 0 delimits strings with either quote and writes parameters as ":"
// and a name; dialect 1 delimits strings with apostrophes, identifiers with
// double quotes and numbers its "?" parameters 1, 2, ... in the order of the
// text. A doubled quote inside a quoted text stands for one. Comments ("//"
// to the end of the line, "/*" to the next "*/") are skipped between
// tokens. Numbers are read with "_", "." and ":" so that dates and times
// such as 24.12.2006 and 12:30 are numbers to the lexer; in locale mode the
// regional decimal separator belongs to a number too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/sql_error.h"
#include "engine/sql/sql_token.h"

namespace vdb {

struct TSqlTokenValue {
  uint8_t code = tkEnd;
  size_t start = 0;  // the token's place in the text: [start, end)
  size_t end = 0;
  // Identifiers, "$" names (without "$"), numbers, strings (without their
  // quotes, doubled quotes made single), parameter names.
  std::u16string text;
  bool quoted = false;  // an identifier in double quotes (dialect 1)
};

class TSqlLexer {
 public:
  // decimal_separator: the regional one, used only in locale mode.
  TSqlLexer(std::u16string_view text, uint8_t dialect, bool locale, char16_t decimal_separator);

  // Reads the next token; false on a lexical error (then error() tells it).
  bool Next(TSqlTokenValue& token);
  std::unique_ptr<ESqlParser> TakeError() { return std::move(error_); }
  const ESqlParser* error() const { return error_.get(); }

  // Saving and restoring the read position, for a look ahead.
  struct Mark {
    size_t pos;
    int parameters;
  };
  Mark Save() const { return {pos_, parameters_}; }
  void Restore(const Mark& m) { pos_ = m.pos, parameters_ = m.parameters; }

 private:
  bool Fail(size_t start, size_t end, int16_t code, std::u16string_view argument);
  bool Missing(const char* expected);
  bool SkipBlanksAndComments();
  size_t ScanName(size_t from) const;
  bool ReadQuoted(TSqlTokenValue& token, char16_t quote);

  std::u16string_view text_;
  uint8_t dialect_;
  bool locale_;
  char16_t decimal_separator_;
  size_t pos_ = 0;
  int parameters_ = 0;
  std::unique_ptr<ESqlParser> error_;
};

// Letters that start an identifier (A-Z, a-z and the umlauts) and the
// characters that continue one (letters, "ß", digits, "-", "_").
bool IsSqlLetter(char16_t c);
bool IsSqlNameChar(char16_t c);

}  // namespace vdb
