#include "app/scheduling/add_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>

#include "app/scheduling/recurrence.h"
#include "app/store/errors.h"

namespace plenara {
namespace {

using namespace std::chrono;

TDateTime D(int y, int m, int d) {
  return EncodeDate(y, m, d);
}
TDateTime At(TDateTime day, int hour, int minute) {
  return CombineDateTime(day, (hour * 60 + minute) * 60000);
}

TEST(AddDate, Table) {
  const TDateTime noon = 0.5;
  const struct {
    int amount;
    const char* unit;
    TDateTime from;
    TDateTime to;
  } cases[] = {
      // Months keep the day, clamped to the target month's length.
      {1, "M", D(2003, 1, 31), D(2003, 2, 28)},
      {1, "M", D(2004, 1, 31), D(2004, 2, 29)},
      {1, "M", D(2004, 3, 31), D(2004, 4, 30)},
      {1, "M", D(2003, 1, 30), D(2003, 2, 28)},
      {1, "M", D(2004, 1, 30), D(2004, 2, 29)},
      {1, "M", D(2003, 2, 28), D(2003, 3, 28)},  // no memory of the 31st
      {1, "M", D(2003, 12, 15), D(2004, 1, 15)},
      {12, "M", D(2003, 1, 15), D(2004, 1, 15)},
      {12, "M", D(2003, 12, 15), D(2004, 12, 15)},  // month 24: December
      {13, "M", D(2003, 12, 31), D(2005, 1, 31)},
      {0, "M", At(D(2004, 5, 6), 9, 30), D(2004, 5, 6)},  // midnight
      {1, "M", D(1900, 1, 29), D(1900, 2, 28)},           // 1900 is no leap year
      {1, "M", D(2000, 1, 29), D(2000, 2, 29)},           // 2000 is
      {65534, "M", D(2000, 1, 1), D(7461, 3, 1)},
      // Years keep month and day and return midnight.
      {4, "Y", At(D(2004, 2, 29), 8, 0), D(2008, 2, 29)},
      {1, "Y", D(2004, 12, 31), D(2005, 12, 31)},
      // Days and weeks keep the time of day.
      {0, "D", At(D(2004, 5, 6), 9, 30), At(D(2004, 5, 6), 9, 30)},
      {3, "D", At(D(2004, 2, 27), 23, 59), At(D(2004, 3, 1), 23, 59)},
      {1, "W", At(D(2004, 12, 29), 7, 15), At(D(2005, 1, 5), 7, 15)},
      {9362, "W", D(2000, 1, 1), D(2000, 1, 1) + 65534},
      {65535, "D", D(2000, 1, 1), D(2000, 1, 1) + 65535},
      // Days before the epoch keep their time as well.
      {1, "D", -1.25, -0.25},
      // Units are compared exactly; any other leaves the date.
      {5, "d", noon, noon},
      {5, "Days", noon, noon},
      {5, "", noon, noon},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddDate(static_cast<uint16_t>(c.amount), c.unit, c.from), c.to)
        << c.amount << " " << c.unit << " from " << ShortDateTimeText(c.from);
  }
}

TEST(AddDate, RangeAndInvalidDateErrors) {
  const struct {
    int amount;
    const char* unit;
    TDateTime from;
    bool range;  // else the invalid-date error
  } cases[] = {
      {9363, "W", D(2000, 1, 1), true},  {65535, "W", D(2000, 1, 1), true},
      {65535, "M", D(2000, 1, 1), true}, {65534, "M", D(2000, 2, 1), true},
      {65535, "Y", D(2000, 1, 1), true}, {1, "Y", D(2004, 2, 29), false},
      {100, "Y", D(2000, 2, 29), false},  // 2100 is no leap year
      {1, "Y", D(9999, 1, 1), false},    {1, "M", D(9999, 12, 1), false},
      {1, "M", D(1, 1, 1) - 1, false},  // no calendar date to step from
  };
  for (const auto& c : cases) {
    const auto amount = static_cast<uint16_t>(c.amount);
    if (c.range) {
      EXPECT_THROW(AddDate(amount, c.unit, c.from), RangeError) << c.amount << c.unit;
    } else {
      EXPECT_THROW(AddDate(amount, c.unit, c.from), ConvertError) << c.amount << c.unit;
    }
  }
}

// An independent computation with the standard library's calendar: what the
// step must give, or nothing when the date cannot be formed.
std::optional<TDateTime> Expected(int amount, char unit, TDateTime from) {
  const sys_days epoch = sys_days{year{1899} / 12 / 30};
  const sys_days day = epoch + days{static_cast<int64_t>(DateOf(from))};
  const double time = from - DateOf(from);
  const auto value = [&](sys_days d) { return static_cast<double>((d - epoch).count()); };
  switch (unit) {
    case 'D':
      return value(day + days{amount}) + time;
    case 'W':
      return value(day + weeks{amount}) + time;
    case 'M': {
      year_month_day ymd = year_month_day{day} + months{amount};
      if (!ymd.ok()) ymd = year_month_day_last{ymd.year(), month_day_last{ymd.month()}};
      if (ymd.year() > year{9999}) return std::nullopt;
      return value(sys_days{ymd});
    }
    default: {
      const year_month_day ymd = year_month_day{day} + years{amount};
      if (!ymd.ok() || ymd.year() > year{9999}) return std::nullopt;
      return value(sys_days{ymd});
    }
  }
}

TEST(AddDate, AgreesWithTheStandardCalendarOverManyDates) {
  std::mt19937 rng(20040229);
  std::uniform_int_distribution<int> small(0, 40);
  std::uniform_int_distribution<int> large(0, 9000);
  std::uniform_int_distribution<int> minutes(0, 24 * 60 - 1);
  const TDateTime first = D(1896, 1, 1);
  const TDateTime last = D(2104, 12, 31);
  for (TDateTime day = first; day <= last; day += 1) {
    const TDateTime from = At(day, 0, minutes(rng));
    for (char unit : {'D', 'W', 'M', 'Y'}) {
      for (int amount : {small(rng), large(rng)}) {
        const std::optional<TDateTime> want = Expected(amount, unit, from);
        const std::string u(1, unit);
        if (!want) {
          ASSERT_THROW(AddDate(static_cast<uint16_t>(amount), u, from), ConvertError)
              << amount << u << " from " << ShortDateTimeText(from);
          continue;
        }
        ASSERT_EQ(AddDate(static_cast<uint16_t>(amount), u, from), *want)
            << amount << u << " from " << ShortDateTimeText(from);
      }
    }
  }
}

TEST(NextDueDate, WeekendRules) {
  // 4 June 2004 was a Friday.
  const TDateTime fri = D(2004, 6, 4), sat = fri + 1, sun = fri + 2, mon = fri + 3;
  const struct {
    TDateTime landing;
    int rule;
    TDateTime moved;
  } cases[] = {
      {sat, 1, fri}, {sun, 1, fri}, {mon, 1, mon}, {fri, 1, fri}, {sat, 2, mon}, {sun, 2, mon},
      {mon, 2, mon}, {fri, 2, fri}, {sat, 0, sat}, {sun, 0, sun}, {sat, 3, sat}, {sun, -1, sun},
  };
  for (const auto& c : cases) {
    // A weekly step from the week before lands on the day.
    EXPECT_EQ(NextDueDate(c.landing - 7, 1, 1, c.rule), c.moved)
        << ShortDateText(c.landing) << " rule " << c.rule;
    // An unknown period code does not step, but the rule still applies.
    EXPECT_EQ(NextDueDate(c.landing, 9, 1, c.rule), c.moved);
  }
}

TEST(NextDueDate, StepsByThePeriodCode) {
  const TDateTime base = D(2004, 1, 31);
  EXPECT_EQ(NextDueDate(base, 0, 3, 0), D(2004, 2, 3));
  EXPECT_EQ(NextDueDate(base, 1, 2, 0), D(2004, 2, 14));
  EXPECT_EQ(NextDueDate(base, 2, 1, 0), D(2004, 2, 29));
  EXPECT_EQ(NextDueDate(base, -1, 5, 0), base);
  EXPECT_EQ(NextDueDate(base, 0, 0, 0), base);
  EXPECT_THROW(NextDueDate(base, 0, -1, 0), RangeError);
  EXPECT_THROW(NextDueDate(base, 0, 65536, 0), RangeError);
  EXPECT_THROW(NextDueDate(base, 1, 9363, 0), RangeError);
}

}  // namespace
}  // namespace plenara
