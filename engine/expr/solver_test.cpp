#include "engine/expr/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/expr/date_text.h"
#include "engine/expr/keywords.h"
#include "engine/expr/test_tables.h"
#include "engine/files/fs/os_env.h"

namespace vdb {
namespace {

// Builds a column descriptor. Only string columns get a size (40); every other type gets 0.
// Enumeration values are moved in, and the default is an empty list.
TVdbColumnDesc Col(const char16_t* name, int16_t type, std::vector<std::u16string> values = {}) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = type == ctString ? 40 : 0;
  d.enum_values = std::move(values);
  return d;
}

// A fixed clock: 1 January 2000, 06:00.
class FixedEnv : public TVdbOsEnv {
 public:
  // The day number 730486 is shifted to count from DayNumberOf(1899, 12, 30). The added quarter
  // day is the 06:00 that the Now function reports as 360 minutes.
  double Now() override { return 730486 - DayNumberOf(1899, 12, 30) + 0.25; }
  // Always returns the top of the range, so Random(10) yields 9 on every run.
  uint32_t Random(uint32_t range) override { return range - 1; }
};

using T = TVdbMemoryTable;

// Fixture whose table columns are numbered from 1 in declaration order: Title is 1, status 2,
// Priority 3 and DueDate 6. Index keys in the tests below refer to columns by these numbers.
class SolverTest : public ::testing::Test {
 protected:
  SolverTest()
      : tasks_(u"ToDoEvents",
               {Col(u"Title", ctString), Col(u"status", ctSmallInt), Col(u"Priority", ctSmallInt),
                Col(u"SortIndex", ctSmallInt), Col(u"Note", ctMemo), Col(u"DueDate", ctDate),
                Col(u"RecordId", ctAutoInc), Col(u"Picture", ctBlob)}),
        services_(1) {
    // The fixed environment is installed before anything can read the clock. The previous one is
    // kept so that the destructor can put it back.
    old_env_ = SetVdbEnv(&env_);
    TVdbVariant memo;
    memo.type = vtMemo;
    memo.text = u"buy milk and bread";
    // The memo and the blob carry a number as well as their text; the blob text is five characters
    // long, which BlobSize($Picture) reports as 5.
    memo.number = 1;
    TVdbVariant blob;
    blob.type = vtBlob;
    blob.text = u"\x89PNG\r";
    blob.number = 1;
    // A blob-typed value with no content, so BlobSize($Picture) > 0 holds only for record 1.
    TVdbVariant no_blob;
    no_blob.type = vtBlob;
    // Record 1: Apples, status 0, Priority 1, SortIndex 1, a memo, the due day 730486, RecordId 10
    // and a blob.
    tasks_.Add({T::Str(u"Apples"), T::Num(0), T::Num(1), T::Num(1), memo, T::Num(730486),
                T::Num(10), blob});
    // Record 2 is due one day later (730487) and has no memo or blob content.
    tasks_.Add({T::Str(u"Bananas"), T::Num(1), T::Num(3), T::Num(1), T::Null(), T::Num(730487),
                T::Num(11), no_blob});
    // Record 3 has a NULL DueDate, which DueDate used as a condition treats as false and Day/Jahr
    // comparisons never match.
    tasks_.Add({T::Str(u"Cherries"), T::Num(2), T::Num(5), T::Num(0), T::Null(), T::Null(),
                T::Num(12), no_blob});
    // The table is registered as file number 1, which FileNo, MaxFile and SetCurrentTable(1) all
    // refer to.
    catalog_.Put(1, &tasks_);
    services_.SetTables(&catalog_);
    // Installs the keywords before the first translation. The tests use both English and German
    // spellings (and/und, like/wie, Exists/EsGibt).
    InstallLanguage(services_);
    // Makes bare column names such as Priority resolve against table 1.
    SolverOf(services_).SetCurrentTable(1);
  }
  // Runs before the members are destroyed, so the global environment never points at a destroyed
  // env_.
  ~SolverTest() override { SetVdbEnv(old_env_); }

  // Translates text into code. A failed translation is reported with the session's last message,
  // but its code is still returned so that the caller's evaluation shows the error too.
  std::string Code(const std::u16string& text) {
    uint64_t mask = 0;
    std::string code;
    int16_t r = CoderOf(services_).TranslateText(0, 1, text, mask, code);
    EXPECT_EQ(r, 0) << Utf16ToUtf8(text) << ": " << services_.LastMessage();
    return code;
  }
  // The records (1-based) for which the condition holds in a mode.
  std::vector<int> Matching(const std::u16string& text, uint8_t mode = kModeTest) {
    // The text is translated once, and that one code is evaluated against each record in turn.
    std::string code = Code(text);
    std::vector<int> out;
    for (int r = 1; r <= tasks_.RecordCount(); ++r) {
      tasks_.GoRecord(r);
      if (SolverOf(services_).EvaluateCondition(code, mode)) out.push_back(r);
    }
    // Leaves the table on record 1, which the value tests that follow in the same test assume.
    tasks_.GoRecord(1);
    return out;
  }

