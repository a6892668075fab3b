// Whatever a user types, and whatever bytes stored code holds, the language
// answers with a value or an engine error; it never reads outside its input.
#include <gtest/gtest.h>

#include <random>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"

namespace vdb {
namespace {

TVdbColumnDesc Col(const char16_t* name, int16_t type) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = 20;
  return d;
}

TEST(Robustness, RandomSourceAndRandomCode) {
  TVdbMemoryTable t(u"T", {Col(u"Title", ctString), Col(u"n", ctSmallInt)});
  t.Add({TVdbMemoryTable::Str(u"abc"), TVdbMemoryTable::Num(2)});
  TVdbMemoryCatalog cat;
  cat.Put(1, &t);
  TVdbServices services(1);
  services.SetTables(&cat);
  InstallLanguage(services);
  TVdbCoreCoder& coder = CoderOf(services);
  TVdbCoreSolver& solver = SolverOf(services);
  // The index key on column n gives AnalyseCondition a first key column on which to build a range.
  t.SetIndexKey({{2, false}});

  const std::u16string pieces[] = {
      u"(",      u")",       u"[",     u"]",     u"{",     u"}",        u"'",     u"\"",     u"^",
      u":",      u":=",      u"..",    u"=",     u"<",     u">",        u"?",     u"??",     u",",
      u" ",      u"1",       u"255",   u"1.5",   u"12:30", u"1.1.2000", u"Title", u"n",      u"T",
      u"and ",   u"or ",     u"not ",  u"in ",   u"von ",  u"bis ",     u"Sum",   u"Choice", u"Sel",
      u"Day",    u"LTrim",   u"Round", u"Val",   u"$",     u"@",        u"D'",    u"x = ",   u"-",
      u"+",      u"*",       u"/",     u"div ",  u"Alles", u"like ",    u"NULL",  u"#",      u"&",
      u"Exists", u"LinkSum", u"XWert", u"Upper", u"|",     u"!",        u"~",     u"\\",     u";"};
  // With a fixed seed, a failing input recurs on every run and is printed through its text.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    TVdbTranslation tr;
    if (coder.Translate(0, 1, text, tr) == 0) {
      TVdbVariant v;
      solver.EvaluateValue(tr.code, kModeTest, v);
      solver.EvaluateCondition(tr.code, kModeTest);
      solver.EvaluateCondition(tr.code, kModePreTest);
      // The score is reset before each analysis, so a range from one round does not carry into the
      // next.
      solver.ResetIndexScore();
      solver.AnalyseCondition(tr.code, kModeAnalysis, 1);
      coder.Decompile(tr.code);
    } else {
      // A failed translation must record both a nonzero code and a message.
      EXPECT_NE(services.LastError(), 0) << Utf16ToUtf8(text);
      EXPECT_FALSE(services.LastMessage().empty()) << Utf16ToUtf8(text);
    }
  }
  // Arbitrary bytes as code.
  for (int round = 0; round < 4000; ++round) {
    std::string code;
    int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      // Mostly meaningful code bytes, sometimes anything.
      static const uint8_t kBytes[] = {40,  41,  44,  63,  64,  65,  66,  67,  68,  91,
                                       92,  93,  126, 127, 128, 129, 130, 135, 138, 185,
                                       200, 201, 206, 207, 211, 213, 216, 218, 225, 226,
                                       251, 253, 254, 255, 0,   1,   2};
      // Three draws in four come from the listed bytes; the fourth may be any byte value.
      code.push_back(
          static_cast<char>(rng() % 4 == 0 ? rng() % 256 : kBytes[rng() % std::size(kBytes)]));
    }
    TVdbVariant v;
    solver.EvaluateValue(code, kModeTest, v);
    solver.EvaluateCondition(code, kModeTest);
    solver.AnalyseCondition(code, kModeAnalysis, 1);
    coder.Decompile(code);
  }
}

}  // namespace
}  // namespace vdb
