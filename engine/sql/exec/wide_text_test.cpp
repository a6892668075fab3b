// Wide text through SQL: conditions served by an index over a WideString
// column, LIKE, ordering, grouping and the string functions, in every
// script and with characters outside the Basic Multilingual Plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/exec/exec_test_util.h"
#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

using exectest::FsKind;
using exectest::SqlWorld;
using Rows = std::vector<std::vector<std::string>>;

// Every row as UTF-8 text, wide columns and wide memos included.
Rows WideRows(TVdbCursor& c) {
  Rows rows;
  std::vector<uint8_t> row(static_cast<size_t>(c.RowSize()) + 1);
  for (int16_t at = c.First(); at >= 0; at = c.Skip(1)) {
    c.BuildRow(row.data());
    std::vector<std::string> values;
    for (int col = 1; col <= c.ColumnCount(); ++col) {
      const TVdbColumn* d = c.Column(col);
      std::u16string text;
      if (d->Kind == kColumnTable && d->Descriptor.type == kFtWideMemo) {
        c.ReadWideMemo(col, text);
      } else {
        std::vector<char16_t> buffer(1024, 0);
        bool is_null = false;
        if (c.GetColumnValue(row.data(), col, kValueWideText, buffer.data(),
                             static_cast<int32_t>(buffer.size() * 2), is_null) != 0) {
          char narrow[512] = {};
          c.GetColumnValue(row.data(), col, kValueText, narrow, sizeof narrow, is_null);
          text = WidenAnsi(narrow);
        } else {
          text = buffer.data();
        }
      }
      values.push_back(Utf16ToUtf8(text));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

class WideText : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_.Run(u"CREATE TABLE W (Id AUTOINC('$Name:40'), Name VARWCHAR(40), Note LONGVARWCHAR)");
    world_.Run(u"CREATE INDEX WName ON W (Name)");
    for (const char16_t* name : kNames) {
      world_.Run(std::u16string(u"INSERT INTO W (Name, Note) VALUES ('") + name + u"', 'Note " +
                 name + u"')");
    }
  }

  Rows Query(const std::u16string& sql) {
    TVdbStatement s(world_.session());
    EXPECT_EQ(s.Prepare(sql), 0) << Utf16ToUtf8(sql) << "\n" << world_.Message();
    EXPECT_EQ(s.Execute(false), 0) << Utf16ToUtf8(sql) << "\n" << world_.Message();
    if (s.ResultCursor() == nullptr) return {};
    return WideRows(*s.ResultCursor());
  }

  static constexpr const char16_t* kNames[] = {u"Call Müller about Łódź trip",
                                               u"łódź",
                                               u"日本語のタスク",
                                               u"👍🏽 thumbs 👨‍👩‍👧",
                                               u"straße",
                                               u"Ärzte",
                                               u"zebra",
                                               u"ΣΊΣΥΦΟΣ",
                                               u"Привет",
                                               u"שלום",
                                               u"مرحبا",
                                               u"Kırmızı",
                                               u"e\u0301clair"};
  TestDir dir_;
  SqlWorld world_{GetParam(), dir_};
};

TEST_P(WideText, ConditionsOverAWideIndexFindEveryScript) {
  struct Case {
    std::u16string where;
    std::vector<std::string> names;  // in index order
  };
  const Case cases[] = {
      {u"Name = 'ŁÓDŹ'", {"łódź"}},
      {u"Name = 'σίσυφος'", {"ΣΊΣΥΦΟΣ"}},
      {u"Name = 'STRASSE'", {"straße"}},
      {u"Name = '日本語のタスク'", {"日本語のタスク"}},
      {u"Name = '👍🏽 thumbs 👨‍👩‍👧'", {"👍🏽 thumbs 👨‍👩‍👧"}},
      {u"Name LIKE 'Ł%'", {"łódź"}},
      {u"Name LIKE '日本%'", {"日本語のタスク"}},
      {u"Name LIKE '_ódź'", {"łódź"}},
      {u"Name LIKE '%ÓDŹ%'", {"Call Müller about Łódź trip", "łódź"}},
      {u"Name >= 'ש'", {"שלום", "مرحبا", "日本語のタスク", "👍🏽 thumbs 👨‍👩‍👧"}},
      {u"Name > 'zebra' AND Name < 'П'", {"łódź", "ΣΊΣΥΦΟΣ"}},
      {u"Name = 'kirmizi'", {}},  // the dotless i is a letter of its own
      {u"UPPER(Name) = 'ПРИВЕТ'", {"Привет"}},
      {u"Note LIKE '%привет%'", {"Привет"}},
  };
  for (const Case& c : cases) {
    const Rows rows = Query(u"SELECT Name FROM W WHERE " + c.where + u" ORDER BY Name");
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r[0]);
    EXPECT_EQ(names, c.names) << Utf16ToUtf8(c.where);
  }
}

