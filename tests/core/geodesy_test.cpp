/*
 * Checks number conversions: metres to whole centimetres, angles brought into one turn, sines and
 * cosines of degrees, and knots to millimetres per second. Results are compared exactly, except
 * for sines and cosines away from the quarter turns, which get a tolerance.
 */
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
  // The clamp is symmetric: -21474836.48 m is -2147483648 cm, which int32_t could hold, yet
  // -2147483647 is expected. That lets the loop negate an expected value without overflow.
  const Case cases[] = {
      {1e9, 2147483647},
      {-1e9, -2147483647},
      {0.004, 0},
      {0.005, 1},
      {-0.005, -1},
      {-0.004, 0},
      {12.345, 1235},
      {-12.345, -1235},
      {21474836.47, 2147483647},
      {-21474836.48, -2147483647},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    // 7 is no expected result, so an output left unwritten shows up, also for NaN, which must give
    // 0.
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

// The range includes -180 and excludes 180, so 180 and 540 both come out as -180.
TEST(GeodesyTest, NormalizeLongitude) {
  EXPECT_EQ(NormalizeLongitude(190), -170.0);
  EXPECT_EQ(NormalizeLongitude(180), -180.0);
  EXPECT_EQ(NormalizeLongitude(-180), -180.0);
  EXPECT_EQ(NormalizeLongitude(-190), 170.0);
  EXPECT_EQ(NormalizeLongitude(540), -180.0);
  EXPECT_EQ(NormalizeLongitude(12.5), 12.5);
}

TEST(GeodesyTest, QuarterTurnsAreExactInBothPrecisions) {
  struct Case {
    int32_t deg;
    double s, c;
  };
  const Case cases[] = {{0, 0, 1},   {90, 1, 0},   {180, 0, -1},  {270, -1, 0},
                        {360, 0, 1}, {-90, -1, 0}, {-450, -1, 0}, {720, 0, 1}};
  for (const Case& t : cases) {
    double s = 9, c = 9;
    // The sine of the double nearest to pi is about 1.2e-16, so a plain conversion to radians
    // would fail the exact check at 180.
    SinCosDeg(t.deg, s, c);
    EXPECT_EQ(s, t.s) << t.deg;
    EXPECT_EQ(c, t.c) << t.deg;
    float fs = 9, fc = 9;
    RotationSinCos(t.deg, fs, fc);
    EXPECT_EQ(fs, float(t.s)) << t.deg;
    EXPECT_EQ(fc, float(t.c)) << t.deg;
  }
  double s = 0, c = 0;
  SinCosDeg(30, s, c);
  EXPECT_NEAR(s, 0.5, 1e-15);
  EXPECT_NEAR(c, std::sqrt(3.0) / 2, 1e-15);
  float fs = 0, fc = 0;
  RotationSinCos(-30, fs, fc);
  EXPECT_NEAR(fs, -0.5f, 1e-6f);
}

TEST(GeodesyTest, RotationsReduceToOneTurn) {
  EXPECT_EQ(NormalizeRotation(0), 0);
  EXPECT_EQ(NormalizeRotation(360), 0);
  // In C++ -1 % 360 is -1, so a negative remainder needs another 360, while -720 leaves 0 and must
  // not become 360.
  EXPECT_EQ(NormalizeRotation(-1), 359);
  EXPECT_EQ(NormalizeRotation(-720), 0);
  EXPECT_EQ(NormalizeRotation(725), 5);
}

TEST(GeodesyTest, KnotsToMillimetresPerSecondRoundHalfAway) {
  EXPECT_EQ(KnotsToMmPerS(1, 1), 514);        // 514.44
  // The second argument divides the first: 1023 and 10 mean 102.3 knots.
  EXPECT_EQ(KnotsToMmPerS(1023, 10), 52628);  // 52627.7
  EXPECT_EQ(KnotsToMmPerS(45, 100), 232);     // 231.5 exactly, away from zero
  EXPECT_EQ(KnotsToMmPerS(0, 100), 0);
}

TEST(GeodesyTest, UnsetMarker) {
  EXPECT_TRUE(IsUnsetValue(1.7e308));
  EXPECT_FALSE(IsUnsetValue(1.6e308));
  EXPECT_FALSE(IsUnsetValue(0));
  EXPECT_FALSE(IsUnsetValue(std::nan("")));
}

}  // namespace
}  // namespace Velmar
