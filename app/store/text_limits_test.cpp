// Texts refused in the editor's words (the old 8-bit form, a length
// limit), and heads of texts cut only between whole characters.
#include "app/store/text_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace plenara {
namespace {

TEST(TextLimits, RefusalsNameTheEditorsCaptionAndWhatToDo) {
  const std::string fifty_one(51, 'a');
  struct Case {
    const char* field;
    TVdbDataType type;
    int32_t size;
    std::string text;
    const char* says;  // nullptr: taken
  };
  const Case cases[] = {
      {"Title", dtString, 50, "Call Müller", nullptr},
      {"Title", dtString, 50, "Łódź trip", "The Task \"Łódź trip\" holds the character \"Ł\""},
      {"SubTitle", dtString, 50, "Привет", "The Sub task \"Привет\" holds the character \"П\""},
      {"Note", dtMemo, 0, "日本語", "The Note \"日本語\" holds the character \"日\""},
      {"Category", dtString, 20, "👍", "The Category \"👍\" holds the character \"👍\""},
      {"Hyperlink", dtString, 200, "http://例え.jp", "The Link"},
      {"Title", dtWideString, 50, "Łódź 日本語 👍🏽", nullptr},
      {"Note", dtWideMemo, 0, std::string(100000, 'x'), nullptr},
      {"Title", dtWideString, 50, std::string(50, 'a'), nullptr},
      {"Title", dtWideString, 50, fifty_one, "The Task holds at most 50 characters; \"aaaa"},
      {"Category", dtWideString, 20, "Категория для работы дома", "The Category holds at most 20"},
      // An emoji beyond the Basic Multilingual Plane takes two of the places.
      {"Category", dtWideString, 20, std::string(18, 'a') + "😀", nullptr},
      {"Category", dtWideString, 20, std::string(19, 'a') + "😀", "has 21"},
      // Texts no user types are the program's own.
      {"Period", dtString, 20, "Ł", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text.substr(0, 30));
    const auto refusal = TextRefusal(c.field, c.type, c.size, c.text);
    if (c.says == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
    EXPECT_EQ(refusal->find("'Title'"), std::string::npos);
    const bool narrow = c.type == dtString || c.type == dtMemo;
    EXPECT_NE(refusal->find(narrow ? "start it again" : "Shorten it"), std::string::npos)
        << *refusal;
  }
}

TEST(TextLimits, HeadsEndBetweenWholeCharacters) {
  struct Case {
    std::string text;
    int32_t size;
    std::string head;
  };
  const Case cases[] = {
      {"short", 50, "short"},
      {"abcdef", 3, "abc"},
      // A surrogate pair is never split.
      {"ab😀", 3, "ab"},
      {"ab😀", 4, "ab😀"},
      // A letter keeps its combining marks.
      {"ae\u0301\u0302x", 3, "a"},
      {"ae\u0301\u0302x", 4, "ae\u0301\u0302"},
      // A thumb with its skin tone, a family joined by ZWJ.
      {"a👍🏽", 4, "a"},
      {"a👍🏽", 5, "a👍🏽"},
      {"x👩‍👩‍👧", 8, "x"},
      {"Łódź trip", 4, "Łódź"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadThatFits(c.text, c.size), c.head) << c.text << " " << c.size;
  }
}

}  // namespace
}  // namespace plenara