  // Declared before services_ and set as the environment in the constructor body, so it exists for
  // the whole fixture lifetime.
  FixedEnv env_;
  TVdbOsEnv* old_env_ = nullptr;
  TVdbMemoryTable tasks_;
  // Holds table pointers only; tasks_ and any table a test puts into it must outlive the
  // evaluations that reach them.
  TVdbMemoryCatalog catalog_;
  // Constructed last, so catalog_ already exists when SetTables receives its address.
  TVdbServices services_;
};

// Each case gives the mode, the expected error code and message, and either a number or a string
// result.
TEST_F(SolverTest, ValuesAndErrors) {
  struct Case {
    const char16_t* text;
    uint8_t mode;
    int16_t error;
    const char* message;  // of the error
    double number;        // when the value is a number
    const char16_t* str;  // when the value is a string
  };
  // Worked values: 7 div 2 + 7 mod 2 is 3 + 1 = 4, and -7 div 2 truncates to -3. The suffix ";2"
  // rounds 2/3 to 0.67. 1/0 is an error only in test mode; pre-test gives 0 without one. Title[2,
  // 3] takes three characters from position 2, giving "ppl", and 12:30 is 750 minutes. Choice
  // evaluates only the argument it picks, and an index outside 1..3 (0 or 9) picks the last one.
  const Case cases[] = {
      {u"1 + 2 * 3", kModeTest, 0, "", 7, nullptr},
      {u"(1 + 2) * 3", kModeTest, 0, "", 9, nullptr},
      {u"7 div 2 + 7 mod 2", kModeTest, 0, "", 4, nullptr},
      {u"-7 div 2", kModeTest, 0, "", -3, nullptr},
      {u"2.5 div 1", kModeTest, 0, "", 2, nullptr},  // ties round to even
      {u"10 / 4", kModeTest, 0, "", 2.5, nullptr},
      {u"2 / 3 ;2", kModeTest, 0, "", 0.67, nullptr},
      {u"1/0", kModePreTest, 0, "", 0, nullptr},
      {u"1/0", kModeTest, 43, "Real overflow", 0, nullptr},
      {u"5 mod 0", kModeTest, 43, "Real overflow", 0, nullptr},
      {u"'abc' + 1", kModeTest, 44, "Type mismatch: WideString<->Real", 0, nullptr},
      {u"'abc' - 'b'", kModeTest, 44, "Type mismatch: WideString<->WideString", 0, nullptr},
      {u"-'abc'", kModeTest, 42, "Operator not allowed for operand", 0, nullptr},
      {u"'ab' + \"cd\"", kModeTest, 0, "", 0, u"abcd"},
      {u"Title + '!'", kModeTest, 0, "", 0, u"Apples!"},
      {u"Title[2, 3]", kModeTest, 0, "", 0, u"ppl"},
      {u"Title[2]", kModeTest, 0, "", 0, u"p"},
      {u"'abc'[5]", kModeTest, 0, "", 0, u""},
      {u"'abc'[2, 99999999999999999999]", kModeTest, 0, "", 0, u"bc"},
      {u"'abc'[99999999999999999999]", kModeTest, 0, "", 0, u""},
      {u"^M", kModeTest, 0, "", 0, u"\r"},
      {u"Priority * 2", kModeTest, 0, "", 2, nullptr},
      {u"12:30", kModeTest, 0, "", 750, nullptr},
      {u"1 2", kModeTest, 45, "Invalid character \"C\"", 0, nullptr},
      {u"Choice(2, 'a', 'b', 'c')", kModeTest, 0, "", 0, u"b"},
      {u"XWert(9, 'a', 'b', 'c')", kModeTest, 0, "", 0, u"c"},
      {u"Choice(0, 1/0, 2)", kModeTest, 0, "", 2, nullptr},
      {u"Choice(1, 1/0, 2)", kModeTest, 43, "Real overflow", 0, nullptr},
  };
  for (const Case& c : cases) {
    TVdbVariant v;
    int16_t r = SolverOf(services_).EvaluateValue(Code(c.text), c.mode, v);
    EXPECT_EQ(r, c.error) << Utf16ToUtf8(c.text);
    // A failed evaluation must leave the result empty rather than partly filled.
    if (c.error != 0) {
      EXPECT_EQ(services_.LastMessage(), c.message) << Utf16ToUtf8(c.text);
      EXPECT_EQ(v.type, vtEmpty);
    } else if (c.str != nullptr) {
      EXPECT_TRUE(v.IsString()) << Utf16ToUtf8(c.text);
      EXPECT_EQ(v.text, c.str) << Utf16ToUtf8(c.text);
    } else {
      EXPECT_EQ(v.type, vtNumber) << Utf16ToUtf8(c.text);
      // The tolerance is tight enough that 0.67 passes only if the ";2" rounding really happened.
      EXPECT_NEAR(v.number, c.number, 1e-9) << Utf16ToUtf8(c.text);
    }
  }
}

TEST_F(SolverTest, ConditionsOverRecords) {
  struct Case {
    const char16_t* text;
    std::vector<int> records;
  };
  // The empty condition accepts every record. A comparison with NULL is false, not undetermined,
  // so its negation accepts all records. Default text comparison ignores case, as Title = 'apples'
  // matching record 1 shows. von/bis is inclusive, yet Cherries sorts after 'C' and is left out.
  // Under OR, a true right side still matches even though 1/0 makes the left side an error.
  const Case cases[] = {
      {u"", {1, 2, 3}},
      {u"SortIndex = 1", {1, 2}},
      {u"status < 2 and Priority <= 3", {1, 2}},
      {u"status < 2 und Priority > 1", {2}},
      {u"status = 2 OR Priority = 1", {1, 3}},
      {u"status = 2 oder Priority = 1", {1, 3}},
      {u"nicht (status = 0)", {2, 3}},
      {u"not status = 0", {2, 3}},
      {u"DueDate = NULL", {}},
      {u"not (DueDate = NULL)", {1, 2, 3}},
      {u"DueDate <> NULL", {}},
      {u"DueDate > 0", {1, 2}},
      {u"DueDate", {1, 2}},  // a NULL column counts as false
      {u"Title", {1, 2, 3}},
      {u"Title like ''", {1, 2, 3}},
      {u"Title like 'a*'", {1}},
      {u"Title wie '?anana*'", {2}},
      {u"Title like '*rr*'", {3}},
      {u"Title has 'an'", {2}},
      {u"Title | 'An'", {}},
      {u"Title similar 'Banannas'", {2}},
      {u"Title = 'apples'", {1}},
      {u"Title >= 'B'", {2, 3}},
      {u"Title von 'B' bis 'C'", {2}},
      {u"Priority von 2 bis 5", {2, 3}},
      {u"status in [0, 2]", {1, 3}},
      {u"Title in ['Ban*', 'Cherries']", {2, 3}},
      {u"$Note has 'milk'", {1}},
      {u"$Note like 'bre*'", {1}},
      {u"(status + 1) * 2 = 4", {2}},
      {u"Title in Alles", {1, 2, 3}},  // Title, a string column, matches itself
      {u"Day(DueDate) = 2", {2}},
      {u"Jahr(DueDate) = 2000 and Monat(DueDate) = 1", {1, 2}},
      {u"RecNo(ToDoEvents) = 2", {2}},
      {u"CurrentRecordId(ToDoEvents) = 12", {3}},
      {u"FileSize(ToDoEvents) = 3", {1, 2, 3}},
      {u"Exists(ToDoEvents.Priority = 5)", {1, 2, 3}},
      {u"1/0 = 0", {}},
      {u"1/0 = 0 or status = 1", {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Matching(c.text), c.records) << Utf16ToUtf8(c.text);
}

// A comparison that fails with an error is neither true nor false; in test mode the record is
// rejected and the session keeps the message.
TEST_F(SolverTest, ComparisonErrorsMakeThePredicateUndetermined) {
  struct Case {
    const char16_t* text;
    const char* message;
  };
  const Case cases[] = {
      {u"Title = 1", "Type mismatch: String<->Real"},
      {u"Priority von 1 bis 'x'", "Type mismatch: Real<->Real<->WideString"},
      {u"Priority von 1", "Logical operand missing"},
      {u"$Note = 'x'", "Illegal operand"},
      {u"status in ['a', 1]", "Type mismatch: Real<->WideString"},
      {u"Priority in Alles", "Type mismatch: Real->String"},
      {u"status = 1 )", "Invalid character \")\""},
  };
  for (const Case& c : cases) {
    // Clears the previous message so that each case's LastMessage comes from that case alone.
    services_.ClearError();
    EXPECT_EQ(Matching(c.text), std::vector<int>{}) << Utf16ToUtf8(c.text);
    EXPECT_EQ(services_.LastMessage(), c.message) << Utf16ToUtf8(c.text);
  }
  // An undetermined predicate under OR does not hide a true one.
  EXPECT_EQ(Matching(u"Title = 1 or status = 0"), std::vector<int>{1});
  // NOT of undetermined stays undetermined.
  EXPECT_EQ(Matching(u"not (Title = 1)"), std::vector<int>{});
}

// The compare mode is session state and stays set until changed. The test returns it to 0 so that
// the later checks run with default comparison.
TEST_F(SolverTest, SessionComparisonFlags) {
  services_.SetCompareMode(kCompareWildcard);
  // With wildcards on, '=' treats '*' as a pattern; under '<', Apples sorts before 'Ban*'.
  EXPECT_EQ(Matching(u"Title = 'Ban*'"), std::vector<int>{2});
  EXPECT_EQ(Matching(u"Title < 'Ban*'"), std::vector<int>{1});
  services_.SetCompareMode(kCompareCaseSensitive);
  EXPECT_EQ(Matching(u"Title = 'apples'"), std::vector<int>{});
  EXPECT_EQ(Matching(u"Title = 'Apples'"), std::vector<int>{1});
  services_.SetCompareMode(0);
  // "^" moves the part after it to the front before comparing.
  EXPECT_EQ(Matching(u"'Zed^Anna' < 'B'"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Matching(u"'Zed^Anna' = 'Anna Zed'"), (std::vector<int>{1, 2, 3}));
}

TEST_F(SolverTest, DeepestTableOfAJoin) {
  TVdbMemoryTable cats(u"Categories", {Col(u"Rank", ctSmallInt)});
  cats.Add({T::Num(1)});
  catalog_.Put(2, &cats);
  std::vector<uint8_t> order{2, 1};
  struct Case {
    const char16_t* text;
    int deepest;
  };
  const Case cases[] = {{u"Categories.Rank = 1", 0},
                        {u"status = 0", 1},
                        {u"Categories.Rank = 1 and status = 0", 1},
                        {u"1 = 1", -1}};
  for (const Case& c : cases) {
    // Starts at -2, a value no case expects, so every case proves that the solver overwrote it.
    int deepest = -2;
    EXPECT_TRUE(SolverOf(services_).EvaluateCondition(Code(c.text), kModeTest, &order, &deepest))
        << Utf16ToUtf8(c.text);
    EXPECT_EQ(deepest, c.deepest) << Utf16ToUtf8(c.text);
  }
}

TEST_F(SolverTest, PreTestAnswersFromTheKeyAlone) {
  // The key holds only status (column 2), ascending.
  tasks_.SetIndexKey({{2, false}});  // status
  // Title is not in the key: undetermined, so the record cannot be rejected.
  EXPECT_EQ(Matching(u"Title = 'x'", kModePreTest), (std::vector<int>{1, 2, 3}));
  // False on the key column rejects records 1 and 3 even though the Title part is undetermined.
  EXPECT_EQ(Matching(u"status = 1 and Title = 'x'", kModePreTest), std::vector<int>{2});
  // Under OR, the undetermined Title part keeps every record.
  EXPECT_EQ(Matching(u"status = 1 or Title = 'x'", kModePreTest), (std::vector<int>{1, 2, 3}));
}

TEST_F(SolverTest, LogicTablesOfBothModes) {
  // Literal truth values: 1 = 1 true, 1 = 2 false, Title = 1 undetermined (an error).
  const char16_t* v[3] = {u"(1 = 1)", u"(1 = 2)", u"(Title = 1)"};
  // Row and column are the left and right operand, and entries use the encoding 0 true, 1 false, 2
  // undetermined. False dominates AND, and true dominates OR.
  const uint8_t kAndNormal[3][3] = {{0, 1, 2}, {1, 1, 1}, {2, 1, 2}};
  const uint8_t kOrNormal[3][3] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 2}};
  // Test mode rejects undetermined results while pre-test accepts them. False in test mode but
  // true in pre-test therefore means undetermined (2), and false in both means false (1).
  auto truth = [&](const std::u16string& text) -> int {
    std::string code = Code(text);
    bool test = SolverOf(services_).EvaluateCondition(code, kModeTest);
    bool pre = SolverOf(services_).EvaluateCondition(code, kModePreTest);
    return test ? 0 : (pre ? 2 : 1);
  };
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      std::u16string l = v[a];
      std::u16string r = v[b];
      EXPECT_EQ(truth(l + u" and " + r), kAndNormal[a][b]) << a << " and " << b;
      EXPECT_EQ(truth(l + u" or " + r), kOrNormal[a][b]) << a << " or " << b;
    }
    const int kNotNormal[3] = {1, 0, 2};
    EXPECT_EQ(truth(std::u16string(u"not ") + v[a]), kNotNormal[a]);
  }
}

