/*
 * Runs tables of boundary inputs through the card's time and distance formatters and compares the
 * text and the unit of each row, so a moved threshold or a changed rounding fails with the input
 * named in the trace.
 */
#include "screens/info/card_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace UI {
namespace {

struct TimeCase {
  double seconds;
  const char16_t* value;
  const char16_t* unit;
};

TEST(CardFormatTest, TimesTakeTheirMagnitudeAndShowNonNumbersAsUnknown) {
  const double inf = std::numeric_limits<double>::infinity();
  const TimeCase cases[] = {
      {0, u"0", u"s"},
      {59, u"59", u"s"},
      {59.9, u"59", u"s"},  // truncated, never rounded up into minutes
      {60, u"1.0", u"min"},
      {3599, u"60.0", u"min"},
      {3600, u"1.0", u"h"},
      {5400, u"1.5", u"h"},
      {32399, u"9.0", u"h"},
      {32400, u">9", u"h"},
      {-90, u"1.5", u"min"},
      {-1, u"---", u""},
      {-1.7, u"---", u""},  // -1 after truncation
      {-0.5, u"0", u"s"},
      {std::nan(""), u"-.-", u""},
      {inf, u"-.-", u""},
      {-inf, u"-.-", u""},
      {1e300, u">9", u"h"},
      {-1e300, u">9", u"h"},
      {1852 / 1e-17, u">9", u"h"},  // a speed made good of 1e-17 m/s
      {double(INT_MIN), u">9", u"h"},
      {double(INT_MAX), u">9", u"h"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Filled beforehand so that the rows expecting an empty unit prove the call clears what the
    // string held.
    std::u16string unit = u"stale";
    EXPECT_EQ(FormatCardTime(c.seconds, unit), c.value);
    EXPECT_EQ(unit, c.unit);
  }
}

struct DistanceCase {
  double metres;
  const char16_t* value;
  const char16_t* unit;
};

// One mile is 1852 m, so 926 m is half a mile, and 926.5 / 1852 gives "0.50".
TEST(CardFormatTest, DistancesInMetresUpTo926ThenMilesUpTo100) {
  const DistanceCase cases[] = {
      {0, u"0", u"m"},          {926, u"926", u"m"},          {-926, u"-926", u"m"},      {925.5, u"926", u"m"},
      {926.5, u"0.50", u"nm"},  {1852, u"1.00", u"nm"},       {-1852, u"-1.00", u"nm"},   {185200, u"100.00", u"nm"},
      {185201, u">100", u"nm"}, {-185200, u"-100.00", u"nm"}, {-185201, u"<-100", u"nm"}, {1e300, u">100", u"nm"},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.metres);
    // Value and unit come from separate calls, which must change over at the same distance.
    EXPECT_EQ(FormatCardDistance(c.metres), c.value);
    EXPECT_EQ(CardDistanceUnit(c.metres), c.unit);
  }
  EXPECT_EQ(FormatCardDistance(std::nan("")), u"-.-");
}

}  // namespace
}  // namespace UI
