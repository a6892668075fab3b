#include "engine/util/unicode_case.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vdb {
namespace {

// Reads the pinned data file itself, so that a table built from anything
// else (a wrong file, a generator fault) is caught.
TEST(UnicodeCase, FoldingFollowsThePinnedCaseFoldingFile) {
  const std::string path =
      std::string(VDB_UNICODE_DATA_DIR) + "/CaseFolding-" + UnicodeCaseVersion() + ".txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, status, mapping;
    std::getline(fields, code, ';');
    std::getline(fields, status, ';');
    std::getline(fields, mapping, ';');
    const char32_t c = static_cast<char32_t>(std::stoul(code, nullptr, 16));
    if (status == " C" || status == " S") {
      EXPECT_EQ(FoldCase(c), static_cast<char32_t>(std::stoul(mapping, nullptr, 16))) << code;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(UnicodeCase, TextMappingsTakeSurrogatePairsAsOneCharacter) {
  struct Case {
    std::u16string text, fold, upper, lower;
  };
  const Case cases[] = {
      {u"Łódź", u"łódź", u"ŁÓDŹ", u"łódź"},
      // Dotted capital I has no simple folding (only the Turkic one).
      {u"İstanbul ıi", u"İstanbul ıi", u"İSTANBUL II", u"istanbul ıi"},
      {u"ΣΊΣΥΦΟΣ", u"σίσυφοσ", u"ΣΊΣΥΦΟΣ", u"σίσυφοσ"},
      {u"Привет", u"привет", u"ПРИВЕТ", u"привет"},
      {u"straße ẞ", u"straße ß", u"STRASSE ẞ", u"straße ß"},
      // Deseret has cases outside the Basic Multilingual Plane.
      {u"\U00010400\U00010428", u"\U00010428\U00010428", u"\U00010400\U00010400",
       u"\U00010428\U00010428"},
      {u"日本 👍🏽", u"日本 👍🏽", u"日本 👍🏽", u"日本 👍🏽"},
      {std::u16string(1, char16_t{0xD800}) + u"a", std::u16string(1, char16_t{0xD800}) + u"a",
       std::u16string(1, char16_t{0xD800}) + u"A", std::u16string(1, char16_t{0xD800}) + u"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldCase(c.text), c.fold);
    EXPECT_EQ(LowerCase(c.text), c.lower);
    // Simple upper-casing keeps "ß" (its upper case is two letters).
    if (c.text.find(u'ß') == std::u16string::npos) {
      EXPECT_EQ(UpperCase(c.text), c.upper);
    }
  }
  EXPECT_EQ(UpperCase(u"straße"), u"STRAßE");
}

TEST(UnicodeCase, CharactersCountSurrogatePairsOnce) {
  const std::u16string text = u"a👍🏽b";
  EXPECT_EQ(text.size(), 6u);
  EXPECT_EQ(CharacterCount(text), 4u);
  EXPECT_EQ(CharacterOffset(text, 0), 0u);
  EXPECT_EQ(CharacterOffset(text, 2), 3u);
  EXPECT_EQ(CharacterOffset(text, 3), 5u);
  EXPECT_EQ(CharacterOffset(text, 9), text.size());
}

}  // namespace
}  // namespace vdb