TEST_P(WideText, OrderGroupsAndFunctionsKeepEveryCharacter) {
  const Rows ordered = Query(u"SELECT Name FROM W ORDER BY Name");
  std::vector<std::string> names;
  for (const auto& r : ordered) names.push_back(r[0]);
  // 8-bit characters first, in the 8-bit order (accents after their base
  // letter, "ß" as "ss"), then every other character by its code point.
  const std::vector<std::string> expected = {"Ärzte",
                                             "Call Müller about Łódź trip",
                                             "e\u0301clair",
                                             "Kırmızı",
                                             "straße",
                                             "zebra",
                                             "łódź",
                                             "ΣΊΣΥΦΟΣ",
                                             "Привет",
                                             "שלום",
                                             "مرحبا",
                                             "日本語のタスク",
                                             "👍🏽 thumbs 👨‍👩‍👧"};
  EXPECT_EQ(names, expected);

  const Rows f = Query(
      u"SELECT Name, UPPER(Name), LOWER(Name), LEN(Name), SUBSTRING(Name FROM 1 FOR 2), Name || "
      u"'!' "
      u"FROM W WHERE Name = 'łódź' OR Name LIKE '👍%' ORDER BY Name");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], (std::vector<std::string>{"łódź", "ŁÓDŹ", "łódź", "4", "łó", "łódź!"}));
  // Length and SUBSTRING count characters: a surrogate pair is one.
  EXPECT_EQ(f[1], (std::vector<std::string>{"👍🏽 thumbs 👨‍👩‍👧",
                                            "👍🏽 THUMBS 👨‍👩‍👧",
                                            "👍🏽 thumbs 👨‍👩‍👧", "15", "👍🏽",
                                            "👍🏽 thumbs 👨‍👩‍👧!"}));

  world_.Run(u"INSERT INTO W (Name) VALUES ('ŁÓDŹ')");
  const Rows grouped = Query(u"SELECT Name, COUNT(*) FROM W WHERE Name LIKE 'ł%' GROUP BY Name");
  ASSERT_EQ(grouped.size(), 1u);
  EXPECT_EQ(grouped[0][1], "2");
}

// Text that 8-bit text cannot hold reaches a wide column from every place a
// statement takes it: literals in INSERT, UPDATE and the select list, and
// parameters, under the wide type names of other dialects too.
TEST_P(WideText, LiteralsAndParametersOfEveryScriptReachWideColumns) {
  world_.Run(u"CREATE TABLE N (Id AUTOINC, Name NVARCHAR(6), Code NCHAR(2), Body NTEXT)");
  world_.Run(u"INSERT INTO N (Name, Code, Body) VALUES ('Привет', 'Ωμ', 'Κείμενο 日本')");
  world_.Run(u"INSERT INTO N (Name, Code) VALUES ('Łódź', 'x')");
  world_.Run(u"UPDATE N SET Body = 'ŻÓŁW 🐢' WHERE Name = 'łódź'");
  {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(u"INSERT INTO N (Name, Body) VALUES (:n, :b)"), 0) << world_.Message();
    ASSERT_EQ(s.SetParameter(u"n", u"שלום", ctWideString), 0) << world_.Message();
    ASSERT_EQ(s.SetParameter(u"b", u"עברית ✓", ctWideString), 0) << world_.Message();
    ASSERT_EQ(s.Execute(false), 1) << world_.Message();
  }
  {
    TVdbStatement s(world_.session());
    ASSERT_EQ(s.Prepare(u"UPDATE N SET Code = :c WHERE Name = :n"), 0) << world_.Message();
    ASSERT_EQ(s.SetParameter(u"c", u"ש", ctWideString), 0);
    ASSERT_EQ(s.SetParameter(u"n", u"ШАЛОМ", ctWideString), 0);
    EXPECT_EQ(s.Execute(false), 0) << "no name folds to ШАЛОМ";
    ASSERT_EQ(s.SetParameter(u"n", u"שלום", ctWideString), 0);
    EXPECT_EQ(s.Execute(false), 1) << world_.Message();
  }
  const Rows rows = Query(u"SELECT Name, Code, Body, 'Ж→★' FROM N ORDER BY Name");
  const Rows expected = {{"Łódź", "x", "ŻÓŁW 🐢", "Ж→★"},
                         {"Привет", "Ωμ", "Κείμενο 日本", "Ж→★"},
                         {"שלום", "ש", "עברית ✓", "Ж→★"}};
  EXPECT_EQ(rows, expected);

  // A parameter in a condition over the wide index and a literal in the
  // select list of a grouped query.
  TVdbStatement s(world_.session());
  ASSERT_EQ(s.Prepare(u"SELECT Name, 'Σ' FROM W WHERE Name = :n GROUP BY Name"), 0)
      << world_.Message();
  ASSERT_EQ(s.SetParameter(u"n", u"ПРИВЕТ", ctWideString), 0);
  ASSERT_EQ(s.Execute(false), 0) << world_.Message();
  ASSERT_NE(s.ResultCursor(), nullptr);
  EXPECT_EQ(WideRows(*s.ResultCursor()), (Rows{{"Привет", "Σ"}}));
}

