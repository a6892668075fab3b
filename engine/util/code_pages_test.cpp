#include "engine/util/code_pages.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

// Text that is kept converts whole or not at all, and the refusal names the
// first character Windows-1252 has no place for.
TEST(CodePages, Utf16ToAnsiRefusesWhatWindows1252CannotHold) {
  struct Case {
    std::u16string text;
    bool ok;
    std::string ansi;  // the whole text, or the part before the fault
    std::string bad;
  };
  const Case cases[] = {
      {u"", true, "", ""},
      {u"cr\u00E8me \u20AC5 \u201Cok\u201D", true,
       "cr\xE8me \x80"
       "5 \x93ok\x94",
       ""},
      // The bytes Windows-1252 leaves undefined come back as themselves.
      {u"\u0081\u009D", true, "\x81\x9D", ""},
      {u"a\u03A9x", false, "a", "U+03A9"},
      {u"ok \U0001F600", false, "ok ", "U+1F600"},
      {u"x\xD800y", false, "x", "U+D800"},
  };
  for (const Case& c : cases) {
    std::string out;
    char32_t bad = 0;
    EXPECT_EQ(Utf16ToAnsi(c.text, out, &bad), c.ok);
    EXPECT_EQ(out, c.ansi);
    EXPECT_EQ(c.ok ? std::string() : CharacterName(bad), c.bad);
    EXPECT_EQ(UnstorableCharacter(c.text), c.bad);
  }
}

// A level-1 table keeps code page 850, which lacks most of Windows-1252's
// typographic marks.
TEST(CodePages, CharactersWithoutAnOemForm) {
  EXPECT_EQ(CharacterWithoutOemForm("Gr\xFC\xDF \xE9t\xE9 ?"), "");
  EXPECT_EQ(CharacterWithoutOemForm("5 \x80, \x93q\x94"), "U+20AC");
  EXPECT_EQ(CharacterWithoutOemForm("\x83"), "");  // the florin sign is in both
  EXPECT_EQ(UnstorableCharacter(u"a\u20AC", true), "U+20AC");
  EXPECT_EQ(UnstorableCharacter(u"a\u20AC\u03A9", true), "U+03A9");
  EXPECT_EQ(UnstorableCharacter(u"a\u20AC", false), "");
}

}  // namespace
}  // namespace vdb
