/*
 * Tests the session layer in several groups. The built-in 8-bit and UTF-16 text comparisons are
 * checked, including their agreement with each other and the greatest key texts. The services
 * object is checked for how it formats, positions and clears errors, and for the rules for loading
 * and installing language drivers. The variable store is checked for system variables, assignment,
 * ownership of object handles, arrays, frames, registered names and its stream format. A last
 * group checks Windows-1252 widening and narrowing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/session/services.h"
#include "engine/session/text_compare.h"
#include "engine/session/variables.h"
#include "engine/util/code_pages.h"
#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

// Test literals are written in UTF-8. This turns one into Windows-1252 bytes by way of UTF-16, so
// both comparison forms can use the same table.
std::string Latin1(const char* utf8) {
  return NarrowToAnsi(Utf8ToUtf16(utf8));
}

// Each row is checked twice, as 8-bit bytes and as UTF-16, so the two built-in rules must give the
// same answer for every row.
TEST(TextCompare, BuiltInRules) {
  struct Case {
    const char* a;
    const char* b;
    int flags;
    int expected;
  };
  // The rows show three rules. ß equals ss even with kCompareCaseSensitive. A wildcard text
  // matches from either side, but only with kCompareWildcard. A shorter prefix sorts first.
  const Case cases[] = {
      {"Muller", "Müller", 0, -1},
      {"Müller", "Muller", 0, 1},
      {"Müller", "Mvller", 0, -1},  // the base letter decides before the accent
      {"Strasse", "Straße", 0, 0},
      {"Straße", "Strasse", 0, 0},
      {"Straße", "Strasse", kCompareCaseSensitive, 0},
      {"Strase", "Straße", 0, -1},
      {"Ab*", "Abcdef", kCompareWildcard, 0},
      {"Abcdef", "Ab*", kCompareWildcard, 0},
      {"Ab*", "Abcdef", 0, -1},
      {"Ac*", "Abcdef", kCompareWildcard, 1},
      {"a^b", "a b", 0, 0},
      {"abc", "ABC", 0, 0},
      {"abc", "ABC", kCompareCaseSensitive, 1},
      {"ab", "abc", 0, -1},
      {"abc", "ab", 0, 1},
      {"", "", 0, 0},
      {"é", "E", 0, 1},
      {"Ærø", "AERO", 0, 1},  // Æ has the single base letter A
      {"þ", "Þ", 0, 0},       // 254 upper-cases to 222 and has no base letter
  };
  for (const Case& c : cases) {
    std::string a = Latin1(c.a);
    std::string b = Latin1(c.b);
    EXPECT_EQ(CompareText1252(a.data(), a.size(), b.data(), b.size(), c.flags), c.expected)
        << c.a << " vs " << c.b;
    std::u16string wa = Utf8ToUtf16(c.a);
    std::u16string wb = Utf8ToUtf16(c.b);
    EXPECT_EQ(CompareTextUtf16(wa.data(), wa.size(), wb.data(), wb.size(), c.flags), c.expected)
        << c.a << " vs " << c.b << " (UTF-16)";
  }
}

int Wide(const std::u16string& a, const std::u16string& b, int flags) {
  return CompareTextUtf16(a.data(), a.size(), b.data(), b.size(), flags);
}

TEST(TextCompare, WideTextOfEveryScript) {
  struct Case {
    std::u16string a;
    std::u16string b;
    int flags;
    int expected;
  };
  // The rows reach past Latin: Polish, Cyrillic, Greek, Hebrew and Arabic letters, characters
  // outside the BMP written as surrogate pairs, and wildcards ending after an emoji or a skin-tone
  // modifier.
  const Case cases[] = {
      {u"łódź", u"ŁÓDŹ", 0, 0},
      {u"łódź", u"ŁÓDŹ", kCompareCaseSensitive, 1},
      {u"straße", u"STRASSE", 0, 0},
      {u"ẞ", u"ss", 0, 0},
      {u"Привет", u"ПРИВЕТ", 0, 0},
      {u"ΣΊΣΥΦΟΣ", u"σίσυφος", 0, 0},  // final sigma folds to sigma
      {u"İ", u"i", 0, 1},              // Turkic dotted I has no simple folding
      {u"ı", u"I", 0, 1},
      {u"\U00010400", u"\U00010428", 0, 0},  // cases outside the BMP
      {u"日本", u"日本語", 0, -1},
      {u"😀", u"\uFFFD", 0, 1},      // by character, not by code unit
      {u"Ą", u"z", 0, 1},           // after every character 8-bit text holds
      {u"Šimon", u"Tomas", 0, -1},  // Š has the base letter S, as in 8-bit text
      {u"Łó*", u"łódź", kCompareWildcard, 0},
      {u"a👍*", u"a👍🏽", kCompareWildcard, 0},
      {u"ab*", u"a👍", kCompareWildcard, -1},
      {u"a👍🏽*", u"a👍", kCompareWildcard, 0},
      {u"אבג", u"אבד", 0, -1},
      {u"مرحبا", u"مرحبا", 0, 0},
      {u"e\u0301", u"e", 0, 1},  // a combining mark is a character of its own
  };
  // Each row is also checked with its sides swapped and must give the negated answer, so every row
  // tests both directions.
  for (const Case& c : cases) {
    EXPECT_EQ(Wide(c.a, c.b, c.flags), c.expected)
        << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b) << " flags " << c.flags;
    EXPECT_EQ(Wide(c.b, c.a, c.flags), -c.expected)
        << Utf16ToUtf8(c.b) << " vs " << Utf16ToUtf8(c.a);
  }
}

// Wide text of characters 8-bit text holds orders exactly as the 8-bit
// text does, so that an index keeps its order when its table moves to wide
// text.
TEST(TextCompare, WideOrderOfWindows1252TextIsThe8BitOrder) {
  // Every single byte except 0, plus the multi-letter texts, makes 266 texts. Each ordered pair is
  // compared in both modes, over 141,000 comparisons.
  std::vector<std::string> texts;
  for (int c = 1; c < 256; ++c) texts.emplace_back(1, static_cast<char>(c));
  for (const char* t : {"ss", "s", "st", "sr", "Str", "A^b", "a b", "Oe", "oz"})
    texts.emplace_back(t);
  texts.push_back(Latin1("Straße"));
  texts.push_back(Latin1("Ærø"));
  for (int flags : {0, int{kCompareCaseSensitive}}) {
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        const int narrow = CompareText1252(a.data(), a.size(), b.data(), b.size(), flags);
        // ASSERT stops at the first pair whose wide order differs from the 8-bit order, instead of
        // printing thousands of failures.
        ASSERT_EQ(Wide(WidenAnsi(a), WidenAnsi(b), flags), narrow)
            << Utf16ToUtf8(WidenAnsi(a)) << " vs " << Utf16ToUtf8(WidenAnsi(b)) << " flags "
            << flags;
      }
    }
  }
}

// Case-insensitive, every character other than those 8-bit text holds
// compares as its simple case folding: equal to it, and ordered as it.
TEST(TextCompare, CaseInsensitiveWideOrderIsThatOfTheFolding) {
  // Builds a one-character string, which is a surrogate pair above U+FFFF.
  auto one = [](char32_t c) {
    std::u16string s;
    AppendCharacter(s, c);
    return s;
  };
  // True when the character has a Windows-1252 byte; the byte itself is not needed.
  auto in_1252 = [](char32_t c) {
    char unused;
    return UnicodeToAnsi(c, unused);
  };
  std::vector<char32_t> folded;
  // This covers every code point from U+0100 up to U+1FFFF, skipping surrogates because they are
  // not characters. Characters that have a Windows-1252 byte, or whose folding has one, are left
  // out because the 8-bit order governs them.
  for (char32_t c = 0x100; c < 0x20000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char32_t f = FoldCase(c);
    if (in_1252(c) || in_1252(f)) continue;
    // Case-insensitively, a character equals its folding. Case-sensitively, it must differ
    // whenever the folding is another character.
    ASSERT_EQ(Wide(one(c), one(f), 0), 0) << std::hex << static_cast<unsigned>(c);
    if (f != c) {
      ASSERT_NE(Wide(one(c), one(f), kCompareCaseSensitive), 0)
          << std::hex << static_cast<unsigned>(c);
      // Only characters with a different folding are collected, in rising code point order.
      folded.push_back(c);
    }
  }
  // Neighbours in that list must order as their foldings do, so the case-insensitive order follows
  // the foldings, not the code points.
  for (size_t i = 0; i + 1 < folded.size(); ++i) {
    const char32_t a = folded[i];
    const char32_t b = folded[i + 1];
    const int expected = FoldCase(a) < FoldCase(b) ? -1 : (FoldCase(a) > FoldCase(b) ? 1 : 0);
    ASSERT_EQ(Wide(one(a), one(b), 0), expected)
        << std::hex << static_cast<unsigned>(a) << " " << static_cast<unsigned>(b);
  }
}

TEST(TextCompare, HighTextSortsAfterEverything) {
  // HighText gives one 254 byte per position. It must sort after every text tested, including the
  // single character Þ and three ß.
  std::string high = TVdbServices::HighText(3);
  ASSERT_EQ(high.size(), 3u);
  for (const char* t : {"zzz", "ÿÿÿ", "ßßß", "Þ"}) {
    std::string s = Latin1(t);
    EXPECT_EQ(CompareText1252(s.data(), s.size(), high.data(), high.size(), 0), -1) << t;
  }
  // Lengths 2 and 4 are whole pairs of U+10FFFF, and 7 is three pairs and a trailing U+FFFF. In
  // both modes every test text must sort below them, even U+10FFFD.
  for (size_t n : {2u, 4u, 7u}) {
    const std::u16string wide = TVdbServices::HighWideText(n);
    ASSERT_EQ(wide.size(), n);
    for (const std::u16string t : {u"zzzzzzz", u"ÿÿÿ", u"日本語", u"😀😀😀", u"\U0010FFFD"}) {
      EXPECT_EQ(Wide(t, wide, 0), -1) << Utf16ToUtf8(t) << " " << n;
      EXPECT_EQ(Wide(t, wide, kCompareCaseSensitive), -1) << Utf16ToUtf8(t) << " " << n;
    }
  }
}

TEST(Services, ErrorsAreFormattedAndPositioned) {
  TVdbServices s(1);
  // Code 37 formats its message with the argument in quotes. For code 57 the expected message is
  // empty.
  s.ReportError(37, "a.dat");
  EXPECT_EQ(s.LastError(), -37);
  EXPECT_EQ(s.LastMessage(), "File not found or access denied: \"a.dat\"");
  s.ReportError(57, "x");
  EXPECT_EQ(s.LastError(), -57);
  EXPECT_EQ(s.LastMessage(), "");
  // User codes start at 1000. Without a callback, a fallback text names the negated code; with
  // one, the callback's text is used.
  s.ReportError(1000, "");
  EXPECT_EQ(s.LastMessage(), "Error -1000 (GetUserErrMsg callback not available).");
  s.SetUserMessageCallback([](int16_t c) { return "user " + std::to_string(c); });
  s.ReportError(1001, "");
  EXPECT_EQ(s.LastMessage(), "user -1001");

  s.SetObjectName("a-b");
  // The object name set just before is the argument of message 50. The tab becomes a space, and
  // position 99 is capped at the 7-character source.
  s.ReportErrorAt(50, u"x\t= a-b", 99);
  EXPECT_EQ(s.LastMessage(), "Unknown identifier: a-b");
  EXPECT_EQ(s.PositionedSource(), u"x = a-b");
  EXPECT_EQ(s.ErrorPosition(), 7);
  TVdbVariant err;
  // ReportErrorAt also stores the code, not negated, in the Error system variable.
  s.Variables().GetValue(kSysError, kModeTest, err);
  EXPECT_EQ(err.number, 50);

  // A kept positioned error is replaced only when forced.
  s.SetPositionedError(45, "?", false, u"zz", 1);
  // Code 50 is still kept, so the unforced call changed nothing.
  EXPECT_EQ(s.PositionedCode(), 50);
  s.SetPositionedError(45, "%", true, u"zz", 1);
  EXPECT_EQ(s.PositionedCode(), 45);
  // The forced call set the object name to "%", which message 45 quotes.
  EXPECT_EQ(s.LastMessage(), "Invalid character \"%\"");
  s.ClearError();
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.LastMessage(), "");
}

TEST(Services, LanguageDriverRules) {
  TVdbServices s(1);
  // "*" is the name while no driver is held, so asking for it succeeds without a load.
  EXPECT_EQ(s.SetLanguageDriver("*"), 0);
  // Names that could reach a path, or are too long, are refused before any load.
  for (const char* bad : {"../x", "/tmp/a", "abcd", "a.b", "a b", "é"}) {
    EXPECT_EQ(s.SetLanguageDriver(bad), -138) << bad;
    // A refused name installs nothing, so the name stays "*".
    EXPECT_EQ(s.LanguageDriverName(), "*");
  }
  EXPECT_EQ(s.SetLanguageDriver("zq9"), -138);  // no such library beside the program
  EXPECT_EQ(s.LastMessage(),
            "Language driver \"zq9\" cannot be found, is an old version or does not match "
            "specification");

  TVdbDriverEntries old;
  // Lambdas without captures convert to the entry point function types. Version 599 is one below
  // the lowest accepted version, so the answer is -138.
  old.get_version = [] { return 599; };
  old.compare_l = [](const char*, const char*, int32_t, int32_t, int32_t) { return 0; };
  old.compare_w = [](const char16_t*, const char16_t*, int32_t, int32_t, int32_t) { return 0; };
  EXPECT_EQ(s.InstallDriver("de", old), -138);
  TVdbDriverEntries broken = old;
  broken.get_version = [] { return 600; };
  // Version 600 passes, but a wide comparison answering -2 fails the self-test with -159.
  broken.compare_w = [](const char16_t*, const char16_t*, int32_t, int32_t, int32_t) { return -2; };
  EXPECT_EQ(s.InstallDriver("de", broken), -159);
  EXPECT_EQ(s.LastMessage(), "LanguageDriver \"de\" not supported by operating system");

  // A working driver replaces the built-in comparison (this one says equal).
  TVdbDriverEntries good = old;
  good.get_version = [] { return 612; };
  // Version 612 passes and both comparisons answer 0, so the driver is installed and "a" now
  // equals "b".
  EXPECT_EQ(s.InstallDriver("de", good), 0);
  EXPECT_EQ(s.CompareText("a", 1, "b", 1, 0), 0);
  // Asking for the held name again answers 0, while another name is refused as long as one is
  // held.
  EXPECT_EQ(s.SetLanguageDriver("de"), 0);
  EXPECT_EQ(s.SetLanguageDriver("fr"), -147);
  s.ReleaseLanguageDriver();
  EXPECT_EQ(s.LanguageDriverName(), "*");
  // After release the built-in rule is back, and "a" sorts before "b".
  EXPECT_EQ(s.CompareText("a", 1, "b", 1, 0), -1);
}

TEST(Variables, SystemVariablesAndLimits) {
  TVdbServices s(1);
  TVdbVariables& v = s.Variables();
  // Variable number 1 already exists before any is added, and system variables are found through
  // Find like any other.
  EXPECT_EQ(v.Find("T-Eingabe"), 1);
  EXPECT_EQ(v.Find("error"), kSysError);
  EXPECT_EQ(v.Find("VDB-Path"), kSysVdbPath);
  TVdbVariant x;
  EXPECT_EQ(v.GetValue(kSysToMargin, kModeTest, x), 0);
  EXPECT_EQ(x.number, -2);
  EXPECT_EQ(v.GetValue(kSysBrowser, kModeTest, x), 0);
  EXPECT_EQ(x.type, vtSpecial);
  EXPECT_EQ(v.GetValue(400, kModeTest, x), 25);
  EXPECT_TRUE(v.IsConstant(400));

  // Numbers from 2 up to kMaxVariables are handed out in order. One more fails with -53 and sets
  // the message.
  for (int i = 2; i <= kMaxVariables; ++i)
    ASSERT_EQ(v.AddVariable("v" + std::to_string(i), 0, kVarFloat, 0), i);
  EXPECT_EQ(v.AddVariable("more", 0, kVarFloat, 0), -53);
  EXPECT_EQ(s.LastMessage(), "Too many variables");
}

TEST(Variables, AssignRules) {
  TVdbServices s(1);
  TVdbVariables& v = s.Variables();
  int f = v.AddVariable("f", 0, kVarFloat, 0);
  int w = v.AddVariable("w", 0, kVarWideString, 0);
  int o = v.AddVariable("o", 0, kVarObject, 0);
  std::vector<int32_t> bounds{3};
  // One bound, 3, makes an array variable, and assigning to it without an index is refused below.
  int a = v.AddVariable("a", 0, kVarFloat, 0, 0, 0, &bounds);
  TVdbVariant num;
  num.SetNumber(2.5);
  TVdbVariant text;
  text.SetWide(u"hi");

  EXPECT_EQ(v.Assign(f, kVarFloat, 0, num), 0);
  EXPECT_EQ(v.Assign(w, kVarWideString, 0, text), 0);
  TVdbVariant out;
  v.GetValue(f, kModeTest, out);
  EXPECT_EQ(out.number, 2.5);
  v.GetValue(w, kModeTest, out);
  EXPECT_EQ(out.text, u"hi");

  // A mismatch answers -44, and the message names the source type, then the target.
  EXPECT_EQ(v.Assign(f, kVarWideString, 0, text), -44);
  EXPECT_EQ(s.LastMessage(), "Type mismatch: WideString->Real");
  EXPECT_EQ(v.Assign(w, kVarFloat, 0, num), -44);
  EXPECT_EQ(s.LastMessage(), "Type mismatch: Real->WideString");
  EXPECT_EQ(v.Assign(a, kVarFloat, 0, num), -56);
  EXPECT_EQ(s.LastMessage(), "\"[\" expected");

  // The result code lands in Error and is answered.
  EXPECT_EQ(v.Assign(f, kVarFloat, 7, num), 7);
  v.GetValue(kSysError, kModeTest, out);
  EXPECT_EQ(out.number, 7);

  // Object handles: the release callback sees the old one go and the new one come.
  std::vector<std::pair<int32_t, int>> calls;
  // The callback records each handle and flag it is given.
  v.SetReleaseCallback([&calls](int32_t h, int flag) { calls.emplace_back(h, flag); });
  TVdbVariant handle;
  handle.type = vtSpecial;
  handle.number = 4.4;
  // Assigning handle 4.4 reports the old handle 0 with flag 0, then the new handle, cut to 4, with
  // flag 1.
  v.Assign(o, 1200, 0, handle);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int>>{{0, 0}, {4, 1}}));
  calls.clear();
  // Assigning the same handle again causes no release calls.
  v.Assign(o, kVarObject, 0, handle);
  EXPECT_TRUE(calls.empty());

  // While locked an assignment is ignored, so f keeps 2.5.
  v.SetLocked(true);
  num.SetNumber(9);
  v.Assign(f, kVarFloat, 0, num);
  v.GetValue(f, kModeTest, out);
  EXPECT_EQ(out.number, 2.5);

  // calls is declared after s and is destroyed first, but freeing the store can still report the
  // handle o holds. Clearing the callback keeps it from writing to a destroyed vector.
  v.SetReleaseCallback(nullptr);
}

TEST(Variables, FreeingTheStoreReleasesHeldObjects) {
  std::vector<int32_t> released;
  {
    TVdbServices s(1);
    TVdbVariables& v = s.Variables();
    v.SetReleaseCallback([&released](int32_t h, int flag) {
      // Only flag 0 with a non-zero handle counts as a release.
      if (flag == 0 && h != 0) released.push_back(h);
    });
    int owned = v.AddVariable("o", 0, kVarObject, 0);
    int borrowed = v.AddVariable("b", 0, kVarObject, kVarNotOwned);
    TVdbVariant h;
    h.type = vtSpecial;
    h.number = 5;
    v.Assign(owned, kVarObject, 0, h);
    h.number = 6;
    v.Assign(borrowed, kVarObject, 0, h);
  }
  // Leaving the block destroys the services and the store. The owned handle 5 is released; the
  // kVarNotOwned handle 6 is not.
  EXPECT_EQ(released, std::vector<int32_t>{5});
}

TEST(Variables, ArraysFramesAndRecordSets) {
  TVdbServices s(1);
  TVdbVariables& v = s.Variables();
  std::vector<int32_t> bounds{2, 3};  // 3 x 4 elements
  int a = v.AddVariable("m", 0, kVarFloat, 0, 0, 0, &bounds);
  // Bounds are upper indices, so {2, 3} gives 3 x 4 elements and {1, 2} is element 1 * 4 + 2 = 6.
  TVdbElement e = v.ElementAddress(a, {1, 2}, true);
  ASSERT_EQ(e.error, 0);
  EXPECT_EQ(e.element, 6u);
  // An index of 3 in the first dimension, 4 in the second or any negative index is out of range
  // with -81, whatever the last argument is.
  EXPECT_EQ(v.ElementAddress(a, {3, 0}, true).error, -81);
  EXPECT_EQ(v.ElementAddress(a, {0, 4}, false).error, -81);
  EXPECT_EQ(v.ElementAddress(a, {-1, 0}, false).error, -81);

  // Two bounds of 2^20 give more than 2^40 elements, past the 2 GB limit, so the answer is -127.
  std::vector<int32_t> huge{1 << 20, 1 << 20};
  EXPECT_EQ(v.AddVariable("huge", 0, kVarFloat, 0, 0, 0, &huge), -127);
  EXPECT_EQ(s.LastMessage(), "Array to large (up to 2 GB allowed)");

  std::vector<int32_t> five{4};
  int recs = v.AddVariable("r", 0, kVarFloat, 0, 0, 0, &five);
  double vals[] = {3, 7, 3, 0, 9};
  // Each element is an 8-byte double written straight to its address.
  for (int i = 0; i < 5; ++i) std::memcpy(v.ElementAddress(recs, {i}, true).address, &vals[i], 8);
  std::vector<int32_t> list{7};
  v.AddRecordsTo(recs, list);
  EXPECT_EQ(list, (std::vector<int32_t>{7, 3}));

  v.DefineTemporary("Calc", "abc");
  // Temporary names are looked up without regard to case, and an unknown one gives empty text.
  EXPECT_EQ(v.LookupTemporary("CALC"), "abc");
  v.ClearTemporary();
  EXPECT_EQ(v.LookupTemporary("Calc"), "");

  int before = v.Count();
  v.PushFrame();
  int local = v.AddVariable("local", 0, kVarFloat, 0);
  // Inside the frame, 0x8001 reaches the same variable as the local's own number.
  EXPECT_EQ(v.Variable(0x8001), v.Variable(local));
  v.PopFrame();
  // Popping the frame removes the local variable, so the count returns and the name is no longer
  // found.
  EXPECT_EQ(v.Count(), before);
  EXPECT_EQ(v.Find("local"), 0);
}

TEST(Variables, RegisteredNamesAndKeptStringsLiveWithTheirFrame) {
  // Over the session stack and over the store's own list of frames.
  for (bool session_stack : {true, false}) {
    TVdbServices s(1);
    TVdbVariables& v = s.Variables();
    // With a null stack the store keeps its frames itself, and both ways must behave the same.
    if (!session_stack) v.SetStack(nullptr);
    TVdbNameAttributes outer_attr{3, vtNumber, "outer code"};
    int16_t outer = v.RegisterName(kNameListProcedures, "Total", outer_attr);
    // Numbers for registered names and for kept strings both start at 1.
    ASSERT_EQ(outer, 1);
    int32_t kept = v.KeepString(u"outer text");
    ASSERT_EQ(kept, 1);
    // Registered again in the same frame: same number, new attributes.
    EXPECT_EQ(v.RegisterName(kNameListProcedures, "TOTAL", {3, vtWide, "new code"}), outer);
    EXPECT_EQ(v.NameAttributes(kNameListProcedures, outer)->code, "new code");

    v.PushFrame();
    // "total" in the inner frame gets its own number and hides the outer "Total".
    int16_t inner = v.RegisterName(kNameListProcedures, "total", {4, vtNumber, "inner code"});
    int16_t local = v.RegisterName(kNameListProcedures, "Local", {4, vtNumber, "local code"});
    int32_t inner_text = v.KeepString(u"inner text");
    struct Case {
      const char* name;
      int16_t number;
    };
    const Case inside[] = {{"Total", inner}, {"local", local}, {"none", 0}};
    for (const Case& c : inside) EXPECT_EQ(v.LookupName(kNameListProcedures, c.name), c.number);
    EXPECT_EQ(*v.RegisteredName(kNameListProcedures, local), "Local");
    EXPECT_EQ(*v.KeptString(inner_text), u"inner text");
    // Strings kept in the outer frame stay readable inside the inner one.
    EXPECT_EQ(*v.KeptString(kept), u"outer text");
    v.PopFrame();

    const Case outside[] = {{"Total", outer}, {"local", 0}};
    for (const Case& c : outside) EXPECT_EQ(v.LookupName(kNameListProcedures, c.name), c.number);
    // After the pop the inner frame's names and strings are gone, while the outer ones keep their
    // latest attributes.
    EXPECT_EQ(v.NameAttributes(kNameListProcedures, inner), nullptr);
    EXPECT_EQ(v.RegisteredName(kNameListProcedures, 0), nullptr);
    EXPECT_EQ(v.KeptString(inner_text), nullptr);
    EXPECT_EQ(*v.KeptString(kept), u"outer text");
    EXPECT_EQ(v.NameAttributes(kNameListProcedures, outer)->code, "new code");
    // A pop without a push changes nothing.
    v.PopFrame();
    EXPECT_EQ(v.LookupName(kNameListProcedures, "Total"), outer);
    EXPECT_EQ(v.RegisterName(kNameLists, "x", {}), -34);
  }
}

TEST(Variables, StreamRoundTrip) {
  TVdbSingleVariable a("x", 3, kVarWideString, 5, 6);
  a.text = u"Grüße";
  std::string bytes;
  a.WriteHeader(bytes);
  a.WriteValue(bytes);
  TVdbSingleVariable b("x", 3, kVarWideString, 0, 0);
  // The test takes the header to be 6 bytes (2 + 1 + 2 + 1) and starts ReadValue right after it,
  // so only the value part is read.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 2 + 1 + 2 + 1;
  ASSERT_TRUE(b.ReadValue(p, reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()));
  EXPECT_EQ(b.text, a.text);
  // b was built with 0 and 0, so a value2 of 6 must come from the stream.
  EXPECT_EQ(b.value2, 6);
  // The constructor does not accept type 7.
  EXPECT_THROW(TVdbSingleVariable("bad", 0, 7, 0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// 8-bit text is Windows-1252: its bytes 0x80..0x9F are not the C1 controls
// of Latin-1.
TEST(AnsiText, WidensAndNarrowsAsWindows1252) {
  // Bytes 0x80 and 0x9F widen to U+20AC and U+0178, not to U+0080 and U+009F, and narrowing
  // reverses that.
  EXPECT_EQ(WidenAnsi("\x80\x9f\xe4"), u"\u20ac\u0178\u00e4");
  EXPECT_EQ(NarrowToAnsi(u"\u20ac\u0178\u00e4"), "\x80\x9f\xe4");
  // The literal is split because a hex escape takes every hex digit that follows, so \xdfe would
  // be a single escape rather than ß followed by e.
  EXPECT_EQ(NarrowToAnsi(WidenAnsi("Stra\xdf"
                                   "e")),
            "Stra\xdf"
            "e");
}

}  // namespace
}  // namespace vdb