TEST_F(SolverTest, VariablesAssignmentAndInlineDefinitions) {
  TVdbVariables& vars = services_.Variables();
  // A positive id means the variable was created.
  int16_t x = vars.AddVariable("x", 0, kVarFloat, 0);
  ASSERT_GT(x, 0);
  TVdbVariant v;
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"x := 4 + 1"), kModeTest, v), 0);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"x * 2"), kModeTest, v), 0);
  EXPECT_EQ(v.number, 10);
  // Assigning a string to a float variable fails with 44, and its message names both types.
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"x := 'a'"), kModeTest, v), 44);
  EXPECT_EQ(services_.LastMessage(), "Type mismatch: WideString->Real");
  vars.AddVariable("fixed", 0, kVarFloat, kVarConstant);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"fixed := 1"), kModeTest, v), 125);
  EXPECT_EQ(services_.LastMessage(), "Cannot assign to constant");

  // The inline definition yields Priority * 2 + 1 = 3 on record 1. The variable it defines then
  // stays available, and on record 2 it computes 3 * 2 = 6.
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"{double = Priority * 2} + 1"), kModeTest, v),
            0);
  EXPECT_EQ(v.number, 3);
  tasks_.GoRecord(2);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"double"), kModeTest, v), 0);
  EXPECT_EQ(v.number, 6);
  tasks_.GoRecord(1);

  TVdbVariableDef def = CoderOf(services_).DefineVariable(u"half = Priority / 2");
  EXPECT_EQ(def.error, 0);
  EXPECT_EQ(def.result_type, vtNumber);
  // A definition without '=' fails with a negative code, unlike the positive codes run-time errors
  // return.
  EXPECT_EQ(CoderOf(services_).DefineVariable(u"half Priority").error, -54);
  EXPECT_EQ(services_.LastMessage(), "'=' missing");

  // The bound is the highest index, so arr has elements 0..2. arr[0] is still 0, which makes
  // arr[1] + arr[0] equal 7, and arr[3] fails with 81.
  std::vector<int32_t> bounds{2};
  vars.AddVariable("arr", 0, kVarFloat, 0, 0, 0, &bounds);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"arr[1] := 7"), kModeTest, v), 0);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"arr[1] + arr[0]"), kModeTest, v), 0);
  EXPECT_EQ(v.number, 7);
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"arr[3]"), kModeTest, v), 81);

  // Column assignment checks the column's type.
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"Priority := 4"), kModeTest, v), 0);
  EXPECT_EQ(Matching(u"Priority = 4"), std::vector<int>{1});
  EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(u"Priority := 'x'"), kModeTest, v), 44);
}

