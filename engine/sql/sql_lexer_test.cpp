/*
 * Checks the lexer through a helper that reads a text to its end and records each token's code and
 * text, or stops at the first error. The cases cover keywords in any case, symbols, comments,
 * hyphenated names, "$" names, numbers shaped as dates and times, quoted texts with doubled
 * quotes, both dialects, locale numbers, the exact error messages, and how offsets map to rows and
 * columns.
 */
#include "engine/sql/sql_lexer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/sql/sql_test_util.h"

namespace vdb {
namespace {

using sqltest::U8;

struct Lexed {
  std::vector<uint8_t> codes;
  std::vector<std::u16string> texts;
  std::unique_ptr<ESqlParser> error;
};

// Tokens read before an error are kept; the end token itself is never recorded, so a clean run
// ends with the last real token.
Lexed Lex(std::u16string_view text, uint8_t dialect = 0, bool locale = false,
          char16_t separator = ',') {
  Lexed out;
  TSqlLexer lexer(text, dialect, locale, separator);
  TSqlTokenValue t;
  for (;;) {
    if (!lexer.Next(t)) {
      out.error = lexer.TakeError();
      return out;
    }
    if (t.code == tkEnd) return out;
    out.codes.push_back(t.code);
    out.texts.push_back(t.text);
  }
}

TEST(SqlLexer, TokenCodes) {
  struct Case {
    const char16_t* text;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {u"select DISTINCT From wHeRe", {tkSelect, tkDistinct, tkFrom, tkWhere}},
      {u"asc ascending DESC descending", {tkAsc, tkAsc, tkDesc, tkDesc}},
      {u"NULL numeric dat", {tkNull, tkNull, tkDat}},
      {u"* , / . = >= <= ! > ( < - <> != + || ) ;",
       {tkStar, tkComma, tkSlash, tkDot, tkEqual, tkGreaterEqual, tkLessEqual, tkBang, tkGreater,
        tkOpen, tkLess, tkMinus, tkNotEqual, tkNotEqual, tkPlus, tkPlus, tkClose, tkSemicolon}},
      {u"a<=b<>c>=d",
       {tkIdentifier, tkLessEqual, tkIdentifier, tkNotEqual, tkIdentifier, tkGreaterEqual,
        tkIdentifier}},
      // Comments are skipped anywhere between tokens.
      {u"select/* a */*// to the end\nfrom/**/T", {tkSelect, tkStar, tkFrom, tkIdentifier}},
      {u"a / b", {tkIdentifier, tkSlash, tkIdentifier}},
      // A "-" inside a name belongs to it, not at its end.
      {u"a-b a- b a -b",
       {tkIdentifier, tkIdentifier, tkMinus, tkIdentifier, tkIdentifier, tkMinus, tkIdentifier}},
      {u"$Note $1st.$x", {tkDollarName, tkDollarName, tkDot, tkDollarName}},
      {u"24.12.2006 12:30 1.5 24.12.2006_13:05:09.120", {tkNumber, tkNumber, tkNumber, tkNumber}},
      {u"'it''s' \"say \"\"hi\"\"\"", {tkString, tkString}},
      {u"Größe ändern", {tkIdentifier, tkIdentifier}},
      {u":p :Due_Date", {tkParameter, tkParameter}},
      {u"\t\r\n select", {tkSelect}},
  };
  for (const Case& c : cases) {
    Lexed l = Lex(c.text);
    // The streamed message is built only when the assertion fails, that is when an error exists to
    // dereference.
    ASSERT_EQ(l.error, nullptr) << U8(c.text) << ": " << l.error->message();
    EXPECT_EQ(l.codes, c.codes) << U8(c.text);
  }
}

TEST(SqlLexer, TokenTexts) {
  // The "-" after "a-b" appears as a token with empty text, since the name gives back its trailing
  // hyphen and symbols carry no text.
  Lexed l = Lex(u"'it''s' \"say \"\"hi\"\"\" $Note :Due_Date a-b- 24.12.2006_13:05");
  ASSERT_EQ(l.error, nullptr);
  EXPECT_EQ(l.texts, (std::vector<std::u16string>{u"it's", u"say \"hi\"", u"Note", u"Due_Date",
                                                  u"a-b", u"", u"24.12.2006_13:05"}));
}

TEST(SqlLexer, DialectOne) {
  // Double quotes delimit identifiers; "?" parameters are numbered in order.
  Lexed l = Lex(u"\"Due date\" = ? and 'x''y' <> ?", 1);
  ASSERT_EQ(l.error, nullptr);
  EXPECT_EQ(l.codes, (std::vector<uint8_t>{tkIdentifier, tkEqual, tkParameter, tkAnd, tkString,
                                           tkNotEqual, tkParameter}));
  EXPECT_EQ(l.texts[0], u"Due date");
  // A "?" parameter's text is its ordinal, counted from 1 over the whole statement.
  EXPECT_EQ(l.texts[2], u"1");
  EXPECT_EQ(l.texts[4], u"x'y");
  EXPECT_EQ(l.texts[6], u"2");
}

TEST(SqlLexer, LocaleModeNumbers) {
  // The regional separator belongs to a number only before a digit.
  Lexed l = Lex(u"2,5 + 3, 4", 0, true, ',');
  ASSERT_EQ(l.error, nullptr);
  EXPECT_EQ(l.codes, (std::vector<uint8_t>{tkNumber, tkPlus, tkNumber, tkComma, tkNumber}));
  EXPECT_EQ(l.texts[0], u"2,5");
  // Without locale mode the comma ends the number, giving a number, a comma and a number.
  Lexed plain = Lex(u"2,5");
  EXPECT_EQ(plain.codes, (std::vector<uint8_t>{tkNumber, tkComma, tkNumber}));
}

TEST(SqlLexer, Errors) {
  struct Case {
    const char16_t* text;
    uint8_t dialect;
    const char* message;
  };
  // Each unknown character is named in the message; an unterminated quote or comment reports what
  // was expected one column past the end, e.g. "a = 'é" has six characters, so column 7.
  const Case cases[] = {
      {u"a # b", 0, "SQL syntax error at row 1, column 3: Unknown identifier: #"},
      {u"a | b", 0, "SQL syntax error at row 1, column 3: Unknown identifier: |"},
      {u"a = ?", 0, "SQL syntax error at row 1, column 5: Unknown identifier: ?"},
      {u"a = :p", 1, "SQL syntax error at row 1, column 5: Unknown identifier: :"},
      {u"a = : p", 0, "SQL syntax error at row 1, column 5: Unknown identifier: :"},
      {u"a = $ ", 0, "SQL syntax error at row 1, column 5: Unknown identifier: $"},
      {u"a = '\u00e9", 0, "\"'\" expected at row 1, column 7.\r\n\"<end of statement>\" found"},
      {u"a\n= \"x", 0, "\"\"\" expected at row 2, column 5.\r\n\"<end of statement>\" found"},
      {u"a /* b", 0, "\"*/\" expected at row 1, column 7.\r\n\"<end of statement>\" found"},
      {u"a = \u00e9", 0, "SQL syntax error at row 1, column 5: Unknown identifier: \xC3\xA9"},
  };
  for (const Case& c : cases) {
    Lexed l = Lex(c.text, c.dialect);
    ASSERT_NE(l.error, nullptr) << U8(c.text);
    EXPECT_EQ(l.error->message(), c.message) << U8(c.text);
  }
}

TEST(SqlLexer, Positions) {
  // The row counts LF; the column is the place in its line; the line ends
  // before CR or LF.
  const std::u16string text = u"select *\r\n  from T\r\nwhere x";
  // Rows and columns both count from 1, so offset 0 is row 1, column 1.
  TSqlPosition p = PositionOf(text, 0);
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.column, 1);
  EXPECT_EQ(p.line, u"select *");
  p = PositionOf(text, text.find(u"from"));
  EXPECT_EQ(p.row, 2);
  EXPECT_EQ(p.column, 3);
  EXPECT_EQ(p.line, u"  from T");
  // The offset equal to the text's size lies past the last character: "where x" has seven
  // characters, so column 8.
  p = PositionOf(text, text.size());
  EXPECT_EQ(p.row, 3);
  EXPECT_EQ(p.column, 8);
  EXPECT_EQ(p.line, u"where x");
}

}  // namespace
}  // namespace vdb
