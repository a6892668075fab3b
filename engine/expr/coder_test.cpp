#include "engine/expr/coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/expr/date_text.h"
#include "engine/expr/keywords.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"
#include "engine/session/text_compare.h"

namespace vdb {
namespace {

// Builds a column description. String columns get a size of 40 and every other type gets 0; the
// list of enumeration values is moved in and is empty unless given.
TVdbColumnDesc Col(const char16_t* name, int16_t type, std::vector<std::u16string> values = {}) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = type == ctString ? 40 : 0;
  d.enum_values = std::move(values);
  return d;
}

// Turns a list of ints into raw code bytes, keeping only the low eight bits of each.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}
// Expected code for a real number: the tag byte 64, then the eight bytes of the double, low byte
// first. For example, Real(0) is the tag followed by eight zero bytes.
std::string Real(double d) {
  std::string s = Bytes({64});
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return s;
}
// Expected code for a string: the tag byte 65, a 16-bit length low byte first, then each UTF-16
// unit low byte first. The length counts UTF-16 units, not bytes, so u"it" gives a length of 2 and
// four bytes of text.
std::string Str(const std::u16string& t) {
  std::string s = Bytes({65, static_cast<int>(t.size() & 0xFF), static_cast<int>(t.size() >> 8)});
  for (char16_t c : t) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

// The task table of the application, as table 1 of the session.
class CoderTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so services_ exists before coder_ takes a
  // reference to it. The table must be put into the catalog before the catalog is handed to the
  // services, so that names can resolve.
  CoderTest()
      : tasks_(
            u"ToDoEvents",
            {Col(u"Title", ctString), Col(u"status", ctSmallInt), Col(u"Priority", ctSmallInt),
             Col(u"SortIndex", ctSmallInt), Col(u"Note", ctMemo),
             Col(u"Kind", ctEnum, {u"Task", u"Recurring", u"Reminder"}), Col(u"DueDate", ctDate)}),
        services_(1),
        coder_(services_) {
    catalog_.Put(1, &tasks_);
    services_.SetTables(&catalog_);
  }

  // Translates with relation 1 by default, so unqualified column names look in the task table
  // first. A failure still returns the code it got, and the failure message is printed next to the
  // source.
  std::string Code(const char* utf8, int relation = 1) {
    TVdbTranslation t;
    int16_t r = coder_.Translate(0, relation, Utf8ToUtf16(utf8), t);
    EXPECT_EQ(r, 0) << utf8 << ": " << services_.LastMessage();
    return t.code;
  }
  int16_t Error(const char* utf8) {
    TVdbTranslation t;
    return coder_.Translate(0, 1, Utf8ToUtf16(utf8), t);
  }

  TVdbMemoryTable tasks_;
  TVdbMemoryCatalog catalog_;
  TVdbServices services_;
  TVdbCoreCoder coder_;
};

// Each source must give exactly the expected bytes. Several entries check that two spellings
// agree: "and", "UND" and "&" give the same code, and so do "#" and "<>". Whole numbers move to
// larger forms as they grow: 255 and 256 take different forms and 65536 is a real, while 0 is
// coded as a real. "12:30:30" is 750.5 minutes after midnight, and the date with 12:00 adds half a
// day. In "'it''s'" a doubled quote ends one string and starts another, and translation stops at
// "..", so the text after it is ignored.
TEST_F(CoderTest, TranslatesToTheExpectedCode) {
  struct Case {
    const char* source;
    std::string code;
  };
  const Case cases[] = {
      {"SortIndex = 1", Bytes({185, 1, 4, 0, 130, 67, 1})},
      {"status < 2 and Priority <= 3",
       Bytes({185, 1, 2, 0, 128, 67, 2, 44, 185, 1, 3, 0, 129, 67, 3})},
      {"status < 2 UND Priority <= 3",
       Bytes({185, 1, 2, 0, 128, 67, 2, 44, 185, 1, 3, 0, 129, 67, 3})},
      {"status<2 & Priority#3", Bytes({185, 1, 2, 0, 128, 67, 2, 44, 185, 1, 3, 0, 131, 67, 3})},
      {"255", Bytes({67, 255})},
      {"256", Bytes({66, 0, 1})},
      {"65536", Real(65536)},
      {"0", Real(0)},
      {"1.5", Real(1.5)},
      {"-1", Bytes({45, 67, 1})},
      {"12:30", Bytes({66, 0xEE, 2})},
      {"0:30", Bytes({67, 30})},
      {"12:30:30", Real(750.5)},
      {"01.01.2000", Real(730486)},
      {"D'01.01.2000 12:00'", Real(730486.5)},
      {"T'1:30 PM'", Real(810)},
      {"24.12.2006_13:05:09.120", Real(DayNumberOf(2006, 12, 24) + 47109120 / 86400000.0)},
      {"'it''s'", Str(u"it") + Str(u"s")},
      {"\"a'b\"", Str(u"a'b")},
      {"^M", Str(u"\r")},
      {"NULL", Bytes({63})},
      {"1 + 2 .. anything at all", Bytes({67, 1, 43, 67, 2})},
      {"1 <> 1 >< 2 >= 3 > 4 ? 5 | 6",
       Bytes({67, 1, 131, 67, 1, 131, 67, 2, 132, 67, 3, 133, 67, 4, 135, 67, 5, 134, 67, 6})},
      {"Ja + Nein + true", Bytes({67, 1, 43}) + Real(0) + Bytes({43, 67, 1})},
      {"Day(1)", Bytes({200, 1, 40, 67, 1, 41})},
      {"tag(1)", Bytes({200, 1, 40, 67, 1, 41})},
      {"$Note", Bytes({185, 1, 5, 0})},
      {"ToDoEvents.Note", Bytes({185, 1, 5, 0})},
      {"ToDoEvents", Bytes({68, 1})},
      {"Kind = Recurring", Bytes({185, 1, 6, 0, 130, 67, 2})},
      {"Reminder", Bytes({185, 1, 6, 0, 130, 67, 3})},
      {"status in [1, 2]", Bytes({185, 1, 2, 0, 138, 91, 5, 0, 0, 0, 67, 1, 44, 67, 2})},
      {"Title in Alles", Bytes({185, 1, 1, 0, 138, 211})},
  };
  // The source is printed with each failing comparison, so one bad entry does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(Code(c.source), c.code) << c.source;
}

TEST_F(CoderTest, ErrorsWithMessageAndPosition) {
  struct Case {
    const char* source;
    int16_t error;
    const char* message;
    int position;
  };
  const Case cases[] = {
      {"a-b", -50, "Unknown identifier: a-b", 1},
      {"status = 1.5.6.7", -46, "\"1.5.6.7\" is not a valid number", 10},
      {"'abc", -56, "\"'\" expected", 4},
      {"(1 + 2", -56, "\")\" expected", 6},
      {"(1 + 2]", -56, "\")\" expected", 7},
      {"status % 2", -45, "Invalid character \"%\"", 8},
      {"D'31.02.2000'", -137, "\"31.02.2000\" is not a valid date", 1},
      {"T'25:00'", -140, "\"25:00\" is not a valid time", 1},
      {"@Foo", -51, "Array variable expected", 1},
      {"Title.x", -50, "Unknown identifier: Title.x", 1},
      // The procedural layer's system access is not part of this language.
      {"DelFile('x')", -50, "Unknown identifier: DelFile", 1},
      {"ExecProg('rm')", -50, "Unknown identifier: ExecProg", 1},
      {"GetEnv('HOME')", -50, "Unknown identifier: GetEnv", 1},
      {"ExecMacro", -50, "Unknown identifier: ExecMacro", 1},
      {"Fields", -50, "Unknown identifier: Fields", 1},
      {"Halt", -50, "Unknown identifier: Halt", 1},
      {"EndProg", -50, "Unknown identifier: EndProg", 1},
      {"Text2Clip('a')", -50, "Unknown identifier: Text2Clip", 1},
      {"CgiWrite('a')", -50, "Unknown identifier: CgiWrite", 1},
      {"PlaySound('a')", -50, "Unknown identifier: PlaySound", 1},
      {"Print", -50, "Unknown identifier: Print", 1},
      {"CreateObject('x')", -50, "Unknown identifier: CreateObject", 1},
      {"ReadMemo('a')", -50, "Unknown identifier: ReadMemo", 1},
      {"BaseDir", -50, "Unknown identifier: BaseDir", 1},
      {"Clip2Text", -50, "Unknown identifier: Clip2Text", 1},
      {"GotoXY(1, 1)", -50, "Unknown identifier: GotoXY", 1},
      {"NHandles", -50, "Unknown identifier: NHandles", 1},
      {"MarkRel(1)", -50, "Unknown identifier: MarkRel", 1},
      // The output layer's suffix follows the selection's parenthesis directly.
      {"Exists(status = 1) S", -50, "Unknown identifier: S", 20},
      {"Exists(status = 1)Sx", -50, "Unknown identifier: Sx", 19},
      {"x.Member", -50, "Unknown identifier: x.Member", 1},
  };
  // The same translation object is reused for every case, so the empty-code check also shows that
  // a failure clears code left over from an earlier run.
  for (const Case& c : cases) {
    TVdbTranslation t;
    EXPECT_EQ(coder_.Translate(0, 1, Utf8ToUtf16(c.source), t), c.error) << c.source;
    EXPECT_EQ(services_.LastMessage(), c.message) << c.source;
    EXPECT_EQ(services_.ErrorPosition(), c.position) << c.source;
    EXPECT_TRUE(t.code.empty());
  }
}

// Keywords take precedence over column names. The table mask has one bit per table number that the
// expression reads.
TEST_F(CoderTest, KeywordsComeBeforeColumnsAndMaskNamesTables) {
  // "Note" is a keyword of the language: the column is reached only through $ or the table.
  EXPECT_EQ(Code("Note = 'x'").substr(0, 2), Bytes({207, 2}));
  // A second table, registered as number 5, lets the unqualified name "Ref" resolve to it.
  // Relation 1 has no column with that name.
  TVdbMemoryTable other(u"Other", {Col(u"Ref", ctInteger)});
  catalog_.Put(5, &other);
  TVdbTranslation t;
  ASSERT_EQ(coder_.Translate(0, 1, u"status = 1 and Ref = 2", t), 0);
  // Table 1 and table 5 are both read, so bits 1 and 5 are set: 2 + 32 = 34.
  EXPECT_EQ(t.table_mask, (uint64_t{1} << 1) | (uint64_t{1} << 5));
  // An expression without columns gives an empty mask. Because the same object is used again, this
  // also shows that the mask does not carry over from the previous translation.
  ASSERT_EQ(coder_.Translate(0, 1, u"1 = 1", t), 0);
  EXPECT_EQ(t.table_mask, 0u);
}

// Very deep input must fail with engine code 60 instead of running out of stack. The 20000 nested
// parentheses still translate, but evaluating them fails. The value call returns 60, while the
// condition call returns false and stores -60 as the last error.
TEST_F(CoderTest, DeepNestingIsAnErrorNotACrash) {
  std::u16string deep(20000, u'(');
  deep += u"1";
  deep += std::u16string(20000, u')');
  TVdbTranslation t;
  ASSERT_EQ(coder_.Translate(0, 1, deep, t), 0);
  TVdbCoreSolver solver(services_, coder_);
  TVdbVariant v;
  EXPECT_EQ(solver.EvaluateValue(t.code, kModeTest, v), 60);
  EXPECT_FALSE(solver.EvaluateCondition(t.code, kModeTest));
  EXPECT_EQ(services_.LastError(), -60);

  std::u16string nots;
  for (int i = 0; i < 20000; ++i) nots += u"not ";
  nots += u"1";
  // 20000 stacked "not" operators must translate and then evaluate to false without failing.
  ASSERT_EQ(coder_.Translate(0, 1, nots, t), 0);
  EXPECT_FALSE(solver.EvaluateCondition(t.code, kModeTest));

  // 3000 nested inline variable definitions are refused while translating, with -60.
  std::u16string defs;
  for (int i = 0; i < 3000; ++i) defs += u"{v" + std::u16string(1, u'a' + i % 26) + u" = ";
  defs += u"1";
  defs += std::u16string(3000, u'}');
  EXPECT_EQ(coder_.Translate(0, 1, defs, t), -60);

  // 2000 nested Sum calls are also refused while translating, with -60.
  std::u16string lists;
  for (int i = 0; i < 2000; ++i) lists += u"Sum(";
  lists += u"1";
  lists += std::u16string(2000, u')');
  EXPECT_EQ(coder_.Translate(0, 1, lists, t), -60);
}

TEST_F(CoderTest, DecompileReadsBack) {
  std::string code = Code("status < 2 and Day(DueDate) = 1 or Title like 'A*'");
  EXPECT_EQ(coder_.Decompile(code),
            u"$ToDoEvents.status < 2, Day ($ToDoEvents.DueDate) = 1 oder $ToDoEvents.Title Like "
            u"\"A*\"");
  size_t at = 0;
  // Code position 4 is the start of the "<" item. At that point only the column reference has been
  // written, so the reported text position is the length of that reference.
  coder_.Decompile(code, 0, 4, &at);  // the "<"
  EXPECT_EQ(at, std::u16string(u"$ToDoEvents.status").size());
}

TEST_F(CoderTest, SelectionSuffix) {
  std::string plain = Code("Exists(status = 1)");
  struct Case {
    const char* source;
    std::string code;
    const char16_t* decompiled;
  };
  const Case cases[] = {
      {"Exists(status = 1)S", plain + Bytes({71}), u"EsGibt(status = 1)S"},
      {"Exists(status = 1)s + 1", plain + Bytes({71, 43, 67, 1}), u"EsGibt(status = 1)S+1"},
      {"?\?(status = 1)S", Bytes({216}) + plain.substr(1) + Bytes({71}), u"Sel(status = 1)S"},
      {"Exists(status = 1)", plain, u"EsGibt(status = 1)"},
  };
  for (const Case& c : cases) {
    std::string code = Code(c.source);
    EXPECT_EQ(code, c.code) << c.source;
    std::u16string text = coder_.Decompile(code);
    EXPECT_EQ(text, c.decompiled) << c.source;
    // The decompiled text translates back to the same code.
    TVdbTranslation again;
    ASSERT_EQ(coder_.Translate(0, 1, text, again), 0) << c.source;
    EXPECT_EQ(again.code, code) << c.source;
  }
}

// The keyword table must be sorted strictly under the 1252 text comparison. That rules out
// duplicate names, and each name may have at most 15 characters.
TEST(Keywords, TableIsSortedAndBilingual) {
  auto table = KeywordTable();
  ASSERT_EQ(table.size(), 263u);
  for (size_t i = 1; i < table.size(); ++i) {
    const char* a = table[i - 1].name;
    const char* b = table[i].name;
    EXPECT_EQ(CompareText1252(a, std::strlen(a), b, std::strlen(b), 0), -1) << a << " " << b;
    EXPECT_LE(std::strlen(b), 15u);
  }
  struct Case {
    std::u16string name;
    int group;
    int code;
  };
  // German and English names map to the same group and code, and matching ignores case. "GROESSER"
  // does not match "größer", so umlauts are not spelled out in place of their letters.
  const Case cases[] = {{u"und", 0, 44},
                        {u"AND", 0, 44},
                        {u"Und", 0, 44},
                        {u"oder", 0, 92},
                        {u"gr\u00f6\u00dfer", 0, 133},
                        {u"GROESSER", -1, 0},
                        {u"Links", 207, 35},
                        {u"leftstr", 207, 35},
                        {u"\u00e4hnlich", 0, 136},
                        {u"XWert", 0, 213},
                        {u"EsGibt", 0, 218},
                        {u"nothing", -1, 0}};
  for (const Case& c : cases) {
    const TVdbKeyword* k = FindKeyword(c.name);
    if (c.group < 0) {
      EXPECT_EQ(k, nullptr);
      continue;
    }
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->group, c.group);
    EXPECT_EQ(k->code, c.code);
  }
}

