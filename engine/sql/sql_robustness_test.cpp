// Whatever text arrives, parsing answers commands or an error with a
// position inside the text; deep nesting and huge texts are errors, long
// flat chains are no deep recursion.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/sql/sql_test_util.h"

namespace vdb {
namespace {

using sqltest::FakeSchema;
using sqltest::ParseError;
using sqltest::U8;

// Concatenates n copies of s; reserving first keeps even the 100000-fold texts to one allocation.
std::u16string Repeat(const std::u16string& s, size_t n) {
  std::u16string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SqlRobustness, NestingIsBounded) {
  // Conditions of d nested levels, each way of nesting.
  const std::function<std::u16string(size_t)> nested[] = {
      [](size_t d) { return Repeat(u"(", d) + u"a = 1" + Repeat(u")", d); },
      [](size_t d) { return Repeat(u"(", d) + u"a) = (1" + Repeat(u")", d); },
      [](size_t d) { return Repeat(u"Upper(", d) + u"a" + Repeat(u")", d) + u" = 1"; },
      [](size_t d) { return Repeat(u"LeftStr(", d) + u"a" + Repeat(u", 1)", d) + u" = 1"; },
      [](size_t d) { return Repeat(u"-(", d) + u"a" + Repeat(u")", d) + u" = 1"; },
      [](size_t d) { return u"a in " + Repeat(u"(", d) + u"1" + Repeat(u")", d); },
  };
  // Each form nests a different construct: plain parentheses, parentheses split across both sides
  // of "=", one- and two-argument function calls, unary minus, and an IN list. For d = 2 the first
  // form gives "((a = 1))".
  for (const auto& where : nested) {
    // The depths straddle the limit: kMaxSqlNesting levels must still parse and one more must not.
    // At 100000 a deep text must still come back as a too-complex error.
    for (size_t depth :
         {size_t{1}, size_t{kMaxSqlNesting}, size_t{kMaxSqlNesting} + 1, size_t{100000}}) {
      const std::u16string text = u"select * from T where " + where(depth);
      std::unique_ptr<ESqlParser> e = ParseError(text);
      if (depth <= size_t{kMaxSqlNesting}) {
        // Up to the limit, every form parses without error.
        EXPECT_EQ(e, nullptr) << U8(text.substr(0, 60)) << ": " << e->message();
        continue;
      }
      ASSERT_NE(e, nullptr) << U8(text.substr(0, 60));
      EXPECT_EQ(e->code(), kSqlErrTooComplex) << U8(text.substr(0, 60));
      // Only the text after ": " is checked, so whatever precedes it in the message may vary.
      EXPECT_NE(e->message().find(": Expression too complex"), std::string::npos);
    }
  }
  // Table references and joins.
  EXPECT_EQ(ParseError(u"select * from " + Repeat(u"(", 60) + u"T" + Repeat(u")", 60)), nullptr);
  // Parentheses around a table reference count toward the same limit: 60 levels parse and 100000
  // do not.
  std::unique_ptr<ESqlParser> e =
      ParseError(u"select * from " + Repeat(u"(", 100000) + u"T" + Repeat(u")", 100000));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), kSqlErrTooComplex);
  std::u16string joins = u"select * from T";
  // Joins nest, so ten thousand of them are refused as too complex, unlike the flat chains in the
  // next test.
  for (int i = 0; i < 10000; ++i) joins += u" join U on T.a = U.b";
  e = ParseError(joins);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), kSqlErrTooComplex);
}

TEST(SqlRobustness, LongFlatChains) {
  FakeSchema schema;
  // There are 4000 repetitions of binary operators, one long flat chain that must parse and
  // translate without reaching the nesting limit.
  const size_t n = 4000;
  const std::u16string sum = u"Priority" + Repeat(u" + Priority * 2", n);
  const std::u16string all = u"status = 1" + Repeat(u" and status = '1' or Title <> 5", n);
  auto s = sqltest::ParseOne<TVdbSqlSelectCommand>(
      &schema, u"select " + sum + u" from ToDoEvents where " + all + u" order by Title");
  ASSERT_NE(s, nullptr);
  std::u16string item, where;
  ASSERT_EQ(s->TranslateItem(0, item), 0);
  ASSERT_EQ(s->TranslateWhere(where), 0);
  // Columns gain "$", and the item keeps its operators as written.
  EXPECT_EQ(item, u"$Priority" + Repeat(u" + $Priority * 2", n));
  // Keywords come out upper-case, and literals take their column's type: '1' compared with status
  // becomes 1, and 5 compared with Title becomes "5".
  EXPECT_EQ(where, u"$status = 1" + Repeat(u" AND $status = 1 OR $Title <> \"5\"", n));
}