TEST_P(WideText, DistinctAndDescendingOrderFoldCaseInEveryScript) {
  for (const char16_t* name : {u"ПРИВЕТ", u"ŁÓDŹ", u"Σίσυφος", u"日本語のタスク"})
    world_.Run(std::u16string(u"INSERT INTO W (Name) VALUES ('") + name + u"')");
  const Rows distinct =
      Query(u"SELECT DISTINCT Name FROM W WHERE Name > 'zebra' AND Name < '日本語のタスク'");
  // One row for each name whatever its case (which of the spellings comes
  // out is not said).
  ASSERT_EQ(distinct.size(), 5u);
  std::vector<std::u16string> folded;
  for (const auto& r : distinct) {
    std::u16string f;
    Utf8ToUtf16(r[0], f);
    folded.push_back(FoldCase(f));
  }
  EXPECT_EQ(folded, (std::vector<std::u16string>{FoldCase(u"łódź"), FoldCase(u"ΣΊΣΥΦΟΣ"),
                                                 FoldCase(u"Привет"), FoldCase(u"שלום"),
                                                 FoldCase(u"مرحبا")}));

  const Rows down = Query(u"SELECT Name FROM W WHERE Name >= 'ש' ORDER BY Name DESC");
  std::vector<std::string> names;
  for (const auto& r : down) names.push_back(r[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"👍🏽 thumbs 👨‍👩‍👧", "日本語のタスク",
                                             "日本語のタスク", "مرحبا", "שלום"}));
}

// A length limit keeps whole characters: a surrogate pair is never split,
// on insert, on a column made narrower, and in a wide index key.
TEST_P(WideText, LengthLimitsNeverSplitASurrogatePair) {
  world_.Run(u"CREATE TABLE E (Id AUTOINC, Tag NVARCHAR(3))");
  world_.Run(u"CREATE INDEX ETag ON E (Tag)");
  world_.Run(u"INSERT INTO E (Tag) VALUES ('a👍🏽b')");  // five code units in three
  world_.Run(u"INSERT INTO E (Tag) VALUES ('ab👍')");
  world_.Run(u"INSERT INTO E (Tag) VALUES ('😀😀')");
  const Rows rows = Query(u"SELECT Tag, Id FROM E ORDER BY Id");
  std::vector<std::string> tags;
  for (const auto& r : rows) tags.push_back(r[0]);
  EXPECT_EQ(tags, (std::vector<std::string>{"a👍", "ab", "😀"}));
  EXPECT_EQ(Query(u"SELECT Tag FROM E WHERE Tag = 'a👍'").size(), 1u);
  EXPECT_EQ(Query(u"SELECT Tag FROM E WHERE Tag LIKE '😀%'").size(), 1u);
}

// A table made with 8-bit text moves to wide text with every character;
// afterwards it takes any script.
TEST_P(WideText, AlterMovesEightBitTextToWideText) {
  world_.Run(u"CREATE TABLE A (Id AUTOINC, Name VARCHAR(10), Body LONGVARCHAR)");
  world_.Run(u"INSERT INTO A (Name, Body) VALUES ('Müller €', 'Straße – „quoted“')");
  world_.Run(
      u"ALTER TABLE A MODIFY Name NVARCHAR(10), MODIFY Body NLONGVARCHAR, ADD Extra "
      u"NVARCHAR(4)");
  world_.Run(u"UPDATE A SET Extra = 'Łź', Name = 'Łódź' || Name");
  EXPECT_EQ(Query(u"SELECT Name, Body, Extra FROM A"),
            (Rows{{"ŁódźMüller", "Straße – „quoted“", "Łź"}}));
}

INSTANTIATE_TEST_SUITE_P(Fs, WideText, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