// The function descriptions and the keyword table must cover exactly the same group and code
// pairs. Each signature is a set of type letters separated by single blanks, and only the first
// letter, the result, may be X.
TEST(Keywords, FunctionTableDescribesEveryPair) {
  auto functions = FunctionTable();
  EXPECT_EQ(functions.size(), 233u);
  std::set<std::pair<int, int>> keyword_pairs;
  for (const TVdbKeyword& k : KeywordTable()) keyword_pairs.emplace(k.group, k.code);
  std::set<std::pair<int, int>> described;
  for (const TVdbFunctionDesc& f : functions) {
    std::string where = std::to_string(f.group) + "/" + std::to_string(f.code);
    described.emplace(f.group, f.code);
    EXPECT_TRUE(keyword_pairs.count({f.group, f.code})) << where;
    ASSERT_NE(f.signature, nullptr) << where;
    ASSERT_NE(f.description, nullptr) << where;
    EXPECT_GT(std::strlen(f.description), 10u) << where;
    // Type letters separated by blanks, the result first; only the result
    // may be "nothing".
    std::string sig = f.signature;
    // A signature of n letters has 2n - 1 characters. For example, "S S R" has 5 characters, which
    // gives 3 letters, so the form can take at most 2 arguments.
    size_t letters = (sig.size() + 1) / 2;
    for (size_t i = 0; i < sig.size(); ++i) {
      if (i % 2 == 1) {
        EXPECT_EQ(sig[i], ' ') << where;
      } else {
        EXPECT_NE(std::string(i == 0 ? "RSTX" : "RST").find(sig[i]), std::string::npos) << where;
      }
    }
    EXPECT_LE(f.arg_count, letters - 1) << where;
    if (f.kind == kKindFunction) {
      EXPECT_NE(sig[0], 'X') << where;
    }
  }
  EXPECT_EQ(described, keyword_pairs);

  // The needed count is the number of arguments a call must give. It can be below the signature's
  // count: rounding ("R R R") needs 1 of its 2 arguments.
  struct Case {
    int group;
    int code;
    std::vector<std::string> signatures;  // every form, in table order
    int needed;
    const char* description;  // of the first form
  };
  const Case cases[] = {
      {202, 1, {"R R"}, 1, "Removes the sign from a number."},
      {207, 35, {"S S R"}, 2, "Returns the left part of the string."},
      {206, 1, {"R S S"}, 2, "Searches a substring within a string."},
      {0, 213, {"S R S S S S S S", "R R R R R R R R"}, 2, "Selects one of a list of values."},
      {207, 22, {"R R R"}, 1, "Rounds a number to a number of decimal places."},
      {206, 15, {"S S S"}, 1, "Removes leading characters from a string."},
      {203, 25, {"R T"}, 0, "Returns the current record number of a table."},
      {207, 1, {"R R", "S S"}, 1, "Returns the highest value of the type of a number."},
      {207, 26, {"R S", "S S"}, 1, "Evaluates a string as a numeric expression."},
      {207, 46, {"R R R", "R S R"}, 2, "Returns the position of a number in an array."},
      {200, 6, {"S R"}, 1, "Returns a number for the day of week of a given date value."},
  };
  for (const Case& c : cases) {
    std::string where = std::to_string(c.group) + "/" + std::to_string(c.code);
    auto forms = FindFunctions(static_cast<uint8_t>(c.group), static_cast<uint8_t>(c.code));
    std::vector<std::string> signatures;
    for (const TVdbFunctionDesc& f : forms) signatures.push_back(f.signature);
    EXPECT_EQ(signatures, c.signatures) << where;
    const TVdbFunctionDesc* first =
        FindFunction(static_cast<uint8_t>(c.group), static_cast<uint8_t>(c.code));
    // The first form must be the very entry that FindFunction returns, so both lookups read the
    // same table entries.
    ASSERT_EQ(first, forms.data()) << where;
    EXPECT_EQ(first->arg_count, c.needed) << where;
    EXPECT_STREQ(first->description, c.description) << where;
  }
  // A pair with no description gives an empty list, and an unknown group gives null.
  EXPECT_TRUE(FindFunctions(207, 4).empty());
  EXPECT_EQ(FindFunction(255, 1), nullptr);
}

}  // namespace
}  // namespace vdb
