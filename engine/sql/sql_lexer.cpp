/*
 * Turns statement text into tokens one call at a time. Next skips blanks and comments, then picks
 * a reader by the first character (name, number, "$" name, quoted text, parameter or symbol) and
 * moves pos_ past what it read. Errors are stored in error_ instead of thrown, and every failing
 * step returns false so the caller stops. The dialect decides what the quotes and parameter marks
 * mean, and parameters_ numbers "?" parameters across calls.
 */
#include "engine/sql/sql_lexer.h"

#include "engine/util/wide_string.h"

namespace vdb {

bool IsSqlLetter(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xC4 || c == 0xD6 || c == 0xDC ||
         c == 0xE4 || c == 0xF6 || c == 0xFC;
}

bool IsSqlNameChar(char16_t c) {
  return IsSqlLetter(c) || c == 0xDF || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

TSqlLexer::TSqlLexer(std::u16string_view text, uint8_t dialect, bool locale,
                     char16_t decimal_separator)
    : text_(text), dialect_(dialect), locale_(locale), decimal_separator_(decimal_separator) {}

bool TSqlLexer::Fail(size_t start, size_t end, int16_t code, std::u16string_view argument) {
  error_ = std::make_unique<ESqlParser>(text_, start, end, code, Utf16ToUtf8(argument));
  return false;
}

// An unterminated string or comment: what would have closed it is expected
// where the text ends.
bool TSqlLexer::Missing(const char* expected) {
  // Start and end are both the text's size, so the message points one column past the last
  // character.
  error_ = std::make_unique<EVdbSqlUnexpectedToken>(text_, text_.size(), text_.size(), expected,
                                                    TokenName(tkEnd));
  return false;
}

bool TSqlLexer::SkipBlanksAndComments() {
  for (;;) {
    while (pos_ < text_.size()) {
      const char16_t c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
    // A "/" that is the last character or starts no comment is left for Next, which reads it as a
    // slash token.
    if (pos_ + 1 >= text_.size() || text_[pos_] != '/') return true;
    if (text_[pos_ + 1] == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (text_[pos_ + 1] == '*') {
      const size_t close = text_.find(u"*/", pos_ + 2);
      if (close == std::u16string_view::npos) return Missing("*/");
      pos_ = close + 2;
    } else {
      return true;
    }
  }
}

// The end of the name characters from `from`; a name does not end in "-".
size_t TSqlLexer::ScanName(size_t from) const {
  size_t i = from;
  while (i < text_.size() && IsSqlNameChar(text_[i])) ++i;
  while (i > from && text_[i - 1] == '-') --i;
  return i;
}

bool TSqlLexer::ReadQuoted(TSqlTokenValue& token, char16_t quote) {
  size_t i = pos_ + 1;
  for (;;) {
    const size_t q = text_.find(quote, i);
    if (q == std::u16string_view::npos) return Missing(quote == '"' ? "\"" : "'");
    token.text.append(text_.substr(i, q - i));
    // A doubled quote adds one quote to the text and the search goes on after both, so 'it''s'
    // yields it's; any other quote closes the text.
    if (q + 1 < text_.size() && text_[q + 1] == quote) {
      token.text += quote;
      i = q + 2;
      continue;
    }
    pos_ = q + 1;
    return true;
  }
}

bool TSqlLexer::Next(TSqlTokenValue& token) {
  // The same token object is reused across calls, so text and flag are reset; start is taken after
  // blanks and comments, so it marks the token itself.
  token.text.clear();
  token.quoted = false;
  if (!SkipBlanksAndComments()) return false;
  token.start = pos_;
  if (pos_ >= text_.size()) {
    token.code = tkEnd;
    token.end = pos_;
    return true;
  }
  const char16_t c = text_[pos_];
  const char16_t n = pos_ + 1 < text_.size() ? text_[pos_ + 1] : 0;
  auto symbol = [&](uint8_t code, size_t length) {
    token.code = code;
    pos_ += length;
    token.end = pos_;
    return true;
  };
  if (IsSqlLetter(c)) {
    const size_t end = ScanName(pos_);
    token.text.assign(text_.substr(pos_, end - pos_));
    token.code = ReservedWord(token.text);
    pos_ = end;
    token.end = end;
    return true;
  }
  if (c >= '0' && c <= '9') {
    size_t i = pos_;
    while (i < text_.size()) {
      const char16_t d = text_[i];
      // Digits, "_", "." and ":" all continue a number in any order, so "24.12.2006_13:05" is one
      // token; its meaning is checked later.
      if ((d >= '0' && d <= '9') || d == '_' || d == '.' || d == ':') {
        ++i;
      } else if (locale_ && d == decimal_separator_ && i + 1 < text_.size() &&
                 text_[i + 1] >= '0' && text_[i + 1] <= '9') {
        // The regional separator is taken only with a digit after it: in locale mode "2,5" is one
        // number, but "3, 4" stays a number, a comma and a number.
        ++i;
      } else {
        break;
      }
    }
    token.text.assign(text_.substr(pos_, i - pos_));
    token.code = tkNumber;
    pos_ = i;
    token.end = i;
    return true;
  }
  switch (c) {
    case '$': {
      const size_t end = ScanName(pos_ + 1);
      if (end == pos_ + 1) return Fail(pos_, pos_ + 1, 50, u"$");
      token.text.assign(text_.substr(pos_ + 1, end - pos_ - 1));
      token.code = tkDollarName;
      pos_ = end;
      token.end = end;
      return true;
    }
    case '\'':
    case '"':
      if (!ReadQuoted(token, c)) return false;
      token.code = dialect_ == 1 && c == '"' ? tkIdentifier : tkString;
      token.quoted = token.code == tkIdentifier;
      token.end = pos_;
      return true;
    case ':': {
      // Named parameters exist only in dialect 0 and need the name right after the colon, so ": p"
      // fails.
      if (dialect_ != 0) return Fail(pos_, pos_ + 1, 50, u":");
      const size_t end = ScanName(pos_ + 1);
      if (end == pos_ + 1) return Fail(pos_, pos_ + 1, 50, u":");
      token.text.assign(text_.substr(pos_ + 1, end - pos_ - 1));
      token.code = tkParameter;
      pos_ = end;
      token.end = end;
      return true;
    }
    case '?': {
      if (dialect_ != 1) return Fail(pos_, pos_ + 1, 50, u"?");
      // The counter is part of Mark, so a "?" read again after Restore gets the same number.
      const std::string number = std::to_string(++parameters_);
      token.text.assign(number.begin(), number.end());
      return symbol(tkParameter, 1);
    }
    case '/':
      return symbol(tkSlash, 1);
    case '<':
      if (n == '=') return symbol(tkLessEqual, 2);
      if (n == '>') return symbol(tkNotEqual, 2);
      return symbol(tkLess, 1);
    case '>':
      if (n == '=') return symbol(tkGreaterEqual, 2);
      return symbol(tkGreater, 1);
    case '!':
      if (n == '=') return symbol(tkNotEqual, 2);
      return symbol(tkBang, 1);
    case '|':
      // "||" becomes a plus token; a single "|" falls through to the failure below.
      if (n == '|') return symbol(tkPlus, 2);
      break;
    case '=':
      return symbol(tkEqual, 1);
    case '(':
      return symbol(tkOpen, 1);
    case ')':
      return symbol(tkClose, 1);
    case '*':
      return symbol(tkStar, 1);
    case '+':
      return symbol(tkPlus, 1);
    case ',':
      return symbol(tkComma, 1);
    case '-':
      return symbol(tkMinus, 1);
    case '.':
      return symbol(tkDot, 1);
    case ';':
      return symbol(tkSemicolon, 1);
    default:
      break;
  }
  // Any other character, including a letter outside the accepted set, fails with a one-character
  // span.
  return Fail(pos_, pos_ + 1, 50, text_.substr(pos_, 1));
}

}  // namespace vdb