TEST_F(SolverTest, SelectionsRangeOverTheirTables) {
  TVdbMemoryTable cats(u"Categories", {Col(u"Name", ctString), Col(u"Rank", ctSmallInt)});
  cats.Add({T::Str(u"Fruit"), T::Num(3)});
  cats.Add({T::Str(u"Veg"), T::Num(5)});
  catalog_.Put(2, &cats);
  struct Case {
    const char16_t* text;
    double number;
  };
  // On record 1, Priority is 1, so both ranks (3 and 5) count. LinkSum gives (3 + 5) * 2 = 16.
  const Case cases[] = {
      {u"LinkCount(Categories.Rank > Priority)", 2},  // on record 1, Priority 1
      {u"LinkCount(Categories.Rank > 4)", 1},
      {u"LinkCount(Categories.Rank > 4)S", 1},  // the output layer's suffix
      {u"LinkSum(Categories.Rank * 2, Categories.Rank > 0)", 16},
      {u"Exists(Categories.Name = 'Veg')", 1},
      {u"EsGibt(Categories.Name = 'Meat')", 0},
  };
  for (const Case& c : cases) {
    TVdbVariant v;
    ASSERT_EQ(SolverOf(services_).EvaluateValue(Code(c.text), kModeTest, v), 0)
        << Utf16ToUtf8(c.text) << services_.LastMessage();
    EXPECT_EQ(v.number, c.number) << Utf16ToUtf8(c.text);
  }
  // Every walk over Categories must leave it on the record it started from.
  EXPECT_EQ(cats.CurrentRecord(), 1);  // the walk puts the records back
  TVdbVariant set;
  ASSERT_EQ(SolverOf(services_).EvaluateValue(Code(u"Sel(Categories.Rank >= 3)"), kModeTest, set),
            0);
  // A selection yields a special value whose number is the handle AddRecordsTo reads the selected
  // records from.
  ASSERT_EQ(set.type, vtSpecial);
  std::vector<int32_t> records;
  services_.Variables().AddRecordsTo(static_cast<int>(set.number), records);
  EXPECT_EQ(records, (std::vector<int32_t>{1, 2}));
}

