/*
 * Checks ShortestNumberText against fixed expected texts, then checks that texts over a wide range
 * of magnitudes parse back to the same double. The expected rows sit on both sides of the switch
 * between plain and exponent form at 1e-7 and 1e21.
 */
#include "engine/util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vdb {
namespace {

TEST(NumberText, WholeNumbersInFullAndFractionsInTheirShortestExactForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {100000, "100000"},
      {-100000, "-100000"},
      {0, "0"},
      {1, "1"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1234567.125, "1234567.125"},
      {2147483648.0, "2147483648"},
      {9007199254740992.0, "9007199254740992"},
      {123456789012345678.0, "123456789012345680"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "0.0000001"},
      {1.5e-8, "1.5e-08"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  // 123456789012345678 is not a double; its nearest double prints as 123456789012345680, the
  // shortest digits that read back to it.
  for (const auto& c : cases) EXPECT_EQ(ShortestNumberText(c.value), c.text) << c.text;
}

TEST(NumberText, EveryTextReadsBackAsTheSameNumber) {
  // Across the decades and at the edges of the plain form.
  for (double v : {1.0 / 3, 2.0 / 3, 1e-7 * 1.0000000000000002, 9.999999999999999e20, 4.35, 123.456,
                   1e15 + 0.5, 0.007, -2.5e-5}) {
    // Scales from 1e-12 to 1e24 carry each value across both switch points; `scale` picks up
    // rounding as it grows, but x is only compared with its own text.
    for (double scale = 1e-12; scale < 1e25; scale *= 10) {
      const double x = v * scale;
      const std::string text = ShortestNumberText(x);
      // stod must give back exactly x, not merely a nearby value.
      EXPECT_EQ(std::stod(text), x) << text;
    }
  }
}

}  // namespace
}  // namespace vdb