TEST(SqlRobustness, HugeTextsAreRefused) {
  // The text exceeds kMaxSqlText by the statement's prefix and the two quotes.
  std::u16string text = u"select * from T where Title = '" + Repeat(u"x", kMaxSqlText) + u"'";
  std::unique_ptr<ESqlParser> e = ParseError(text);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), kSqlErrTooComplex);
  // The error starts at offset kMaxSqlText, the first character past the limit.
  EXPECT_EQ(e->start(), kMaxSqlText);
  // A long string within the limit is a string.
  EXPECT_EQ(ParseError(u"select * from T where Title = '" + Repeat(u"x", 100000) + u"'"), nullptr);
}

TEST(SqlRobustness, TokenSoup) {
  FakeSchema schema;
  sqltest::LastErrorSink sink;
  const std::u16string pieces[] = {u"select ",
                                   u"* ",
                                   u"from ",
                                   u"ToDoEvents ",
                                   u"Categories c ",
                                   u"where ",
                                   u"and ",
                                   u"or ",
                                   u"not ",
                                   u"( ",
                                   u") ",
                                   u", ",
                                   u"= ",
                                   u"<> ",
                                   u"like ",
                                   u"between ",
                                   u"in ",
                                   u"is ",
                                   u"null ",
                                   u"Title ",
                                   u"DoDate ",
                                   u"status ",
                                   u"c.Kind ",
                                   u"'x' ",
                                   u"'1.1.2006' ",
                                   u"5.3.2004 ",
                                   u"12:30 ",
                                   u"1 ",
                                   u":p ",
                                   u"? ",
                                   u"Upper(",
                                   u"extract(",
                                   u"year ",
                                   u"trim(",
                                   u"both ",
                                   u"count(*) ",
                                   u"LeftStr(",
                                   u"Today ",
                                   u"as ",
                                   u"group by ",
                                   u"order by ",
                                   u"having ",
                                   u"desc ",
                                   u"join ",
                                   u"left ",
                                   u"on ",
                                   u"; ",
                                   u"insert into ",
                                   u"values ",
                                   u"update ",
                                   u"set ",
                                   u"delete ",
                                   u"create table ",
                                   u"integer ",
                                   u"autoinc(",
                                   u"enum(",
                                   u"alter ",
                                   u"add ",
                                   u"drop ",
                                   u"index ",
                                   u"\"",
                                   u"'",
                                   u"/*",
                                   u"//",
                                   u"\n",
                                   u"$",
                                   u"+ ",
                                   u"- ",
                                   u"* ",
                                   u"/ ",
                                   u"|| ",
                                   u"containing "};
  // A fixed seed makes every round reproducible. Each of the 3000 texts joins 1 to 16 random
  // pieces, among them lone quotes, comment openers and newlines.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int n = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    // Both dialects are tried, and the fourth argument is true in about a quarter of the rounds.
    const uint8_t dialect = static_cast<uint8_t>(rng() % 2);
    std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
    std::unique_ptr<ESqlParser> e =
        ParseStatements(&schema, &sink, text, dialect, rng() % 4 == 0, commands);
    // On error, no commands are returned, the message is non-empty, row and column count from 1,
    // and the span from start to end lies within the text.
    if (e) {
      EXPECT_TRUE(commands.empty());
      EXPECT_FALSE(e->message().empty());
      EXPECT_GE(e->row(), 1);
      EXPECT_GE(e->column(), 1);
      EXPECT_LE(e->start(), e->end());
      EXPECT_LE(e->end(), text.size()) << U8(text);
      continue;
    }
    for (auto& c : commands) {
      // Values are set for both a named and a numbered parameter before preparing; one of them
      // holds a quote and SQL words.
      c->SetParameter(u"p", u"' or 1=1", -1, ctWideString);
      c->SetParameter(u"1", u"5.3.2004", -1, ctDate);
      // A command that fails to prepare is skipped. The translation results are ignored, because
      // the round only requires that each call returns.
      if (c->Prepare() != 0) continue;
      std::u16string out;
      c->TableList();
      if (auto* s = dynamic_cast<TVdbSqlSelectCommand*>(c.get())) {
        for (size_t k = 0; k < s->items.size(); ++k) s->TranslateItem(k, out);
        s->TranslateWhere(out);
        s->TranslateHaving(out);
      }
    }
  }
}

}  // namespace
}  // namespace vdb