TEST_F(SolverTest, IndexAnalysisScoresAndRanges) {
  TVdbCoreSolver& solver = SolverOf(services_);
  struct Case {
    const char16_t* text;
    std::vector<TVdbKeyColumn> key;
    int score;
    std::u16string low;
    std::u16string high;
  };
  // The highest key text of full length, 255 characters; it is the open upper side of a range.
  const std::u16string top = TVdbServices::HighWideText(255);
  const std::u16string a_high = u"A" + TVdbServices::HighWideText(254);
  // Scores seen here: 4 for an equality, 3 for a like or similar prefix, 2 for von/bis and 1 for a
  // one-sided comparison. Two key columns give 8 for equal + equal, 6 for equal + von/bis and 5
  // for equal + one-sided. A like prefix is padded with top characters up to 255: "A" plus 254, or
  // "B,a" plus 252. A descending column swaps the sides, so status > 1 keys from top down to "1".
  // Only the first term on a key column, in written order, is used. Parentheses, not, OR and
  // column-to-column comparisons give no range.
  const Case cases[] = {
      {u"status = 1", {{2, false}}, 4, u"1", u"1"},
      {u"status von 1 bis 3", {{2, false}}, 2, u"1", u"3"},
      {u"status < 2", {{2, false}}, 1, u"", u"2"},
      {u"status >= 2", {{2, false}}, 1, u"2", top},
      {u"Title like 'A*'", {{1, false}}, 3, u"A", a_high},
      {u"Title similar 'Apfel'", {{1, false}}, 3, u"A", a_high},
      // A second key column joins the first after the list separator; its
      // open side names the first column alone.
      {u"status = 1 and Priority <= 3", {{2, false}, {3, false}}, 5, u"1", u"1,3"},
      {u"status = 1 and Priority > 3", {{2, false}, {3, false}}, 5, u"1,3", u"1"},
      {u"status = 1 and Priority = 3", {{2, false}, {3, false}}, 8, u"1,3", u"1,3"},
      {u"status = 1 and Priority von 2 bis 4", {{2, false}, {3, false}}, 6, u"1,2", u"1,4"},
      {u"status = 1 and Priority > 3", {{2, false}, {3, true}}, 5, u"1", u"1,3"},
      {u"status = 1 and Title like 'B,a*'",
       {{2, false}, {1, false}},
       7,
       u"1,(B,a)",
       u"1,(B,a" + TVdbServices::HighWideText(252) + u")"},
      {u"Priority <= 3 and status = 1", {{2, false}, {3, false}}, 4, u"1", u"1"},
      {u"status = 1 and Priority < 3 and Priority = 2", {{2, false}, {3, false}}, 5, u"1", u"1,3"},
      // A value holding the separator or parentheses keeps its place as one
      // column's value; one the key builder cannot read back gives no range.
      {u"Title = 'a,b'", {{1, false}}, 4, u"(a,b)", u"(a,b)"},
      {u"Title = '(x)'", {{1, false}}, 4, u"((x))", u"((x))"},
      {u"Title = 'a)b,c'", {{1, false}}, 0, u"", u""},
      {u"status = 1", {{2, true}}, 4, u"1", u"1"},
      {u"status > 1", {{2, true}}, 1, top, u"1"},
      {u"status = 1", {{3, false}}, 0, u"", u""},
      {u"(status = 1)", {{2, false}}, 0, u"", u""},
      {u"not status = 1", {{2, false}}, 0, u"", u""},
      {u"status = Priority", {{2, false}}, 0, u"", u""},
      {u"status = 1 or Priority = 2", {{2, false}}, 0, u"", u""},
      {u"DueDate = 01.01.2000", {{6, false}}, 4, u"01.01.2000", u"01.01.2000"},
  };
  for (const Case& c : cases) {
    // The key, the range and the score all carry over between cases, so each is reset before the
    // next analysis.
    tasks_.SetIndexKey(c.key);
    tasks_.ResetRange();
    solver.ResetIndexScore();
    EXPECT_TRUE(solver.AnalyseCondition(Code(c.text), kModeAnalysis, 1)) << Utf16ToUtf8(c.text);
    EXPECT_EQ(solver.GetIndexScore(), c.score) << Utf16ToUtf8(c.text);
    if (c.score > 0) {
      EXPECT_EQ(tasks_.range_low, c.low) << Utf16ToUtf8(c.text);
      EXPECT_EQ(tasks_.range_high, c.high) << Utf16ToUtf8(c.text);
    } else {
      EXPECT_FALSE(tasks_.has_range) << Utf16ToUtf8(c.text);
    }
  }
  // A number beyond any date keys as the last day there is, not as a wrapped one.
  tasks_.SetIndexKey({{6, false}});
  tasks_.ResetRange();
  solver.ResetIndexScore();
  // The number is far beyond any day number; the low side must be INT32_MAX's day text.
  EXPECT_TRUE(solver.AnalyseCondition(Code(u"DueDate >= 99999999999999999999"), kModeAnalysis, 1));
  EXPECT_EQ(NarrowToAnsi(tasks_.range_low), DayNumberText(INT32_MAX));
  // A condition that does not involve the table is decided in the analysis.
  tasks_.SetIndexKey({{2, false}});
  solver.ResetIndexScore();
  // A condition without table columns is decided in the analysis, and a false one returns false.
  EXPECT_FALSE(solver.AnalyseCondition(Code(u"1 = 2"), kModeAnalysis, 1));
}

