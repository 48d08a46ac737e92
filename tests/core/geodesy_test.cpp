#include "core/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Velmar {
namespace {

TEST(GeodesyTest, ToWorldIntClampsAndRoundsHalfAway) {
  struct Case {
    double metres;
    int32_t cm;
  };
  const Case cases[] = {
      {1e9, 2147483647},   {-1e9, -2147483647}, {0.004, 0},       {0.005, 1},
      {-0.005, -1},        {-0.004, 0},         {12.345, 1235},   {-12.345, -1235},
      {21474836.47, 2147483647}, {-21474836.48, -2147483647}, {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    int32_t x = 7, y = 7;
    ToWorldInt(c.metres, -c.metres, x, y);
    EXPECT_EQ(x, c.cm) << c.metres;
    EXPECT_EQ(y, std::isnan(c.metres) ? 0 : -c.cm) << c.metres;
  }
  const RectI r = ToWorldIntRect(RectD(-0.005, 0.004, 1e9, 20037508.3427892));
  EXPECT_EQ(r, (RectI{-1, 0, 2147483647, 2003750834}));
}

TEST(GeodesyTest, NormalizeDegrees) {
  EXPECT_EQ(NormalizeDegrees(-90), 270.0);
  EXPECT_EQ(NormalizeDegrees(720), 0.0);
  EXPECT_EQ(NormalizeDegrees(359.5), 359.5);
  EXPECT_EQ(NormalizeDegrees(-360), 0.0);
  // A remainder too small to survive adding 360 must not come back as 360.
  EXPECT_EQ(NormalizeDegrees(-1e-20), 0.0);
}

TEST(GeodesyTest, NormalizeLongitude) {
  EXPECT_EQ(NormalizeLongitude(190), -170.0);
  EXPECT_EQ(NormalizeLongitude(180), -180.0);
  EXPECT_EQ(NormalizeLongitude(-180), -180.0);
  EXPECT_EQ(NormalizeLongitude(-190), 170.0);
  EXPECT_EQ(NormalizeLongitude(540), -180.0);
  EXPECT_EQ(NormalizeLongitude(12.5), 12.5);
}

TEST(GeodesyTest, UnsetMarker) {
  EXPECT_TRUE(IsUnsetValue(1.7e308));
  EXPECT_FALSE(IsUnsetValue(1.6e308));
  EXPECT_FALSE(IsUnsetValue(0));
  EXPECT_FALSE(IsUnsetValue(std::nan("")));
}

}  // namespace
}  // namespace Velmar
