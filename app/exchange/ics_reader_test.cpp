/*
 * Tests ReadCalendars on well-formed files and on files of the wrong form, and tests the TEXT
 * escape and list helpers. The first test checks nesting, line numbers across a BOM, a fold and a
 * blank line, parameter parsing and Describe. The table of bad files checks that each error
 * reports the expected line and contains the expected words.
 */
#include "app/exchange/ics_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace plenara::ics {
namespace {

// Ends every line with `end`, the last one included: CR LF by default, or LF to test bare line
// ends.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n") {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += end;
  }
  return out;
}

TEST(IcsReader, ComponentsNestAndLinesKeepTheirNumbers) {
  const std::string text =
      "\xEF\xBB\xBF" + Lines({
                           "BEGIN:VCALENDAR",
                           "VERSION:2.0",
                           "begin:vtodo",
                           "SUMMARY;LANGUAGE=en;X-A=\"a;b:c\",d:Buy milk, and ",
                           " eggs",
                           "",
                           "DUE;VALUE=DATE:20040510",
                           "BEGIN:VALARM",
                           "TRIGGER:-PT5M",
                           "END:VALARM",
                           "END:VTODO",
                           "END:VCALENDAR",
                       });
  const auto calendars = ReadCalendars(text);
  ASSERT_EQ(calendars.size(), 1u);
  const IcsComponent& cal = calendars[0];
  EXPECT_EQ(cal.begin_line, 1);
  EXPECT_EQ(cal.end_line, 12);
  ASSERT_EQ(cal.children.size(), 1u);
  const IcsComponent& todo = cal.children[0];
  EXPECT_EQ(todo.name, "VTODO");
  EXPECT_EQ(todo.begin_line, 3);
  const ContentLine* summary = todo.First("SUMMARY");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->line, 4);
  EXPECT_EQ(summary->value, "Buy milk, and eggs");
  ASSERT_EQ(summary->params.size(), 2u);
  EXPECT_EQ(*summary->Param("LANGUAGE"), "en");
  // The quoted value keeps its ";" and ":", and the quotes themselves are gone.
  EXPECT_EQ(summary->params[1].second, (std::vector<std::string>{"a;b:c", "d"}));
  EXPECT_EQ(todo.First("DUE")->line, 7);
  ASSERT_EQ(todo.children.size(), 1u);
  EXPECT_EQ(todo.children[0].First("TRIGGER")->value, "-PT5M");
  EXPECT_EQ(Describe(todo), "the to-do \"Buy milk, and eggs\" (line 3)");

  // Bare LF line ends read the same, and two calendars follow each other.
  const auto twice = ReadCalendars(Lines({"BEGIN:VCALENDAR", "END:VCALENDAR", "BEGIN:VCALENDAR",
                                          "BEGIN:VEVENT", "END:VEVENT", "END:VCALENDAR"},
                                         "\n"));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].children[0].begin_line, 4);
}

TEST(IcsReader, AFileOfTheWrongFormIsRefusedAtItsLine) {
  struct Case {
    std::string text;
    int line;
    std::string_view says;
  };
  const Case cases[] = {
      {"", 1, "empty"},
      {"Title,SubTitle,Ref\r\nShop,Shop,1\r\n", 1,
       "not an iCalendar file: it begins with \"Title,"},
      {"BEGIN:VCARD\r\nEND:VCARD\r\n", 1, "not BEGIN:VCALENDAR"},
      {Lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:Buy milk", "DUE:2004"}), 4,
       "ends at line 4 inside the to-do \"Buy milk\" (line 2): it is cut short"},
      {Lines({"BEGIN:VCALENDAR", "VERSION:2.0"}), 2, "inside the calendar (line 1)"},
      {Lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:A", "END:VEVENT", "END:VCALENDAR"}), 4,
       "\"END:VEVENT\" does not close the to-do \"A\" (line 2)"},
      {Lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:A", "just some words", "END:VTODO",
              "END:VCALENDAR"}),
       4, "in the to-do \"A\" (line 2), \"just some words\" is not an iCalendar line"},
      {Lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY;LANGUAGE=\"en:A", "END:VTODO",
              "END:VCALENDAR"}),
       3, "is not an iCalendar line"},
      {Lines({"BEGIN:VCALENDAR", "END:VCALENDAR", "SUMMARY:stray"}), 3,
       "stands after the end of the calendar"},
      {Lines({"BEGIN:VCALENDAR", "END:VCALENDAR", "END:VCALENDAR"}), 3, "closes nothing"},
      {" folded\r\nBEGIN:VCALENDAR\r\n", 1, "continues a line that is not there"},
      {Lines({"BEGIN:VCALENDAR", "SUMMARY:caf\xE9", "END:VCALENDAR"}), 2, "not UTF-8"},
      {Lines({"BEGIN:VCALENDAR", "X-DATA:a\xC0\x80", "END:VCALENDAR"}), 2, "not UTF-8"},
      {std::string("BEGIN:VCALENDAR\r\nX:\0\r\n", 21), 2, "binary data"},
      {Lines({"BEGIN:VCALENDAR", "BEGIN:A", "BEGIN:B", "BEGIN:C", "BEGIN:D", "BEGIN:E", "BEGIN:F",
              "BEGIN:G", "BEGIN:H"}),
       9, "nest deeper"},
  };
  // Every case must throw an IcsError; one that parses is reported with its text, and the loop
  // goes on to the next case.
  for (const Case& c : cases) {
    try {
      ReadCalendars(c.text);
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const IcsError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << e.what() << "\n  should say: " << c.says;
    }
  }
}

TEST(IcsReader, TextEscapesAndLists) {
  EXPECT_EQ(UnescapeText("a\\,b\\;c\\\\d\\ne\\Nf"), "a,b;c\\d\ne\nf");
  EXPECT_EQ(UnescapeText("trailing\\"), "trailing\\");
  EXPECT_EQ(SplitTextList("Work,Home\\, garden,,x\\\\"),
            (std::vector<std::string>{"Work", "Home, garden", "", "x\\"}));
  // An empty value is one empty item, not none.
  EXPECT_EQ(SplitTextList(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace plenara::ics