TEST_F(SolverTest, Functions) {
  struct Case {
    const char16_t* text;
    double number;
    const char16_t* str;
  };
  // 730486 is 1 January 2000 (DateStr), and day 0 is no date, so it gives empty texts and week 0.
  // Round defaults to one place and rounds halves away from zero: 2.25 gives 2.3 and -2.25 gives
  // -2.3. Chr(321) gives "A" because 321 - 256 = 65. Scan counts overlapping matches, so "aa"
  // occurs 3 times in "aaaa". The bit functions give 12 and 10 = 8, 12 or 10 = 14 and 12 and not
  // 10 = 4. FSum(RecordId) is 10 + 11 + 12 = 33, and adding record 1's Priority gives 34.
  const Case cases[] = {
      {u"DayOfWeek(730486)", 0, u"Samstag"},
      {u"DayOfWeek(0)", 0, u""},
      {u"Round(2.25)", 2.3, nullptr},
      {u"Round(2.25, 0)", 2, nullptr},
      {u"Round(-2.25, 1)", -2.3, nullptr},
      {u"Round(2.675, 2)", 2.68, nullptr},
      {u"Round(9.96, 1)", 10, nullptr},
      {u"RightStr('abc', 5)", 0, u"abc"},
      {u"RightStr('abc', 2)", 0, u"bc"},
      {u"Rechts('abc', 1)", 0, u"c"},
      {u"LeftStr('abc', 0)", 0, u""},
      {u"Links('abc', 2)", 0, u"ab"},
      {u"LTrim('xxab', 'x')", 0, u"ab"},
      {u"LTrim('  xab')", 0, u"xab"},
      {u"RTrim('abyy', 'y')", 0, u"ab"},
      {u"Day(730486)", 1, nullptr},
      {u"Month(730486 + 31)", 2, nullptr},
      {u"Year(730486)", 2000, nullptr},
      {u"Week(730486)", 1, nullptr},
      {u"Week(730486 + 1)", 1, nullptr},
      {u"Week(730486 + 2)", 2, nullptr},
      {u"Week(0)", 0, nullptr},
      {u"DateStr(730486)", 0, u"01.01.2000"},
      {u"DateStr(0)", 0, u""},
      {u"TimeStr(750.9)", 0, u"12:30"},
      {u"DateTimeStr(24.12.2006_13:05:09.120)", 0, u"24.12.2006_13:05:09.120"},
      {u"DateTimeVal('24.12.2006 12:00') - 24.12.2006", 0.5, nullptr},
      {u"Hour(0.5 + 1/86400)", 12, nullptr},
      {u"Minute(0.5 + 61/86400)", 1, nullptr},
      {u"Second(0.5 + 61/86400)", 1, nullptr},
      {u"MilliSecond(0.5 + 0.25/86400)", 250, nullptr},
      {u"Today", 730486, nullptr},
      {u"Now", 360, nullptr},
      {u"TimeToDateTime(720)", 730486.5, nullptr},
      {u"Upper('straße äb')", 0, u"STRAßE ÄB"},
      {u"Lower('ÄB')", 0, u"äb"},
      {u"Length('abc')", 3, nullptr},
      {u"Asc('A')", 65, nullptr},
      {u"Asc('')", 0, nullptr},
      {u"Chr(321)", 0, u"A"},
      {u"Soundex('Robert')", 0, u"R163"},
      {u"Soundex('Tymczak')", 0, u"T522"},
      {u"Swap('Mann^Thomas')", 0, u"Thomas^Mann"},
      {u"Pos('b', 'abcb')", 2, nullptr},
      {u"Pos('x', 'abc')", 0, nullptr},
      {u"Scan('aa', 'aaaa')", 3, nullptr},
      {u"NTimes('ab', 3)", 0, u"ababab"},
      {u"XMal('-', 2)", 0, u"--"},
      {u"FillStr('ab', 5)", 0, u"ababa"},
      {u"Exchange('a-b', 'a', 'b')", 0, u"b-a"},
      {u"Subst('a-a', 'a', 'xy')", 0, u"xy-xy"},
      {u"Str(1.5)", 0, u"1.5"},
      {u"Str(2.345, 2)", 0, u"2.35"},
      {u"DigitStr(205)", 0, u"zwei null fünf"},
      {u"Val('2 * 3')", 6, nullptr},
      {u"Val('2 *')", 0, nullptr},
      {u"ValStr('\"a\" + \"b\"')", 0, u"ab"},
      {u"ToReal(' 2.5 ')", 2.5, nullptr},
      {u"ToReal('')", 0, nullptr},
      {u"Abs(-2)", 2, nullptr},
      {u"Frac(2.75)", 0.75, nullptr},
      {u"Int(-2.75)", -2, nullptr},
      {u"Sqrt(16)", 4, nullptr},
      {u"Exp(0)", 1, nullptr},
      {u"Arctan(1) * 4", M_PI, nullptr},
      {u"Random(10)", 9, nullptr},
      {u"BitAnd(12, 10) + BitOr(12, 10) * 100 + BitAndNot(12, 10) * 10000", 8 + 1400 + 40000,
       nullptr},
      {u"TestBit(4, 2)", 1, nullptr},
      {u"ToHtml('<a&b>')", 0, u"&lt;a&amp;b&gt;"},
      {u"OemToAnsi(Chr(129))", 0, u"ü"},
      {u"AnsiToOem('ü')", 0, u"\x81"},
      {u"Length(Bold(1) + Italic(0))", 2, nullptr},
      {u"High(-5)", std::numeric_limits<double>::max(), nullptr},
      {u"High('abc')", 0, u"\U0010FFFF\U0010FFFF\U0010FFFF"},
      {u"Length(High(''))", 255, nullptr},
      {u"Note($Note)", 0, u"buy milk and bread"},
      {u"Memo2Html('a<b\r\nc\nd\r\re\"')", 0, u"a&lt;b<br>c<br>d<br><br>e&quot;"},
      {u"Memo2Html($Note)", 0, u"buy milk and bread"},
      {u"StrSort('dcBa')", 0, u"aBcd"},
      {u"StrSort('pear,Apple,fig,apple', ',')", 0, u"Apple,apple,fig,pear"},
      {u"StrSort('')", 0, u""},
      {u"FileNo", 1, nullptr},
      {u"FileNr('todoevents')", 1, nullptr},
      {u"FileNo('Nothing')", 0, nullptr},
      {u"FileNo(7)", 0, nullptr},
      {u"MaxFile", 1, nullptr},
      {u"UserNo", 1, nullptr},
      {u"NetId", 0, u"0"},
      {u"FSum(Priority)", 9, nullptr},
      {u"FSum(ToDoEvents.RecordId) + Priority", 34, nullptr},  // the current record stays
      {u"BlobSize($Picture)", 5, nullptr},
      {u"Calc('1 + 2')", 3, nullptr},
      {u"Wert('\"a\" + \"b\"')", 0, u"ab"},
  };
  // Each function must succeed. String cases compare text, and the rest compare numbers within
  // 1e-9.
  for (const Case& c : cases) {
    TVdbVariant v;
    int16_t r = SolverOf(services_).EvaluateValue(Code(c.text), kModeTest, v);
    EXPECT_EQ(r, 0) << Utf16ToUtf8(c.text) << ": " << services_.LastMessage();
    if (c.str != nullptr) {
      EXPECT_EQ(v.text, c.str) << Utf16ToUtf8(c.text);
    } else {
      EXPECT_NEAR(v.number, c.number, 1e-9) << Utf16ToUtf8(c.text);
    }
  }
}

TEST_F(SolverTest, FunctionErrors) {
  struct Case {
    const char16_t* text;
    int16_t error;
    const char* message;
  };
  // FSum needs a data column; its message shows the argument read back without spaces, as "1+2".
  const Case cases[] = {
      {u"Length(1)", 44, "Type mismatch: Real->String"},
      {u"Abs('x')", 44, "Type mismatch: WideString->Real"},
      {u"LeftStr('abc' 2)", 56, "\",\" expected"},
      {u"Log(0)", 43, "Real overflow"},
      {u"Sqrt(-1)", 43, "Real overflow"},
      {u"Exp(1000)", 43, "Real overflow"},
      {u"DateTimeVal('31.02.2000')", 137, "\"31.02.2000\" is not a valid date"},
      {u"ToReal('12x')", 46, "\"12x\" is not a valid number"},
      {u"High(NULL)", 44, "Type mismatch: <Unknown type>->Real"},
      {u"FSum(1 + 2)", 14, "\"1+2\" is not a data column"},
      {u"FSum(Title)", 44, "Type mismatch: String->Real"},
      {u"FSum", 56, "\"(\" expected"},
      {u"BlobSize(Title)", 49, "Illegal operand"},
      {u"FileNo(NULL)", 44, "Type mismatch: <Unknown type>->String"},
  };
  for (const Case& c : cases) {
    TVdbVariant v;
    EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(c.text), kModeTest, v), c.error)
        << Utf16ToUtf8(c.text);
    EXPECT_EQ(services_.LastMessage(), c.message) << Utf16ToUtf8(c.text);
  }
}

