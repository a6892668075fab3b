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

INSTANTIATE_TEST_SUITE_P(Fs, WideText, ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         exectest::FsKindName);

}  // namespace
}  // namespace vdb
