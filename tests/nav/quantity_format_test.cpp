/*
 * Pins the text shown for durations, distances and speeds, with tables of inputs placed on either
 * side of each change of unit, limit or sign.
 */
#include "nav/quantity_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "core/text_util.h"

namespace Velmar {
namespace {

// Units above the largest needed are left out, but zeros below it stay: 3725 = 3600 + 2 * 60 + 5.
// Negative times show as 0s, and INT_MAX as no value.
TEST(QuantityFormatTest, Durations) {
  const std::pair<int32_t, const char16_t*> cases[] = {
      {INT_MAX, u"-.-"}, {-5, u"0s"},         {0, u"0s"},          {1, u"1s"},          {59, u"59s"},
      {60, u"1min0s"},   {3599, u"59min59s"}, {3600, u"1h0min0s"}, {3725, u"1h2min5s"}, {360000, u"100h0min0s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

// Nautical miles start at 926 m, half of 1852, judged before rounding: 925.96 still prints as
// 926.0m.
TEST(QuantityFormatTest, Distances) {
  const std::pair<double, const char16_t*> cases[] = {
      {0, u"0.0m"},       {925.96, u"926.0m"},   {-925.9, u"-925.9m"}, {926, u"0.50nm"},
      {-926, u"-0.50nm"}, {185200, u"100.00nm"}, {185201, u">100nm"},  {-185201, u"<-100nm"},
  };
  for (const auto& [metres, text] : cases) EXPECT_EQ(FormatDistance(metres), text) << metres;
}

// Here metres are cut, not rounded, and -0.7 loses its sign.
TEST(QuantityFormatTest, DistanceParts) {
  struct Case {
    double metres;
    const char16_t* value;
    const char16_t* unit;
  };
  const Case cases[] = {
      {-500, u"-500", u"m"},  {925.9, u"925", u"m"},    {-0.7, u"0", u"m"},
      {1852, u"1.00", u"nm"}, {185201, u">100", u"nm"}, {-185201, u"<-100", u"nm"},
  };
  for (const Case& c : cases) {
    std::u16string unit;
    EXPECT_EQ(FormatDistanceParts(c.metres, unit), c.value) << c.metres;
    EXPECT_EQ(unit, c.unit) << c.metres;
  }
}

// Metres per second become knots: 5 * 3600 / 1852 = 9.72. A value that rounds to zero carries no
// minus.
TEST(QuantityFormatTest, SpeedsInKnots) {
  const std::pair<double, const char16_t*> cases[] = {
      {0.004, u"0.0"}, {-0.004, u"0.0"}, {5.0, u"9.7"}, {-5.0, u"-9.7"}, {0.5144, u"1.0"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(FormatSpeed(speed), text) << speed;
}

}  // namespace
}  // namespace Velmar