TEST_F(SolverTest, EveryDescribedFunctionIsBuiltOrRefused) {
  // A function the table describes either answers (with a value or an error
  // about its arguments) or is refused when it is translated; none is left
  // answering "unknown" at run time.
  for (const TVdbFunctionDesc& f : FunctionTable()) {
    // Only groups from 200 up that are plain functions are tried.
    if (f.group < 200 || f.kind != kKindFunction) continue;
    std::u16string call = WidenAnsi(KeywordName(f.group, f.code));
    std::string sig = f.signature;
    if (f.arg_count > 0) {
      call += u"(";
      for (size_t i = 1; i <= f.arg_count; ++i) {
        if (i > 1) call += u", ";
        // The signature holds one kind character per argument at the even positions 2, 4, ... 'S'
        // gets a string literal, 'T' the table name, and any other kind the number 1.
        char kind = sig[2 * i];
        call += kind == 'S' ? u"'a'" : (kind == 'T' ? u"ToDoEvents" : u"1");
      }
      call += u")";
    }
    uint64_t mask = 0;
    std::string code;
    // A translation failure is allowed only for a refused keyword and must carry -50; a negative
    // code marks a translation error.
    if (CoderOf(services_).TranslateText(0, 1, call, mask, code) != 0) {
      EXPECT_TRUE(IsRefusedKeyword(f.group, f.code)) << Utf16ToUtf8(call);
      EXPECT_EQ(services_.LastError(), -50) << Utf16ToUtf8(call);
      continue;
    }
    TVdbVariant v;
    // Once translated, the function must never report 50 ("unknown") at run time; any other error
    // about its arguments is accepted.
    EXPECT_NE(SolverOf(services_).EvaluateValue(code, kModeTest, v), 50) << Utf16ToUtf8(call);
  }
}

TEST_F(SolverTest, StoredProcedures) {
  TVdbVariables& vars = services_.Variables();
  auto define = [&](const char* name, const char16_t* text) {
    // Registers a procedure's code under a name. The returned slot number counts up from 1.
    return vars.RegisterName(kNameListProcedures, name, {0, 0, Code(text)});
  };
  ASSERT_EQ(define("twice", u"Priority * 2"), 1);
  ASSERT_EQ(define("greeting", u"'Hello ' + Title"), 2);
  // A procedure's own variables are gone when it returns.
  ASSERT_EQ(define("scratch", u"{tmp = 5} + 1"), 3);
  // Counted after the procedures above exist, so the check after the loop shows that no evaluation
  // leaves variables behind.
  int vars_before = vars.Count();
  ASSERT_EQ(define("endless", u"1"), 4);
  // Registering an existing name reuses slot 4. The new body's call to endless therefore reaches
  // itself, and evaluating it ends in error 60.
  ASSERT_EQ(define("endless", u"endless + 1"), 4);  // now calls itself
  struct Case {
    const char16_t* text;
    int16_t error;
    double number;
    const char16_t* str;
  };
  // Default returns NULL, which the loop checks as vtNull because both its number and its string
  // are unset.
  const Case cases[] = {
      {u"twice + 1", 0, 3, nullptr},
      {u"greeting", 0, 0, u"Hello Apples"},
      {u"Default", 0, 0, nullptr},
      {u"endless", 60, 0, nullptr},
  };
  for (const Case& c : cases) {
    TVdbVariant v;
    std::string code = Code(c.text);
    EXPECT_EQ(SolverOf(services_).EvaluateValue(code, kModeTest, v), c.error)
        << Utf16ToUtf8(c.text) << ": " << services_.LastMessage();
    if (c.error != 0) continue;
    if (c.str != nullptr) {
      EXPECT_EQ(v.text, c.str) << Utf16ToUtf8(c.text);
    } else if (c.number != 0) {
      EXPECT_EQ(v.number, c.number) << Utf16ToUtf8(c.text);
    } else {
      EXPECT_EQ(v.type, vtNull) << Utf16ToUtf8(c.text);
    }
    // The call reads back by the procedure's name.
    std::u16string name(c.text);
    // The text up to the first space is the procedure's name, e.g. "twice" from "twice + 1";
    // without a space the whole text is kept.
    name = name.substr(0, name.find(' '));
    // rfind(name, 0) == 0 means the read-back text starts with the name.
    EXPECT_EQ(CoderOf(services_).Decompile(code).rfind(name, 0), 0u) << Utf16ToUtf8(c.text);
  }
  EXPECT_EQ(vars.Count(), vars_before);
  EXPECT_EQ(Matching(u"twice = 6"), std::vector<int>{2});

  // Registered inside a frame, a procedure is gone with it; its stored calls
  // then answer "unknown" instead of running something else.
  vars.PushFrame();
  ASSERT_EQ(define("inner", u"7"), 5);
  std::string call = Code(u"inner");
  vars.PopFrame();
  TVdbVariant v;
  // Code stored while inner existed now reports 50, reads back as "<?>", and a new translation of
  // the name fails with -50.
  EXPECT_EQ(SolverOf(services_).EvaluateValue(call, kModeTest, v), 50);
  EXPECT_EQ(CoderOf(services_).Decompile(call), u"<?>");
  uint64_t mask = 0;
  std::string code;
  EXPECT_EQ(CoderOf(services_).TranslateText(0, 1, u"inner", mask, code), -50);
}

TEST_F(SolverTest, ComputedTextsAreUndeterminedBeforeTheRecordIsRead) {
  services_.Variables().RegisterName(kNameListProcedures, "prio", {0, 0, Code(u"Priority")});
  tasks_.SetIndexKey({{2, false}});  // status
  // Priority is not in the key: whatever computes from it cannot reject a
  // record from the key alone.
  for (const char16_t* text : {u"Val('Priority') = 3", u"Calc('Priority') = 3", u"prio = 3"}) {
    EXPECT_EQ(Matching(text, kModePreTest), (std::vector<int>{1, 2, 3})) << Utf16ToUtf8(text);
    EXPECT_EQ(Matching(text), std::vector<int>{2}) << Utf16ToUtf8(text);
  }
}

