/*
 * Checks the message table through both functions: substitution at the start, middle and end of a
 * pattern, a pattern with no placeholder, literal insertion of pattern-like arguments, and null or
 * empty results for codes without a message.
 */
#include "engine/api/engine_messages.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

TEST(EngineMessages, FormatsWithArgument) {
  struct Case {
    int code;
    const char* argument;
    const char* expected;
  };
  const Case cases[] = {
      {1, "x", "Cannot open table"},
      {44, "WideString<->Real", "Type mismatch: WideString<->Real"},
      {45, "%", "Invalid character \"%\""},
      {50, "a-b", "Unknown identifier: a-b"},
      {56, ")", "\")\" expected"},
      {138, "de",
       "Language driver \"de\" cannot be found, is an old version or does not match "
       "specification"},
      {160, "f.dat", "The file \"f.dat\" cannot be written to."},
      {161, "column 3: the result has 2 columns",
       "The result cannot be ordered by column 3: the result has 2 columns"},
      // The argument is inserted literally, even when it looks like a pattern.
      {50, "%s%d", "Unknown identifier: %s%d"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatEngineMessage(c.code, c.argument), c.expected);
}

TEST(EngineMessages, CodesWithoutMessage) {
  // 57, 63, 87 and 100 are gaps inside the range; 0 and -1 lie below it, 162 and 1000 above.
  for (int code : {0, 57, 63, 87, 100, 162, -1, 1000}) {
    EXPECT_EQ(EngineMessage(code), nullptr) << code;
    EXPECT_EQ(FormatEngineMessage(code, "a"), "");
  }
}

}  // namespace
}  // namespace vdb