TEST_F(SolverTest, ArrayFunctions) {
  TVdbVariables& vars = services_.Variables();
  std::vector<int32_t> four{3};
  std::vector<int32_t> three{2};
  std::vector<int32_t> grid{1, 1};
  // Bounds are highest indexes: nums has four elements, names and fixed three each, and grid 2 by
  // 2.
  ASSERT_GT(vars.AddVariable("nums", 0, kVarFloat, 0, 0, 0, &four), 0);
  ASSERT_GT(vars.AddVariable("names", 0, kVarWideString, 0, 0, 0, &three), 0);
  ASSERT_GT(vars.AddVariable("grid", 0, kVarSmallInt, 0, 0, 0, &grid), 0);
  ASSERT_GT(vars.AddVariable("fixed", 0, kVarFloat, kVarConstant, 0, 0, &three), 0);
  ASSERT_GT(vars.AddVariable("plain", 0, kVarFloat, 0), 0);
  TVdbVariant v;
  for (const char16_t* set : {u"nums[0] := 5", u"nums[1] := 7", u"nums[2] := 5",
                              u"names[0] := 'Ann'", u"names[1] := 'bob'", u"grid[1, 0] := 4"})
    ASSERT_EQ(SolverOf(services_).EvaluateValue(Code(set), kModeTest, v), 0) << Utf16ToUtf8(set);
  struct Case {
    const char16_t* text;
    int16_t error;
    double number;
  };
  // InArray returns the 0-based index of the first equal element, or -1. grid[1, 0] is at storage
  // position 1 * 2 + 0 = 2. The unset names[2] matches ''. ClrArray returns the number of elements
  // it cleared: 4 + (-1) = 3 for nums, and 3 + (-1) = 2 for names.
  const Case cases[] = {
      {u"InArray(7, nums)", 0, 1},
      {u"InArray(5, nums)", 0, 0},  // the first of equal elements
      {u"InArray(9, nums)", 0, -1},
      {u"InArray('BOB', names)", 0, 1},  // the session's text comparison
      {u"InArray('', names)", 0, 2},
      {u"InArray(4, grid)", 0, 2},  // storage order: the last index varies fastest
      {u"InArray('x', nums)", 44, 0},
      {u"InArray(1, names)", 44, 0},
      {u"InArray(1, plain)", 51, 0},
      {u"InArray(1, nums[0])", 51, 0},
      {u"InArray(1, 2)", 51, 0},
      {u"ClrArray(fixed)", 125, 0},
      {u"ClrArray(nums) + InArray(7, nums)", 0, 3},  // four elements cleared, 7 gone
      {u"ClrArray(names) + InArray('Ann', names)", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SolverOf(services_).EvaluateValue(Code(c.text), kModeTest, v), c.error)
        << Utf16ToUtf8(c.text) << ": " << services_.LastMessage();
    if (c.error == 0) {
      EXPECT_EQ(v.number, c.number) << Utf16ToUtf8(c.text);
    }
  }
}

TEST_F(SolverTest, TableFunctionsInConditions) {
  // Walking the table leaves every record where it was.
  EXPECT_EQ(Matching(u"FSum(Priority) = 9 and Priority = 3"), std::vector<int>{2});
  // Neither a sum nor a blob's size is known from an index key alone.
  tasks_.SetIndexKey({{2, false}});
  EXPECT_EQ(Matching(u"FSum(Priority) = 1", kModePreTest), (std::vector<int>{1, 2, 3}));
  // BlobSize is undetermined from the key, but status = 1 is known false for records 1 and 3.
  EXPECT_EQ(Matching(u"status = 1 and BlobSize($Picture) = 1", kModePreTest), std::vector<int>{2});
  EXPECT_EQ(Matching(u"BlobSize($Picture) > 0"), std::vector<int>{1});
}

TEST_F(SolverTest, Aggregates) {
  TVdbCoreSolver& solver = SolverOf(services_);
  std::string sum = Code(u"Sum(Priority) + Sum(Priority)");
  std::string avg = Code(u"Avg(Priority)");
  std::string rest = Code(u"Count(1) * 1000 + Max(Priority) * 10 + Min(Priority)");
  std::string level = Code(u"Sum[1](Priority)");
  // The same aggregate written twice is one variable.
  EXPECT_EQ(sum.substr(0, 3), sum.substr(4, 3));

  TVdbVariant v;
  // Level 0 resets every level. With no records accumulated, sums and the average are 0, and the
  // average causes no division error.
  solver.ResetAggregates(0, false, 0, 0);
  ASSERT_EQ(solver.EvaluateValue(sum, kModeTest, v), 0);
  EXPECT_EQ(v.number, 0);  // over no records
  ASSERT_EQ(solver.EvaluateValue(avg, kModeTest, v), 0);
  EXPECT_EQ(v.number, 0);

  for (int r = 1; r <= 3; ++r) {
    tasks_.GoRecord(r);
    // Each record is accumulated once, even though Sum(Priority) appears twice in the same code.
    solver.AccumulateAggregates(0xFFFFFFFF, 0);
  }
  ASSERT_EQ(solver.EvaluateValue(sum, kModeTest, v), 0);
  // Each Sum(Priority) is 1 + 3 + 5 = 9, so the code gives 9 + 9 = 18.
  EXPECT_EQ(v.number, 18);  // 1 + 3 + 5, accumulated once per record
  ASSERT_EQ(solver.EvaluateValue(avg, kModeTest, v), 0);
  EXPECT_EQ(v.number, 3);
  ASSERT_EQ(solver.EvaluateValue(rest, kModeTest, v), 0);
  // Count 3 * 1000 + Max 5 * 10 + Min 1 = 3051.
  EXPECT_EQ(v.number, 3051);

  // Resets only level 1: Sum[1] becomes 0, while Avg at level 0 keeps 9 / 3 = 3 until level 0 is
  // reset.
  solver.ResetAggregates(1, false, 0, 0);  // only level 1
  ASSERT_EQ(solver.EvaluateValue(level, kModeTest, v), 0);
  EXPECT_EQ(v.number, 0);
  ASSERT_EQ(solver.EvaluateValue(avg, kModeTest, v), 0);
  EXPECT_EQ(v.number, 3);
  solver.ResetAggregates(0, false, 0, 0);
  ASSERT_EQ(solver.EvaluateValue(avg, kModeTest, v), 0);
  EXPECT_EQ(v.number, 0);
}

}  // namespace
}  // namespace vdb
